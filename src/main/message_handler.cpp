/*
 * Reacts to the script extender's messages. Once the game's data is loaded, the enabled patchers
 * run in table order, and the stats they produced are then written to the player and to actors
 * already being processed. Loading a save first clears the remembered styles and afterwards puts
 * stored NPC data back on processed actors, while a new game touches only the player. Work on
 * npcActorData and npcStyles is done under runtimeLock, a plain mutex, so nothing called while it
 * is held may take it again.
 */
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "RE/Actors.h"
#include "RE/Forms.h"
#include "main/actor_steps.h"
#include "main/handle_task.h"
#include "main/patchers.h"
#include "main/plugin.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "main/unlevel.h"
#include "main/update.h"
#include "main/visual_style.h"
#include "utility/changing/run_random.h"
#include "utility/parsing/extractors.h"
#include "utility/selecting/identifiers.h"
#include "utility/timing.h"

namespace
{
	void CreateStyleKeyword()
	{
		auto* keyword = RE::CreateFormOfType(RE::FormType::Keyword);
		// Without a form there is nothing to name, and data loading goes on without the keyword.
		if (keyword) {
			RE::FixedStringRelease(keyword->editorID);
			RE::FixedStringAssign(keyword->editorID, "Tarnwick_RandomVisualStyleAssigned");
		}
	}

	void RunPatchers()
	{
		// The load order is fixed from here on: one index of its plugin names
		// serves every patcher's walk.
		const PluginNamesScope pluginNames;
		for (const auto& row : PatcherTable()) {
			// A switch missing from the settings reads as 0, so a patcher stays off until its key
			// is set.
			if (ReadSettingInt("Patcher", row.key, 0) == 0) {
				continue;
			}
			const auto start = platform::Now();
			// The two parts are joined as they stand, with no separator added: the `ammo\` row
			// passes a path ending in a backslash, the `npc` row one without.
			row.entry(std::string(kPatchRoot) + row.folder);
			spdlog::info(">>>>>>>>>>>>>>>>>>>>>>>>>>> {} Patcher finished in {} seconds", row.name, SecondsSince(start));
		}
	}

	// Entries of the actor's table the game runs after its stats change.
	constexpr std::size_t kActorEntryA = 280;
	constexpr std::size_t kActorEntryB = 257;

	void SetPlayerStats()
	{
		auto* player = RE::PlayerActor();
		auto* npc = player && player->baseObject ? player->baseObject->As<RE::TESNPC>() : nullptr;
		if (npc) {
			std::lock_guard guard(runtimeLock);
			SetBaseStats(player, npc);
		}
	}

	// A leveled actor takes the stats of its template.
	void CopyTemplateData(RE::Actor* actor)
	{
		// Held to the end, because `leveled` is read from this list. The caller already holds
		// runtimeLock, so code that needs both must take runtimeLock first or risk a deadlock.
		std::shared_lock guard(actor->extraList.lock);
		const auto* leveled = actor->extraList.GetByType<RE::LeveledBaseExtra>();
		if (!actor->extraList.HasType(RE::ExtraDataType::LevModifier) || !leveled || !leveled->templateBase) {
			return;
		}
		const auto* source = leveled->templateBase;
		// The original base takes just the three offsets, while the actor's own base below takes
		// the whole block, flags included.
		if (auto* original = leveled->originalBase) {
			original->actorData.healthOffset = source->actorData.healthOffset;
			original->actorData.staminaOffset = source->actorData.staminaOffset;
			original->actorData.magickaOffset = source->actorData.magickaOffset;
		}
		if (auto* base = actor->baseObject->As<RE::TESNPC>()) {
			base->actorData = source->actorData;
		}
	}

	// The actors the game is processing, each resolved from its handle and
	// held while `step` runs; handles that name no actor with a base object
	// are skipped.
	template <class Step>
	void ForEachProcessedActor(Step step)
	{
		for (const auto& list : RE::ActorProcessLists()->lists) {
			for (const auto handle : list) {
				const ResolvedHandle<RE::Actor> actor(handle);
				if (actor && actor->baseObject) {
					step(actor.get());
				}
			}
		}
	}

	void RefreshLoadedActors()
	{
		ForEachProcessedActor([](RE::Actor* actor) {
			const auto* npc = actor->baseObject->As<RE::TESNPC>();
			{
				std::lock_guard guard(runtimeLock);
				// The test uses the actor's own base, not its template. Returning ends the step
				// for this actor only; the walk goes on with the next.
				if (!npcActorData.npcData.contains(actor->baseObject->formID)) {
					return;
				}
				CopyTemplateData(actor);
				if (npc) {
					SetBaseStats(actor, npc);
				}
			}
			// These calls enter game code, so they run after the inner block has released
			// runtimeLock: anything they reach may then take it. They come last because the stats
			// must be in place first.
			if (npc) {
				actor->CallVirtual<void>(kActorEntryA);
				actor->CallVirtual<void>(kActorEntryB);
			}
		});
	}

	// ---- saved games and new games ------------------------------------------

	void OnBeforeSaveLoad()
	{
		{
			// Styles remembered from the game being left must not carry over into the one about to
			// load.
			std::lock_guard guard(runtimeLock);
			npcStyles.clear();
		}
		spdlog::debug(">>> Cleared Random NPC Styles Map.");
	}

	void OnNewGame()
	{
		auto* player = RE::PlayerActor();
		auto* npc = player && player->baseObject ? player->baseObject->As<RE::TESNPC>() : nullptr;
		if (!npc) {
			return;
		}
		std::lock_guard guard(runtimeLock);
		if (const NPCEntry entry = FindEntry(npc)) {
			for (const auto& [value, offset] : { std::pair{ entry->healthOffset, &RE::TESNPC::ActorBaseData::healthOffset },
					 std::pair{ entry->staminaOffset, &RE::TESNPC::ActorBaseData::staminaOffset },
					 std::pair{ entry->magickaOffset, &RE::TESNPC::ActorBaseData::magickaOffset } }) {
				// A negative value means the entry sets nothing. With health 50, stamina -1 and
				// magicka 0, health becomes 50, magicka becomes 0 and stamina keeps its old
				// offset.
				if (value >= 0) {
					npc->actorData.*offset = value;
				}
			}
		}
		// Runs with or without an entry, and after the offsets are written so that it sees the new
		// ones.
		SetBaseStats(player, npc);
	}

	// A flag copy of the saved-game walk: the base NPC takes the flags of the
	// NPC the entry names.
	template <class Copy>
	void CopyFlagsOnLoad(RE::TESNPC* base, const NPCEntry& entry, const char* updated, Copy copy)
	{
		if (const auto* from = LookupNPC(entry.id)) {
			if (base) {
				copy(*base, *from);
				// The text arrives as a parameter, so its format is checked only when it is
				// logged; it has to fit a single argument, the ID.
				spdlog::debug(fmt::runtime(updated), entry.id);
			} else {
				spdlog::debug("PostLoadGame: Failed to cast objectReference to TESNPC for actor with ID {:08X}", entry.id);
			}
		} else {
			spdlog::debug("PostLoadGame: Failed to lookup NPC with ID {:08X}", entry.id);
		}
	}

	void CopyVisualSource(RE::Actor* actor, RE::TESNPC* base, RE::TESNPC* source)
	{
		base->height = source->height;
		base->weight = source->weight;
		base->faceData = source->faceData;
		base->bodyTintColor = source->bodyTintColor;
		// This stores a pointer to the source, not a copy, so the source must outlive the base's
		// use of it.
		base->faceNPC = source;
		ApplyHeadParts(base, source);
		spdlog::debug("PostLoadGame: applied Visual Style to Actor {:08X} {}.", actor->formID, RE::ReferenceDisplayName(actor));
	}

	void StartVisualRefresh(RE::Actor* actor)
	{
		const auto* base = actor->baseObject;
		// Setting 1 selects the 3D reset and 2 the disable/enable route. With another value, such
		// as 0, `how` stays null and no refresh starts.
		const char* how = iUpdateNPCVisualsOnLoad == 1 ? "3DReset" : iUpdateNPCVisualsOnLoad == 2 ? "Disable/Enable" : nullptr;
		if (!how) {
			spdlog::debug("PostLoadGame: Actor: {:08X} No Visual Update.", actor->formID);
			return;
		}
		spdlog::debug("PostLoadGame: Actor: {:08X} NPC: {:08X} Name: {} has been marked for {}.", actor->formID, base->formID, RE::FormDisplayName(base), how);
		if (base->As<RE::TESNPC>()) {
			spdlog::debug("PostLoadGame: Actor: {:08X} has actor base {:08X}.", actor->formID, base->formID);
		} else {
			spdlog::debug("PostLoadGame: Actor: {:08X} has no actor base.", actor->formID);
		}
		// Other values have already returned, so the else branch means 2.
		if (iUpdateNPCVisualsOnLoad == 1) {
			updateClass.startUpdate(actor);
		} else {
			updateClass.startUpdateByEnable(actor);
		}
	}

	// The NPC data of one processed actor, under the runtime lock.
	void ApplyOnLoad(RE::Actor* actor)
	{
		const LeveledBases leveled = ReadLeveledBases(actor);
		NPCEntry entry = FindEntry(actor->baseObject);
		const NPCEntry original = leveled.present ? FindEntry(leveled.originalBase) : NPCEntry{};
		const bool originalStyles = original && original->visualStyleList;
		// The template's entry replaces the one found for the actor's base even when the template
		// has none; in that case nothing at all is applied.
		if (leveled.templateBase) {
			entry = FindEntry(leveled.templateBase);
		}
		if (!entry) {
			return;
		}
		// Evaluated again at every use, so a base changed by an earlier step is picked up. It
		// gives null when the base is not an NPC.
		auto base = [actor] { return actor->baseObject->As<RE::TESNPC>(); };

		if (entry->classCopy && base()) {
			base()->npcClass = entry->classCopy;
		}
		ApplyRandomCombatStyle(actor, base(), *entry.data);
		if (entry->skinSet && base()) {
			base()->skin = entry->skin;
		}
		if (entry->flagsChanged) {
			CopyFlagsOnLoad(base(), entry, "PostLoadGame: {:08X} updated actor flags",
				[](RE::TESNPC& to, const RE::TESNPC& from) { to.actorData.actorBaseFlags = from.actorData.actorBaseFlags; });
		}
		if (entry->templateFlagsChanged) {
			CopyFlagsOnLoad(base(), entry, "PostLoadGame: {:08X} updated template flags",
				[](RE::TESNPC& to, const RE::TESNPC& from) { to.actorData.templateFlags = from.actorData.templateFlags; });
		}
		if (entry->calcLevelMinSet || entry->calcLevelMaxSet) {
			if (auto* npc = base()) {
				WriteCalcLevels(npc, entry, "PostLoadGame: ");
			} else {
				spdlog::debug("Failed to cast objectReference to TESNPC for actor with ID {:08X}", entry.id);
			}
		}
		if (entry->copyVisualStyle && base()) {
			CopyVisualSource(actor, base(), entry->copyVisualStyle);
		}
		if (entry->visualStyleList || originalStyles) {
			// The copy replaces all of the entry's data, not just its style list, so the refresh
			// and voice checks below see the original base's values.
			if (originalStyles) {
				*entry.data = *original.data;
			}
			const auto* list = entry->visualStyleList;
			if (list && !list->forms.empty()) {
				ApplyRandomVisualStyle(actor, *entry.data, StyleVariant::LoadGame);
			} else {
				spdlog::debug("PostLoadGame: Can't apply random style, formList empty or not valid.");
			}
		}
		// Placed after the visual changes so that the refresh starts from the finished base. A
		// random style alone does not start one here.
		if (entry->copyVisualStyle || entry->skinSet || entry->hairColor) {
			StartVisualRefresh(actor);
		}
		if (entry->voiceType && base()) {
			auto* npc = base();
			npc->voiceType = entry->voiceType;
			spdlog::debug("PostLoadGame: {:08X} {} updated voiceType to {:08X}", npc->formID, npc->fullName.c_str(), entry->voiceType->formID);
		}
	}

	void OnPostLoadGame()
	{
		const auto start = platform::Now();
		ForEachProcessedActor([](RE::Actor* actor) {
			// Taken anew for each actor, so other threads waiting for the lock can get in between
			// two actors.
			std::lock_guard guard(runtimeLock);
			ApplyOnLoad(actor);
		});
		spdlog::debug(">>>>>>>>>>>>>>>>>>>>>>>>>>> loaded save file in {} seconds", SecondsSince(start));
	}

	void OnDataLoaded()
	{
		const auto start = platform::Now();
		run_random::Seed();
		CreateStyleKeyword();
		FormDeleteEventSink::Init();
		// Must come before the next two calls: the NPC patcher fills npcActorData, and
		// RefreshLoadedActors skips actors whose base has no data there.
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
	// IDs are gathered here first, so the lookups run without holding runtimeDataLock. In a group
	// the first item names the plugin and the rest its forms: a group whose plugin is not loaded
	// is skipped whole, and forms that are missing or not NPCs are dropped singly.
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
		// Groups are replaced, but IDs are added to those already listed, so emptiness is judged
		// on the whole list. The hooks get their own copy under the same lock, which keeps both in
		// step.
		npcExclusionList.insert(npcExclusionList.end(), excluded.begin(), excluded.end());
		empty = npcExclusionList.empty();
		hookExclusionList.Publish(npcExclusionList);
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
	case SKSE::MessagingInterface::kPreLoadGame:
		OnBeforeSaveLoad();
		break;
	case SKSE::MessagingInterface::kPostLoadGame:
		OnPostLoadGame();
		break;
	case SKSE::MessagingInterface::kNewGame:
		OnNewGame();
		break;
	case SKSE::MessagingInterface::kDataLoaded:
		OnDataLoaded();
		break;
	default:
		break;
	}
}
