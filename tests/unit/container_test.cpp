// The container patcher: its record, its selection and its changes in order.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Container.h"
#include "RE/Forms.h"
#include "RE/LeveledLists.h"
#include "container/container.h"
#include "main/settings.h"
#include "platform/game.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"

namespace unit_container_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A line is cut at ":" into clauses, at "," into items and, for the tuple lists, at "~" into
// parts. The letter case of most keys does not count, as the first key and AddOnceToContainers
// show, but clear is an exception.
TEST(ContainerInstruction, ClausesAsTheLineWritesThem)
{
	const auto r = CONTAINER::create_patch_instruction(
		"FILTERBYCONTAINERS=A|1, B:addToContainers=X~2, Y:AddOnceToContainers=Z:removeFromContainers=R:"
		"removeContainerObjectsByCount=S~1:removeContainerObjectsByKeywords=K:objectMultCount=M~1.5:replaceInContainers=O~N:"
		"filterByEditorIdContains=chest:filterByEditorIdContains=barrel:filterByEditorIdContainsOr=o:filterByEditorIdContainsExcluded=e:"
		"filterByModNames=Skyrim.esm:Clear=true");
	// The "|" stays inside an item, since it separates plugin and ID and is not for the parser
	// here. The blank before B is trimmed.
	EXPECT_THAT(r.filterByContainers, ElementsAre("A|1", "B"));
	// An item without "~" becomes a tuple with one part. It is not filled up with a default count;
	// that is left to the step that applies the change.
	EXPECT_EQ(r.addToContainers, (TupleList{ { "X", "2" }, { "Y" } }));
	EXPECT_EQ(r.addOnceToContainers, (TupleList{ { "Z" } }));
	EXPECT_THAT(r.removeFromContainers, ElementsAre("R"));
	EXPECT_EQ(r.removeContainerObjectsByCount, (TupleList{ { "S", "1" } }));
	EXPECT_THAT(r.removeContainerObjectsByKeywords, ElementsAre("K"));
	EXPECT_EQ(r.objectMultCount, (TupleList{ { "M", "1.5" } }));
	EXPECT_EQ(r.replaceInContainers, (TupleList{ { "O", "N" } }));
	// The clause stands twice in the line, and the first one is kept: "barrel" is neither appended
	// nor does it replace "chest".
	EXPECT_THAT(r.filterByEditorIdContains, ElementsAre("chest"));
	EXPECT_THAT(r.filterByEditorIdContainsOr, ElementsAre("o"));
	EXPECT_THAT(r.filterByEditorIdContainsExcluded, ElementsAre("e"));
	EXPECT_THAT(r.filterByModNames, ElementsAre("Skyrim.esm"));
	EXPECT_EQ(r.clear, "none");  // the letter case of clear counts
	// A clause with nothing but blanks gives an empty text, which differs from the "none" of a
	// line without the clause.
	EXPECT_EQ(CONTAINER::create_patch_instruction("clear=   ").clear, "");
}

namespace
{
	// Fixture that sends a whole patch line through parser and patcher. It has two plugins for the
	// plugin gate and three containers, one of them marked as deleted. Call Stock before Run to
	// give them known contents.
	class ContainerPatchTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			Plugin("Dawn.esm");
			gold = Add<RE::TESAmmo>("Skyrim.esm", 0xF);  // Skyrim.esm|F
			arrow = Add<RE::TESAmmo>("Skyrim.esm", 0x10);
			keyword = Add<RE::BGSKeyword>("Skyrim.esm", 0x11, "VendorItemArrow");
			leveled = Add<RE::TESLevItem>("Skyrim.esm", 0x12);
			// Of the two objects only the arrow carries the keyword, so a removal by keyword
			// leaves the gold.
			RE::KeywordListInsert(*arrow, keyword);
			chest = Add<RE::TESObjectCONT>("Skyrim.esm", 0x100, "TreasureChest");
			barrel = Add<RE::TESObjectCONT>("Dawn.esm", 0x101, "FoodBarrel");
			deleted = Add<RE::TESObjectCONT>("Skyrim.esm", 0x102, "DeletedChest");
			deleted->formFlags |= RE::GameForm::kDeleted;
		}

		// Each container starts with 3 gold and 2 arrows.
		void Stock()
		{
			// Each list is emptied first, through the container base so that the form's ID and
			// flags stay. The gold is added before the arrows, and the expected texts rely on that
			// order of the entries.
			for (auto* container : { chest, barrel, deleted }) {
				*static_cast<RE::TESContainer*>(container) = {};
				RE::ContainerAddCount(*container, gold, 3);
				RE::ContainerAddCount(*container, arrow, 2);
			}
		}

		std::vector<std::string> Run(const std::string& line)
		{
			CapturedLog log(true);
			CONTAINER::process_patch_instructions({ CONTAINER::create_patch_instruction(line) });
			auto lines = log.Take();
			// This line comes with the run itself and not with a change. It is checked here and
			// dropped, so that callers compare the lines of the changes alone.
			EXPECT_THAT(lines, ::testing::Contains("debug|processing patch instructions"));
			lines.erase(lines.begin());
			return lines;
		}

		// "gold 3, arrow 2": each entry's object and count.
		std::string Text(const RE::TESObjectCONT* container) const
		{
			std::string text;
			for (std::uint32_t i = 0; i < container->numContainerObjects; ++i) {
				const auto* entry = container->containerObjects[i];
				const auto* o = entry->obj;
				text += std::string(i ? ", " : "") + (o == gold ? "gold" : o == arrow ? "arrow" : o == leveled ? "leveled" : "other") + " " +
				        std::to_string(entry->count);
			}
			return text;
		}

		RE::TESAmmo* gold = nullptr;
		RE::TESAmmo* arrow = nullptr;
		RE::BGSKeyword* keyword = nullptr;
		RE::TESLevItem* leveled = nullptr;
		RE::TESObjectCONT* chest = nullptr;
		RE::TESObjectCONT* barrel = nullptr;
		RE::TESObjectCONT* deleted = nullptr;
	};
}

namespace
{
	struct SelectionCase
	{
		const char* what;
		const char* line;
		// Each flag says whether that container is expected to be empty after the line, which is
		// how a test sees that the filters selected it.
		bool chest, barrel, deleted;  // cleared
	};

	class ContainerSelectionTest : public ContainerPatchTest
	{
	protected:
		// The stock is renewed for each case, as a container cleared by the case before would
		// otherwise look selected. The line must contain a clear, since an empty text is the sign
		// that is looked for.
		void Check(std::initializer_list<SelectionCase> cases)
		{
			for (const auto& c : cases) {
				Stock();
				Run(c.line);
				EXPECT_EQ(Text(chest).empty(), c.chest) << c.what;
				EXPECT_EQ(Text(barrel).empty(), c.barrel) << c.what;
				EXPECT_EQ(Text(deleted).empty(), c.deleted) << c.what;
			}
		}
	};

	// The game keeps no editor ID for containers: the provider module gives them.
	class ContainerEditorIDTest : public ContainerSelectionTest
	{
	protected:
		// The module is loaded after the forms were added with their editor IDs. The class above
		// runs the same check without it, and the filters then see empty IDs.
		void SetUp() override
		{
			ContainerSelectionTest::SetUp();
			platform::LoadEditorIDProviderModule();
		}
	};
}

TEST_F(ContainerSelectionTest, WithoutEditorIDs)
{
	// A container named directly is changed even if it is deleted or its plugin fails the gate:
	// 102 comes from Skyrim.esm while the gate asks for Dawn.esm. Without a direct list the
	// deleted one is left out. The needle cut from " ," is empty and so is found in an empty ID
	// too.
	Check({
		{ "a direct list only, not gated", "filterByContainers=Skyrim.esm|102:filterByModNames=Dawn.esm:clear=1", false, false, true },
		{ "only change keys: every container that is not deleted", "clear=1", true, true, false },
		{ "no editor ID holds a needle", "filterByEditorIdContains=chest:clear=1", false, false, false },
		{ "an empty needle is in every editor ID", "filterByEditorIdContains= ,:clear=1", true, true, false },
		{ "no exclusion drops one", "filterByEditorIdContainsExcluded=chest:clear=1", true, true, false },
		{ "the plugin gate", "filterByModNames=Dawn.esm:clear=1", false, true, false },
	});
}

TEST_F(ContainerEditorIDTest, WithEditorIDs)
{
	// "food" matches FoodBarrel without regard to case, and one hit in the OR list is enough. With
	// both lists present, TreasureChest holds "chest" but none of the OR needles and stays as it
	// is.
	Check({
		{ "a direct list only: the editor-ID filters do nothing", "filterByContainers=Skyrim.esm|102:filterByEditorIdContains=barrel:clear=1",
			false, false, true },
		{ "letter case ignored", "filterByEditorIdContains=CHEST:clear=1", true, false, false },
		{ "an OR list", "filterByEditorIdContainsOr=food,none,nothing:clear=1", false, true, false },
		{ "both lists must hold", "filterByEditorIdContains=chest:filterByEditorIdContainsOr=food:clear=1", false, false, false },
		{ "an exclusion", "filterByEditorIdContainsExcluded=treasure:clear=1", false, true, false },
	});
}

// Each row starts from "gold 3, arrow 2" and gives the changes of one line, the chest afterwards
// and the exact log.
TEST_F(ContainerPatchTest, ChangesInTheirOrderWithTheirLines)
{
	struct Case
	{
		const char* line;
		int leveledLists;  // iAllowLeveledListsAddedToContainers
		const char* after;
		std::vector<std::string> log;
	};
	// For the 32-bit limit, 3 + 2147483645 is one more than 2147483647 and is refused, while 2 +
	// 2147483645 reaches it exactly. In the multiply row the gold goes from 3 x 1.5 = 4.5 to 5,
	// the arrow without a factor is multiplied by 1 and still gets its line, and the keyword and
	// the leveled list, which the chest does not hold, get none. Leveled lists are let in with the
	// setting at 1 as well as at 2.
	const Case cases[] = {
		{ "clear=false:addToContainers=Skyrim.esm|10", 0, "arrow 1",
			{ "debug|container formid: 00000100 cleared all objects", "debug|container 00000100 added Form 00000010" } },
		{ "removeFromContainers=Skyrim.esm|10,Nothing:addToContainers=Skyrim.esm|10~4", 0, "gold 3, arrow 4",
			{ "debug|container 00000100 removed Form 00000010", "critical|container 00000100 Form not found: Nothing",
				"debug|container 00000100 added Form 00000010" } },
		{ "removeContainerObjectsByCount=Skyrim.esm|10~1,Skyrim.esm|F~3,Skyrim.esm|F,Nothing~1,Skyrim.esm|F~x", 0, "arrow 2",
			{ "debug|container formid: 00000100 removed by count Form 00000010", "debug|container formid: 00000100 removed by count Form 0000000F",
				"critical|container formid: 00000100 Form not found: Nothing (removeContainerObjectsByCount)" } },
		{ "removeContainerObjectsByKeywords=VendorItemArrow,Skyrim.esm|12,Nothing", 0, "gold 3",
			{ "debug|container formid: 00000100 removed by keyword Form 00000011", "debug|container formid: 00000100 removed by keyword Form 00000012",
				"critical|container formid: 00000100 Form not found: Nothing (remove by keyword)" } },
		{ "addToContainers=Skyrim.esm|F~2,Skyrim.esm|12~2", 0, "gold 5, arrow 2",
			{ "debug|container 00000100 added Form 0000000F", "debug|container 00000100 add container objects skipped Leveled Item 00000012" } },
		{ "addToContainers=Skyrim.esm|12~2", 2, "gold 3, arrow 2, leveled 2", { "debug|container 00000100 added Form 00000012" } },
		// A count the sum would take beyond 32 bits changes nothing and says nothing; the largest count is reached.
		{ "addToContainers=Skyrim.esm|F~2147483645,Skyrim.esm|10~2147483645", 0, "gold 3, arrow 2147483647",
			{ "debug|container 00000100 added Form 00000010" } },
		{ "addOnceToContainers=Skyrim.esm|F~9,Skyrim.esm|12,Nothing", 0, "gold 3, arrow 2",
			{ "debug|container 00000100 Form 0000000F already exists", "debug|container 00000100 add container objects once skipped Leveled Item 00000012",
				"critical|container 00000100 Form not found: Nothing" } },
		{ "addOnceToContainers=Skyrim.esm|12", 1, "gold 3, arrow 2, leveled 1", { "debug|container 00000100 added once Form  00000012" } },
		// An ID part that is not hexadecimal skips its item or tuple without a line, in every change.
		{ "removeFromContainers=Skyrim.esm|xyz:removeContainerObjectsByCount=Skyrim.esm|g~1:removeContainerObjectsByKeywords=Skyrim.esm|-:"
		  "addToContainers=Skyrim.esm|x~2:addOnceToContainers=Skyrim.esm|zz~1:objectMultCount=Skyrim.esm|q~2:"
		  "replaceInContainers=Skyrim.esm|q~Skyrim.esm|10",
			0, "gold 3, arrow 2", {} },
		{ "objectMultCount=Skyrim.esm|F~1.5,Skyrim.esm|10,Skyrim.esm|11~2,Skyrim.esm|12~2,Skyrim.esm|10~x", 0, "gold 5, arrow 2",
			{ "debug|container 00000100 all matching forms of 0000000F have their count multiplied by 1.5",
				"debug|container 00000100 all matching forms of 00000010 have their count multiplied by 1" } },
		// A product beyond 32 bits changes nothing and says nothing.
		{ "objectMultCount=Skyrim.esm|F~1e30,Skyrim.esm|10~2", 0, "gold 3, arrow 4",
			{ "debug|container 00000100 all matching forms of 00000010 have their count multiplied by 2" } },
		{ "replaceInContainers=Skyrim.esm|F~Skyrim.esm|10,Skyrim.esm|10~Skyrim.esm|10,Skyrim.esm|12~Nothing,Skyrim.esm|10", 0, "arrow 3, arrow 2",
			{ "debug|container formid: 00000100 replaced Form 0000000F with Form 00000010 ",
				"debug|container formid: 00000100 replaced Form 00000010 with Form 00000010 " } },
	};
	for (const auto& c : cases) {
		// A global that the patcher reads during the run, so it has to be set before Run is
		// called.
		iAllowLeveledListsAddedToContainers = c.leveledLists;
		Stock();
		// The direct filter put in front picks the chest alone. Without it the barrel would be
		// changed too and the log would hold a second set of lines.
		EXPECT_EQ(Run(std::string("filterByContainers=Skyrim.esm|100:") + c.line), c.log) << c.line;
		EXPECT_EQ(Text(chest), c.after) << c.line;
	}
	// Put back because the setting outlives this test.
	iAllowLeveledListsAddedToContainers = 0;
}

// The check goes by the type of the form, so bare forms made by the platform are enough and no
// game fixture is needed.
TEST(BoundObjects, TheObjectsAContainerCanHold)
{
	for (const auto type : { RE::FormType::Enchantment, RE::FormType::Scroll, RE::FormType::Armor, RE::FormType::Container, RE::FormType::Misc,
			 RE::FormType::Ammo, RE::FormType::NPC, RE::FormType::AlchemyItem, RE::FormType::SoulGem, RE::FormType::LeveledItem }) {
		const auto form = platform::MakeForm(type);
		EXPECT_TRUE(RE::FormBoundObjectCheck(form.get())) << static_cast<int>(type);
		// The cast must give back the same form, not a copy or another object.
		EXPECT_EQ(RE::FormAsBoundObject(form.get()), form.get());
	}
	for (const auto type : { RE::FormType::Keyword, RE::FormType::MagicEffect, RE::FormType::Region, RE::FormType::FormList, RE::FormType::Outfit }) {
		const auto form = platform::MakeForm(type);
		EXPECT_FALSE(RE::FormBoundObjectCheck(form.get())) << static_cast<int>(type);
		// For a type that can't be held the cast gives null, so a caller can test the pointer and
		// needs no separate check.
		EXPECT_EQ(RE::FormAsBoundObject(form.get()), nullptr);
	}
	EXPECT_FALSE(RE::FormBoundObjectCheck(nullptr));
}
}
}
