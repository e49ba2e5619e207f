#include "main/patchers.h"

#include <iterator>

#include "ammo/ammo.h"

namespace
{
	constexpr PatcherRow kPatchers[] = {
		{ "iEnableAmmoPatching", "ammo\\", "Ammo", AMMO::readConfig },
		// weapon row
		// armour row
	};
}

std::span<const PatcherRow> PatcherTable()
{
	return kPatchers;
}
