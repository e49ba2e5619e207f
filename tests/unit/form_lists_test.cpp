// The form-list and outfit patchers: the pair grammar of formsToReplace, their
// selections and the changes of their form arrays.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Forms.h"
#include "formlist/formlist.h"
#include "outfit/outfit.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"

namespace unit_form_lists_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests both patchers in two stages: first the parsing of a line into an instruction that still
// holds plain text, then the effect of instructions on records in a test game. The fixtures make
// four items named A to D and three records per type, one of them deleted. Fill writes a record's
// contents from a string of letters, and Names and Held turn them back into such a string, so each
// expected result is a short text. Records keep their contents between runs, so the tables refill
// them before each row.
TEST(FormListInstruction, PairsOfFormsToReplace)
{
	struct Case
	{
		const char* line;
		// Entry i here pairs with entry i of replacements, so a refused pair must leave both lists
		// without an entry.
		std::vector<std::string> replaced;
		std::vector<std::string> replacements;
	};
	const Case cases[] = {
		{ "formsToReplace=Skyrim.esm|A01=Skyrim.esm|A02,Skyrim.esm|A02=Dawn.esm|3", { "Skyrim.esm|A01", "Skyrim.esm|A02" },
			{ "Skyrim.esm|A02", "Dawn.esm|3" } },
		// Blanks stay part of the plugin name: after the key's '=' and after a ','.
		{ "FORMSTOREPLACE= Skyrim.esm|A01=Skyrim.esm|A02, Skyrim.esm|A02 = Skyrim.esm| A03", { " Skyrim.esm|A01", " Skyrim.esm|A02" },
			{ "Skyrim.esm|A02", "Skyrim.esm| A03" } },
		// Editor IDs make no pair; a first ID longer than 8 makes none; a second one is cut at 8.
		{ "formsToReplace=IronA=IronB", {}, {} },
		{ "formsToReplace=Skyrim.esm|0x00000A01=Skyrim.esm|A02", {}, {} },
		{ "formsToReplace=Skyrim.esm|A01=Skyrim.esm|123456789:clear=x", { "Skyrim.esm|A01" }, { "Skyrim.esm|12345678" } },
		{ "formsToReplace=:formsToAdd=Skyrim.esm|A01", {}, {} },
	};
	for (const auto& c : cases) {
		const auto list = FORMLIST::create_patch_instruction(c.line);
		EXPECT_EQ(list.formsToReplace, c.replaced) << c.line;
		EXPECT_EQ(list.formsToReplaceWith, c.replacements) << c.line;
		// The same lines go through the outfit parser, which must split pairs exactly as the
		// form-list parser does.
		const auto outfit = OUTFIT::create_patch_instruction(c.line);
		EXPECT_EQ(outfit.formsToReplace, c.replaced) << c.line;
		EXPECT_EQ(outfit.formsToReplaceWith, c.replacements) << c.line;
	}
}

TEST(FormListInstruction, ClausesAsTheLineWritesThem)
{
	const auto list = FORMLIST::create_patch_instruction(
		"FilterByFormLists=Skyrim.esm|10, X:formsToAdd=A,none,B:formsToRemove=C:filterByModNames=Skyrim.esm:filterByModNames=Dawn.esm:Clear=1");
	// The blank before X is dropped here, while formsToReplace keeps a blank after a comma.
	EXPECT_THAT(list.filterByFormLists, ElementsAre("Skyrim.esm|10", "X"));
	// The word none inside a list is skipped, and the entries around it stay.
	EXPECT_THAT(list.formsToAdd, ElementsAre("A", "B"));
	EXPECT_THAT(list.formsToRemove, ElementsAre("C"));
	// When a key is given twice, the first one counts.
	EXPECT_THAT(list.filterByModNames, ElementsAre("Skyrim.esm"));
	EXPECT_EQ(list.clear, "none");  // the letter case of clear counts
	// The value is kept as text and not read as a yes or no; the patch tests below show that
	// clear=false clears as well.
	EXPECT_EQ(FORMLIST::create_patch_instruction("clear=false").clear, "false");

	// filterByForms is not read inside its longer keys.
	const auto outfit = OUTFIT::create_patch_instruction("filterByFormsOr=A:filterByFormsExclude=B:filterByOutfits=O:clear=  ");
	EXPECT_THAT(outfit.filterByForms, IsEmpty());
	EXPECT_THAT(outfit.filterByFormsOr, ElementsAre("A"));
	EXPECT_THAT(outfit.filterByFormsExclude, ElementsAre("B"));
	EXPECT_THAT(outfit.filterByOutfits, ElementsAre("O"));
	// A value of blanks alone becomes empty text, which differs from the "none" an absent key
	// leaves.
	EXPECT_EQ(outfit.clear, "");
}

namespace
{
	// Form lists and outfits of two plugins, and items named by their editor IDs.
	class FormArrayTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			// The order of the two plugins fixes the FormIDs in the expected logs: Skyrim.esm
			// comes first, so its record 10 is 00000010, and Dawn.esm second, so its record 11 is
			// 01000011.
			Plugin("Skyrim.esm");
			Plugin("Dawn.esm");
			for (std::uint32_t i = 0; i < 4; ++i) {
				const std::string name(1, static_cast<char>('A' + i));
				items_[name] = Add<RE::BGSKeyword>("Skyrim.esm", 0xA01 + i, name);  // Skyrim.esm|A01 is A, ...
			}
			// Shares the local ID A01 with item A but belongs to Dawn.esm. It is not in items_, so
			// Fill cannot place it; it can only get into a record through a patch line.
			other = Add<RE::BGSKeyword>("Dawn.esm", 0xA01, "Other");
		}

		void Fill(RE::BSTArray<RE::GameForm*>& forms, const std::string& names)
		{
			forms.clear();
			for (const char c : names) {
				// A failed assertion leaves only Fill, not the test that called it. A letter
				// outside A to D makes at() throw.
				ASSERT_TRUE(forms.push_back(c == '-' ? nullptr : items_.at(std::string(1, c))));
			}
		}

		// "A-B": an item's editor ID, '-' an empty slot.
		static std::string Names(const RE::BSTArray<RE::GameForm*>& forms)
		{
			std::string out;
			for (const auto* form : forms) {
				out += form ? RE::FormEditorIDText(form) : "-";
			}
			return out;
		}

		std::map<std::string, RE::GameForm*> items_;
		RE::GameForm* other = nullptr;
	};

	// Three records of a type that holds forms: Skyrim.esm|10, Dawn.esm|11 and
	// Skyrim.esm|12, deleted.
	template <class T, RE::BSTArray<RE::GameForm*> T::*Forms>
	class RecordsTest : public FormArrayTest
	{
	protected:
		void SetUp() override
		{
			FormArrayTest::SetUp();
			first = Add<T>("Skyrim.esm", 0x10);
			second = Add<T>("Dawn.esm", 0x11);
			deleted = Add<T>("Skyrim.esm", 0x12);
			deleted->formFlags |= RE::GameForm::kDeleted;
		}

		// This overload hides the two-argument Fill of the base class, so calls to that one must
		// be qualified with FormArrayTest.
		void Fill(const std::string& a, const std::string& b, const std::string& c)
		{
			FormArrayTest::Fill(first->*Forms, a);
			FormArrayTest::Fill(second->*Forms, b);
			FormArrayTest::Fill(deleted->*Forms, c);
		}
		// The three records' forms, as Names writes them, separated by '|'.
		std::string Held() const { return Names(first->*Forms) + "|" + Names(second->*Forms) + "|" + Names(deleted->*Forms); }

		T* first = nullptr;
		T* second = nullptr;
		T* deleted = nullptr;
	};

	using FormListPatchTest = RecordsTest<RE::BGSListForm, &RE::BGSListForm::forms>;
	using OutfitPatchTest = RecordsTest<RE::BGSOutfit, &RE::BGSOutfit::outfitItems>;

	void RunFormList(const std::vector<std::string>& lines)
	{
		// All lines are parsed before the first is processed, and they then run in one call, as
		// the lines of a config would.
		std::vector<FORMLIST::line_content> instructions;
		for (const auto& line : lines) {
			instructions.push_back(FORMLIST::create_patch_instruction(line));
		}
		FORMLIST::process_patch_instructions(instructions);
	}
}

// Named lists must pass the mod filter too, unlike named outfits. Removal writes a line for each
// form that resolves, held or not. The pairs run one after the other over the whole list: AB-
// becomes BB- and then CC-, and replacements write no line. The count in an added line is the size
// after adding and includes empty slots, so AB- plus A gives 4.
TEST_F(FormListPatchTest, SelectionAndChangesInTheirOrder)
{
	struct Case
	{
		const char* what;
		const char* line;
		const char* held;  // after the line
		std::vector<std::string> log;
	};
	const Case cases[] = {
		{ "only formsToAdd: every list that is not deleted, twice when held", "formsToAdd=Skyrim.esm|A01", "AB-A|CA|A",
			{ "formlist formid: 00000010 with count(4) added form 00000A01 ", "formlist formid: 01000011 with count(2) added form 00000A01 " } },
		{ "a form held twice goes at once; a line also for a form not held", "filterByFormLists=Skyrim.esm|10:formsToRemove=A,D,Nothing",
			"B-|C|A", { "formlist formid: 00000010 removed form 00000A01 ", "formlist formid: 00000010 removed form 00000A04 " } },
		{ "clear says nothing; with formsToAdd only the added form stays", "filterByFormLists=Dawn.esm|11:clear=false:formsToAdd=D",
			"AB-|D|A", { "formlist formid: 01000011 with count(1) added form 00000A04 " } },
		{ "pairs in order: A by B, then B by C", "formsToReplace=Skyrim.esm|A01=Skyrim.esm|A02,Skyrim.esm|A02=Skyrim.esm|A03", "CC-|C|A",
			{} },
		{ "a named form that is no form list selects nothing", "filterByFormLists=Skyrim.esm|A01:clear=1", "AB-|C|A", {} },
		{ "the gate holds for named lists too", "filterByFormLists=Skyrim.esm|10,Dawn.esm|11:filterByModNames=Dawn.esm:clear=1", "AB-||A",
			{} },
		{ "the gate compares the letter case", "filterByModNames=dawn.esm:clear=1", "AB-|C|A", {} },
	};
	for (const auto& c : cases) {
		// Refilled before the log capture starts, so that each row begins with the same contents.
		Fill("AB-", "C", "A");
		CapturedLog log;
		RunFormList({ c.line });
		auto lines = log.Take();
		// Stops the test here, because front() and erase() below need at least one line.
		ASSERT_FALSE(lines.empty());
		EXPECT_EQ(lines.front(), "processing patch instructions");
		// The heading comes once per run, so the rows list only the lines about records.
		lines.erase(lines.begin());
		EXPECT_EQ(lines, c.log) << c.what;
		EXPECT_EQ(Held(), c.held) << c.what;
	}
}

TEST_F(FormListPatchTest, LaterLinesSeeWhatEarlierLinesLeft)
{
	Fill("A", "", "");
	// The first line makes A into AB, the second finds that new B and turns it into Other, and the
	// third, which has no filter, removes A from the lists that hold it. Only Other is left in the
	// first list.
	RunFormList({ "filterByFormLists=Skyrim.esm|10:formsToAdd=B", "filterByFormLists=Skyrim.esm|10:formsToReplace=Skyrim.esm|A02=Dawn.esm|A01",
		"formsToRemove=A" });
	EXPECT_EQ(Held(), "Other||");
}

// Named outfits are patched directly, without the mod, exclusion or deleted checks. The scan is a
// separate pass, so an outfit reached both ways gets D twice: AB becomes ABDD. With
// filterByForms=B and filterByFormsOr=A an outfit must meet both, so BC is left alone.
TEST_F(OutfitPatchTest, SelectionDirectScanAndExclusion)
{
	struct Case
	{
		const char* what;
		const char* line;
		const char* held;  // after the line
	};
	const Case cases[] = {
		{ "the named outfit only", "filterByOutfits=Dawn.esm|11:formsToAdd=D", "AB|BCD|A" },
		{ "named outfits are not gated and may be deleted", "filterByOutfits=Skyrim.esm|12:filterByModNames=Dawn.esm:formsToAdd=D", "AB|BC|AD" },
		{ "only change keys: every outfit that is not deleted", "formsToAdd=D", "ABD|BCD|A" },
		{ "named and selected by its items: patched twice", "filterByOutfits=Skyrim.esm|10:filterByForms=B:filterByFormsOr=A:formsToAdd=D",
			"ABDD|BC|A" },
		{ "the exclusion list alone does not start the scan", "filterByOutfits=Skyrim.esm|10:filterByFormsExclude=A:formsToAdd=D", "ABD|BC|A" },
		{ "AND list: forms that name nothing are passed over", "filterByForms=B,Nothing:formsToAdd=D", "ABD|BCD|A" },
		{ "AND list: naming nothing selects nothing", "filterByForms=Nothing:formsToAdd=D", "AB|BC|A" },
		{ "OR list", "filterByFormsOr=C,Nothing:formsToAdd=D", "AB|BCD|A" },
		{ "OR list: two forms no outfit holds both of", "filterByFormsOr=A,C:formsToAdd=D", "ABD|BCD|A" },
		{ "gate", "filterByModNames=Dawn.esm:formsToAdd=D", "AB|BCD|A" },
		{ "exclusion of any form type", "filterByFormsExclude=C:formsToAdd=D", "ABD|BC|A" },
	};
	for (const auto& c : cases) {
		Fill("AB", "BC", "A");
		OUTFIT::process_patch_instructions({ OUTFIT::create_patch_instruction(c.line) });
		EXPECT_EQ(Held(), c.held) << c.what;
	}
}

TEST_F(OutfitPatchTest, EveryHeldExcludedFormSaysSo)
{
	// The deleted outfit holds both excluded forms but must write no line, since the scan passes
	// it over before the exclusion test.
	Fill("AB", "BC", "AB");
	CapturedLog log;
	OUTFIT::process_patch_instructions({ OUTFIT::create_patch_instruction("filterByFormsExclude=Skyrim.esm|A02,A,Nothing:clear=1") });
	// Lines follow the order of the filter, A02 before A01, and the check does not stop at the
	// first hit.
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "outfit exlucded 00000010 by form 00000A02",
		"outfit exlucded 00000010 by form 00000A01", "outfit exlucded 01000011 by form 00000A02"));
	// In this run clear=1 reaches no outfit, because both that are not deleted hold an excluded
	// form.
	EXPECT_EQ(Held(), "AB|BC|AB");
}

// A-BA has four slots, so removing its two A's logs 3 and then 2 objects left; the empty slot
// counts. Unlike a form list, an outfit writes no line for D, which it does not hold. Clearing is
// logged even when the outfit is already empty. Each replaced slot has its own line, and a pair
// whose replacement names no form leaves B in place.
TEST_F(OutfitPatchTest, ChangesInTheirOrderWithTheirLines)
{
	struct Case
	{
		const char* line;
		const char* before;
		const char* after;
		std::vector<std::string> log;
	};
	const Case cases[] = {
		{ "formsToRemove=A,Nothing,D", "A-BA", "-B",
			{ "outfit 00000010, 00000A01 object removed, objects left 3", "outfit 00000010, 00000A01 object removed, objects left 2" } },
		{ "clear=false:formsToAdd=C,C", "AB", "CC",
			{ "outfit formid: 00000010 cleared", "outfit formid: 00000010 added form 00000A03 ",
				"outfit formid: 00000010 added form 00000A03 " } },
		{ "clear=x", "", "", { "outfit formid: 00000010 cleared" } },
		{ "formsToReplace=Skyrim.esm|A01=Skyrim.esm|A04,Skyrim.esm|A02=Nowhere.esm|1", "ABA", "DBD",
			{ "outfit formid: 00000010 replaced 00000A01 with 00000A04 ", "outfit formid: 00000010 replaced 00000A01 with 00000A04 " } },
	};
	for (const auto& c : cases) {
		FormArrayTest::Fill(first->outfitItems, c.before);
		CapturedLog log;
		// Calls patch directly on one outfit, past the selection, so the heading line of a full
		// run is absent from the log.
		OUTFIT::patch(OUTFIT::create_patch_instruction(c.line), first);
		EXPECT_EQ(log.Take(), c.log) << c.line;
		EXPECT_EQ(Names(first->outfitItems), c.after) << c.line;
	}
}
}
}
