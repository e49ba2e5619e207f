// The leveled list patcher end to end: the host runs a small game folder, the
// dumped lists and the log are checked.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_leveledlist_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	json Entry(const char* form, int level, int count) { return { { "form", form }, { "count", count }, { "level", level } }; }

	json List(const char* type, const char* id, const char* editorID, json entries)
	{
		return { { "type", type }, { "id", id }, { "editorId", editorID }, { "listFlags", 1 }, { "chanceNone", 0 }, { "chanceGlobal", nullptr },
			{ "entries", std::move(entries) } };
	}

	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwJunk" } });
		g.Form({ { "type", "GLOB" }, { "id", "Skyrim.esm|110" }, { "editorId", "ChanceGlobal" } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|500" }, { "editorId", "IronArrow" }, { "keywords", json::array() } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|501" }, { "editorId", "JunkArrow" }, { "keywords", json::array({ "Skyrim.esm|100" }) } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|502" }, { "editorId", "SteelArrow" }, { "keywords", json::array() } });
		g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|600" }, { "name", "Bandit" } });
		g.Form(List("LVLI", "Skyrim.esm|700", "LItemArrows",
			json::array({ Entry("Skyrim.esm|500", 1, 6), Entry("Skyrim.esm|501", 3, 2), Entry("Skyrim.esm|500", 8, 12) })));
		g.Form(List("LVLI", "Skyrim.esm|701", "LItemEmpty", json::array()));
		g.Form(List("LVLN", "Skyrim.esm|800", "LCharBandit", json::array({ Entry("Skyrim.esm|600", 1, 1) })));
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableLeveledListPatching=1\n");
	}
}

TEST(LeveledListEndToEnd, ChangesReachTheDumpedLists)
{
	HostGame g;
	BuildGame(g);
	g.Config("leveledList/a.ini",
		"; arrows\n"
		"filterByEditorIdContains=arrows:formsToReplace=Skyrim.esm|500~Skyrim.esm|502:removeObjectsByKeyword=KwJunk:"
		"addOnceToLLs=Skyrim.esm|502~4~1,Skyrim.esm|501~2~5:objectMultCount=Skyrim.esm|502~0.5:calcUseAll=true:chanceNone=30:"
		"chanceGlobal=ChanceGlobal\n"
		"filterByLLs=Skyrim.esm|701:addToLLs=Skyrim.esm|500\n");
	g.Config("leveledList/b.ini", "noFilterLLNPC=true:removeFromLLs=Skyrim.esm|600~<5:clearFlags=1\n");
	ASSERT_TRUE(g.Run());

	const auto& arrows = g.Dumped("Skyrim.esm|700");
	EXPECT_EQ(arrows["entries"], json::array({ Entry("Skyrim.esm|502", 1, 3), Entry("Skyrim.esm|501", 2, 5), Entry("Skyrim.esm|502", 8, 6) }));
	EXPECT_EQ(arrows["listFlags"], 4);
	EXPECT_EQ(arrows["chanceNone"], 30);
	EXPECT_EQ(arrows["chanceGlobal"], "Skyrim.esm|110");
	EXPECT_EQ(g.Dumped("Skyrim.esm|701")["entries"], json::array({ Entry("Skyrim.esm|500", 1, 1) }));
	const auto& bandits = g.Dumped("Skyrim.esm|800");
	EXPECT_EQ(bandits["entries"], json::array());
	EXPECT_EQ(bandits["listFlags"], 0);

	EXPECT_THAT(g.ChangeLines(),
		ElementsAre("leveled Lists 00000700 all forms of 00000500 have been replaced by 00000502. Total replaced: 2",
			"leveled Lists 00000700 removed item 00000501 with keyword 00000100 KwJunk ", "leveled lists 00000700 set to Use All",
			"leveled Lists 00000700 Form 00000502 already exists", "leveled Lists 00000700 added once Form 00000501",
			"leveled lists 00000700 added global variable chance 00000110", "leveled Lists 00000700 set chance of none to 30",
			"leveled Lists 00000700 all matching forms of 00000502 have their count multiplied by 0.5. Total changes: 2",
			"leveled Lists 00000701 added Form 00000500",
			"leveled Lists 00000800 level < 5 removed Form 00000600", "leveled Lists 00000800 is now empty",
			"leveled lists 00000800 cleared all flags"));
}

// A list whose entry count differs from its block's count word is read as
// the smaller of the two, never past the block; a change that writes back
// leaves a block whose count word is the new entry count (a new block, or the
// old one when the length is its own). The dump shows both counts.
TEST(LeveledListEndToEnd, AnEntryCountThatDiffersFromItsBlock)
{
	struct Case
	{
		const char* type;
		const char* id;
		json block;
		int entryCount;
		const char* changes;
		json blockAfter;
		int entryCountAfter;
		std::vector<std::string> lines;
	};
	const json five = json::array({ Entry("Skyrim.esm|500", 1, 1), Entry("Skyrim.esm|501", 3, 1), Entry("Skyrim.esm|500", 8, 1),
		Entry("Skyrim.esm|502", 9, 1), Entry("Skyrim.esm|502", 10, 1) });
	const json firstThree = json::array({ five[0], five[1], five[2] });
	const Case cases[] = {
		// Three of five read; one added: a new block of four.
		{ "LVLI", "Skyrim.esm|710", five, 3, "addToLLs=Skyrim.esm|501~2",
			json::array({ Entry("Skyrim.esm|500", 1, 1), Entry("Skyrim.esm|501", 2, 1), Entry("Skyrim.esm|501", 3, 1), Entry("Skyrim.esm|500", 8, 1) }),
			4, { "leveled Lists 00000710 added Form 00000501" } },
		// The entries past the count are not read, so none is replaced; the
		// three read are written back as a block of three.
		{ "LVLI", "Skyrim.esm|711", five, 3, "formsToReplace=Skyrim.esm|502~Skyrim.esm|501", firstThree, 3,
			{ "leveled Lists 00000711 all forms of 00000502 have been replaced by 00000501. Total replaced: 0" } },
		// A change that reads no entries leaves both counts.
		{ "LVLI", "Skyrim.esm|712", five, 3, "chanceNone=10", five, 3, { "leveled Lists 00000712 set chance of none to 10" } },
		// A count above the block: the block's two entries are read.
		{ "LVLI", "Skyrim.esm|713", json::array({ Entry("Skyrim.esm|500", 5, 1), Entry("Skyrim.esm|501", 1, 1) }), 5, "addToLLs=Skyrim.esm|502~3",
			json::array({ Entry("Skyrim.esm|501", 1, 1), Entry("Skyrim.esm|502", 3, 1), Entry("Skyrim.esm|500", 5, 1) }), 3,
			{ "leveled Lists 00000713 added Form 00000502" } },
		// A count above the block, written back at the block's length: the
		// block is kept and the count becomes its own.
		{ "LVLN", "Skyrim.esm|810", json::array({ Entry("Skyrim.esm|600", 5, 1), Entry("Skyrim.esm|601", 1, 1), Entry("Skyrim.esm|600", 2, 1) }),
			9, "formsToReplace=Skyrim.esm|600~Skyrim.esm|602",
			json::array({ Entry("Skyrim.esm|601", 1, 1), Entry("Skyrim.esm|602", 2, 1), Entry("Skyrim.esm|602", 5, 1) }), 3,
			{ "leveled Lists 00000810 all forms of 00000600 have been replaced by 00000602. Total replaced: 2" } },
		// A count of 0 over a block: no entry read, so the one added is the list's only one.
		{ "LVLN", "Skyrim.esm|811", json::array({ Entry("Skyrim.esm|600", 1, 1), Entry("Skyrim.esm|601", 4, 1) }), 0, "addToLLs=Skyrim.esm|602~7",
			json::array({ Entry("Skyrim.esm|602", 7, 1) }), 1, { "leveled Lists 00000811 added Form 00000602" } },
	};

	HostGame g;
	BuildGame(g);
	g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|601" }, { "name", "Bandit Chief" } });
	g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|602" }, { "name", "Bandit Outlaw" } });
	std::string lines;
	std::vector<std::string> expected;
	for (const auto& c : cases) {
		auto list = List(c.type, c.id, ("LCount" + std::string(c.id).substr(11)).c_str(), c.block);
		list["entryCount"] = c.entryCount;
		g.Form(std::move(list));
		lines += std::string(c.type == std::string("LVLI") ? "filterByLLs=" : "filterByLLNPCs=") + c.id + ":" + c.changes + "\n";
		expected.insert(expected.end(), c.lines.begin(), c.lines.end());
	}
	g.Config("leveledList/a.ini", lines);
	ASSERT_TRUE(g.Run());
	for (const auto& c : cases) {
		SCOPED_TRACE(c.id);
		const auto& list = g.Dumped(c.id);
		EXPECT_EQ(list["entries"], c.blockAfter);
		EXPECT_EQ(list["entryCount"], c.entryCountAfter);
	}
	EXPECT_EQ(g.ChangeLines(), expected);
}
}
}
