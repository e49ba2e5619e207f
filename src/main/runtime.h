#pragma once
// State and listeners of the actor runtime, shared by the data-load run, the
// model-loading hooks, the game events and the co-save callbacks.
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "RE/Actors.h"
#include "npc/actor_data.h"
#include "reference/refr_data.h"

// Replaced at data load; the hooks read it on model-loading threads and may
// overwrite entries. Every access holds npcActorDataLock.
extern NPC::ActorData npcActorData;
extern std::mutex npcActorDataLock;

// Written at data load and only read afterwards, from any thread: readers hold
// runtimeDataLock shared, the data-load run holds it exclusively.
extern REFERENCE::RefrData refrData;
extern std::vector<std::vector<std::string>> npcExclusionGroups;
extern std::vector<RE::FormID> npcExclusionList;
extern std::shared_mutex runtimeDataLock;

// Fills npcExclusionList from the exclusion line (last step of the data-load run).
void BuildNPCExclusionList();

class FormDeleteEventSink : public RE::BSTEventSink<RE::TESFormDeleteEvent>
{
public:
	// Attaches formDeleteEventSink to the game's form-deletion events.
	static void Init();
	RE::BSEventNotifyControl ReceiveEvent(const RE::TESFormDeleteEvent* event, RE::BSTEventSource<RE::TESFormDeleteEvent>* source) override;
};

extern FormDeleteEventSink formDeleteEventSink;

// Back to the state at library load (tests start each game fresh).
void ResetRuntimeState();
