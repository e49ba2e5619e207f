// The outfit, container and form-list patchers end to end: the host runs a
// small game folder, the log and the dumped forms are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_lists_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	// The two-element braces that start with a string become key/value pairs, so each result is a
	// JSON object, and a braced list of several entries becomes an array.
	json Entry(const char* object, int count)
	{
		return { { "object", object }, { "count", count } };
	}

	// Items, leveled lists, two containers, two form lists and two outfits over two plugins.
	void BuildGame(HostGame& g, const std::string& settings)
	{
		// Plugin order sets the prefix of the ids in the expected log: Skyrim.esm comes first and
		// gives 00000500, Mod.esp second and gives 01000501. Swapping the two calls would break
		// those strings.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "VendorItemArrow" } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|200" }, { "editorId", "IronArrow" }, { "keywords", { "Skyrim.esm|100" } } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|201" }, { "editorId", "SteelArrow" } });
		g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|300" }, { "editorId", "GuardHelmet" } });
		g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|301" }, { "editorId", "GuardCuirass" } });
		g.Form({ { "type", "ARMO" }, { "id", "Mod.esp|302" }, { "editorId", "ModCuirass" } });
		// The empty array is spelled out because empty braces would make a JSON null.
		g.Form({ { "type", "LVLI" }, { "id", "Skyrim.esm|400" }, { "editorId", "LItemArrows" }, { "entries", json::array() } });
		g.Form({ { "type", "CONT" }, { "id", "Skyrim.esm|500" }, { "editorId", "TreasureChest" }, { "name", "Chest" },
			{ "inventory", { Entry("Skyrim.esm|200", 3), Entry("Skyrim.esm|201", 2) } } });
		g.Form({ { "type", "CONT" }, { "id", "Mod.esp|501" }, { "editorId", "FoodBarrel" }, { "name", "Barrel" },
			{ "inventory", { Entry("Skyrim.esm|200", 1) } } });
		g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|600" }, { "editorId", "VendorArrows" }, { "forms", { "Skyrim.esm|200" } } });
		g.Form({ { "type", "FLST" }, { "id", "Mod.esp|601" }, { "editorId", "ModList" }, { "forms", json::array() } });
		g.Form({ { "type", "OTFT" }, { "id", "Skyrim.esm|700" }, { "editorId", "GuardOutfit" }, { "items", { "Skyrim.esm|300", "Skyrim.esm|301" } } });
		g.Form({ { "type", "OTFT" }, { "id", "Mod.esp|701" }, { "editorId", "ModOutfit" }, { "items", { "Mod.esp|302" } } });
		// The caller's text is appended right after the [Log] key, so it has to open with its own
		// section header.
		g.Settings("[Log]\niEnablelog=1\n" + settings);
	}
}

TEST(ListsEndToEnd, ContainersChangedInTheirOrder)
{
	for (const int leveledLists : { 0, 1 }) {
		// A fresh host for each pass keeps the forms and log of one setting out of the other.
		HostGame g;
		BuildGame(g, "[Features]\niAllowLeveledListsAddedToContainers=" + std::to_string(leveledLists) +
						 "\n[Patcher]\niEnableContainerPatching=1\n");
		// On the first line the chest is named by id, and the expected log shows no change to the
		// barrel from it although its editor ID matches. On the second, BARREL still finds
		// FoodBarrel, and clear=false empties it just the same.
		g.Config("container/Skyrim.esm.ini",
			"filterByContainers=Skyrim.esm|500:filterByEditorIdContains=barrel:removeFromContainers=Skyrim.esm|200:"
			"addToContainers=Skyrim.esm|200~4,Skyrim.esm|400,Nowhere:objectMultCount=Skyrim.esm|201~1.5\n"
			"filterByEditorIdContains=BARREL:clear=false:addOnceToContainers=Skyrim.esm|201~2,Skyrim.esm|201\n");
		ASSERT_TRUE(g.Run());
		// Removal runs before adding: the 3 iron arrows go, then 4 come back at the end, behind
		// the steel arrows, whose count becomes 2 * 1.5 = 3.
		json chest = { Entry("Skyrim.esm|201", 3), Entry("Skyrim.esm|200", 4) };
		std::vector<std::string> lines = { "container 00000500 removed Form 00000200", "container 00000500 added Form 00000200",
			"container 00000500 add container objects skipped Leveled Item 00000400",
			"container 00000500 all matching forms of 00000201 have their count multiplied by 1.5",
			"container formid: 01000501 cleared all objects", "container 01000501 added once Form  00000201",
			"container 01000501 Form 00000201 already exists" };
		if (leveledLists) {
			// With the setting at 1 the leveled list is stored last, with count 1 as the config
			// gives none, and its "added" line takes the place of the "skipped" one.
			chest.push_back(Entry("Skyrim.esm|400", 1));
			lines[2] = "container 00000500 added Form 00000400";
		}
		const auto& inventory = g.Dumped("Skyrim.esm|500")["inventory"];
		// Sizes must match before the loop indexes both arrays. Only object and count are
		// compared, so further fields in the dump don't matter.
		ASSERT_EQ(inventory.size(), chest.size());
		for (std::size_t i = 0; i < chest.size(); ++i) {
			EXPECT_EQ(inventory[i]["object"], chest[i]["object"]) << i;
			EXPECT_EQ(inventory[i]["count"], chest[i]["count"]) << i;
		}
		const auto& barrel = g.Dumped("Mod.esp|501")["inventory"];
		ASSERT_EQ(barrel.size(), 1U);
		// The count stays 2 because the second add-once of the same form finds it already there.
		EXPECT_EQ(barrel[0]["count"], 2);
		EXPECT_EQ(g.ChangeLines(), lines);
		// An unresolved name is reported once, and the multiplication later on that config line
		// still takes place.
		EXPECT_THAT(g.Messages("critical"), ElementsAre("container 00000500 Form not found: Nowhere"));
	}
}

TEST(ListsEndToEnd, FormListsFileByFile)
{
	HostGame g;
	BuildGame(g, "[Patcher]\niEnableFormListPatching=1\n");
	// The first line has no filter and reaches both lists. The second clears the Mod.esp list
	// before adding, hence count(1) again in the log rather than count(2).
	g.Config("formList/a.ini", "formsToAdd=Skyrim.esm|201\nfilterByModNames=Mod.esp:clear=1:formsToAdd=Skyrim.esm|200\n");
	g.Config("formList/b.ini", "filterByFormLists=Skyrim.esm|600:formsToRemove=Skyrim.esm|200:"
								"formsToReplace=Skyrim.esm|201=Skyrim.esm|300,Skyrim.esm|300=Skyrim.esm|301\n");
	ASSERT_TRUE(g.Run());
	// Replacement pairs apply in turn, so 201 becomes 300 and then 301. The expected log has no
	// line for either step.
	EXPECT_EQ(g.Dumped("Skyrim.esm|600")["forms"], json({ "Skyrim.esm|301" }));
	EXPECT_EQ(g.Dumped("Mod.esp|601")["forms"], json({ "Skyrim.esm|200" }));
	EXPECT_THAT(g.ChangeLines(), ElementsAre("formlist formid: 00000600 with count(2) added form 00000201 ",
									 "formlist formid: 01000601 with count(1) added form 00000201 ",
									 "formlist formid: 01000601 with count(1) added form 00000200 ",
									 "formlist formid: 00000600 removed form 00000200 "));
}

TEST(ListsEndToEnd, OutfitsNamedAndScanned)
{
	HostGame g;
	BuildGame(g, "[Patcher]\niEnableOutfitPatching=1\n");
	g.Config("outfit/Skyrim.esm.ini",
		"filterByOutfits=Skyrim.esm|700:filterByForms=Skyrim.esm|300:formsToAdd=Skyrim.esm|201\n"
		"filterByFormsExclude=Skyrim.esm|300:formsToReplace=Mod.esp|302=Skyrim.esm|301:formsToRemove=Skyrim.esm|300\n");
	ASSERT_TRUE(g.Run());
	// The new form appears twice: the outfit matches once by its id and once through the form 300
	// it contains.
	EXPECT_EQ(g.Dumped("Skyrim.esm|700")["items"], json({ "Skyrim.esm|300", "Skyrim.esm|301", "Skyrim.esm|201", "Skyrim.esm|201" }));
	// The second config line leaves out the guard outfit, which contains 300. Here 302 is swapped
	// for 301, and removing the absent 300 logs nothing.
	EXPECT_EQ(g.Dumped("Mod.esp|701")["items"], json({ "Skyrim.esm|301" }));
	EXPECT_THAT(g.ChangeLines(), ElementsAre("outfit formid: 00000700 added form 00000201 ", "outfit formid: 00000700 added form 00000201 ",
									 "outfit exlucded 00000700 by form 00000300",
									 "outfit formid: 01000701 replaced 01000302 with 00000301 "));
}

TEST(ListsEndToEnd, RunOrder)
{
	HostGame g;
	// The switches are listed in the reverse of the expected run order, so the test shows that the
	// order doesn't follow the settings text. No patcher config is supplied, yet all four are
	// still expected to run.
	BuildGame(g, "[Patcher]\niEnableFormListPatching=1\niEnableContainerPatching=1\niEnableOutfitPatching=1\niEnableNPCPatching=1\n");
	ASSERT_TRUE(g.Run());
	EXPECT_THAT(g.PatchersRun(), ElementsAre("NPC", "Outfit", "Container", "FormList"));
}
}
}
