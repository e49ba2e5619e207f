/*
 * Gathers the registry's races and runs the game's data load over them from several threads, which
 * share the list read-only, one counter that hands out loads and one that counts successes.
 */
#include "race_load.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "RE/Race.h"
#include "platform/game.h"

namespace host
{
	std::vector<RE::TESRace*> AllRaces()
	{
		std::vector<RE::TESRace*> races;
		if (auto* registry = RE::FormRegistryInstance()) {
			for (auto* form : RE::FormRegistryFormsOfType(*registry, RE::FormType::Race)) {
				if (auto* race = form ? form->As<RE::TESRace>() : nullptr) {
					races.push_back(race);
				}
			}
		}
		return races;
	}

	std::size_t LoadRaces(const std::vector<RE::TESRace*>& races, unsigned threads, unsigned repeat)
	{
		const std::size_t total = races.size() * repeat;
		std::atomic<std::size_t> next{ 0 };
		std::atomic<std::size_t> loaded{ 0 };
		auto loader = [&] {
			// With no races total is 0, so the modulo by races.size() below is not reached.
			for (std::size_t i = next++; i < total; i = next++) {
				if (platform::RaceLoadData(races[i % races.size()], nullptr, nullptr, nullptr)) {
					++loaded;
				}
			}
		};
		// The outer max keeps count - 1 from wrapping when threads is 0. Three races, repeat 2 and
		// 8 threads give 6: five pooled threads and the caller.
		const unsigned count = std::max(1U, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(total, 1))));
		// Joined however the loop ends: a thread the system cannot start
		// leaves those started to end before the failure goes on.
		std::vector<std::jthread> pool;
		pool.reserve(count - 1);
		for (unsigned t = 1; t < count; ++t) {
			pool.emplace_back(loader);
		}
		loader();
		for (auto& thread : pool) {
			thread.join();
		}
		return loaded;
	}
}
