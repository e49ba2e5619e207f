/*
 * Edits an inventory's array of entry pointers by building a second array and then swapping it in,
 * so a failed allocation leaves the first one in use. SlotsOf gives the current slots, NewSlots
 * the new block, and Adopt installs it, while Report tells the caller whether the block was
 * missing. Removal by object and by keyword share RemoveEvery; replacing an object writes to the
 * entries themselves and needs no block.
 */
#include "utility/changing/container_edits.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>

#include "RE/Components.h"
#include "RE/GameHeap.h"
#include "utility/parsing/values.h"

namespace
{
	using Slot = RE::ContainerObject*;

	std::span<Slot const> SlotsOf(const RE::TESContainer& container)
	{
		assert((container.containerObjects || container.numContainerObjects == 0) && "an inventory with slots but no array");
		// A null array gives an empty span whatever the count says, so the loops and copies below
		// never read through null.
		if (!container.containerObjects) {
			return {};
		}
		return { container.containerObjects, container.numContainerObjects };
	}

	void Report(bool* noBlock, bool missing)
	{
		if (noBlock) {
			*noBlock = missing;
		}
	}

	// A zeroed game-heap array of n slots (a block also for none); null when
	// the heap has no block.
	Slot* NewSlots(std::size_t n)
	{
		return static_cast<Slot*>(RE::GameHeapAllocateZeroed(sizeof(Slot) * n));
	}

	void Adopt(RE::TESContainer& container, Slot* slots, std::size_t n)
	{
		container.containerObjects = slots;
		container.numContainerObjects = static_cast<std::uint32_t>(n);
	}

	bool Holds(const RE::ContainerObject* entry, const RE::GameForm* object)
	{
		// Without the check on entry->obj, a null object would match the entries that have none.
		return entry && entry->obj && entry->obj == object;
	}

	// Rebuilds the list without the entries `drop` takes; 1 when any went.
	template <class Drop>
	std::int32_t RemoveEvery(RE::TESContainer& container, bool* noBlock, Drop drop)
	{
		const auto slots = SlotsOf(container);
		const auto keep = [&](const RE::ContainerObject* entry) { return !(entry && entry->obj && drop(entry)); };
		// keep runs twice, once to size the block and once to fill it, so drop must answer the
		// same both times or the copy would not fit the block.
		const auto kept = static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), keep));
		Slot* block = NewSlots(kept);
		Report(noBlock, !block);
		if (!block) {
			return 0;
		}
		std::copy_if(slots.begin(), slots.end(), block, keep);
		Adopt(container, block, kept);
		return kept < slots.size() ? 1 : 0;
	}
}

std::int32_t ContainerMultiplyCount(RE::TESContainer& container, const RE::TESBoundObject* object, float multiplier, bool* noBlock)
{
	const auto slots = SlotsOf(container);
	// The block first: without one, no count may change.
	Slot* block = NewSlots(slots.size());
	Report(noBlock, !block);
	if (!block) {
		return 0;
	}
	std::int32_t changed = 0;
	for (std::size_t i = 0; i < slots.size(); ++i) {
		auto* entry = slots[i];
		block[i] = entry;
		if (!object || !entry || !entry->obj || entry->obj->formID != object->formID) {
			continue;
		}
		// The product is rounded up: 3 x 0.5 = 1.5 gives 2. A multiplier of 0 leaves the entry in
		// the list with count 0.
		if (const auto count = FloatToInt32(std::ceil(static_cast<float>(entry->count) * multiplier))) {
			entry->count = *count;
			++changed;
		}
	}
	Adopt(container, block, slots.size());
	return changed;
}

bool ContainerRemoveByCount(RE::TESContainer& container, const RE::GameForm* object, std::int32_t count, bool* noBlock)
{
	// Cleared up front because the return for no match never reaches the second Report.
	Report(noBlock, false);
	const auto slots = SlotsOf(container);
	const auto match = std::find_if(slots.begin(), slots.end(), [&](const RE::ContainerObject* entry) { return Holds(entry, object) && entry->count == count; });
	if (match == slots.end()) {
		return false;
	}
	Slot* block = NewSlots(slots.size() - 1);
	Report(noBlock, !block);
	if (!block) {
		return false;
	}
	// The inner copy returns where it stopped and the outer one goes on from there: with four
	// slots and the match at index 1, slot 0 is copied, then slots 2 and 3, which fills the three
	// new slots.
	std::copy(match + 1, slots.end(), std::copy(slots.begin(), match, block));
	Adopt(container, block, slots.size() - 1);
	return true;
}

bool ContainerClear(RE::TESContainer& container, bool* noBlock)
{
	Slot* block = NewSlots(0);
	Report(noBlock, !block);
	if (block) {
		Adopt(container, block, 0);
	}
	return true;
}

std::int32_t ContainerRemoveObject(RE::TESContainer& container, const RE::GameForm* object, bool* noBlock)
{
	return RemoveEvery(container, noBlock, [object](const RE::ContainerObject* entry) { return entry->obj == object; });
}

std::int32_t ContainerRemoveByKeyword(RE::TESContainer& container, const RE::GameForm* keyword, bool* noBlock)
{
	return RemoveEvery(container, noBlock, [keyword](const RE::ContainerObject* entry) { return ContainerEntryHasKeyword(keyword, entry); });
}

bool ContainerEntryHasKeyword(const RE::GameForm* keyword, const RE::ContainerObject* entry)
{
	if (!entry || !entry->obj) {
		return false;
	}
	const auto* keywords = RE::FormKeywordList(entry->obj);
	return keywords && RE::KeywordListContains(*keywords, keyword);
}

bool ContainerReplaceObject(RE::TESContainer& container, const RE::GameForm* oldObject, RE::TESBoundObject* newObject)
{
	if (!oldObject || !newObject || oldObject == newObject) {
		return false;
	}
	bool changed = false;
	for (auto* entry : SlotsOf(container)) {
		if (Holds(entry, oldObject)) {
			entry->obj = newObject;
			changed = true;
		}
	}
	return changed;
}
