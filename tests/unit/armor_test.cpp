// The armour instruction record, and the patch where the game's side of it
// (the heap, the calls into the game) is what the test looks at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "armor/armor.h"
#include "platform/game.h"
#include "support/game_fixture.h"

namespace unit_armor_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ArmorInstruction, ClausesAsTheLineWritesThem)
{
	auto r = ARMOR::create_patch_instruction(
		"FILTERBYARMORS=A , B:DamageResist=5:armorType=HeavyArmor:keywordsToAdd=none,K,none:fullName=~Plate: Old, Worn~:"
		"reCalcArmorRating=1~2~3~4~5~6~7,8~9~10~11~12~13~14:armaRaceToAdd=Addon~RaceA~RaceB:bipedSlotsToAdd=32:value=5:valueMult=2:"
		"weightMult=3:minX=   ");
	EXPECT_THAT(r.filterByArmors, ElementsAre("A", "B"));
	// DamageResist is written with a capital and is not taken for damageResist, while the filter's
	// name is found in any letter case.
	EXPECT_EQ(r.damageResist, "none");
	EXPECT_EQ(r.armorType, "HeavyArmor");
	// A none among other items is dropped and the rest of the list is kept.
	EXPECT_THAT(r.keywordsToAdd, ElementsAre("K"));
	// Between the tildes a colon and a comma belong to the name and do not end the clause.
	EXPECT_EQ(r.fullName, "Plate: Old, Worn");
	EXPECT_EQ(r.reCalcArmorRating, (TupleList{ { "1", "2", "3", "4", "5", "6", "7" }, { "8", "9", "10", "11", "12", "13", "14" } }));
	EXPECT_EQ(r.armaRaceToAdd, (TupleList{ { "Addon", "RaceA", "RaceB" } }));
	EXPECT_THAT(r.bipedSlotsToAdd, ElementsAre("32"));
	EXPECT_EQ(r.value, "5");
	EXPECT_EQ(r.valueMult, "2");
	// weightMult must not fill weight, just as value and valueMult are read apart.
	EXPECT_EQ(r.weight, "none");
	EXPECT_EQ(r.weightMult, "3");
	EXPECT_EQ(r.minX, "");

	auto blank = ARMOR::create_patch_instruction("nothing here");
	EXPECT_EQ(blank.mirrorArmor, "none");
	EXPECT_EQ(blank.clearArmorAddons, "none");
	EXPECT_THAT(blank.restrictToBipedSlots, IsEmpty());
	EXPECT_THAT(blank.reCalcArmorRatingv2, IsEmpty());
	// An empty value must not run on past the colon into the next clause.
	EXPECT_EQ(ARMOR::create_patch_instruction("damageResist=:value=1").damageResist, "none");
	// Without the closing tilde the name is not read.
	EXPECT_EQ(ARMOR::create_patch_instruction("fullName=~Plate").fullName, "none");
}

namespace
{
	class ArmorPatchTest : public GameTest
	{
	protected:
		RE::TESObjectARMO* Armor(std::uint32_t local) { return Add<RE::TESObjectARMO>("Skyrim.esm", local); }
		RE::TESObjectARMA* Addon(std::uint32_t local) { return Add<RE::TESObjectARMA>("Skyrim.esm", local); }
		// Calls the patch directly on the given armour, so the lines in these tests need no
		// filter.
		static void Patch(const std::string& line, RE::TESObjectARMO* armor) { ARMOR::patch(ARMOR::create_patch_instruction(line), armor); }
		static std::vector<RE::TESObjectARMA*> Addons(const RE::TESObjectARMO* armor)
		{
			return { armor->armorAddons.begin(), armor->armorAddons.end() };
		}
	};
}

TEST_F(ArmorPatchTest, FlagListsTellTheGameOnceWhenTheyNamedAFlag)
{
	auto* armor = Armor(0x10);
	Patch("setFlags=Shield,glowing,nonplayable", armor);
	// 0x44 is 0x40 for the shield flag and 0x4 for nonplayable. The unknown name sets no bit, and
	// two flags in one list still make one call.
	EXPECT_EQ(armor->formFlags, 0x44U);
	EXPECT_THAT(armor->slot10Calls, ElementsAre(1U));

	Patch("setFlags=glowing", armor);
	EXPECT_THAT(armor->slot10Calls, ElementsAre(1U));

	// Each list makes its own call.
	Patch("setFlags=ignored:removeFlags=shield", armor);
	// From 0x44, ignored adds 0x1000 and removing shield takes away 0x40, which leaves 0x1004.
	EXPECT_EQ(armor->formFlags, 0x1004U);
	EXPECT_THAT(armor->slot10Calls, ElementsAre(1U, 1U, 1U));
}

// The male model and each copy that takes the world models tell the game
// once; the female model does not.
TEST_F(ArmorPatchTest, ModelChangesTellTheGame)
{
	// Made for its identifier: the copy lines below name it as their source.
	Armor(0x10);
	auto* armor = Armor(0x11);
	ExpectModelNotices(*armor,
		{
			{ "modelMale=Own.nif", 1 },
			{ "modelFemale=Own.nif", 0 },
			{ "mirrorArmor=Skyrim.esm|10", 1 },
			{ "templateArmor=Skyrim.esm|10", 1 },
			{ "modelMatch=Skyrim.esm|10", 1 },
			{ "dwMatch=Skyrim.esm|10:value=5", 0 },
		},
		[&](const std::string& line) { Patch(line, armor); });
}

TEST_F(ArmorPatchTest, CopiesFromItselfKeepTheAddonListValid)
{
	auto* a = Addon(0x20);
	auto* b = Addon(0x21);
	auto* armor = Armor(0x10);
	armor->armorAddons.push_back(a);
	armor->armorAddons.push_back(b);
	const auto releasesBefore = platform::heap::InvalidReleases();
	// The armour is source and target at once. A copy that emptied the target's list before
	// reading the source would lose both addons or read a released block.
	Patch("mirrorArmor=Skyrim.esm|10:templateArmor=Skyrim.esm|10:modelMatch=Skyrim.esm|10", armor);
	EXPECT_THAT(Addons(armor), ElementsAre(a, b));
	EXPECT_TRUE(platform::heap::IsLiveBlock(armor->armorAddons.data()));
	EXPECT_EQ(platform::heap::InvalidReleases(), releasesBefore);
	EXPECT_EQ(armor->templateArmor, armor);
}

TEST_F(ArmorPatchTest, CopiesWithoutAHeapBlockLeaveTheListsAsTheyWere)
{
	auto* kw = Add<RE::BGSKeyword>("Skyrim.esm", 0x30, "Kw");
	auto* a = Addon(0x20);
	auto* source = Armor(0x10);
	source->armorAddons.push_back(a);
	ASSERT_TRUE(RE::KeywordListInsert(*source, kw));
	// A plain number needs no heap block, so it shows that the copy goes on past the lists that
	// fail.
	source->armorRating = 4200;
	auto* armor = Armor(0x11);
	auto* own = Addon(0x21);
	armor->armorAddons.push_back(own);

	// The heap runs out only after both armours are set up, since filling their lists takes blocks
	// too.
	platform::heap::SetExhausted(true);
	Patch("templateArmor=Skyrim.esm|10", armor);
	platform::heap::SetExhausted(false);
	// The lists that needed a block stay; everything else is taken over.
	EXPECT_THAT(Addons(armor), ElementsAre(own));
	EXPECT_EQ(armor->numKeywords, 0U);
	EXPECT_EQ(armor->armorRating, 4200U);
	EXPECT_EQ(armor->templateArmor, source);
}
}
}
