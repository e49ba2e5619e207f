// The book, miscellaneous-item and soul-gem instruction records: the record a
// line becomes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "book/book.h"
#include "misc/misc.h"
#include "soulgem/soulgem.h"

namespace unit_item_records_test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(BookInstruction, ClausesAsTheLineWritesThem)
{
	// The line packs several rules into one record: list keys ignore letter case, spaces around
	// "=" and around values are dropped, and a repeated key keeps its first clause only.
	const auto r = BOOK::create_patch_instruction(
		"FILTERBYBOOKS=A|1 , none:filterByFlags=CantTake:filterByFlags=HasBeenRead:fullName = ~Tome: Flames~:teachSkill= HeavyArmor :"
		"Type=booktome:type=notescroll:minX=-40:alternateTexturesToAdd=T~n~1,U:filterByCastingPerk=P:filterBySpellKeywordsOr=K:"
		"filterByEditorIdContainsOr=a:filterByEditorIdContainsOr=b:valueMult=2:setFlags=:teachSpell=null");
	// "A|1 , none" splits into two items; the first loses its trailing blank and "none" is
	// dropped.
	EXPECT_THAT(r.filterByBooks, ElementsAre("A|1"));
	EXPECT_THAT(r.filterByFlags, ElementsAre("CantTake"));
	// The tildes protect the colon, which would otherwise end the clause after "Tome".
	EXPECT_EQ(r.fullName, "Tome: Flames");
	EXPECT_EQ(r.teachSkill, "HeavyArmor");
	// Single values are matched in their letter case, the first clause counting.
	EXPECT_EQ(r.type, "notescroll");
	EXPECT_EQ(r.minX, "-40");
	// Commas separate tuples and tildes their fields. "U" stays a tuple of one field, with no
	// padding to three.
	EXPECT_EQ(r.alternateTexturesToAdd, (TupleList{ { "T", "n", "1" }, { "U" } }));
	EXPECT_THAT(r.filterByCastingPerk, ElementsAre("P"));
	EXPECT_THAT(r.filterBySpellKeywordsOr, ElementsAre("K"));
	EXPECT_THAT(r.filterByEditorIdContainsOr, ElementsAre("a"));
	EXPECT_EQ(r.valueMult, "2");
	// valueMult must not satisfy the shorter key value.
	EXPECT_EQ(r.value, "none");
	// "null" is kept as text, so it stays distinct from "none", the mark of an absent key.
	EXPECT_EQ(r.teachSpell, "null");
	EXPECT_THAT(r.setFlags, IsEmpty());
	EXPECT_THAT(r.filterByKeywords, IsEmpty());
	EXPECT_EQ(r.maxZ, "none");

	// Without tildes the clause gives no name at all, not the bare word.
	EXPECT_EQ(BOOK::create_patch_instruction("fullName=Tome").fullName, "none");
}

TEST(MiscInstruction, ClausesAsTheLineWritesThem)
{
	const auto r = MISC::create_patch_instruction(
		"filterByMiscs=A|1:filterByMiscsExcluded=B:filterByKeywordsOr=K:filterByKeywordsExcluded=X:weightMult=3:weight=1:"
		"pickUpSound=S:PutDownSound=T:fullName=~Gold: Coin~:filterByModNames=M.esp:filterByModNames=N.esp:alternateTexturesClear=false");
	EXPECT_THAT(r.filterByMiscs, ElementsAre("A|1"));
	EXPECT_THAT(r.filterByMiscsExcluded, ElementsAre("B"));
	EXPECT_THAT(r.filterByKeywordsOr, ElementsAre("K"));
	// The Or and Excluded variants begin with this key's name, yet must not fill its list.
	EXPECT_THAT(r.filterByKeywords, IsEmpty());
	EXPECT_THAT(r.filterByKeywordsExcluded, ElementsAre("X"));
	EXPECT_EQ(r.weightMult, "3");
	// weightMult=3 stands earlier in the line, so the search has to pass it by and go on to
	// weight=1.
	EXPECT_EQ(r.weight, "1");
	EXPECT_EQ(r.pickUpSound, "S");
	// The clause is spelled PutDownSound, and single-value keys are matched with their letter
	// case.
	EXPECT_EQ(r.putDownSound, "none");
	EXPECT_EQ(r.fullName, "Gold: Coin");
	EXPECT_THAT(r.filterByModNames, ElementsAre("M.esp"));
	EXPECT_EQ(r.alternateTexturesClear, "false");
	EXPECT_EQ(r.model, "none");
}

TEST(SoulGemInstruction, ClausesAsTheLineWritesThem)
{
	const auto r = SOULGEM::create_patch_instruction(
		"filterBySoulGems=A|1,B:filterBySoulGemsExcluded=C:soulCapacity=GREATER:currentSoul = grand :valueMult=1.5:"
		"filterByAlternateTextures=T:alternateTexturesToRemove=T:model=a\\b.nif:keywordsToAdd=K:keywordsToAdd=L");
	EXPECT_THAT(r.filterBySoulGems, ElementsAre("A|1", "B"));
	EXPECT_THAT(r.filterBySoulGemsExcluded, ElementsAre("C"));
	EXPECT_EQ(r.soulCapacity, "GREATER");
	// Blanks around the value go, but its letter case stays, as GREATER shows above.
	EXPECT_EQ(r.currentSoul, "grand");
	EXPECT_EQ(r.valueMult, "1.5");
	EXPECT_EQ(r.value, "none");
	EXPECT_THAT(r.filterByAlternateTextures, ElementsAre("T"));
	EXPECT_THAT(r.alternateTexturesToRemove, ElementsAre("T"));
	// The C++ literal holds one backslash, which reaches the record unchanged.
	EXPECT_EQ(r.model, "a\\b.nif");
	EXPECT_THAT(r.keywordsToAdd, ElementsAre("K"));
	EXPECT_EQ(r.fullName, "none");
}
}
}
