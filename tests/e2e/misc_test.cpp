// The miscellaneous-item patcher end to end: the host runs a small game
// folder, the log and the dumped forms are checked.
#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_misc_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	// Every item weighs 1, so a changed weight is easy to tell: weightMult=3 must give 3. The
	// keywords come as json, and an item without keywords passes json::array() so that the field
	// is still a list.
	json Misc(const std::string& id, const std::string& editorID, const std::string& name, int value, json keywords)
	{
		return { { "type", "MISC" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "weight", 1 }, { "value", value },
			{ "keywords", keywords } };
	}

	// Five items over three loaded plugins (one light); one deleted, one overridden.
	void BuildGame(HostGame& g, bool provider = true)
	{
		// Skyrim.esm loads first, so its forms keep a 00 prefix in the log: Skyrim.esm|500 is
		// written as 00000500.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.Plugin("Light.esl", true);
		g.data["editorIdProvider"] = provider;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwA" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwB" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "KwC" } });
		// The texture set and the sound also serve as forms of the wrong type: the first where a
		// filter wants a keyword, the second where keywordsToAdd does.
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|200" } });
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|300" }, { "editorId", "Up" } });
		auto gold = Misc("Skyrim.esm|500", "Gold001", "Gold", 10, { "Skyrim.esm|100" });
		gold["alternateTextures"] = json::array({ { { "textureSet", "Skyrim.esm|200" }, { "name3D", "a" }, { "index3D", 3 } } });
		g.Form(gold);
		auto ingot = Misc("Skyrim.esm|501", "IngotIron", "Iron Ingot", 7, { "Skyrim.esm|100", "Skyrim.esm|101" });
		// An override does not change where an item belongs. filterByModNames=Skyrim.esm still
		// selects the ingot, and filterByModNames=Mod.esp does not.
		ingot["overrides"] = { "Mod.esp" };
		g.Form(ingot);
		g.Form(Misc("Mod.esp|500", "ModTankard", "Tankard", 1, { "Skyrim.esm|102" }));
		auto deleted = Misc("Skyrim.esm|503", "DeletedIngot", "Deleted", 1, { "Skyrim.esm|100" });
		// The scan passes over a deleted item, but filterByMiscs naming it directly still patches
		// it.
		deleted["deleted"] = true;
		g.Form(deleted);
		g.Form(Misc("Light.esl|801", "LightGem", "Gem", 1, json::array()));
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableMiscPatching=1\n");
	}
}

TEST(MiscEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		// The items expected to end with value 77. No item starts with that value (they hold 10, 7
		// and 1), so a marked item was changed by the line.
		std::set<std::string> patched;
		int excludedLines = 0;
	};
	const std::set<std::string> allLive = { "Skyrim.esm|500", "Skyrim.esm|501", "Mod.esp|500", "Light.esl|801" };
	// A name that resolves to nothing is dropped from a list: KwA,Missing selects as KwA does. A
	// list left with no usable keyword selects nothing rather than everything. Plugin names
	// compare with case, editor-ID parts without it. In the second case the direct list overrides
	// the exclusion, and the plugin filter beside it does not bring in Mod.esp|500.
	const Case cases[] = {
		{ "value=77", allLive },
		{ "filterByMiscs=Skyrim.esm|503:filterByModNames=Mod.esp:filterByMiscsExcluded=Skyrim.esm|503:value=77", { "Skyrim.esm|503" } },
		{ "filterByModNames=Skyrim.esm:value=77", { "Skyrim.esm|500", "Skyrim.esm|501" } },
		{ "filterByModNames=skyrim.esm:value=77", {} },
		{ "filterByKeywords=KwA,Missing:value=77", { "Skyrim.esm|500", "Skyrim.esm|501" } },
		{ "filterByKeywords=KwC,KwA:value=77", {} },
		{ "filterByKeywords=Missing,Skyrim.esm|200:value=77", {} },
		{ "filterByKeywordsOr=KwC,KwB:value=77", { "Skyrim.esm|501", "Mod.esp|500" } },
		{ "filterByKeywords=KwA:filterByKeywordsOr=KwB:value=77", { "Skyrim.esm|501" } },
		{ "filterByKeywordsOr=KwA:filterByKeywordsExcluded=KwB:value=77", { "Skyrim.esm|500" } },
		{ "filterByEditorIdContains=INGOT:value=77", { "Skyrim.esm|501" } },
		{ "filterByEditorIdContainsOr=gold,tank:filterByEditorIdContainsExcluded=mod:value=77", { "Skyrim.esm|500" } },
		// The alternate-texture group selects even where the editor ID fails.
		{ "filterByAlternateTextures=Skyrim.esm|200:filterByEditorIdContains=zzz:value=77", { "Skyrim.esm|500" } },
		{ "filterByMiscs=Mod.esp|500:filterByKeywords=KwA:value=77", { "Mod.esp|500", "Skyrim.esm|500", "Skyrim.esm|501" } },
		// The exclusion is reported for every item it names that passed the gate.
		{ "filterByKeywords=KwB:filterByMiscsExcluded=Skyrim.esm|500,Skyrim.esm|501:value=77", {}, 2 },
		{ "filterByModNames=Mod.esp:filterByMiscsExcluded=Skyrim.esm|500:value=77", { "Mod.esp|500" } },
	};
	for (const auto& c : cases) {
		// A new game for each line, so that no value of 77 carries over from the line before.
		HostGame g;
		BuildGame(g);
		g.Config("misc/a.ini", std::string(c.line) + "\n");
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(g.Marked("MISC"), c.patched) << c.line;
		const auto info = g.Messages("info");
		EXPECT_EQ(std::count(info.begin(), info.end(), "Misc Excluded."), c.excludedLines) << c.line;
	}
}

// Without the editor-ID provider every editor ID is empty.
TEST(MiscEndToEnd, EditorIDFiltersWithoutTheProvider)
{
	// A wanted text is not found in an empty editor ID, so both forms of the filter select
	// nothing.
	for (const char* line : { "filterByEditorIdContains=gold:value=77", "filterByEditorIdContainsOr=gold:value=77" }) {
		HostGame g;
		BuildGame(g, false);
		g.Config("misc/a.ini", std::string(line) + "\n");
		ASSERT_TRUE(g.Run()) << line;
		EXPECT_TRUE(g.Marked("MISC").empty()) << line;
	}
	HostGame g;
	BuildGame(g, false);
	// The exclusion has the opposite result: an empty editor ID does not contain the text, so
	// nothing is excluded and the four items that are not deleted are patched.
	g.Config("misc/a.ini", "filterByEditorIdContainsExcluded=gold:value=77\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Marked("MISC").size(), 4U);
}

TEST(MiscEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// The changes are written in roughly the reverse of the order they are applied in, to show
	// that the patcher's own order counts. The tildes around the name keep its colon from ending
	// the field.
	g.Config("misc/a.ini",
		"filterByMiscs=Skyrim.esm|500:alternateTexturesToAdd=Skyrim.esm|200~b~1:alternateTexturesClear=false:model=g.nif:"
		"fullName=~Gold: Coin~:keywordsToRemove=KwB:keywordsToAdd=KwA,KwC,Skyrim.esm|300:pickUpSound=Up:putDownSound=KwA:"
		"valueMult=0.55:value=10:weightMult=3:weight=abc\n"
		"filterByMiscs=Skyrim.esm|501:value=7:valueMult=-0.5:alternateTexturesToRemove=Skyrim.esm|200\n");
	ASSERT_TRUE(g.Run());
	const auto& gold = g.Dumped("Skyrim.esm|500");
	// value=10 is applied before valueMult: 10 * 0.55 = 5.5 gives 6. The ingot's 7 * -0.5 = -3.5
	// gives -3, so a half goes up, not away from zero.
	EXPECT_EQ(gold["value"], 6);
	// weight=abc is passed over without a log line, so the multiplier works on the starting
	// weight: 1 * 3 = 3.
	EXPECT_EQ(gold["weight"], 3);
	// KwA was held and is not doubled, and the sound is not a keyword and is left out. KwB was
	// never held, yet its removal is logged.
	EXPECT_EQ(gold["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|102" }));
	EXPECT_EQ(gold["pickupSound"], "Skyrim.esm|300");
	// KwA is not a sound, so the field stays null and no line is written.
	EXPECT_EQ(gold["putdownSound"], nullptr);
	// The clearing runs although its value is false, and it runs before the adding, so the entry
	// named a is gone and the new one remains.
	EXPECT_EQ(gold["alternateTextures"], json::parse(R"([{"textureSet":"Skyrim.esm|200","name3D":"b","index3D":1}])"));
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["value"], -3);
	EXPECT_THAT(g.Messages("critical"), ElementsAre("misc formid: 00000501 Iron Ingot alternateTexture not removed 00000200"));
	// A line carries the name the item has at that moment: Gold up to the renaming, Gold: Coin
	// after it.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("misc formid: 00000500 Gold changed value 10",
							  "misc formid: 00000500 Gold multiplied weight 3",
							  "misc formid: 00000500 Gold multiplied value 6",
							  "misc formid: 00000500 Gold changed pickUpSound 00000300",
							  // Logged also for the keyword the item already held.
							  "misc formid: 00000500 added keyword 00000100 KwA ",
							  "misc formid: 00000500 added keyword 00000102 KwC ",
							  "misc formid: 00000500 removed keyword 00000101 KwB ",
							  "misc formid: 00000500 Gold changed fullname to Gold: Coin",
							  "misc formid: 00000500 Gold: Coin changed model path g.nif",
							  "misc formid: 00000500 Gold: Coin cleared all alternate textures",
							  "misc formid: 00000500 Gold: Coin changed alternate textures 00000200 name3d b index3d 1",
							  "misc formid: 00000501 Iron Ingot changed value 7",
							  "misc formid: 00000501 Iron Ingot multiplied value -3"));
}

// Listed and selected by the scan, an item is patched twice; a later file sees
// what an earlier one changed.
TEST(MiscEndToEnd, DirectListScanAndLaterFiles)
{
	HostGame g;
	BuildGame(g);
	g.Config("misc/a.ini", "filterByMiscs=Skyrim.esm|500:filterByKeywords=KwA:valueMult=2\nfilterByMiscs=Light.esl|801:keywordsToAdd=KwB\n");
	g.Config("misc/b.ini", "filterByKeywords=KwB:weight=9\n");
	ASSERT_TRUE(g.Run());
	// Once for the direct list and once for the scan: 10 * 2 * 2 = 40. The ingot is reached by the
	// scan alone: 7 * 2 = 14.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["value"], 40);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["value"], 14);
	// The gem starts without keywords. It matches b.ini because the second line of a.ini gave it
	// KwB; gold has no KwB and keeps weight 1.
	EXPECT_EQ(g.Dumped("Light.esl|801")["weight"], 9);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["weight"], 9);
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["weight"], 1);
}
}
}
