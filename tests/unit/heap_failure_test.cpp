// The game heap failing at every allocation of a data-load run, one at a time:
// each edit that needs a block and gets none leaves its list as it was and
// logs no change, every other change is made whole, and every form's arrays
// stay valid.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "SKSE/SKSE.h"
#include "gamedata.h"
#include "main/plugin.h"
#include "main/runtime.h"
#include "platform/game.h"
#include "support/form_invariants.h"
#include "support/game_fixture.h"

namespace unit_heap_failure_test
{
namespace
{

using namespace testing_support;
using json = nlohmann::ordered_json;
using ::testing::IsEmpty;

namespace
{
	// One edit of a scenario that needs a block: the fields of one form it
	// changes (no other edit touches them), and how many log lines it writes.
	// Without its block it leaves all its fields as they were.
	struct Edit
	{
		std::string form;
		std::vector<std::string> fields;
		std::size_t lines = 1;
		// What the run logs instead when this edit gets no block.
		std::vector<std::string> failureLines = {};
		// For an edit that a second pass of the same clause makes again: its
		// line. Without its block the fields end as the clean run's, and the
		// failure shows as this line written once less.
		std::string redoneLine = {};
	};

	struct Scenario
	{
		const char* name;
		const char* game;
		const char* settings;
		const char* configFile;
		const char* config;
		std::vector<Edit> edits;
	};

	// The ammunition: a keyword inserted, a form list grown past its
	// capacity, an entry added, an entry removed from two, and keywords
	// inserted into the forms a scan selects.
	const Scenario kAmmo{ "Ammunition",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "TXST", "id": "Skyrim.esm|200" },
			{ "type": "TXST", "id": "Skyrim.esm|201" },
			{ "type": "FLST", "id": "Skyrim.esm|400", "forms": [ "Skyrim.esm|100", "Skyrim.esm|101", "Skyrim.esm|200", "Skyrim.esm|201" ] },
			{ "type": "AMMO", "id": "Skyrim.esm|500", "keywords": [] },
			{ "type": "AMMO", "id": "Skyrim.esm|501", "keywords": [] },
			{ "type": "AMMO", "id": "Skyrim.esm|502", "keywords": [],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 } ] },
			{ "type": "AMMO", "id": "Skyrim.esm|503", "keywords": [],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 },
			                         { "textureSet": "Skyrim.esm|201", "name3D": "b", "index3D": 3 } ] },
			{ "type": "AMMO", "id": "Skyrim.esm|504", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "AMMO", "id": "Skyrim.esm|505", "keywords": [ "Skyrim.esm|100" ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableAmmoPatching=1\n", "ammo/a.ini",
		"filterByAmmos=Skyrim.esm|500:keywordsToAdd=KwB\n"
		"filterByAmmos=Skyrim.esm|501:addToFormList=Skyrim.esm|400\n"
		"filterByAmmos=Skyrim.esm|502:alternateTexturesToAdd=Skyrim.esm|201~c~1\n"
		"filterByAmmos=Skyrim.esm|503:alternateTexturesToRemove=Skyrim.esm|200\n"
		"filterByKeywords=KwA:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|500", { "keywords" } }, { "Skyrim.esm|400", { "forms" } }, { "Skyrim.esm|502", { "alternateTextures" } },
			{ "Skyrim.esm|503", { "alternateTextures" }, 1, { "critical: ammo formid: 00000503  alternateTexture not removed 00000200" } },
			{ "Skyrim.esm|504", { "keywords" } }, { "Skyrim.esm|505", { "keywords" } } } };

	// The miscellaneous item (its blocks are the book's and the soul gem's):
	// a keyword inserted (logged also when it was there, never when it did
	// not go in), an entry added, an entry removed from two, and keywords
	// inserted into the items a scan selects.
	const Scenario kMisc{ "Misc",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "TXST", "id": "Skyrim.esm|200" },
			{ "type": "TXST", "id": "Skyrim.esm|201" },
			{ "type": "MISC", "id": "Skyrim.esm|500", "keywords": [] },
			{ "type": "MISC", "id": "Skyrim.esm|502", "keywords": [],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 } ] },
			{ "type": "MISC", "id": "Skyrim.esm|503", "keywords": [],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 },
			                         { "textureSet": "Skyrim.esm|201", "name3D": "b", "index3D": 3 } ] },
			{ "type": "MISC", "id": "Skyrim.esm|504", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "MISC", "id": "Skyrim.esm|505", "keywords": [ "Skyrim.esm|100" ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableMiscPatching=1\n", "misc/a.ini",
		"filterByMiscs=Skyrim.esm|500:keywordsToAdd=KwB\n"
		"filterByMiscs=Skyrim.esm|502:alternateTexturesToAdd=Skyrim.esm|201~c~1\n"
		"filterByMiscs=Skyrim.esm|503:alternateTexturesToRemove=Skyrim.esm|200\n"
		"filterByKeywords=KwA:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|500", { "keywords" } }, { "Skyrim.esm|502", { "alternateTextures" } },
			{ "Skyrim.esm|503", { "alternateTextures" }, 1, { "critical: misc formid: 00000503  alternateTexture not removed 00000200" } },
			{ "Skyrim.esm|504", { "keywords" } }, { "Skyrim.esm|505", { "keywords" } } } };

	// The soul gem: its keyword and alternate-texture edits (the misc item's
	// blocks) beside its soul levels, which need no block.
	const Scenario kSoulGem{ "SoulGem",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "TXST", "id": "Skyrim.esm|200" },
			{ "type": "TXST", "id": "Skyrim.esm|201" },
			{ "type": "SLGM", "id": "Skyrim.esm|500", "keywords": [], "soulCapacity": 1, "currentSoul": 0 },
			{ "type": "SLGM", "id": "Skyrim.esm|502", "keywords": [],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 } ] },
			{ "type": "SLGM", "id": "Skyrim.esm|504", "keywords": [ "Skyrim.esm|100" ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableSoulGemPatching=1\n", "soulGem/a.ini",
		"filterBySoulGems=Skyrim.esm|500:keywordsToAdd=KwB:soulCapacity=grand:currentSoul=petty\n"
		"filterBySoulGems=Skyrim.esm|502:alternateTexturesToAdd=Skyrim.esm|201~c~1\n"
		"filterBySoulGems=Skyrim.esm|504:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|500", { "keywords" } }, { "Skyrim.esm|502", { "alternateTextures" } }, { "Skyrim.esm|504", { "keywords" } } } };

	// The projectile and the movement type change only values in place: a
	// failing allocation anywhere in their runs (names, the walk, the log)
	// may cost no change and no line.
	const Scenario kProjectile{ "Projectile",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "EXPL", "id": "Skyrim.esm|300" },
			{ "type": "PROJ", "id": "Skyrim.esm|500", "editorId": "ArrowProjectile", "speed": 5400, "range": 120000, "gravity": 0.35,
			  "projectileFlags": 0, "projectileType": 1, "explosion": null }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableProjectilePatching=1\n", "projectile/a.ini",
		"filterByProjectiles=Skyrim.esm|500:speed=6000:rangeMult=1.5:gravityMult=0.8:setFlags=CanPickUp:explosion=Skyrim.esm|300:type=arrow\n",
		{} };

	const Scenario kMovementType{ "MovementType",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "MOVT", "id": "Skyrim.esm|500", "leftWalk": 77, "forwardRun": 370, "backWalk": 60, "rotateInPlaceWalk": 3.1415927 }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableMovementTypePatching=1\n", "movementType/a.ini",
		"filterByMovementTypes=Skyrim.esm|500:runForward=400:walkBack=65:rotateInPlaceWalk=180\n"
		"filterByModNames=Skyrim.esm:walkLeft=80\n",
		{} };

	// The weapon: a template's three lists copied (all or none, with the
	// template reference), and a keyword inserted. Both weapons of the
	// template differ only in those lists, and no list is empty before, so a
	// list left empty shows.
	const Scenario kWeapon{ "Weapon",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "TXST", "id": "Skyrim.esm|200" },
			{ "type": "WEAP", "id": "Skyrim.esm|600", "keywords": [ "Skyrim.esm|101" ],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "b", "index3D": 2 } ], "modelAddons": [ 3 ] },
			{ "type": "WEAP", "id": "Skyrim.esm|601", "keywords": [ "Skyrim.esm|100" ],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 1 } ], "modelAddons": [ 1, 2 ] },
			{ "type": "WEAP", "id": "Skyrim.esm|602", "keywords": [ "Skyrim.esm|100" ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableWeaponPatching=1\n", "weapon/a.ini",
		"filterByWeapons=Skyrim.esm|600:templateWeapon=Skyrim.esm|601\n"
		"filterByWeapons=Skyrim.esm|602:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|600", { "keywords", "alternateTextures", "modelAddons", "templateWeapon" } }, { "Skyrim.esm|602", { "keywords" } } } };

	// The armour: a template's keyword and addon lists (each kept as it was
	// without a block, the rest of the template still taken and logged), an
	// addon appended, a race appended to an addon, and a keyword inserted.
	// The lists a copy replaces are not empty before, so a list left empty shows.
	const Scenario kArmor{ "Armour",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "RACE", "id": "Skyrim.esm|19" },
			{ "type": "RACE", "id": "Skyrim.esm|20" },
			{ "type": "ARMA", "id": "Skyrim.esm|200", "additionalRaces": [] },
			{ "type": "ARMA", "id": "Skyrim.esm|201", "additionalRaces": [] },
			{ "type": "ARMO", "id": "Skyrim.esm|300", "keywords": [ "Skyrim.esm|100" ], "addons": [ "Skyrim.esm|201" ] },
			{ "type": "ARMO", "id": "Skyrim.esm|301", "keywords": [ "Skyrim.esm|101" ], "addons": [ "Skyrim.esm|200" ] },
			{ "type": "ARMO", "id": "Skyrim.esm|302", "keywords": [], "addons": [] },
			{ "type": "ARMO", "id": "Skyrim.esm|303", "keywords": [], "addons": [ "Skyrim.esm|200" ] },
			{ "type": "ARMO", "id": "Skyrim.esm|304", "keywords": [] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableArmorPatching=1\n", "armor/a.ini",
		"filterByArmors=Skyrim.esm|301:templateArmor=Skyrim.esm|300\n"
		"filterByArmors=Skyrim.esm|302:armorAddonsToAdd=Skyrim.esm|201\n"
		"filterByArmors=Skyrim.esm|303:armaRaceToAdd=Skyrim.esm|200~Skyrim.esm|20\n"
		"filterByArmors=Skyrim.esm|304:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|301", { "keywords" }, 0 }, { "Skyrim.esm|301", { "addons" }, 0 }, { "Skyrim.esm|302", { "addons" } },
			{ "Skyrim.esm|200", { "additionalRaces" } }, { "Skyrim.esm|304", { "keywords" } } } };

	// The NPC: hair colour on an NPC without head data, a head part put on in
	// copied looks, and a form appended to a recorded style list at its
	// capacity; the class
	// copy made in the same run needs no block and must stay whole.
	const Scenario kNpc{ "NPC",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "CLAS", "id": "Skyrim.esm|300", "attributeWeights": [ 5, 0, 5 ] },
			{ "type": "CLFM", "id": "Skyrim.esm|A00" },
			{ "type": "HDPT", "id": "Skyrim.esm|B00", "name": "Face", "kind": "face" },
			{ "type": "HDPT", "id": "Skyrim.esm|B01", "name": "Hair", "kind": "hair" },
			{ "type": "NPC_", "id": "Skyrim.esm|1000", "name": "Guard", "class": "Skyrim.esm|300" },
			{ "type": "NPC_", "id": "Skyrim.esm|1001", "name": "Model", "headParts": [ "Skyrim.esm|B00" ] },
			{ "type": "NPC_", "id": "Skyrim.esm|1002", "name": "Copier", "headParts": [ "Skyrim.esm|B01" ] },
			{ "type": "NPC_", "id": "Skyrim.esm|1003", "name": "Styled" },
			{ "type": "FLST", "id": "Skyrim.esm|C00", "forms": [ "Skyrim.esm|1001", "Skyrim.esm|300", "Skyrim.esm|A00", "Skyrim.esm|B01" ] },
			{ "type": "FLST", "id": "Skyrim.esm|C01", "forms": [ "Skyrim.esm|1002", "Skyrim.esm|1001" ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableNPCPatching=1\n", "npc/a.ini",
		"filterByNpcs=Skyrim.esm|1000:haircolor=Skyrim.esm|A00:clearClassFromAttributes=true\n"
		"filterByNpcs=Skyrim.esm|1002:copyVisualStyle=Skyrim.esm|1001\n"
		"filterByNpcs=Skyrim.esm|1003:setRandomVisualStyle=Skyrim.esm|C00:addRandomVisualStyle=Skyrim.esm|C01\n",
		{ { "Skyrim.esm|1000", { "headRelatedData" } }, { "Skyrim.esm|1002", { "headParts" } },
			{ "Skyrim.esm|C00", { "forms" }, 1,
				{ "debug: NPC 00001003 Styled will get random visual style from 00000C01   (added random visual styles 0)" } } } };

	// The NPC's lists, one edit per NPC: each rebuilding inventory edit (the
	// removal of every entry of an object made twice, by the clause's two
	// passes), an entry added, a faction and a perk appended, spell data made
	// for a spell, and a leveled spell appended to spell data there already.
	const Scenario kNpcLists{ "NPCLists",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "Kw" },
			{ "type": "WEAP", "id": "Skyrim.esm|200", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "WEAP", "id": "Skyrim.esm|201", "keywords": [] },
			{ "type": "FACT", "id": "Skyrim.esm|400", "name": "Bandits" },
			{ "type": "PERK", "id": "Skyrim.esm|500", "name": "Armsman" },
			{ "type": "SPEL", "id": "Skyrim.esm|600", "name": "Flames" },
			{ "type": "LVSP", "id": "Skyrim.esm|602", "entries": [] },
			{ "type": "NPC_", "id": "Skyrim.esm|1000", "name": "N", "inventory": [ { "object": "Skyrim.esm|201" } ] },
			{ "type": "NPC_", "id": "Skyrim.esm|1001", "name": "N", "inventory": [ { "object": "Skyrim.esm|201" }, { "object": "Skyrim.esm|200" } ] },
			{ "type": "NPC_", "id": "Skyrim.esm|1002", "name": "N", "inventory": [ { "object": "Skyrim.esm|201", "count": 2 }, null,
			                                                                      { "object": "Skyrim.esm|201", "count": 3 } ] },
			{ "type": "NPC_", "id": "Skyrim.esm|1003", "name": "N", "inventory": [ { "object": "Skyrim.esm|200" }, { "object": "Skyrim.esm|201" } ] },
			{ "type": "NPC_", "id": "Skyrim.esm|1004", "name": "N", "inventory": [ { "object": "Skyrim.esm|201" } ] },
			{ "type": "NPC_", "id": "Skyrim.esm|1005", "name": "N", "factions": [] },
			{ "type": "NPC_", "id": "Skyrim.esm|1006", "name": "N", "perks": [] },
			{ "type": "NPC_", "id": "Skyrim.esm|1007", "name": "N" },
			{ "type": "NPC_", "id": "Skyrim.esm|1008", "name": "N", "spellData": { "spells": [ "Skyrim.esm|600" ] } }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableNPCPatching=1\n", "npc/a.ini",
		"filterByNpcs=Skyrim.esm|1000:clearInventory=yes\n"
		"filterByNpcs=Skyrim.esm|1001:objectsToRemove=Skyrim.esm|201\n"
		"filterByNpcs=Skyrim.esm|1002:removeInventoryObjectsByCount=Skyrim.esm|201~3\n"
		"filterByNpcs=Skyrim.esm|1003:removeInventoryObjectsByKeywords=Kw\n"
		"filterByNpcs=Skyrim.esm|1004:objectsToAdd=Skyrim.esm|200=2\n"
		"filterByNpcs=Skyrim.esm|1005:factionsToAdd=Skyrim.esm|400=1\n"
		"filterByNpcs=Skyrim.esm|1006:perksToAdd=Skyrim.esm|500\n"
		"filterByNpcs=Skyrim.esm|1007:spellsToAdd=Skyrim.esm|600\n"
		"filterByNpcs=Skyrim.esm|1008:levSpellsToAdd=Skyrim.esm|602\n",
		{ { "Skyrim.esm|1000", { "inventory" } },
			{ "Skyrim.esm|1001", { "inventory" }, 1, {}, "debug: npc formid: 00001001 N removed all object instances 00000201 " },
			{ "Skyrim.esm|1002", { "inventory" } }, { "Skyrim.esm|1003", { "inventory" } }, { "Skyrim.esm|1004", { "inventory" } },
			{ "Skyrim.esm|1005", { "factions" } }, { "Skyrim.esm|1006", { "perks" } }, { "Skyrim.esm|1007", { "spellData" } },
			{ "Skyrim.esm|1008", { "spellData" } } } };

	// Leveled lists, one edit per list that needs a new entry block: entries
	// added, added once, removed by form and removed by keyword, and added to
	// a list whose entry count is below its block's. A list that gets no block
	// keeps its entries and entry count and logs none of the change.
	const Scenario kLeveledLists{ "LeveledLists",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "Kw" },
			{ "type": "WEAP", "id": "Skyrim.esm|200", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "WEAP", "id": "Skyrim.esm|201", "keywords": [] },
			{ "type": "NPC_", "id": "Skyrim.esm|300", "name": "N" },
			{ "type": "LVLI", "id": "Skyrim.esm|700", "entries": [ { "form": "Skyrim.esm|201", "count": 1, "level": 1 } ] },
			{ "type": "LVLI", "id": "Skyrim.esm|701", "entries": [ { "form": "Skyrim.esm|200", "count": 1, "level": 1 },
			                                                    { "form": "Skyrim.esm|201", "count": 1, "level": 2 } ] },
			{ "type": "LVLI", "id": "Skyrim.esm|702", "entries": [ { "form": "Skyrim.esm|200", "count": 1, "level": 1 },
			                                                    { "form": "Skyrim.esm|201", "count": 1, "level": 2 } ] },
			{ "type": "LVLI", "id": "Skyrim.esm|703", "entries": [ { "form": "Skyrim.esm|200", "count": 1, "level": 1 },
			                                                    { "form": "Skyrim.esm|201", "count": 1, "level": 2 },
			                                                    { "form": "Skyrim.esm|201", "count": 1, "level": 3 } ], "entryCount": 1 },
			{ "type": "LVLN", "id": "Skyrim.esm|800", "entries": [] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableLeveledListPatching=1\n", "leveledList/a.ini",
		"filterByLLs=Skyrim.esm|700:addToLLs=Skyrim.esm|200~2~1\n"
		"filterByLLs=Skyrim.esm|701:removeFromLLs=Skyrim.esm|201\n"
		"filterByLLs=Skyrim.esm|702:removeObjectsByKeyword=Kw\n"
		"filterByLLs=Skyrim.esm|703:addToLLs=Skyrim.esm|201~4\n"
		"filterByLLNPCs=Skyrim.esm|800:addOnceToLLs=Skyrim.esm|300\n",
		{ { "Skyrim.esm|700", { "entries", "entryCount" } }, { "Skyrim.esm|701", { "entries", "entryCount" } },
			{ "Skyrim.esm|702", { "entries", "entryCount" } }, { "Skyrim.esm|703", { "entries", "entryCount" } },
			{ "Skyrim.esm|800", { "entries", "entryCount" } } } };

	// The magic effect: a keyword inserted, directly and into the effects a
	// scan selects, and a sound appended to an effect that has none (its first
	// block); a sound the heap had no block for is not added and not logged.
	const Scenario kMagicEffect{ "MagicEffect",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "SNDR", "id": "Skyrim.esm|200" },
			{ "type": "MGEF", "id": "Skyrim.esm|300", "keywords": [] },
			{ "type": "MGEF", "id": "Skyrim.esm|301", "keywords": [], "sounds": [] },
			{ "type": "MGEF", "id": "Skyrim.esm|302", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "MGEF", "id": "Skyrim.esm|303", "keywords": [ "Skyrim.esm|100" ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableMagicEffectPatching=1\n", "magicEffect/a.ini",
		"filterByMgefs=Skyrim.esm|300:keywordsToAdd=KwB\n"
		"filterByMgefs=Skyrim.esm|301:soundsToChange=Skyrim.esm|200~hit\n"
		"filterByKeywords=KwA:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|300", { "keywords" } }, { "Skyrim.esm|301", { "sounds" } }, { "Skyrim.esm|302", { "keywords" } },
			{ "Skyrim.esm|303", { "keywords" } } } };

	// The race: keywords inserted (directly, unless a text is found, and into
	// a race a scan selects) and a shout list grown; the shout's line is
	// written whether or not the list changed.
	// The spell: keywords inserted, into a named spell and into the spells a
	// scan selects. (A new effect without a block ends the game, as the
	// game's own allocation does: the spell unit tests show it.)
	const Scenario kSpell{ "Spell",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "MGEF", "id": "Skyrim.esm|200" },
			{ "type": "SPEL", "id": "Skyrim.esm|300", "keywords": [] },
			{ "type": "SPEL", "id": "Skyrim.esm|301", "keywords": [], "effects": [ { "effect": "Skyrim.esm|200" } ] },
			{ "type": "SPEL", "id": "Skyrim.esm|302", "keywords": [ "Skyrim.esm|100" ], "effects": [ { "effect": "Skyrim.esm|200" } ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableSpellPatching=1\n", "spell/a.ini",
		"filterBySpells=Skyrim.esm|300:keywordsToAdd=KwB\n"
		"filterByMgefs=Skyrim.esm|200:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|300", { "keywords" } }, { "Skyrim.esm|301", { "keywords" } }, { "Skyrim.esm|302", { "keywords" } } } };

	// The scroll: a keyword inserted, an alternate texture added and one
	// removed from two.
	const Scenario kScroll{ "Scroll",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "TXST", "id": "Skyrim.esm|200" },
			{ "type": "TXST", "id": "Skyrim.esm|201" },
			{ "type": "SCRL", "id": "Skyrim.esm|300", "keywords": [] },
			{ "type": "SCRL", "id": "Skyrim.esm|301" },
			{ "type": "SCRL", "id": "Skyrim.esm|302",
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 },
			                         { "textureSet": "Skyrim.esm|201", "name3D": "b", "index3D": 3 } ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableScrollPatching=1\n", "scroll/a.ini",
		"filterByScrolls=Skyrim.esm|300:keywordsToAdd=KwA\n"
		"filterByScrolls=Skyrim.esm|301:alternateTexturesToAdd=Skyrim.esm|201~c~1\n"
		"filterByScrolls=Skyrim.esm|302:alternateTexturesToRemove=Skyrim.esm|200\n",
		{ { "Skyrim.esm|300", { "keywords" } }, { "Skyrim.esm|301", { "alternateTextures" } },
			{ "Skyrim.esm|302", { "alternateTextures" }, 1, { "critical: scroll formid: 00000302  alternateTexture not removed 00000200" } } } };

	// The enchantment: keywords inserted, into a named enchantment and into
	// the enchantments a scan selects (logged also when held, never when the
	// keyword did not go in).
	const Scenario kEnchantment{ "Enchantment",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "MGEF", "id": "Skyrim.esm|200" },
			{ "type": "ENCH", "id": "Skyrim.esm|300", "keywords": [] },
			{ "type": "ENCH", "id": "Skyrim.esm|301", "keywords": [], "effects": [ { "effect": "Skyrim.esm|200" } ] },
			{ "type": "ENCH", "id": "Skyrim.esm|302", "keywords": [ "Skyrim.esm|100" ], "effects": [ { "effect": "Skyrim.esm|200" } ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableEnchantmentPatching=1\n", "enchantment/a.ini",
		"filterByEnchs=Skyrim.esm|300:keywordsToAdd=KwB\n"
		"filterByMgefs=Skyrim.esm|200:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|300", { "keywords" } }, { "Skyrim.esm|301", { "keywords" } }, { "Skyrim.esm|302", { "keywords" } } } };

	// Ingestibles and ingredients: a keyword inserted, an alternate texture
	// added and one removed from two, for each type.
	const char* const kAlchemy = R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "TXST", "id": "Skyrim.esm|200" },
			{ "type": "TXST", "id": "Skyrim.esm|201" },
			{ "type": "ALCH", "id": "Skyrim.esm|300", "keywords": [] },
			{ "type": "ALCH", "id": "Skyrim.esm|301" },
			{ "type": "ALCH", "id": "Skyrim.esm|302",
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 },
			                         { "textureSet": "Skyrim.esm|201", "name3D": "b", "index3D": 3 } ] },
			{ "type": "INGR", "id": "Skyrim.esm|400", "keywords": [] },
			{ "type": "INGR", "id": "Skyrim.esm|401" },
			{ "type": "INGR", "id": "Skyrim.esm|402",
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 },
			                         { "textureSet": "Skyrim.esm|201", "name3D": "b", "index3D": 3 } ] }
		]
	})";
	const Scenario kIngestible{ "Ingestible", kAlchemy, "[Log]\niEnablelog=1\n[Patcher]\niEnableIngestiblePatching=1\n", "ingestible/a.ini",
		"filterByAlchs=Skyrim.esm|300:keywordsToAdd=KwA\n"
		"filterByAlchs=Skyrim.esm|301:alternateTexturesToAdd=Skyrim.esm|201~c~1\n"
		"filterByAlchs=Skyrim.esm|302:alternateTexturesToRemove=Skyrim.esm|200\n",
		{ { "Skyrim.esm|300", { "keywords" } }, { "Skyrim.esm|301", { "alternateTextures" } },
			{ "Skyrim.esm|302", { "alternateTextures" }, 1, { "critical: ingestible formid: 00000302  alternateTexture not removed 00000200" } } } };
	const Scenario kIngredient{ "Ingredient", kAlchemy, "[Log]\niEnablelog=1\n[Patcher]\niEnableIngredientPatching=1\n", "ingredient/a.ini",
		"filterByIngs=Skyrim.esm|400:keywordsToAdd=KwA\n"
		"filterByIngs=Skyrim.esm|401:alternateTexturesToAdd=Skyrim.esm|201~c~1\n"
		"filterByIngs=Skyrim.esm|402:alternateTexturesToRemove=Skyrim.esm|200\n",
		{ { "Skyrim.esm|400", { "keywords" } }, { "Skyrim.esm|401", { "alternateTextures" } },
			{ "Skyrim.esm|402", { "alternateTextures" }, 1, { "critical: ingredient formid: 00000402  alternateTexture not removed 00000200" } } } };

	const Scenario kRace{ "Race",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "SPEL", "id": "Skyrim.esm|500" },
			{ "type": "SHOU", "id": "Skyrim.esm|502" },
			{ "type": "RACE", "id": "Skyrim.esm|200", "keywords": [ "Skyrim.esm|100" ],
			  "spellData": { "spells": [ "Skyrim.esm|500" ] } },
			{ "type": "RACE", "id": "Skyrim.esm|201", "keywords": [] },
			{ "type": "RACE", "id": "Skyrim.esm|202", "keywords": [ "Skyrim.esm|100" ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableRacePatching=1\n", "race/a.ini",
		"filterByRaces=Skyrim.esm|200:keywordsToAdd=KwB:shoutsToAdd=Skyrim.esm|502\n"
		"filterByRaces=Skyrim.esm|201:keywordToAddIfKeywordsEIDDoesNotContain=x~KwB\n"
		"filterByKeywords=KwA:filterByRacesExcluded=Skyrim.esm|200:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|200", { "keywords" } }, { "Skyrim.esm|200", { "spellData" }, 0 }, { "Skyrim.esm|201", { "keywords" } },
			{ "Skyrim.esm|202", { "keywords" } } } };

	// The container: each rebuilding inventory edit and an entry added, one per container.
	const Scenario kContainer{ "Container",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "Kw" },
			{ "type": "WEAP", "id": "Skyrim.esm|200", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "WEAP", "id": "Skyrim.esm|201", "keywords": [] },
			{ "type": "CONT", "id": "Skyrim.esm|1000", "inventory": [ { "object": "Skyrim.esm|201" } ] },
			{ "type": "CONT", "id": "Skyrim.esm|1001", "inventory": [ { "object": "Skyrim.esm|201" }, { "object": "Skyrim.esm|200" } ] },
			{ "type": "CONT", "id": "Skyrim.esm|1002", "inventory": [ { "object": "Skyrim.esm|201", "count": 2 }, null,
			                                                         { "object": "Skyrim.esm|201", "count": 3 } ] },
			{ "type": "CONT", "id": "Skyrim.esm|1003", "inventory": [ { "object": "Skyrim.esm|200" }, { "object": "Skyrim.esm|201" } ] },
			{ "type": "CONT", "id": "Skyrim.esm|1004", "inventory": [ { "object": "Skyrim.esm|201" } ] },
			{ "type": "CONT", "id": "Skyrim.esm|1005", "inventory": [ { "object": "Skyrim.esm|201", "count": 2 } ] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableContainerPatching=1\n", "container/a.ini",
		"filterByContainers=Skyrim.esm|1000:clear=yes\n"
		"filterByContainers=Skyrim.esm|1001:removeFromContainers=Skyrim.esm|201\n"
		"filterByContainers=Skyrim.esm|1002:removeContainerObjectsByCount=Skyrim.esm|201~3\n"
		"filterByContainers=Skyrim.esm|1003:removeContainerObjectsByKeywords=Kw\n"
		"filterByContainers=Skyrim.esm|1004:addToContainers=Skyrim.esm|200~2\n"
		"filterByContainers=Skyrim.esm|1005:objectMultCount=Skyrim.esm|201~2\n",
		{ { "Skyrim.esm|1000", { "inventory" } }, { "Skyrim.esm|1001", { "inventory" } }, { "Skyrim.esm|1002", { "inventory" } },
			{ "Skyrim.esm|1003", { "inventory" } }, { "Skyrim.esm|1004", { "inventory" } }, { "Skyrim.esm|1005", { "inventory" } } } };

	// The recipe: its required items through the container edits (cleared,
	// an entry removed, one removed by count, entries added by count and by
	// the adjusted count), and a keyword inserted into its created object.
	const Scenario kRecipe{ "Recipe",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwB" },
			{ "type": "WEAP", "id": "Skyrim.esm|200", "keywords": [] },
			{ "type": "MISC", "id": "Skyrim.esm|300", "keywords": [] },
			{ "type": "MISC", "id": "Skyrim.esm|301", "keywords": [] },
			{ "type": "COBJ", "id": "Skyrim.esm|1000", "requiredItems": [ { "object": "Skyrim.esm|301" } ] },
			{ "type": "COBJ", "id": "Skyrim.esm|1001", "requiredItems": [ { "object": "Skyrim.esm|301" }, { "object": "Skyrim.esm|300" } ] },
			{ "type": "COBJ", "id": "Skyrim.esm|1002", "requiredItems": [ { "object": "Skyrim.esm|301", "count": 2 }, null,
			                                                              { "object": "Skyrim.esm|301", "count": 3 } ] },
			{ "type": "COBJ", "id": "Skyrim.esm|1003", "requiredItems": [ { "object": "Skyrim.esm|301" } ] },
			{ "type": "COBJ", "id": "Skyrim.esm|1004", "requiredItems": [ { "object": "Skyrim.esm|301" } ], "createdCount": 24 },
			{ "type": "COBJ", "id": "Skyrim.esm|1005", "createdObject": "Skyrim.esm|200" }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableConstructibleObjectPatching=1\n", "constructibleObject/a.ini",
		"filterByCobjs=Skyrim.esm|1000:clear=yes\n"
		"filterByCobjs=Skyrim.esm|1001:removeFromCobjs=Skyrim.esm|301\n"
		"filterByCobjs=Skyrim.esm|1002:removeFromCobjsByCount=Skyrim.esm|301~3\n"
		"filterByCobjs=Skyrim.esm|1003:addToCobjs=Skyrim.esm|300~2\n"
		"filterByCobjs=Skyrim.esm|1004:addToCobjsAdjusted=Skyrim.esm|300~1~10\n"
		"filterByCobjs=Skyrim.esm|1005:keywordsToAdd=KwB\n",
		{ { "Skyrim.esm|1000", { "requiredItems" } }, { "Skyrim.esm|1001", { "requiredItems" } }, { "Skyrim.esm|1002", { "requiredItems" } },
			{ "Skyrim.esm|1003", { "requiredItems" } }, { "Skyrim.esm|1004", { "requiredItems" } }, { "Skyrim.esm|200", { "keywords" } } } };

	// A form list and an outfit, each grown past its capacity, one directly
	// and one by a scan.
	const char* const kFormArrays = R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100" },
			{ "type": "KYWD", "id": "Skyrim.esm|101" },
			{ "type": "FLST", "id": "Skyrim.esm|400", "forms": [ "Skyrim.esm|100", "Skyrim.esm|100", "Skyrim.esm|100", "Skyrim.esm|100" ] },
			{ "type": "FLST", "id": "Skyrim.esm|401", "forms": [ "Skyrim.esm|101", "Skyrim.esm|101", "Skyrim.esm|101", "Skyrim.esm|101" ] },
			{ "type": "OTFT", "id": "Skyrim.esm|500", "items": [ "Skyrim.esm|100", "Skyrim.esm|100", "Skyrim.esm|100", "Skyrim.esm|100" ] },
			{ "type": "OTFT", "id": "Skyrim.esm|501", "items": [ "Skyrim.esm|101", "Skyrim.esm|101", "Skyrim.esm|101", "Skyrim.esm|101" ] }
		]
	})";
	const Scenario kFormList{ "FormList", kFormArrays, "[Log]\niEnablelog=1\n[Patcher]\niEnableFormListPatching=1\n", "formList/a.ini",
		"filterByFormLists=Skyrim.esm|400:formsToAdd=Skyrim.esm|101\n"
		"filterByModNames=Skyrim.esm:filterByFormLists=Skyrim.esm|401:formsToAdd=Skyrim.esm|100\n",
		{ { "Skyrim.esm|400", { "forms" } }, { "Skyrim.esm|401", { "forms" } } } };
	const Scenario kOutfit{ "Outfit", kFormArrays, "[Log]\niEnablelog=1\n[Patcher]\niEnableOutfitPatching=1\n", "outfit/a.ini",
		"filterByOutfits=Skyrim.esm|500:formsToAdd=Skyrim.esm|101\n"
		"filterByFormsExclude=Skyrim.esm|100:formsToAdd=Skyrim.esm|100\n",
		{ { "Skyrim.esm|500", { "items" } }, { "Skyrim.esm|501", { "items" } } } };

	// The cell: a node of extra data made for a cell without one (the four
	// kinds from the game heap, the encounter zone by the game's maker), beside
	// changes that need no block.
	const Scenario kCell{ "Cell",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "ASPC", "id": "Skyrim.esm|100" },
			{ "type": "MUSC", "id": "Skyrim.esm|110" },
			{ "type": "ECZN", "id": "Skyrim.esm|140" },
			{ "type": "CELL", "id": "Skyrim.esm|500", "cellFlags": 1, "interiorLighting": { "fogNear": 100 } },
			{ "type": "CELL", "id": "Skyrim.esm|501", "extraData": { "musicType": "Skyrim.esm|110" } },
			{ "type": "CELL", "id": "Skyrim.esm|502", "extraData": { "musicType": "Skyrim.esm|110" } }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableCellPatching=1\n", "cell/a.ini",
		"filterByCells=Skyrim.esm|500:acousticSpace=Skyrim.esm|100:setCellFlags=haswater:fogNear=250\n"
		"filterByCells=Skyrim.esm|501:encounterZone=Skyrim.esm|140:waterHeight=5\n"
		"filterByMusicType=Skyrim.esm|110:filterByCellsExcluded=Skyrim.esm|501:acousticSpace=Skyrim.esm|100\n",
		{ { "Skyrim.esm|500", { "extraData" } }, { "Skyrim.esm|501", { "extraData" } }, { "Skyrim.esm|502", { "extraData" } } } };

	// The location: keywords inserted, into a named location and into the
	// locations a scan selects (an added keyword is logged also when it was
	// there, never when it did not go in); its references need no block.
	const Scenario kLocation{ "Location",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "MUSC", "id": "Skyrim.esm|300" },
			{ "type": "LCTN", "id": "Skyrim.esm|400", "keywords": [] },
			{ "type": "LCTN", "id": "Skyrim.esm|401", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "LCTN", "id": "Skyrim.esm|402", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "LCTN", "id": "Skyrim.esm|403", "keywords": [] }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableLocationPatching=1\n", "location/a.ini",
		"filterByLocations=Skyrim.esm|400:keywordsToAdd=KwB\n"
		"filterByKeywords=KwA:keywordsToAdd=KwB,KwA\n"
		"filterByLocations=Skyrim.esm|403:musicType=Skyrim.esm|300:parentLocation=Skyrim.esm|400:fullName=~Camp~\n",
		{ { "Skyrim.esm|400", { "keywords" } }, { "Skyrim.esm|401", { "keywords" } }, { "Skyrim.esm|402", { "keywords" } } } };

	// The encounter zone changes only values in place: a failing allocation
	// anywhere in its run may cost no change and no line.
	const Scenario kEncounterZone{ "EncounterZone",
		R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "LCTN", "id": "Skyrim.esm|300" },
			{ "type": "ECZN", "id": "Skyrim.esm|500", "minLevel": 5, "maxLevel": 10 },
			{ "type": "ECZN", "id": "Skyrim.esm|501", "minLevel": 1, "maxLevel": 0, "location": "Skyrim.esm|300" }
		]
	})",
		"[Log]\niEnablelog=1\n[Patcher]\niEnableEncounterZonePatching=1\n", "encounterzone/a.ini",
		"filterByEncounterZones=Skyrim.esm|500:minLevelAdd=3:maxLevelMult=2:location=Skyrim.esm|300\n"
		"filterByModNames=Skyrim.esm:filterByEncounterZonesExcluded=Skyrim.esm|500:maxLevel=200:location=null\n",
		{} };

	struct RunResult
	{
		json before;
		json after;
		std::vector<std::string> lines;  // the log's messages with their level
		std::uint64_t allocations = 0;
		std::vector<std::string> problems;
	};

	class HeapFailureTest : public GameTest, public ::testing::WithParamInterface<const Scenario*>
	{
	protected:
		// A fresh game with the scenario, run with the k-th allocation of the
		// data-load run failing (0: none fails).
		RunResult RunWithFailure(std::uint64_t k)
		{
			platform::ResetGame();
			ResetPluginState();
			gamedata::LoadText(GetParam()->game);
			RunResult run;
			run.before = gamedata::Dump();
			LoadPlugin();
			const auto start = platform::heap::AllocationCount();
			platform::heap::FailAllocation(k);
			EXPECT_NO_THROW(SendDataLoaded()) << "failing allocation " << k;
			platform::heap::FailAllocation(0);
			run.allocations = platform::heap::AllocationCount() - start;
			run.after = gamedata::Dump();
			for (const auto& line : LogLines()) {
				const auto message = LogMessage(line);
				if (message.find("finished in") == std::string::npos) {
					run.lines.push_back(LogLevel(line) + ": " + message);
				}
			}
			run.problems = FormArrayProblems();
			return run;
		}

		void SetUp() override
		{
			GameTest::SetUp();
			// Some edits call the game through the address library.
			ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
			WriteSettings(GetParam()->settings);
			WriteConfig(GetParam()->configFile, GetParam()->config);
		}
	};

	json& FieldOf(json& dump, const std::string& form, const std::string& field)
	{
		for (auto& f : dump["forms"]) {
			if (f["id"] == form) {
				return f[field];
			}
		}
		static json none;
		none = nullptr;
		return none;
	}

	json FieldOf(const json& dump, const std::string& form, const std::string& field)
	{
		json copy = dump;
		return FieldOf(copy, form, field);
	}

	json Fields(const json& dump, const Edit& edit)
	{
		json out = json::object();
		for (const auto& field : edit.fields) {
			out[field] = FieldOf(dump, edit.form, field);
		}
		return out;
	}
}

TEST_P(HeapFailureTest, EveryAllocationOfTheRunFailsOnce)
{
	const auto& edits = GetParam()->edits;
	const RunResult clean = RunWithFailure(0);
	ASSERT_THAT(clean.problems, IsEmpty());
	for (const auto& edit : edits) {
		for (const auto& field : edit.fields) {
			Edit one{ edit.form, { field } };
			ASSERT_NE(Fields(clean.after, one), Fields(clean.before, one)) << edit.form << " " << field << " is not edited";
		}
	}
	ASSERT_GE(clean.allocations, edits.size());

	std::set<std::size_t> failedEdits;
	for (std::uint64_t k = 1; k <= clean.allocations; ++k) {
		SCOPED_TRACE(fmt::format("allocation {} of {} fails", k, clean.allocations));
		const RunResult run = RunWithFailure(k);
		EXPECT_THAT(run.problems, IsEmpty());

		// The forms as the clean run left them, but for the edits that had no
		// block: their fields are as they were before the run, not half-built.
		std::vector<std::size_t> failed;
		json expected = clean.after;
		for (std::size_t e = 0; e < edits.size(); ++e) {
			const auto& redone = edits[e].redoneLine;
			if (!redone.empty()) {
				if (std::count(run.lines.begin(), run.lines.end(), redone) < std::count(clean.lines.begin(), clean.lines.end(), redone)) {
					failed.push_back(e);
				}
			} else if (Fields(run.after, edits[e]) != Fields(clean.after, edits[e])) {
				failed.push_back(e);
				EXPECT_EQ(Fields(run.after, edits[e]), Fields(run.before, edits[e])) << edits[e].form;
				for (const auto& field : edits[e].fields) {
					FieldOf(expected, edits[e].form, field) = FieldOf(run.before, edits[e].form, field);
				}
			}
		}
		EXPECT_EQ(run.after, expected);
		// A heap without one block costs at most the one edit that needed it.
		EXPECT_LE(failed.size(), 1U);
		failedEdits.insert(failed.begin(), failed.end());

		// No change is logged that was not made: the run's lines are the clean
		// run's without the failed edit's lines, plus what it logs instead.
		std::vector<std::string> extra;
		std::multiset<std::string> remaining(clean.lines.begin(), clean.lines.end());
		for (const auto& line : run.lines) {
			if (const auto it = remaining.find(line); it != remaining.end()) {
				remaining.erase(it);
			} else {
				extra.push_back(line);
			}
		}
		const std::vector<std::string> missing(remaining.begin(), remaining.end());
		std::size_t lost = 0;
		std::vector<std::string> instead;
		for (const auto e : failed) {
			lost += edits[e].lines;
			instead.insert(instead.end(), edits[e].failureLines.begin(), edits[e].failureLines.end());
		}
		EXPECT_EQ(missing.size(), lost) << ::testing::PrintToString(missing);
		EXPECT_EQ(extra, instead);
	}
	// Every edit met a heap without a block once.
	EXPECT_EQ(failedEdits.size(), edits.size());
}

std::string ScenarioName(const ::testing::TestParamInfo<const Scenario*>& param)
{
	return param.param->name;
}

INSTANTIATE_TEST_SUITE_P(Patchers, HeapFailureTest,
	::testing::Values(&kAmmo, &kMisc, &kWeapon, &kArmor, &kNpc, &kNpcLists, &kRace, &kSpell, &kScroll, &kOutfit, &kContainer, &kRecipe, &kFormList,
		&kLeveledLists, &kSoulGem, &kProjectile, &kMovementType, &kMagicEffect, &kEnchantment, &kIngestible, &kIngredient, &kCell, &kLocation,
		&kEncounterZone),
	ScenarioName);

// The actor runtime with the heap failing at each allocation of a 3D load
// and a saved-game walk (head parts put on by a random style and by copied
// looks, a perk given): nothing breaks, no array is left half-built, and the
// run without a failure makes every edit.
TEST_F(GameTest, ActorRuntimeSurvivesEveryAllocationFailingOnce)
{
	constexpr const char* kGame = R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "RACE", "id": "Skyrim.esm|200" },
			{ "type": "PERK", "id": "Skyrim.esm|300" },
			{ "type": "HDPT", "id": "Skyrim.esm|B00", "kind": "face" },
			{ "type": "HDPT", "id": "Skyrim.esm|B01", "kind": "hair" },
			{ "type": "NPC_", "id": "Skyrim.esm|1000", "race": "Skyrim.esm|200" },
			{ "type": "NPC_", "id": "Skyrim.esm|1001", "race": "Skyrim.esm|200" },
			{ "type": "NPC_", "id": "Skyrim.esm|1002", "race": "Skyrim.esm|200" },
			{ "type": "NPC_", "id": "Skyrim.esm|1003", "race": "Skyrim.esm|200" },
			{ "type": "NPC_", "id": "Skyrim.esm|1010", "race": "Skyrim.esm|200", "headParts": [ "Skyrim.esm|B00", "Skyrim.esm|B01" ] },
			{ "type": "FLST", "id": "Skyrim.esm|C00", "forms": [ "Skyrim.esm|1010" ] },
			{ "type": "ACHR", "id": "Skyrim.esm|2000", "base": "Skyrim.esm|1000", "processList": "high" },
			{ "type": "ACHR", "id": "Skyrim.esm|2001", "base": "Skyrim.esm|1003", "processList": "high",
			  "extraData": { "leveledBase": { "originalBase": "Skyrim.esm|1001", "templateBase": "Skyrim.esm|1002" } } }
		] })";
	ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
	WriteSettings("[Features]\niUpdateNPC=1\niUpdateNPCVisualsOnLoad=0\n[Patcher]\niEnableNPCPatching=1\n");
	WriteConfig("npc/runtime.ini",
		"filterByNpcs=Skyrim.esm|1001:setRandomVisualStyle=Skyrim.esm|C00\n"
		"filterByNpcs=Skyrim.esm|1002:calcLevelMin=2\n"
		"filterByNpcs=Skyrim.esm|1000:copyVisualStyle=Skyrim.esm|1010\n");
	auto run = [&](std::uint64_t k) {
		platform::ResetGame();
		ResetPluginState();
		gamedata::LoadText(kGame);
		LoadPlugin();
		SendDataLoaded();
		{
			std::lock_guard guard(runtimeLock);
			npcActorData.npcData.at(0x1002).perks = { static_cast<RE::BGSPerk*>(RE::FindFormByFormID(0x300)) };
		}
		const auto start = platform::heap::AllocationCount();
		platform::heap::FailAllocation(k);
		EXPECT_NO_THROW(platform::LoadReference3D(static_cast<RE::TESObjectREFR*>(RE::FindFormByFormID(0x2001)), false));
		EXPECT_NO_THROW(platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame));
		platform::heap::FailAllocation(0);
		// The refreshes queued stay queued: the next reset drops them.
		EXPECT_THAT(FormArrayProblems(), IsEmpty());
		return platform::heap::AllocationCount() - start;
	};
	const auto allocations = run(0);
	const json clean = gamedata::Dump();
	for (const auto& [id, field] : { std::pair{ "Skyrim.esm|1003", "headParts" }, std::pair{ "Skyrim.esm|1000", "headParts" }, std::pair{ "Skyrim.esm|1003", "perks" } }) {
		bool found = false;
		for (const auto& f : clean["forms"]) {
			if (f["id"] == id) {
				found = true;
				EXPECT_FALSE(f[field].empty()) << id << " " << field << " is not edited";
			}
		}
		EXPECT_TRUE(found) << id;
	}
	ASSERT_GE(allocations, 3U);
	for (std::uint64_t k = 1; k <= allocations; ++k) {
		SCOPED_TRACE(fmt::format("allocation {} of {} fails", k, allocations));
		run(k);
	}
}
}
}
