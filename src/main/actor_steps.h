#pragma once
// Steps the 3D-load hook, the saved-game walk, a new game and the data-load
// run share when they apply NPC data to an actor. Every function here expects
// the caller to hold runtimeLock.
#include <cstdint>
#include <string_view>

#include "RE/Actors.h"
#include "npc/actor_data.h"

// An entry of npcActorData with its key, the FormID of the NPC it belongs to.
struct NPCEntry
{
	RE::FormID id = 0;
	NPC::NPCData* data = nullptr;
	explicit operator bool() const noexcept { return data != nullptr; }
	NPC::NPCData* operator->() const noexcept { return data; }
};

// The entry of an NPC; none for a null NPC or one without data.
NPCEntry FindEntry(const RE::GameForm* npc);

// The bases of an actor placed from a leveled list, read under the read lock
// of its extra data.
struct LeveledBases
{
	bool present = false;
	RE::TESNPC* originalBase = nullptr;
	RE::TESNPC* templateBase = nullptr;
};
LeveledBases ReadLeveledBases(const RE::Actor* actor);

// Actor values the runtime sets from an NPC's offset and its race's start.
enum class Stat : std::int32_t
{
	Health = 24,
	Magicka = 25,
	Stamina = 26
};
// The actor's base value := the NPC's offset plus its race's starting value;
// nothing for an NPC without race.
void SetBaseStat(RE::Actor* actor, const RE::TESNPC* npc, Stat stat);
// Health, magicka and stamina, in this order.
void SetBaseStats(RE::Actor* actor, const RE::TESNPC* npc);

// The NPC named by an entry's FormID, when it is one.
RE::TESNPC* LookupNPC(RE::FormID id);

// The calc levels the entry sets, written to the NPC, with the lines
// "<prefix>{:08X} setminlevel {}" and "<prefix>{:08X} setmaxlevel {}".
void WriteCalcLevels(RE::TESNPC* npc, const NPCEntry& entry, std::string_view prefix);

// A random combat style from the entry's list, for the actor's combat-style
// extra data (when it has one) and its base NPC.
void ApplyRandomCombatStyle(RE::Actor* actor, RE::TESNPC* base, const NPC::NPCData& data);

// Puts each head part of the source on the NPC, in array order, null entries
// skipped.
void ApplyHeadParts(RE::TESNPC* npc, const RE::TESNPC* source);
