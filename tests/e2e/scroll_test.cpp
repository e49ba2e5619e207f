// The scroll patcher end to end: the host runs a small game folder, the log
// and the dumped scrolls are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_scroll_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

// Both scrolls share one fire effect, so the first config line reaches each of them through the
// effect's minimum skill, while the editor ID and plugin filters tell them apart.
TEST(ScrollEndToEnd, SelectedScrollsChangeAndDump)
{
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.Plugin("Mod.esp");
	g.data["editorIdProvider"] = true;
	g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "MagicDamageFire" } });
	g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|200" }, { "editorId", "NoviceDestruction" } });
	g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|300" } });
	g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|400" }, { "name", "Fire Damage" }, { "effectFlags", 4 }, { "baseCost", 2 },
		{ "primaryActorValue", 24 }, { "magicSkill", 20 }, { "minimumSkill", 25 } });
	// The effect carries no area here and a duration of 0, so the 20 and the 5 checked later can
	// only come from the config line.
	const auto scroll = [&](const char* id, const char* editorID, const char* name, float magnitude) {
		g.Form({ { "type", "SCRL" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "castingType", 3 }, { "weight", 0.5 },
			{ "value", 100 }, { "effects", { { { "effect", "Skyrim.esm|400" }, { "magnitude", magnitude }, { "duration", 0 } } } } });
	};
	scroll("Skyrim.esm|500", "FireballScroll", "Scroll of Fireball", 40);
	scroll("Mod.esp|501", "ModFlameScroll", "Scroll of Flame", 10);
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableScrollPatching=1\n");
	// In the effect change, null leaves the magnitude without a direct setting, then come duration
	// 5, area 20 and a magnitude factor of 2. The second line selects by plugin, so it reaches
	// only the Mod.esp scroll.
	g.Config("scroll/a.ini",
		"filterByEditorIdContains=fireball:filterByMinimumSkillLevel=25:mgefsToChangeFirst=null~5~20~2:halfCostPerk=Skyrim.esm|200:"
		"keywordsToAdd=MagicDamageFire:weightMult=2\n"
		"filterByModNames=Mod.esp:alternateTexturesToAdd=Skyrim.esm|300~Seal~1:model=Clutter\\Scroll02.nif:value=1\n");
	ASSERT_TRUE(g.Run());
	// Both scrolls meet the skill level (one also the editor ID): each is patched once.
	for (const char* id : { "Skyrim.esm|500", "Mod.esp|501" }) {
		const auto& s = g.Dumped(id);
		EXPECT_EQ(s["keywords"], json({ "Skyrim.esm|100" })) << id;
		EXPECT_EQ(s["castingPerk"], "Skyrim.esm|200") << id;
		// 0.5 times 2 is 1. A scroll patched once per matching filter would end at 2, so this
		// value also proves the single pass.
		EXPECT_EQ(s["weight"], 1) << id;
		EXPECT_EQ(s["effects"][0]["duration"], 5) << id;
		EXPECT_EQ(s["effects"][0]["area"], 20) << id;
	}
	// 40 times 2 is 80; a second pass would give 160.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["effects"][0]["magnitude"], 80);
	const auto& flame = g.Dumped("Mod.esp|501");
	EXPECT_EQ(flame["value"], 1);
	EXPECT_EQ(flame["model"], "Clutter\\Scroll02.nif");
	EXPECT_EQ(flame["alternateTextures"], json::parse(R"([ { "textureSet": "Skyrim.esm|300", "name3D": "Seal", "index3D": 1 } ])"));
	// The starting value is still there because value=1 stands on the line limited to Mod.esp.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["value"], 100);
}
}
}
