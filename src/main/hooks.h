#pragma once
// Holders of the replaced virtual-table entries: the replacement and the entry
// it displaced, which the replacement calls first.
#include <cstdint>

namespace RE
{
	class NiAVObject;
	class TESObjectREFR;
	class Character;
	class TESRace;
}

// Replaces one 8-byte entry of a game virtual table; returns the entry that was
// there (also when the table could not be made writable and stays unchanged).
std::uintptr_t WriteVtableSlot(std::uint64_t id, std::size_t index, std::uintptr_t replacement);

// Character model loading.
struct Load3D
{
	static RE::NiAVObject* thunk(RE::Character* character, bool backgroundLoading);
	static inline std::uintptr_t previous = 0;
};

// Placed-reference model loading.
struct Load3DREFR
{
	static RE::NiAVObject* thunk(RE::TESObjectREFR* reference, bool backgroundLoading);
	static inline std::uintptr_t previous = 0;
};

namespace RACE
{
	// Race-data loading.
	struct LoadRaceDataHook
	{
		static bool thunk(RE::TESRace* race, void* a1, void* a2, void* a3);
		static void InstallHook();
		static inline std::uintptr_t previous = 0;
	};
}

// Forgets the displaced entries (tests start each game fresh).
void ResetHooks();
