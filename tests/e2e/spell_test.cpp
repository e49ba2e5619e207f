// The spell patcher end to end: the host runs a small game folder, the log
// and the dumped spells are checked.
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_spell_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	// The change lines checked below need the log switch as well as the patcher switch.
	const char* kSettings = "[Log]\niEnablelog=1\n[Patcher]\niEnableSpellPatching=1\n";

	// The area comes last with a default of 0 since few effects need one. The stored cost is a
	// fixed 1.
	json Effect(const char* base, float magnitude, int duration, int area = 0)
	{
		return { { "effect", base }, { "magnitude", magnitude }, { "area", area }, { "duration", duration }, { "cost", 1 } };
	}

	// Effects are passed as json::array(...) so that a list with one effect stays a list and an
	// empty one does not turn into null.
	json Spell(const std::string& id, const std::string& editorID, const std::string& name, json effects, int castingType)
	{
		return { { "type", "SPEL" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "effects", effects },
			{ "castingType", castingType } };
	}

	// Four live spells over two plugins and a deleted one; magic effects of
	// two schools.
	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		// Without this switch the editor ID filters have no text to compare.
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "MagicDamageFire" } });
		g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|200" }, { "editorId", "NoviceDestruction" }, { "name", "Novice Destruction" } });
		g.Form({ { "type", "EQUP" }, { "id", "Skyrim.esm|300" }, { "editorId", "BothHands" } });
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|400" }, { "editorId", "FireDamage" }, { "name", "Fire Damage" }, { "effectFlags", 4 },
			{ "baseCost", 2 }, { "primaryActorValue", 24 }, { "magicSkill", 20 } });
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|401" }, { "editorId", "RestoreHealth" }, { "name", "Restore Health" },
			{ "baseCost", 1 }, { "primaryActorValue", 24 }, { "magicSkill", 22 } });
		auto flames = Spell("Skyrim.esm|500", "Flames", "Flames", json::array({ Effect("Skyrim.esm|400", 8, 1) }), 2);
		// Only this spell has a keyword and a casting perk, so those two filters can select
		// nothing else.
		flames["keywords"] = json::array({ "Skyrim.esm|100" });
		flames["castingPerk"] = "Skyrim.esm|200";
		g.Form(flames);
		g.Form(Spell("Skyrim.esm|501", "Healing", "Healing", json::array({ Effect("Skyrim.esm|401", 10, 1) }), 2));
		// The null in front of the real effect makes the code step over a missing entry when it
		// searches the effects, and leaves the spell without a school to test.
		auto bolt = Spell("Mod.esp|502", "ModFirebolt", "Firebolt", json::array({ nullptr, Effect("Skyrim.esm|400", 25, 0) }), 1);
		bolt["spellFlags"] = 0x40000;
		g.Form(bolt);
		g.Form(Spell("Mod.esp|503", "ModAbility", "Ability", json::array(), 0));
		// Its editor ID contains fire and its effect is the fire one, so it would show up in
		// several selections if the scan did not skip deleted spells.
		auto gone = Spell("Skyrim.esm|504", "GoneFire", "Gone", json::array({ Effect("Skyrim.esm|400", 1, 1) }), 1);
		gone["deleted"] = true;
		g.Form(gone);
		g.Settings(kSettings);
	}

	// The spells whose cost the line set to 77.
	std::set<std::string> Marked(const HostGame& g)
	{
		std::set<std::string> marked;
		for (const auto& f : g.dump["forms"]) {
			// The type is tested first because reading a missing key from a const JSON object is
			// not allowed, and other forms need not have a cost.
			if (f["type"] == "SPEL" && f["cost"] == 77) {
				marked.insert(f["id"].get<std::string>());
			}
		}
		return marked;
	}
}

TEST(SpellEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
	};
	// Editor IDs are compared without case, so FIRE finds ModFirebolt. The plugin filter narrows
	// the effect filter: Flames has the same effect but lies in Skyrim.esm. The flag and effect
	// filters add up instead: the flag brings in 502 and the effect 501. The exclusion takes
	// Healing out again after heal has matched it.
	const Case cases[] = {
		{ "baseCost=77", { "Skyrim.esm|500", "Skyrim.esm|501", "Mod.esp|502", "Mod.esp|503" } },
		{ "filterBySpells=Skyrim.esm|504:baseCost=77", { "Skyrim.esm|504" } },
		{ "filterByEditorIdContains=FIRE:baseCost=77", { "Mod.esp|502" } },
		{ "filterByEditorIdContainsOr=heal,flam:filterByEditorIdContainsExcluded=heal:baseCost=77", { "Skyrim.esm|500" } },
		{ "filterByModNames=Mod.esp:filterByMgefs=Skyrim.esm|400:baseCost=77", { "Mod.esp|502" } },
		{ "filterByKeywords=MagicDamageFire:filterByCastingPerk=Skyrim.esm|200:baseCost=77", { "Skyrim.esm|500" } },
		{ "filterByFlags=instantcast:filterByMgefsOr=Skyrim.esm|401:baseCost=77", { "Skyrim.esm|501", "Mod.esp|502" } },
		// The school of the first effect; a first entry that is null lets the spell pass.
		{ "restrictToSchool=Restoration:baseCost=77", { "Skyrim.esm|501", "Mod.esp|502", "Mod.esp|503" } },
		{ "restrictToCastingType=concentration,constantEffect:baseCost=77", { "Skyrim.esm|500", "Skyrim.esm|501", "Mod.esp|503" } },
	};
	// A fresh game per line keeps the cost of 77 from carrying over.
	for (const auto& c : cases) {
		HostGame g;
		BuildGame(g);
		g.Config("spell/a.ini", std::string(c.line) + "\n");
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(Marked(g), c.patched) << c.line;
	}
}

TEST(SpellEndToEnd, ChangesInOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// The file is named after a loaded plugin and is therefore read. In the added effect, x is no
	// number for the cost; the log then shows 5.8730946, which is the base cost 1 times 5 to the
	// power 1.1.
	g.Config("spell/Skyrim.esm.ini",
		"filterBySpells=Skyrim.esm|500:mgefsToAdd=Skyrim.esm|401~5~0~0~x:mgefsToChange=Skyrim.esm|400~null~3~2~1.5:"
		"fullName=~Flames: Warm~:castType=FireAndForget:equipSlot=Skyrim.esm|300:chargeTime=0.50:setFlags=NoAbsorb\n"
		"filterBySpells=Mod.esp|502:clear=false:mgefsToRemove=Skyrim.esm|400:halfCostPerk=Skyrim.esm|200:removeFlags=InstantCast\n");
	// This name belongs to a plugin the game does not have, so the file is skipped. If it were
	// read, its line without filters would mark the live spells with 77.
	g.Config("spell/Off.esp.ini", "baseCost=77\n");
	ASSERT_TRUE(g.Run());
	EXPECT_TRUE(Marked(g).empty());
	const auto& flames = g.Dumped("Skyrim.esm|500");
	EXPECT_EQ(flames["name"], "Flames: Warm");
	// The size is asserted first because the next lines index into the list.
	ASSERT_EQ(flames["effects"].size(), 2U);
	// An added effect moves to the first position, which pushes the original fire effect to index
	// 1.
	EXPECT_EQ(flames["effects"][0]["effect"], "Skyrim.esm|401");
	EXPECT_EQ(flames["effects"][0]["duration"], 0);
	// The null keeps the magnitude of 8, and the factor 1.5 then makes it 12.
	EXPECT_EQ(flames["effects"][1]["magnitude"], 12);
	EXPECT_EQ(flames["effects"][1]["duration"], 3);
	EXPECT_EQ(flames["effects"][1]["area"], 2);
	EXPECT_EQ(flames["castingType"], 1);
	EXPECT_EQ(flames["equipSlot"], "Skyrim.esm|300");
	EXPECT_EQ(flames["chargeTime"], 0.5);
	EXPECT_EQ(flames["spellFlags"], 0x200000);
	const auto& bolt = g.Dumped("Mod.esp|502");
	// The clear key empties the list even with false as its value. The removal that follows finds
	// nothing and so leaves no log line.
	EXPECT_EQ(bolt["effects"], json::array());
	EXPECT_EQ(bolt["castingPerk"], "Skyrim.esm|200");
	EXPECT_EQ(bolt["spellFlags"], 0);
	// The prefix 01 in 01000502 is the place of Mod.esp in the load order. The charge time is
	// printed as written in the config, 0.50, and the spell carries its new name from the fullname
	// change on.
	EXPECT_THAT(g.ChangeLines(),
		ElementsAre("spell 00000500 Flames added effect 00000401 Restore Health magitude 5 duration 0 area 0 cost 5.8730946",
			"spell 00000500 Flames added effect 00000401 Restore Health moved to first position",
			"spell 00000500 Flames changed duration of 00000400 Fire Damage to 3", "spell 00000500 Flames changed area of 00000400 Fire Damage to 2",
			"spell 00000500 Flames changed(multiplied) magnitude of 00000400 Fire Damage to 12",
			"spell formid: 00000500 Flames changed fullname to Flames: Warm", "spell formid: 00000500 Flames: Warm changed castingType to fireandforget",
			"spell formid: 00000500 Flames: Warm changed equipslot to 00000300", "spell formid: 00000500 Flames: Warm changed chargeTime to 0.50",
			"spell formid: 00000500 Flames: Warm flag enabled noabsorb", "spell formid: 01000502 Firebolt cleared all mgefs",
			"spell formid: 01000502 Firebolt changed halfCostPerk 00000200", "spell formid: 01000502 Firebolt flag disabled instantcast"));
}
}
}
