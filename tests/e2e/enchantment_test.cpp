// The enchantment patcher end to end: the host runs a small game folder, the
// log and the dumped enchantments are checked.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"
#include "support/marked_lines.h"

namespace e2e_enchantment_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace
{
	// The log must be on because the tests read their results from its lines. The alias test,
	// which builds its own game, uses these settings too.
	const char* kSettings = "[Log]\niEnablelog=1\n[Patcher]\niEnableEnchantmentPatching=1\n";
	// The change line of the mark (baseCost) of a selection line.
	const char* kMarkLine = R"(enchantment formid: ([0-9A-F]{8}) .* changed baseCost to (\d+))";

	// Area and cost are left out, and the game starts them at 0: the staff's Fire effect is later
	// dumped with cost 0, and adding 3 to its area gives 3.
	json Effect(const char* base, float magnitude, int duration)
	{
		// nlohmann::json turns a brace list into an object when each element is a pair starting
		// with a string; otherwise it becomes an array.
		return { { "effect", base }, { "magnitude", magnitude }, { "duration", duration } };
	}

	// Returns the form before it is registered, so the caller can still add optional keys such as
	// keywords, overrides or deleted, and then pass it to g.Form.
	json Ench(const std::string& id, const std::string& editorID, const std::string& name, json effects, int castingType, int spellType)
	{
		return { { "type", "ENCH" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "effects", effects },
			{ "castingType", castingType }, { "spellType", spellType } };
	}

	// Five live enchantments over two plugins (one defined by the first and
	// overridden by the second) and a deleted one; magic effects of the
	// destruction school with minimum skill levels 25 and 50, and one of no school.
	void BuildGame(HostGame& g)
	{
		// The order of the two plugins sets the first two digits of the logged form IDs:
		// Skyrim.esm|500 becomes 00000500 and Mod.esp|503 becomes 01000503. Swapping them would
		// break the expected IDs.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwFire" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwFrost" } });
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|400" }, { "name", "Fire" }, { "effectFlags", 4 }, { "baseCost", 2 },
			{ "primaryActorValue", 24 }, { "magicSkill", 20 }, { "minimumSkill", 25 } });
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|401" }, { "name", "Frost" }, { "effectFlags", 4 }, { "baseCost", 1 },
			{ "primaryActorValue", 26 }, { "secondActorValue", 24 }, { "magicSkill", 20 }, { "minimumSkill", 50 } });
		// Without a school, flags or actor value, Glow makes its enchantment match
		// restrictToSchool=None, and mgefsToChangeDamageHealthEffects passes over it.
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|402" }, { "name", "Glow" }, { "baseCost", 1 } });
		auto fire = Ench("Skyrim.esm|500", "EnchFireDamage01", "Fire Damage", json::array({ Effect("Skyrim.esm|400", 5, 2) }), 1, 6);
		fire["keywords"] = json::array({ "Skyrim.esm|100" });
		fire["overrides"] = json::array({ "Mod.esp" });
		// This is the bit that removeFlags=extendDuration clears later. Starting with it set lets
		// the change test see a removal.
		fire["enchantmentFlags"] = 0x8;
		// A value other than zero shows that the unreadable enchantmentAmount=abc leaves the old
		// amount in place.
		fire["enchantmentAmount"] = 300;
		g.Form(fire);
		// The order of effects matters: Frost with level 50 comes first, so
		// filterByMinimumSkillLevel=25 misses this enchantment although its second effect, Fire,
		// has level 25.
		auto staff = Ench("Skyrim.esm|501", "EnchStaffFrost", "Frost Staff",
			json::array({ Effect("Skyrim.esm|401", 8, 1), Effect("Skyrim.esm|400", 5, 2) }), 2, 12);
		staff["keywords"] = json::array({ "Skyrim.esm|101" });
		g.Form(staff);
		g.Form(Ench("Skyrim.esm|502", "EnchArmorGlow", "Glow", json::array({ Effect("Skyrim.esm|402", 1, 0) }), 0, 6));
		g.Form(Ench("Mod.esp|503", "ModEnchEmpty", "Empty", json::array(), 0, 6));
		auto gone = Ench("Skyrim.esm|504", "EnchGone", "Gone", json::array({ Effect("Skyrim.esm|400", 5, 2) }), 1, 6);
		// The scan skips a deleted form, so 00000504 can be patched only when filterByEnchs names
		// it.
		gone["deleted"] = true;
		g.Form(gone);
		// The null entry hides the Fire effect behind it from checks on the first effect: level 25
		// does not select this enchantment, while filterByMgefs still finds Fire.
		g.Form(Ench("Mod.esp|505", "ModEnchNullFirst", "Null First", json::array({ nullptr, Effect("Skyrim.esm|400", 5, 2) }), 1, 12));
		g.Settings(kSettings);
	}

	struct Case
	{
		std::string line;
		// Eight-digit form IDs in the order they were patched. An ID appears twice when the line
		// patched that enchantment twice, once by name and once by the scan.
		std::vector<std::string> patched;
	};

	// The lines as one file, each marked; what each patched, in order.
	void ExpectSelections(HostGame& g, const std::vector<Case>& cases)
	{
		std::vector<std::string> lines;
		for (const auto& c : cases) {
			lines.push_back(c.line);
		}
		// Marks count up from 100, so the line at index 3 sets baseCost to 103, and each change
		// line ending in 103 belongs to it. That lets one run serve many cases.
		g.Config("enchantment/a.ini", WithMarks(lines, "baseCost", 100));
		// A fatal assertion needs a function returning void and leaves only this helper; the
		// calling test goes on after it.
		ASSERT_TRUE(g.Run());
		auto patched = PatchedByMark(g.ChangeLines(), kMarkLine);
		for (std::size_t i = 0; i < cases.size(); ++i) {
			// A non-fatal check, so one run reports each case that differs, with its config line.
			// A case with an empty list expects its mark nowhere in the log.
			EXPECT_EQ(patched[100 + static_cast<int>(i)], cases[i].patched) << cases[i].line;
		}
	}
}

// The cases can share one game because their marks change only baseCost, which none of the filters
// used here reads.
TEST(EnchantmentEndToEnd, SelectionOfEachLine)
{
	// The order in which the scan visits the enchantments, which the expected lists below follow.
	// The deleted 00000504 is absent.
	const std::vector<std::string> live = { "00000500", "00000501", "00000502", "01000503", "01000505" };
	// Selecting groups join by "or": editor ID "fire" gives 00000500 and level 50 adds 00000501.
	// Within filterByMgefs each known effect must be present, so 401,400 leaves just the staff.
	// The place of an unknown ID counts there: 400,999 selects nothing, while 999,400 acts like
	// 400 alone.
	const std::vector<Case> cases = {
		{ "", live },
		// The direct list alone: exactly the named ones, deleted too, whatever gate, exclusion or restriction.
		{ "filterByEnchs=Skyrim.esm|504,Skyrim.esm|500:filterByModNames=Mod.esp:filterByEnchsExcluded=Skyrim.esm|500:restrictToSpellType=staff",
			{ "00000504", "00000500" } },
		// Beside a group: named first, then the scan.
		{ "filterByEnchs=Skyrim.esm|500:filterByKeywords=KwFire", { "00000500", "00000500" } },
		{ "filterByEnchs=Mod.esp|503:filterByMinimumSkillLevel=25", { "01000503", "00000500" } },
		// The defining plugin, letter case counting; an overriding one does not count.
		{ "filterByModNames=Mod.esp", { "01000503", "01000505" } },
		{ "filterByModNames=mod.esp,Skyrim.esm", { "00000500", "00000501", "00000502" } },
		{ "filterByEditorIdContains=STAFF", { "00000501" } },
		{ "filterByEditorIdContainsOr=glow,mod:filterByEditorIdContainsExcluded=null", { "00000502", "01000503" } },
		// A blank needle occurs in every editor ID.
		{ "filterByEditorIdContainsOr= ,zzz", live },
		{ "filterByEditorIdContainsExcluded=zzz, ", {} },
		// Only the first effect's level counts.
		{ "filterByMinimumSkillLevel=25", { "00000500" } },
		{ "filterByMinimumSkillLevel=abc,50", { "00000501" } },
		{ "filterByEditorIdContains=fire:filterByMinimumSkillLevel=50", { "00000500", "00000501" } },
		{ "filterByKeywords=KwFire,Missing", { "00000500" } },
		{ "filterByKeywords=Missing", {} },
		{ "FILTERBYKEYWORDSOR=KwFire,KwFrost:filterByKeywordsExcluded=KwFrost", { "00000500" } },
		{ "filterByMgefs=Skyrim.esm|401,Skyrim.esm|400", { "00000501" } },
		{ "filterByMgefs=Skyrim.esm|400,Skyrim.esm|999", {} },
		{ "filterByMgefs=Skyrim.esm|999,Skyrim.esm|400", { "00000500", "00000501", "01000505" } },
		{ "filterByMgefsOr=Skyrim.esm|402,Skyrim.esm|401:filterByMgefsExcluded=Skyrim.esm|400", { "00000502" } },
		{ "filterByEnchsExcluded=Skyrim.esm|501,Skyrim.esm|100", { "00000500", "00000502", "01000503", "01000505" } },
		// An enchantment without effects, or whose first entry is null, passes the school.
		{ "restrictToSchool=Destruction", { "00000500", "00000501", "01000503", "01000505" } },
		{ "restrictToSchool=None", { "00000502", "01000503", "01000505" } },
		// The list reader drops "none": no restriction at all.
		{ "restrictToSchool=none", live },
		{ "restrictToCastingType=FireAndForget,bogus", { "00000500", "01000505" } },
		{ "restrictToSpellType=staff", { "00000501", "01000505" } },
		{ "restrictToSpellType=Enchantment,STAFF_ENCHANTMENT", live },
	};
	HostGame g;
	BuildGame(g);
	ExpectSelections(g, cases);
	// The marks show only what was patched. An exclusion writes a log line of its own, looked for
	// here among the change lines of the same run.
	EXPECT_THAT(g.ChangeLines(), ::testing::Contains("enchantment 00000501 Frost Staff excluded."));
}

// The skill-level group runs on every enchantment past the gate, also one an
// earlier group selected, until a level selects it: each unreadable level
// warns once for each such enchantment (one without effects too).
TEST(EnchantmentEndToEnd, UnreadableSkillLevelsWarnForEachEnchantmentReached)
{
	HostGame g;
	BuildGame(g);
	// On the first line, 00000500 matches 25 and stops before the bad levels. The other four live
	// enchantments fail 25 and meet both "abc" and 99999999999, which is too big for 32 bits:
	// eight warnings. The second line's gate admits two enchantments with one bad level each: two
	// more.
	g.Config("enchantment/a.ini",
		"filterByMinimumSkillLevel=25,abc,99999999999:filterByEditorIdContains=glow:filterByEnchsExcluded=Skyrim.esm|502\n"
		"filterByModNames=Mod.esp:filterByMinimumSkillLevel=x\n");
	ASSERT_TRUE(g.Run());
	// The exact order shows that a config line finishes its whole scan before the next one starts.
	EXPECT_THAT(g.Messages("warning"),
		ElementsAre("ERROR - enchantment patcher - 00000501 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 00000501 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 00000502 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 00000502 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 01000503 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 01000503 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 01000505 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 01000505 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 01000503 - filterByMinimumSkillLevel",
			"ERROR - enchantment patcher - 01000505 - filterByMinimumSkillLevel"));
	// Neither line carries a change, so selecting 00000500 logs nothing. 00000502 was selected by
	// "glow" and then excluded, and that is logged.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("enchantment 00000502 Glow excluded."));
}

// Every spell type name and alias stands for its number, in any letter case.
TEST(EnchantmentEndToEnd, SpellTypesWithTheirAliases)
{
	HostGame g;
	g.Plugin("Skyrim.esm");
	// One enchantment for each type, with the type added to 0x600: type 11 becomes Skyrim.esm|60B
	// and is logged as 0000060B. A wrong alias therefore shows up as a different ID.
	for (int type = 0; type <= 13; ++type) {
		g.Form(Ench(fmt::format("Skyrim.esm|{:X}", 0x600 + type), fmt::format("Type{}", type), "T", json::array(), 0, type));
	}
	g.Settings(kSettings);
	const std::pair<const char*, int> names[] = { { "spell", 0 }, { "disease", 1 }, { "power", 2 }, { "lesserpower", 3 },
		{ "Lesser_Power", 3 }, { "ability", 4 }, { "poison", 5 }, { "enchantment", 6 }, { "potion", 7 }, { "ALCHEMY", 7 },
		{ "wordcraft", 8 }, { "wortcraft", 8 }, { "ingredient", 8 }, { "leveledspell", 9 }, { "leveled_spell", 9 }, { "addiction", 10 },
		{ "voicepower", 11 }, { "voice_power", 11 }, { "Shout", 11 }, { "staffenchantment", 12 }, { "staff_enchantment", 12 },
		{ "staff", 12 }, { "scroll", 13 } };
	std::vector<Case> cases;
	for (const auto& [name, type] : names) {
		cases.push_back({ fmt::format("restrictToSpellType={}", name), { fmt::format("{:08X}", 0x600 + type) } });
	}
	// An alias may have an underscore but not a space. With no known name in the list the
	// restriction still stands and nothing passes, unlike restrictToSchool=none, which restricts
	// nothing.
	cases.push_back({ "restrictToSpellType=leveled spell,bogus", {} });
	ExpectSelections(g, cases);
}

TEST(EnchantmentEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// Effect fields run magnitude, duration, area, then a fourth: a cost in mgefsToAdd, a
	// multiplier in the change keys; null skips a field. An unreadable or absent cost is computed,
	// and the logged values fit base cost times magnitude to the power 1.1: 1 × 5^1.1 = 5.873 for
	// Glow, 2 × 1 = 2 for Fire. Tildes around fullName protect its colon from splitting the line.
	// clear=none keeps the effects, while clear=false clears them.
	g.Config("enchantment/a.ini",
		"filterByEnchs=Skyrim.esm|500:keywordsToAdd=KwFire,KwFrost:keywordsToRemove=Missing,KwFrost:clear=none:"
		"mgefsToAdd=Skyrim.esm|402~5~0~0~x:mgefsToChangeFirst=null~null~null~2:mgefsToChangeDamageHealthEffects=null~7:baseCost=12abc:"
		"enchantmentAmount=abc:FullName=~Ignored~:fullName=~Fire: Searing~:castType=Concentration:chargeTime=1.50:"
		"setFlags=CostOverride,foo,instantcast:removeFlags=extendDuration\n"
		"filterByEnchs=Skyrim.esm|501:mgefsToRemove=Skyrim.esm|999:mgefsToChange=Skyrim.esm|401~10~null~null~2:"
		"mgefsToChangeAdd=Skyrim.esm|400~1~2147483647~3:enchantmentAmount=-5:castType=none:setFlags=fooditem\n"
		"filterByEnchs=Mod.esp|505:mgefsToRemove=Skyrim.esm|400:mgefsToChangeFirst=9:chargeTime=x\n"
		"filterByEnchs=Skyrim.esm|502:clear=false:mgefsToAdd=Skyrim.esm|400~1~0~0:mgefsToChangeDamageHealthEffects=null~null~4~0.5\n");
	ASSERT_TRUE(g.Run());
	// The sequence is exact, since later steps build on earlier ones: Glow moves to the front, so
	// the first-effect multiplier turns its magnitude 5 into 10, and lines after the rename carry
	// the new name. Unknown flags and unreadable values leave no line.
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre(
			// A keyword it has is logged as added too.
			"enchantment formid: 00000500 Fire Damage added keyword 00000100 KwFire ",
			"enchantment formid: 00000500 Fire Damage added keyword 00000101 KwFrost ",
			"enchantment formid: 00000500 removed keyword 00000101 KwFrost ",
			"enchantment 00000500 Fire Damage added effect 00000402 Glow magitude 5 duration 0 area 0 cost 5.8730946",
			"enchantment 00000500 Fire Damage added effect 00000402 Glow moved to first position",
			"enchantment 00000500 Fire Damage changed(multiplied) first magnitude of 00000402 Glow to 10",
			"enchantment 00000500 Fire Damage changed damage effect 7 to duration of 00000400 Fire to 7",
			"enchantment formid: 00000500 Fire Damage changed baseCost to 12",
			"enchantment formid: 00000500 Fire Damage changed fullname to Fire: Searing",
			"enchantment formid: 00000500 Fire: Searing changed castingType to concentration",
			"enchantment formid: 00000500 Fire: Searing changed chargeTime to 1.50",
			"enchantment formid: 00000500 Fire: Searing flag enabled costoverride",
			"enchantment formid: 00000500 Fire: Searing flag disabled extendduration",
			"enchantment 00000501 Frost Staff changed magnitude of 00000401 Frost to 10",
			"enchantment 00000501 Frost Staff changed(multiplied) magnitude of 00000401 Frost to 20",
			"enchantment 00000501 Frost Staff added 1 to magnitude of 00000400 Fire to 6",
			// A duration beyond 32 bits is left out.
			"enchantment 00000501 Frost Staff added 3 to area of 00000400 Fire to 3",
			"enchantment formid: 00000501 Frost Staff changed enchantmentAmount to -5",
			"enchantment formid: 00000501 Frost Staff flag enabled fooditem",
			"enchantment 01000505 Null First, 00000400 effect removed, effects left 1",
			"enchantment formid: 00000502 Glow cleared all mgefs",
			"enchantment 00000502 Glow added effect 00000400 Fire magitude 1 duration 0 area 0 cost 2",
			"enchantment 00000502 Glow changed damage effect 4 to area of 00000400 Fire to 4",
			"enchantment 00000502 Glow changed(multiplied) damage effect magnitude of 00000400 Fire to 0.5"));
	const auto& fire = g.Dumped("Skyrim.esm|500");
	EXPECT_EQ(fire["name"], "Fire: Searing");
	// Adding a keyword it already had made no second copy, and KwFrost was added and then removed
	// again.
	EXPECT_EQ(fire["keywords"], json({ "Skyrim.esm|100" }));
	// Fatal, because the checks below index both entries.
	ASSERT_EQ(fire["effects"].size(), 2U);
	EXPECT_EQ(fire["effects"][0]["effect"], "Skyrim.esm|402");
	EXPECT_EQ(fire["effects"][0]["magnitude"], 10);
	EXPECT_EQ(fire["effects"][1]["duration"], 7);
	EXPECT_EQ(fire["castingType"], 2);
	EXPECT_EQ(fire["cost"], 12);
	EXPECT_EQ(fire["enchantmentAmount"], 300);
	EXPECT_EQ(fire["chargeTime"], 1.5);
	// Started as 0x8: costoverride adds 0x1 and extendduration takes 0x8 away. The names foo and
	// instantcast set no bit.
	EXPECT_EQ(fire["enchantmentFlags"], 0x1);
	const auto& staff = g.Dumped("Skyrim.esm|501");
	// Magnitude went from 5 to 6 and duration stayed 2, because 2 + 2147483647 does not fit. An
	// ordered_json compares its keys in order too, so they are listed as the dump writes them.
	EXPECT_EQ(staff["effects"][1], json({ { "effect", "Skyrim.esm|400" }, { "magnitude", 6 }, { "area", 3 }, { "duration", 2 }, { "cost", 0 } }));
	EXPECT_EQ(staff["enchantmentAmount"], -5);
	// Unchanged from the built game, as castType=none sets nothing.
	EXPECT_EQ(staff["castingType"], 2);
	EXPECT_EQ(staff["enchantmentFlags"], 0x2);
	// Removing Fire leaves the null entry, which the log counts as the one effect left.
	// mgefsToChangeFirst=9 then meets that null and changes nothing.
	EXPECT_EQ(g.Dumped("Mod.esp|505")["effects"], json::array({ nullptr }));
	EXPECT_EQ(g.Dumped("Mod.esp|505")["chargeTime"], 0);
}
}
}
