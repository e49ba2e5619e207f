#pragma once
// Magic items (spells, scrolls, enchantments; ingestibles and ingredients in
// RE/Alchemy.h) with their effect lists, shouts and the spell lists that races
// and NPCs carry; base magic effects in RE/EffectSetting.h.
#include <cstddef>
#include <cstdint>

#include "RE/Components.h"
#include "RE/EffectSetting.h"
#include "RE/GameForm.h"
#include "RE/LeveledLists.h"
#include "platform/api.h"

namespace RE
{
	class BGSPerk;

	// One effect of a magic item's effect list. Effects live on the game heap:
	// `new` takes a block from it and ends the game ("out of memory") when it
	// has none, as the game does.
	struct PLATFORM_API Effect
	{
		struct EffectItem
		{
			float magnitude = 0.0F;
			std::int32_t area = 0;
			std::int32_t duration = 0;
		} effectItem;
		EffectSetting* baseEffect = nullptr;
		float cost = 0.0F;

		static void* operator new(std::size_t bytes);
		static void operator delete(void* block) noexcept;
	};

	// Zeroes an effect: no base effect, no values.
	PLATFORM_API void EffectClear(Effect* effect) noexcept;

	// Casting types of magic items and magic effects.
	enum class CastingType : std::uint32_t
	{
		kConstantEffect = 0,
		kFireAndForget = 1,
		kConcentration = 2,
		kScroll = 3
	};

	// What spells, scrolls, enchantments, ingestibles and ingredients share: a
	// name, keywords, the effect list (entries may be null), the casting type
	// and the spell type.
	class PLATFORM_API MagicItem : public GameForm, public FullNameComponent, public KeywordList
	{
	public:
		~MagicItem() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		BSTArray<Effect*> effects;
		// Read and set through MagicItemCastingType / MagicItemSetCastingType.
		std::uint32_t castingType = 0;
		// Read through MagicItemSpellType: 0 spell, 1 disease, 2 power, 3 lesser
		// power, 4 ability, 5 poison, 6 enchantment, 7 potion, 8 ingredient,
		// 9 leveled spell, 10 addiction, 11 voice power, 12 staff enchantment, 13 scroll.
		std::uint32_t spellType = 0;

	protected:
		explicit MagicItem(FormType type) noexcept :
			GameForm(type) {}
	};

	PLATFORM_API std::uint32_t MagicItemCastingType(const MagicItem& item) noexcept;
	PLATFORM_API void MagicItemSetCastingType(MagicItem& item, std::uint32_t type) noexcept;
	PLATFORM_API std::uint32_t MagicItemSpellType(const MagicItem& item) noexcept;

	class PLATFORM_API SpellItem : public MagicItem, public EquipTypeComponent
	{
	public:
		static constexpr FormType kType = FormType::Spell;
		SpellItem() noexcept :
			MagicItem(kType) {}
		~SpellItem() override;

		struct Data
		{
			std::int32_t costOverride = 0;
			std::uint32_t flags = 0;
			float chargeTime = 0.0F;
			BGSPerk* castingPerk = nullptr;
		} data;

	protected:
		explicit SpellItem(FormType type) noexcept :
			MagicItem(type) {}
	};

	// A scroll: a spell that is also an item with a model, weight and value.
	class PLATFORM_API ScrollItem : public SpellItem, public ModelComponent, public WeightComponent, public ValueComponent
	{
	public:
		static constexpr FormType kType = FormType::Scroll;
		ScrollItem() noexcept :
			SpellItem(kType) {}
		~ScrollItem() override;
		ModelComponent* GetModel() noexcept override { return this; }
	};

	// The spell data of a spell or a scroll; null for other forms.
	PLATFORM_API SpellItem* FormAsSpellOrScroll(GameForm* form) noexcept;

	class PLATFORM_API EnchantmentItem : public MagicItem
	{
	public:
		static constexpr FormType kType = FormType::Enchantment;
		EnchantmentItem() noexcept :
			MagicItem(kType) {}
		~EnchantmentItem() override;

		struct Data
		{
			std::int32_t costOverride = 0;
			std::uint32_t flags = 0;
			std::int32_t enchantmentAmount = 0;
			float chargeTime = 0.0F;
		} data;
	};

	class PLATFORM_API TESShout : public GameForm, public FullNameComponent
	{
	public:
		static constexpr FormType kType = FormType::Shout;
		TESShout() noexcept :
			GameForm(kType) {}
		~TESShout() override;
		FullNameComponent* GetFullName() noexcept override { return this; }
	};

	// The spell-list component: a pointer to the spell data, which the game
	// makes only when the first spell, leveled spell or shout is added.
	struct TESSpellList
	{
		// A 40-byte game-heap block: three game-heap arrays and their counts.
		// A zeroed block is an empty list.
		struct SpellData
		{
			SpellItem** spells;
			TESLevSpell** levSpells;
			TESShout** shouts;
			std::uint32_t numSpells;
			std::uint32_t numlevSpells;
			std::uint32_t numShouts;
		};

		SpellData* actorEffects = nullptr;
	};
	static_assert(sizeof(TESSpellList::SpellData) == 40);

	// The spell data of a spell list, made empty on the game heap when it has
	// none; null when the heap has no block (the list stays without).
	PLATFORM_API TESSpellList::SpellData* SpellListObtain(TESSpellList& list) noexcept;

	// Appends unless present: false when present, or when the heap has no block
	// for the longer array (the list is unchanged; *noBlock tells the two apart).
	PLATFORM_API bool SpellListAddSpell(TESSpellList::SpellData* data, SpellItem* spell, bool* noBlock = nullptr) noexcept;
	PLATFORM_API bool SpellListAddLeveledSpell(TESSpellList::SpellData* data, TESLevSpell* spell, bool* noBlock = nullptr) noexcept;
	PLATFORM_API bool SpellListAddShout(TESSpellList::SpellData* data, TESShout* shout, bool* noBlock = nullptr) noexcept;
	// Remove every occurrence in place; true when something was removed.
	PLATFORM_API bool SpellListRemoveSpell(TESSpellList::SpellData* data, const SpellItem* spell) noexcept;
	PLATFORM_API bool SpellListRemoveLeveledSpell(TESSpellList::SpellData* data, const TESLevSpell* spell) noexcept;
	PLATFORM_API bool SpellListRemoveShout(TESSpellList::SpellData* data, const TESShout* shout) noexcept;
}
