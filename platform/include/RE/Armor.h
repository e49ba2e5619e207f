#pragma once
// Armour and armour addons, and the game calls only armour code makes.
#include <cstdint>
#include <vector>

#include "RE/Actors.h"
#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	// The biped part of armour and addons: which body slots the item takes (one
	// bit per slot index 0 to 31) and the armour type.
	struct BipedObjectForm
	{
		enum ArmorType : std::uint32_t
		{
			kLightArmor = 0,
			kHeavyArmor = 1,
			kClothing = 2
		};

		std::uint32_t bipedObjectSlots = 0;
		std::uint32_t armorType = kLightArmor;
	};

	// An armour addon: the piece of an armour the game shows on a body, for its
	// race and the additional races.
	class PLATFORM_API TESObjectARMA : public GameForm, public BipedObjectForm
	{
	public:
		static constexpr FormType kType = FormType::Armature;
		TESObjectARMA() noexcept :
			GameForm(kType) {}
		~TESObjectARMA() override;

		TESRace* race = nullptr;
		BSTArray<TESRace*> additionalRaces;
	};
	using ArmorAddon = TESObjectARMA;

	class PLATFORM_API TESObjectARMO :
		public GameForm,
		public FullNameComponent,
		public ObjectBounds,
		public EnchantableComponent,
		public ValueComponent,
		public WeightComponent,
		public PickupPutdownSounds,
		public BlockBashData,
		public EquipTypeComponent,
		public DescriptionComponent,
		public KeywordList,
		public BipedObjectForm
	{
	public:
		static constexpr FormType kType = FormType::Armor;
		static constexpr std::uint32_t kNonPlayable = 0x4;
		static constexpr std::uint32_t kShield = 0x40;
		static constexpr std::uint32_t kIgnored = 0x1000;
		enum Sex : std::size_t
		{
			kMale = 0,
			kFemale = 1
		};

		TESObjectARMO() noexcept :
			GameForm(kType) {}
		~TESObjectARMO() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		// The biped model data: a world model per sex, each with its alternate
		// textures, a third model beside them and an inventory icon per sex.
		ModelComponent worldModels[2];
		ModelComponent thirdModel;
		BSFixedString inventoryIcons[2];

		TESRace* race = nullptr;
		// 100 times the rating the game shows.
		std::uint32_t armorRating = 0;
		BSTArray<TESObjectARMA*> armorAddons;
		TESObjectARMO* templateArmor = nullptr;

		// Arguments of the calls through slot 10 of the form's table, in order.
		std::vector<std::uint32_t> slot10Calls;
	};

	// Slot 10 of the armour's virtual table: the game notes a change of the
	// record; the stand-in records the argument.
	PLATFORM_API void ArmorVirtual10(TESObjectARMO& armor, std::uint32_t argument);
	// Slot 2 of a model component's virtual table: the game clears the model's
	// data; the stand-in releases the path (alternate textures stay).
	PLATFORM_API void ModelComponentVirtual2(ModelComponent& model) noexcept;
}
