// The encounter-zone patcher end to end: the host runs a small game folder,
// the log and the dumped zones are checked.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_encounterzone_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using json = nlohmann::ordered_json;

namespace
{
	// The ID pairs a plugin name with a hex number local to that plugin. Every zone starts with a
	// null location, so a test that needs one overwrites the key afterwards.
	json Zone(const std::string& id, const std::string& editorID, int minLevel, int maxLevel)
	{
		return { { "type", "ECZN" }, { "id", id }, { "editorId", editorID }, { "minLevel", minLevel }, { "maxLevel", maxLevel },
			{ "location", nullptr } };
	}

	// No zone here starts with a minLevel of 77, the value the selection test writes, so a 77
	// found after a run must come from the patcher.
	void BuildGame(HostGame& g)
	{
		// The order of these two calls shows in the log: Skyrim.esm comes first and its forms
		// print as 00000500, Mod.esp comes second and its zone 500 prints as 01000500.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "LocTypeCity" } });
		g.Form({ { "type", "LCTN" }, { "id", "Skyrim.esm|300" }, { "editorId", "WhiterunLocation" } });
		g.Form(Zone("Skyrim.esm|500", "BanditCampZone", 50, 0));
		g.Form(Zone("Skyrim.esm|501", "DragonLairZone", -100, 60));
		g.Form(Zone("Skyrim.esm|502", "CaveZone", 0, 10));
		// A deleted zone keeps its form, so the tests can tell the ways of reaching it apart: a
		// scan passes over it, while a line that lists its ID, and the unlevel feature, still
		// change it.
		auto deleted = Zone("Skyrim.esm|503", "OldZone", 0, 0);
		deleted["deleted"] = true;
		g.Form(deleted);
		// Shares the local number 500 with BanditCampZone, so a match that ignored the plugin name
		// would pick the wrong zone.
		g.Form(Zone("Mod.esp|500", "ModCaveZone", 1, 2));
	}
}

TEST(EncounterZoneEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
	};
	// A zone listed by ID is patched whatever the other filters say, even when it is deleted,
	// excluded or from another mod. Beside such a list a mod-name filter selects nothing more, but
	// an editor-ID filter still scans and adds its matches. Without a list, filters narrow each
	// other: "bandit,dragon" finds zones 500 and 501, and excluding "lair" drops DragonLairZone.
	// Letter case is ignored.
	const Case cases[] = {
		{ "minLevel=77", { "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502", "Mod.esp|500" } },
		{ "filterByEncounterZones=Skyrim.esm|503:filterByModNames=Mod.esp:minLevel=77", { "Skyrim.esm|503" } },
		{ "filterByEncounterZones=Skyrim.esm|500:filterByEncounterZonesExcluded=Skyrim.esm|500:filterByEditorIdContainsExcluded=bandit:minLevel=77",
			{ "Skyrim.esm|500" } },
		{ "filterByModNames=Mod.esp:minLevel=77", { "Mod.esp|500" } },
		{ "filterByEditorIdContains=CAVE:minLevel=77", { "Skyrim.esm|502", "Mod.esp|500" } },
		{ "filterByEditorIdContains=cave:filterByModNames=Skyrim.esm:minLevel=77", { "Skyrim.esm|502" } },
		{ "filterByEditorIdContainsOr=bandit,dragon:filterByEditorIdContainsExcluded=lair:minLevel=77", { "Skyrim.esm|500" } },
		{ "filterByEditorIdContains=cave:filterByEncounterZonesExcluded=Mod.esp|500:minLevel=77", { "Skyrim.esm|502" } },
		{ "filterByEncounterZones=Skyrim.esm|500:filterByEditorIdContains=cave:minLevel=77", { "Skyrim.esm|500", "Skyrim.esm|502", "Mod.esp|500" } },
	};
	for (const auto& c : cases) {
		// Each line gets a fresh game, since a zone set to 77 by one line would look selected by
		// the next.
		HostGame g;
		BuildGame(g);
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableEncounterZonePatching=1\n");
		g.Config("encounterzone/a.ini", std::string(c.line) + "\n");
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(g.Marked("ECZN", "minLevel"), c.patched) << c.line;
	}
}

// One zone per case: its levels before, the line, its levels after and the lines logged.
TEST(EncounterZoneEndToEnd, LevelArithmeticAndLocation)
{
	struct Case
	{
		int minBefore, maxBefore;
		const char* changes;
		int minAfter, maxAfter;
		std::vector<std::string> lines;  // after the zone's FormID and editor ID
		// A null pointer stands for no location, before or after the run.
		const char* locationBefore = nullptr;
		const char* locationAfter = nullptr;
	};
	// Levels stay within -128 to 127. An operand outside that range is refused, while a result
	// outside it is clamped: 50+100 gives 127, and 3*-128 gives -128. Set, add and multiply apply
	// in that order: 10, 15, 30. A multiplier loses its fraction first, so 10*2.9 gives 20, not
	// 29. Text that is no number changes and logs nothing. A location that names a keyword is
	// ignored, but the rest of its line still applies. Only lowercase "null" removes a location.
	const Case cases[] = {
		{ 0, 0, "minLevel=200", 0, 0, { "minLevel out of bound" } },
		{ 0, 0, "minLevel=-5", -5, 0, { "changed minLevel -5" } },
		{ 0, 0, "minLevel=10:minLevelAdd=5:minLevelMult=2", 30, 0,
			{ "changed minLevel 10", "changed(added) minLevel 15", "changed(mult) minLevel 30" } },
		{ 50, 0, "minLevelAdd=100", 127, 0, { "changed(added) minLevel 127" } },
		// The operand is checked, not the sum.
		{ -100, 0, "minLevelAdd=200", -100, 0, { "minLevelAdd value out of bounds" } },
		{ 3, 0, "minLevelMult=-128", -128, 0, { "changed(mult) minLevel -128" } },
		{ 0, 10, "maxLevelMult=2.9", 0, 20, { "changed(mult) maxLevel 20" } },
		{ 0, 10, "maxLevelMult=0.5", 0, 0, { "changed(mult) maxLevel 0" } },
		{ 0, 10, "maxLevelMult=abc:maxLevelAdd=x1", 0, 10, {} },
		{ 0, 10, "maxLevel=4294967296", 0, 10, { "maxLevel out of bound" } },
		{ 0, 10, "maxLevelAdd=-128:maxLevelMult=128", 0, -118, { "changed(added) maxLevel -118", "maxLevelMult out of bound" } },
		// Nothing keeps the minimum at or below the maximum.
		{ 0, 10, "minLevel=100:maxLevel=5", 100, 5, { "changed minLevel 100", "changed maxLevel 5" } },
		{ 0, 0, "location=Skyrim.esm|300", 0, 0, { "set location 00000300 WhiterunLocation" }, nullptr, "Skyrim.esm|300" },
		{ 0, 0, "location=Skyrim.esm|100:maxLevelAdd=1", 0, 1, { "changed(added) maxLevel 1" } },
		{ 0, 0, "location=NULL", 0, 0, {}, "Skyrim.esm|300", "Skyrim.esm|300" },
		{ 0, 0, "location=null", 0, 0, { "removed location" }, "Skyrim.esm|300", nullptr },
	};
	// One game serves all the cases, because each config line lists only its own zone.
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.data["editorIdProvider"] = true;
	g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "LocTypeCity" } });
	g.Form({ { "type", "LCTN" }, { "id", "Skyrim.esm|300" }, { "editorId", "WhiterunLocation" } });
	std::string config;
	std::vector<std::string> expected;
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		const auto& c = cases[i];
		// Case 10, counted from 0, gets the ID Skyrim.esm|60A. The expected log lines below must
		// use the same sum, printed as 0000060A.
		const auto id = fmt::format("Skyrim.esm|{:X}", 0x600 + i);
		auto zone = Zone(id, fmt::format("Zone{}", i), c.minBefore, c.maxBefore);
		// The guard keeps a null char pointer from being turned into a JSON string; the zone then
		// keeps its null location.
		if (c.locationBefore) {
			zone["location"] = c.locationBefore;
		}
		g.Form(zone);
		config += fmt::format("filterByEncounterZones={}:{}\n", id, c.changes);
		// A case without lines adds nothing here, so the exact comparison at the end also proves
		// that it logged nothing.
		for (const auto& line : c.lines) {
			expected.push_back(fmt::format("encounterzone formid: {:08X} Zone{} {}", 0x600 + i, i, line));
		}
	}
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableEncounterZonePatching=1\n");
	g.Config("encounterzone/a.ini", config);
	ASSERT_TRUE(g.Run());
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		const auto& zone = g.Dumped(fmt::format("Skyrim.esm|{:X}", 0x600 + i));
		EXPECT_EQ(zone["minLevel"], cases[i].minAfter) << cases[i].changes;
		EXPECT_EQ(zone["maxLevel"], cases[i].maxAfter) << cases[i].changes;
		// Both branches are made json so that they share a type, and the null pointer never
		// reaches the string conversion.
		EXPECT_EQ(zone["location"], cases[i].locationAfter ? json(cases[i].locationAfter) : json(nullptr)) << cases[i].changes;
	}
	// The order counts too: changes must be logged in the order of the config lines, and within a
	// line in the order its case lists.
	EXPECT_THAT(g.ChangeLines(), ElementsAreArray(expected));
}

// With the unlevel feature the zones' maximum is set after the last patcher,
// over what this patcher stored, and its lines follow the patcher's. A zone
// listed and found by the scan takes its addition twice.
TEST(EncounterZoneEndToEnd, UnlevelRunsAfterThePatcher)
{
	HostGame g;
	BuildGame(g);
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableEncounterZonePatching=1\n[Features]\niEnableUnlevelNPCs=1\n");
	// CaveZone starts at 0 and is reached twice: 0+3 is 3 by the list, then 3+3 is 6 by the scan.
	// ModCaveZone is only scanned, so 1+3 is 4. Setting maxLevel twice still gives 20.
	g.Config("encounterzone/a.ini", "filterByEncounterZones=Skyrim.esm|502:filterByEditorIdContains=cave:maxLevel=20:minLevelAdd=3\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["minLevel"], 6);
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["maxLevel"], 127);
	EXPECT_EQ(g.Dumped("Mod.esp|500")["minLevel"], 4);
	EXPECT_EQ(g.Dumped("Mod.esp|500")["maxLevel"], 127);
	const auto lines = g.ChangeLines();
	// Six patcher lines, two for each of three applications, and five unlevel lines, one for each
	// zone. This must stop the test on a mismatch, because the iterators below step six lines in.
	ASSERT_EQ(lines.size(), 11U);
	EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 6),
		ElementsAre("encounterzone formid: 00000502 CaveZone changed(added) minLevel 3", "encounterzone formid: 00000502 CaveZone changed maxLevel 20",
			"encounterzone formid: 00000502 CaveZone changed(added) minLevel 6", "encounterzone formid: 00000502 CaveZone changed maxLevel 20",
			"encounterzone formid: 01000500 ModCaveZone changed(added) minLevel 4", "encounterzone formid: 01000500 ModCaveZone changed maxLevel 20"));
	std::vector<std::string> unleveled(lines.begin() + 6, lines.end());
	// Sorted so that the test does not depend on the order in which the zones are unleveled. The
	// deleted zone 503 is among them.
	std::sort(unleveled.begin(), unleveled.end());
	EXPECT_THAT(unleveled, ElementsAre("Encounterzone 00000500 unleveled.", "Encounterzone 00000501 unleveled.", "Encounterzone 00000502 unleveled.",
							   "Encounterzone 00000503 unleveled.", "Encounterzone 01000500 unleveled."));
}
}
}
