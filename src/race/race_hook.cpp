// The race-data load hook: its instructions, read once at plugin load, run on
// every race whose data the game loads, on whatever thread loads it.
#include <algorithm>
#include <cstdint>
#include <exception>

#include <spdlog/spdlog.h>

#include "race/race.h"
#include "utility/changing/attack_data.h"
#include "utility/parsing/grammar_keys.h"
#include "utility/hooking/vtable_slot.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/decision.h"
#include "utility/selecting/filters.h"

namespace RACE
{
	std::vector<patch_instruction> hookInstructions;

	namespace
	{
		using R = patch_instruction;
		using F = RE::TESRace;
		using Key = InstructionKey<R>;

		constexpr std::uint64_t kRaceVtbl = 195941;

		const InstructionParser<R>& HookParser()
		{
			static const InstructionParser<R> parser{
				Key::List(&R::filterByRaces, "filterByRaces\\s*=([^:]+)"),
				Key::List(&R::filterByRacesExcluded, "filterByRacesExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				grammar::AttackData(&R::attackDataToAdd, "attackDataToAdd\\s*=([^:]+)"),
				grammar::AttackData(&R::attackDataToChange, "attackDataToChange\\s*=([^:]+)"),
				Key::Replacing(&R::attackDataToRemove, "attackDataToRemove\\s*=([^:]+)"),
			};
			return parser;
		}

		// An entry of filterByRaces names the race, whatever the type it resolves to.
		Filter<R, F> RaceListGroup()
		{
			return { [](const R& r) { return !r.filterByRaces.empty(); },
				[](const R& r) -> FormTest<F> {
					return [forms = selection::ResolveAll(r.filterByRaces)](F* race) {
						return std::any_of(forms.begin(), forms.end(), [race](const RE::GameForm* f) { return f && f->formID == race->formID; });
					};
				} };
		}

		// No gate and no early exit; the race list is a group like the keywords,
		// so the exclusions apply to the races it names.
		const Selection<R, F>& HookRules()
		{
			using namespace selection;
			static const Selection<R, F> rules{
				.groups = { RaceListGroup(), KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr) },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), FormExclusion<R, F>(&R::filterByRacesExcluded) },
			};
			return rules;
		}
	}

	patch_instruction create_patch_instruction_hook(const std::string& line)
	{
		return HookParser().Parse(line);
	}

	void readConfigHook(const std::string& folder)
	{
		WalkConfigFolder(
			folder, [](const std::string& path) { ReadInstructionLines(path, [](const std::string& line) { hookInstructions.push_back(create_patch_instruction_hook(line)); }); },
			PluginNamedFiles::Read);
	}

	void hookpatch(patch_instruction line, RE::TESRace* race)
	{
		PatchAttackData("race", race->formID, race->attackDataMap, { line.attackDataToAdd, line.attackDataToRemove, line.attackDataToChange });
	}

	void ApplyHookInstructions(RE::TESRace* race)
	{
		// Prepared per call: loads run on several threads at once, and a
		// prepared test may keep state.
		selection::Decision<R, F> decision(HookRules());
		for (const auto& instruction : hookInstructions) {
			decision.Prepare(instruction);
			if (decision.Selects(race)) {
				hookpatch(instruction, race);
			}
		}
	}

	void ResetHookInstructions()
	{
		hookInstructions.clear();
	}

	bool LoadRaceDataHook::thunk(RE::TESRace* race, void* a1, void* a2, void* a3)
	{
		using Fn = bool (*)(RE::TESRace*, void*, void*, void*);
		const bool loaded = reinterpret_cast<Fn>(previous)(race, a1, a2, a3);
		if (!loaded || !race || race->IsDeleted()) {
			return loaded;
		}
		// Nothing may unwind into the game's loader: an edit that cannot be
		// made (no memory) is dropped with a line.
		try {
			ApplyHookInstructions(race);
		} catch (const std::exception& e) {
			spdlog::error("race formid: {:08X} race-data hook stopped: {}", race->formID, e.what());
		} catch (...) {
			spdlog::error("race formid: {:08X} race-data hook stopped", race->formID);
		}
		return loaded;
	}

	void LoadRaceDataHook::InstallHook()
	{
		previous = WriteVtableSlot(kRaceVtbl, F::kLoadDataEntry, reinterpret_cast<std::uintptr_t>(&thunk));
		spdlog::debug("{} Done!", "RACE::LoadRaceDataHook::InstallHook");
	}
}
