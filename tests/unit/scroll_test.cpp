// The scroll patcher in the test process: its selection and its changes
// beside the effect-list edits it shares with the spell patcher, and the forms
// whose spell data it edits through.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/game.h"
#include "scroll/scroll.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "utility/changing/record_edits.h"

namespace unit_scroll_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	class ScrollTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			// Skyrim.esm is the only plugin and takes index 00, so the FormIDs in the cases and in
			// the log equal the local ones, as in 00000100.
			Plugin("Skyrim.esm");
			// The two effects differ in both skill and school; 20 is the school that
			// restrictToSchool=Destruction selects.
			fire_ = Mgef(0x10, 25, 20);
			heal_ = Mgef(0x11, 50, 22);
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x20, "MagicDamageFire");
			set_ = Add<RE::BGSTextureSet>("Skyrim.esm", 0x30);
			fireball_ = Scroll(0x100, "Fireball", fire_, 3, "ScrollFireball");
			RE::KeywordListInsert(*fireball_, keyword_);
			AddAlternateTexture(fireball_, { set_, 1, "Paper" });
			healing_ = Scroll(0x101, "Healing", heal_, 1, "ScrollHealing");
			blank_ = Scroll(0x102, "Blank", nullptr, 3, "ScrollBlank");
		}

		RE::EffectSetting* Mgef(std::uint32_t local, std::uint32_t skill, std::int32_t school)
		{
			auto* m = Add<RE::EffectSetting>("Skyrim.esm", local);
			m->fullName = fmt::format("Effect{:X}", local);
			m->data.minimumSkill = skill;
			m->data.magicSkill = school;
			return m;
		}

		RE::ScrollItem* Scroll(std::uint32_t local, const char* name, RE::EffectSetting* base, std::uint32_t castingType, const char* editorID)
		{
			auto* s = Add<RE::ScrollItem>("Skyrim.esm", local, editorID);
			s->fullName = name;
			s->castingType = castingType;
			s->weight = 0.5F;
			s->value = 10;
			if (base) {
				auto* e = new RE::Effect;
				RE::EffectClear(e);
				e->baseEffect = base;
				s->effects.push_back(e);
			}
			return s;
		}

		// The scrolls the line patches, in order, as their value lines show them.
		static std::vector<RE::FormID> Patched(const std::string& line, std::vector<std::string>* other = nullptr)
		{
			// The patcher logs each value it sets, so the appended value=77 makes every selection
			// visible as one line. It is logged even when the value is 77 already, so the cases
			// can share their scrolls, and a scroll selected twice is returned twice. With other
			// given, the remaining messages go there.
			CapturedLog log;
			SCROLL::process_patch_instructions({ SCROLL::create_patch_instruction(line + ":value=77") });
			std::vector<RE::FormID> patched;
			for (const auto& message : log.Take()) {
				if (message.ends_with("changed value 77")) {
					// The text "scroll formid: " is 15 characters long and the eight digits of the
					// FormID follow it, so 00000100 is read as 0x100. A change to the message's
					// wording must change this offset.
					patched.push_back(static_cast<RE::FormID>(std::stoul(message.substr(15, 8), nullptr, 16)));
				} else if (other) {
					other->push_back(message);
				}
			}
			return patched;
		}

		RE::EffectSetting* fire_ = nullptr;
		RE::EffectSetting* heal_ = nullptr;
		RE::BGSKeyword* keyword_ = nullptr;
		RE::BGSTextureSet* set_ = nullptr;
		RE::ScrollItem* fireball_ = nullptr;
		RE::ScrollItem* healing_ = nullptr;
		RE::ScrollItem* blank_ = nullptr;
	};
}

// The spell data the scroll patcher edits through: a scroll's or a spell's
// own; none for other magic items, other forms, or no form at all.
TEST(SpellData, OnlyScrollsAndSpellsHoldIt)
{
	struct Case
	{
		std::optional<RE::FormType> type;  // none: no form
		bool held;
	};
	const Case cases[] = {
		{ RE::FormType::Scroll, true },
		{ RE::FormType::Spell, true },
		{ RE::FormType::Enchantment, false },
		{ RE::FormType::AlchemyItem, false },
		{ RE::FormType::Keyword, false },
		{ std::nullopt, false },
	};
	for (const auto& c : cases) {
		const auto form = c.type ? platform::MakeForm(*c.type) : nullptr;
		SCOPED_TRACE(c.type ? static_cast<int>(*c.type) : -1);
		// A held form must come back as the same object. With no form, null goes in and null is
		// expected back.
		EXPECT_EQ(RE::FormAsSpellOrScroll(form.get()), c.held ? form.get() : nullptr);
	}
}

TEST_F(ScrollTest, Selection)
{
	// Scrolls' editor IDs come from the provider module.
	platform::LoadEditorIDProviderModule();
	// Gives healing_ a keyword of its own, so that the filterByKeywordsOr case has one match per
	// scroll.
	RE::KeywordListInsert(*healing_, Add<RE::BGSKeyword>("Skyrim.esm", 0x21, "MagicRestore"));
	struct Case
	{
		const char* line;
		std::vector<RE::FormID> patched;
	};
	// Some cases traced: filterByScrolls outranks the exclusion and the school in its line, so
	// 0x101 is patched; with a keyword filter beside it, 0x100 comes twice. Destruction also lets
	// 0x102 through, which has no effect to test, and the unknown school fire leaves only that
	// one. In the last case no editor ID holds x or y, so it is the blank piece that excludes
	// every scroll.
	const Case cases[] = {
		{ "filterByScrolls=Skyrim.esm|101:filterByScrollsExcluded=Skyrim.esm|101:restrictToSchool=destruction", { 0x101 } },
		{ "filterByScrolls=Skyrim.esm|100:filterByKeywords=MagicDamageFire", { 0x100, 0x100 } },
		{ "filterByScrollsExcluded=Skyrim.esm|100", { 0x101, 0x102 } },
		{ "filterByMinimumSkillLevel=x,50", { 0x101 } },
		{ "filterByMinimumSkillLevel=25:filterByAlternateTextures=Skyrim.esm|30", { 0x100 } },
		{ "filterByAlternateTextures=Skyrim.esm|20", {} },
		{ "filterByMgefs=Skyrim.esm|10,Skyrim.esm|999", {} },
		{ "filterByMgefs=Skyrim.esm|999,Skyrim.esm|10", { 0x100 } },
		// OR lists of two entries no scroll holds both of; one that names nothing selects nothing.
		{ "filterByMgefsOr=Skyrim.esm|10,Skyrim.esm|11", { 0x100, 0x101 } },
		{ "filterByMgefsOr=Skyrim.esm|999,Missing.esp|10", {} },
		{ "filterByKeywordsOr=MagicDamageFire,MagicRestore", { 0x100, 0x101 } },
		{ "filterByEditorIdContainsOr=fireball,HEALING", { 0x100, 0x101 } },
		{ "filterByMgefsExcluded=Skyrim.esm|10:filterByKeywordsExcluded=MagicDamageFire", { 0x101, 0x102 } },
		{ "restrictToSchool=Destruction", { 0x100, 0x102 } },
		{ "restrictToSchool=fire", { 0x102 } },
		{ "restrictToCastingType=FireAndForget,Concentration", { 0x101 } },
		{ "restrictToCastingType=Scroll:filterByModNames=skyrim.esm", {} },
		{ "filterByEditorIdContainsExcluded=x, ,y", {} },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		EXPECT_EQ(Patched(c.line), c.patched);
	}
}

TEST_F(ScrollTest, SelectionLines)
{
	std::vector<std::string> lines;
	// The skill level runs on every scanned scroll, also one an earlier group selected.
	EXPECT_THAT(Patched("filterByAlternateTextures=Skyrim.esm|30:filterByMinimumSkillLevel=abc:filterByScrollsExcluded=Skyrim.esm|100", &lines),
		IsEmpty());
	// The bad number is reported before the exclusion is looked at, so 0x100 gives two lines. The
	// other two scrolls have no texture set, so they give only the error.
	EXPECT_THAT(lines, ElementsAre("processing patch instructions", "ERROR - scroll patcher - 00000100 - filterByMinimumSkillLevel",
						   "scroll 00000100 Fireball excluded.", "ERROR - scroll patcher - 00000101 - filterByMinimumSkillLevel",
						   "ERROR - scroll patcher - 00000102 - filterByMinimumSkillLevel"));
}

TEST_F(ScrollTest, ChangesInOrderWithTheirLines)
{
	CapturedLog log;
	SCROLL::patch(SCROLL::create_patch_instruction(
					  "keywordsToRemove=MagicDamageFire:clear=false:mgefsToAdd=Skyrim.esm|11~5~0~0:mgefsToChangeDamageHealthEffects=1:"
					  "fullName=~Scroll: Mend~:baseCost=12.7:castType=Scroll:chargeTime=0.50:setFlags=CostOverride,bogus:removeFlags=noAbsorb:"
					  "weight=abc:value=10:valueMult=1.25:model=Clutter\\Scroll02.nif:alternateTexturesToRemove=Skyrim.esm|30,Skyrim.esm|30:"
					  "alternateTexturesToAdd=Skyrim.esm|30~Seal~2"),
		fireball_);
	EXPECT_FALSE(RE::KeywordListContains(*fireball_, keyword_));
	// The clear clause empties the list even with the value false, and runs before mgefsToAdd, so
	// the fire effect is gone and only the added one is left.
	ASSERT_EQ(fireball_->effects.size(), 1U);
	EXPECT_EQ(fireball_->effects[0]->baseEffect, heal_);
	// The tildes keep the colon inside the name from ending the clause.
	EXPECT_STREQ(fireball_->fullName.c_str(), "Scroll: Mend");
	// 12.7 is cut to 12, not rounded.
	EXPECT_EQ(fireball_->data.costOverride, 12);
	EXPECT_EQ(RE::MagicItemCastingType(*fireball_), 3U);
	// CostOverride is bit 0x1. The unknown flag bogus is skipped without a line, and removing
	// noAbsorb is logged though it was not set.
	EXPECT_EQ(fireball_->data.flags, 0x1U);
	EXPECT_FLOAT_EQ(fireball_->weight, 0.5F);
	// The value is set to 10 first and then multiplied: 12.5 becomes 13. The second patch below
	// turns -2.5 into -2, so halves go up.
	EXPECT_EQ(fireball_->value, 13);
	EXPECT_STREQ(RE::ModelPathGet(*fireball_), "Clutter\\Scroll02.nif");
	EXPECT_EQ(fireball_->modelChangedCount, 1U);
	// The first removal takes the entry with index 1, the second finds none and is logged as not
	// removed, and the addition leaves one with index 2.
	ASSERT_EQ(fireball_->numAlternateTextures, 1U);
	EXPECT_EQ(fireball_->alternateTextures[0].index3D, 2U);
	// The order is part of the check: lines after the name change already carry the new name. The
	// unreadable weight leaves no line.
	EXPECT_THAT(log.Take(),
		ElementsAre("scroll formid: 00000100 removed keyword 00000020 MagicDamageFire ", "scroll formid: 00000100 Fireball cleared all mgefs",
			"scroll 00000100 Fireball added effect 00000011 Effect11 magitude 5 duration 0 area 0 cost 0",
			"scroll formid: 00000100 Fireball changed fullname to Scroll: Mend", "scroll 00000100 Scroll: Mend changed base cost to 12",
			"scroll formid: 00000100 Scroll: Mend changed castingType to scroll", "scroll formid: 00000100 Scroll: Mend changed chargeTime to 0.50",
			"scroll formid: 00000100 Scroll: Mend flag enabled costoverride", "scroll formid: 00000100 Scroll: Mend flag disabled noabsorb",
			"scroll formid: 00000100 Scroll: Mend changed value 10", "scroll formid: 00000100 Scroll: Mend multiplied value 13",
			"scroll formid: 00000100 Scroll: Mend changed model path Clutter\\Scroll02.nif",
			"scroll formid: 00000100 Scroll: Mend alternateTexture removed 00000030",
			"scroll formid: 00000100 Scroll: Mend alternateTexture not removed 00000030",
			"scroll formid: 00000100 Scroll: Mend changed alternate textures 00000030 name3d Seal index3d 2"));

	// Any clear value empties the alternate textures and logs, also with none there.
	SCROLL::patch(SCROLL::create_patch_instruction("alternateTexturesClear=false:valueMult=-0.25"), blank_);
	// The value line comes first though the config names the clear first: changes follow the
	// patcher's order, not the line's.
	EXPECT_THAT(log.Take(), ElementsAre("scroll formid: 00000102 Blank multiplied value -2",
								"scroll formid: 00000102 Blank cleared all alternate textures"));
}
}
}
