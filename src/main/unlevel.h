#pragma once
// The unlevel feature: encounter zones no longer cap the level of what spawns
// in them, and every NPC of a leveled NPC list is available from level 1.
#include <span>

#include "RE/GameForm.h"

using FormRange = std::span<RE::GameForm*>;

// Calls handle on sub-ranges that together cover the range once, spread over
// the thread pool and the calling thread; returns when all are done. In order
// on the calling thread with one hardware thread, fewer than two forms, or
// when the pool takes no work.
void ParallelForEachChunk(FormRange range, void (*handle)(FormRange));

void UnlevelEncounterZones(FormRange zones);
void UnlevelLeveledCharacterLists(FormRange lists);
void UnlevelEncounterZonesParallel(FormRange zones);
void UnlevelLeveledCharacterListsParallel(FormRange lists);

// Every encounter zone, then every leveled NPC list of the game.
void RunUnlevel();
