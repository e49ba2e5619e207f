#pragma once
// The game loading its races' data: each load a call through entry 19 of the
// race's table (where the race-data hook sits), made on loader threads as the
// game makes them. The host does it once at start-up, between the plugin's
// entry and the data-loaded message; the event script's raceLoad step again.
#include <cstddef>
#include <vector>

namespace RE
{
	class TESRace;
}

namespace host
{
	// Every race of the game, in the registry's order (null entries left out).
	std::vector<RE::TESRace*> AllRaces();

	// Loads the data of every race `repeat` times, spread over `threads`
	// threads (at least one) that take the next load as they finish one, so
	// that loads of one race may overlap. Returns how many loads succeeded.
	std::size_t LoadRaces(const std::vector<RE::TESRace*>& races, unsigned threads, unsigned repeat);
}
