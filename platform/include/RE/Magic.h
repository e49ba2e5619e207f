#pragma once
// Spells, shouts and the spell lists that races and NPCs carry.
#include <cstdint>

#include "RE/Components.h"
#include "RE/GameForm.h"
#include "RE/LeveledLists.h"
#include "platform/api.h"

namespace RE
{
	struct Effect;
	class BGSPerk;

	class PLATFORM_API SpellItem : public GameForm, public FullNameComponent, public KeywordList
	{
	public:
		static constexpr FormType kType = FormType::Spell;
		SpellItem() noexcept :
			GameForm(kType) {}
		~SpellItem() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		BSTArray<Effect*> effects;
		struct Data
		{
			BGSPerk* castingPerk = nullptr;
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
