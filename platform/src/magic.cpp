// Spells, shouts and spell lists.
#include "RE/Magic.h"

#include "internal.h"

namespace RE
{
	SpellItem::~SpellItem() = default;
	TESShout::~TESShout() = default;

	TESSpellList::SpellData* SpellListObtain(TESSpellList& list) noexcept
	{
		if (!list.actorEffects) {
			list.actorEffects = static_cast<TESSpellList::SpellData*>(GameHeapAllocate(sizeof(TESSpellList::SpellData)));
		}
		return list.actorEffects;
	}

	using platform::internal::HeapArrayAppendUnlessPresent;
	using platform::internal::HeapArrayRemoveAll;

	bool SpellListAddSpell(TESSpellList::SpellData* data, SpellItem* spell, bool* noBlock) noexcept
	{
		return HeapArrayAppendUnlessPresent(data ? &data->spells : nullptr, data ? &data->numSpells : nullptr, spell, noBlock);
	}

	bool SpellListAddLeveledSpell(TESSpellList::SpellData* data, TESLevSpell* spell, bool* noBlock) noexcept
	{
		return HeapArrayAppendUnlessPresent(data ? &data->levSpells : nullptr, data ? &data->numlevSpells : nullptr, spell, noBlock);
	}

	bool SpellListAddShout(TESSpellList::SpellData* data, TESShout* shout, bool* noBlock) noexcept
	{
		return HeapArrayAppendUnlessPresent(data ? &data->shouts : nullptr, data ? &data->numShouts : nullptr, shout, noBlock);
	}

	bool SpellListRemoveSpell(TESSpellList::SpellData* data, const SpellItem* spell) noexcept
	{
		return data && HeapArrayRemoveAll(data->spells, data->numSpells, spell);
	}

	bool SpellListRemoveLeveledSpell(TESSpellList::SpellData* data, const TESLevSpell* spell) noexcept
	{
		return data && HeapArrayRemoveAll(data->levSpells, data->numlevSpells, spell);
	}

	bool SpellListRemoveShout(TESSpellList::SpellData* data, const TESShout* shout) noexcept
	{
		return data && HeapArrayRemoveAll(data->shouts, data->numShouts, shout);
	}
}
