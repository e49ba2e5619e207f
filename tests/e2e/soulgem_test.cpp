// The soul-gem patcher end to end: the host runs a small game folder, the
// log and the dumped forms are checked.
#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_soulgem_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	// The braces build a JSON object because each inner pair starts with a string. An empty
	// keyword list has to be passed as json::array(), since empty braces would give null. The
	// weight starts at 1 and the current soul at 0, which the tests below use as their starting
	// point.
	json Gem(const std::string& id, const std::string& name, int capacity, int value, json keywords)
	{
		return { { "type", "SLGM" }, { "id", id }, { "name", name }, { "weight", 1 }, { "value", value }, { "keywords", keywords },
			{ "soulCapacity", capacity }, { "currentSoul", 0 } };
	}

	// Five soul gems over three loaded plugins (one light); one deleted, one overridden.
	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.Plugin("Light.esl", true);
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwA" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwB" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "KwC" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|200" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|201" } });
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|300" }, { "editorId", "GemDown" } });
		g.Form({ { "type", "STAT" }, { "id", "Skyrim.esm|301" } });
		// This gem holds KwA and KwC but not KwB, so a line that adds KwA and KwB has one keyword
		// to skip and one to add.
		auto petty = Gem("Skyrim.esm|500", "Petty", 1, 25, { "Skyrim.esm|100", "Skyrim.esm|102" });
		petty["alternateTextures"] = json::array({ { { "textureSet", "Skyrim.esm|200" }, { "name3D", "a" }, { "index3D", 3 } } });
		g.Form(petty);
		// The negative value shows how a multiplied half is rounded below zero. The override by
		// Mod.esp is there to show that filterByModNames=Mod.esp does not select this gem: the
		// filter goes by the plugin in the gem's own ID.
		auto cracked = Gem("Skyrim.esm|501", "Cracked", 1, -25, json::array());
		cracked["overrides"] = { "Mod.esp" };
		g.Form(cracked);
		g.Form(Gem("Mod.esp|500", "Mod Gem", 3, 10, json::array()));
		// The scan passes over a deleted gem, but a line that lists it by ID still patches it.
		auto deleted = Gem("Skyrim.esm|503", "Deleted", 2, 1, json::array());
		deleted["deleted"] = true;
		g.Form(deleted);
		auto light = Gem("Light.esl|801", "Light Gem", 5, 1, json::array());
		// The entry has a name and an index but a null texture set, which is what a filter form of
		// the wrong type ends up matching.
		light["alternateTextures"] = json::array({ { { "textureSet", nullptr }, { "name3D", "bare" }, { "index3D", 0 } } });
		g.Form(light);
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableSoulGemPatching=1\n");
	}
}

TEST(SoulGemEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
		// Counts the log lines for excluded gems, not the IDs in the filter: the same gem listed
		// twice gives one line.
		int excludedLines = 0;
	};
	const std::set<std::string> allLive = { "Skyrim.esm|500", "Skyrim.esm|501", "Mod.esp|500", "Light.esl|801" };
	// Gems named in filterBySoulGems are patched whatever the plugin filter or the exclusion list
	// says; those two act on the scan only. Plugin names are compared with their case, so mod.esp
	// finds nothing. A direct list next to a texture filter gives the union of both selections.
	const Case cases[] = {
		{ "value=77", allLive },
		{ "filterBySoulGems=Skyrim.esm|503:value=77", { "Skyrim.esm|503" } },
		{ "filterBySoulGems=Skyrim.esm|500:filterByModNames=Mod.esp:value=77", { "Skyrim.esm|500" } },
		{ "filterByModNames=Mod.esp:value=77", { "Mod.esp|500" } },
		{ "filterByModNames=mod.esp:value=77", {} },
		{ "filterByAlternateTextures=Skyrim.esm|200:value=77", { "Skyrim.esm|500" } },
		{ "filterByAlternateTextures=Missing,Skyrim.esm|999:value=77", {} },
		// A form that is no texture set matches an entry without one.
		{ "filterByAlternateTextures=Skyrim.esm|100:value=77", { "Light.esl|801" } },
		{ "filterBySoulGems=Mod.esp|500:filterByAlternateTextures=Skyrim.esm|200:value=77", { "Mod.esp|500", "Skyrim.esm|500" } },
		{ "filterBySoulGemsExcluded=Skyrim.esm|500,Skyrim.esm|500:value=77", { "Skyrim.esm|501", "Mod.esp|500", "Light.esl|801" }, 1 },
		{ "filterBySoulGems=Skyrim.esm|500:filterBySoulGemsExcluded=Skyrim.esm|500:value=77", { "Skyrim.esm|500" } },
		// Soul gems have no keyword filter.
		{ "filterByKeywords=KwB:value=77", allLive },
	};
	// Each case gets a new host and game folder, because a value of 77 left by one line would
	// count as selected for the next.
	for (const auto& c : cases) {
		HostGame g;
		BuildGame(g);
		g.Config("soulGem/a.ini", std::string(c.line) + "\n");
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(g.Marked("SLGM"), c.patched) << c.line;
		const auto info = g.Messages("info");
		EXPECT_EQ(std::count(info.begin(), info.end(), "soulgem Excluded."), c.excludedLines) << c.line;
	}
}

TEST(SoulGemEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// The filter stands last and still governs its whole line. Keywords are added before they are
	// removed, so KwB comes and goes and only KwA stays. Textures are cleared first, so the
	// removal finds nothing, and then added; the entry with only two parts is skipped.
	g.Config("soulGem/a.ini",
		"alternateTexturesToAdd=Skyrim.esm|201~x~2,Skyrim.esm|200~~0,Skyrim.esm|201~short:model=m.nif:alternateTexturesToRemove=Skyrim.esm|200:"
		"alternateTexturesClear=0:fullName=~Gem: New~:currentSoul=black:soulCapacity=GREATER:keywordsToRemove=KwC,KwB:keywordsToAdd=KwA,KwB:"
		"putDownSound=Skyrim.esm|300:pickUpSound=Skyrim.esm|301:valueMult=1.5:filterBySoulGems=Skyrim.esm|500\n"
		"filterBySoulGems=Skyrim.esm|501:valueMult=1.5:currentSoul=grand:weight=2.5kg:weightMult=x\n");
	ASSERT_TRUE(g.Run());
	const auto& petty = g.Dumped("Skyrim.esm|500");
	// 25 times 1.5 is 37.5, which rounds to 38.
	EXPECT_EQ(petty["value"], 38);
	EXPECT_EQ(petty["soulCapacity"], 4);
	// The word black changes nothing and gives no log line, so the starting 0 remains.
	EXPECT_EQ(petty["currentSoul"], 0);
	EXPECT_EQ(petty["keywords"], json({ "Skyrim.esm|100" }));
	EXPECT_EQ(petty["name"], "Gem: New");
	// The line names a STAT form where a sound is needed, so the field stays null and nothing is
	// logged.
	EXPECT_EQ(petty["pickupSound"], nullptr);
	EXPECT_EQ(petty["putdownSound"], "Skyrim.esm|300");
	EXPECT_EQ(petty["model"], "m.nif");
	// The log below shows 201 added before 200, yet 200 comes first here: each new entry goes to
	// the front of the list. An empty name between the two tildes is kept as an empty string.
	EXPECT_EQ(petty["alternateTextures"], json::parse(R"([{"textureSet":"Skyrim.esm|200","name3D":"","index3D":0},
		{"textureSet":"Skyrim.esm|201","name3D":"x","index3D":2}])"));
	// A soul larger than the capacity is written as the line says.
	const auto& cracked = g.Dumped("Skyrim.esm|501");
	// -25 times 1.5 is -37.5, which becomes -37: halves round upward, not away from zero.
	EXPECT_EQ(cracked["value"], -37);
	EXPECT_EQ(cracked["currentSoul"], 5);
	EXPECT_EQ(cracked["soulCapacity"], 1);
	// The leading number of 2.5kg is used and the rest ignored. The factor x holds no number, so
	// the weight is not multiplied.
	EXPECT_EQ(cracked["weight"], 2.5);
	EXPECT_THAT(g.Messages("critical"), ElementsAre("soulgem formid: 00000500 Gem: New alternateTexture not removed 00000200"));
	// The order is that of the change blocks. Lines after the fullname change print the new name,
	// so moving that block would alter the texts that follow it.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("soulgem formid: 00000500 Petty multiplied value 38",
							  "soulgem formid: 00000500 Petty changed putDownSound 00000300",
							  "soulgem formid: 00000500 added keyword 00000101 KwB ",
							  "soulgem formid: 00000500 removed keyword 00000102 KwC ",
							  "soulgem formid: 00000500 removed keyword 00000101 KwB ",
							  "soulgem formid: 00000500 Petty changed soul capacity to Greater",
							  "soulgem formid: 00000500 Petty changed fullname to Gem: New",
							  "soulgem formid: 00000500 Gem: New changed model path m.nif",
							  "soulgem formid: 00000500 Gem: New cleared all alternate textures",
							  "soulgem formid: 00000500 Gem: New changed alternate textures 00000201 name3d x index3d 2",
							  "soulgem formid: 00000500 Gem: New changed alternate textures 00000200 name3d  index3d 0",
							  "soulgem formid: 00000501 Cracked changed weight 2.5",
							  "soulgem formid: 00000501 Cracked multiplied value -37",
							  "soulgem formid: 00000501 Cracked changed current soul to Grand"));
}

// Listed and selected by the scan, a soul gem is patched twice.
TEST(SoulGemEndToEnd, DirectListAndScanPatchTwice)
{
	HostGame g;
	BuildGame(g);
	g.Config("soulGem/a.ini", "filterBySoulGems=Skyrim.esm|500:filterByAlternateTextures=Skyrim.esm|200:weightMult=2:soulCapacity=null\n");
	ASSERT_TRUE(g.Run());
	// The weight goes from 1 to 2 for the direct list and to 4 for the scan, so a multiplier shows
	// both passes where a plain setter would hide the second.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["weight"], 4);
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["soulCapacity"], 0);
	EXPECT_EQ(g.Dumped("Mod.esp|500")["weight"], 1);
	EXPECT_THAT(g.ChangeLines(), ElementsAre("soulgem formid: 00000500 Petty multiplied weight 2",
							  "soulgem formid: 00000500 Petty changed soul capacity to none",
							  "soulgem formid: 00000500 Petty multiplied weight 4",
							  "soulgem formid: 00000500 Petty changed soul capacity to none"));
}
}
}
