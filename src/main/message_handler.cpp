#include <chrono>

#include <spdlog/spdlog.h>

#include "RE/Actors.h"
#include "RE/Forms.h"
#include "main/patchers.h"
#include "main/plugin.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "main/unlevel.h"
#include "utility/changing/run_random.h"
#include "utility/parsing/extractors.h"
#include "utility/selecting/identifiers.h"

namespace
{
	using Clock = std::chrono::system_clock;

	// Whole microseconds, as seconds.
	double SecondsSince(Clock::time_point start)
	{
		const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
		return static_cast<double>(us) / 1'000'000.0;
	}

	void CreateStyleKeyword()
	{
		auto* keyword = RE::CreateFormOfType(RE::FormType::Keyword);
		if (keyword) {
			RE::FixedStringRelease(keyword->editorID);
			RE::FixedStringAssign(keyword->editorID, "Tarnwick_RandomVisualStyleAssigned");
		}
	}

	void RunPatchers()
	{
		for (const auto& row : PatcherTable()) {
			if (ReadSettingInt("Patcher", row.key, 0) == 0) {
				continue;
			}
			const auto start = Clock::now();
			row.entry(std::string(kPatchRoot) + row.folder);
			spdlog::info(">>>>>>>>>>>>>>>>>>>>>>>>>>> {} Patcher finished in {} seconds", row.name, SecondsSince(start));
		}
	}

	constexpr std::int32_t kHealth = 24;
	constexpr std::int32_t kMagicka = 25;
	constexpr std::int32_t kStamina = 26;
	// Entries of the actor's table the game runs after its stats change.
	constexpr std::size_t kActorEntryA = 280;
	constexpr std::size_t kActorEntryB = 257;

	// Health, magicka and stamina: the NPC's offset plus its race's starting value.
	void SetBaseStats(RE::Actor* actor, const RE::TESNPC* npc)
	{
		const auto* race = npc->race;
		if (!race) {
			// No starting values to add to; the game's NPCs always have a race.
			return;
		}
		RE::ActorSetBaseValue(actor, kHealth, static_cast<float>(npc->actorData.healthOffset) + race->data.startingHealth);
		RE::ActorSetBaseValue(actor, kMagicka, static_cast<float>(npc->actorData.magickaOffset) + race->data.startingMagicka);
		RE::ActorSetBaseValue(actor, kStamina, static_cast<float>(npc->actorData.staminaOffset) + race->data.startingStamina);
	}

	void SetPlayerStats()
	{
		auto* player = RE::PlayerActor();
		auto* npc = player && player->baseObject ? player->baseObject->As<RE::TESNPC>() : nullptr;
		if (npc) {
			SetBaseStats(player, npc);
		}
	}

	bool HasNPCData(RE::FormID npc)
	{
		std::lock_guard guard(npcActorDataLock);
		return npcActorData.npcData.contains(npc);
	}

	// A leveled actor takes the stats of its template.
	void CopyTemplateData(RE::Actor* actor)
	{
		std::shared_lock guard(actor->extraList.lock);
		const auto* leveled = actor->extraList.GetByType<RE::LeveledBaseExtra>();
		if (!actor->extraList.HasType(RE::ExtraDataType::LevModifier) || !leveled || !leveled->templateBase) {
			return;
		}
		const auto* source = leveled->templateBase;
		if (auto* original = leveled->originalBase) {
			original->actorData.healthOffset = source->actorData.healthOffset;
			original->actorData.staminaOffset = source->actorData.staminaOffset;
			original->actorData.magickaOffset = source->actorData.magickaOffset;
		}
		if (auto* base = actor->baseObject->As<RE::TESNPC>()) {
			base->actorData = source->actorData;
		}
	}

	void RefreshLoadedActors()
	{
		for (const auto& list : RE::ActorProcessLists()->lists) {
			for (const auto handle : list) {
				const auto reference = RE::ResolveReferenceHandle(handle);
				auto* actor = reference ? reference->As<RE::Actor>() : nullptr;
				if (!actor || !actor->baseObject || !HasNPCData(actor->baseObject->formID)) {
					continue;
				}
				CopyTemplateData(actor);
				if (const auto* npc = actor->baseObject->As<RE::TESNPC>()) {
					SetBaseStats(actor, npc);
					actor->CallVirtual<void>(kActorEntryA);
					actor->CallVirtual<void>(kActorEntryB);
				}
			}
		}
	}

	void OnDataLoaded()
	{
		const auto start = Clock::now();
		run_random::Seed();
		CreateStyleKeyword();
		FormDeleteEventSink::Init();
		RunPatchers();
		SetPlayerStats();
		RefreshLoadedActors();
		if (ReadSettingInt("Features", "iEnableUnlevelNPCs", 0) != 0) {
			RunUnlevel();
		}
		if (iUpdateNPCExclude) {
			BuildNPCExclusionList();
		}
		spdlog::info(">>>>>>>>>>>>>>>>>>>>>>>>>>> Game load finished in {} seconds", SecondsSince(start));
	}
}

void BuildNPCExclusionList()
{
	std::vector<std::vector<std::string>> groups;
	ExtractTupleList(npcExcludeLine, R"(iUpdateNPCExcludeList\s*=([^:]+))", groups);
	std::vector<RE::FormID> excluded;
	for (const auto& group : groups) {
		if (group.empty() || !IsPluginLoaded(group[0])) {
			continue;
		}
		spdlog::debug("Excluded mod found: {}", group[0]);
		for (std::size_t i = 1; i < group.size(); ++i) {
			const auto* form = ResolveIdentifierToForm(group[i]);
			if (form && form->Is(RE::FormType::NPC)) {
				excluded.push_back(form->formID);
			}
		}
	}
	bool empty = false;
	{
		std::unique_lock guard(runtimeDataLock);
		npcExclusionGroups = std::move(groups);
		npcExclusionList.insert(npcExclusionList.end(), excluded.begin(), excluded.end());
		empty = npcExclusionList.empty();
	}
	if (empty) {
		iUpdateNPCExclude = false;
		spdlog::debug("No mods found to exclude. Shutting down exclusion function.");
	}
}

void MessageHandler(SKSE::MessagingInterface::Message* message)
{
	if (!message) {
		return;
	}
	switch (message->type) {
	case SKSE::MessagingInterface::kDataLoaded:
		OnDataLoaded();
		break;
	default:
		break;
	}
}
