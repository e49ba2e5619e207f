#include "main/patchers.h"

#include <iterator>

#include "ammo/ammo.h"

namespace
{
	constexpr PatcherRow kPatchers[] = {
		{ "iEnableAmmoPatching", "ammo\\", "Ammo", AMMO::readConfig },
	};
}

std::span<const PatcherRow> PatcherTable()
{
	return kPatchers;
}
