// The ingestible and ingredient patchers end to end: the host runs a small
// game folder of both types, the log and the dumped forms are checked.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"
#include "support/marked_lines.h"

namespace e2e_alchemy_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	// Area and cost are left out here, and an effect loaded this way dumps both as 0. Magnitude
	// comes before duration, the same order as in the effect entries of the config lines.
	json Effect(const char* base, float magnitude, int duration)
	{
		return { { "effect", base }, { "magnitude", magnitude }, { "duration", duration } };
	}

	// One shape serves both item types, so BuildGame can fill the same game for either patcher.
	// The fixed weight 0.5 and value 20 are starting values: an unreadable weight=abc must leave
	// 0.5 in place, and 20 lies below the marks, which start at 100.
	json Item(const char* type, const std::string& id, const std::string& editorID, const std::string& name, json keywords, json effects)
	{
		return { { "type", type }, { "id", id }, { "editorId", editorID }, { "name", name }, { "keywords", keywords }, { "effects", effects },
			{ "weight", 0.5 }, { "value", 20 }, { "model", "a.nif" } };
	}

	// Four live forms of the type over two plugins (one defined by the first
	// and overridden by the second) and a deleted one.
	void BuildGame(HostGame& g, const char* type)
	{
		// The order of these two calls shows in the expected IDs: forms of Skyrim.esm are logged
		// with the leading digits 00 and those of Mod.esp with 01, so Mod.esp|502 appears as
		// 01000502.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwPotion" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwPoison" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|200" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|201" } });
		// The base costs come back in the log when an effect is added: 401 is reported with cost 2
		// and 402 with cost 1. Effect 401 is the one that mgefsToChangeDamageHealthEffects changes
		// in the ingestible test.
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|400" }, { "name", "Restore Health" }, { "baseCost", 1 }, { "primaryActorValue", 24 } });
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|401" }, { "name", "Damage Health" }, { "effectFlags", 4 }, { "baseCost", 2 },
			{ "primaryActorValue", 24 } });
		// No item carries this effect at the start, so finding it in a dump proves that mgefsToAdd
		// put it there.
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|402" }, { "name", "Fortify" }, { "baseCost", 1 } });
		auto healing = Item(type, "Skyrim.esm|500", "RestoreHealth01", "Healing", { "Skyrim.esm|100" }, json::array({ Effect("Skyrim.esm|400", 10, 0) }));
		healing["alternateTextures"] = json::array({ { { "textureSet", "Skyrim.esm|200" }, { "name3D", "Cap" }, { "index3D", 1 } } });
		// The override must not move the form to the second plugin: its ID stays 00000500 and
		// filterByModNames=Mod.esp has to pass it by.
		healing["overrides"] = json::array({ "Mod.esp" });
		g.Form(healing);
		// Two effects on one item let a filterByMgefs list with both 401 and 400 be met; Healing
		// has just 400 and fails it.
		auto poison = Item(type, "Skyrim.esm|501", "DamageHealthPoison01", "Poison", { "Skyrim.esm|101" },
			json::array({ Effect("Skyrim.esm|401", 5, 1), Effect("Skyrim.esm|400", 1, 0) }));
		// An entry without a texture set matches a listed form of another type.
		poison["alternateTextures"] = json::array({ { { "textureSet", nullptr }, { "name3D", "Bottle" }, { "index3D", 0 } } });
		g.Form(poison);
		// With no keywords and no effects this form fails the keyword and effect filters, yet
		// stays selected when a line does nothing but exclude other forms.
		g.Form(Item(type, "Mod.esp|502", "ModTonic", "Tonic", json::array(), json::array()));
		auto gone = Item(type, "Skyrim.esm|503", "Gone", "Gone", json::array(), json::array({ Effect("Skyrim.esm|400", 1, 0) }));
		// A deleted form is passed over by scans but is still patched when the direct list names
		// it.
		gone["deleted"] = true;
		g.Form(gone);
		// The null entry stands before the real effect, so a search for 401 has to step over it to
		// select this form.
		g.Form(Item(type, "Mod.esp|504", "ModNullFirst", "Null First", json::array(), json::array({ nullptr, Effect("Skyrim.esm|401", 1, 0) })));
		// Both patchers are switched on although a game holds items of one type; the config folder
		// decides which one gets the lines. The change lines that the tests read need
		// iEnablelog=1.
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableIngestiblePatching=1\niEnableIngredientPatching=1\n");
	}

	// One config line and its expected result. The result is a list and not a set, so the order of
	// patching and a form patched twice are both checked.
	struct Case
	{
		// Written without a value clause, because ExpectSelections adds the mark.
		std::string line;
		std::vector<std::string> patched;
	};

	// The lines as one file of the folder, each marked by its value; what each patched, in order.
	void ExpectSelections(HostGame& g, const char* folder, const char* word, const std::vector<Case>& cases)
	{
		// All lines go into one file and one run, which works because a line is recognised by the
		// value it sets and not by the final state of the forms, which later lines overwrite.
		std::vector<std::string> lines;
		for (const auto& c : cases) {
			lines.push_back(c.line);
		}
		g.Config(std::string(folder) + "/a.ini", WithMarks(lines, "value", 100));
		// A fatal assertion leaves just this helper, not the calling test, so the caller still
		// runs its own check of the log afterwards.
		ASSERT_TRUE(g.Run());
		// The first group captures the eight-digit form ID and the second the mark. The doubled
		// braces are fmt escapes, so the regular expression sees {8}. A line "ingestible formid:
		// 00000501 Poison changed value 103" files 00000501 under mark 103.
		auto patched = PatchedByMark(g.ChangeLines(), fmt::format(R"({} formid: ([0-9A-F]{{8}}) .* changed value (\d+))", word));
		for (std::size_t i = 0; i < cases.size(); ++i) {
			// Case i is looked up under mark 100 + i, so the first line has mark 100. A case that
			// expects an empty list fails as soon as its line patches a form.
			EXPECT_EQ(patched[100 + static_cast<int>(i)], cases[i].patched) << cases[i].line;
		}
	}

	// The four live forms in the order a scan patches them, lower plugin first. 00000503 is
	// missing because it is deleted.
	const std::vector<std::string> kLive = { "00000500", "00000501", "01000502", "01000504" };

	// The selection both patchers share; each adds its own below.
	std::vector<Case> SharedCases(const std::string& direct, const std::string& excluded)
	{
		// The order inside an effect list matters. An unknown 999 in front of 401 is passed over,
		// while 999 behind 400 fails the whole list. In keyword lists an unknown name beside a
		// known one is ignored, and one standing alone selects nothing. The second case with a
		// direct list expects 00000500 twice: once from the list and once from the keyword scan.
		return {
			{ "", kLive },
			// The direct list alone: exactly the named ones, deleted too, whatever gate or exclusion.
			{ fmt::format("{0}=Skyrim.esm|503,Skyrim.esm|500:filterByModNames=Mod.esp:{1}=Skyrim.esm|500", direct, excluded),
				{ "00000503", "00000500" } },
			{ fmt::format("{}=Skyrim.esm|500:filterByKeywords=KwPotion", direct), { "00000500", "00000500" } },
			// The defining plugin, letter case counting; an overriding one does not count.
			{ "filterByModNames=Mod.esp", { "01000502", "01000504" } },
			{ "filterByModNames=skyrim.esm", {} },
			{ "filterByAlternateTextures=Skyrim.esm|999,Skyrim.esm|200", { "00000500" } },
			{ "filterByAlternateTextures=Skyrim.esm|100", { "00000501" } },
			{ "filterByKeywords=KwPotion,Missing", { "00000500" } },
			// All of them: both keywords are held, but each by another form.
			{ "filterByKeywords=KwPotion,KwPoison", {} },
			{ "filterByKeywords=Missing", {} },
			{ "FilterByKeywordsOr=KwPotion,KwPoison:filterByKeywordsExcluded=KwPoison", { "00000500" } },
			{ "filterByMgefs=Skyrim.esm|401,Skyrim.esm|400", { "00000501" } },
			{ "filterByMgefs=Skyrim.esm|400,Skyrim.esm|999", {} },
			{ "filterByMgefs=Skyrim.esm|999,Skyrim.esm|401", { "00000501", "01000504" } },
			{ "filterByMgefsOr=Skyrim.esm|401:filterByMgefsExcluded=Skyrim.esm|400", { "01000504" } },
			{ "filterByMgefsOr=Skyrim.esm|401,Skyrim.esm|400", { "00000500", "00000501", "01000504" } },
			{ fmt::format("{}=Skyrim.esm|501,Skyrim.esm|100", excluded), { "00000500", "01000502", "01000504" } },
		};
	}
}

TEST(IngestibleEndToEnd, SelectionOfEachLine)
{
	auto cases = SharedCases("filterByAlchs", "filterByAlchsExcluded");
	// Editor IDs are compared without regard to letter case: POISON is found in
	// DamageHealthPoison01.
	cases.push_back({ "filterByEditorIdContains=POISON", { "00000501" } });
	// The needle mod finds ModTonic and ModNullFirst, and the exclusion null then takes the second
	// away.
	cases.push_back({ "filterByEditorIdContainsOr=mod,zzz:filterByEditorIdContainsExcluded=null", { "01000502" } });
	// A blank needle occurs in every editor ID.
	cases.push_back({ "filterByEditorIdContainsExcluded=zzz, ", {} });
	// The direct form comes first, then the scan that the editor-ID filter starts adds the tonic.
	cases.push_back({ "filterByAlchs=Skyrim.esm|500:filterByEditorIdContains=tonic", { "00000500", "01000502" } });
	HostGame g;
	BuildGame(g, "ALCH");
	ExpectSelections(g, "ingestible", "ingestible", cases);
	// Exclusions leave a log line of their own. It has no "formid:" part, so the pattern for the
	// marks does not pick it up.
	EXPECT_THAT(g.ChangeLines(), Contains("ingestible 00000501 Poison excluded."));
}

// The ingredient patcher reads no editor-ID key: such a line selects as if it were not there.
TEST(IngredientEndToEnd, SelectionOfEachLine)
{
	auto cases = SharedCases("filterByIngs", "filterByIngsExcluded");
	cases.push_back({ "filterByEditorIdContains=POISON", kLive });
	cases.push_back({ "filterByEditorIdContainsExcluded=zzz, ", kLive });
	// With the editor-ID key ignored, the direct list stands alone and no scan follows; the
	// ingestible patcher selects 01000502 as well from the same clauses.
	cases.push_back({ "filterByIngs=Skyrim.esm|500:filterByEditorIdContains=tonic", { "00000500" } });
	HostGame g;
	BuildGame(g, "INGR");
	ExpectSelections(g, "ingredient", "ingredient", cases);
	EXPECT_THAT(g.ChangeLines(), Contains("ingredient 00000501 Poison excluded."));
}

// No factor is read; a five-part effect stays last; the first effect and the
// damage-health effects change with the spell's lines in the ingestible's word.
TEST(IngestibleEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g, "ALCH");
	// The clauses stand in a scrambled order on purpose, since the log must follow the patcher's
	// order. Tildes around a name let it hold a colon. In an effect entry the parts are form,
	// magnitude, duration and area, then a magnitude factor for mgefsToChange, with null for
	// "leave as it is". The two-part texture entry Short is dropped, and clear=no and
	// alternateTexturesClear=x still clear.
	g.Config("ingestible/a.ini",
		"filterByAlchs=Skyrim.esm|500:alternateTexturesToAdd=Skyrim.esm|201~Label~2,Skyrim.esm|201~Short:"
		"alternateTexturesToRemove=Skyrim.esm|200,Skyrim.esm|200:model=Clutter\\b.nif:fullName=~Healing: Strong~:value=12.7:weight=abc:"
		"weightMult=2:valueMult=3:mgefsToChange=Skyrim.esm|400~null~3~null~2:mgefsToAdd=Skyrim.esm|402~1~0~0~first:"
		"mgefsToChangeFirst=null~null~2:keywordsToRemove=KwPoison:keywordsToAdd=KwPotion,KwPoison\n"
		"filterByAlchs=Skyrim.esm|501:clear=no:mgefsToAdd=Skyrim.esm|401~10~1~0:mgefsToChangeDamageHealthEffects=9:"
		"mgefsToChangeAdd=Skyrim.esm|401~null~-3~null:mgefsToRemove=Skyrim.esm|400:alternateTexturesClear=x:weight=2\n");
	ASSERT_TRUE(g.Run());
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre(
			// Only a keyword not there yet is logged as added.
			"ingestible formid: 00000500 Healing added keyword 00000101 KwPoison ",
			"ingestible formid: 00000500 removed keyword 00000101 KwPoison ",
			"ingestible 00000500 Healing added effect 00000402 Fortify magitude 1 duration 0 area 0 cost 1",
			"ingestible 00000500 Healing changed duration of 00000400 Restore Health to 3",
			"ingestible 00000500 Healing multiplied magnitude of 00000400 Restore Health to 20",
			"ingestible 00000500 Healing changed first 2 to area of 00000400 Restore Health to 2",
			"ingestible formid: 00000500 Healing changed value 12", "ingestible formid: 00000500 Healing changed fullname to Healing: Strong",
			"ingestible formid: 00000500 Healing: Strong changed model path Clutter\\b.nif",
			"ingestible formid: 00000500 Healing: Strong alternateTexture removed 00000200",
			"ingestible formid: 00000500 Healing: Strong changed alternate textures 00000201 name3d Label index3d 2",
			"ingestible formid: 00000501 Poison cleared all mgefs",
			"ingestible 00000501 Poison added effect 00000401 Damage Health magitude 10 duration 1 area 0 cost 2",
			"ingestible 00000501 Poison added -3 to duration of 00000401 Damage Health to -2",
			"ingestible 00000501 Poison changed damage effect 9 to magnitude of 00000401 Damage Health to 9",
			"ingestible formid: 00000501 Poison changed weight 2", "ingestible formid: 00000501 Poison cleared all alternate textures"));
	// Texture 200 is listed twice for removal: the first entry succeeds and the second finds
	// nothing left. The message has the new name, so the rename came before the texture steps.
	EXPECT_THAT(g.Messages("critical"), ElementsAre("ingestible formid: 00000500 Healing: Strong alternateTexture not removed 00000200"));
	const auto& healing = g.Dumped("Skyrim.esm|500");
	// KwPoison was added and then removed by the same line, because additions run before removals;
	// in the opposite order it would remain.
	EXPECT_EQ(healing["keywords"], json({ "Skyrim.esm|100" }));
	// Magnitude 10 is doubled to 20, and duration and area are set to 3 and 2. The cost of the
	// existing effect stays 0, while the added one gets its cost from the base cost.
	EXPECT_EQ(healing["effects"], json::parse(R"([ { "effect": "Skyrim.esm|400", "magnitude": 20, "area": 2, "duration": 3, "cost": 0 },
		{ "effect": "Skyrim.esm|402", "magnitude": 1, "area": 0, "duration": 0, "cost": 1 } ])"));
	EXPECT_EQ(healing["weight"], 0.5);
	// 12.7 is cut to 12, and valueMult=3 has no effect here, otherwise the value would be 36.
	EXPECT_EQ(healing["value"], 12);
	EXPECT_EQ(healing["name"], "Healing: Strong");
	EXPECT_EQ(healing["model"], "Clutter\\b.nif");
	EXPECT_EQ(healing["alternateTextures"], json::parse(R"([ { "textureSet": "Skyrim.esm|201", "name3D": "Label", "index3D": 2 } ])"));
	const auto& poison = g.Dumped("Skyrim.esm|501");
	// The clear comes first, then 401 is added with magnitude 10 and duration 1. The duration
	// becomes 1 - 3 = -2, with no floor at zero, and the magnitude is then set to 9.
	EXPECT_EQ(poison["effects"], json::parse(R"([ { "effect": "Skyrim.esm|401", "magnitude": 9, "area": 0, "duration": -2, "cost": 2 } ])"));
	EXPECT_EQ(poison["alternateTextures"], json::array());
}

TEST(IngredientEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g, "INGR");
	// The factors are written before their setters but applied after them, and the texture clear
	// runs before the texture add, so Leaf survives it. The two keys for the first effect and for
	// damage-health effects leave no line here.
	g.Config("ingredient/a.ini",
		"filterByIngs=Skyrim.esm|500:valueMult=1.5:value=10:weightMult=3:weight=2:mgefsToAdd=Skyrim.esm|402~1~0~0~x:mgefsToChangeFirst=5:"
		"mgefsToChangeDamageHealthEffects=5:mgefsToChange=Skyrim.esm|400~null~null~null~0.5:fullName=~Root~:keywordsToAdd=KwPoison:"
		"model=c.nif:alternateTexturesClear=1:alternateTexturesToAdd=Skyrim.esm|201~Leaf~7\n");
	ASSERT_TRUE(g.Run());
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre("ingredient formid: 00000500 Healing added keyword 00000101 KwPoison ",
			"ingredient 00000500 Healing added effect 00000402 Fortify magitude 1 duration 0 area 0 cost 1",
			"ingredient 00000500 Healing changed(multiplied) magnitude of 00000400 Restore Health to 5",
			"ingredient formid: 00000500 Healing changed weight 2", "ingredient formid: 00000500 Healing multiplied weight 6",
			"ingredient formid: 00000500 Healing changed value 10", "ingredient formid: 00000500 Healing multiplied value 15",
			"ingredient formid: 00000500 Healing changed fullname to Root", "ingredient formid: 00000500 Root changed model path c.nif",
			"ingredient formid: 00000500 Root cleared all alternate textures",
			"ingredient formid: 00000500 Root changed alternate textures 00000201 name3d Leaf index3d 7"));
	const auto& root = g.Dumped("Skyrim.esm|500");
	EXPECT_EQ(root["effects"][0]["magnitude"], 5);
	// The fifth part x does not move the new effect to the front; index 0 still belongs to the
	// original one.
	EXPECT_EQ(root["effects"][1]["effect"], "Skyrim.esm|402");
	EXPECT_EQ(root["weight"], 6);
	EXPECT_EQ(root["value"], 15);
}

// Weight, weight factor, value, value factor, in this order; a value factor
// whose result is not a 32-bit integer changes nothing and logs nothing.
TEST(IngredientEndToEnd, WeightAndValueWithTheirFactors)
{
	// The starting weight and value, the clauses, and what must be dumped and logged afterwards.
	struct Row
	{
		float weight;
		int value;
		const char* clauses;
		float weightAfter;
		int valueAfter;
		// Endings of the log lines, without the part that names the form.
		std::vector<std::string> lines;
	};
	// Halves are rounded upwards: 15 * 0.5 = 7.5 gives 8 and -3 * 0.5 = -1.5 gives -1. 2147483520
	// is the largest float below 2^31 and still fits, while 2147483648 does not. A factor of 1
	// changes nothing but is still logged.
	const Row rows[] = {
		{ 1, 15, "valueMult=0.5", 1, 8, { "multiplied value 8" } },
		{ 1, -3, "valueMult=0.5", 1, -1, { "multiplied value -1" } },
		{ 1, 250, "valueMult=1", 1, 250, { "multiplied value 250" } },
		{ 1, 0, "valueMult=1.5:value=10", 1, 15, { "changed value 10", "multiplied value 15" } },
		{ 1, 10, "value=abc:valueMult=2", 1, 20, { "multiplied value 20" } },
		{ 1, 1, "valueMult=2147483520", 1, 2147483520, { "multiplied value 2147483520" } },
		{ 1, 1, "valueMult=2147483648", 1, 1, {} },
		{ 1, 2147483647, "valueMult=2", 1, 2147483647, {} },
		{ 1, 100, "valueMult=-1e30", 1, 100, {} },
		{ 1, 100, "valueMult=nan:value=99999999999", 1, 100, {} },
		{ 2, 1, "weightMult=3:weight=abc", 6, 1, { "multiplied weight 6" } },
		{ 5, 1, "weight=2:weightMult=3", 6, 1, { "changed weight 2", "multiplied weight 6" } },
		{ 5, 1, "weightMult=inf", 5, 1, {} },
	};
	HostGame g;
	g.Plugin("Skyrim.esm");
	std::string config;
	for (std::size_t i = 0; i < std::size(rows); ++i) {
		// A form of its own for each row, from 600 to 60C in hexadecimal, so that one run covers
		// the table without rows touching each other.
		const auto id = fmt::format("Skyrim.esm|{:X}", 0x600 + i);
		g.Form({ { "type", "INGR" }, { "id", id }, { "name", "I" }, { "weight", rows[i].weight }, { "value", rows[i].value } });
		config += fmt::format("filterByIngs={}:{}\n", id, rows[i].clauses);
	}
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableIngredientPatching=1\n");
	g.Config("ingredient/a.ini", config);
	ASSERT_TRUE(g.Run());
	const auto lines = g.ChangeLines();
	for (std::size_t i = 0; i < std::size(rows); ++i) {
		SCOPED_TRACE(rows[i].clauses);
		const auto& form = g.Dumped(fmt::format("Skyrim.esm|{:X}", 0x600 + i));
		EXPECT_EQ(form["weight"], rows[i].weightAfter);
		EXPECT_EQ(form["value"], rows[i].valueAfter);
		std::vector<std::string> own;
		const auto prefix = fmt::format("ingredient formid: {:08X} I ", 0x600 + i);
		for (const auto& line : lines) {
			if (line.starts_with(prefix)) {
				own.push_back(line.substr(prefix.size()));
			}
		}
		// Comparing the whole list also proves that rows with no expected lines logged nothing.
		EXPECT_EQ(own, rows[i].lines);
	}
}
}
}
