// The 3D-load hook on the many characters that have no NPC data: the game's
// own load alone against the load through the hook, on a game with 10,000
// characters and NPC data for 5,000 other NPCs.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "RE/Actors.h"
#include "SKSE/SKSE.h"
#include "main/hooks.h"
#include "main/plugin.h"
#include "main/runtime.h"
#include "platform/game.h"

namespace
{
	namespace fs = std::filesystem;
	constexpr std::uint32_t kCharacters = 10'000;
	constexpr std::uint32_t kOtherNPCs = 5'000;

	struct Game
	{
		std::vector<RE::Character*> characters;
	};

	template <class T>
	T* Add(std::uint32_t id)
	{
		auto form = std::make_unique<T>();
		form->formID = id;
		return static_cast<T*>(platform::AddForm(std::move(form)));
	}

	const Game& TheGame()
	{
		static const Game game = [] {
			Game g;
			const auto folder = fs::temp_directory_path() / "tarnwick-actor-bench";
			fs::create_directories(folder / "Data/SKSE/Plugins");
			std::ofstream(folder / "Data/SKSE/Plugins/Tarnwick.ini") << "[Features]\niUpdateNPC=1\niRefreshNPCStats=1\n";
			platform::SetGameFolder(folder);
			platform::SetDocumentsFolder(folder / "Documents");
			platform::WriteAddressLibrary(folder / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin");
			platform::MakeRegistry();
			platform::AddPlugin("Skyrim.esm", false, true);
			platform::MakeScriptEventHub();
			auto* race = Add<RE::TESRace>(0x100);
			for (std::uint32_t i = 0; i < kCharacters; ++i) {
				auto* npc = Add<RE::TESNPC>(0x10000 + i);
				npc->race = race;
				auto* character = Add<RE::Character>(0x40000 + i);
				character->baseObject = npc;
				g.characters.push_back(character);
			}
			SKSE::LoadInterface load;
			PluginLoad(&load);
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kDataLoaded);
			std::lock_guard guard(runtimeLock);
			for (std::uint32_t i = 0; i < kOtherNPCs; ++i) {
				npcActorData.npcData[0x80000 + i].healthOffset = 10;
			}
			return g;
		}();
		return game;
	}

	// The game's own load, as the hook's previous entry.
	void GameLoad(benchmark::State& state)
	{
		const auto& characters = TheGame().characters;
		using Fn = RE::NiAVObject* (*)(RE::Character*, bool);
		const auto load = reinterpret_cast<Fn>(Load3D::previous);
		std::size_t i = 0;
		for (auto _ : state) {
			benchmark::DoNotOptimize(load(characters[i], false));
			i = (i + 1) % characters.size();
		}
	}

	// The same load through the character table's entry, the hook in place.
	void HookedLoad(benchmark::State& state)
	{
		const auto& characters = TheGame().characters;
		std::size_t i = 0;
		for (auto _ : state) {
			benchmark::DoNotOptimize(platform::LoadReference3D(characters[i], false));
			i = (i + 1) % characters.size();
		}
	}
}

BENCHMARK(GameLoad);
BENCHMARK(HookedLoad);
BENCHMARK(HookedLoad)->Threads(4);
BENCHMARK_MAIN();
