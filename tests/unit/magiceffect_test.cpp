// The magic effect patcher's record in the test process: which clause fills
// which member.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "magiceffect/magiceffect.h"

namespace unit_magiceffect_test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MagicEffectInstruction, ClausesAsTheLineWritesThem)
{
	const auto r = MGEF::create_patch_instruction(
		"restrictToCastingType=Scroll:CastingType=Concentration:FILTERBYMGEFS=Skyrim.esm|10, none ,None:fullName=~Fire: Bolt~:"
		"magicItemDescription=~Burns: <mag> points.~:soundsToChange=null~charge, Skyrim.esm|20 ~ Hit ~ x,:modNamesExcluded=A.esp:"
		"restrictToMagicSkill=none:filterByDamageHealthMgefs=Hostile");
	// The single values match their keys with the letter case as written, so
	// castingType is filled neither from restrictToCastingType nor from CastingType.
	EXPECT_EQ(r.castingType, "none");
	EXPECT_THAT(r.restrictToCastingType, ElementsAre("Scroll"));
	EXPECT_THAT(r.filterByMgefs, ElementsAre("Skyrim.esm|10", "None"));
	EXPECT_EQ(r.fullName, "Fire: Bolt");
	EXPECT_EQ(r.magicItemDescription, "Burns: <mag> points.");
	EXPECT_EQ(r.soundsToChange, (TupleList{ { "null", "charge" }, { "Skyrim.esm|20", "Hit", "x" }, { "" } }));
	// The two mod-name exclusions do not fill each other.
	EXPECT_THAT(r.modNamesExcluded, ElementsAre("A.esp"));
	EXPECT_THAT(r.modNamesLastOverriddenExcluded, IsEmpty());
	EXPECT_THAT(r.restrictToMagicSkill, IsEmpty());
	EXPECT_EQ(r.filterByDamageHealthMgefs, "Hostile");
	EXPECT_EQ(r.restrictToAreaEffects, "none");
	EXPECT_EQ(r.removeEdgeGlow, "none");
}
}
}
