/*
 * Lists the patchers in the order in which the data-load run calls them, each with its switch,
 * folder, display name and entry function. Most entries are a patcher's own readConfig. The NPC
 * and reference patchers return data that is needed later, so theirs go through KeepResult, which
 * stores the result in a global and publishes the hooks' copy. The two use different locks:
 * runtimeLock for NPC data, runtimeDataLock for references.
 */
#include "main/patchers.h"

#include <iterator>

#include "ammo/ammo.h"
#include "armor/armor.h"
#include "book/book.h"
#include "cell/cell.h"
#include "container/container.h"
#include "enchantment/enchantment.h"
#include "encounterzone/encounterzone.h"
#include "faction/faction.h"
#include "formlist/formlist.h"
#include "ingestible/ingestible.h"
#include "ingredient/ingredient.h"
#include "leveledlist/leveledlist.h"
#include "location/location.h"
#include "magiceffect/magiceffect.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "misc/misc.h"
#include "movetype/movetype.h"
#include "npc/npc.h"
#include "outfit/outfit.h"
#include "projectile/projectile.h"
#include "race/race.h"
#include "recipe/recipe.h"
#include "reference/reference.h"
#include "scroll/scroll.h"
#include "soulgem/soulgem.h"
#include "spell/spell.h"
#include "weapon/weapon.h"

namespace
{
	// The NPC patcher's level scaling switch is read just before it runs, and
	// only when it runs.
	void RunNPCPatcher(const std::string& folder)
	{
		// The flag is only ever raised here. A setting of 0 leaves it as it was and does not clear
		// it.
		if (ReadSettingInt("Features", "iEnableSetLevelDirectlyByPCMult", 0) != 0) {
			setLevelDirectlyByPCMult = true;
		}
		// The files are read before runtimeLock is taken, so readConfig does not run under it. The
		// old content is then replaced as a whole, and the published set of NPC IDs changes before
		// the lock is released.
		KeepResult<NPC::readConfig, npcActorData, runtimeLock>(folder);
	}

	// A patcher whose readConfig returns data for the runtime is entered
	// through KeepResult<readConfig, its global, the global's lock>.
	constexpr PatcherRow kPatchers[] = {
		{ "iEnableMagicEffectPatching", "magicEffect\\", "Magic Effect", MGEF::readConfig },
		{ "iEnableAmmoPatching", "ammo\\", "Ammo", AMMO::readConfig },
		{ "iEnableWeaponPatching", "weapon\\", "Weapon", WEAPON::readConfig },
		{ "iEnableArmorPatching", "armor\\", "Armor", ARMOR::readConfig },
		{ "iEnableRacePatching", "race\\", "Race", RACE::readConfig },
		{ "iEnableNPCPatching", "npc", "NPC", RunNPCPatcher },
		{ "iEnableIngestiblePatching", "ingestible\\", "Ingestible", ALCH::readConfig },
		{ "iEnableIngredientPatching", "ingredient\\", "Ingredient", INGR::readConfig },
		{ "iEnableSpellPatching", "spell\\", "Spell", SPELL::readConfig },
		{ "iEnableEnchantmentPatching", "enchantment\\", "Enchantment", ENCH::readConfig },
		{ "iEnableProjectilePatching", "projectile\\", "Projectile", PROJECTILE::readConfig },
		{ "iEnableOutfitPatching", "outfit\\", "Outfit", OUTFIT::readConfig },
		{ "iEnableScrollPatching", "scroll\\", "Scroll", SCROLL::readConfig },
		{ "iEnableMiscPatching", "misc\\", "Misc", MISC::readConfig },
		{ "iEnableSoulGemPatching", "soulGem\\", "Soul Gem", SOULGEM::readConfig },
		{ "iEnableFactionPatching", "faction\\", "Faction", FACTION::readConfig },
		{ "iEnableConstructibleObjectPatching", "constructibleObject\\", "Constructible Object", COBJ::readConfig },
		{ "iEnableBookPatching", "book\\", "Book", BOOK::readConfig },
		{ "iEnableMovementTypePatching", "movementType\\", "Movement Type", MOVETYPE::readConfig },
		{ "iEnableLeveledListPatching", "leveledList\\", "Leveled List", LEVELEDLIST::readConfig },
		{ "iEnableContainerPatching", "container\\", "Container", CONTAINER::readConfig },
		{ "iEnableFormListPatching", "formList\\", "FormList", FORMLIST::readConfig },
		{ "iEnableReferencePatching", "reference", "Reference", KeepResult<REFERENCE::readConfig, refrData, runtimeDataLock> },
		{ "iEnableCellPatching", "cell\\", "Cell", CELL::readConfig },
		{ "iEnableLocationPatching", "location\\", "Location", LOCATION::readConfig },
		{ "iEnableEncounterZonePatching", "encounterzone\\", "Encounterzone", ENCOUNTERZONE::readConfig },
	};
}

// The span refers to a constant array that lives as long as the program, so callers may keep it.
// Row order is run order: a new row's place decides which patchers have already changed the forms
// it works on.
std::span<const PatcherRow> PatcherTable()
{
	return kPatchers;
}
