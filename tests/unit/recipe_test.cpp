// The recipe patcher's record: every key fills its own member with its kind
// (list, replacing list, single value with its letter case, tuples).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recipe/recipe.h"

namespace unit_recipe_test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(RecipeInstruction, EveryKeyFillsItsMember)
{
	// Nearly every clause has a value of its own, so a value that lands in the wrong member shows.
	// Several keys begin with or contain another, such as count, countMult and changeCobjsCount.
	const auto r = COBJ::create_patch_instruction(
		"FILTERBYCOBJS=A|1, B:filterByCobjsExcluded=C:filterByIngredients=I:filterByIngredientsOr=J:filterByKeywords=K:"
		"filterByKeywordsOr=L:filterByKeywordsExcluded=M:keywordsToAdd=N:keywordsToRemove=O:restrictToKeywords=P:"
		"filterByWorkBenchKeywords=Q:filterWorkbenchKeywordsExcluded=R:filterByIngredientsExcluded=S:removeFromCobjs=T, none:"
		"filterByEditorIdContains=e1:filterByEditorIdContains=e2:filterByEditorIdContainsOr=o:filterByEditorIdContainsExcluded=x:"
		"clear=false:workbenchKeyword= W :createdObject=Y:countMult=1.5:count=3:changeCobjsCountByMult=null~0.5:"
		"changeCobjsCount=~2,Z~:filterByModNames=Skyrim.esm:addToCobjs=F~2:addToCobjsAdjusted=G~1~10:"
		"removeFromCobjsByCount=H~1:replaceInCobjs=U~V");
	// The key is written in capitals and B after a blank: list keys ignore letter case, and items
	// are trimmed.
	EXPECT_THAT(r.filterByCobjs, ElementsAre("A|1", "B"));
	EXPECT_THAT(r.filterByCobjsExcluded, ElementsAre("C"));
	EXPECT_THAT(r.filterByIngredients, ElementsAre("I"));
	EXPECT_THAT(r.filterByIngredientsOr, ElementsAre("J"));
	EXPECT_THAT(r.filterByKeywords, ElementsAre("K"));
	EXPECT_THAT(r.filterByKeywordsOr, ElementsAre("L"));
	EXPECT_THAT(r.filterByKeywordsExcluded, ElementsAre("M"));
	EXPECT_THAT(r.keywordsToAdd, ElementsAre("N"));
	EXPECT_THAT(r.keywordsToRemove, ElementsAre("O"));
	EXPECT_THAT(r.restrictToKeywords, ElementsAre("P"));
	EXPECT_THAT(r.filterByWorkBenchKeywords, ElementsAre("Q"));
	EXPECT_THAT(r.filterWorkbenchKeywordsExcluded, ElementsAre("R"));
	EXPECT_THAT(r.filterByIngredientsExcluded, ElementsAre("S"));
	// The item none is dropped, not stored as a name.
	EXPECT_THAT(r.removeFromCobjs, ElementsAre("T"));
	EXPECT_THAT(r.filterByEditorIdContains, ElementsAre("e1"));  // the first clause of a replacing list
	EXPECT_THAT(r.filterByEditorIdContainsOr, ElementsAre("o"));
	EXPECT_THAT(r.filterByEditorIdContainsExcluded, ElementsAre("x"));
	EXPECT_EQ(r.clear, "false");
	EXPECT_EQ(r.workbenchKeyword, "W");
	EXPECT_EQ(r.createdObject, "Y");
	EXPECT_EQ(r.countMult, "1.5");
	// countMult stands earlier in the line but does not fill count, since the key must be followed
	// by the equals sign, with at most blanks between.
	EXPECT_EQ(r.count, "3");
	EXPECT_EQ(r.changeCobjsCountByMult, (TupleList{ { "null", "0.5" } }));
	// An empty part on either side of the tilde is kept, so each pair still has two parts.
	EXPECT_EQ(r.changeCobjsCount, (TupleList{ { "", "2" }, { "Z", "" } }));
	EXPECT_THAT(r.filterByModNames, ElementsAre("Skyrim.esm"));
	EXPECT_EQ(r.addToCobjs, (TupleList{ { "F", "2" } }));
	EXPECT_EQ(r.addToCobjsAdjusted, (TupleList{ { "G", "1", "10" } }));
	EXPECT_EQ(r.removeFromCobjsByCount, (TupleList{ { "H", "1" } }));
	EXPECT_EQ(r.replaceInCobjs, (TupleList{ { "U", "V" } }));
}

// Single values keep their letter case and are found anywhere in the line:
// a key ending in "count" written in lower case fills `count` too, before a
// count clause further on.
TEST(RecipeInstruction, SingleValuesKeepTheirCaseAndMatchInsideKeys)
{
	// Each key differs from the expected one only in its first letter, which is enough for a
	// single value to stay at "none".
	const auto upper = COBJ::create_patch_instruction("Clear=true:Count=2:CountMult=2:WorkbenchKeyword=W:CreatedObject=Y");
	EXPECT_EQ(upper.clear, "none");
	EXPECT_EQ(upper.count, "none");
	EXPECT_EQ(upper.countMult, "none");
	EXPECT_EQ(upper.workbenchKeyword, "none");
	EXPECT_EQ(upper.createdObject, "none");

	const auto lower = COBJ::create_patch_instruction("changecobjscount=null~2:count=5");
	// The tuple key ignores letter case, so one clause fills both this member and, through its
	// last five letters, count.
	EXPECT_EQ(lower.changeCobjsCount, (TupleList{ { "null", "2" } }));
	EXPECT_EQ(lower.count, "null~2");
	EXPECT_EQ(COBJ::create_patch_instruction("removefromcobjsbycount=H~1").count, "H~1");
	// With the capital C of Count the inner match is gone, so the separate clause gives the 5.
	EXPECT_EQ(COBJ::create_patch_instruction("changeCobjsCount=null~2:count=5").count, "5");
	// An empty line is valid input and gives a record with empty lists.
	EXPECT_THAT(COBJ::create_patch_instruction("").filterByCobjs, IsEmpty());
}
}
}
