// The recipe (constructible object) patcher end to end: the host runs a small
// game folder, the log and the dumped forms are checked.
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_recipe_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace
{
	json Entry(const char* object, int count)
	{
		// Both inner pairs start with a string, so the json library builds an object with two keys
		// rather than an array of arrays. Items reads the same two keys back from the dump.
		return { { "object", object }, { "count", count } };
	}

	// The items as a list (a braced json of one object would be that object).
	json Recipe(const std::string& id, const std::string& editorID, const std::vector<json>& items, json created, int count, json workbench)
	{
		// json(items) turns the vector into an array even when it is empty, which the deleted
		// recipe relies on. A nullptr passed for created or workbench arrives as JSON null and
		// stands for a recipe without that link.
		return { { "type", "COBJ" }, { "id", id }, { "editorId", editorID }, { "requiredItems", json(items) },
			{ "createdObject", std::move(created) }, { "createdCount", count }, { "workbenchKeyword", std::move(workbench) } };
	}

	// Seven recipes over two plugins: iron and steel swords and iron arrows
	// at the forge, one without created object or workbench, one making a
	// leveled list (a type without keywords) at the smelter, one of the mod
	// at the smelter, and a deleted one. The steel sword's leather entry has
	// count 0.
	void BuildGame(HostGame& g, bool provider = true, bool nullKeyword = false)
	{
		// The order of these two calls shows in the logged form IDs: Skyrim.esm comes first, so
		// its recipe 500 logs as 00000500, while 505 of Mod.esp logs as 01000505. Swapping them
		// would break the expected log lines.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		// With false the recipes have no editor IDs to match: a filter on editor IDs then selects
		// nothing and an exclusion by editor ID drops nothing.
		g.data["editorIdProvider"] = provider;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "WeapMaterialIron" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "WeapMaterialSteel" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "CraftingForge" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|103" }, { "editorId", "CraftingSmelter" } });
		// Off by default because this form changes what the text "null" means: with it,
		// workbenchKeyword=null sets keyword 104 instead of clearing the workbench, which the
		// block order test expects for recipe 504.
		if (nullKeyword) {
			g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|104" }, { "editorId", "null" } });
		}
		g.Form({ { "type", "WEAP" }, { "id", "Skyrim.esm|200" }, { "editorId", "IronSword" }, { "keywords", { "Skyrim.esm|100" } } });
		g.Form({ { "type", "WEAP" }, { "id", "Skyrim.esm|201" }, { "editorId", "SteelSword" }, { "keywords", { "Skyrim.esm|101" } } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|202" }, { "editorId", "IronArrow" }, { "keywords", { "Skyrim.esm|100" } } });
		// An explicit json::array() is needed for an empty list, since empty braces would not
		// produce an array. The item still has a keyword list, only with nothing in it.
		g.Form({ { "type", "MISC" }, { "id", "Skyrim.esm|300" }, { "editorId", "IngotIron" }, { "keywords", json::array() } });
		g.Form({ { "type", "MISC" }, { "id", "Skyrim.esm|301" }, { "editorId", "Leather" }, { "keywords", json::array() } });
		g.Form({ { "type", "MISC" }, { "id", "Skyrim.esm|302" }, { "editorId", "Charcoal" }, { "keywords", json::array() } });
		g.Form({ { "type", "MISC" }, { "id", "Skyrim.esm|303" }, { "editorId", "Strip" }, { "keywords", json::array() } });
		// This form gets no keywords key at all, unlike the items above. The recipe that makes it
		// therefore passes the keyword filters in the same way as one without a created object.
		g.Form({ { "type", "LVLI" }, { "id", "Skyrim.esm|304" }, { "editorId", "LItemLoot" }, { "entries", json::array() } });
		const json forge = "Skyrim.esm|102";
		const json smelter = "Skyrim.esm|103";
		g.Form(Recipe("Skyrim.esm|500", "RecipeIronSword", { Entry("Skyrim.esm|300", 1), Entry("Skyrim.esm|301", 1) }, "Skyrim.esm|200", 1, forge));
		// The leather entry with count 0 exists but does not count as required, so a filter on
		// Skyrim.esm|301 skips this recipe and an exclusion on it keeps the recipe.
		g.Form(Recipe("Skyrim.esm|501", "RecipeSteelSword", { Entry("Skyrim.esm|300", 2), Entry("Skyrim.esm|301", 0) }, "Skyrim.esm|201", 1, forge));
		g.Form(Recipe("Skyrim.esm|502", "RecipeIronArrows", { Entry("Skyrim.esm|300", 1) }, "Skyrim.esm|202", 24, forge));
		// Leather stands before the ingot here, the other way round from the iron sword. Later
		// checks compare entries in order, so they also show that a change of counts leaves the
		// order alone.
		g.Form(Recipe("Skyrim.esm|503", "RecipeNothing", { Entry("Skyrim.esm|301", 3), Entry("Skyrim.esm|300", 1) }, nullptr, 1, nullptr));
		g.Form(Recipe("Skyrim.esm|504", "RecipeLoot", { Entry("Skyrim.esm|300", 1) }, "Skyrim.esm|304", 1, smelter));
		g.Form(Recipe("Mod.esp|505", "ModRecipe", { Entry("Skyrim.esm|301", 1) }, "Skyrim.esm|201", 1, smelter));
		// Apart from the deleted flag and its empty item list this looks like the iron sword
		// recipe, made at the same forge. A scan that took deleted recipes would pick it up for a
		// plain count=77 and fail the first selection case.
		auto deleted = Recipe("Skyrim.esm|506", "RecipeDeleted", {}, "Skyrim.esm|200", 1, forge);
		deleted["deleted"] = true;
		g.Form(deleted);
		// Logging must be on for the tests that compare change lines and messages. Only the recipe
		// patcher is enabled here; tests that need others call Settings again.
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableConstructibleObjectPatching=1\n");
	}

	// The recipes a selection case marks: created count 77.
	std::set<std::string> Marked(const HostGame& g)
	{
		// A set makes the comparison independent of the order in which the dump lists its forms.
		std::set<std::string> marked;
		for (const auto& f : g.dump["forms"]) {
			// The type is tested first because other forms carry no createdCount, and a const json
			// must not be indexed with a missing key. 77 works as a mark because the recipes start
			// with counts of 1 or 24, so a recipe the config did not reach cannot show it.
			if (f["type"] == "COBJ" && f["createdCount"] == 77) {
				marked.insert(f["id"].get<std::string>());
			}
		}
		return marked;
	}

	// Objects and counts of an inventory as the dump writes it.
	std::vector<std::pair<std::string, int>> Items(const json& inventory)
	{
		// A vector keeps order and duplicates, so comparisons also notice a moved entry or one
		// item split over two entries, which a map keyed by object would hide.
		std::vector<std::pair<std::string, int>> items;
		for (const auto& entry : inventory) {
			items.emplace_back(entry["object"].get<std::string>(), entry["count"].get<int>());
		}
		return items;
	}
	using Items_ = std::vector<std::pair<std::string, int>>;
}

// Every line in the table sets the created count to 77, so the set of marked recipes is exactly
// what its filters selected. A new case needs count=77 in its line, or its result will be empty.
TEST(RecipeEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
		// The default lets most cases leave out the third value; only the last two turn the
		// provider off.
		bool provider = true;
	};
	// The deleted recipe 506 is left out: a scan passes over it, and only a direct listing reaches
	// it.
	const std::set<std::string> allLive = { "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502", "Skyrim.esm|503", "Skyrim.esm|504",
		"Mod.esp|505" };
	// Lists of one group narrow each other, while groups add up. Asking for iron and for steel
	// keywords leaves only 503 and 504, which have no keywords to test. Smelter together with
	// "arrow" gives 504 and 505 by workbench plus 502 by editor ID. A restriction is stricter than
	// a filter: it drops 503 and 504, which the filter lets through. Plugin names are compared
	// with case, so mod.esp finds nothing, but editor IDs are not, so ARROW finds
	// RecipeIronArrows.
	const Case cases[] = {
		{ "count=77", allLive },
		// The direct list alone: no gate or exclusion, deleted recipes too, no scan.
		{ "filterByCobjs=Skyrim.esm|506,Skyrim.esm|300:filterByModNames=Mod.esp:filterByCobjsExcluded=Skyrim.esm|506:count=77",
			{ "Skyrim.esm|506" } },
		{ "filterByCobjs=Skyrim.esm|503:restrictToKeywords=WeapMaterialIron:count=77", { "Skyrim.esm|503" } },
		{ "filterByCobjs=Skyrim.esm|500:filterByEditorIdContains=zzz:count=77", { "Skyrim.esm|500" } },
		{ "filterByModNames=Mod.esp:count=77", { "Mod.esp|505" } },
		{ "filterByModNames=mod.esp:count=77", {} },
		// The created object's keywords; a recipe without created object, or
		// whose created object keeps no keywords, passes both lists.
		{ "filterByKeywords=WeapMaterialIron:count=77", { "Skyrim.esm|500", "Skyrim.esm|502", "Skyrim.esm|503", "Skyrim.esm|504" } },
		{ "filterByKeywordsOr=WeapMaterialSteel,Missing:count=77", { "Skyrim.esm|501", "Mod.esp|505", "Skyrim.esm|503", "Skyrim.esm|504" } },
		{ "filterByKeywords=Missing:count=77", { "Skyrim.esm|503", "Skyrim.esm|504" } },
		{ "filterByKeywords=WeapMaterialIron:filterByKeywordsOr=WeapMaterialSteel:count=77", { "Skyrim.esm|503", "Skyrim.esm|504" } },
		{ "filterByWorkBenchKeywords=Missing,CraftingSmelter:count=77", { "Skyrim.esm|504", "Mod.esp|505" } },
		{ "filterByWorkBenchKeywords=Skyrim.esm|300:count=77", {} },
		// An item counts as required while its entries sum above 0 (the
		// steel sword's leather has count 0); a keyword names no item.
		{ "filterByIngredients=Skyrim.esm|301:count=77", { "Skyrim.esm|500", "Skyrim.esm|503", "Mod.esp|505" } },
		{ "filterByIngredients=Skyrim.esm|300,Skyrim.esm|301:count=77", { "Skyrim.esm|500", "Skyrim.esm|503" } },
		{ "filterByIngredients=Skyrim.esm|300,WeapMaterialIron:count=77",
			{ "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502", "Skyrim.esm|503", "Skyrim.esm|504" } },
		{ "filterByIngredients=WeapMaterialIron:count=77", {} },
		{ "filterByIngredientsOr=Missing,WeapMaterialIron:count=77", {} },
		{ "filterByIngredients=Skyrim.esm|300:filterByIngredientsOr=Skyrim.esm|301,Skyrim.esm|302:count=77",
			{ "Skyrim.esm|500", "Skyrim.esm|503" } },
		{ "filterByEditorIdContains=ARROW:count=77", { "Skyrim.esm|502" } },
		{ "filterByEditorIdContainsOr=steel,loot:filterByEditorIdContainsExcluded=loot:count=77", { "Skyrim.esm|501" } },
		// The groups select together.
		{ "filterByWorkBenchKeywords=CraftingSmelter:filterByEditorIdContains=arrow:count=77",
			{ "Skyrim.esm|502", "Skyrim.esm|504", "Mod.esp|505" } },
		// Restriction and exclusions.
		{ "restrictToKeywords=WeapMaterialIron,Missing:count=77", { "Skyrim.esm|500", "Skyrim.esm|502" } },
		{ "filterByKeywordsOr=WeapMaterialSteel:filterByKeywordsExcluded=WeapMaterialSteel:count=77", { "Skyrim.esm|503", "Skyrim.esm|504" } },
		{ "filterWorkbenchKeywordsExcluded=CraftingForge:count=77", { "Skyrim.esm|503", "Skyrim.esm|504", "Mod.esp|505" } },
		{ "filterByIngredientsExcluded=Skyrim.esm|301:count=77", { "Skyrim.esm|501", "Skyrim.esm|502", "Skyrim.esm|504" } },
		{ "filterByCobjsExcluded=Skyrim.esm|500,Skyrim.esm|300:filterByModNames=Skyrim.esm:count=77",
			{ "Skyrim.esm|501", "Skyrim.esm|502", "Skyrim.esm|503", "Skyrim.esm|504" } },
		// Without the editor-ID provider recipes have no editor IDs.
		{ "filterByEditorIdContains=recipe:count=77", {}, false },
		{ "filterByEditorIdContainsExcluded=recipe:count=77", allLive, false },
	};
	// A new game is built for each case because a run changes the recipes; a count of 77 left by
	// one case would show up as selected in the next.
	for (const auto& c : cases) {
		HostGame g;
		BuildGame(g, c.provider);
		g.Config("constructibleObject/a.ini", std::string(c.line) + "\n");
		// A failed run ends the whole test, since there would be no dump worth reading. A wrong
		// selection is only recorded and the remaining cases still run; the streamed line tells
		// which case it was.
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(Marked(g), c.patched) << c.line;
	}
}

// Listed and selected by the scan, a recipe is patched twice; a later file
// sees the keywords an earlier one gave a created object.
TEST(RecipeEndToEnd, DirectListScanAndLaterFiles)
{
	HostGame g;
	BuildGame(g);
	// The first line lists 500 and also scans for the forge, which selects 500, 501 and 502. So
	// 500 gets charcoal twice, 1 + 1 = 2 in a single entry, and 501 once. The second line gives
	// the steel keyword to the iron arrow, the object 502 creates.
	g.Config("constructibleObject/a.ini", "filterByCobjs=Skyrim.esm|500:filterByWorkBenchKeywords=CraftingForge:addToCobjs=Skyrim.esm|302~1\n"
										  "filterByCobjs=Skyrim.esm|502:keywordsToAdd=WeapMaterialSteel\n");
	// This line depends on a.ini having been applied: before it the arrow has only the iron
	// keyword, and 502 would not match. The plugin filter keeps out 505, which also makes the
	// steel sword.
	g.Config("constructibleObject/b.ini", "filterByKeywords=WeapMaterialSteel:filterByModNames=Skyrim.esm:count=5\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(Items(g.Dumped("Skyrim.esm|500")["requiredItems"]),
		(Items_{ { "Skyrim.esm|300", 1 }, { "Skyrim.esm|301", 1 }, { "Skyrim.esm|302", 2 } }));
	EXPECT_EQ(Items(g.Dumped("Skyrim.esm|501")["requiredItems"]),
		(Items_{ { "Skyrim.esm|300", 2 }, { "Skyrim.esm|301", 0 }, { "Skyrim.esm|302", 1 } }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["createdCount"], 5);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["createdCount"], 5);
	// The control: the iron sword never gets the steel keyword, so the second file leaves its
	// recipe at 1.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["createdCount"], 1);
	// The added keyword goes behind the existing one, and the arrow form itself is changed, not
	// just the recipe that led to it.
	EXPECT_EQ(g.Dumped("Skyrim.esm|202")["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|101" }));
}

// The keys are written in an order that differs from the order of work. Ingredients come first
// (clear, removals, adds, replacement, set counts, multiplied counts), then workbench, created
// object, count and its multiplier, and last the keywords of the created object. Several expected
// values come out only in that order, so moving a block changes results as well as log lines.
TEST(RecipeEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// Valid and unusable items are mixed in one list to show that an unusable one is skipped while
	// its neighbours still apply. Lines work on separate recipes, except the last two, which both
	// change 505 and run in sequence.
	g.Config("constructibleObject/a.ini",
		// Every block on the iron sword, in reverse order of the line.
		"filterByCobjs=Skyrim.esm|500:keywordsToRemove=WeapMaterialSteel:keywordsToAdd=WeapMaterialIron,CraftingForge,WeapMaterialSteel:"
		"countMult=1.5:count=3:createdObject=Skyrim.esm|201:workbenchKeyword=CraftingSmelter:changeCobjsCountByMult=Skyrim.esm|300~2.5:"
		"changeCobjsCount=Nowhere~1,Skyrim.esm|301~x,Skyrim.esm|302~5:replaceInCobjs=Skyrim.esm|303~Skyrim.esm|302,Nowhere~Skyrim.esm|300:"
		"addToCobjsAdjusted=Skyrim.esm|301~1~10,Skyrim.esm|301~1~0,Nowhere~1~1,Skyrim.esm|301~x~1:"
		"addToCobjs=Skyrim.esm|300~2,Skyrim.esm|303~1,Skyrim.esm|300,Nowhere~1:removeFromCobjs=Skyrim.esm|302,Nowhere:"
		"removeFromCobjsByCount=Skyrim.esm|301~2,Nowhere~x,Nowhere~1,Skyrim.esm|xyz~1\n"
		// The arrows: 1 per 10 on 24 made is 3, whatever count the line sets; 0.1 leaves 1.
		"filterByCobjs=Skyrim.esm|502:count=65536:changeCobjsCountByMult=null~0.1:addToCobjsAdjusted=Skyrim.esm|301~1~10\n"
		// Counts set to 0 are left by later items; factor 0 is refused.
		"filterByCobjs=Skyrim.esm|501:changeCobjsCountByMult=Skyrim.esm|300~0,null~0.5,null~nan:changeCobjsCount=null~0,null~7:count=-1:"
		"createdObject=WeapMaterialIron:workbenchKeyword=Nowhere:countMult=x\n"
		// 0.5 makes 1 and 3 into 1 and 2; without created object no keyword is added.
		"filterByCobjs=Skyrim.esm|503:changeCobjsCountByMult=null~0.5:createdObject=null:keywordsToAdd=WeapMaterialIron\n"
		// clear with any value; the lower-case key fills count with a text that is no number.
		"filterByCobjs=Skyrim.esm|504:clear=false:addToCobjs=Skyrim.esm|301~2:changecobjscount=null~9:workbenchKeyword=null:"
		"createdObject=null:keywordsToAdd=WeapMaterialIron\n"
		"filterByCobjs=Mod.esp|505:clear=none:removefromcobjsbycount=Skyrim.esm|301~1\n"
		"filterByCobjs=Mod.esp|505:changecobjscount=5~2:count=7:countMult=1.5\n");
	ASSERT_TRUE(g.Run());

	const auto& sword = g.Dumped("Skyrim.esm|500");
	// Ingots: 1 + 2 = 3, then times 2.5 is 7.5, stored as 8. Charcoal: the strip added with count
	// 1 is replaced by charcoal, whose count is then set to 5. Setting counts before replacing
	// would find no charcoal, and the removal of charcoal does no harm because it runs before any
	// is there.
	EXPECT_EQ(Items(sword["requiredItems"]), (Items_{ { "Skyrim.esm|300", 8 }, { "Skyrim.esm|301", 2 }, { "Skyrim.esm|302", 5 } }));
	EXPECT_EQ(sword["workbenchKeyword"], "Skyrim.esm|103");
	EXPECT_EQ(sword["createdObject"], "Skyrim.esm|201");
	// The count is set to 3 and then multiplied: 3 * 1.5 = 4.5, stored as 4. The created count
	// drops its fraction, whereas the ingot count above went up from 7.5 to 8.
	EXPECT_EQ(sword["createdCount"], 4);
	// Keywords go to the steel sword because the created object was switched before they were
	// added. It started with 101, gained 100 and 102, and lost 101 again since removal follows
	// adding.
	EXPECT_EQ(g.Dumped("Skyrim.esm|201")["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|102" }));
	const auto& arrows = g.Dumped("Skyrim.esm|502");
	// 24 made at 1 per 10 is 2.4, taken as 3 leather. The multiplier 0.1 then turns 3 into 0.3,
	// which is stored as 1; an entry above 0 is not multiplied down to nothing.
	EXPECT_EQ(Items(arrows["requiredItems"]), (Items_{ { "Skyrim.esm|300", 1 }, { "Skyrim.esm|301", 1 } }));
	// The created count has 16 bits, so 65536 wraps to 0. In the same way the -1 for the steel
	// sword below becomes 65535.
	EXPECT_EQ(arrows["createdCount"], 0);
	const auto& steel = g.Dumped("Skyrim.esm|501");
	// Setting counts runs before multiplying. null~0 sets both entries to 0, after which null~7
	// and the factor 0.5 find nothing above 0 to change and write no line.
	EXPECT_EQ(Items(steel["requiredItems"]), (Items_{ { "Skyrim.esm|300", 0 }, { "Skyrim.esm|301", 0 } }));
	EXPECT_EQ(steel["createdCount"], 65535);
	// A keyword is no object that can be created and Nowhere names no form, so the created object
	// and the workbench keep their old values.
	EXPECT_EQ(steel["createdObject"], "Skyrim.esm|201");
	EXPECT_EQ(steel["workbenchKeyword"], "Skyrim.esm|102");
	EXPECT_EQ(Items(g.Dumped("Skyrim.esm|503")["requiredItems"]), (Items_{ { "Skyrim.esm|301", 2 }, { "Skyrim.esm|300", 1 } }));
	const auto& loot = g.Dumped("Skyrim.esm|504");
	// The old ingot is gone because clearing runs before adding, even with the value "false". The
	// 2 leather added afterwards are then set to 9.
	EXPECT_EQ(Items(loot["requiredItems"]), (Items_{ { "Skyrim.esm|301", 9 } }));
	EXPECT_EQ(loot["workbenchKeyword"], nullptr);
	EXPECT_EQ(loot["createdObject"], nullptr);
	// The lower-case key also supplied the text for count, "null~9", which does not start with a
	// number, so the created count stays at 1.
	EXPECT_EQ(loot["createdCount"], 1);
	const auto& mod = g.Dumped("Mod.esp|505");
	// The value "none" is the one that does not clear, as the log has no such line for this
	// recipe. The entry is gone because the removal by count took its single piece.
	EXPECT_THAT(mod["requiredItems"], IsEmpty());
	// This 7 does not come from count=7. The lower-case key gave count the text "5~2", read as 5,
	// and the later count=7 did not replace it; 5 * 1.5 = 7.5 is then cut to 7.
	EXPECT_EQ(mod["createdCount"], 7);

	// ElementsAre compares the complete list in order, so a line for a skipped item would fail as
	// surely as a missing one. Clearing an already empty created object, as for 503, still writes
	// its line, and so does adding a keyword the object has.
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre("cobj formid: 00000500 removed Form 00000301", "cobj formid: 00000500 removed Form 00000302 count 0",
			"cobj formid: 00000500 added Form 00000300", "cobj formid: 00000500 added Form 00000303",
			"cobj formid: 00000500 added Form 00000301 with amount 1 of 10",
			"cobj formid: 00000500 replaced Form 00000303 with Form 00000302 ", "cobj formid: 00000500 changed count for 00000302 to 5",
			"cobj formid: 00000500 changed/multiplied count for 00000300 by 2.5",
			"cobj formid: 00000500 changed workbench keyword to 00000103 CraftingSmelter ",
			"cobj formid: 00000500 changed createdObject 00000201 ", "cobj formid: 00000500 changed count 3",
			"cobj formid: 00000500 multiplied count 4",
			"cobj formid: 00000500 RecipeIronSword object SteelSword added keyword 00000100 WeapMaterialIron ",
			"cobj formid: 00000500 RecipeIronSword object SteelSword added keyword 00000102 CraftingForge ",
			"cobj formid: 00000500 RecipeIronSword object SteelSword added keyword 00000101 WeapMaterialSteel ",
			"cobj formid: 00000500 RecipeIronSword object SteelSword removed keyword 00000101 WeapMaterialSteel ",
			"cobj formid: 00000502 added Form 00000301 with amount 3 of 10",
			"cobj formid: 00000502 changed/multiplied count for ALL objects to 0.1 RecipeIronArrows", "cobj formid: 00000502 changed count 0",
			"cobj formid: 00000501 changed count for ALL objects by 0 RecipeSteelSword", "cobj formid: 00000501 changed count 65535",
			"cobj formid: 00000503 changed/multiplied count for ALL objects to 0.5 RecipeNothing",
			"cobj formid: 00000503 changed createdObject null (none)", "cobj formid: 00000504 cleared all ingredients",
			"cobj formid: 00000504 added Form 00000301", "cobj formid: 00000504 changed count for ALL objects by 9 RecipeLoot",
			"cobj formid: 00000504 changed workbench keyword to null (none)", "cobj formid: 00000504 changed createdObject null (none)",
			"cobj formid: 01000505 removed Form 00000301", "cobj formid: 01000505 changed count 5",
			"cobj formid: 01000505 multiplied count 7"));
	EXPECT_THAT(g.Messages("warning"),
		ElementsAre("Invalid object identifier: Nowhere", "Invalid count for cobj change: x", "Multiplier must be > 0: 0",
			"Invalid multiplier: nan", "Invalid object identifier: 5"));
	// All five come from the iron sword's line. The identifier with xyz appears second although it
	// stands at the very end of that line, because removal by count is the first block to run.
	EXPECT_THAT(g.Messages("critical"),
		ElementsAre("cobj formid: 00000500 Form not found: Nowhere", "cobj formid: 00000500 Form not found: Skyrim.esm|xyz",
			"cobj formid: 00000500 Form not found: Nowhere", "cobj formid: 00000500 Form not found: Nowhere",
			"cobj formid: 00000500 Form not found: Nowhere"));
}

// A keyword whose editor ID is "null" is the workbench keyword "null" names;
// as created object it is no bound object, so "null" clears the created object.
TEST(RecipeEndToEnd, NullNamesAKeywordBeforeItClears)
{
	HostGame g;
	// The third argument adds keyword 104, whose editor ID is the text "null".
	BuildGame(g, true, true);
	g.Config("constructibleObject/a.ini", "filterByCobjs=Skyrim.esm|500:workbenchKeyword=null:createdObject=null\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["workbenchKeyword"], "Skyrim.esm|104");
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["createdObject"], nullptr);
	// The endings tell the two results apart: the first line shows a form ID and the editor ID
	// null, the second shows "(none)" for a cleared link.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("cobj formid: 00000500 changed workbench keyword to 00000104 null ",
									 "cobj formid: 00000500 changed createdObject null (none)"));
}

// Counts that leave 32 bits: an add that would take an entry past the range,
// an adjusted count beyond it (a negative amount is a large unsigned one), a
// multiplied entry that would pass it; each leaves its entry and writes no line.
TEST(RecipeEndToEnd, CountsBeyondThirtyTwoBitsChangeNothing)
{
	HostGame g;
	BuildGame(g);
	// 2147483000 lies 647 below the largest signed 32-bit value, so adding 1000 or doubling it
	// both leave the range. The created count 65535 is the largest 16 bits can hold and makes the
	// adjusted amounts large.
	g.Form(Recipe("Skyrim.esm|507", "RecipeBig", { Entry("Skyrim.esm|300", 2147483000), Entry("Skyrim.esm|301", 2) }, "Skyrim.esm|200",
		65535, nullptr));
	// Charcoal at 40000 per 1 made would need 40000 * 65535 = 2621400000, beyond the signed range,
	// so no entry appears. Strips at 2 per 65535 made come to exactly 2.
	g.Config("constructibleObject/a.ini",
		"filterByCobjs=Skyrim.esm|507:addToCobjs=Skyrim.esm|300~1000,Skyrim.esm|301~1:addToCobjsAdjusted=Skyrim.esm|302~-1~1,"
		"Skyrim.esm|302~40000~1,Skyrim.esm|303~2~65535:changeCobjsCountByMult=null~2:"
		// A created count beyond 32 bits keeps the count; an item without its number reads it as "null".
		"countMult=1e30:changeCobjsCount=Skyrim.esm|301\n");
	ASSERT_TRUE(g.Run());
	// Leather shows that neighbours still change: 2 + 1 = 3, doubled to 6. The 2 strips double to
	// 4, while the ingot entry keeps its start value through both attempts.
	EXPECT_EQ(Items(g.Dumped("Skyrim.esm|507")["requiredItems"]),
		(Items_{ { "Skyrim.esm|300", 2147483000 }, { "Skyrim.esm|301", 6 }, { "Skyrim.esm|303", 4 } }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|507")["createdCount"], 65535);
	EXPECT_THAT(g.Messages("warning"), ElementsAre("Invalid count for cobj change: null"));
	// The line for ALL objects is written although the ingot entry was passed over, since other
	// entries did change.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("cobj formid: 00000507 added Form 00000301", "cobj formid: 00000507 added Form 00000303 with amount 2 of 65535",
									 "cobj formid: 00000507 changed/multiplied count for ALL objects to 2 RecipeBig"));
}

// The NPC, container and recipe patchers make their inventory changes with the
// same edits: the same changes on the same inventory leave the same entries.
TEST(RecipeEndToEnd, InventoryEditsSharedWithNpcsAndContainers)
{
	HostGame g;
	BuildGame(g);
	// Ingots are split over two entries on purpose, to show which one a removal by count takes
	// from and which one an add goes to.
	const std::vector<json> items = { Entry("Skyrim.esm|300", 2), Entry("Skyrim.esm|300", 5), Entry("Skyrim.esm|301", 1), Entry("Skyrim.esm|303", 4) };
	g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|600" }, { "editorId", "Smith" }, { "name", "Smith" }, { "inventory", json(items) } });
	g.Form({ { "type", "CONT" }, { "id", "Skyrim.esm|601" }, { "editorId", "Chest" }, { "name", "Chest" }, { "inventory", json(items) } });
	g.Form(Recipe("Skyrim.esm|602", "RecipeSame", items, nullptr, 1, nullptr));
	// BuildGame enables only the recipe patcher, so the other two need to be switched on here.
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableNPCPatching=1\niEnableConstructibleObjectPatching=1\niEnableContainerPatching=1\n");
	// The NPC keys separate object and count with "=" when adding, where the container and recipe
	// keys use "~"; the changes asked for are the same.
	g.Config("npc/a.ini", "filterByNpcs=Skyrim.esm|600:removeInventoryObjectsByCount=Skyrim.esm|300~2:objectsToRemove=Skyrim.esm|301:"
						  "objectsToAdd=Skyrim.esm|300=1,Skyrim.esm|302=3:objectsToReplace=Skyrim.esm|303~Skyrim.esm|202\n");
	g.Config("container/a.ini", "filterByContainers=Skyrim.esm|601:removeContainerObjectsByCount=Skyrim.esm|300~2:removeFromContainers=Skyrim.esm|301:"
								"addToContainers=Skyrim.esm|300~1,Skyrim.esm|302~3:replaceInContainers=Skyrim.esm|303~Skyrim.esm|202\n");
	g.Config("constructibleObject/a.ini", "filterByCobjs=Skyrim.esm|602:removeFromCobjsByCount=Skyrim.esm|300~2:removeFromCobjs=Skyrim.esm|301:"
										  "addToCobjs=Skyrim.esm|300~1,Skyrim.esm|302~3:replaceInCobjs=Skyrim.esm|303~Skyrim.esm|202\n");
	ASSERT_TRUE(g.Run());
	// Removing 2 uses up the first ingot entry, and adding 1 raises the remaining 5 to 6. The
	// arrows take over the place and count of the strips, while charcoal had no entry and goes to
	// the end.
	const Items_ expected = { { "Skyrim.esm|300", 6 }, { "Skyrim.esm|202", 4 }, { "Skyrim.esm|302", 3 } };
	EXPECT_EQ(Items(g.Dumped("Skyrim.esm|600")["inventory"]), expected);
	EXPECT_EQ(Items(g.Dumped("Skyrim.esm|601")["inventory"]), expected);
	EXPECT_EQ(Items(g.Dumped("Skyrim.esm|602")["requiredItems"]), expected);
	// Only the resulting entries are shared, not the logging. Wording differs between the
	// patchers, and the NPC and container lines report leather before ingots while the recipe
	// lines do the reverse.
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre("NPC count: 1", "npc formid: 00000600 Smith removed all object instances 00000301 ",
			"npc formid: 00000600 Smith removed all object instances 00000301 ", "npc formid: 00000600 removed by count Form 00000300",
			"npc formid: 00000600 added object 00000300 1 ", "npc formid: 00000600 added object 00000302 3 ",
			"npc formid: 00000600 replaced Form 00000303 with Form 00000202 ", "cobj formid: 00000602 removed Form 00000300",
			"cobj formid: 00000602 removed Form 00000301 count 1", "cobj formid: 00000602 added Form 00000300",
			"cobj formid: 00000602 added Form 00000302", "cobj formid: 00000602 replaced Form 00000303 with Form 00000202 ",
			"container 00000601 removed Form 00000301", "container formid: 00000601 removed by count Form 00000300",
			"container 00000601 added Form 00000300", "container 00000601 added Form 00000302",
			"container formid: 00000601 replaced Form 00000303 with Form 00000202 "));
}

// Without any config file the three patchers still count as run, so this checks the sequence
// alone.
TEST(RecipeEndToEnd, RunsAfterFactionsAndBeforeBooks)
{
	HostGame g;
	BuildGame(g);
	// The switches are listed in the opposite order to the expected one, so following the order of
	// the settings could not pass.
	g.Settings("[Patcher]\niEnableBookPatching=1\niEnableConstructibleObjectPatching=1\niEnableFactionPatching=1\n");
	ASSERT_TRUE(g.Run());
	EXPECT_THAT(g.PatchersRun(), ElementsAre("Faction", "Constructible Object", "Book"));
}
}
}
