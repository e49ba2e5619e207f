#include "main/patchers.h"

#include <iterator>

#include "ammo/ammo.h"
#include "armor/armor.h"
#include "faction/faction.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "movetype/movetype.h"
#include "npc/npc.h"
#include "projectile/projectile.h"
#include "race/race.h"
#include "weapon/weapon.h"

namespace
{
	// The NPC patcher's level scaling switch is read just before it runs, and
	// only when it runs.
	void RunNPCPatcher(const std::string& folder)
	{
		if (ReadSettingInt("Features", "iEnableSetLevelDirectlyByPCMult", 0) != 0) {
			setLevelDirectlyByPCMult = true;
		}
		KeepResult<NPC::readConfig, npcActorData, runtimeLock>(folder);
	}

	// A patcher whose readConfig returns data for the runtime is entered
	// through KeepResult<readConfig, its global, the global's lock>.
	constexpr PatcherRow kPatchers[] = {
		{ "iEnableAmmoPatching", "ammo\\", "Ammo", AMMO::readConfig },
		{ "iEnableWeaponPatching", "weapon\\", "Weapon", WEAPON::readConfig },
		{ "iEnableArmorPatching", "armor\\", "Armor", ARMOR::readConfig },
		{ "iEnableRacePatching", "race\\", "Race", RACE::readConfig },
		{ "iEnableNPCPatching", "npc", "NPC", RunNPCPatcher },
		{ "iEnableProjectilePatching", "projectile\\", "Projectile", PROJECTILE::readConfig },
		{ "iEnableFactionPatching", "faction\\", "Faction", FACTION::readConfig },
		{ "iEnableMovementTypePatching", "movementType\\", "Movement Type", MOVETYPE::readConfig },
	};
}

std::span<const PatcherRow> PatcherTable()
{
	return kPatchers;
}
