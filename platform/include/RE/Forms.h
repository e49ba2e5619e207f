/*
 * Gives game records C++ classes that all derive from GameForm and hand it their FormType on
 * construction. Records without data here are empty SimpleForm types, while the others add shared
 * components such as name, model or keywords as further base classes, and their own fields. Code
 * holding only a GameForm pointer reaches a component through the virtual getters, which the
 * classes override to return themselves. Records refer to one another by plain pointers that start
 * out null, for example from ammo to projectile to explosion.
 */
#pragma once
// The game's record types that the system reads or changes.
#include <cstdint>

#include "RE/Components.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	// Though empty, each of these is a distinct type, so the compiler rejects, say, a texture set
	// where a keyword pointer is expected.
	class BGSKeyword : public SimpleForm<FormType::Keyword>
	{};
	class BGSTextureSet : public SimpleForm<FormType::TextureSet>
	{};
	class TESObjectSTAT : public SimpleForm<FormType::Static>
	{};
	class BGSSoundDescriptorForm : public SimpleForm<FormType::SoundRecord>
	{};
	class BGSExplosion : public SimpleForm<FormType::Explosion>
	{};

	class BGSVoiceType : public SimpleForm<FormType::VoiceType>
	{};
	class TESCombatStyle : public SimpleForm<FormType::CombatStyle>
	{};

	class BGSImpactDataSet : public SimpleForm<FormType::ImpactDataSet>
	{};
	class BGSMaterialType : public SimpleForm<FormType::MaterialType>
	{};
	class BGSEquipSlot : public SimpleForm<FormType::EquipSlot>
	{};

	// Generic form of a type the stand-in models without data of its own.
	class PLATFORM_API GenericForm : public GameForm
	{
	public:
		// The type is chosen at run time, so this class has no kType constant and one class can
		// stand for several record types.
		explicit GenericForm(FormType type) noexcept :
			GameForm(type) {}
		~GenericForm() override;
	};

	// A form of a type that carries keywords, modelled by nothing else yet
	// (activators, ingredients, keys, ...).
	class PLATFORM_API KeywordForm : public GameForm, public KeywordList
	{
	public:
		explicit KeywordForm(FormType type) noexcept :
			GameForm(type) {}
		~KeywordForm() override;
		// The conversion from this to the base moves the pointer to the KeywordList part of the
		// object. A reinterpreting cast from GameForm would miss that offset and read the wrong
		// bytes.
		KeywordList* GetKeywordList() noexcept override { return this; }
	};

	class PLATFORM_API BGSProjectile : public GameForm, public FullNameComponent, public ModelComponent
	{
	public:
		static constexpr FormType kType = FormType::Projectile;
		BGSProjectile() noexcept :
			GameForm(kType) {}
		~BGSProjectile() override;
		FullNameComponent* GetFullName() noexcept override { return this; }
		ModelComponent* GetModel() noexcept override { return this; }

		struct Data
		{
			std::uint16_t flags = 0;
			std::uint16_t types = 0;
			float gravity = 0.0F;
			float speed = 0.0F;
			float range = 0.0F;
			BGSExplosion* explosion = nullptr;
			BGSSoundDescriptorForm* sound = nullptr;
		} data;
	};

	class PLATFORM_API TESAmmo :
		public GameForm,
		public FullNameComponent,
		public ModelComponent,
		public KeywordList,
		public ValueComponent,
		public WeightComponent
	{
	public:
		static constexpr FormType kType = FormType::Ammo;
		static constexpr std::uint32_t kIgnoresNormalWeaponResistance = 0x1;
		static constexpr std::uint32_t kNonPlayable = 0x2;
		// Stated in the negative: a record with flags 0 counts as a bolt, and 0x6 means
		// non-playable and not a bolt.
		static constexpr std::uint32_t kNonBolt = 0x4;

		TESAmmo() noexcept :
			GameForm(kType) {}
		~TESAmmo() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }
		ModelComponent* GetModel() noexcept override { return this; }

		struct Data
		{
			BGSProjectile* projectile = nullptr;
			std::uint32_t flags = 0;
			float damage = 0.0F;
		} data;
	};

	class PLATFORM_API BGSListForm : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::FormList;
		BGSListForm() noexcept :
			GameForm(kType) {}
		~BGSListForm() override;

		// The same form can stand here more than once, since FormListAppend does not look for
		// duplicates.
		BSTArray<GameForm*> forms;
	};

	// Appends without testing whether the form is already listed; false when
	// the heap has no block for a larger array (the list is unchanged).
	PLATFORM_API bool FormListAppend(BGSListForm* list, GameForm* form) noexcept;

	class PLATFORM_API TESFaction : public GameForm, public FullNameComponent
	{
	public:
		static constexpr FormType kType = FormType::Faction;
		TESFaction() noexcept :
			GameForm(kType) {}
		~TESFaction() override;
		FullNameComponent* GetFullName() noexcept override { return this; }

		struct Data
		{
			std::uint32_t flags = 0;
		} data;
	};

	class PLATFORM_API BGSPerk : public GameForm, public FullNameComponent
	{
	public:
		static constexpr FormType kType = FormType::Perk;
		BGSPerk() noexcept :
			GameForm(kType) {}
		~BGSPerk() override;
		FullNameComponent* GetFullName() noexcept override { return this; }
	};

	// What an NPC wears: items (armour, leveled item lists) in a game array.
	class PLATFORM_API BGSOutfit : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::Outfit;
		BGSOutfit() noexcept :
			GameForm(kType) {}
		~BGSOutfit() override;

		// Entries differ in record type, so check an item's form type before casting it to a
		// concrete class.
		BSTArray<GameForm*> outfitItems;
	};

	// A part of a head model; an NPC wears at most one part of each kind.
	class PLATFORM_API BGSHeadPart : public GameForm, public FullNameComponent
	{
	public:
		static constexpr FormType kType = FormType::HeadPart;
		enum class HeadPartType : std::uint32_t
		{
			kMisc = 0,
			kFace = 1,
			kEyes = 2,
			kHair = 3,
			kFacialHair = 4,
			kScar = 5,
			kEyebrows = 6,
			// Not a kind but their number, 7, because the values above run from 0 to 6 without a
			// gap. A new kind belongs before it, numbered on from the last.
			kTotal
		};

		BGSHeadPart() noexcept :
			GameForm(kType) {}
		~BGSHeadPart() override;
		FullNameComponent* GetFullName() noexcept override { return this; }

		HeadPartType type = HeadPartType::kMisc;
	};

	struct Color
	{
		std::uint8_t red = 0;
		std::uint8_t green = 0;
		std::uint8_t blue = 0;
		std::uint8_t alpha = 0;

		// Compares alpha as well: 10, 20, 30 with alpha 0 differs from the same colour with alpha
		// 255.
		friend bool operator==(const Color&, const Color&) = default;
	};
	// Four one-byte channels without padding; another member or a wider channel would stop the
	// build here.
	static_assert(sizeof(Color) == 4);

	class PLATFORM_API BGSColorForm : public GameForm, public FullNameComponent
	{
	public:
		static constexpr FormType kType = FormType::ColorForm;
		BGSColorForm() noexcept :
			GameForm(kType) {}
		~BGSColorForm() override;
		FullNameComponent* GetFullName() noexcept override { return this; }

		Color color;
	};
}

namespace RE
{
	// A class record: plain data that the game copies as a whole.
	class PLATFORM_API TESClass : public GameForm, public FullNameComponent
	{
	public:
		static constexpr FormType kType = FormType::Class;
		TESClass() noexcept :
			GameForm(kType) {}
		// Copies member by member, so the name and description go through BSFixedString's copy and
		// raise the count of the shared text. A raw byte copy would skip that count and release
		// the text too often.
		TESClass(const TESClass&) = default;
		TESClass& operator=(const TESClass&) = default;
		~TESClass() override;
		FullNameComponent* GetFullName() noexcept override { return this; }

		BSFixedString description;
		struct Data
		{
			std::int8_t teaches = 0;
			std::uint8_t maximumTrainingLevel = 0;
			// One byte per skill, index 0 to 17, all zero in a new record.
			std::uint8_t skillWeights[18]{};
			float bleedoutDefault = 0.0F;
			std::uint32_t voicePoints = 0;
			std::uint8_t attributeWeights[3]{};  // health, magicka, stamina
		} data;
	};
}
