#pragma once
// A leveled list's entries as the patcher edits them: copied into a working
// vector, edited there, and written back as a new entry block (or the old one
// reused when the length is the same).
#include <cstddef>
#include <vector>

#include "RE/LeveledLists.h"

namespace LEVELEDLIST
{
	using Entries = std::vector<RE::LEVELED_OBJECT>;

	// The entry count is 8 bits wide: no more entries can be told to the game.
	constexpr std::size_t kMaxEntries = 255;

	// Copies of the entries the list uses; empty for a null list or one without entries.
	Entries readEntries(const RE::LeveledListComponent* list);
	// Makes the vector the list's entries. An empty vector leaves a list that
	// has entries as it is (clearEntries empties it). False when the list could
	// not take the vector: more than kMaxEntries entries, or no heap block; the
	// list then keeps its entries.
	bool writeEntries(RE::LeveledListComponent* list, const Entries& entries);
	// Releases the list's entry block: no entry array, an entry count of 0.
	void clearEntries(RE::LeveledListComponent* list);
	// Lowest level first; entries of one level keep their order.
	void sortEntriesByLevel(Entries& entries);
}
