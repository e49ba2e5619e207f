/*
 * Holds the data that patchers and message handlers leave for later use. runtimeLock guards
 * npcActorData and npcStyles, while runtimeDataLock guards refrData and the exclusion lists. The
 * Published objects carry copies for the hooks, which read them without a lock, so a change to the
 * guarded data reaches the hooks only when it is published again.
 */
#include "main/runtime.h"

#include <spdlog/spdlog.h>

#include "npc/npc.h"
#include "reference/reference.h"

std::mutex runtimeLock;
NPC::ActorData npcActorData;
std::unordered_map<RE::FormID, std::int32_t> npcStyles;

REFERENCE::RefrData refrData;
std::vector<std::vector<std::string>> npcExclusionGroups;
std::vector<RE::FormID> npcExclusionList;
std::shared_mutex runtimeDataLock;

Published<std::unordered_set<RE::FormID>> npcDataKeys;
Published<REFERENCE::RefrData> hookRefrData;
Published<std::vector<RE::FormID>> hookExclusionList;

FormDeleteEventSink formDeleteEventSink;

void PublishForHooks(const NPC::ActorData& data)
{
	std::unordered_set<RE::FormID> keys;
	keys.reserve(data.npcData.size());
	for (const auto& [id, entry] : data.npcData) {
		keys.insert(id);
	}
	npcDataKeys.Publish(std::move(keys));
}

void PublishForHooks(const REFERENCE::RefrData& data)
{
	hookRefrData.Publish(data);
}

void FormDeleteEventSink::Init()
{
	auto* hub = RE::ScriptEventHubInstance();
	if (!hub) {
		spdlog::error("Failed to register TESFormDeleteEvent listener! Event source is null.");
		return;
	}
	RE::FormDeleteSinkAttach(&hub->formDeleteEventSource, &formDeleteEventSink);
	spdlog::debug("Registered TESFormDeleteEvent listener.");
}

RE::BSEventNotifyControl FormDeleteEventSink::ReceiveEvent(const RE::TESFormDeleteEvent* event, RE::BSTEventSource<RE::TESFormDeleteEvent>* /*source*/)
{
	if (event) {
		// A deleted form's ID may be given to a new form, which must not inherit the old style.
		std::lock_guard guard(runtimeLock);
		npcStyles.erase(event->formID);
	}
	return RE::BSEventNotifyControl::kContinue;
}

void ResetRuntimeState()
{
	{
		std::lock_guard guard(runtimeLock);
		npcActorData = {};
		npcStyles.clear();
	}
	NPC::actorData = {};
	REFERENCE::refrData = {};
	{
		std::unique_lock guard(runtimeDataLock);
		refrData = {};
		npcExclusionGroups.clear();
		npcExclusionList.clear();
	}
	// Reset frees every value published so far, so no hook may still be reading one.
	npcDataKeys.Reset();
	hookRefrData.Reset();
	hookExclusionList.Reset();
}
