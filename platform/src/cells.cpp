// Cells, locations, the forms they refer to and the cells' extra data.
#include "RE/Cells.h"

#include <new>

#include "platform/game.h"

namespace RE
{
	BGSLocation::~BGSLocation() = default;
	TESObjectCELL::~TESObjectCELL() = default;

	ExtraEncounterZone* ExtraEncounterZoneMake() noexcept
	{
		// The nothrow form gives null when memory runs out, where plain new would break the
		// noexcept promise or end in an error.
		return new (std::nothrow) ExtraEncounterZone();
	}
}

namespace
{
	// One bool covers all seven types. The calls run from left to right, and a false result would
	// stop those after it.
	const bool g_registeredCellForms = platform::RegisterFormType<RE::TESObjectCELL>() && platform::RegisterFormType<RE::BGSLocation>() &&
	                                   platform::RegisterFormType<RE::BGSAcousticSpace>() && platform::RegisterFormType<RE::BGSMusicType>() &&
	                                   platform::RegisterFormType<RE::TESRegion>() && platform::RegisterFormType<RE::TESImageSpace>() &&
	                                   platform::RegisterFormType<RE::BGSLightingTemplate>();
}
