/*
 * Moves a leveled list's entries between the list's heap block and a vector, and orders such a
 * vector by level. Reading copies, so edits reach the list only through writeEntries, which sets
 * the block and numEntries together; clearEntries is the way to empty a list.
 */
#include "leveledlist/entries.h"

#include <algorithm>
#include <cstdint>

namespace LEVELEDLIST
{
	Entries readEntries(const RE::LeveledListComponent* list)
	{
		if (!list || !list->entries) {
			return {};
		}
		// The block may say fewer entries than the list: never read past it.
		const auto count = std::min<std::uint64_t>(RE::LeveledEntriesCount(list->entries), list->numEntries);
		return Entries(list->entries, list->entries + count);
	}

	bool writeEntries(RE::LeveledListComponent* list, const Entries& entries)
	{
		if (!list) {
			return false;
		}
		// A block that holds no entries is released up front, so from here on a non-null block has
		// at least one entry.
		if (list->entries && RE::LeveledEntriesCount(list->entries) == 0) {
			RE::LeveledEntriesRelease(list->entries);
			list->entries = nullptr;
			list->numEntries = 0;
		} else if (!list->entries) {
			list->numEntries = 0;
		}
		const auto n = entries.size();
		if (n == 0) {
			return true;
		}
		if (n > kMaxEntries) {
			return false;
		}
		if (list->entries && RE::LeveledEntriesCount(list->entries) == n) {
			std::copy(entries.begin(), entries.end(), list->entries);
		} else {
			// Allocated before the old block is released: when this fails, the list still has the
			// entries it had.
			auto* block = RE::LeveledEntriesAllocate(n);
			if (!block) {
				return false;
			}
			std::copy(entries.begin(), entries.end(), block);
			RE::LeveledEntriesRelease(list->entries);
			list->entries = block;
		}
		list->numEntries = static_cast<std::uint8_t>(n);
		return true;
	}

	void clearEntries(RE::LeveledListComponent* list)
	{
		if (!list || !list->entries || RE::LeveledEntriesCount(list->entries) == 0) {
			return;
		}
		RE::LeveledEntriesRelease(list->entries);
		list->entries = nullptr;
		list->numEntries = 0;
	}

	void sortEntriesByLevel(Entries& entries)
	{
		std::stable_sort(entries.begin(), entries.end(),
			[](const RE::LEVELED_OBJECT& a, const RE::LEVELED_OBJECT& b) { return a.level < b.level; });
	}
}
