#pragma once
// The attack-data edits races and NPCs share: one new record entered under the
// empty event, records removed by their event, fields of records changed.
// Their lines begin "<record> formid: <FormID>", the record being "race" or
// "npc".
#include "RE/FormType.h"
#include "utility/parsing/values.h"

namespace RE
{
	class BGSAttackData;
	class BGSAttackDataMap;
}

// A new record as the game makes one: a zeroed 80-byte game-heap block on
// which the game's constructor ran. It holds no reference yet (the caller
// takes its own) and none of the values a new record gets. Null when the heap
// has no block.
RE::BGSAttackData* AttackDataCreate();

// The attack-data members of an instruction.
struct AttackDataEdits
{
	const AttackDataList& toAdd;
	const ValueList& toRemove;
	const AttackDataList& toChange;
};

// Add, remove, change, in that order, on the map; nothing without a map. The
// whole call holds one lock: an NPC may share its race's map, race data loads
// on several threads, and NPC patches may run meanwhile.
void PatchAttackData(const char* record, RE::FormID id, RE::BGSAttackDataMap* map, const AttackDataEdits& edits);
