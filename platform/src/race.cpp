// Races and the loading of their data through the race table.
#include "RE/Race.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "internal.h"
#include "platform/game.h"

namespace
{
	// DefaultLoadData takes the lock shared, while changes to the set take it exclusively. The set
	// holds addresses as keys only; no race is read through them.
	struct RaceLoads
	{
		std::shared_mutex lock;
		std::unordered_set<const RE::TESRace*> failing;
	};

	RaceLoads& TheRaceLoads()
	{
		// Built on the first call and never deleted, so it works while other statics are still
		// being built or torn down.
		static auto* loads = new RaceLoads;
		return *loads;
	}

	// The game's own entry 19: loads the race's data; true unless a test made it fail.
	bool DefaultLoadData(RE::TESRace* race, void* /*a1*/, void* /*a2*/, void* /*a3*/)
	{
		auto& loads = TheRaceLoads();
		std::shared_lock guard(loads.lock);
		return !loads.failing.contains(race);
	}

	// SetDefaultSlot creates the image on demand, so this initializer does not depend on which
	// file's statics run first.
	const bool raceRegistered = [] {
		platform::internal::SetDefaultSlot(platform::kVtblRace, RE::TESRace::kLoadDataEntry, reinterpret_cast<std::uintptr_t>(&DefaultLoadData));
		return true;
	}();
}

namespace RE
{
	TESRace::TESRace() noexcept :
		GameForm(kType), vtable(platform::VirtualTable(platform::kVtblRace)) {}

	TESRace::~TESRace() = default;
}

namespace platform
{
	bool RaceLoadData(RE::TESRace* race, void* a1, void* a2, void* a3)
	{
		if (!race) {
			return false;
		}
		using Fn = bool (*)(RE::TESRace*, void*, void*, void*);
		// The slot is read at each call, so a function that has replaced DefaultLoadData in the
		// table is the one that runs.
		return reinterpret_cast<Fn>(race->vtable[RE::TESRace::kLoadDataEntry])(race, a1, a2, a3);
	}

	void FailRaceLoadData(const RE::TESRace* race, bool fail)
	{
		auto& loads = TheRaceLoads();
		std::unique_lock guard(loads.lock);
		if (fail) {
			loads.failing.insert(race);
		} else {
			loads.failing.erase(race);
		}
	}
}

namespace platform::internal
{
	void ResetRaces()
	{
		auto& loads = TheRaceLoads();
		std::unique_lock guard(loads.lock);
		loads.failing.clear();
	}
}
