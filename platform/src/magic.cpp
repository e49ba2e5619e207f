// Magic items, shouts and spell lists.
#include "RE/Magic.h"

#include "SKSE/SKSE.h"
#include "internal.h"

namespace RE
{
	MagicItem::~MagicItem() = default;
	SpellItem::~SpellItem() = default;
	ScrollItem::~ScrollItem() = default;
	EnchantmentItem::~EnchantmentItem() = default;

	void* Effect::operator new(std::size_t bytes)
	{
		void* block = GameHeapAllocate(bytes);
		if (!block) {
			// A new expression does not test this operator's result for null, so running out of
			// memory is dealt with here.
			SKSE::FatalErrorBox("out of memory");
		}
		return block;
	}

	void Effect::operator delete(void* block) noexcept
	{
		GameHeapRelease(block);
	}

	void EffectClear(Effect* effect) noexcept
	{
		if (effect) {
			effect->effectItem = {};
			effect->baseEffect = nullptr;
			effect->cost = 0.0F;
		}
	}

	std::uint32_t MagicItemCastingType(const MagicItem& item) noexcept
	{
		return item.castingType;
	}

	void MagicItemSetCastingType(MagicItem& item, std::uint32_t type) noexcept
	{
		item.castingType = type;
	}

	std::uint32_t MagicItemSpellType(const MagicItem& item) noexcept
	{
		return item.spellType;
	}

	SpellItem* FormAsSpellOrScroll(GameForm* form) noexcept
	{
		if (!form) {
			return nullptr;
		}
		// ScrollItem derives from SpellItem, so a scroll is returned through its base pointer.
		if (auto* scroll = form->As<ScrollItem>()) {
			return scroll;
		}
		return form->As<SpellItem>();
	}
	TESShout::~TESShout() = default;

	TESSpellList::SpellData* SpellListObtain(TESSpellList& list) noexcept
	{
		// Allocated on first use, then the same block is returned. If the heap has none,
		// actorEffects stays null and the next call tries again.
		if (!list.actorEffects) {
			list.actorEffects = static_cast<TESSpellList::SpellData*>(GameHeapAllocate(sizeof(TESSpellList::SpellData)));
		}
		return list.actorEffects;
	}

	using platform::internal::HeapArrayAppendUnlessPresent;
	using platform::internal::HeapArrayRemoveAll;

	bool SpellListAddSpell(TESSpellList::SpellData* data, SpellItem* spell, bool* noBlock) noexcept
	{
		// Null data reaches the helper as a null array and count, which gives false with *noBlock
		// cleared. Only *noBlock tells a full heap from a spell already listed.
		return HeapArrayAppendUnlessPresent(data ? &data->spells : nullptr, data ? &data->numSpells : nullptr, spell, noBlock);
	}

	bool SpellListAddLeveledSpell(TESSpellList::SpellData* data, TESLevSpell* spell, bool* noBlock) noexcept
	{
		// The array and its count must be passed as a matching pair, since the helper searches and
		// copies that many pointers.
		return HeapArrayAppendUnlessPresent(data ? &data->levSpells : nullptr, data ? &data->numlevSpells : nullptr, spell, noBlock);
	}

	bool SpellListAddShout(TESSpellList::SpellData* data, TESShout* shout, bool* noBlock) noexcept
	{
		return HeapArrayAppendUnlessPresent(data ? &data->shouts : nullptr, data ? &data->numShouts : nullptr, shout, noBlock);
	}

	bool SpellListRemoveSpell(TESSpellList::SpellData* data, const SpellItem* spell) noexcept
	{
		// Removing A from A, B, A leaves B with a count of 1 in the same block. The result is true
		// only if something was removed.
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
