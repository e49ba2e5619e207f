#include "main/patchers.h"

#include <iterator>

#include "ammo/ammo.h"
#include "armor/armor.h"
#include "weapon/weapon.h"

namespace
{
	// A patcher whose readConfig returns data for the runtime is entered
	// through KeepResult<readConfig, its global, the global's lock>.
	constexpr PatcherRow kPatchers[] = {
		{ "iEnableAmmoPatching", "ammo\\", "Ammo", AMMO::readConfig },
		{ "iEnableWeaponPatching", "weapon\\", "Weapon", WEAPON::readConfig },
		{ "iEnableArmorPatching", "armor\\", "Armor", ARMOR::readConfig },
	};
}

std::span<const PatcherRow> PatcherTable()
{
	return kPatchers;
}
