// The ammunition instruction record and the shared record edits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ammo/ammo.h"
#include "platform/game.h"
#include "support/game_fixture.h"
#include "utility/changing/record_edits.h"

namespace unit_ammo_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AmmoInstruction, ClausesAsTheLineWritesThem)
{
	auto r = AMMO::create_patch_instruction(
		"FILTERBYKEYWORDS=A , B:Weight=2:fullName=~Iron: Broadhead~:attackDamage=:attackDamageMult=   :filterByAmmos=none:"
		"alternateTexturesToAdd=A~B~3,C~D~4:value=1:value=2:speedMult=1.5:setFlags=nonplayable");
	// The filter's name is found in any letter case, but the capital in Weight=2 keeps the next
	// clause from being read as weight, which stays at its default.
	EXPECT_THAT(r.filterByKeywords, ElementsAre("A", "B"));
	EXPECT_EQ(r.weight, "none");
	EXPECT_EQ(r.fullName, "Iron: Broadhead");
	// Nothing stands between = and the colon, so the clause counts as absent. The spaces after
	// attackDamageMult do count as a value and are trimmed to an empty string.
	EXPECT_EQ(r.attackDamage, "none");
	EXPECT_EQ(r.attackDamageMult, "");
	EXPECT_THAT(r.filterByAmmos, IsEmpty());
	EXPECT_EQ(r.alternateTexturesToAdd, (TupleList{ { "A", "B", "3" }, { "C", "D", "4" } }));
	// The first of two equal clauses wins.
	EXPECT_EQ(r.value, "1");
	EXPECT_EQ(r.speedMult, "1.5");
	// speedMult must not be taken for speed, although its name begins the same way.
	EXPECT_EQ(r.speed, "none");
	EXPECT_THAT(r.setFlags, ElementsAre("nonplayable"));

	auto blank = AMMO::create_patch_instruction("   ");
	EXPECT_EQ(blank.restrictToBolts, "none");
	// A name without the enclosing tildes is not read. The tildes are what lets a name contain a
	// colon, as above.
	EXPECT_EQ(AMMO::create_patch_instruction("fullName=Iron Arrow").fullName, "none");
	// A blank item in a value list is kept as an empty string, whereas a list of just none comes
	// out empty.
	EXPECT_THAT(AMMO::create_patch_instruction("filterByAmmos= ,X").filterByAmmos, ElementsAre("", "X"));
	// Unlike in a value list, none is not dropped here: it becomes a tuple with one part.
	EXPECT_EQ(AMMO::create_patch_instruction("alternateTexturesToAdd=none").alternateTexturesToAdd, (TupleList{ { "none" } }));
}

namespace
{
	class RecordEditTest : public GameTest
	{
	protected:
		RE::BGSTextureSet* Set(std::uint32_t local) { return Add<RE::BGSTextureSet>("Skyrim.esm", local); }

		static std::vector<std::pair<std::uint32_t, std::string>> Entries(const RE::ModelComponent& m)
		{
			std::vector<std::pair<std::uint32_t, std::string>> out;
			for (std::uint32_t i = 0; i < m.numAlternateTextures; ++i) {
				out.emplace_back(m.alternateTextures[i].index3D, m.alternateTextures[i].name3D.c_str());
			}
			return out;
		}
	};
}

TEST_F(RecordEditTest, AlternateTexturesAddSortedAndRemove)
{
	auto* a = Set(1);
	auto* b = Set(2);
	RE::TESAmmo ammo;
	// Entries are kept sorted by index: adding 3, 1, 3 gives 1, 3, 3, and the later of two equal
	// indexes goes last.
	EXPECT_TRUE(AddAlternateTexture(&ammo, { a, 3, "first3" }));
	EXPECT_TRUE(AddAlternateTexture(&ammo, { b, 1, "one" }));
	EXPECT_TRUE(AddAlternateTexture(&ammo, { a, 3, "second3" }));
	EXPECT_THAT(Entries(ammo), ElementsAre(std::pair{ 1U, "one" }, std::pair{ 3U, "first3" }, std::pair{ 3U, "second3" }));
	EXPECT_TRUE(HasAlternateTexture(&ammo, b));

	// The old arrays keep their references; the names are shared, not copied.
	RE::BSFixedString probe("first3");
	// The probe and the current array account for two uses. A count above that shows that a
	// replaced array still holds the name.
	EXPECT_GT(probe.use_count(), 2U);

	// Both entries with this texture set go in one call, which is why the second call below finds
	// nothing and returns false.
	EXPECT_TRUE(RemoveAlternateTextures(&ammo, a));
	EXPECT_THAT(Entries(ammo), ElementsAre(std::pair{ 1U, "one" }));
	EXPECT_FALSE(RemoveAlternateTextures(&ammo, a));
	EXPECT_TRUE(RemoveAlternateTextures(&ammo, b));
	// Removing the last entry leaves a null array and a zero count, not an empty block.
	EXPECT_EQ(ammo.alternateTextures, nullptr);
	EXPECT_EQ(ammo.numAlternateTextures, 0U);
	EXPECT_FALSE(HasAlternateTexture(&ammo, b));
}

TEST_F(RecordEditTest, HeapWithoutBlocksLeavesTheListAsItWas)
{
	auto* a = Set(1);
	auto* b = Set(2);
	RE::TESAmmo ammo;
	ASSERT_TRUE(AddAlternateTexture(&ammo, { a, 1, "a" }));
	ASSERT_TRUE(AddAlternateTexture(&ammo, { b, 2, "b" }));
	auto* before = ammo.alternateTextures;
	platform::heap::SetExhausted(true);
	EXPECT_FALSE(AddAlternateTexture(&ammo, { a, 0, "c" }));
	// Removal fails as well, because the entry that stays would need a new, smaller array.
	EXPECT_FALSE(RemoveAlternateTextures(&ammo, a));
	platform::heap::SetExhausted(false);
	// The same pointer shows that the old array is not given up before a new block has been
	// obtained.
	EXPECT_EQ(ammo.alternateTextures, before);
	EXPECT_THAT(Entries(ammo), ElementsAre(std::pair{ 1U, "a" }, std::pair{ 2U, "b" }));
	ClearAlternateTextures(&ammo);
	EXPECT_EQ(ammo.numAlternateTextures, 0U);
}

TEST_F(RecordEditTest, MoveEffectToFrontMovesTheFirstMatchOnly)
{
	auto* A = Add<RE::EffectSetting>("Skyrim.esm", 0xA);
	auto* B = Add<RE::EffectSetting>("Skyrim.esm", 0xB);
	auto* C = Add<RE::EffectSetting>("Skyrim.esm", 0xC);
	auto* D = Add<RE::EffectSetting>("Skyrim.esm", 0xD);
	RE::Effect ea{ {}, A }, eb{ {}, B }, ec{ {}, C }, eb2{ {}, B }, ed{ {}, D };
	RE::BSTArray<RE::Effect*> list;
	for (auto* e : { &ea, &eb, &ec, &eb2 }) {
		list.push_back(e);
	}
	// The match is by base effect, not by pointer: eb2 is passed, but eb shares its base B and
	// comes first, so eb is the one moved.
	MoveEffectToFront(list, &eb2);
	EXPECT_THAT(std::vector<RE::Effect*>(list.begin(), list.end()), ElementsAre(&eb, &ea, &ec, &eb2));
	// No effect in the list has base D, so the order stays.
	MoveEffectToFront(list, &ed);
	EXPECT_THAT(std::vector<RE::Effect*>(list.begin(), list.end()), ElementsAre(&eb, &ea, &ec, &eb2));
}

TEST_F(RecordEditTest, CloneClassCopiesEverythingButTheFormID)
{
	auto* source = Add<RE::TESClass>("Skyrim.esm", 0x10);
	source->fullName = "Warrior";
	source->data.attributeWeights[0] = 2;
	auto* clone = CloneClass(source);
	ASSERT_NE(clone, source);
	EXPECT_NE(clone->formID, source->formID);
	// The clone is registered under its new FormID and can be looked up like other forms.
	EXPECT_EQ(RE::FindFormByFormID(clone->formID), clone);
	EXPECT_STREQ(clone->fullName.c_str(), "Warrior");
	EXPECT_EQ(clone->data.attributeWeights[0], 2);
}

TEST(SharedEdits, SlotMasksAndLevelUpPoints)
{
	EXPECT_EQ(SlotMaskFromIndex(0), 0x1U);
	EXPECT_EQ(SlotMaskFromIndex(31), 0x80000000U);
	// The mask has 32 bits, so an index from 32 up gives no slot. Shifting by that much would be
	// undefined in C++.
	EXPECT_EQ(SlotMaskFromIndex(32), 0U);
	EXPECT_EQ(SlotMaskFromIndex(static_cast<std::uint32_t>(-1)), 0U);

	using R = std::array<std::int32_t, 3>;
	// The results fit a total of (10 - 1) * 5 = 45, split by the three weights.
	EXPECT_EQ(SplitLevelUpPoints(10, 1, 1, 1, 5), (R{ 15, 15, 15 }));
	// The exact shares are 11.25, 11.25 and 22.5. They come out as 11, 12 and 22, so the total is
	// still 45.
	EXPECT_EQ(SplitLevelUpPoints(10, 1, 1, 2, 5), (R{ 11, 12, 22 }));
	// With no weights at all the points are split evenly.
	EXPECT_EQ(SplitLevelUpPoints(10, 0, 0, 0, 5), (R{ 15, 15, 15 }));
	// A first argument of 1 leaves (1 - 1) * 5 = 0 points to split.
	EXPECT_EQ(SplitLevelUpPoints(1, 3, 2, 1, 5), (R{ 0, 0, 0 }));
}
}
}
