// The projectile, faction and movement-type patchers end to end: the host
// runs one small game with all three switched on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_projectile_faction_movetype_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|400" } });
		g.Form({ { "type", "EXPL" }, { "id", "Skyrim.esm|500" } });
		g.Form({ { "type", "PROJ" }, { "id", "Skyrim.esm|300" }, { "editorId", "ArrowIronProj" }, { "name", "Iron Arrow" }, { "speed", 100 },
			{ "range", 1000 }, { "gravity", 1 }, { "projectileFlags", 0x10 }, { "projectileType", 1 }, { "explosion", "Skyrim.esm|500" } });
		g.Form({ { "type", "PROJ" }, { "id", "Mod.esp|300" }, { "editorId", "ModBoltProj" }, { "name", "Mod Bolt" }, { "speed", 200 } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|200" }, { "name", "Bandits" }, { "factionFlags", 0x20 } });
		g.Form({ { "type", "FACT" }, { "id", "Mod.esp|200" }, { "name", "Modded" }, { "factionFlags", 0x4000 } });
		g.Form({ { "type", "MOVT" }, { "id", "Skyrim.esm|600" }, { "leftWalk", 77 } });
		g.Form({ { "type", "MOVT" }, { "id", "Mod.esp|600" }, { "leftWalk", 60 } });
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableProjectilePatching=1\niEnableFactionPatching=1\niEnableMovementTypePatching=1\n");
	}
}

TEST(ProjectileFactionMovementTypeEndToEnd, ChangesDumpedAndLoggedInPatcherOrder)
{
	HostGame g;
	BuildGame(g);
	g.Config("projectile/a.ini",
		"filterByEditorIdContains=iron:speed=1500:speedMult=2:sound=Skyrim.esm|400:type=Arrow:setFlags=canpickup:explosion=null\n"
		"filterByProjectilesExcluded=Skyrim.esm|300:gravity=0.5\n");
	g.Config("faction/Mod.esp.ini", "filterByModNames=Mod.esp:removeFlags=vendor:setFlags=trackcrime\n");
	g.Config("movementType/a.ini", "filterByMovementTypes=Mod.esp|600:walkLeft=65:rotateInPlaceWalk=180\n");
	ASSERT_TRUE(g.Run());

	const auto& arrow = g.Dumped("Skyrim.esm|300");
	EXPECT_EQ(arrow["speed"], 3000);
	EXPECT_EQ(arrow["gravity"], 1);
	EXPECT_EQ(arrow["sound"], "Skyrim.esm|400");
	EXPECT_EQ(arrow["projectileType"], 64);
	EXPECT_EQ(arrow["projectileFlags"], 0x50);
	EXPECT_EQ(arrow["explosion"], nullptr);
	EXPECT_EQ(g.Dumped("Mod.esp|300")["gravity"], 0.5);
	EXPECT_EQ(g.Dumped("Skyrim.esm|200")["factionFlags"], 0x20);
	EXPECT_EQ(g.Dumped("Mod.esp|200")["factionFlags"], 0x40);
	EXPECT_EQ(g.Dumped("Skyrim.esm|600")["leftWalk"], 77);
	const auto& moved = g.Dumped("Mod.esp|600");
	EXPECT_EQ(moved["leftWalk"], 65);
	EXPECT_EQ(moved["rotateInPlaceWalk"], 3.1415927);

	EXPECT_THAT(g.ChangeLines(), ElementsAre("projectile formid: 00000300 Iron Arrow changed speed 1500",
							  "projectile formid: 00000300 Iron Arrow multiplied speed 3000",
							  "projectile formid: 00000300 Iron Arrow changed sound 00000400",
							  "projectile formid: 00000300 Iron Arrow changed types to arrow",
							  "projectile formid: 00000300 Iron Arrow flag enabled canpickup",
							  "projectile formid: 00000300 Iron Arrow removed explosion",
							  "projectile formid: 01000300 Mod Bolt changed gravity 0.5",
							  "faction formid: 01000200 Modded flag disabled Vendor",
							  "faction formid: 01000200 Modded flag enabled TrackCrime",
							  "movementType formid: 01000600 changed walkLeft 65",
							  "movementType formid: 01000600 changed rotateInPlaceWalk 3.1415927"));
	const auto info = g.Messages("info");
	EXPECT_THAT(info, ::testing::Contains("Projectile Excluded."));
	EXPECT_THAT(g.PatchersRun(), ElementsAre("Projectile", "Faction", "Movement Type"));
}
}
}
