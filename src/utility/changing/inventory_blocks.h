#pragma once
// The inventory blocks the NPC, container and recipe patches share: one loop
// each, the patcher's line texts and reading order given as parameters.
//
// Every block resolves identifiers with ResolveIdentifierToForm (any form
// type) and makes its edit through the container edits. An item whose edit
// got no heap block changes nothing and writes no line.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RE/Container.h"
#include "RE/FormType.h"
#include "utility/parsing/values.h"

// The inventory a block edits and how its lines name its record.
struct InventoryTarget
{
	RE::FormID id;
	RE::TESContainer& items;
	const char* name = "";  // the record's name, for texts that show it
};

// A block's texts; a null text writes no line. Placeholders, in order: the
// record's FormID, then the form's FormID (in `notFound` the identifier as
// written), then in `changed` of the replace block the new form's FormID.
// Named ones, where a block offers them: {name} the record's name, {count} the
// count as written or as the count rule shows it and {per} what the rule
// shows beside it (add), {result} the edit's result (remove objects).
struct InventoryLines
{
	const char* changed = nullptr;             // debug: the change made
	const char* notFound = nullptr;            // critical: an identifier that names nothing
	const char* alreadyHeld = nullptr;         // debug, add once: the record holds the form
	const char* skippedLeveledList = nullptr;  // debug, add and add once: when given, a leveled
	                                           // item list is not added
	// An identifier whose ID part is not a readable hexadecimal number
	// (Plugin.esp|xyz) skips its item without the not-found line.
	bool unreadableIDQuiet = false;
};

// A count a rule read from an item, and what the block's line shows of it.
struct ItemCount
{
	std::int32_t count;
	std::string shown;     // {count}
	std::string per = {};  // {per}
};

// How a block reads an item's count (part 2).
struct CountRule
{
	// Read before part 1 is resolved, so that an unreadable count skips the
	// item before any line; otherwise only once the form is found.
	bool readFirst = true;
	// The count of an item without part 2; without one such an item is skipped.
	std::optional<std::int32_t> whenAbsent = std::nullopt;
	// Reads the count from the item's other parts in place of part 2 as an
	// integer (a count worked out of several parts); none skips the item.
	std::function<std::optional<ItemCount>(const std::vector<std::string>& item)> read = {};
};

// clear: any given value, "false" included, empties the list.
void InventoryClear(const InventoryTarget& target, const std::string& value, const InventoryLines& lines);

// identifier~count: the first entry of the form with exactly that count goes;
// the line is written also when none held it.
void InventoryRemoveByCount(const InventoryTarget& target, const TupleList& items, const CountRule& rule, const InventoryLines& lines);

// Every entry of each form goes; the line ({result}: 1 when any went, else 0)
// is written also when none held it.
void InventoryRemoveObjects(const InventoryTarget& target, const ValueList& identifiers, const InventoryLines& lines);

// Every entry whose object carries the keyword goes; the form is passed
// whatever its type (one that is no keyword removes nothing).
void InventoryRemoveByKeywords(const InventoryTarget& target, const ValueList& identifiers, const InventoryLines& lines);

// identifier~count: the count is added to the form's first entry, else a new
// entry is appended. An add that would take the entry's count out of the signed
// 32-bit range changes nothing and writes no line.
void InventoryAdd(const InventoryTarget& target, const TupleList& items, const CountRule& rule, const InventoryLines& lines);

// As InventoryAdd, only for a form of which the list holds none (summed count 0).
void InventoryAddOnce(const InventoryTarget& target, const TupleList& items, const CountRule& rule, const InventoryLines& lines);

// identifier~multiplier (1 without one): every entry of a bound object the
// list holds gets its count multiplied (ContainerMultiplyCount); the line
// (placeholders: the record's FormID, the object's FormID, the multiplier) is
// written once per item. An item whose multiplier is no number, whose
// identifier names no bound object, whose object the list does not hold, or
// none of whose entries' products fits the count, says nothing.
void InventoryMultiplyCounts(const InventoryTarget& target, const TupleList& items, const InventoryLines& lines);

// old~new: every entry of the old form holds the new one; the line is written
// whenever both resolve, also when they are the same form or none held the old.
void InventoryReplace(const InventoryTarget& target, const TupleList& items, const InventoryLines& lines);

// Items of two parallel lists (identifiers and their counts) as identifier~count.
TupleList PairItems(const ValueList& identifiers, const ValueList& counts);
