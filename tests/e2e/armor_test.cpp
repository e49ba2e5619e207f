// The armour patcher end to end: the host runs a small game folder, the log
// and the dumped forms are checked.
#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_armor_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using json = nlohmann::ordered_json;

namespace
{
	// Just the armour patcher is switched on, with the change log that the tests read.
	const char* kSettings = "[Log]\niEnablelog=1\n[Patcher]\niEnableArmorPatching=1\n";

	// The rating is stored in hundredths: 2500 here is logged as 25. In filterByArmorTypes, heavy
	// matches type 1 and clothing type 2; the word light selects nothing, although two armours
	// have type 0.
	json Armor(const std::string& id, const std::string& editorID, const std::string& name, int type, json slots, json keywords, json addons,
		std::uint32_t rating)
	{
		return { { "type", "ARMO" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "armorType", type }, { "bipedSlots", slots },
			{ "keywords", keywords }, { "addons", addons }, { "armorRating", rating }, { "weight", 10 }, { "value", 100 } };
	}

	// Race 110 is the main race of all addons here, so the tests of added races look at the
	// additional list alone.
	json Addon(const std::string& id, json slots, json races)
	{
		return { { "type", "ARMA" }, { "id", id }, { "bipedSlots", slots }, { "race", "Skyrim.esm|110" }, { "additionalRaces", races } };
	}

	// Five live armours and a deleted one over two loaded plugins, with the
	// addons, races and other forms they reference.
	void BuildGame(HostGame& g, bool editorIDProvider = true)
	{
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.Plugin("Off.esp", false, false);
		// With the provider off, filterByEditorIdContains finds nothing, and an editor-ID
		// exclusion removes nothing.
		g.data["editorIdProvider"] = editorIDProvider;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwHeavy" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwBody" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "KwExtra" } });
		g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|110" }, { "editorId", "NordRace" }, { "name", "Nord" } });
		g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|111" }, { "editorId", "ElfRace" }, { "name", "Elf" } });
		g.Form({ { "type", "ENCH" }, { "id", "Skyrim.esm|120" } });
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|130" }, { "editorId", "PickUp" } });
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|131" }, { "editorId", "PutDown" } });
		g.Form({ { "type", "IPDS" }, { "id", "Skyrim.esm|140" } });
		g.Form({ { "type", "MATT" }, { "id", "Skyrim.esm|150" } });
		g.Form({ { "type", "EQUP" }, { "id", "Skyrim.esm|160" }, { "editorId", "ShieldSlot" } });
		// Addon 200 is shared by the cuirass and the clothes and 202 by the helmet and the
		// clothes, so an edit made through one armour reaches the other's addon. No armour starts
		// with 203, which makes it the one to add, or to miss.
		g.Form(Addon("Skyrim.esm|200", { 2 }, json::array()));
		g.Form(Addon("Skyrim.esm|201", { 9 }, json::array()));
		g.Form(Addon("Skyrim.esm|202", { 7 }, { "Skyrim.esm|111" }));
		g.Form(Addon("Skyrim.esm|203", { 3 }, json::array()));
		// The cuirass is the source in the copy tests, so it gets nearly all the optional columns
		// filled in. A column left empty here could not show whether it was copied.
		auto cuirass = Armor("Skyrim.esm|300", "ArmorIronCuirass", "Iron Cuirass", 1, { 2 }, { "Skyrim.esm|100", "Skyrim.esm|101" },
			{ "Skyrim.esm|200" }, 2500);
		cuirass["modelMale"] = "Iron\\Male.nif";
		cuirass["modelFemale"] = "Iron\\Female.nif";
		cuirass["alternateTexturesFemale"] = json::array({ { { "textureSet", nullptr }, { "name3D", "Plate" }, { "index3D", 1 } } });
		cuirass["thirdModel"] = "Iron\\Ground.nif";
		cuirass["iconMale"] = "Iron\\IconM.dds";
		cuirass["iconFemale"] = "Iron\\IconF.dds";
		// Writing out the first pair gives the list its element type; the other braces could not
		// be deduced alone. The six bounds all differ, so a copy that mixed up two of them would
		// be noticed.
		for (const auto& [key, bound] : { std::pair{ "minX", -10 }, { "minY", -11 }, { "minZ", -12 }, { "maxX", 10 }, { "maxY", 11 }, { "maxZ", 12 } }) {
			cuirass[key] = bound;
		}
		cuirass["race"] = "Skyrim.esm|110";
		cuirass["pickupSound"] = "Skyrim.esm|130";
		cuirass["equipSlot"] = "Skyrim.esm|160";
		cuirass["blockBashImpactDataSet"] = "Skyrim.esm|140";
		// Differs from the 0 that an armour without this column dumps, which shows that the
		// template copies it and the mirror does not.
		cuirass["descriptionChunkOffset"] = 77;
		g.Form(cuirass);
		g.Form(Armor("Skyrim.esm|301", "ArmorSteelHelmet", "Steel Helmet", 1, { 1 }, { "Skyrim.esm|100" }, { "Skyrim.esm|202" }, 1700));
		// Two slots and two addons make this the form that can meet AND lists of either kind. Its
		// rating of 0 is the lowest starting point in the rating tests.
		g.Form(Armor("Skyrim.esm|302", "ClothesFine", "Fine Clothes", 2, { 2, 7 }, json::array(), { "Skyrim.esm|200", "Skyrim.esm|202" }, 0));
		g.Form(Armor("Skyrim.esm|303", "ArmorLeatherBoots", "Leather Boots", 0, { 7 }, { "Skyrim.esm|101" }, json::array(), 800));
		// Has the same local number 300 as the cuirass, so the plugin part of an identifier has to
		// count.
		g.Form(Armor("Mod.esp|300", "ModShield", "Mod Shield", 0, { 9 }, { "Skyrim.esm|102" }, { "Skyrim.esm|201" }, 2000));
		// Of type 1 like the cuirass and helmet, so a scan for heavy armour would pick it up if
		// deleted forms were not skipped.
		auto deleted = Armor("Skyrim.esm|304", "ArmorDeleted", "Deleted Armor", 1, { 2 }, json::array(), json::array(), 100);
		deleted["deleted"] = true;
		g.Form(deleted);
		g.Settings(kSettings);
	}

	// Builds the game, writes the lines as one config file and runs the host.
	bool RunLines(HostGame& g, const std::string& lines)
	{
		// The result of the run is returned for the caller to assert, because a fatal assertion
		// cannot stand in a function that returns a value. The game is built with its default
		// settings and the editor-ID provider on.
		BuildGame(g);
		g.Config("armor/a.ini", lines);
		return g.Run();
	}
}

// Checks two things for each config text: the set of forms marked with 77, and the lines that the
// filters themselves write to the log.
TEST(ArmorEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
		// The expected log without the lines of the value marks, in order; empty for filters that
		// log nothing.
		std::vector<std::string> lines = {};
		// Handed to BuildGame as the editor-ID provider switch.
		bool provider = true;
	};
	const std::string c = "Skyrim.esm|300", h = "Skyrim.esm|301", f = "Skyrim.esm|302", b = "Skyrim.esm|303", m = "Mod.esp|300";
	const std::set<std::string> allLive = { c, h, f, b, m };
	// An addon list depends on its order: Missing before 200 is passed over, Missing after 200
	// fails the list. Naming an armour directly adds it to what the scan finds, and exclusions do
	// not touch it, as with filterByArmors=303 beside the type heavy. Slot numbers may have blanks
	// around them, and 32 matches nothing. The last case is two config lines: the first takes
	// KwBody from the cuirass, so the second finds the boots alone.
	const Case cases[] = {
		{ "value=77", allLive },
		{ "filterByArmors=Skyrim.esm|304:value=77", { "Skyrim.esm|304" } },
		{ "filterByArmorTypes=light:value=77", {} },
		{ "filterByArmorTypes=Heavy:value=77", { c, h } },
		{ "filterByArmorTypes=HEAVY,clothing:value=77", { c, h, f } },
		{ "filterByArmorTypes=heavyarmor:value=77", {} },
		{ "filterByArmorTypes=heavy:filterByArmors=Skyrim.esm|303:value=77", { c, h, b } },
		{ "filterByArmors=Skyrim.esm|302:filterByArmorTypesExcluded=clothing:value=77", { f } },
		{ "filterByArmorTypes=heavy,clothing:filterByArmorTypesExcluded=Clothing:value=77", { c, h } },
		{ "filterByBipedSlots=2, 7:value=77", { f } },
		{ "filterByBipedSlots=32:value=77", {} },
		{ "filterByBipedSlotsOr=2,7:value=77", { c, f, b },
			{ "Armor has bipedSlot. 00000300 Iron Cuirass", "Armor has bipedSlot. 00000302 Fine Clothes",
				"Armor has bipedSlot. 00000303 Leather Boots" } },
		// The OR list is looked at (and logs) also where the AND list failed.
		{ "filterByBipedSlots=2:filterByBipedSlotsOr=7,x:value=77", { f },
			{ "Armor has bipedSlot. 00000302 Fine Clothes", "Armor has bipedSlot. 00000303 Leather Boots" } },
		// The slot group runs, and logs, also for an armour another group selected.
		{ "filterByNameContains=fine:filterByBipedSlotsOr=7:value=77", { f, b },
			{ "Armor has bipedSlot. 00000302 Fine Clothes", "Armor has bipedSlot. 00000303 Leather Boots" } },
		{ "filterByBipedSlotsOr=2:filterByBipedSlotsExcluded=7:value=77", { c },
			{ "Armor has bipedSlot. 00000300 Iron Cuirass", "Armor has bipedSlot. 00000302 Fine Clothes",
				"Armor Excluded has bipedSlot. 00000302 Fine Clothes" } },
		{ "filterByArmorAddons=Skyrim.esm|200,Missing:value=77", {} },
		{ "filterByArmorAddons=Missing,Skyrim.esm|200:value=77", { c, f } },
		{ "filterByArmorAddons=Skyrim.esm|200,Skyrim.esm|202:value=77", { f } },
		{ "filterByArmorAddons=Skyrim.esm|200,Skyrim.esm|203:value=77", {} },
		{ "filterByArmorAddonsOr=Skyrim.esm|203:value=77", {} },
		{ "filterByArmorAddonsOr=Skyrim.esm|203,Skyrim.esm|201:value=77", { m } },
		{ "filterByArmorTypes=heavy,clothing:filterByArmorAddonsExcluded=Skyrim.esm|202:value=77", { c } },
		{ "filterByKeywords=KwHeavy:filterByKeywordsOr=KwBody:value=77", { c } },
		{ "filterByKeywordsOr=KwHeavy:filterByKeywordsExcluded=KwBody:value=77", { h } },
		{ "filterByKeywordsOr=KwBody,KwExtra:value=77", { c, b, m } },
		{ "filterByNameContains=IRON:value=77", { c } },
		{ "filterByNameContainsOr=helmet,boots:value=77", { h, b } },
		{ "filterByNameContains=e:filterByNameContainsExcluded=steel,mod:value=77", { f, b } },
		// "armor" stands in editor IDs only: the exclusion reads names.
		{ "filterByNameContains=e:filterByNameContainsExcluded=armor:value=77", { h, f, b, m } },
		{ "filterByEditorIdContains=armor:filterByEditorIdContainsExcluded=helmet:value=77", { c, b } },
		{ "filterByEditorIdContainsOr=clothes,shield:value=77", { f, m } },
		{ "filterByEditorIdContains=armor:value=77", {}, {}, false },
		{ "filterByEditorIdContainsExcluded=armor:value=77", allLive, {}, false },
		{ "filterByArmors=Skyrim.esm|300:filterByArmorsExcluded=Skyrim.esm|300:value=77", { c } },
		{ "filterByArmorTypes=heavy:filterByArmorsExcluded=Skyrim.esm|300,Mod.esp|300:value=77", { h } },
		{ "restrictToBipedSlots=2:value=77", { c, f } },
		{ "restrictToKeywords=Missing,KwBody:value=77", { c, b } },
		{ "filterByModNames=Mod.esp:value=77", { m } },
		{ "hasPlugins=Off.esp:filterByArmors=Skyrim.esm|300:filterByKeywords=KwExtra:value=77", { c } },
		{ "hasPluginsOr=Off.esp,MOD.ESP:filterByKeywords=KwExtra:value=77", { m } },
		// A scan narrowed by keywords or plugins selects what a full scan
		// selects: a keyword list that names nothing never holds, also beside a
		// group the index cannot narrow; groups combine by OR; a keyword an
		// earlier line removed no longer counts.
		{ "filterByKeywords=Missing:filterByNameContains=boots:value=77", { b } },
		{ "filterByKeywordsOr=Missing:filterByArmorTypes=clothing:value=77", { f } },
		{ "filterByKeywords=Missing:filterByNameContains=zzz:value=77", {} },
		{ "filterByKeywordsOr=KwExtra:filterByArmorTypes=clothing:value=77", { m, f } },
		{ "filterByModNames=Skyrim.esm:filterByNameContains=o:value=77", { c, f, b } },
		{ "filterByArmors=Skyrim.esm|300:keywordsToRemove=KwBody\nfilterByKeywords=KwBody:value=77", { b },
			{ "armor formid: 00000300 removed keyword 00000101 KwBody " } },
	};
	for (const auto& k : cases) {
		// Each case needs its own game, because marks and removed keywords would carry over and
		// the provider switch differs.
		HostGame g;
		BuildGame(g, k.provider);
		g.Config("armor/a.ini", std::string(k.line) + "\n");
		ASSERT_TRUE(g.Run()) << k.line;
		EXPECT_EQ(g.Marked("ARMO"), k.patched) << k.line;
		// Lines other than those of the value marks.
		auto lines = g.ChangeLines();
		// A marked form adds a line ending in the value 77. Without taking these out, the exact
		// comparison below would need them in every case.
		std::erase_if(lines, [](const std::string& l) { return l.ends_with(" changed value 77"); });
		EXPECT_EQ(lines, k.lines) << k.line;
	}
}

// Checks the two rating curves by stored rating and by log line. Lines run from top to bottom, so
// the ratings set by the early lines are the input of the curves below them.
TEST(ArmorEndToEnd, RatingCurvesAndTheirLines)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, 
		"filterByArmors=Skyrim.esm|300,Skyrim.esm|301:damageResist=80\n"
		"filterByArmors=Skyrim.esm|303:damageResist=15:damageResistMultiply=x\n"
		// A group of six parts is skipped; the next group of the key still applies.
		"filterByArmors=Skyrim.esm|300:reCalcArmorRating=20~0.5~0.5~0.5~100~200,20~0.5~0.5~0.5~100~200~0\n"
		// The curve adds 1 before the power.
		"filterByArmors=Skyrim.esm|301:reCalcArmorRating=20~1~0.5~0.5~100~200~0\n"
		// A rating not above the threshold is left alone.
		"filterByArmors=Skyrim.esm|303:reCalcArmorRating=20~0.5~0.5~0.5~100~200~0\n"
		"filterByArmors=Skyrim.esm|302,Mod.esp|300:damageResist=50\n"
		"filterByArmors=Skyrim.esm|302:reCalcArmorRatingv2=10~30~0.1~0~0~0~0\n"
		"filterByArmors=Mod.esp|300:reCalcArmorRatingv2=10~30~0.1~0~30~35~0\n"));
	// 80 is above the threshold 20: 20 + (80 - 20 + 1)^0.5 = 27.81, stored as 2781. The log shows
	// the whole part, 27.
	EXPECT_EQ(g.Dumped("Skyrim.esm|300")["armorRating"], 2781);
	// The same curve with power 1: 20 + 61 = 81.
	EXPECT_EQ(g.Dumped("Skyrim.esm|301")["armorRating"], 8100);
	// The rating is 15: the unreadable factor x was ignored, and the curve starts above 20.
	EXPECT_EQ(g.Dumped("Skyrim.esm|303")["armorRating"], 1500);
	// The second curve measures the excess over its first number, x = 50 - 10 = 40, and gains 30 *
	// (1 - e^(-0.1 * 40)) = 29.45. Together with the 10 that makes 39.45.
	EXPECT_EQ(g.Dumped("Skyrim.esm|302")["armorRating"], 3945);
	// The curve has the same gain as for the clothes, but the fifth and sixth numbers, 30 and 35,
	// hold the result of 39.45 down to 34.99, below 35.
	EXPECT_EQ(g.Dumped("Mod.esp|300")["armorRating"], 3499);
	EXPECT_THAT(g.ChangeLines(), ElementsAre("armor formid: 00000300 Iron Cuirass changed armor rating 80",
							  "armor formid: 00000301 Steel Helmet changed armor rating 80",
							  "armor formid: 00000303 Leather Boots changed armor rating 15",
							  "armor formid: 00000300 Iron Cuirass recalc armorRating Before 80 After 27 Multiplier used 0.5",
							  "armor formid: 00000301 Steel Helmet recalc armorRating Before 80 After 81 Multiplier used 1",
							  "armor formid: 00000302 Fine Clothes changed armor rating 50",
							  "armor formid: 01000300 Mod Shield changed armor rating 50",
							  "armor formid: 00000302 Fine Clothes recalc v2 Before 50 After 39.45 (x=40, gain=29.450531)",
							  "armor formid: 01000300 Mod Shield recalc v2 Before 50 After 34.99 (x=40, gain=29.450531)"));
}

// Covers the order of the rating steps on one line and the results that are thrown away: a rating
// that cannot be stored leaves the old one in place and writes no line.
TEST(ArmorEndToEnd, RatingChangesRunInOrderAndSkipWhatHasNoRating)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, 
		// Both curves run before the set, the set before its multiplier.
		"filterByArmors=Skyrim.esm|300:damageResistMultiply=1.5:damageResist=50:reCalcArmorRating=1~1~1~1~1~1~0\n"
		// A negative base makes the power NaN; negative, NaN and too large ratings are skipped.
		"filterByArmors=Skyrim.esm|301:reCalcArmorRating=10~0.5~0.5~0.5~100~200~-100:damageResist=-5\n"
		"filterByArmors=Skyrim.esm|302:damageResist=50000000\n"
		"filterByArmors=Skyrim.esm|303:damageResistMultiply=1e30\n"
		"filterByArmors=Mod.esp|300:damageResistMultiply=-2:reCalcArmorRatingv2=1~nan~1~1~0~0~0:valueMult=1e30\n"
		"filterByArmors=Skyrim.esm|302:damageResistMatch=Skyrim.esm|301\n"
		"filterByArmors=Skyrim.esm|303:damageResistMatch=KwHeavy\n"
		"filterByArmors=Skyrim.esm|303:damageResistMatch=Skyrim.esm|zz\n"));
	// The curve turns 25 into 1 + (24 + 1) = 26, the setter replaces that with 50, and the factor
	// gives 75. In line order the result would differ.
	EXPECT_EQ(g.Dumped("Skyrim.esm|300")["armorRating"], 7500);
	EXPECT_EQ(g.Dumped("Skyrim.esm|301")["armorRating"], 1700);
	// 50000000 in hundredths is 5000000000, too large for 32 bits, so it is skipped. The 1700
	// comes from the later match with the helmet, whose own rating the skipped changes had left
	// alone.
	EXPECT_EQ(g.Dumped("Skyrim.esm|302")["armorRating"], 1700);
	// Neither match names an armour: KwHeavy is a keyword and zz is no form number. Both are
	// logged and the rating stays.
	EXPECT_EQ(g.Dumped("Skyrim.esm|303")["armorRating"], 800);
	// A negative factor and a NaN in the second curve both leave the rating as it was, and the
	// value factor 1e30 leaves the value.
	EXPECT_EQ(g.Dumped("Mod.esp|300")["armorRating"], 2000);
	EXPECT_EQ(g.Dumped("Mod.esp|300")["value"], 100);
	EXPECT_THAT(g.ChangeLines(), ElementsAre("armor formid: 00000300 Iron Cuirass recalc armorRating Before 25 After 26 Multiplier used 1",
							  "armor formid: 00000300 Iron Cuirass changed armor rating 50",
							  "armor formid: 00000300 Iron Cuirass changed(multiplied) armor rating 75",
							  "armor formid: 00000302 Fine Clothes match armor rating of armor 00000301 Steel Helmet",
							  "armor formid: 00000303 Leather Boots object is not an armor KwHeavy",
							  "armor formid: 00000303 Leather Boots object is not an armor Skyrim.esm|zz"));
}

// Puts many keys on one line for the boots, in nearly the reverse of the order in which they are
// applied, and pins the whole log. The cuirass and helmet lines cover a slot removal and the
// object effect with a wrong and a null form.
TEST(ArmorEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, 
		"filterByArmors=Skyrim.esm|303:setFlags=Shield,glowing:removeFlags=nonplayable:maxZ=-5:minX=abc:enchantAmount=70000:"
		"equipSlot=Skyrim.esm|160:blockBashImpactDataSet=Skyrim.esm|140:altBlockMaterialType=Skyrim.esm|150:modelMale=New\\M.nif:"
		"modelFemale=New\\F.nif:putDownSound=PutDown:pickUpSound=PickUp:armorType=HeavyArmor:valueMult=1.25:weightMult=2:value=10:"
		"weight=abc:fullName=~Boots: Fine, Old~:bipedSlotsToAdd=x,2,40:keywordsToRemove=KwExtra:keywordsToAdd=KwBody,KwHeavy:"
		"objectEffect=Skyrim.esm|120\n"
		"filterByArmors=Skyrim.esm|300:armorType=heavy:objectEffect=KwHeavy:bipedSlotsToRemove=2\n"
		"filterByArmors=Skyrim.esm|301:objectEffect=NULL\n"));
	const auto& boots = g.Dumped("Skyrim.esm|303");
	EXPECT_EQ(boots["name"], "Boots: Fine, Old");
	EXPECT_EQ(boots["enchantment"], "Skyrim.esm|120");
	EXPECT_EQ(boots["keywords"], json({ "Skyrim.esm|101", "Skyrim.esm|100" }));
	// Slot 2 joins the 7 that was there. The entry x is not a number and is passed over, and 40 is
	// logged but leaves no slot in the dump.
	EXPECT_EQ(boots["bipedSlots"], json({ 2, 7 }));
	// The unreadable weight is ignored, so the factor works on the starting weight: 10 * 2 = 20.
	EXPECT_EQ(boots["weight"], 20);
	// The setter gives 10, then 10 * 1.25 = 12.5 is rounded to 13.
	EXPECT_EQ(boots["value"], 13);
	EXPECT_EQ(boots["armorType"], 1);
	EXPECT_EQ(boots["pickupSound"], "Skyrim.esm|130");
	EXPECT_EQ(boots["putdownSound"], "Skyrim.esm|131");
	EXPECT_EQ(boots["modelMale"], "New\\M.nif");
	EXPECT_EQ(boots["modelFemale"], "New\\F.nif");
	EXPECT_EQ(boots["altBlockMaterialType"], "Skyrim.esm|150");
	EXPECT_EQ(boots["blockBashImpactDataSet"], "Skyrim.esm|140");
	EXPECT_EQ(boots["equipSlot"], "Skyrim.esm|160");
	// The amount is kept in 16 bits: 70000 - 65536 = 4464, and the log reports this stored number.
	EXPECT_EQ(boots["enchantmentAmount"], 4464);
	// The text abc is read as 0, though the log repeats it as written.
	EXPECT_EQ(boots["minX"], 0);
	EXPECT_EQ(boots["maxZ"], -5);
	EXPECT_EQ(boots["formFlags"], 0x40);
	const auto& cuirass = g.Dumped("Skyrim.esm|300");
	EXPECT_EQ(cuirass["armorType"], 1);
	EXPECT_EQ(cuirass["bipedSlots"], json::array());
	// Removing the slot from the cuirass also removes it from addon 200, which the Fine Clothes
	// use as well.
	EXPECT_EQ(g.Dumped("Skyrim.esm|200")["bipedSlots"], json::array());
	EXPECT_EQ(g.Dumped("Skyrim.esm|301")["enchantment"], nullptr);
	// Slot lines still have the old name because the rename comes after them. The bounds are
	// logged with the editor ID in place of the name. KwBody was already held and has no line,
	// while the removal of KwExtra is logged although the boots never had it. The cuirass leaves
	// no line for KwHeavy as an object effect, and the helmet logs a removal although it had none.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("armor formid: 00000303 Leather Boots changed object effect to 00000120",
							  "armor formid: 00000303 added keyword 00000100 KwHeavy ",
							  "armor formid: 00000303 removed keyword 00000102 KwExtra ",
							  "armor added bipedSlot to Leather Boots Slot 2 and all its ARMAs",
							  "armor added bipedSlot to Leather Boots Slot 40 and all its ARMAs",
							  "armor formid: 00000303 Leather Boots changed fullname to Boots: Fine, Old",
							  "armor formid: 00000303 Boots: Fine, Old changed value 10",
							  "armor formid: 00000303 Boots: Fine, Old multiplied weight 20",
							  "armor formid: 00000303 Boots: Fine, Old multiplied value 13",
							  "armor formid: 00000303 Boots: Fine, Old changed armorType to HeavyArmor",
							  "armor formid: 00000303 Boots: Fine, Old changed pickUpSound 00000130",
							  "armor formid: 00000303 Boots: Fine, Old changed putDownSound 00000131",
							  "armor formid: 00000303 Boots: Fine, Old changed female model path New\\F.nif",
							  "armor formid: 00000303 Boots: Fine, Old changed male model path New\\M.nif",
							  "armor formid: 00000303 Boots: Fine, Old changed altBlockMaterialType 00000150",
							  "armor formid: 00000303 Boots: Fine, Old changed blockBashImpactDataSet 00000140",
							  "armor formid: 00000303 Boots: Fine, Old changed equipSlot 00000160",
							  "armor formid: 00000303 Boots: Fine, Old changed enchantAmount 4464",
							  "armor formid: 00000303 ArmorLeatherBoots changed minX to abc",
							  "armor formid: 00000303 ArmorLeatherBoots changed maxZ to -5",
							  "armor formid: 00000303 Boots: Fine, Old flag enabled shield",
							  "armor formid: 00000303 Boots: Fine, Old flag disabled nonplayable",
							  "armor removed bipedSlot to Iron Cuirass Slot 2 and all its ARMAs", "Removed bipedSlot from 00000200 Slot 2",
							  "armor formid: 00000301 Steel Helmet removed object effect"));
	// An unknown flag name is a warning; the valid name beside it is still applied.
	EXPECT_THAT(g.Messages("warning"), ElementsAre("armor formid: 00000303 Boots: Fine, Old unknown flag 'glowing' in setFlags"));
}

// Setting or clearing the deleted flag takes effect for the very next config line, so scans must
// read the current flag and not a list made at the start.
TEST(ArmorEndToEnd, DeletedFlagHidesTheArmourFromLaterScans)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, 
		"filterByArmors=Skyrim.esm|301:setFlags=deleted\n"
		"filterByArmorTypes=heavy:value=77\n"
		"filterByArmors=Skyrim.esm|304:removeFlags=Deleted\n"
		"filterByArmorTypes=heavy:weight=3\n"));
	// The second line scans after the helmet was deleted and before 304 was restored, which leaves
	// the cuirass as the one heavy armour.
	EXPECT_EQ(g.Marked("ARMO"), (std::set<std::string>{ "Skyrim.esm|300" }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|301")["deleted"], true);
	// Restored by the third line through the direct list, 304 is found by the scan of the fourth.
	EXPECT_EQ(g.Dumped("Skyrim.esm|304")["weight"], 3);
	EXPECT_EQ(g.Dumped("Skyrim.esm|301")["weight"], 10);
}

// Compares four ways of copying from another armour. They differ in the columns they take, so the
// checks name both what must arrive and what must stay.
TEST(ArmorEndToEnd, CopiesTakeTheirColumns)
{
	HostGame g;
	// The order of the lines matters: the model match reads the boots before the mirror turns them
	// into a copy of the cuirass, and the template is taken before the cuirass has its keywords
	// edited.
	ASSERT_TRUE(RunLines(g, 
		// Model match: paths only; a model without a path leaves none.
		"filterByArmors=Skyrim.esm|302:modelFemale=Old\\F.nif:modelMatch=Skyrim.esm|303\n"
		// The mirror runs first: the rating set after it stays, name, rating and weight are not copied.
		"filterByArmors=Skyrim.esm|303:damageResist=5:mirrorArmor=Skyrim.esm|300\n"
		"filterByArmors=Skyrim.esm|301:templateArmor=Skyrim.esm|300:keywordsToAdd=KwExtra\n"
		"filterByArmors=Skyrim.esm|300:keywordsToAdd=KwExtra\n"
		"filterByArmors=Skyrim.esm|300:keywordsToRemove=KwHeavy\n"
		"filterByArmors=Mod.esp|300:dwMatch=Skyrim.esm|300\n"));
	const auto& cuirass = g.Dumped("Skyrim.esm|300");
	const auto& mirror = g.Dumped("Skyrim.esm|303");
	// The columns that a mirror copies. The put-down sound and the alternate block material are
	// not set on the cuirass, so for these two the check is that the boots show the same empty
	// state.
	for (const char* key : { "minX", "minY", "minZ", "maxX", "maxY", "maxZ", "bipedSlots", "armorType", "addons", "thirdModel", "modelMale", "modelFemale", "alternateTexturesFemale",
			 "iconMale", "iconFemale", "race", "pickupSound", "putdownSound", "equipSlot", "blockBashImpactDataSet", "altBlockMaterialType" }) {
		EXPECT_EQ(mirror[key], cuirass[key]) << key;
	}
	EXPECT_EQ(mirror["name"], "Leather Boots");
	// The 5 from the same line in hundredths, set after the mirror; the cuirass would have given
	// 2500.
	EXPECT_EQ(mirror["armorRating"], 500);
	EXPECT_EQ(mirror["weight"], 10);
	EXPECT_EQ(mirror["keywords"], json({ "Skyrim.esm|101" }));
	EXPECT_EQ(mirror["templateArmor"], nullptr);
	EXPECT_EQ(mirror["descriptionChunkOffset"], 0);

	// The template copies the keywords into an array of its own: edits of
	// either armour afterwards leave the other alone.
	const auto& templated = g.Dumped("Skyrim.esm|301");
	EXPECT_EQ(templated["templateArmor"], "Skyrim.esm|300");
	// KwExtra from the same line is not among them: the copied list replaces what the helmet held.
	// If the two armours shared one array, the later removal of KwHeavy from the cuirass would
	// show here too.
	EXPECT_EQ(templated["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|101" }));
	// Starting from 100 and 101, one line adds 102 and the next removes 100.
	EXPECT_EQ(cuirass["keywords"], json({ "Skyrim.esm|101", "Skyrim.esm|102" }));
	EXPECT_EQ(templated["armorRating"], 2500);
	EXPECT_EQ(templated["descriptionChunkOffset"], 77);
	EXPECT_EQ(templated["addons"], json({ "Skyrim.esm|200" }));
	EXPECT_EQ(templated["name"], "Steel Helmet");

	const auto& matched = g.Dumped("Skyrim.esm|302");
	// The path set on the same line is gone because the match runs after the model keys and the
	// boots have no path to give.
	EXPECT_EQ(matched["modelFemale"], "");
	EXPECT_EQ(matched["modelMale"], "");
	// The match also takes the addon list and the slots of the boots, none and 7, while the armour
	// type stays clothing.
	EXPECT_EQ(matched["addons"], json::array());
	EXPECT_EQ(matched["bipedSlots"], json({ 7 }));
	EXPECT_EQ(matched["armorType"], 2);

	const auto& dw = g.Dumped("Mod.esp|300");
	// The rating of the cuirass arrives, and the shield keeps its own slot 9. The weight cannot
	// tell anything here, as both armours weigh 10.
	EXPECT_EQ(dw["armorRating"], 2500);
	EXPECT_EQ(dw["bipedSlots"], json({ 9 }));
	EXPECT_THAT(g.ChangeLines(), Contains("armor formid: 00000303 Leather Boots mirrored armor from 00000300"));
	EXPECT_THAT(g.ChangeLines(), Contains("armor formid: 00000301 Steel Helmet changed templateArmor 00000300"));
	EXPECT_THAT(g.ChangeLines(), Contains("armor formid: 00000302 Fine Clothes changed model to 00000303 Leather Boots"));
	EXPECT_THAT(g.ChangeLines(), Contains("armor formid: 01000300 Mod Shield changed damage resist and weight to 00000300 Iron Cuirass"));
}

// With source and target the same, a copy that empties the target's addon list before reading the
// source would lose everything.
TEST(ArmorEndToEnd, CopiesFromTheArmourItselfKeepItsAddons)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, 
		"filterByArmors=Skyrim.esm|302:mirrorArmor=Skyrim.esm|302:templateArmor=Skyrim.esm|302:modelMatch=Skyrim.esm|302\n"
		"filterByArmors=Skyrim.esm|302:armorAddonsToAdd=Skyrim.esm|203:armorAddonsToRemove=Skyrim.esm|200\n"));
	const auto& clothes = g.Dumped("Skyrim.esm|302");
	// From 200 and 202, the second line adds 203 and removes 200. It also shows that the list can
	// still be edited after the three copies.
	EXPECT_EQ(clothes["addons"], json({ "Skyrim.esm|202", "Skyrim.esm|203" }));
	EXPECT_EQ(clothes["templateArmor"], "Skyrim.esm|302");
}

// An addon may be in the list more than once: adding does not look for duplicates, and removing
// takes out each occurrence.
TEST(ArmorEndToEnd, AddonListEdits)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, 
		"filterByArmors=Skyrim.esm|302:armorAddonsToAdd=Skyrim.esm|200,KwHeavy\n"
		"filterByArmors=Skyrim.esm|302:armorAddonsToRemove=Missing,Skyrim.esm|200,Skyrim.esm|203\n"
		"filterByArmors=Skyrim.esm|300:armorAddonsToAdd=Skyrim.esm|203:clearArmorAddons=false\n"
		// Patched twice (direct list and scan): the addon goes in twice.
		"filterByArmors=Skyrim.esm|303:filterByNameContains=boots:armorAddonsToAdd=Skyrim.esm|201\n"));
	// Adding 200 gives 200, 202, 200, and the removal then takes both copies. KwHeavy is no addon,
	// Missing names nothing and 203 is not held, so these three have no effect and no line.
	EXPECT_EQ(g.Dumped("Skyrim.esm|302")["addons"], json({ "Skyrim.esm|202" }));
	// The clear runs before the add even though it is written after it, and its value false does
	// not switch it off.
	EXPECT_EQ(g.Dumped("Skyrim.esm|300")["addons"], json({ "Skyrim.esm|203" }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|303")["addons"], json({ "Skyrim.esm|201", "Skyrim.esm|201" }));
	EXPECT_THAT(g.ChangeLines(), ElementsAre("armor formid: 00000302 added armor addon 00000200 ",
							  "armor 00000302 Fine Clothes, 00000200 armor addon removed, armor addons left 2",
							  "armor 00000302 Fine Clothes, 00000200 armor addon removed, armor addons left 1",
							  "armor formid: 00000300 Iron Cuirass cleared all armor addons", "armor formid: 00000300 added armor addon 00000203 ",
							  "armor formid: 00000303 added armor addon 00000201 ", "armor formid: 00000303 added armor addon 00000201 "));
}

// An entry names an addon and then the races to give it. The addon must be one that the armour
// uses, and a race already present is not added again.
TEST(ArmorEndToEnd, RacesAddedToTheAddonsAnArmourUses)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, 
		"filterByArmors=Skyrim.esm|302:armaRaceToAdd=Skyrim.esm|202~ElfRace~KwHeavy~NordRace~NordRace,Skyrim.esm|203~NordRace,"
		"Missing~NordRace,Skyrim.esm|xyz~NordRace,KwHeavy~NordRace\n"));
	// The elf race was there, KwHeavy is not a race and is passed over, and the Nord race goes in
	// once; its second mention is logged as already existing.
	EXPECT_EQ(g.Dumped("Skyrim.esm|202")["additionalRaces"], json({ "Skyrim.esm|111", "Skyrim.esm|110" }));
	// 203 is an addon, but the clothes do not use it, so it gets a warning and no race.
	EXPECT_EQ(g.Dumped("Skyrim.esm|203")["additionalRaces"], json::array());
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre("armor formid: 00000302 Fine Clothes Race with formID: 00000111 already exists in armorAddon with formID: 00000202",
			"armor formid: 00000302 Fine Clothes Added race with formID: 00000110 to armorAddon with formID: 00000202",
			"armor formid: 00000302 Fine Clothes Race with formID: 00000110 already exists in armorAddon with formID: 00000202"));
	// Missing and KwHeavy are reported as not found. The entry with the malformed number xyz is
	// dropped without a warning.
	EXPECT_THAT(g.Messages("warning"), ElementsAre("armor formid: 00000302 Fine Clothes No matching armorAddon found for formID: 00000203",
										   "armor formid: 00000302 Fine Clothes Armature form not found for identifier: Missing",
										   "armor formid: 00000302 Fine Clothes Armature form not found for identifier: KwHeavy"));
}

// A switched-off patcher must leave the forms alone and also write no timing line.
TEST(ArmorEndToEnd, SwitchedOffPatcherChangesNothing)
{
	HostGame g;
	BuildGame(g);
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableArmorPatching=0\n");
	g.Config("armor/a.ini", "value=77\n");
	ASSERT_TRUE(g.Run());
	EXPECT_THAT(g.Marked("ARMO"), IsEmpty());
	EXPECT_THAT(g.Messages("info"), Not(Contains(::testing::HasSubstr("Armor Patcher"))));
}

// Keys run in block order, not in line order: a setter before its multiplier,
// the mirror before the model keys that override it, the rating match and
// the damage-and-weight copy after the rating setters.
TEST(ArmorEndToEnd, SettersMultipliersAndCopiesInBlockOrder)
{
	struct Case
	{
		const char* changes;  // on the Leather Boots: rating 8, weight 10, value 100
		const char* field;
		// Kept as json because the field may be a rating, a weight or a model path.
		json expected;
	};
	// Ratings are in hundredths, so 10 doubled is 2000. Line order would give 1000 in the first
	// case. The mirror cases form a pair: the male path set on the line wins over the copied one,
	// and the female path, not set, comes from the cuirass. In the last two cases the copied
	// rating, 1700 or 2500, must replace what the setters made.
	const Case cases[] = {
		{ "damageResistMultiply=2:damageResist=10", "armorRating", 2000 },
		{ "weightMult=2:weight=3", "weight", 6 },
		{ "valueMult=2:value=7", "value", 14 },
		{ "modelMale=Own.nif:mirrorArmor=Skyrim.esm|300", "modelMale", "Own.nif" },
		{ "modelMale=Own.nif:mirrorArmor=Skyrim.esm|300", "modelFemale", "Iron\\Female.nif" },
		{ "damageResistMatch=Skyrim.esm|301:damageResist=10", "armorRating", 1700 },
		{ "dwMatch=Skyrim.esm|300:damageResistMultiply=2:damageResist=10", "armorRating", 2500 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.changes);
		HostGame g;
		ASSERT_TRUE(RunLines(g, std::string("filterByArmors=Skyrim.esm|303:") + c.changes + "\n"));
		EXPECT_EQ(g.Dumped("Skyrim.esm|303")[c.field], c.expected);
	}
}
}
}
