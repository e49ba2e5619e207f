// The 3D-load hooks on the game's loader threads: a character's or a placed
// reference's load through the plugin's hook against the game's own load, for
// the many that have no data and for some that have, on one thread and on
// four. As the game's loader threads do, each thread loads its own share of
// the characters or references.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "RE/Actors.h"
#include "RE/Forms.h"
#include "RE/Magic.h"
#include "SKSE/SKSE.h"
#include "figure_reporter.h"
#include "main/actor_steps.h"
#include "main/hooks.h"
#include "main/plugin.h"
#include "main/runtime.h"
#include "platform/game.h"

namespace
{
	namespace fs = std::filesystem;
	constexpr std::uint32_t kCharacters = 10'000;
	constexpr std::uint32_t kOtherNPCs = 5'000;
	constexpr std::uint32_t kCharactersWithData = 1'000;
	constexpr std::uint32_t kReferences = 10'000;
	constexpr std::uint32_t kOtherReferences = 5'000;
	constexpr std::uint32_t kReferencesWithData = 1'000;
	// Each load of a reference with data queues a task that records a call when
	// it runs: a fixed count keeps the memory bounded.
	constexpr benchmark::IterationCount kReferenceWithDataLoads = 50'000;

	struct Game
	{
		std::vector<RE::Character*> characters;          // no NPC data
		std::vector<RE::Character*> charactersWithData;  // their NPCs have a perk and a spell to give
		std::vector<RE::TESObjectREFR*> references;      // no entry
		std::vector<RE::TESObjectREFR*> referencesWithData;  // to be disabled
	};

	template <class T>
	T* Add(std::uint32_t id)
	{
		auto form = std::make_unique<T>();
		form->formID = id;
		return static_cast<T*>(platform::AddForm(std::move(form)));
	}

	RE::Character* AddCharacter(std::uint32_t id, RE::TESNPC* base)
	{
		auto* character = Add<RE::Character>(id);
		character->baseObject = base;
		return character;
	}

	const Game& TheGame()
	{
		static const Game game = [] {
			Game g;
			const auto folder = fs::temp_directory_path() / "tarnwick-actor-bench";
			fs::create_directories(folder / "Data/SKSE/Plugins");
			std::ofstream(folder / "Data/SKSE/Plugins/Tarnwick.ini") << "[Features]\niUpdateNPC=1\niRefreshNPCStats=1\niUpdateRefs=1\n";
			platform::SetGameFolder(folder);
			platform::SetDocumentsFolder(folder / "Documents");
			platform::WriteAddressLibrary(folder / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin");
			platform::MakeRegistry();
			platform::AddPlugin("Skyrim.esm", false, true);
			platform::MakeScriptEventHub();
			auto* race = Add<RE::TESRace>(0x100);
			auto* perk = Add<RE::BGSPerk>(0x101);
			auto* spell = Add<RE::SpellItem>(0x102);
			auto* object = platform::AddForm([] {
				auto form = platform::MakeForm(RE::FormType::Misc);
				form->formID = 0x103;
				return form;
			}());
			auto npc = [race](std::uint32_t id) {
				auto* n = Add<RE::TESNPC>(id);
				n->race = race;
				return n;
			};
			for (std::uint32_t i = 0; i < kCharacters; ++i) {
				g.characters.push_back(AddCharacter(0x40000 + i, npc(0x10000 + i)));
			}
			for (std::uint32_t i = 0; i < kCharactersWithData; ++i) {
				g.charactersWithData.push_back(AddCharacter(0x50000 + i, npc(0x20000 + i)));
			}
			auto reference = [object](std::uint32_t id) {
				auto* r = Add<RE::TESObjectREFR>(id);
				r->baseObject = object;
				return r;
			};
			for (std::uint32_t i = 0; i < kReferences; ++i) {
				g.references.push_back(reference(0x60000 + i));
			}
			for (std::uint32_t i = 0; i < kReferencesWithData; ++i) {
				g.referencesWithData.push_back(reference(0x70000 + i));
			}
			SKSE::LoadInterface load;
			PluginLoad(&load);
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kDataLoaded);
			{
				std::lock_guard guard(runtimeLock);
				for (std::uint32_t i = 0; i < kOtherNPCs; ++i) {
					npcActorData.npcData[0x80000 + i].healthOffset = 10;
				}
				for (const auto* character : g.charactersWithData) {
					auto& data = npcActorData.npcData[character->baseObject->formID];
					data.perks = { perk };
					data.spells = { spell };
				}
				PublishForHooks(npcActorData);
			}
			{
				std::unique_lock guard(runtimeDataLock);
				for (std::uint32_t i = 0; i < kOtherReferences; ++i) {
					refrData.refrs[0x90000 + i].disable = true;
				}
				for (const auto* r : g.referencesWithData) {
					refrData.refrs[r->formID].disable = true;
				}
				PublishForHooks(refrData);
			}
			return g;
		}();
		return game;
	}

	// This thread's share of the list, as the game's loader threads each load
	// their own characters.
	template <class T>
	std::span<T* const> ShareOf(const std::vector<T*>& all, const benchmark::State& state)
	{
		const auto n = all.size();
		const auto thread = static_cast<std::size_t>(state.thread_index());
		const auto threads = static_cast<std::size_t>(state.threads());
		return { all.data() + n * thread / threads, all.data() + n * (thread + 1) / threads };
	}

	// Loads each of this thread's share in turn, as the game loads in the
	// foreground.
	template <class T, class Load>
	void LoadInTurn(benchmark::State& state, const std::vector<T*>& all, Load load)
	{
		const auto share = ShareOf(all, state);
		std::size_t i = 0;
		for (auto _ : state) {
			benchmark::DoNotOptimize(load(share[i], false));
			i = i + 1 == share.size() ? 0 : i + 1;
		}
	}

	// The game's own load of a character, as the hook's previous entry.
	void GameLoad(benchmark::State& state)
	{
		using Fn = RE::NiAVObject* (*)(RE::Character*, bool);
		LoadInTurn(state, TheGame().characters, reinterpret_cast<Fn>(Load3D::previous));
	}

	// The same load through the character table's entry, the hook in place: no NPC data.
	void HookedLoad(benchmark::State& state)
	{
		LoadInTurn(state, TheGame().characters, platform::LoadReference3D);
	}

	// Characters whose NPCs have data: the hook gives the perk and the spell
	// (the NPC has the one and the character knows the other after the first load).
	void HookedLoadWithData(benchmark::State& state)
	{
		LoadInTurn(state, TheGame().charactersWithData, platform::LoadReference3D);
	}

	// One step of the hook alone, for every character: its leveled bases read
	// under the read lock of its extra data.
	void LeveledBaseRead(benchmark::State& state)
	{
		LoadInTurn(state, TheGame().characters, [](const RE::Character* c, bool) { return ReadLeveledBases(c).present; });
	}

	// The game's own load of a placed reference, as the reference hook's previous entry.
	void GameReferenceLoad(benchmark::State& state)
	{
		using Fn = RE::NiAVObject* (*)(RE::TESObjectREFR*, bool);
		LoadInTurn(state, TheGame().references, reinterpret_cast<Fn>(Load3DREFR::previous));
	}

	// Through the reference table's entry, the reference hook in place: no entry.
	void HookedReferenceLoad(benchmark::State& state)
	{
		LoadInTurn(state, TheGame().references, platform::LoadReference3D);
	}

	// References to be disabled: each load queues a task for the main thread.
	// The tasks run after the timed loads, as the main thread would run them.
	void HookedReferenceLoadWithData(benchmark::State& state)
	{
		LoadInTurn(state, TheGame().referencesWithData, platform::LoadReference3D);
		if (state.thread_index() == 0) {
			platform::skse::RunPendingTasks();
		}
	}

	void Register()
	{
		for (const int threads : { 1, 4 }) {
			benchmark::RegisterBenchmark("GameLoad", GameLoad)->Threads(threads);
			benchmark::RegisterBenchmark("HookedLoad", HookedLoad)->Threads(threads);
			benchmark::RegisterBenchmark("HookedLoadWithData", HookedLoadWithData)->Threads(threads);
			benchmark::RegisterBenchmark("LeveledBaseRead", LeveledBaseRead)->Threads(threads);
			benchmark::RegisterBenchmark("GameReferenceLoad", GameReferenceLoad)->Threads(threads);
			benchmark::RegisterBenchmark("HookedReferenceLoad", HookedReferenceLoad)->Threads(threads);
			benchmark::RegisterBenchmark("HookedReferenceLoadWithData", HookedReferenceLoadWithData)
				->Threads(threads)
				->Iterations(kReferenceWithDataLoads);
		}
	}

	// Processor nanoseconds per load, the fastest repetition.
	std::optional<double> Ns(const bench::FigureReporter& r, const std::string& name)
	{
		const auto seconds = r.CpuSeconds(name);
		return seconds ? std::optional(*seconds * 1e9) : std::nullopt;
	}

	void PrintFigures(const bench::FigureReporter& r)
	{
		std::puts("\nFigures (processor time per load, fastest repetition):");
		for (const char* name : { "GameLoad", "HookedLoad", "HookedLoadWithData", "LeveledBaseRead", "GameReferenceLoad", "HookedReferenceLoad", "HookedReferenceLoadWithData" }) {
			const auto one = Ns(r, std::string(name) + "/threads:1");
			const auto four = Ns(r, std::string(name) + "/threads:4");
			if (one && four) {
				std::printf("  %-28s 1 thread %7.1f ns, 4 threads %7.1f ns: %.2fx\n", name, *one, *four, *four / *one);
			}
		}
		const auto game = Ns(r, "GameLoad/threads:1");
		const auto gameFour = Ns(r, "GameLoad/threads:4");
		const auto one = Ns(r, "HookedLoad/threads:1");
		const auto four = Ns(r, "HookedLoad/threads:4");
		if (game && gameFour && one && four) {
			const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
			std::printf("  character without data, 4 threads against 1: %.2fx (target <= 1.5x, %s)\n", *four / *one, verdict(*four <= 1.5 * *one));
			std::printf("  character without data, 4 threads against the game's own load on 1: %.2fx (target <= 3x, %s)\n", *four / *game,
				verdict(*four <= 3 * *game));
			std::printf("  the hook's own share, 1 thread: %.1f ns; 4 threads (against the game's load on 4): %.1f ns\n", *one - *game, *four - *gameFour);
		}
	}
}

int main(int argc, char** argv)
{
	// Repetitions interleaved at random: the machine's speed drifts.
	std::string interleave = "--benchmark_enable_random_interleaving=true";
	std::string repetitions = "--benchmark_repetitions=5";
	std::vector<char*> args{ argv[0], interleave.data(), repetitions.data() };
	args.insert(args.end(), argv + 1, argv + argc);
	int count = static_cast<int>(args.size());
	benchmark::Initialize(&count, args.data());
	if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
		return 2;
	}
	TheGame();
	Register();
	bench::FigureReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	PrintFigures(reporter);
	return 0;
}
