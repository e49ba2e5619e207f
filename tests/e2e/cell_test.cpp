// The cell patcher end to end: the host runs a small game folder, the log and
// the dumped cells are checked.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_cell_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace
{
	// An interior cell with lighting, three exterior cells (one deleted) and a
	// cell of a mod, over plugins whose names the gates test.
	void BuildGame(HostGame& g)
	{
		// The order of this list sets the load index in the FormIDs: Skyrim.esm gives 00 and
		// Mod.esp 01, so Mod.esp|500 appears as 01000500 in the expected log lines. A plugin put
		// ahead of Mod.esp would break them. NightDawnGuard.esp and DawnWatch.esp share "dawn" but
		// not "guard" or "watch", which the two-word name gate cases need.
		for (const char* plugin : { "Skyrim.esm", "Mod.esp", "NightDawnGuard.esp", "DawnWatch.esp", "NorthWind.esm" }) {
			g.Plugin(plugin);
		}
		g.Form({ { "type", "ASPC" }, { "id", "Skyrim.esm|100" } });
		g.Form({ { "type", "ASPC" }, { "id", "Skyrim.esm|101" } });
		g.Form({ { "type", "MUSC" }, { "id", "Skyrim.esm|110" }, { "editorId", "MUSDungeon" } });
		g.Form({ { "type", "MUSC" }, { "id", "Skyrim.esm|111" }, { "editorId", "MUSTown" } });
		g.Form({ { "type", "REGN" }, { "id", "Skyrim.esm|120" } });
		g.Form({ { "type", "IMGS" }, { "id", "Skyrim.esm|130" } });
		g.Form({ { "type", "ECZN" }, { "id", "Skyrim.esm|140" } });
		g.Form({ { "type", "LCTN" }, { "id", "Skyrim.esm|150" } });
		g.Form({ { "type", "LGTM" }, { "id", "Skyrim.esm|160" } });
		// The same local ID as the template above, from another plugin, so the lighting template
		// gate can tell the two apart only by their mod.
		g.Form({ { "type", "LGTM" }, { "id", "NorthWind.esm|160" } });
		// The one cell here with interior lighting. The tests build on its start values: cell
		// flags 1 and inheritance flags 1 show which bits a line adds or takes away, and the
		// ambient bytes 1, 2, 3 show which colour parts it leaves alone.
		g.Form({ { "type", "CELL" }, { "id", "Skyrim.esm|500" }, { "editorId", "OldMill01" }, { "name", "Old Mill" }, { "cellFlags", 1 },
			{ "extraData", { { "acousticSpace", "Skyrim.esm|100" }, { "musicType", "Skyrim.esm|110" } } },
			{ "interiorLighting", { { "ambient", { 1, 2, 3, 0 } }, { "inheritanceFlags", 1 } } }, { "lightingTemplate", "NorthWind.esm|160" } });
		// Its last override is NightDawnGuard.esp, which holds both "dawn" and "guard". It has no
		// interior lighting, so lighting keys have nothing to write to here.
		g.Form({ { "type", "CELL" }, { "id", "Skyrim.esm|501" }, { "extraData", { { "skyRegion", "Skyrim.esm|120" } } },
			{ "lightingTemplate", "Skyrim.esm|160" }, { "overrides", { "NightDawnGuard.esp" } } });
		g.Form({ { "type", "CELL" }, { "id", "Skyrim.esm|502" }, { "extraData", { { "imageSpace", "Skyrim.esm|130" } } },
			{ "overrides", { "DawnWatch.esp" } } });
		g.Form({ { "type", "CELL" }, { "id", "Skyrim.esm|503" }, { "deleted", true },
			{ "extraData", { { "acousticSpace", "Skyrim.esm|100" } } } });
		// Shares the local ID 500 with the mill cell, so a lookup that dropped the plugin name
		// would patch the wrong one.
		g.Form({ { "type", "CELL" }, { "id", "Mod.esp|500" }, { "lightingTemplate", "Skyrim.esm|160" } });
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableCellPatching=1\n");
	}
}

TEST(CellEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		// The full set of cells that must end up marked; a cell patched beyond it fails the case
		// just as a missing one does.
		std::set<std::string> patched;
	};
	// Filter groups add up: the direct list of 501 and an image space held by 502 select both. A
	// form of the wrong type in a list, such as location 150, selects nothing. The name gate skips
	// a cell only when its overriding plugin holds every word, in any letter case: "dawn,GUARD"
	// skips 501 (NightDawnGuard.esp) and keeps 502 (DawnWatch.esp). The lighting template gate
	// compares the mod name exactly, so "northwind.esm" skips nothing while "NorthWind.esm" skips
	// 500.
	const Case cases[] = {
		// A line without a filter group selects no cell.
		{ "waterHeight=77", {} },
		{ "filterByCells=Skyrim.esm|500:waterHeight=77", { "Skyrim.esm|500" } },
		{ "filterByCells=Skyrim.esm|503,Skyrim.esm|150:waterHeight=77", { "Skyrim.esm|503" } },
		// The direct list passes the exclusion list and both gates.
		{ "filterByCells=Skyrim.esm|500,Skyrim.esm|501:filterByCellsExcluded=Skyrim.esm|500:waterHeight=77", { "Skyrim.esm|501" } },
		{ "filterByCells=Skyrim.esm|501,Skyrim.esm|502:skipRecordByModNameContains=dawn,GUARD:waterHeight=77", { "Skyrim.esm|502" } },
		{ "filterByCells=Skyrim.esm|500,Mod.esp|500:skipRecordByLightingTemplateFromMod=northwind.esm:waterHeight=77",
			{ "Skyrim.esm|500", "Mod.esp|500" } },
		{ "filterByCells=Skyrim.esm|500,Skyrim.esm|502:skipRecordByLightingTemplateFromMod=NorthWind.esm:waterHeight=77", { "Skyrim.esm|502" } },
		// The scan keeps deleted cells.
		{ "filterByAcousticSpace=Skyrim.esm|100:waterHeight=77", { "Skyrim.esm|500", "Skyrim.esm|503" } },
		{ "filterByAcousticSpace=Skyrim.esm|110,Skyrim.esm|101:waterHeight=77", {} },
		{ "filterByMusicType=Skyrim.esm|110:filterBySkyRegion=Skyrim.esm|120:waterHeight=77", { "Skyrim.esm|500", "Skyrim.esm|501" } },
		{ "filterByImageSpace=Skyrim.esm|130:filterByCellsExcluded=Skyrim.esm|502:waterHeight=77", {} },
		{ "filterByCells=Skyrim.esm|501:filterByImageSpace=Skyrim.esm|130:waterHeight=77", { "Skyrim.esm|501", "Skyrim.esm|502" } },
		{ "filterByAcousticSpace=Skyrim.esm|100:skipRecordByLightingTemplateFromMod=NorthWind.esm:waterHeight=77", { "Skyrim.esm|503" } },
		{ "filterBySkyRegion=Skyrim.esm|120:skipRecordByModNameContains=dawn,watch:waterHeight=77", { "Skyrim.esm|501" } },
	};
	for (const auto& c : cases) {
		// A new game for each line, since a water height left by one case would be counted in the
		// next.
		HostGame g;
		BuildGame(g);
		g.Config("cell/a.ini", std::string(c.line) + "\n");
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(g.Marked("CELL", "waterHeight"), c.patched) << c.line;
	}
}

TEST(CellEndToEnd, ChangesInBlockOrderOnAnInteriorAndAnExteriorCell)
{
	HostGame g;
	BuildGame(g);
	// The keys stand in a deliberately shuffled order, and the set and remove lists in the reverse
	// of the order they are applied in, so the expected log proves that the patcher's own order
	// decides. The tildes around the name keep its colon from ending the value. The last line
	// returns to the first cell with numbers that cannot be stored, which must leave the first
	// line's results standing.
	g.Config("cell/a.ini",
		"filterByCells=Skyrim.esm|500:fullName=~Old: Mill~:lightingTemplate=Skyrim.esm|160:directionalZ=-7:directionalXY=90:"
		"directionalAmbientSpecularBlue=256:directionalAmbientXMinRed=1:clipDist=9000:fogPower=2.5:fogFar=abc:fogNear=1500.5:"
		"ambientGreen=7:ambientRed=red:ambientBlue=300:directionalGreen=4:fogColorNearRed=-1:setInheritanceFlags=FogPower,bogus:"
		"removeInheritanceFlags=fogpower,ambientcolor,nope:encounterZone=Skyrim.esm|150:imageSpace=Skyrim.esm|130:"
		"musicType=Skyrim.esm|111:acousticSpace=null:waterHeight=12.5:removeCellFlags=showsky,hasfog:setCellFlags=ShowSky,HasWater,hasfog:"
		"waterType=Skyrim.esm|100\n"
		"filterByCells=Skyrim.esm|501:waterHeight=NULL:skyRegion=NULL:fogNear=5:setInheritanceFlags=fogpower:lightingTemplate=NULL:"
		"fullName=~Field~:setCellFlags=publicarea,isinteriorcell\n"
		"filterByCells=Skyrim.esm|502:waterHeight=abc:lightingTemplate=Skyrim.esm|100:encounterZone=Skyrim.esm|140:skyRegion=none\n"
		"filterByCells=Mod.esp|500\n"
		"filterByCells=Skyrim.esm|500:waterHeight=inf:fogNear=nan:directionalXY=4294967296:ambientRed=99999999999\n");
	ASSERT_TRUE(g.Run());

	// The reference is const, so indexing it does not create a missing key: each key read below
	// has to be in the dump, and a null check means a key that is there and holds null.
	const auto& mill = g.Dumped("Skyrim.esm|500");
	EXPECT_EQ(mill["name"], "Old: Mill");
	// Cell flags are set first and removed after: 1 gains showsky and haswater (2), then loses
	// showsky, which leaves 1 + 2 = 3. The unknown name hasfog costs a warning for each list and
	// stops neither.
	EXPECT_EQ(mill["cellFlags"], 3);
	EXPECT_EQ(mill["waterHeight"], 12.5);
	// Objects of ordered_json compare in key order, so the order written here counts too.
	// Encounter zone is absent because the line gave it a location (150), which changes nothing
	// and writes no warning.
	EXPECT_EQ(mill["extraData"], json({ { "musicType", "Skyrim.esm|111" }, { "imageSpace", "Skyrim.esm|130" } }));
	EXPECT_EQ(mill["lightingTemplate"], "Skyrim.esm|160");
	const auto& lighting = mill["interiorLighting"];
	// Inheritance flags go the other way round, removed first and set after: 1 loses ambientcolor
	// and becomes 0, then fogpower sets 0x100. With the order of the cell flags the result would
	// be 0.
	EXPECT_EQ(lighting["inheritanceFlags"], 0x100);
	// Red stays 1 because "red" is no number and 99999999999 is too large. Green takes 7. Blue
	// wraps to a byte: 300 - 256 = 44.
	EXPECT_EQ(lighting["ambient"], json({ 1, 7, 44, 0 }));
	EXPECT_EQ(lighting["directional"], json({ 0, 4, 0, 0 }));
	// The same wrap from below: -1 becomes 255.
	EXPECT_EQ(lighting["fogColorNear"], json({ 255, 0, 0, 0 }));
	EXPECT_EQ(lighting["directionalAmbientXMin"], json({ 1, 0, 0, 0 }));
	// 256 wraps to 0, so the dump looks untouched and only the change line for this colour shows
	// that the key was applied.
	EXPECT_EQ(lighting["directionalAmbientSpecular"], json({ 0, 0, 0, 0 }));
	// The "nan" of the last line must not replace the value of the first.
	EXPECT_EQ(lighting["fogNear"], 1500.5);
	EXPECT_EQ(lighting["fogFar"], 0);
	EXPECT_EQ(lighting["fogPower"], 2.5);
	EXPECT_EQ(lighting["clipDist"], 9000);
	// 4294967296 is 2^32, one past the largest 32-bit unsigned number. It is skipped, where a wrap
	// would have left 0 here.
	EXPECT_EQ(lighting["directionalXY"], 90);
	EXPECT_EQ(lighting["directionalZ"], -7);

	const auto& field = g.Dumped("Skyrim.esm|501");
	EXPECT_EQ(field["name"], "Field");
	// publicarea (0x20) and isinteriorcell (1) on flags that began empty. Setting the interior
	// flag does not create lighting data, which the null check of interiorLighting below relies
	// on.
	EXPECT_EQ(field["cellFlags"], 0x21);
	// The value that NULL resets the water height to, not a number from the config line.
	EXPECT_EQ(field["waterHeight"], -129);
	EXPECT_EQ(field["extraData"], json::object());
	EXPECT_EQ(field["interiorLighting"], nullptr);
	EXPECT_EQ(field["lightingTemplate"], nullptr);
	const auto& cave = g.Dumped("Skyrim.esm|502");
	EXPECT_EQ(cave["waterHeight"], 0);
	// The image space is the one the cell began with. The line only adds the zone, and "none" for
	// the sky region adds nothing and logs nothing.
	EXPECT_EQ(cave["extraData"], json({ { "imageSpace", "Skyrim.esm|130" }, { "encounterZone", "Skyrim.esm|140" } }));
	// The line named form 100, an acoustic space, so the template stays unset and no change is
	// logged.
	EXPECT_EQ(cave["lightingTemplate"], nullptr);

	// The order is part of the check: fullName is the first change key of its line and the last
	// one logged. Therefore the lines for cell 500 still print the old name, Old Mill, and those
	// for 501 have two spaces where its name is still empty. The line for Mod.esp|500 has no
	// change key and logs nothing.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("cell formid 00000500 enabled cellFlag: showsky", "cell formid 00000500 enabled cellFlag: haswater",
									 "cell formid 00000500 disabled cellFlag: showsky", "cell formid 00000500 set waterHeight to 12.500000",
									 "cell formid 00000500 removed acousticSpace", "cell formid 00000500 changed musicType to 00000111",
									 "cell formid 00000500 added imageSpace 00000130",
									 "cell formid: 00000500 disabled inheritanceFlag fogpower",
									 "cell formid: 00000500 disabled inheritanceFlag ambientcolor",
									 "cell formid: 00000500 enabled inheritanceFlag fogpower",
									 "cell formid: 00000500 changed fogColorNear.red to 255", "cell formid: 00000500 changed directionalGreen to 4",
									 "cell formid: 00000500 changed ambientBlue to 44", "cell formid: 00000500 changed ambientGreen to 7",
									 "cell formid: 00000500 changed fogNear to 1500.5", "cell formid: 00000500 changed fogPower to 2.5",
									 "cell formid: 00000500 changed clipDist to 9000",
									 "cell formid: 00000500 changed directionalAmbientXMinRed to 1",
									 "cell formid: 00000500 changed directionalAmbientSpecularBlue to 0",
									 "cell formid: 00000500 changed directionalXY to 90", "cell formid: 00000500 changed directionalZ to -7",
									 "cell formid: 00000500 Old Mill changed lightingTemplate 00000160",
									 "cell formid: 00000500 Old Mill changed fullname to Old: Mill",
									 "cell formid 00000501 enabled cellFlag: publicarea", "cell formid 00000501 enabled cellFlag: isinteriorcell",
									 "cell formid 00000501 reset waterHeight to default",
									 "cell formid 00000501 removed skyRegion", "cell formid: 00000501  changed lightingTemplate to null",
									 "cell formid: 00000501  changed fullname to Field", "cell formid 00000502 added encounter zone 00000140"));
	// The lighting keys of a cell without interior lighting (whatever its flags
	// say) are not applied: one line says so. Numbers that cannot be stored skip
	// their change.
	EXPECT_THAT(g.Messages("warning"), ElementsAre("cell formid 00000500 unknown cellFlag (set): hasfog",
										"cell formid 00000500 unknown cellFlag (remove): hasfog",
										"cell formid: 00000500 invalid inheritanceFlag: nope",
										"cell formid: 00000500 unknown inheritanceFlag: bogus",
										"cell formid: 00000501 has no interior lighting data", "Invalid waterHeight 'abc' for cell 00000502",
										"Invalid waterHeight 'inf' for cell 00000500"));
}

// A node added by one line is changed in place by the next and removed by a
// third; a later line's scan sees each change; a cell listed and found by the
// scan is patched twice.
TEST(CellEndToEnd, ExtraDataAddedChangedAndRemovedAcrossLines)
{
	HostGame g;
	BuildGame(g);
	// Lines run in file order, each on what the ones before it left. The second null finds nothing
	// to remove and the scan after it finds no cell with 101, so neither may leave a trace.
	g.Config("cell/a.ini",
		"filterByCells=Mod.esp|500:acousticSpace=Skyrim.esm|100\n"
		"filterByCells=Mod.esp|500:acousticSpace=Skyrim.esm|101\n"
		"filterByAcousticSpace=Skyrim.esm|101:setCellFlags=haswater\n"
		"filterByCells=Mod.esp|500:acousticSpace=Null\n"
		"filterByCells=Mod.esp|500:acousticSpace=null\n"
		"filterByAcousticSpace=Skyrim.esm|101:setCellFlags=showsky\n"
		"filterByCells=Skyrim.esm|500:filterByAcousticSpace=Skyrim.esm|100:setCellFlags=warntoleave\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Mod.esp|500")["extraData"], json::object());
	// Only haswater (2). The showsky bit would appear here if the sixth line's scan still saw the
	// removed acoustic space.
	EXPECT_EQ(g.Dumped("Mod.esp|500")["cellFlags"], 2);
	// The direct list runs before the scan, hence cell 500 from the list, then 500 and 503 from
	// the scan. Enabling a flag that is already set is logged again, which is what makes the
	// second pass visible.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("cell formid 01000500 added acousticSpace 00000100", "cell formid 01000500 changed acousticSpace to 00000101",
									 "cell formid 01000500 enabled cellFlag: haswater", "cell formid 01000500 removed acousticSpace",
									 "cell formid 00000500 enabled cellFlag: warntoleave", "cell formid 00000500 enabled cellFlag: warntoleave",
									 "cell formid 00000503 enabled cellFlag: warntoleave"));
	EXPECT_THAT(g.Messages("warning"), IsEmpty());
}
// The null word beside a form whose editor ID is "null": the cell's extra-data
// keys take the word first (any letter case), so such a form is never reached;
// the other keys resolve first and take the word only when nothing fits (the
// cell's lighting template in any letter case, the recipe's workbench keyword
// and the location's fields exactly as written). A form of a type whose editor
// ID the game does not keep is not found by it, so it does not count.
TEST(NullWordEndToEnd, EachKeyClearsBeforeOrAfterResolvingAsItsOrderSays)
{
	enum Outcome
	{
		C,  // cleared, with the cleared line
		S,  // set to the form named "null", with the set line
		U   // unchanged, no line
	};
	// The values index the first dimension of Row::outcomes, so their order must match the order
	// of the inner lists in the table.
	enum Variant
	{
		Absent,
		OtherType,
		OwnType
	};
	struct Row
	{
		const char* key;
		const char* record;  // CELL, LCTN or COBJ
		const char* field;   // of the dumped form; "extraData." for a cell's kind
		// The form type the key accepts; otherType is one it does not. Each type used in either
		// column also gets a run of its own below.
		const char* ownType;
		const char* otherType;
		// Formatted only for outcome S, which just the workbench keyword and the location's
		// musicType can reach.
		const char* setLine;      // {0}: the target's FormID, {1}: the form's
		const char* clearedLine;  // {0}: the target's FormID
		Outcome outcomes[3][3];   // [variant][null, NULL, Null]
	};
	// Reading a row, with workbenchKeyword as the example: with no form named "null", or one of
	// type MUSC, "null" clears the field while "NULL" and "Null" leave it alone. With a keyword of
	// that name all three spellings set it, because the editor ID is found in any letter case.
	const Row rows[] = {
		{ "acousticSpace", "CELL", "extraData.acousticSpace", "ASPC", "KYWD", "cell formid {0:08X} changed acousticSpace to {1:08X}",
			"cell formid {0:08X} removed acousticSpace", { { C, C, C }, { C, C, C }, { C, C, C } } },
		{ "musicType", "CELL", "extraData.musicType", "MUSC", "KYWD", "cell formid {0:08X} changed musicType to {1:08X}",
			"cell formid {0:08X} removed musicType", { { C, C, C }, { C, C, C }, { C, C, C } } },
		{ "skyRegion", "CELL", "extraData.skyRegion", "REGN", "KYWD", "cell formid {0:08X} changed skyRegion to {1:08X}",
			"cell formid {0:08X} removed skyRegion", { { C, C, C }, { C, C, C }, { C, C, C } } },
		{ "imageSpace", "CELL", "extraData.imageSpace", "IMGS", "KYWD", "cell formid {0:08X} changed imageSpace to {1:08X}",
			"cell formid {0:08X} removed imageSpace", { { C, C, C }, { C, C, C }, { C, C, C } } },
		{ "encounterZone", "CELL", "extraData.encounterZone", "ECZN", "KYWD", "cell formid {0:08X} changed encounter zone to {1:08X}",
			"cell formid {0:08X} removed encounter zone", { { C, C, C }, { C, C, C }, { C, C, C } } },
		{ "lightingTemplate", "CELL", "lightingTemplate", "LGTM", "KYWD", "cell formid: {0:08X} Room changed lightingTemplate {1:08X}",
			"cell formid: {0:08X} Room changed lightingTemplate to null", { { C, C, C }, { C, C, C }, { C, C, C } } },
		{ "workbenchKeyword", "COBJ", "workbenchKeyword", "KYWD", "MUSC", "cobj formid: {0:08X} changed workbench keyword to {1:08X} null ",
			"cobj formid: {0:08X} changed workbench keyword to null (none)", { { C, U, U }, { C, U, U }, { S, S, S } } },
		{ "musicType", "LCTN", "musicType", "MUSC", "KYWD", "location formid: {0:08X} changed musicType to {1:08X}",
			"location {0:08X} changed musicType to null", { { C, U, U }, { C, U, U }, { S, S, S } } },
		{ "parentLocation", "LCTN", "parentLocation", "LCTN", "KYWD", "location formid: {0:08X} changed parentLoc to {1:08X}",
			"location formid: {0:08X} changed parentLoc to null", { { C, U, U }, { C, U, U }, { C, U, U } } },
		{ "unreportedCrimeFaction", "LCTN", "unreportedCrimeFaction", "FACT", "KYWD",
			"location {0:08X} changed unreportedCrimeFaction to {1:08X}",
			"location formid: {0:08X} cleared unreportedCrimeFaction (set to null)", { { C, U, U }, { C, U, U }, { C, U, U } } },
	};
	// The position of a spelling is the second index of Row::outcomes and the offset of its
	// target's FormID, so the order has to stay in step with the table.
	const char* const values[] = { "null", "NULL", "Null" };
	// The form each field holds before the run (the targets, one per value,
	// are 0x500 + value for cells, 0x600 + for locations, 0x700 + for
	// recipes); the form named "null" is 0x900.
	const std::map<std::string, std::pair<std::string, json>> held = {
		{ "extraData.acousticSpace", { "ASPC", "Skyrim.esm|100" } },
		{ "extraData.musicType", { "MUSC", "Skyrim.esm|101" } },
		{ "extraData.skyRegion", { "REGN", "Skyrim.esm|102" } },
		{ "extraData.imageSpace", { "IMGS", "Skyrim.esm|103" } },
		{ "extraData.encounterZone", { "ECZN", "Skyrim.esm|104" } },
		{ "lightingTemplate", { "LGTM", "Skyrim.esm|105" } },
		{ "workbenchKeyword", { "KYWD", "Skyrim.esm|106" } },
		{ "musicType", { "MUSC", "Skyrim.esm|101" } },
		{ "parentLocation", { "LCTN", "Skyrim.esm|107" } },
		{ "unreportedCrimeFaction", { "FACT", "Skyrim.esm|108" } },
	};
	// Gives the config ID and the number the log prints. The two agree because Skyrim.esm is the
	// only plugin of these runs and has load index 00: a location with value 2 gives
	// "Skyrim.esm|602" and 0x602.
	const auto target = [](const std::string& record, int value) {
		const int base = record == "CELL" ? 0x500 : record == "LCTN" ? 0x600 : 0x700;
		return std::pair(fmt::format("Skyrim.esm|{:X}", base + value), static_cast<std::uint32_t>(base + value));
	};
	const auto fieldOf = [](const json& form, const std::string& field) -> json {
		if (field.starts_with("extraData.")) {
			const auto& extra = form["extraData"];
			const auto kind = field.substr(10);
			// A kind the cell no longer holds is missing from the dump, not null. It is turned
			// into null so that a cleared kind and a cleared plain field compare alike.
			return extra.contains(kind) ? extra[kind] : json(nullptr);
		}
		return form[field];
	};

	// One run for each type the form named "null" can have (none at all too).
	std::set<std::string> nullTypes = { "" };
	// The set drops repeats: nine types and the empty string make ten runs.
	for (const auto& row : rows) {
		nullTypes.insert(row.ownType);
		nullTypes.insert(row.otherType);
	}
	for (const auto& nullType : nullTypes) {
		HostGame g;
		g.Plugin("Skyrim.esm");
		std::set<std::pair<std::string, json>> heldForms;
		for (const auto& [field, form] : held) {
			// The music type 101 is held by both the cells and the locations, and must be declared
			// once.
			if (heldForms.insert(form).second) {
				g.Form({ { "type", form.first }, { "id", form.second } });
			}
		}
		if (!nullType.empty()) {
			g.Form({ { "type", nullType }, { "id", "Skyrim.esm|900" }, { "editorId", "null" } });
		}
		std::string cells, locations, recipes;
		// Each spelling gets its own cell, location and recipe, so that no spelling acts on a
		// field another has already cleared.
		for (int v = 0; v < 3; ++v) {
			json extra = json::object();
			for (const auto& [field, form] : held) {
				if (field.starts_with("extraData.")) {
					extra[field.substr(10)] = form.second;
				}
			}
			// The name is needed because the lighting template lines of the table print "Room".
			g.Form({ { "type", "CELL" }, { "id", target("CELL", v).first }, { "name", "Room" }, { "extraData", extra },
				{ "lightingTemplate", "Skyrim.esm|105" } });
			g.Form({ { "type", "LCTN" }, { "id", target("LCTN", v).first }, { "musicType", "Skyrim.esm|101" }, { "parentLocation", "Skyrim.esm|107" },
				{ "unreportedCrimeFaction", "Skyrim.esm|108" } });
			g.Form({ { "type", "COBJ" }, { "id", target("COBJ", v).first }, { "requiredItems", json::array() }, { "createdObject", nullptr },
				{ "createdCount", 1 }, { "workbenchKeyword", "Skyrim.esm|106" } });
			std::string cell = "filterByCells=" + target("CELL", v).first, location = "filterByLocations=" + target("LCTN", v).first,
						recipe = "filterByCobjs=" + target("COBJ", v).first;
			for (const auto& row : rows) {
				// Every key of a record type goes on one config line for its target, so the keys
				// of a line must also not disturb one another.
				auto& line = std::string(row.record) == "CELL" ? cell : std::string(row.record) == "LCTN" ? location : recipe;
				line += fmt::format(":{}={}", row.key, values[v]);
			}
			cells += cell + "\n";
			locations += location + "\n";
			recipes += recipe + "\n";
		}
		g.Config("cell/a.ini", cells);
		g.Config("location/a.ini", locations);
		g.Config("constructibleObject/a.ini", recipes);
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableCellPatching=1\niEnableLocationPatching=1\niEnableConstructibleObjectPatching=1\n");
		ASSERT_TRUE(g.Run()) << nullType;

		std::vector<std::string> lines;
		for (const auto& row : rows) {
			// A form named "null" whose type is neither of the row's two counts as absent for that
			// row: in the REGN run the acousticSpace row expects what it does with no such form.
			const auto variant = nullType.empty() ? Absent : nullType == row.ownType ? OwnType : nullType == row.otherType ? OtherType : Absent;
			for (int v = 0; v < 3; ++v) {
				const auto [id, formID] = target(row.record, v);
				const auto outcome = row.outcomes[variant][v];
				const json expected = outcome == C ? json(nullptr) : outcome == S ? json("Skyrim.esm|900") : held.at(row.field).second;
				EXPECT_EQ(fieldOf(g.Dumped(id), row.field), expected) << row.record << " " << row.key << "=" << values[v] << ", null form: " << nullType;
				if (outcome == C) {
					// The format comes from the table at run time, so fmt::runtime is needed to
					// pass it by the compile-time check.
					lines.push_back(fmt::format(fmt::runtime(row.clearedLine), formID));
				} else if (outcome == S) {
					lines.push_back(fmt::format(fmt::runtime(row.setLine), formID, 0x900));
				}
			}
		}
		// The expected lines are gathered key by key, while the config runs target by target, so
		// the order is left out. The number of lines still has to match, which catches a line for
		// an unchanged field.
		EXPECT_THAT(g.ChangeLines(), ::testing::UnorderedElementsAreArray(lines)) << "null form: " << nullType;
	}
}

// A cell whose store says it holds a kind but has no node of it: an
// identifier changes nothing for that kind and writes the warn line, while
// the line's other changes apply; null removes every node of the kind (none)
// and the mark, and says so. Each kind on cells of its own, in one run.
TEST(CellEndToEnd, AKindMarkedWithoutANode)
{
	struct Kind
	{
		const char* key;
		// The name the log uses, which differs from the key only for the encounter zone.
		const char* word;
		int form;
	};
	const Kind kinds[] = {
		{ "acousticSpace", "acousticSpace", 0x100 },
		{ "musicType", "musicType", 0x110 },
		{ "skyRegion", "skyRegion", 0x120 },
		{ "imageSpace", "imageSpace", 0x130 },
		{ "encounterZone", "encounter zone", 0x140 },
	};
	constexpr int kCount = static_cast<int>(std::size(kinds));
	// The line's other kind: the next one.
	auto other = [&](int i) -> const Kind& { return kinds[(i + 1) % kCount]; };
	auto id = [](int form) { return fmt::format("Skyrim.esm|{:X}", form); };
	// The two ranges are 0x600 to 0x604 and 0x610 to 0x614, clear of each other and of the cells
	// BuildGame declares.
	constexpr int kNamed = 0x600;   // cells given an identifier
	constexpr int kNulled = 0x610;  // cells given null

	HostGame g;
	BuildGame(g);
	std::string lines;
	std::vector<std::string> changes;
	std::vector<std::string> warnings;
	for (int i = 0; i < kCount; ++i) {
		const auto& k = kinds[i];
		for (const int cell : { kNamed + i, kNulled + i }) {
			g.Form({ { "type", "CELL" }, { "id", id(cell) }, { "extraDataWithoutNode", json::array({ k.key }) } });
		}
		// For i = 0 this gives
		// filterByCells=Skyrim.esm|600:acousticSpace=Skyrim.esm|100:musicType=Skyrim.esm|110:waterHeight=5.
		// The first kind is the marked one and must fail, the other two changes must go through.
		lines += fmt::format("filterByCells={}:{}={}:{}={}:waterHeight=5\n", id(kNamed + i), k.key, id(k.form), other(i).key, id(other(i).form));
		// Pushed before the added kind because the patcher handles the water height first, though
		// it stands last on the line.
		changes.push_back(fmt::format("cell formid {:08X} set waterHeight to 5.000000", kNamed + i));
		changes.push_back(fmt::format("cell formid {:08X} added {} {:08X}", kNamed + i, other(i).word, other(i).form));
		warnings.push_back(fmt::format("HasType true but GetByType null for {} on cell {:08X}", k.word, kNamed + i));
	}
	// A loop of its own, so that the null lines follow all the identifier lines in the config and
	// in the expected changes alike.
	for (int i = 0; i < kCount; ++i) {
		lines += fmt::format("filterByCells={}:{}=null\n", id(kNulled + i), kinds[i].key);
		changes.push_back(fmt::format("cell formid {:08X} removed {}", kNulled + i, kinds[i].word));
	}
	g.Config("cell/a.ini", lines);
	ASSERT_TRUE(g.Run());

	for (int i = 0; i < kCount; ++i) {
		SCOPED_TRACE(kinds[i].key);
		const auto& named = g.Dumped(id(kNamed + i));
		// The failed change leaves the mark as it was, and the kind does not turn up in extraData
		// either.
		EXPECT_EQ(named["extraDataWithoutNode"], json::array({ kinds[i].key }));
		EXPECT_EQ(named["extraData"], json({ { other(i).key, id(other(i).form) } }));
		EXPECT_EQ(named["waterHeight"], 5);
		const auto& nulled = g.Dumped(id(kNulled + i));
		EXPECT_EQ(nulled["extraDataWithoutNode"], json::array());
		EXPECT_EQ(nulled["extraData"], json::object());
	}
	// Whole vectors are compared, so order and number count as well as the text.
	EXPECT_EQ(g.ChangeLines(), changes);
	EXPECT_EQ(g.Messages("warning"), warnings);
}
}
}
