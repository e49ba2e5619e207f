/*
 * Runs extra work after the game has loaded the 3D of a character or another reference. Both
 * thunks call the stored previous function first and return its result on every path. For
 * characters, the published exclusion list and keys filter out most loads before runtimeLock is
 * taken; then ApplyNPCData writes stats, flags, levels, styles and voice from the stored NPC data.
 * For references, disabling and base swaps are queued as handle tasks instead of being done inside
 * the load.
 */
#include "main/hooks.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "RE/Actors.h"
#include "main/actor_steps.h"
#include "main/handle_task.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "main/visual_style.h"
#include "race/race.h"

namespace
{
	constexpr std::uint32_t kAutoCalcStats = 0x10;
	constexpr std::uint32_t kPCLevelMult = 0x80;

	bool IsExcluded(RE::FormID npc)
	{
		// With the setting off the list isn't consulted and no NPC counts as excluded.
		if (!iUpdateNPCExclude) {
			return false;
		}
		const auto& excluded = hookExclusionList.Get();
		return std::find(excluded.begin(), excluded.end(), npc) != excluded.end();
	}

	// Whether the base NPC or a leveled base of the character has NPC data.
	bool HasNPCData(const std::unordered_set<RE::FormID>& keys, const RE::TESNPC* base, const LeveledBases& leveled)
	{
		// A null base counts as having no data. Only the key set is read, so this check can run
		// before runtimeLock is taken.
		const auto has = [&keys](const RE::TESNPC* npc) { return npc && keys.contains(npc->formID); };
		return has(base) || has(leveled.originalBase) || has(leveled.templateBase);
	}

	// Where the stats step writes the offsets: the template base, then copied
	// to the original base and the base NPC; or the base NPC alone.
	struct OffsetTargets
	{
		RE::TESNPC* templateBase = nullptr;
		RE::TESNPC* originalBase = nullptr;
		RE::TESNPC* base = nullptr;
	};

	// The member pointer picks which of the three offsets is written, so one routine serves
	// health, stamina and magicka. The original base is written only when there is a template
	// base; `base` is always written and must not be null.
	void WriteOffset(const OffsetTargets& to, std::int16_t RE::TESNPC::ActorBaseData::*offset, std::int16_t value)
	{
		if (to.templateBase) {
			to.templateBase->actorData.*offset = value;
			value = to.templateBase->actorData.*offset;
			if (to.originalBase) {
				to.originalBase->actorData.*offset = value;
			}
		}
		to.base->actorData.*offset = value;
	}

	// Offsets (with iRefreshNPCStats), perks, spells, then the base values of
	// the offsets written.
	void ApplyStats(RE::Character* character, const OffsetTargets& to, const NPC::NPCData& data)
	{
		using Offsets = RE::TESNPC::ActorBaseData;
		// These record which offsets were really written, so that only their base values are set
		// again at the end.
		bool health = false;
		bool stamina = false;
		bool magicka = false;
		const auto flags = to.base->actorData.actorBaseFlags;
		// The offsets are left alone only when both bits are set on the base NPC: flags of 0x90
		// skip them, 0x80 or 0x10 alone doesn't.
		if (iRefreshNPCStats && !((flags & kAutoCalcStats) && (flags & kPCLevelMult))) {
			const struct
			{
				std::int16_t value;
				std::int16_t Offsets::*offset;
				// A reference to one of the locals above, so setting it in the loop reaches the
				// checks after the spells.
				bool& marked;
			} offsets[] = { { data.healthOffset, &Offsets::healthOffset, health },
				{ data.staminaOffset, &Offsets::staminaOffset, stamina },
				{ data.magickaOffset, &Offsets::magickaOffset, magicka } };
			for (const auto& o : offsets) {
				// A negative value means no change to this offset, while 0 is written like any
				// other value.
				if (o.value >= 0) {
					WriteOffset(to, o.offset, o.value);
					o.marked = true;
				}
			}
		}
		for (auto* perk : data.perks) {
			RE::NPCAddPerk(to.base, perk, 0);
		}
		for (auto* spell : data.spells) {
			// This step can run again at a later load of the same character, so spells already
			// known are skipped.
			if (!RE::ActorKnowsSpell(character, spell)) {
				RE::ActorLearnSpell(character, spell);
			}
		}
		// SetBaseStat reads the offset from to.base, so it has to come after WriteOffset.
		if (health) {
			SetBaseStat(character, to.base, Stat::Health);
		}
		if (stamina) {
			SetBaseStat(character, to.base, Stat::Stamina);
		}
		if (magicka) {
			SetBaseStat(character, to.base, Stat::Magicka);
		}
	}

	// The original base's flags, copied over the base NPC's.
	void CopyOriginalFlags(RE::TESNPC* base, const NPCEntry& original)
	{
		const struct
		{
			bool changed;
			const char* line;
			void (*copy)(RE::TESNPC& to, const RE::TESNPC& from);
		} copies[] = {
			{ original->flagsChanged, "Load3D: {:08X} updated actor flags (original Base)",
				[](RE::TESNPC& to, const RE::TESNPC& from) { to.actorData.actorBaseFlags = from.actorData.actorBaseFlags; } },
			{ original->templateFlagsChanged, "Load3D: {:08X} updated template flags (original Base)",
				[](RE::TESNPC& to, const RE::TESNPC& from) { to.actorData.templateFlags = from.actorData.templateFlags; } },
		};
		for (const auto& c : copies) {
			if (!c.changed) {
				continue;
			}
			// The entry only tells that flags changed; the values themselves are taken from the
			// NPC form with the entry's id.
			if (const auto* from = LookupNPC(original.id)) {
				c.copy(*base, *from);
				spdlog::debug(fmt::runtime(c.line), original.id);
			} else {
				spdlog::debug("Load3D: Failed to lookup NPC with ID {:08X} (original Base)", original.id);
			}
		}
	}

	// Steps of the 3D load after the game's own, under the runtime lock.
	void ApplyNPCData(RE::Character* character, RE::TESNPC* base, const LeveledBases& leveled)
	{
		NPCEntry entry = FindEntry(base);
		const NPCEntry original = leveled.present ? FindEntry(leveled.originalBase) : NPCEntry{};
		// Settled before `entry` is switched to the template base, since the original's visual
		// styles count whether or not the template has data.
		const bool originalStyles = original && original->visualStyleList;

		if (leveled.present) {
			if (original) {
				CopyOriginalFlags(base, original);
			}
			if (leveled.templateBase) {
				// From here on the template base's entry replaces the base NPC's, even when it is
				// empty; the later steps that need an entry are then skipped.
				entry = FindEntry(leveled.templateBase);
				if (entry) {
					ApplyStats(character, { leveled.templateBase, leveled.originalBase, base }, *entry.data);
				}
			}
		} else if (entry) {
			ApplyStats(character, { nullptr, nullptr, base }, *entry.data);
		}

		if (entry) {
			if (entry->flagsChanged) {
				// With a template entry this copies the template's flags to the base NPC, after
				// CopyOriginalFlags, so the template's win where both changed.
				if (const auto* from = LookupNPC(entry.id)) {
					base->actorData.actorBaseFlags = from->actorData.actorBaseFlags;
					spdlog::debug("Load3D: {:08X} updated actor flags", entry.id);
				}
			}
			if (entry->templateFlagsChanged) {
				if (const auto* from = LookupNPC(entry.id)) {
					base->actorData.templateFlags = from->actorData.templateFlags;
					spdlog::debug("Load3D: {:08X} updated template flags", entry.id);
				}
			}
			if (entry->calcLevelMinSet || entry->calcLevelMaxSet) {
				// Levels go to the NPC the entry belongs to, which may be the template base and
				// not `base`.
				if (auto* npc = LookupNPC(entry.id)) {
					WriteCalcLevels(npc, entry, "Load3D: ");
				}
			}
		}

		if ((entry && entry->visualStyleList) || originalStyles) {
			// The original base's styles drive the choice: copied over the
			// entry, or, without one, used from a copy.
			NPC::NPCData copy;
			const NPC::NPCData* styles = entry.data;
			if (originalStyles) {
				if (entry) {
					*entry.data = *original.data;
				} else {
					copy = *original.data;
					// `copy` is declared outside these branches so that it outlives this pointer's
					// use below.
					styles = &copy;
				}
			}
			const auto* list = styles->visualStyleList;
			// The list must have a FormID and at least one form before a random choice is made
			// from it.
			if (list && list->formID != 0 && !list->forms.empty()) {
				ApplyRandomVisualStyle(character, *styles, StyleVariant::Load3D);
			}
		}

		if (entry) {
			ApplyRandomCombatStyle(character, base, *entry.data);
			if (entry->voiceType) {
				if (auto* npc = LookupNPC(entry.id)) {
					npc->voiceType = entry->voiceType;
					spdlog::debug("Load3D: {:08X} updated voiceType to {:08X}", npc->formID, entry->voiceType->formID);
				}
			}
		}
	}
}

RE::NiAVObject* Load3D::thunk(RE::Character* character, bool backgroundLoading)
{
	using Fn = RE::NiAVObject* (*)(RE::Character*, bool);
	// The game's own load comes first, so the steps below work on a character whose load call has
	// returned.
	auto* root = reinterpret_cast<Fn>(previous)(character, backgroundLoading);
	if (!character) {
		return root;
	}
	auto* base = character->baseObject ? character->baseObject->As<RE::TESNPC>() : nullptr;
	if (!base || IsExcluded(base->formID)) {
		return root;
	}
	// Most characters have no NPC data, nor have their leveled bases: the
	// published keys tell, and such a load writes nothing shared.
	const auto& keys = npcDataKeys.Get();
	if (keys.empty()) {
		return root;
	}
	// Takes and releases the extra data's lock before runtimeLock is acquired, so the two aren't
	// nested here.
	const LeveledBases leveled = ReadLeveledBases(character);
	if (!HasNPCData(keys, base, leveled)) {
		return root;
	}
	// Held until the return, as the shared actor steps expect of their caller.
	std::lock_guard guard(runtimeLock);
	// The early return above trusts the published keys, so an NPC missing from them would silently
	// get no data. The sizes are compared under the lock, in builds with asserts enabled.
	assert(npcDataKeys.Get().size() == npcActorData.npcData.size() && "entries added without publishing npcDataKeys");
	ApplyNPCData(character, base, leveled);
	return root;
}

RE::NiAVObject* Load3DREFR::thunk(RE::TESObjectREFR* reference, bool backgroundLoading)
{
	using Fn = RE::NiAVObject* (*)(RE::TESObjectREFR*, bool);
	auto* root = reinterpret_cast<Fn>(previous)(reference, backgroundLoading);
	if (!reference) {
		return root;
	}
	const auto& refrs = hookRefrData.Get().refrs;
	const auto it = refrs.find(reference->formID);
	if (it == refrs.end()) {
		return root;
	}
	// A copy, so the queued work takes its values from here and not from the published map.
	const REFERENCE::RefrEntry entry = it->second;
	// The changes are the game's main thread's: queued on every load, each
	// task resolving the reference's handle when it runs.
	const auto handle = RE::ReferenceGetHandle(reference);
	if (entry.disable) {
		spdlog::debug("TESObjectREFR {:08X} disable ref  ", reference->formID);
		QueueHandleTask<RE::TESObjectREFR>(handle, [](RE::TESObjectREFR* queued) { RE::ReferenceDisable(queued); });
	}
	// Independent of the disable above: an entry with both queues two tasks, the disable first.
	// The lambda keeps the base pointer by value because it runs after this function has returned.
	if (auto* base = entry.replaceBaseObject) {
		QueueHandleTask<RE::TESObjectREFR>(handle, [base](RE::TESObjectREFR* queued) {
			RE::ReferenceSetBaseObject(queued, base);
			RE::ReferenceAfterBaseSwap(queued, false);
		});
	}
	return root;
}

// Forgets the stored previous functions. The thunks here call `previous` without testing it, so it
// must be set again before either runs.
void ResetHooks()
{
	Load3D::previous = 0;
	Load3DREFR::previous = 0;
	RACE::LoadRaceDataHook::previous = 0;
}
