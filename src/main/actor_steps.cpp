/*
 * Finds the configured data of an NPC and writes parts of it to the game's forms: base values,
 * calc levels, combat style and head parts. FindEntry yields the stored data with its key, and
 * LookupNPC turns such a key back into an NPC for the steps that write to the form. Actor extra
 * data is touched only under its own lock, shared for reading and exclusive for writing.
 */
#include "main/actor_steps.h"

#include <algorithm>
#include <vector>

#include <spdlog/spdlog.h>

#include "main/runtime.h"
#include "main/style_roll.h"

NPCEntry FindEntry(const RE::GameForm* npc)
{
	if (!npc) {
		return {};
	}
	// The result points into npcActorData and is no copy, so a write through it changes the stored
	// data.
	const auto it = npcActorData.npcData.find(npc->formID);
	return it == npcActorData.npcData.end() ? NPCEntry{} : NPCEntry{ it->first, &it->second };
}

LeveledBases ReadLeveledBases(const RE::Actor* actor)
{
	std::shared_lock guard(actor->extraList.lock);
	if (!actor->extraList.HasType(RE::ExtraDataType::LeveledBase)) {
		return {};
	}
	const auto* extra = actor->extraList.GetByType<RE::LeveledBaseExtra>();
	return extra ? LeveledBases{ true, extra->originalBase, extra->templateBase } : LeveledBases{};
}

void SetBaseStat(RE::Actor* actor, const RE::TESNPC* npc, Stat stat)
{
	const auto* race = npc->race;
	if (!race) {
		return;
	}
	// The sum uses the offset the NPC holds now, so a new offset must be written first. An offset
	// of 50 on a starting value of 100 gives 150.
	const auto& offsets = npc->actorData;
	switch (stat) {
	case Stat::Health:
		RE::ActorSetBaseValue(actor, static_cast<std::int32_t>(stat), static_cast<float>(offsets.healthOffset) + race->data.startingHealth);
		break;
	case Stat::Magicka:
		RE::ActorSetBaseValue(actor, static_cast<std::int32_t>(stat), static_cast<float>(offsets.magickaOffset) + race->data.startingMagicka);
		break;
	case Stat::Stamina:
		RE::ActorSetBaseValue(actor, static_cast<std::int32_t>(stat), static_cast<float>(offsets.staminaOffset) + race->data.startingStamina);
		break;
	}
}

void SetBaseStats(RE::Actor* actor, const RE::TESNPC* npc)
{
	for (const auto stat : { Stat::Health, Stat::Magicka, Stat::Stamina }) {
		SetBaseStat(actor, npc, stat);
	}
}

RE::TESNPC* LookupNPC(RE::FormID id)
{
	auto* form = RE::FindFormByFormID(id);
	return form ? form->As<RE::TESNPC>() : nullptr;
}

void WriteCalcLevels(RE::TESNPC* npc, const NPCEntry& entry, std::string_view prefix)
{
	// A separate flag marks a level as set, so 0 can be a configured level too.
	if (entry->calcLevelMinSet) {
		npc->actorData.calcLevelMin = static_cast<std::uint16_t>(entry->calcLevelMin);
		spdlog::debug("{}{:08X} setminlevel {}", prefix, entry.id, entry->calcLevelMin);
	}
	if (entry->calcLevelMaxSet) {
		npc->actorData.calcLevelMax = static_cast<std::uint16_t>(entry->calcLevelMax);
		spdlog::debug("{}{:08X} setmaxlevel {}", prefix, entry.id, entry->calcLevelMax);
	}
}

void ApplyRandomCombatStyle(RE::Actor* actor, RE::TESNPC* base, const NPC::NPCData& data)
{
	auto* list = data.combatStyleList;
	if (!list) {
		return;
	}
	StyleRoll roll;
	// An empty list must end here, before Index is asked for a position in it.
	if (data.combatStyleChance < roll.Chance() || list->forms.empty()) {
		return;
	}
	auto* form = list->forms[roll.Index(list->forms.size())];
	if (!form || !form->Is(RE::FormType::CombatStyle)) {
		return;
	}
	{
		// Exclusive, because the style inside the extra data is replaced.
		std::unique_lock guard(actor->extraList.lock);
		if (auto* extra = actor->extraList.GetByType<RE::CombatStyleExtra>()) {
			extra->combatStyle = form;
		}
	}
	if (base) {
		base->combatStyle = static_cast<RE::TESCombatStyle*>(form);
	}
}

void ApplyHeadParts(RE::TESNPC* npc, const RE::TESNPC* source)
{
	// A copy: putting a part on may replace the array the source's parts stand in.
	const std::vector<RE::BGSHeadPart*> parts(source->headParts, source->headParts + std::max<std::int8_t>(source->numHeadParts, 0));
	for (auto* part : parts) {
		if (part) {
			RE::NPCApplyHeadPart(npc, part);
		}
	}
}
