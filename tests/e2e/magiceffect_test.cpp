// The magic effect patcher end to end: the host runs a small game folder, the
// log and the dumped effects and shaders are checked.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_magiceffect_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace
{
	// One entry of an effect's sound list. The id is the number behind a sound name in
	// soundsToChange: 0 drawsheathe, 1 charge, 2 readyloop, 4 castloop, 5 hit.
	json Sound(int id, const char* sound)
	{
		return { { "id", id }, { "sound", sound } };
	}

	// Gives the fields all effects share; the rest is merged in with update. A field left out
	// takes the host's default, and the cases lean on that: the fire effect has no archetype and
	// matches ValueModifier, the restore effect has no delivery and matches Self.
	json Effect(const std::string& id, const std::string& editorID, const std::string& name)
	{
		return { { "type", "MGEF" }, { "id", id }, { "editorId", editorID }, { "name", name } };
	}

	// Four live effects over two plugins (one of them overridden by the
	// second) and a deleted one, with the forms their fields name.
	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwFire" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwFrost" } });
		for (const char* id : { "Skyrim.esm|300", "Skyrim.esm|301", "Skyrim.esm|302" }) {
			g.Form({ { "type", "SNDR" }, { "id", id } });
		}
		// Both shaders start with the same values, none of them zero, so a cleared glow is visible
		// and the untouched shader can be told from the changed one.
		for (const char* id : { "Skyrim.esm|400", "Skyrim.esm|401" }) {
			g.Form({ { "type", "EFSH" }, { "id", id }, { "fillColor", { 1, 2, 3, 4 } }, { "fillAlphaPercent", 0.5 }, { "edgeColor", { 5, 6, 7, 8 } },
				{ "edgeExponent", 2 }, { "edgeAlphaPercent", 0.75 }, { "edgeFullAlphaRatio", 0.25 } });
		}
		// Two forms of each kind from here on: the fire effect starts with the first, and the
		// change test moves it to the second.
		g.Form({ { "type", "ARTO" }, { "id", "Skyrim.esm|500" } });
		g.Form({ { "type", "ARTO" }, { "id", "Skyrim.esm|501" } });
		g.Form({ { "type", "IPDS" }, { "id", "Skyrim.esm|510" } });
		g.Form({ { "type", "IPDS" }, { "id", "Skyrim.esm|511" } });
		g.Form({ { "type", "PROJ" }, { "id", "Skyrim.esm|520" } });
		g.Form({ { "type", "PROJ" }, { "id", "Skyrim.esm|521" } });
		g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|530" } });
		g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|531" } });

		// The fire effect has every reference the patcher can set, so the null and clear cases can
		// start from a filled field.
		auto fire = Effect("Skyrim.esm|600", "FireDamage", "Fire Damage");
		fire.update({ { "keywords", { "Skyrim.esm|100" } }, { "effectFlags", 5 }, { "primaryActorValue", 24 }, { "magicSkill", 20 },
			{ "resistValue", 41 }, { "castingType", 1 }, { "delivery", 2 }, { "castingArt", "Skyrim.esm|500" }, { "enchantArt", "Skyrim.esm|500" },
			{ "hitShader", "Skyrim.esm|400" }, { "enchantShader", "Skyrim.esm|400" }, { "impactDataSet", "Skyrim.esm|510" },
			{ "projectile", "Skyrim.esm|520" }, { "perk", "Skyrim.esm|530" }, { "description", "Burns." },
			{ "sounds", json::array({ Sound(1, "Skyrim.esm|300"), Sound(3, "Skyrim.esm|301") }) } });
		g.Form(fire);
		// Health (24) is only its second actor value, which covers the case where
		// restrictToActorValue must look past the first one. Two charge sounds stand around a hit
		// sound, so replacing the first entry and removing all entries of a name give different
		// results.
		auto frost = Effect("Skyrim.esm|601", "FrostDamage", "Frost Damage");
		frost.update({ { "keywords", { "Skyrim.esm|101" } }, { "effectFlags", 4 }, { "primaryActorValue", 26 }, { "secondActorValue", 24 },
			{ "magicSkill", 20 }, { "resistValue", 43 }, { "castingType", 2 }, { "archetype", 5 }, { "delivery", 1 }, { "spellmakingArea", 10 },
			{ "hitShader", "Skyrim.esm|401" },
			{ "sounds", json::array({ Sound(1, "Skyrim.esm|300"), Sound(5, "Skyrim.esm|302"), Sound(1, "Skyrim.esm|301") }) },
			{ "overrides", { "Mod.esp" } } });
		g.Form(frost);
		// Has the Health value of the fire effect but no effect flags, so the damage health filter
		// must leave it out. It also has no shader, no sounds and no keywords.
		auto restore = Effect("Skyrim.esm|602", "RestoreHealth", "Restore Health");
		restore.update({ { "primaryActorValue", 24 }, { "magicSkill", 22 }, { "castingType", 2 }, { "archetype", 34 } });
		g.Form(restore);
		// The only effect that Mod.esp owns; the frost effect is merely overridden there. It has
		// no magic skill, which is why a skill name the table lacks, read as -1, matches it.
		auto paralysis = Effect("Mod.esp|603", "ModParalysis", "Paralysis");
		paralysis.update({ { "effectFlags", 1 }, { "resistValue", 40 }, { "castingType", 1 }, { "archetype", 21 }, { "delivery", 3 },
			{ "spellmakingArea", 5 } });
		g.Form(paralysis);
		// Its name shares the fire effect's pooled text.
		auto gone = Effect("Skyrim.esm|604", "GoneFire", "Fire Damage");
		// Deleted, so a scan passes over it, while a line that names it in filterByMgefs still
		// reaches it.
		gone.update({ { "deleted", true }, { "description", "Burns." } });
		g.Form(gone);
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableMagicEffectPatching=1\n");
	}

	// The effects whose base cost the line set to 77.
	std::set<std::string> Marked(const HostGame& g)
	{
		std::set<std::string> marked;
		for (const auto& f : g.dump["forms"]) {
			// The type is tested first because the other forms need not have a baseCost, and
			// reading a missing key of a const json object is undefined. No effect is built with a
			// base cost, so 77 can only come from the config line.
			if (f["type"] == "MGEF" && f["baseCost"] == 77) {
				marked.insert(f["id"].get<std::string>());
			}
		}
		return marked;
	}

	// The game with one config file of these lines.
	bool RunLines(HostGame& g, const std::string& lines)
	{
		// The game is built before the config is added and the host runs last. The result of the
		// run is handed back so that the caller can stop the test on a failure.
		BuildGame(g);
		g.Config("magicEffect/a.ini", lines + "\n");
		return g.Run();
	}

	const std::set<std::string> kAllLive = { "Skyrim.esm|600", "Skyrim.esm|601", "Skyrim.esm|602", "Mod.esp|603" };
}

// Every line sets the base cost to 77 as a mark, and Marked collects the effects that got it.
TEST(MagicEffectEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
	};
	// Filters widen the selection and restrictions narrow it. The list with 600 plus the archetype
	// paralysis gives 600 and 603, since the direct list and the scan are joined. A restriction
	// without a filter starts from all live effects: FireAndForget leaves 600 and 603. The
	// exclusion by last overriding plugin goes by the override where there is one: excluding
	// Mod.esp drops 601, which it overrides, and 603, which it owns; excluding Skyrim.esm keeps
	// just those two.
	const Case cases[] = {
		{ "baseCost=77", kAllLive },
		// The direct list alone: no gate, no exclusion, deleted effects too.
		{ "filterByMgefs=Skyrim.esm|604:baseCost=77", { "Skyrim.esm|604" } },
		{ "filterByMgefs=Skyrim.esm|600,Skyrim.esm|100:filterByModNames=Mod.esp:filterByMgefsExcluded=Skyrim.esm|600:baseCost=77",
			{ "Skyrim.esm|600" } },
		{ "filterByMgefs=Skyrim.esm|600:filterByArchetypes=paralysis:baseCost=77", { "Skyrim.esm|600", "Mod.esp|603" } },
		// The gates: plugin names compare with their letter case; the last
		// overriding plugin of an effect no plugin overrides is its own.
		{ "filterByModNames=Mod.esp:baseCost=77", { "Mod.esp|603" } },
		{ "filterByModNames=mod.esp:baseCost=77", {} },
		{ "modNamesExcluded=Skyrim.esm:baseCost=77", { "Mod.esp|603" } },
		{ "modNamesExcluded=skyrim.esm:baseCost=77", kAllLive },
		{ "modNamesLastOverriddenExcluded=Mod.esp:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|602" } },
		{ "modNamesLastOverriddenExcluded=Skyrim.esm:baseCost=77", { "Skyrim.esm|601", "Mod.esp|603" } },
		{ "filterByModNames=Skyrim.esm:modNamesLastOverriddenExcluded=Mod.esp:filterByKeywordsOr=KwFire,KwFrost:baseCost=77",
			{ "Skyrim.esm|600" } },
		// Each group alone.
		{ "filterByArchetypes=ValueModifier:baseCost=77", { "Skyrim.esm|600" } },
		{ "filterByArchetypes=healing:baseCost=77", {} },
		{ "filterByArchetypes=DualValueModifier,PARALYSIS:baseCost=77", { "Skyrim.esm|601", "Mod.esp|603" } },
		{ "filterByEditorIdContains=DAMAGE:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|601" } },
		{ "filterByEditorIdContainsOr=fire,restore:filterByEditorIdContainsExcluded=restore:baseCost=77", { "Skyrim.esm|600" } },
		{ "filterByKeywords=KwFire:baseCost=77", { "Skyrim.esm|600" } },
		{ "filterByKeywords=Missing:baseCost=77", {} },
		{ "filterByKeywordsOr=KwFire,KwFrost:filterByKeywordsExcluded=KwFrost:baseCost=77", { "Skyrim.esm|600" } },
		{ "filterByDamageHealthMgefs=true:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|601" } },
		{ "filterByDamageHealthMgefs=Hostile:baseCost=77", { "Skyrim.esm|600" } },
		{ "filterBySounds=Skyrim.esm|302:baseCost=77", { "Skyrim.esm|601" } },
		{ "filterBySounds=Skyrim.esm|301,Skyrim.esm|302:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|601" } },
		// Exclusions; an effect without a hit shader is never excluded by one.
		{ "filterByMgefsExcluded=Skyrim.esm|600:filterByDamageHealthMgefs=true:baseCost=77", { "Skyrim.esm|601" } },
		{ "effectShadersExcluded=Skyrim.esm|400:baseCost=77", { "Skyrim.esm|601", "Skyrim.esm|602", "Mod.esp|603" } },
		// Restrictions.
		{ "restrictToCastingType=FireAndForget:baseCost=77", { "Skyrim.esm|600", "Mod.esp|603" } },
		{ "restrictToDeliveryType=touch,Self:baseCost=77", { "Skyrim.esm|601", "Skyrim.esm|602" } },
		// The resist names are a table of their own: the actor value of poison
		// resistance has another name there.
		{ "restrictToResistType=ResistPoison:baseCost=77", { "Mod.esp|603" } },
		{ "restrictToResistType=PoisonResist:baseCost=77", {} },
		{ "restrictToActorValue=PoisonResist,Health:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|601", "Skyrim.esm|602" } },
		{ "restrictToMagicSkill=Destruction:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|601" } },
		// A name the table lacks stands for -1; "none" is dropped as the list is
		// read, "None" is such a name.
		{ "restrictToMagicSkill=bogus:baseCost=77", { "Mod.esp|603" } },
		{ "restrictToMagicSkill=none:baseCost=77", kAllLive },
		{ "restrictToMagicSkill=None:baseCost=77", { "Mod.esp|603" } },
		{ "restrictToAreaEffects=TRUE:baseCost=77", { "Skyrim.esm|601", "Mod.esp|603" } },
		{ "restrictToAreaEffects=false:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|602" } },
		{ "restrictToAreaEffects=yes:baseCost=77", kAllLive },
		{ "restrictToDetrimentalEffects=True:baseCost=77", { "Skyrim.esm|600", "Skyrim.esm|601" } },
		{ "restrictToDetrimentalEffects=false:baseCost=77", { "Skyrim.esm|602", "Mod.esp|603" } },
	};
	for (const auto& c : cases) {
		// Each line gets its own game, or the 77 of one case would still be there in the next.
		HostGame g;
		ASSERT_TRUE(RunLines(g, c.line)) << c.line;
		EXPECT_EQ(Marked(g), c.patched) << c.line;
	}
}

// The sound filter's warning is written for every effect the scan reaches
// that no earlier group selected, once for each item that names no sound.
TEST(MagicEffectEndToEnd, SoundFilterWarnsOnlyWhileNothingSelected)
{
	struct Case
	{
		const char* line;
		// Counts warnings over all effects together, not for one effect.
		std::size_t warnings;
		std::set<std::string> patched;
	};
	// The first line has one bad item and a scan over four live effects, so 4 warnings. In the
	// second, fire and frost are already selected by archetype and keyword, which leaves two
	// effects times two bad items, again 4. In the third, fire and frost hold sound 300 and stop
	// before Missing, so only the other two warn. Being in the direct list does not count as
	// selected for the scan, hence 4 in the fourth line. With the Mod.esp gate one effect is left,
	// and so one warning.
	const Case cases[] = {
		{ "filterBySounds=Skyrim.esm|999,Skyrim.esm|302:baseCost=77", 4, { "Skyrim.esm|601" } },
		{ "filterByArchetypes=ValueModifier:filterByKeywords=KwFrost:filterBySounds=Missing,Skyrim.esm|100:baseCost=77", 4,
			{ "Skyrim.esm|600", "Skyrim.esm|601" } },
		// The group ends at the sound it finds.
		{ "filterBySounds=Skyrim.esm|300,Missing:baseCost=77", 2, { "Skyrim.esm|600", "Skyrim.esm|601" } },
		{ "filterByMgefs=Skyrim.esm|600:filterBySounds=Missing:baseCost=77", 4, { "Skyrim.esm|600" } },
		{ "filterByMgefs=Skyrim.esm|600:baseCost=77", 0, { "Skyrim.esm|600" } },
		{ "filterByModNames=Mod.esp:filterBySounds=Missing:baseCost=77", 1, {} },
	};
	for (const auto& c : cases) {
		HostGame g;
		ASSERT_TRUE(RunLines(g, c.line)) << c.line;
		EXPECT_EQ(Marked(g), c.patched) << c.line;
		const auto warnings = g.Messages("warning");
		EXPECT_EQ(warnings.size(), c.warnings) << c.line;
		for (const auto& w : warnings) {
			// Only the start is compared, as the text after it differs with the item.
			EXPECT_THAT(w, ::testing::StartsWith("mgef - Invalid sound filter: ")) << c.line;
		}
	}
}

// Checks the final values, the exact log order and how four config lines build on each other.
TEST(MagicEffectEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// The first line names its clauses out of order on purpose, as the patcher applies them in its
	// own order. Some values test the reading: 15x counts as 15, hostile is taken in lower case,
	// bogus is passed over, and removeEdgeGlow=false takes the glow all the same.
	g.Config("magicEffect/a.ini",
		"filterByMgefs=Skyrim.esm|600:soundsToChange=Skyrim.esm|302~Hit:removeEdgeGlow=false:perkToApply=Skyrim.esm|531:"
		"castingArt=Skyrim.esm|501:projectile=Skyrim.esm|521:castingType=Concentration:skillUsageMult=1.5:spellmakingArea=15x:"
		"spellmakingCastingTime=0.25:minimumSkillLevel=-5:baseCost=2.5:impactDataSet=Skyrim.esm|511:keywordsToRemove=KwFire:"
		"magicItemDescription=~Burns: hard.~:fullName=~Fire: Hot~:keywordsToAdd=KwFrost,KwFire:removeFlags=Hostile:"
		"setFlags=NoArea,hostile,bogus:hitShader=Skyrim.esm|401:enchantShader=Skyrim.esm|401:enchantArt=Skyrim.esm|501\n"
		// Listed and selected by the scan: patched twice, the keyword added once.
		"filterByMgefs=Skyrim.esm|602:filterByArchetypes=PeakValueModifier:keywordsToAdd=KwFire:skillUsageMult=3\n"
		// A later line sees the keyword the first line added.
		"filterByKeywords=KwFrost:spellmakingArea=7\n"
		"filterByMgefs=Skyrim.esm|601:baseCost=nan:minimumSkillLevel=99999999999:castingType=fire and forget:spellmakingArea=x\n");
	ASSERT_TRUE(g.Run());
	const auto& fire = g.Dumped("Skyrim.esm|600");
	EXPECT_EQ(fire["name"], "Fire: Hot");
	EXPECT_EQ(fire["description"], "Burns: hard.");
	// Adding runs before removal here, the other way round from the location patcher. KwFrost is
	// added, KwFire is already there and gives no log line, then KwFire is removed, so 101 alone
	// is left.
	EXPECT_EQ(fire["keywords"], json({ "Skyrim.esm|101" }));
	// Flags are set before they are removed: 5 with NoArea (0x800) and Hostile (1) gives 0x805,
	// and taking Hostile away gives 0x804. The other order would end at 0x805.
	EXPECT_EQ(fire["effectFlags"], 0x804);
	EXPECT_EQ(fire["baseCost"], 2.5);
	EXPECT_EQ(fire["minimumSkill"], -5);
	EXPECT_EQ(fire["spellmakingCastingTime"], 0.25);
	// The first line set 15; the third line then selected this effect by its new keyword KwFrost
	// and set 7.
	EXPECT_EQ(fire["spellmakingArea"], 7);
	EXPECT_EQ(fire["skillUsageMult"], 1.5);
	EXPECT_EQ(fire["castingType"], 2);
	// All seven references must have moved from the first form of their kind to the second.
	for (const auto& [field, id] : { std::pair{ "enchantArt", "Skyrim.esm|501" }, std::pair{ "castingArt", "Skyrim.esm|501" },
			 std::pair{ "hitShader", "Skyrim.esm|401" }, std::pair{ "enchantShader", "Skyrim.esm|401" },
			 std::pair{ "impactDataSet", "Skyrim.esm|511" }, std::pair{ "projectile", "Skyrim.esm|521" }, std::pair{ "perk", "Skyrim.esm|531" } }) {
		EXPECT_EQ(fire[field], id) << field;
	}
	// The effect had no hit sound, so one is appended; the two entries already there keep their
	// place and sound.
	EXPECT_EQ(fire["sounds"], json::array({ Sound(1, "Skyrim.esm|300"), Sound(3, "Skyrim.esm|301"), Sound(5, "Skyrim.esm|302") }));
	// The edge glow went from the new hit shader, the one every user of it
	// sees; the fill stays, and the old shader keeps its glow.
	const auto& frostShader = g.Dumped("Skyrim.esm|401");
	EXPECT_EQ(frostShader["edgeColor"], json({ 0, 0, 0, 0 }));
	EXPECT_EQ(frostShader["edgeExponent"], 0);
	EXPECT_EQ(frostShader["edgeAlphaPercent"], 0);
	EXPECT_EQ(frostShader["edgeFullAlphaRatio"], 0);
	EXPECT_EQ(frostShader["fillColor"], json({ 1, 2, 3, 4 }));
	EXPECT_EQ(frostShader["fillAlphaPercent"], 0.5);
	// The hit shader is replaced before the glow is removed. In the other order shader 400 would
	// have lost its edge colour instead of 401.
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["edgeColor"], json({ 5, 6, 7, 8 }));
	// Patched twice with the same value, so only the log shows the second pass.
	EXPECT_EQ(g.Dumped("Skyrim.esm|602")["skillUsageMult"], 3);
	EXPECT_EQ(g.Dumped("Skyrim.esm|601")["spellmakingArea"], 7);
	// Unreadable numbers and names change nothing.
	EXPECT_EQ(g.Dumped("Skyrim.esm|601")["baseCost"], 0);
	EXPECT_EQ(g.Dumped("Skyrim.esm|601")["minimumSkill"], 0);
	// The name has to be written FireAndForget; with blanks it is unknown and the old casting type
	// stays.
	EXPECT_EQ(g.Dumped("Skyrim.esm|601")["castingType"], 2);
	// The deleted effect shared the old name's and description's pooled texts and keeps them.
	EXPECT_EQ(g.Dumped("Skyrim.esm|604")["name"], "Fire Damage");
	EXPECT_EQ(g.Dumped("Skyrim.esm|604")["description"], "Burns.");
	// Lines before the rename say Fire Damage and those after it Fire: Hot, which fixes the place
	// of the name in the order. The restore effect has its skillUsageMult line twice but the
	// keyword line once, since the keyword is there on the second pass. The third config line then
	// gives one line each for 600 and 601, and the fourth gives none.
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre("mgef formid: 00000600 Fire Damage changed enchantEffectArt 00000501",
			"mgef formid: 00000600 Fire Damage changed enchantShader 00000401", "mgef formid: 00000600 Fire Damage changed hitShader 00000401",
			"mgef setting formid: 00000600 Fire Damage flag enabled NoArea", "mgef setting formid: 00000600 Fire Damage flag enabled Hostile",
			"mgef setting formid: 00000600 Fire Damage flag disabled Hostile", "mgef formid: 00000600 added keyword 00000101 KwFrost ",
			"mgef formid: 00000600 Fire Damage changed fullname to Fire: Hot",
			"mgef formid: 00000600 Fire: Hot changed magic item description to Burns: hard.",
			"mgef formid: 00000600 removed keyword 00000100 KwFire ", "mgef formid: 00000600 Fire: Hot changed impactDataSet 00000511",
			"mgef 00000600 Fire: Hot changed base cost to 2.5", "mgef 00000600 Fire: Hot changed minimum skill level to -5",
			"mgef 00000600 Fire: Hot changed spellmaking casting time to 0.25", "mgef 00000600 Fire: Hot changed spellmaking area to 15",
			"mgef 00000600 Fire: Hot changed skillUsageMult to 1.5", "mgef formid: 00000600 Fire: Hot changed castingType to concentration",
			"mgef formid: 00000600 Fire: Hot changed projectileBase 00000521", "mgef formid: 00000600 Fire: Hot changed castingArt 00000501",
			"mgef formid: 00000600 Fire: Hot changed perk 00000531", "mgef 00000600 Fire: Hot removed edge glow",
			"mgef 00000600 sound add hit to Skyrim.esm|302",
			"mgef formid: 00000602 added keyword 00000100 KwFire ", "mgef 00000602 Restore Health changed skillUsageMult to 3",
			"mgef 00000602 Restore Health changed skillUsageMult to 3", "mgef 00000600 Fire: Hot changed spellmaking area to 7",
			"mgef 00000601 Frost Damage changed spellmaking area to 7"));
}

// "null" and "clear" of each reference: the art and shaders take them as
// written, after the identifier; the others lower-case the value first.
TEST(MagicEffectEndToEnd, NullAndClearOfEachReference)
{
	struct Case
	{
		const char* clause;
		const char* field;
		json after;  // null: unchanged
		const char* line;  // null: none
	};
	// For enchantArt, enchantShader and hitShader only lower-case null and clear count, so Null
	// and CLEAR change nothing. The others accept any letter case, but impactDataSet and
	// projectile know just null, while castingArt and perkToApply know both words. A form of the
	// wrong type, such as a shader given as art, leaves the field alone and logs nothing. The
	// first three also log the clearing without the effect's name.
	const Case cases[] = {
		{ "enchantArt=null", "enchantArt", nullptr, "mgef formid: 00000600 changed enchantEffectArt null (none)" },
		{ "enchantArt=clear", "enchantArt", nullptr, "mgef formid: 00000600 changed enchantEffectArt null (none)" },
		{ "enchantArt=Null", "enchantArt", "Skyrim.esm|500", nullptr },
		{ "enchantArt=Skyrim.esm|400", "enchantArt", "Skyrim.esm|500", nullptr },
		{ "enchantShader=clear", "enchantShader", nullptr, "mgef formid: 00000600 changed enchantShader null (none)" },
		{ "enchantShader=CLEAR", "enchantShader", "Skyrim.esm|400", nullptr },
		{ "hitShader=null", "hitShader", nullptr, "mgef formid: 00000600 changed hitShader null (none)" },
		{ "hitShader=Skyrim.esm|500", "hitShader", "Skyrim.esm|400", nullptr },
		{ "impactDataSet=NULL", "impactDataSet", nullptr, "mgef formid: 00000600 Fire Damage changed impactDataSet to null" },
		{ "impactDataSet=clear", "impactDataSet", "Skyrim.esm|510", nullptr },
		{ "projectile=Null", "projectile", nullptr, "mgef formid: 00000600 Fire Damage changed projectileBase to null" },
		{ "projectile=clear", "projectile", "Skyrim.esm|520", nullptr },
		{ "castingArt=CLEAR", "castingArt", nullptr, "mgef formid: 00000600 Fire Damage changed castingArt to null" },
		{ "castingArt=nUll", "castingArt", nullptr, "mgef formid: 00000600 Fire Damage changed castingArt to null" },
		{ "perkToApply=Clear", "perk", nullptr, "mgef formid: 00000600 Fire Damage changed perk to null" },
		{ "perkToApply=Skyrim.esm|100", "perk", "Skyrim.esm|530", nullptr },
		// Without a hit shader there is no glow to take away.
		{ "hitShader=null:removeEdgeGlow=yes", "hitShader", nullptr, "mgef formid: 00000600 changed hitShader null (none)" },
	};
	for (const auto& c : cases) {
		HostGame g;
		// The clause is applied to the fire effect by the direct list, so no filter can influence
		// the result.
		ASSERT_TRUE(RunLines(g, std::string("filterByMgefs=Skyrim.esm|600:") + c.clause)) << c.clause;
		const auto& fire = g.Dumped("Skyrim.esm|600");
		// The field is compared with after as it stands: a null there means the reference was
		// cleared, and a case without a change repeats the id from BuildGame.
		EXPECT_EQ(fire[c.field], c.after) << c.clause;
		const auto lines = g.ChangeLines();
		// A null line means that the log must hold no change at all, not just that this text is
		// missing.
		if (c.line) {
			EXPECT_THAT(lines, ElementsAre(c.line)) << c.clause;
		} else {
			EXPECT_THAT(lines, IsEmpty()) << c.clause;
		}
		// Guards the last case above all: the hit shader is cleared first, so the glow removal
		// finds no shader, and 400, which the effect used before, keeps its edge colour.
		EXPECT_EQ(g.Dumped("Skyrim.esm|400")["edgeColor"], json({ 5, 6, 7, 8 })) << c.clause;
	}
}

// soundsToChange on the frost effect (charge 300, hit 302, charge 301): the
// sound identifier is the tuple's first part, the name its second.
TEST(MagicEffectEndToEnd, SoundTuples)
{
	struct Case
	{
		const char* value;
		json sounds;
		std::vector<std::string> lines;  // with their level
	};
	// The frost effect's list as BuildGame makes it, expected wherever a tuple is refused or finds
	// nothing to remove.
	const json held = json::array({ Sound(1, "Skyrim.esm|300"), Sound(5, "Skyrim.esm|302"), Sound(1, "Skyrim.esm|301") });
	// Blanks around the parts are dropped, a third part is ignored, and the name is lower-cased,
	// also in the log. The word null is different: it must be in lower case, otherwise it is
	// looked up as a sound and not found. Tuples are applied one after another: castLoop with 300
	// appends an entry with id 4, then castloop with 301 finds that entry and replaces its sound,
	// so one new entry is left.
	const Case cases[] = {
		{ "Skyrim.esm|302~ReadyLoop", json::array({ Sound(1, "Skyrim.esm|300"), Sound(5, "Skyrim.esm|302"), Sound(1, "Skyrim.esm|301"),
											   Sound(2, "Skyrim.esm|302") }),
			{ "debug: mgef 00000601 sound add readyloop to Skyrim.esm|302" } },
		// The first entry of the name takes the sound.
		{ "Skyrim.esm|302 ~ CHARGE ~ extra", json::array({ Sound(1, "Skyrim.esm|302"), Sound(5, "Skyrim.esm|302"), Sound(1, "Skyrim.esm|301") }),
			{ "debug: mgef 00000601 sound charge replaced on Skyrim.esm|302" } },
		// Every entry of the name goes.
		{ "null~charge", json::array({ Sound(5, "Skyrim.esm|302") }), { "debug: mgef 00000601 removed sound charge" } },
		{ "null~release", held, { "debug: mgef 00000601 sound release not found for removal" } },
		{ "NULL~charge", held, { "critical: mgef 00000601 spell sound not found: NULL" } },
		{ "Skyrim.esm|400~hit", held, { "critical: mgef 00000601 spell sound not found: Skyrim.esm|400" } },
		{ "Skyrim.esm|302~Boom", held, { "debug: mgef 00000601 invalid sound name: boom" } },
		{ "Skyrim.esm|302", held, { "warning: Invalid soundEntry: expected at least 2 elements (form + name), got 1" } },
		// A second tuple of the name replaces the sound the first one added.
		{ "Skyrim.esm|300~castLoop,Skyrim.esm|301~castloop",
			json::array({ Sound(1, "Skyrim.esm|300"), Sound(5, "Skyrim.esm|302"), Sound(1, "Skyrim.esm|301"), Sound(4, "Skyrim.esm|301") }),
			{ "debug: mgef 00000601 sound add castloop to Skyrim.esm|300", "debug: mgef 00000601 sound castloop replaced on Skyrim.esm|301" } },
		{ "null~hit,Skyrim.esm|300~drawSheathe",
			json::array({ Sound(1, "Skyrim.esm|300"), Sound(1, "Skyrim.esm|301"), Sound(0, "Skyrim.esm|300") }),
			{ "debug: mgef 00000601 removed sound hit", "debug: mgef 00000601 sound add drawsheathe to Skyrim.esm|300" } },
	};
	for (const auto& c : cases) {
		HostGame g;
		ASSERT_TRUE(RunLines(g, std::string("filterByMgefs=Skyrim.esm|601:soundsToChange=") + c.value)) << c.value;
		EXPECT_EQ(g.Dumped("Skyrim.esm|601")["sounds"], c.sounds) << c.value;
		std::vector<std::string> lines;
		// Reads the raw log because the expected messages come at three levels, debug, warning and
		// critical, and their order and level are both part of the check.
		for (const auto& line : g.logLines) {
			const auto message = LogMessage(line);
			// Keeps the sound messages and the complaint about a short tuple; other host output
			// would break the exact comparison.
			if (message.starts_with("mgef 0") || message.starts_with("Invalid soundEntry")) {
				lines.push_back(LogLevel(line) + ": " + message);
			}
		}
		EXPECT_EQ(lines, c.lines) << c.value;
	}
}
// The magic effect patcher runs first: the scroll patcher after it selects by
// the minimum skill level it set.
TEST(MagicEffectEndToEnd, RunsFirstSoLaterPatchersSeeItsChanges)
{
	HostGame g;
	BuildGame(g);
	// The scroll's one effect is the fire effect, whose minimum skill level BuildGame leaves
	// unset. The scroll line asks for 50, so it can match only after the magic effect line has
	// run.
	g.Form({ { "type", "SCRL" }, { "id", "Skyrim.esm|700" }, { "name", "Scroll" }, { "castingType", 3 },
		{ "effects", json::array({ { { "effect", "Skyrim.esm|600" } } }) } });
	// Turns on both patchers, with the scroll patcher named first, so the order of the settings
	// cannot be what puts magic effects in front.
	g.Settings("[Log]\niEnablelog=0\n[Patcher]\niEnableScrollPatching=1\niEnableMagicEffectPatching=1\n");
	g.Config("magicEffect/a.ini", "filterByMgefs=Skyrim.esm|600:minimumSkillLevel=50\n");
	g.Config("scroll/a.ini", "filterByMinimumSkillLevel=50:value=77\n");
	ASSERT_TRUE(g.Run());
	// The value 77 marks the scroll; had the scroll patcher run first, this set would be empty.
	EXPECT_EQ(g.Marked("SCRL"), std::set<std::string>{ "Skyrim.esm|700" });
	std::vector<std::string> timing;
	for (const auto& line : g.Messages("info")) {
		if (line.find("finished in") != std::string::npos) {
			timing.push_back(line);
		}
	}
	// Must stop the test on a wrong count, because the next lines read the first two entries by
	// index.
	ASSERT_EQ(timing.size(), 3U);
	// The number may be written with an exponent, as a very short run can give something like
	// 1e-05, so the pattern allows e and a minus sign.
	EXPECT_THAT(timing[0], MatchesPattern(">{27} Magic Effect Patcher finished in [0-9.e-]+ seconds"));
	EXPECT_THAT(timing[1], MatchesPattern(">{27} Scroll Patcher finished in [0-9.e-]+ seconds"));
}
}
}
