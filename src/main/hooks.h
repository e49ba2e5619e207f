#pragma once
// Holders of the replaced virtual-table entries: the replacement and the entry
// it displaced, which the replacement calls first.
#include <cstdint>

#include "race/race.h"
#include "utility/hooking/vtable_slot.h"

namespace RE
{
	class NiAVObject;
	class TESObjectREFR;
	class Character;
}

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

// Forgets the displaced entries (tests start each game fresh).
void ResetHooks();
