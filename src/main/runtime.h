#pragma once
// State and listeners of the actor runtime, shared by the data-load run, the
// model-loading hooks, the game events and the co-save callbacks.
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RE/Actors.h"
#include "main/published.h"
#include "npc/actor_data.h"
#include "reference/refr_data.h"

// The runtime lock. It guards npcActorData, npcStyles and every runtime write
// to base NPCs and actors (3D loads, the saved-game walk, a new game, the
// data-load run's actor steps, the co-save callbacks, deletions). It is held
// for one actor at a time, never across the game's own 3D load or a wait, and
// taken before an extra-data lock or the game's internals, never after. No game
// call made under it may come back into a hook. A 3D load takes it only for a
// character that has NPC data (npcDataKeys tells, without it).
extern std::mutex runtimeLock;

// Replaced at data load; the hooks read it on model-loading threads and may
// copy one entry over another. Which NPCs it holds entries for changes only
// with npcDataKeys published again.
extern NPC::ActorData npcActorData;

// The visual style chosen for each actor reference: an index into its NPC
// data's style list, -1 when the roll failed.
extern std::unordered_map<RE::FormID, std::int32_t> npcStyles;

// Written at data load and only read afterwards, from any thread: readers hold
// runtimeDataLock shared, the data-load run holds it exclusively. The hooks
// read the published copies below instead.
extern REFERENCE::RefrData refrData;
extern std::vector<std::vector<std::string>> npcExclusionGroups;
extern std::vector<RE::FormID> npcExclusionList;
extern std::shared_mutex runtimeDataLock;

// What the 3D-load hooks read on the game's loader threads, several at once,
// without a lock (a lock, even a shared one, makes every load write a line all
// loader threads share). Each is a copy, published by whoever changes what it
// copies while still holding that data's lock; a replaced copy stays valid
// until ResetRuntimeState, so a load that holds one finishes with it.
// The NPCs npcActorData holds entries for.
extern Published<std::unordered_set<RE::FormID>> npcDataKeys;
// refrData.
extern Published<REFERENCE::RefrData> hookRefrData;
// npcExclusionList.
extern Published<std::vector<RE::FormID>> hookExclusionList;

// Publishes the hooks' copy of the data (held under its lock).
void PublishForHooks(const NPC::ActorData& data);
void PublishForHooks(const REFERENCE::RefrData& data);

// Fills npcExclusionList from the exclusion line (last step of the data-load run).
void BuildNPCExclusionList();

class FormDeleteEventSink : public RE::BSTEventSink<RE::TESFormDeleteEvent>
{
public:
	// Attaches formDeleteEventSink to the game's form-deletion events.
	static void Init();
	// Drops the deleted reference's style.
	RE::BSEventNotifyControl ReceiveEvent(const RE::TESFormDeleteEvent* event, RE::BSTEventSource<RE::TESFormDeleteEvent>* source) override;
};

extern FormDeleteEventSink formDeleteEventSink;

// Back to the state at library load (tests start each game fresh); no 3D load
// may run meanwhile.
void ResetRuntimeState();
