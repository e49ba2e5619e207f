// The location patcher end to end: the host runs a small game folder, the log
// and the dumped locations are checked.
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_location_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace
{
	// Builds one LCTN form. The last four arguments are json rather than strings so that nullptr
	// can stand for a missing reference and an array for the keywords; they are taken by value and
	// moved into the result.
	json Location(const std::string& id, const std::string& editorID, const std::string& name, json keywords, json parent, json crime,
		json music)
	{
		// Each inner pair starts with a string, so the json library reads the whole braced list as
		// an object and not as an array of arrays.
		return { { "type", "LCTN" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "keywords", std::move(keywords) },
			{ "parentLocation", std::move(parent) }, { "unreportedCrimeFaction", std::move(crime) }, { "musicType", std::move(music) } };
	}

	// Tamriel, a hold below it, a city and a dungeon in the hold, a deleted
	// location and a mod's village.
	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		// Keywords carry editor IDs because the config lines name them that way, while the
		// expected dumps list them by form id: LocTypeCity in a line is Skyrim.esm|100 in a dump.
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "LocTypeCity" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "LocTypeDungeon" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "LocTypeHold" } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|200" }, { "name", "Whiterun Crime" } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|201" }, { "name", "Riften Crime" } });
		g.Form({ { "type", "MUSC" }, { "id", "Skyrim.esm|300" }, { "editorId", "MUSTown" } });
		g.Form({ { "type", "MUSC" }, { "id", "Skyrim.esm|301" }, { "editorId", "MUSDungeon" } });
		// The root of the parent chain: 402 and 403 lead to 401, 401 leads to 400, and 400 has no
		// parent, so a walk upwards ends here.
		g.Form(Location("Skyrim.esm|400", "TamrielLocation", "Tamriel", json::array(), nullptr, nullptr, nullptr));
		g.Form(Location("Skyrim.esm|401", "WhiterunHoldLocation", "Whiterun Hold", json::array({ "Skyrim.esm|102" }), "Skyrim.esm|400",
			"Skyrim.esm|200", nullptr));
		g.Form(Location("Skyrim.esm|402", "WhiterunLocation", "Whiterun", json::array({ "Skyrim.esm|100" }), "Skyrim.esm|401", "Skyrim.esm|200",
			"Skyrim.esm|300"));
		// The dungeon has no crime faction and the city has one, so a filter on faction 200 must
		// tell apart two locations with the same parent.
		g.Form(Location("Skyrim.esm|403", "BleakFallsLocation", "Bleak Falls", json::array({ "Skyrim.esm|101" }), "Skyrim.esm|401", nullptr,
			"Skyrim.esm|301"));
		// It carries LocTypeCity, so the keyword OR case would list it too if the scan did not
		// pass over deleted locations.
		auto deleted = Location("Skyrim.esm|404", "OldLocation", "Old", json::array({ "Skyrim.esm|100" }), nullptr, nullptr, nullptr);
		deleted["deleted"] = true;
		g.Form(deleted);
		// Shares the local id 400 with Tamriel, so a mix-up of plugins would show. It is the one
		// location with both the city and the hold keyword, which makes it the sole match when a
		// line asks for both.
		g.Form(Location("Mod.esp|400", "ModVillageLocation", "Village", json::array({ "Skyrim.esm|100", "Skyrim.esm|102" }), "Skyrim.esm|400",
			nullptr, "Skyrim.esm|300"));
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableLocationPatching=1\n");
	}
}

// Every line sets the name to M as a mark, and no location starts with that name, so the locations
// named M after the run are those the line selected.
TEST(LocationEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
	};
	// What a line without any filter reaches: the five locations that are not deleted.
	const std::set<std::string> allLive = { "Skyrim.esm|400", "Skyrim.esm|401", "Skyrim.esm|402", "Skyrim.esm|403", "Mod.esp|400" };
	// Filters of different kinds add up: whiterun in the editor ID gives 401 and 402, music 301
	// adds 403. Within one AND list all known keywords must hold; LocTypeCity,Missing,LocTypeHold
	// passes over the unknown one and leaves the village, the only location with both. A list with
	// nothing but an unknown keyword selects nothing, unlike a line with no filter, which selects
	// all live locations. Plugin names keep their letter case, editor ID parts do not.
	const Case cases[] = {
		{ "fullName=~M~", allLive },
		{ "filterByLocations=Skyrim.esm|404:fullName=~M~", { "Skyrim.esm|404" } },
		// Neither the gate nor an exclusion applies to the direct list.
		{ "filterByLocations=Skyrim.esm|402:filterByModNames=Mod.esp:filterByLocationsExcluded=Skyrim.esm|402:fullName=~M~", { "Skyrim.esm|402" } },
		{ "filterByModNames=Mod.esp:fullName=~M~", { "Mod.esp|400" } },
		{ "filterByModNames=mod.esp:fullName=~M~", {} },
		{ "filterByMusicType=Skyrim.esm|300:fullName=~M~", { "Skyrim.esm|402", "Mod.esp|400" } },
		{ "filterByUnreportedCrimeFaction=Skyrim.esm|200:fullName=~M~", { "Skyrim.esm|401", "Skyrim.esm|402" } },
		{ "filterByParentLocation=Skyrim.esm|401:fullName=~M~", { "Skyrim.esm|402", "Skyrim.esm|403" } },
		{ "filterByParentLocation=Skyrim.esm|100:fullName=~M~", {} },
		{ "filterByKeywords=Missing:fullName=~M~", {} },
		{ "filterByKeywords=Missing:filterByMusicType=Skyrim.esm|301:fullName=~M~", { "Skyrim.esm|403" } },
		{ "filterByKeywords=LocTypeCity,Missing,LocTypeHold:fullName=~M~", { "Mod.esp|400" } },
		{ "filterByKeywordsOr=LocTypeCity,LocTypeDungeon:filterByKeywordsExcluded=LocTypeHold:fullName=~M~", { "Skyrim.esm|402", "Skyrim.esm|403" } },
		{ "filterByEditorIdContains=WHITERUN:fullName=~M~", { "Skyrim.esm|401", "Skyrim.esm|402" } },
		{ "filterByEditorIdContains=whiterun:filterByMusicType=Skyrim.esm|301:fullName=~M~",
			{ "Skyrim.esm|401", "Skyrim.esm|402", "Skyrim.esm|403" } },
		{ "filterByEditorIdContainsOr=bleak,village:filterByEditorIdContainsExcluded=mod:fullName=~M~", { "Skyrim.esm|403" } },
		{ "filterByMusicType=Skyrim.esm|300:filterByLocationsExcluded=Mod.esp|400:fullName=~M~", { "Skyrim.esm|402" } },
		{ "filterByEditorIdContainsExcluded=zzz, ,yyy:fullName=~M~", {} },
	};
	for (const auto& c : cases) {
		// A new game for each line, since a name set by one line would count as a mark for the
		// next.
		HostGame g;
		BuildGame(g);
		g.Config("location/a.ini", std::string(c.line) + "\n");
		// A failed run ends the whole test, because there would be no dump worth comparing; the
		// streamed line tells which case it was.
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(g.Marked("LCTN", "name", "M"), c.patched) << c.line;
	}
}

TEST(LocationEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// Each line lists one location directly. The clauses stand in a different order from the
	// expected log, which shows that the patcher's own order decides. Skyrim.esm|300 is a music
	// type, so as a keyword it is neither added nor logged. The colon between the tildes belongs
	// to the name and does not end the clause. The third line holds values that change nothing: a
	// keyword as parent, the word none as faction and a name of blanks.
	g.Config("location/a.ini",
		"filterByLocations=Skyrim.esm|402:parentLocation=Skyrim.esm|400:unreportedCrimeFaction=null:musicType=Skyrim.esm|301:"
		"fullName=~City: Whiterun~:keywordsToAdd=LocTypeCity,LocTypeHold,Skyrim.esm|300:keywordsToRemove=LocTypeCity,LocTypeDungeon\n"
		"filterByLocations=Skyrim.esm|403:musicType=null:unreportedCrimeFaction=Skyrim.esm|201:parentLocation=null:keywordsToAdd=LocTypeDungeon\n"
		"filterByLocations=Skyrim.esm|401:musicType=NULL:parentLocation=Skyrim.esm|100:unreportedCrimeFaction=none:fullName=~  ~\n");
	ASSERT_TRUE(g.Run());
	const auto& city = g.Dumped("Skyrim.esm|402");
	EXPECT_EQ(city["name"], "City: Whiterun");
	// Removal runs before adding: the list starts as 100, loses 100, then gains 100 and 102. In
	// the other order LocTypeCity would be gone.
	EXPECT_EQ(city["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|102" }));
	EXPECT_EQ(city["musicType"], "Skyrim.esm|301");
	EXPECT_EQ(city["parentLocation"], "Skyrim.esm|400");
	EXPECT_EQ(city["unreportedCrimeFaction"], nullptr);
	const auto& dungeon = g.Dumped("Skyrim.esm|403");
	EXPECT_EQ(dungeon["keywords"], json::array({ "Skyrim.esm|101" }));
	EXPECT_EQ(dungeon["musicType"], nullptr);
	EXPECT_EQ(dungeon["parentLocation"], nullptr);
	EXPECT_EQ(dungeon["unreportedCrimeFaction"], "Skyrim.esm|201");
	const auto& hold = g.Dumped("Skyrim.esm|401");
	// The hold keeps its name, parent and faction, and the log below has no line for 401.
	EXPECT_EQ(hold["name"], "Whiterun Hold");
	EXPECT_EQ(hold["parentLocation"], "Skyrim.esm|400");
	EXPECT_EQ(hold["unreportedCrimeFaction"], "Skyrim.esm|200");
	// ElementsAre wants exactly these lines in this order, trailing blanks included. A removal is
	// logged even for LocTypeDungeon, which the city never had, and the name line still shows the
	// old name in front.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("location formid: 00000402 removed keyword 00000100 LocTypeCity ",
									 "location formid: 00000402 removed keyword 00000101 LocTypeDungeon ",
									 "location formid: 00000402 added keyword 00000100 LocTypeCity ",
									 "location formid: 00000402 added keyword 00000102 LocTypeHold ",
									 "location formid: 00000402 Whiterun changed fullname to City: Whiterun",
									 "location formid: 00000402 changed musicType to 00000301",
									 "location formid: 00000402 changed parentLoc to 00000400",
									 "location formid: 00000402 cleared unreportedCrimeFaction (set to null)",
									 "location formid: 00000403 added keyword 00000101 LocTypeDungeon ",
									 "location 00000403 changed musicType to null", "location formid: 00000403 changed parentLoc to null",
									 "location 00000403 changed unreportedCrimeFaction to 00000201"));
}

// A parent that is the location itself or stands below it is refused, so that
// walking parents ends; a sibling is taken.
TEST(LocationEndToEnd, ParentThatWouldMakeACycleIsRefused)
{
	HostGame g;
	BuildGame(g);
	// The lines work on the state the earlier ones left. Tamriel under 402 fails because 402 leads
	// by 401 back to 400; 401 under itself fails at once. 403 under 402 is taken, as 402, 401, 400
	// never meets 403. The last line fails because 403 now leads by 402 to 401.
	g.Config("location/a.ini",
		"filterByLocations=Skyrim.esm|400:parentLocation=Skyrim.esm|402\n"
		"filterByLocations=Skyrim.esm|401:parentLocation=Skyrim.esm|401\n"
		"filterByLocations=Skyrim.esm|403:parentLocation=Skyrim.esm|402\n"
		"filterByLocations=Skyrim.esm|401:parentLocation=Skyrim.esm|403\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["parentLocation"], nullptr);
	EXPECT_EQ(g.Dumped("Skyrim.esm|401")["parentLocation"], "Skyrim.esm|400");
	EXPECT_EQ(g.Dumped("Skyrim.esm|403")["parentLocation"], "Skyrim.esm|402");
	// A refusal leaves no change line; it shows up among the warnings alone.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("location formid: 00000403 changed parentLoc to 00000402"));
	EXPECT_THAT(g.Messages("warning"), ElementsAre("location formid: 00000400 parentLoc 00000402 refused: it would make a cycle",
										"location formid: 00000401 parentLoc 00000401 refused: it would make a cycle",
										"location formid: 00000401 parentLoc 00000403 refused: it would make a cycle"));
}
}
}
