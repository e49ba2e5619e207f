#pragma once
// The weapon record and the records only weapons refer to.
#include <cstdint>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "platform/api.h"

namespace RE
{
	class BGSProjectile;

	// An entry of a weapon model's addon list (ModelComponent::addons, counted
	// by numAddons).
	using ModelAddonEntry = std::uint32_t;

	// Ranged data of bows, crossbows and staves. Lives on the game heap; weapons
	// made from one template may point at the same record.
	struct WeaponRangedData
	{
		BGSProjectile* projectileOverride = nullptr;
		float sightFOV = 0.0F;
		float fireRate = 0.0F;
		std::uint8_t numProjectiles = 0;
	};

	// How a weapon takes damage and breaks. Lives on the game heap; may be shared.
	struct DestructibleObjectData
	{
		std::int32_t health = 0;
		std::uint8_t numStages = 0;
	};

	class PLATFORM_API TESObjectWEAP :
		public GameForm,
		public FullNameComponent,
		public ModelComponent,
		public KeywordList,
		public ValueComponent,
		public WeightComponent,
		public EnchantableComponent,
		public PickupPutdownSounds,
		public BlockBashData,
		public EquipTypeComponent,
		public DescriptionComponent
	{
	public:
		static constexpr FormType kType = FormType::Weapon;

		// Bits of data.flags.
		static constexpr std::uint8_t kIgnoresNormalWeaponResistance = 0x01;
		static constexpr std::uint8_t kAutomatic = 0x02;
		static constexpr std::uint8_t kHasScope = 0x04;
		static constexpr std::uint8_t kCantDrop = 0x08;
		static constexpr std::uint8_t kHideBackpack = 0x10;
		static constexpr std::uint8_t kEmbeddedWeapon = 0x20;
		static constexpr std::uint8_t kDontUseFirstPersonISAnim = 0x40;
		static constexpr std::uint8_t kNonPlayable = 0x80;
		// Bit of data.flags2.
		static constexpr std::uint16_t kBoundWeapon = 0x2000;

		TESObjectWEAP() noexcept :
			GameForm(kType) {}
		~TESObjectWEAP() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }
		ModelComponent* GetModel() noexcept override { return this; }

		// Copied as a whole by weapon templates.
		struct Data
		{
			WeaponRangedData* rangedData = nullptr;
			float speed = 0.0F;
			float reach = 0.0F;
			float minRange = 0.0F;
			float maxRange = 0.0F;
			float animationAttackMult = 0.0F;
			float stagger = 0.0F;
			std::uint32_t hitBehavior = 0;
			std::int32_t skill = -1;  // actor value; -1 none
			std::int32_t resist = -1;  // actor value; -1 none
			std::uint16_t flags2 = 0;
			std::uint8_t vatsChance = 0;
			std::uint8_t attackAnimation = 0;
			std::uint8_t animationType = 0;
			std::uint8_t flags = 0;
		} data;

		// Copied as a whole by weapon templates.
		struct CriticalData
		{
			float prcntMult = 0.0F;
			GameForm* effect = nullptr;  // a spell or none
			std::uint16_t damage = 0;
			std::uint8_t flags = 0;
		} criticalData;

		ObjectBounds boundData;
		std::uint16_t attackDamage = 0;
		BGSSoundDescriptorForm* attackSound = nullptr;
		BGSSoundDescriptorForm* attackSound2D = nullptr;
		BGSSoundDescriptorForm* attackLoopSound = nullptr;
		BGSSoundDescriptorForm* attackFailSound = nullptr;
		BGSSoundDescriptorForm* idleSound = nullptr;
		BGSSoundDescriptorForm* equipSound = nullptr;
		BGSSoundDescriptorForm* unequipSound = nullptr;
		BGSImpactDataSet* impactDataSet = nullptr;
		TESObjectSTAT* firstPersonModelObject = nullptr;
		std::uint32_t soundLevel = 0;
		TESObjectWEAP* templateWeapon = nullptr;
		BSFixedString messageIcon;  // texture path of the message icon
		DestructibleObjectData* destructibleData = nullptr;
	};
}
