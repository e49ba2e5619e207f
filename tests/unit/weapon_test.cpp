// The weapon instruction record, and the lists a weapon template hands over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/game.h"
#include "support/game_fixture.h"
#include "utility/changing/record_edits.h"
#include "weapon/weapon.h"

namespace unit_weapon_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(WeaponInstruction, ClausesAsTheLineWritesThem)
{
	// The line mixes blank values, spaces around the equals sign, a colon inside a name and keys
	// in other letter case, so one parse covers all of these.
	auto r = WEAPON::create_patch_instruction(
		"attackDamage =    :speed = 2:fullName = ~Blade: Mk II~:setFlags = HasScope, none, :AttackDamageMult=3:FILTERBYWEAPONS=A|1:"
		"critDamageToAdd=4:valueMult=2:modelFirstPerson=S:weightMult=3");
	// A key with a blank value gives an empty string, which stays distinct from the "none" of a
	// key that is absent.
	EXPECT_EQ(r.attackDamage, "");
	EXPECT_EQ(r.speed, "2");
	// The tildes enclose the name, so the colon inside it does not end the clause.
	EXPECT_EQ(r.fullName, "Blade: Mk II");
	// The element "none" is dropped from the list, but the blank after the last comma is kept as
	// an empty element.
	EXPECT_THAT(r.setFlags, ElementsAre("HasScope", ""));
	// This key must match in letter case, so AttackDamageMult is not read, while the filter key
	// below is found in capitals.
	EXPECT_EQ(r.attackDamageMult, "none");
	EXPECT_THAT(r.filterByWeapons, ElementsAre("A|1"));
	// A key is not read inside a longer key that extends it.
	EXPECT_EQ(r.critDamageToAdd, "4");
	EXPECT_EQ(r.critDamage, "none");
	EXPECT_EQ(r.value, "none");
	EXPECT_EQ(r.model, "none");
	EXPECT_EQ(r.weight, "none");
	// The reverse holds too: the shorter key speed does not set speedMult.
	EXPECT_EQ(r.speedMult, "none");

	// A name without tildes is not taken at all.
	EXPECT_EQ(WEAPON::create_patch_instruction("fullName = Blade").fullName, "none");
	const auto blank = WEAPON::create_patch_instruction("nothing here");
	EXPECT_EQ(blank.weaponHitType, "none");
	EXPECT_EQ(blank.dwMatch, "none");
	EXPECT_THAT(blank.restrictToSkills, IsEmpty());
}

// The text equipSound also occurs at the end of unequipSound, and the first occurrence in the line
// wins. With unequipSound = X first, equipSound reads X even if a later clause says Y; with
// equipSound = Y first, each gets its own value.
TEST(WeaponInstruction, EquipSoundIsFoundInsideUnequipSound)
{
	struct Case
	{
		const char* line;
		const char* equip;
		const char* unequip;
	};
	for (const auto& c : { Case{ "unequipSound = X", "X", "X" }, Case{ "unequipSound = X:equipSound = Y", "X", "X" },
			 Case{ "equipSound = Y:unequipSound = X", "Y", "X" } }) {
		const auto r = WEAPON::create_patch_instruction(c.line);
		EXPECT_EQ(r.equipSound, c.equip) << c.line;
		EXPECT_EQ(r.unequipSound, c.unequip) << c.line;
	}
}

namespace
{
	// The source carries a keyword, an alternate texture and two addons, three arrays a template
	// has to copy. The weapon starts with a different keyword and damage 7, so a copied value can
	// be told from one left alone.
	class WeaponTemplateTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			kwA = Add<RE::BGSKeyword>("Skyrim.esm", 0x100, "KwA");
			kwB = Add<RE::BGSKeyword>("Skyrim.esm", 0x101, "KwB");
			set = Add<RE::BGSTextureSet>("Skyrim.esm", 0x200);
			source = Add<RE::TESObjectWEAP>("Skyrim.esm", 0xA10);
			weapon = Add<RE::TESObjectWEAP>("Skyrim.esm", 0xA00);
			RE::KeywordListInsert(*source, kwA);
			AddAlternateTexture(source, { set, 1, "Blade" });
			addons[0] = 4;
			addons[1] = 9;
			// The source points straight at the fixture's own array, so a test can change the
			// source's addons by writing to that array.
			source->addons = addons;
			source->numAddons = 2;
			source->attackDamage = 21;
			weapon->attackDamage = 7;
			RE::KeywordListInsert(*weapon, kwB);
		}

		// The template goes through the same parse and patch steps as a config line; A10 is the
		// source's local ID.
		void Template()
		{
			WEAPON::patch_instruction line = WEAPON::create_patch_instruction("templateWeapon=Skyrim.esm|A10");
			WEAPON::patch(line, weapon);
		}

		RE::BGSKeyword* kwA = nullptr;
		RE::BGSKeyword* kwB = nullptr;
		RE::BGSTextureSet* set = nullptr;
		RE::TESObjectWEAP* source = nullptr;
		RE::TESObjectWEAP* weapon = nullptr;
		RE::ModelAddonEntry addons[2]{};
	};
}

TEST_F(WeaponTemplateTest, TheWeaponGetsArraysOfItsOwn)
{
	// The probe shares the pooled text "Blade", so its use count shows how many holders the name
	// has.
	RE::BSFixedString probe("Blade");
	const auto namesBefore = probe.use_count();
	Template();
	ASSERT_EQ(weapon->templateWeapon, source);
	EXPECT_NE(weapon->keywords, source->keywords);
	EXPECT_NE(weapon->alternateTextures, source->alternateTextures);
	EXPECT_NE(weapon->addons, source->addons);
	EXPECT_TRUE(platform::heap::IsLiveBlock(weapon->alternateTextures));
	EXPECT_TRUE(platform::heap::IsLiveBlock(weapon->addons));
	// Exactly one more holder means the copied texture entry holds its own reference to the name,
	// rather than just the same pointer.
	EXPECT_EQ(probe.use_count(), namesBefore + 1);

	// Edits of either side, including ones that release the old array, leave the other intact.
	ASSERT_TRUE(RE::KeywordListInsert(*source, kwB));
	// Erasing kwA succeeds only because it came from the source, and the count of 0 below shows
	// that the weapon's former kwB was replaced, not merged.
	ASSERT_TRUE(RE::KeywordListErase(*weapon, kwA));
	ASSERT_TRUE(AddAlternateTexture(source, { set, 0, "Guard" }));
	ASSERT_TRUE(RemoveAlternateTextures(weapon, set));
	EXPECT_THAT(std::vector<RE::BGSKeyword*>(source->begin(), source->end()), ElementsAre(kwA, kwB));
	EXPECT_EQ(weapon->numKeywords, 0U);
	EXPECT_EQ(source->numAlternateTextures, 2U);
	EXPECT_EQ(weapon->numAlternateTextures, 0U);
	ASSERT_EQ(weapon->numAddons, 2U);
	// This changes the source's addons through the shared fixture array; the weapon's copy must
	// still read 4.
	addons[0] = 77;
	EXPECT_EQ(static_cast<const RE::ModelAddonEntry*>(weapon->addons)[0], 4U);
	EXPECT_EQ(platform::heap::InvalidReleases(), 0U);
}

// Each key that changes the weapon's model tells the game once: the model,
// the mirror and the template.
TEST_F(WeaponTemplateTest, ModelChangesTellTheGame)
{
	// The number is the count of notices expected from one line. Three such keys in one line give
	// three notices, not one merged notice, while a first-person model or a value gives none.
	ExpectModelNotices(*weapon,
		{
			{ "model=Own.nif", 1 },
			{ "mirrorWeapon=Skyrim.esm|A10", 1 },
			{ "templateWeapon=Skyrim.esm|A10", 1 },
			{ "model=Own.nif:mirrorWeapon=Skyrim.esm|A10:templateWeapon=Skyrim.esm|A10", 3 },
			{ "modelFirstPerson=Skyrim.esm|A10:value=5", 0 },
		},
		[&](const std::string& line) { WEAPON::patch(WEAPON::create_patch_instruction(line), weapon); });
}

TEST_F(WeaponTemplateTest, HeapWithoutBlocksLeavesTheWeaponAsItWas)
{
	auto* keywordsBefore = weapon->keywords;
	// Taken after the fixture is built, so any block left over from a failed attempt shows up as a
	// higher count.
	const auto liveBefore = platform::heap::LiveBlocks();
	// Each of the three copies in turn finds no block.
	for (std::uint64_t k = 1; k <= 3; ++k) {
		// The failure is armed just before the patch and switched off right after, so it hits the
		// k-th allocation of that patch. At k = 3 two copies already exist and must be released
		// again, and the plain fields must not have been written yet, so damage stays 7.
		platform::heap::FailAllocation(k);
		Template();
		platform::heap::FailAllocation(0);
		EXPECT_EQ(weapon->templateWeapon, nullptr) << k;
		EXPECT_EQ(weapon->attackDamage, 7) << k;
		EXPECT_EQ(weapon->keywords, keywordsBefore) << k;
		EXPECT_EQ(weapon->numAlternateTextures, 0U) << k;
		EXPECT_EQ(weapon->addons, nullptr) << k;
		EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore) << k;
	}
	EXPECT_EQ(platform::heap::InvalidReleases(), 0U);
	// With blocks available again, the same weapon takes the template in full, so the failed
	// attempts left it usable.
	Template();
	EXPECT_EQ(weapon->templateWeapon, source);
	EXPECT_EQ(weapon->attackDamage, 21);
}
}
}
