// The spell patcher in the test process: its record, the effect-list edits it
// shares with the other magic items' patchers, its changes and its selection.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/game.h"
#include "spell/spell.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "utility/changing/effect_edits.h"

namespace unit_spell_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Pins how a line becomes a record before anything is looked up in the game: values stay text, and
// a key that is absent or says "none" has its own resting value.
TEST(SpellInstruction, ClausesAsTheLineWritesThem)
{
	// The tildes around the full name keep its colon from ending the clause. In the effect lists a
	// comma parts the items and a tilde the parts of one item, and the space after a comma is
	// dropped.
	auto r = SPELL::create_patch_instruction(
		"filterBySpells=Skyrim.esm|12FCD:fullName=~Fire: Bolt~:mgefsToAdd=Skyrim.esm|10~5~0~0~first, Skyrim.esm|11~1~2~3:"
		"mgefsToChangeFirst=null~20:setFlags=A:setFlags=B:clear=false:CASTTYPE=Concentration:castType=fireAndForget:restrictToSchool=none");
	EXPECT_THAT(r.filterBySpells, ElementsAre("Skyrim.esm|12FCD"));
	EXPECT_EQ(r.fullName, "Fire: Bolt");
	EXPECT_EQ(r.mgefsToAdd, (TupleList{ { "Skyrim.esm|10", "5", "0", "0", "first" }, { "Skyrim.esm|11", "1", "2", "3" } }));
	// mgefsToChange is not filled by the clauses of the longer keys that begin with it.
	EXPECT_THAT(r.mgefsToChange, IsEmpty());
	EXPECT_EQ(r.mgefsToChangeFirst, (TupleList{ { "null", "20" } }));
	// Of two clauses with the same key the first one counts, so B is lost.
	EXPECT_THAT(r.setFlags, ElementsAre("A"));
	EXPECT_EQ(r.clear, "false");
	// Keys match by letter case: CASTTYPE stands first and would win if it were read as castType.
	// The value keeps its own case at this stage.
	EXPECT_EQ(r.castType, "fireAndForget");
	// For a list "none" gives an empty list, while a single value that is absent, such as baseCost
	// below, holds the text "none".
	EXPECT_THAT(r.restrictToSchool, IsEmpty());
	EXPECT_EQ(r.baseCost, "none");
}

namespace
{
	// Builds the same small world before each test, so a test may change spells freely. Patch goes
	// straight to one spell, while Process also runs the selection over all of them.
	class SpellTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			// The load order decides the form IDs: Skyrim.esm comes first and gives 00000100,
			// Mod.esp second and gives 01000104. Expected IDs and log lines rely on this order.
			Plugin("Skyrim.esm");
			Plugin("Mod.esp");
			// Fire has actor value 24 as its first value and frost as its second, both
			// detrimental; heal has it too but is not detrimental. The damage-health test needs
			// all three variants.
			fire_ = Mgef(0x10, "Fire", 2.0F, RE::EffectSetting::kDetrimental, 24, -1, 20);
			frost_ = Mgef(0x11, "Frost", 1.0F, RE::EffectSetting::kDetrimental, 26, 24, 20);
			heal_ = Mgef(0x12, "Heal", 1.0F, 0, 24, -1, 22);
			light_ = Mgef(0x13, "Light", 1.0F, 0, -1, -1, 18);
			// The editor ID lets a line name the keyword by "MagicDamageFire" as well as by
			// Skyrim.esm|20. The keyword and the perk also serve as forms of the wrong type, as in
			// halfCostPerk=Skyrim.esm|20.
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x20, "MagicDamageFire");
			perk_ = Add<RE::BGSPerk>("Skyrim.esm", 0x30);
			slot_ = Add<RE::BGSEquipSlot>("Skyrim.esm", 0x40);

			bolt_ = Spell("Skyrim.esm", 0x100, "Firebolt", { fire_ });
			// This bit is the one the flag filters know as instantcast. No other spell here has
			// it, so a filter on that flag picks out this spell alone.
			bolt_->data.flags = 0x40000;
			bolt_->castingType = 1;
			bolt_->data.castingPerk = perk_;
			RE::KeywordListInsert(*bolt_, keyword_);
			healing_ = Spell("Skyrim.esm", 0x101, "Healing", { heal_ });
			healing_->castingType = 2;
			// With no effects it is the edge case of the effect filters: it passes a school
			// restriction whatever school is named.
			empty_ = Spell("Skyrim.esm", 0x102, "Nothing", {});
			deleted_ = Spell("Skyrim.esm", 0x103, "Gone", { fire_ });
			// The scan over all spells passes over a deleted one, but a spell named in
			// filterBySpells is patched even so.
			deleted_->formFlags |= RE::GameForm::kDeleted;
			storm_ = Spell("Mod.esp", 0x104, "Storm", { frost_, fire_ });
			storm_->castingType = 1;
		}

		RE::EffectSetting* Mgef(std::uint32_t local, const char* name, float cost, std::uint32_t flags, std::int32_t av1, std::int32_t av2,
			std::int32_t school)
		{
			auto* m = Add<RE::EffectSetting>("Skyrim.esm", local);
			m->fullName = name;
			m->data.baseCost = cost;
			m->data.flags = flags;
			m->data.primaryAV = av1;
			m->data.secondaryAV = av2;
			m->data.magicSkill = school;
			return m;
		}

		// Magnitude 1, duration 1 and area 0 are the starting values that the change tests
		// calculate from, so other defaults would shift their expected results.
		static RE::Effect* NewEffect(RE::EffectSetting* base, float magnitude = 1.0F, std::int32_t duration = 1, std::int32_t area = 0)
		{
			auto* e = new RE::Effect;
			RE::EffectClear(e);
			e->baseEffect = base;
			// The order here is magnitude, area, duration, unlike the parameters above and the
			// items of a line, which put duration before area.
			e->effectItem = { magnitude, area, duration };
			// A marker value: the change test looks for 1.5 afterwards to show that editing an
			// effect does not recalculate its cost.
			e->cost = 1.5F;
			return e;
		}

		RE::SpellItem* Spell(const char* plugin, std::uint32_t local, const char* name, std::vector<RE::EffectSetting*> effects)
		{
			auto* s = Add<RE::SpellItem>(plugin, local);
			s->fullName = name;
			// Each entry gets an effect object of its own, so the same base may be listed several
			// times and its effects still change separately.
			for (auto* base : effects) {
				s->effects.push_back(NewEffect(base));
			}
			return s;
		}

		// Keeps the low 24 bits and always writes Skyrim.esm, so it suits forms of that plugin
		// only. Storm, 01000104, would come out as Skyrim.esm|104, which is another form.
		static std::string Id(const RE::GameForm* form) { return fmt::format("Skyrim.esm|{:X}", form->formID & 0xFFFFFF); }

		static void Process(const std::vector<std::string>& lines)
		{
			std::vector<SPELL::line_content> instructions;
			for (const auto& line : lines) {
				instructions.push_back(SPELL::create_patch_instruction(line));
			}
			SPELL::process_patch_instructions(instructions);
		}

		// Patches the spell with the line, directly.
		static void Patch(RE::SpellItem* spell, const std::string& line) { SPELL::patch(SPELL::create_patch_instruction(line), spell); }

		static std::vector<const RE::EffectSetting*> Bases(const RE::SpellItem* spell)
		{
			std::vector<const RE::EffectSetting*> out;
			for (const auto* e : spell->effects) {
				// A null entry of the list shows up as a null base instead of being passed over,
				// so a test can see that it is still there.
				out.push_back(e ? e->baseEffect : nullptr);
			}
			return out;
		}

		RE::EffectSetting* fire_ = nullptr;
		RE::EffectSetting* frost_ = nullptr;
		RE::EffectSetting* heal_ = nullptr;
		RE::EffectSetting* light_ = nullptr;
		RE::BGSKeyword* keyword_ = nullptr;
		RE::BGSPerk* perk_ = nullptr;
		RE::BGSEquipSlot* slot_ = nullptr;
		RE::SpellItem* bolt_ = nullptr;
		RE::SpellItem* healing_ = nullptr;
		RE::SpellItem* empty_ = nullptr;
		RE::SpellItem* deleted_ = nullptr;
		RE::SpellItem* storm_ = nullptr;
	};
}

// Clear runs first wherever it stands in the line; a five-part item moves
// the earliest effect of its base effect to the front.
TEST_F(SpellTest, ClearRemoveAndAddInTheirOrder)
{
	Patch(bolt_, fmt::format("mgefsToAdd={}~5~1~0,{}~6~1~0~first:clear=yes", Id(heal_), Id(frost_)));
	// Clear drops fire, heal is appended, then frost is appended and moved ahead of it.
	EXPECT_THAT(Bases(bolt_), ElementsAre(frost_, heal_));

	// The old effects of a base go before the new one is added.
	Patch(storm_, fmt::format("mgefsToAdd={0}~9~1~0:mgefsToRemove={0}", Id(fire_)));
	// Remove leaves frost alone, then the new fire is appended. If the add ran first, both fires
	// would go. The magnitude 9 tells the new effect from the old one, which had 1.
	EXPECT_THAT(Bases(storm_), ElementsAre(frost_, fire_));
	EXPECT_FLOAT_EQ(storm_->effects[1]->effectItem.magnitude, 9.0F);

	// A new effect of a base the list already has: the older one moves first.
	Patch(storm_, fmt::format("mgefsToAdd={}~3~1~0~x", Id(fire_)));
	// The list is frost, fire 9, fire 3 before the move, and the earlier fire goes to the front.
	// The fifth part is "x" here, so its presence counts and not the word "first".
	EXPECT_THAT(Bases(storm_), ElementsAre(fire_, frost_, fire_));
	EXPECT_FLOAT_EQ(storm_->effects[0]->effectItem.magnitude, 9.0F);
	// Six parts move nothing.
	Patch(healing_, fmt::format("mgefsToAdd={}~3~1~0~x~y", Id(light_)));
	EXPECT_THAT(Bases(healing_), ElementsAre(heal_, light_));
}

TEST_F(SpellTest, RemovingLogsTheCountsLeft)
{
	auto* spell = Spell("Skyrim.esm", 0x110, "Triple", { fire_, fire_, fire_ });
	// The removal must get past an entry without an effect. It is never removed but is counted,
	// which is why the last log line says 1 left and not 0.
	spell->effects.push_back(nullptr);
	CapturedLog log;
	// Skyrim.esm|999 names no form, and the item passes without a log line.
	Patch(spell, "mgefsToRemove=Skyrim.esm|10,Skyrim.esm|999");
	EXPECT_THAT(log.Take(), ElementsAre("spell 00000110 Triple, 00000010 effect removed, effects left 3",
								"spell 00000110 Triple, 00000010 effect removed, effects left 2",
								"spell 00000110 Triple, 00000010 effect removed, effects left 1"));
	EXPECT_THAT(Bases(spell), ElementsAre(nullptr));
}

TEST_F(SpellTest, AddedEffectCost)
{
	CapturedLog log;
	Patch(empty_, fmt::format("mgefsToAdd={0}~10~0~5,{0}~10~3~0,{0}~abc~0~0,{0}~1~2,Skyrim.esm|20~1~1~1", Id(fire_)));
	// Two of the five items are added. The others fall out one by one: "abc" is no number, "1~2"
	// lacks the area, and Skyrim.esm|20 is a keyword, not an effect.
	ASSERT_EQ(empty_->effects.size(), 2U);
	const auto& e = *empty_->effects[0];
	EXPECT_EQ(e.effectItem.duration, 0);
	EXPECT_EQ(e.effectItem.area, 5);
	// Duration 0 counts as 10: 2 * (10 * 10 * 0.1)^1.1.
	EXPECT_FLOAT_EQ(e.cost, static_cast<float>(std::pow(10.0, 1.1) * 2.0));
	// 10 to the power 1.1 is about 12.589, and twice that 25.18. The fixed number holds even if
	// the formula were changed in both the code and the line above.
	EXPECT_NEAR(e.cost, 25.18F, 0.01F);
	// A duration other than 0 is used as it is: 10 * 3 * 0.1 = 3, and 2 * 3^1.1 is about 6.70.
	EXPECT_FLOAT_EQ(empty_->effects[1]->cost, static_cast<float>(std::pow(3.0, 1.1) * 2.0));
	EXPECT_EQ(NewEffectCost(10.0F, 0, 2.0F), e.cost);
	EXPECT_EQ(log.Take()[0], fmt::format("spell 00000102 Nothing added effect 00000010 Fire magitude 10 duration 0 area 5 cost {}", e.cost));

	// A negative magnitude or duration under the power: no number, so cost 0; the effect is still added.
	Patch(empty_, fmt::format("mgefsToAdd={0}~-10~2~0,{0}~10~-2~0", Id(fire_)));
	ASSERT_EQ(empty_->effects.size(), 4U);
	// Both items come to -2 under the power (-10 * 2 * 0.1 and 10 * -2 * 0.1), and a negative
	// number to the power 1.1 is NaN. Only a duration of 0 is replaced by 10, not a negative one.
	EXPECT_EQ(empty_->effects[2]->cost, 0.0F);
	EXPECT_EQ(empty_->effects[3]->cost, 0.0F);
	EXPECT_THAT(log.Take(), ElementsAre("spell 00000102 Nothing added effect 00000010 Fire magitude -10 duration 2 area 0 cost 0",
								"spell 00000102 Nothing added effect 00000010 Fire magitude 10 duration -2 area 0 cost 0"));
}

// Each item's non-null parts set, then multiply; the cost stays. Parts a
// short item lacks count as "null"; an unreadable part skips its item.
TEST_F(SpellTest, ChangeSetsThenMultiplies)
{
	// One item, written without its base effect, and what each matching effect holds afterwards.
	// The field lines counts log lines per matching effect: "~10~null~null~2" logs the set to 10
	// and the multiplication to 20, so 2.
	struct Case
	{
		const char* item;
		float magnitude;
		std::int32_t duration;
		std::int32_t area;
		std::size_t lines;
	};
	const Case cases[] = {
		{ "~10~null~null~2", 20.0F, 1, 0, 2 },
		{ "~null~null~null~null", 1.0F, 1, 0, 0 },
		{ "~null~7~3", 1.0F, 7, 3, 2 },
		{ "~4", 4.0F, 1, 0, 1 },
		{ "~5~x~1~1", 1.0F, 1, 0, 0 },
		{ "~5~99999999999~1~1", 1.0F, 1, 0, 0 },
	};
	std::uint32_t local = 0x120;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.item);
		// A new spell per case, so no case starts from values that an earlier one left.
		auto* spell = Spell("Skyrim.esm", local++, "Changed", { fire_, heal_, fire_ });
		CapturedLog log;
		Patch(spell, fmt::format("mgefsToChange={}{}", Id(fire_), c.item));
		// Two of the three effects are fire, so each log line of an item appears twice.
		EXPECT_EQ(log.Take().size(), 2 * c.lines);
		for (std::uint32_t i : { 0U, 2U }) {
			EXPECT_FLOAT_EQ(spell->effects[i]->effectItem.magnitude, c.magnitude);
			EXPECT_EQ(spell->effects[i]->effectItem.duration, c.duration);
			EXPECT_EQ(spell->effects[i]->effectItem.area, c.area);
			EXPECT_FLOAT_EQ(spell->effects[i]->cost, 1.5F);
		}
		// Heal stands between the two fires and must keep its value, since the item names another
		// base.
		EXPECT_FLOAT_EQ(spell->effects[1]->effectItem.magnitude, 1.0F);
	}
}

TEST_F(SpellTest, ChangeAddFirstAndDamageHealth)
{
	CapturedLog log;
	Patch(storm_, fmt::format("mgefsToChangeAdd={0}~2.5~3~null:mgefsToChangeAdd={0}~1~2147483647~1", Id(frost_)));
	// Only the first of the two equal keys is read: 1 + 2.5 = 3.5 and 1 + 3 = 4, while the null
	// leaves the area at 0.
	EXPECT_FLOAT_EQ(storm_->effects[0]->effectItem.magnitude, 3.5F);
	EXPECT_EQ(storm_->effects[0]->effectItem.duration, 4);
	EXPECT_EQ(storm_->effects[0]->effectItem.area, 0);
	// A later item of the key applies on top; a sum beyond 32 bits is left out.
	Patch(storm_, fmt::format("mgefsToChangeAdd={0}~1~2147483647~1", Id(frost_)));
	// Only the overflowing part is dropped: 4 + 2147483647 does not fit, so the duration stays 4,
	// while magnitude and area still grow. An unreadable part, by contrast, drops its whole item.
	EXPECT_FLOAT_EQ(storm_->effects[0]->effectItem.magnitude, 4.5F);
	EXPECT_EQ(storm_->effects[0]->effectItem.duration, 4);
	EXPECT_EQ(storm_->effects[0]->effectItem.area, 1);
	EXPECT_THAT(log.Take(), Contains("spell 01000104 Storm added 2.5 to magnitude of 00000011 Frost to 3.5"));

	// The first effect after a five-part add is the one the move put first.
	Patch(healing_, fmt::format("mgefsToAdd={}~1~1~0~x:mgefsToChangeFirst=8~null~null~0.5", Id(light_)));
	// Items of this key carry no base effect and start with the magnitude. Light is in front by
	// then, set to 8 and multiplied by 0.5, which gives 4.
	EXPECT_FLOAT_EQ(healing_->effects[0]->effectItem.magnitude, 4.0F);
	EXPECT_THAT(log.Take(), Contains("spell 00000101 Healing changed first 8 to magnitude of 00000013 Light to 8"));
	Patch(empty_, "mgefsToChangeFirst=8");
	// Take also empties the log, so this sees only the patch of the spell without effects, which
	// has no first effect to change.
	EXPECT_THAT(log.Take(), IsEmpty());

	// Detrimental and on health as first or second actor value.
	auto* mixed = Spell("Skyrim.esm", 0x130, "Mixed", { fire_, frost_, heal_ });
	Patch(mixed, "mgefsToChangeDamageHealthEffects=null~9");
	// The item "null~9" leaves the magnitude alone and sets the duration. Fire matches by its
	// first actor value, frost by its second, and heal fails for not being detrimental.
	EXPECT_EQ(mixed->effects[0]->effectItem.duration, 9);
	EXPECT_EQ(mixed->effects[1]->effectItem.duration, 9);
	EXPECT_EQ(mixed->effects[2]->effectItem.duration, 1);
	EXPECT_THAT(log.Take(), Contains("spell 00000130 Mixed changed damage effect 9 to duration of 00000011 Frost to 9"));
}

TEST_F(SpellTest, EffectsComeFromTheGameHeap)
{
	// No block for the longer list: the list and the log stay as they were.
	const auto line = SPELL::create_patch_instruction(fmt::format("mgefsToAdd={}~1~1~1", Id(fire_)));
	CapturedLog log;
	// Counted after the line is parsed, so that only the patch itself lies between the two counts.
	const auto live = platform::heap::LiveBlocks();
	// The number says which coming allocation fails. The first is the new effect and the second
	// the longer list, so the effect already exists and must be given back for the count to match.
	platform::heap::FailAllocation(2);
	SPELL::patch(line, empty_);
	EXPECT_THAT(empty_->effects, IsEmpty());
	EXPECT_EQ(platform::heap::LiveBlocks(), live);
	EXPECT_THAT(log.Take(), IsEmpty());
	// No block for the effect: the game cannot go on.
	platform::heap::FailAllocation(1);
	EXPECT_THROW(SPELL::patch(line, empty_), FatalError);
	// Zero turns the failures off. The same patch then adds exactly one effect, so the failed
	// tries left nothing in the list.
	platform::heap::FailAllocation(0);
	SPELL::patch(line, empty_);
	EXPECT_THAT(Bases(empty_), ElementsAre(fire_));
}

TEST_F(SpellTest, ChangesOfTheSpell)
{
	CapturedLog log;
	// The spell already holds the keyword, so adding it logs nothing, and the removal that follows
	// takes it away. Removing it twice logs twice, since the removal does not check whether the
	// keyword was held.
	Patch(bolt_, "keywordsToAdd=MagicDamageFire:keywordsToRemove=Skyrim.esm|20,Skyrim.esm|20:fullName=~ Flame Bolt ~:baseCost=12.7:"
				 "halfCostPerk=Skyrim.esm|20:castType=FireAndForget:equipSlot=Skyrim.esm|40:chargeTime=0.50:"
				 "setFlags=NoAbsorb,InstantCast,bogus:removeFlags=noabsorb,other");
	EXPECT_FALSE(RE::KeywordListContains(*bolt_, keyword_));
	EXPECT_STREQ(bolt_->fullName.c_str(), "Flame Bolt");
	// The fraction is cut off, not rounded: 12.7 gives 12.
	EXPECT_EQ(bolt_->data.costOverride, 12);
	EXPECT_EQ(bolt_->data.castingPerk, perk_);
	EXPECT_EQ(RE::MagicItemCastingType(*bolt_), 1U);
	EXPECT_EQ(RE::EquipSlotGet(*bolt_), slot_);
	EXPECT_FLOAT_EQ(bolt_->data.chargeTime, 0.5F);
	// Flags are set before they are removed, so noabsorb goes on and off again within one line.
	// The exact comparison also shows that the base cost change touches no flag.
	EXPECT_EQ(bolt_->data.flags, 0x40000U);
	EXPECT_THAT(log.Take(), ElementsAre("spell formid: 00000100 removed keyword 00000020 MagicDamageFire ",
								"spell formid: 00000100 removed keyword 00000020 MagicDamageFire ",
								"spell formid: 00000100 Firebolt changed fullname to Flame Bolt", "spell 00000100 Flame Bolt changed base cost to 12",
								"spell formid: 00000100 Flame Bolt changed castingType to fireandforget",
								"spell formid: 00000100 Flame Bolt changed equipslot to 00000040",
								"spell formid: 00000100 Flame Bolt changed chargeTime to 0.50", "spell formid: 00000100 Flame Bolt flag enabled noabsorb",
								"spell formid: 00000100 Flame Bolt flag enabled instantcast",
								"spell formid: 00000100 Flame Bolt unknown flag 'bogus', skipping",
								"spell formid: 00000100 Flame Bolt flag disabled noabsorb",
								"spell formid: 00000100 Flame Bolt unknown flag 'other' for removal, skipping"));

	// Each value is unusable for its key: an unknown casting type, "none", text for numbers, and a
	// perk where an equip slot is needed. None changes the spell or writes a log line.
	Patch(bolt_, "castType=fire:halfCostPerk=none:baseCost=abc:chargeTime=x:equipSlot=Skyrim.esm|30");
	EXPECT_EQ(RE::MagicItemCastingType(*bolt_), 1U);
	EXPECT_EQ(bolt_->data.castingPerk, perk_);
	EXPECT_EQ(bolt_->data.costOverride, 12);
	EXPECT_THAT(log.Take(), IsEmpty());
	Patch(bolt_, "castType=Scroll:keywordsToAdd=Skyrim.esm|20,Skyrim.esm|20");
	EXPECT_EQ(RE::MagicItemCastingType(*bolt_), 3U);
	// The keyword was removed above, so the first add takes effect and the second finds it there
	// and stays silent. Keywords come before the casting type although the line has them the other
	// way round.
	EXPECT_THAT(log.Take(), ElementsAre("spell formid: 00000100 Flame Bolt added keyword 00000020 MagicDamageFire ",
								"spell formid: 00000100 Flame Bolt changed castingType to scroll"));
}

namespace
{
	// The spells a line patches, in order, as its baseCost lines show them.
	struct SelectionCase
	{
		const char* line;
		std::vector<RE::FormID> patched;
	};
}

TEST_F(SpellTest, Selection)
{
	RE::KeywordListInsert(*healing_, Add<RE::BGSKeyword>("Skyrim.esm", 0x21, "MagicRestore"));
	// An unknown flag is ignored in an AND list, which then selects every undeleted spell, but
	// matches nothing in an OR list. Plugin names match by letter case, flag names do not. In the
	// effect AND list the place of an unknown form matters: 10,999 selects none, 999,10 both
	// spells with effect 10.
	const SelectionCase cases[] = {
		// The direct list alone: exactly the named spells, deleted ones too.
		{ "filterBySpells=Skyrim.esm|103,Skyrim.esm|100", { 0x103, 0x100 } },
		// Beside a group: named first, then the scan (twice for a spell in both).
		{ "filterBySpells=Skyrim.esm|100:filterByKeywords=MagicDamageFire", { 0x100, 0x100 } },
		// No inclusion list: every spell that is not deleted.
		{ "filterByModNames=Mod.esp", { 0x01000104 } },
		{ "", { 0x100, 0x101, 0x102, 0x01000104 } },
		{ "filterByModNames=mod.esp", {} },
		{ "filterByCastingPerk=Skyrim.esm|30", { 0x100 } },
		{ "filterByFlags=InstantCast", { 0x100 } },
		{ "filterByFlagsOr=bogus", {} },
		{ "filterByFlagsOr=costoverride,InstantCast", { 0x100 } },
		{ "filterByFlags=bogus", { 0x100, 0x101, 0x102, 0x01000104 } },
		{ "filterByMgefs=Skyrim.esm|11,Skyrim.esm|10", { 0x01000104 } },
		{ "filterByMgefs=Skyrim.esm|10,Skyrim.esm|999", {} },
		{ "filterByMgefs=Skyrim.esm|999,Skyrim.esm|10", { 0x100, 0x01000104 } },
		{ "filterByMgefsOr=Skyrim.esm|12,Skyrim.esm|11", { 0x101, 0x01000104 } },
		// An OR list that names no effect (a typo, a plugin not loaded) selects nothing.
		{ "filterByMgefsOr=Skyrim.esm|999,Missing.esp|10", {} },
		{ "filterByMgefsExcluded=Skyrim.esm|10", { 0x101, 0x102 } },
		{ "filterByKeywordsExcluded=MagicDamageFire", { 0x101, 0x102, 0x01000104 } },
		// Two OR entries no spell holds both of.
		{ "filterByKeywordsOr=MagicDamageFire,MagicRestore", { 0x100, 0x101 } },
		{ "filterBySpellsExcluded=Skyrim.esm|101,Skyrim.esm|10", { 0x100, 0x102, 0x01000104 } },
		{ "filterByFlagsExcluded=instantcast", { 0x101, 0x102, 0x01000104 } },
		// A blank needle occurs in every editor ID.
		{ "filterByEditorIdContainsExcluded= ,X", {} },
		{ "restrictToSchool=Destruction", { 0x100, 0x102, 0x01000104 } },
		{ "restrictToSchool=fire", { 0x102 } },
		{ "restrictToCastingType=Concentration", { 0x101 } },
		{ "restrictToCastingType=FireAndForget,bogus", { 0x100, 0x01000104 } },
		{ "restrictToCastingType=ritual", {} },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		CapturedLog log;
		// The base cost change is a probe: it logs a line for every patch, even where the cost is
		// 7 already, so a spell selected twice shows up twice.
		Process({ std::string(c.line) + ":baseCost=7" });
		std::vector<RE::FormID> patched;
		for (const auto& message : log.Take()) {
			if (message.ends_with("changed base cost to 7")) {
				// "spell " takes six characters and the form ID the next eight, read as
				// hexadecimal: "01000104" gives 0x01000104.
				patched.push_back(static_cast<RE::FormID>(std::stoul(message.substr(6, 8), nullptr, 16)));
			}
		}
		EXPECT_EQ(patched, c.patched);
	}
}

TEST_F(SpellTest, SelectionLines)
{
	CapturedLog log;
	Process({ "filterByFlags=bogus:filterBySpellsExcluded=Skyrim.esm|100" });
	// One warning for each of the four undeleted spells. Firebolt's comes before its exclusion
	// line, so the flags are checked before the excluded spells.
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "Unknown flag in AND filter: bogus", "spell 00000100 Firebolt excluded.",
								"Unknown flag in AND filter: bogus", "Unknown flag in AND filter: bogus", "Unknown flag in AND filter: bogus"));
	// The flag group runs also on spells an earlier group selected.
	Process({ "filterByKeywords=MagicDamageFire:filterByFlagsOr=Other,instantcast:baseCost=7" });
	// Only Firebolt has the keyword, yet all four spells are warned about. Its patch is logged
	// before the next spell's warning, so each spell is filtered and patched before the scan moves
	// on.
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "Unknown flag in OR filter: other",
								"spell 00000100 Firebolt changed base cost to 7", "Unknown flag in OR filter: other",
								"Unknown flag in OR filter: other", "Unknown flag in OR filter: other"));
	Process({ "filterByFlagsExcluded=Bogus,instantcast,costoverride" });
	// The unknown flag does not end the check: Firebolt is warned about first and then excluded by
	// the next flag in the list.
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "Unknown flag in excluded filter: bogus",
								"Spell 00000100 Firebolt has excluded flag 'instantcast', skipping", "Unknown flag in excluded filter: bogus",
								"Unknown flag in excluded filter: bogus", "Unknown flag in excluded filter: bogus"));
}
}
}
