// The weapon patcher end to end: the host runs a small game folder, the log
// and the dumped forms are checked.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_weapon_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using json = nlohmann::ordered_json;

namespace
{
	// Shared by the tests through BuildGame; a test that needs other switches calls Settings again
	// afterwards.
	const char* kSettings = "[Log]\niEnablelog=1\n[Patcher]\niEnableWeaponPatching=1\n";

	// The fields must form a JSON object. They are written over the four base keys one by one, so
	// a caller could even replace the name or type, and fields left out keep the host's defaults.
	json Weapon(const std::string& id, const std::string& editorID, const std::string& name, json fields)
	{
		json w{ { "type", "WEAP" }, { "id", id }, { "editorId", editorID }, { "name", name } };
		for (const auto& [key, value] : fields.items()) {
			w[key] = value;
		}
		return w;
	}

	// The template source: a value in every field a template hands over.
	json TemplateBlade()
	{
		// Numbers differ from what the other weapons start with, and neighbouring sound fields
		// alternate between 300 and 301, so a copy that misses a field or swaps two of them shows
		// up. A field added to what a template hands over needs a value here too, or its copy is
		// not really tested.
		return Weapon("Skyrim.esm|A10", "TemplateBlade", "Template Blade",
			{ { "keywords", { "Skyrim.esm|101", "Skyrim.esm|102" } }, { "damage", 21 }, { "weight", 18 }, { "value", 900 },
				{ "enchantment", "Skyrim.esm|700" }, { "enchantmentAmount", 500 }, { "enchantmentCastingType", 2 },
				{ "descriptionChunkOffset", 77 }, { "speed", 0.75 }, { "reach", 1.3 }, { "rangeMin", 10 }, { "rangeMax", 20 },
				{ "animationAttackMult", 1.1 }, { "stagger", 1.1 }, { "hitBehavior", 3 }, { "skill", 7 }, { "resist", 40 },
				{ "weaponFlags", 0x21 }, { "weaponFlags2", 0x10 }, { "vatsChance", 5 }, { "attackAnimation", 9 }, { "animationType", 5 },
				{ "rangedData", { { "projectileOverride", nullptr }, { "sightFOV", 60 }, { "fireRate", 1 }, { "numProjectiles", 1 } } },
				{ "critDamage", 10 }, { "critPercentMult", 1.5 }, { "critFlags", 1 }, { "critEffect", "Skyrim.esm|710" },
				{ "minX", -5 }, { "minY", -6 }, { "minZ", -7 }, { "maxX", 5 }, { "maxY", 60 }, { "maxZ", 7 },
				{ "attackSound", "Skyrim.esm|300" }, { "attackSound2D", "Skyrim.esm|301" }, { "attackLoopSound", "Skyrim.esm|300" },
				{ "attackFailSound", "Skyrim.esm|301" }, { "idleSound", "Skyrim.esm|300" }, { "equipSound", "Skyrim.esm|301" },
				{ "unequipSound", "Skyrim.esm|300" }, { "pickupSound", "Skyrim.esm|301" }, { "putdownSound", "Skyrim.esm|300" },
				{ "soundLevel", 3 }, { "impactDataSet", "Skyrim.esm|401" }, { "blockBashImpactDataSet", "Skyrim.esm|400" },
				{ "altBlockMaterialType", "Skyrim.esm|500" }, { "equipSlot", "Skyrim.esm|601" }, { "firstPersonModel", "Skyrim.esm|202" },
				{ "templateWeapon", "Skyrim.esm|A00" }, { "destructibleData", { { "health", 50 }, { "numStages", 2 } } },
				{ "messageIcon", "Icons\\Blade.dds" }, { "model", "Weapons\\Blade.nif" },
				{ "alternateTextures", json::array({ { { "textureSet", "Skyrim.esm|800" }, { "name3D", "Blade" }, { "index3D", 2 } } }) },
				{ "modelAddons", { 4, 9 } } });
	}

	// Eight weapons over three loaded plugins (one light) and one that is not loaded.
	void BuildGame(HostGame& g)
	{
		// The order fixes the form IDs in the log: Skyrim.esm gives 00, Mod.esp 01 and the light
		// plugin FE000. Off.esp is known to the game but not loaded, so conditions and config
		// files that name it fail.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.Plugin("Light.esl", true);
		g.Plugin("Off.esp", false, false);
		// Editor ID filters and the log lines of the bounds both depend on this; one test below
		// switches it off again.
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwA" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwB" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "KwC" } });
		for (const char* id : { "Skyrim.esm|200", "Skyrim.esm|201", "Skyrim.esm|202" }) {
			g.Form({ { "type", "STAT" }, { "id", id } });
		}
		// The editor IDs let a line name a sound without its plugin and number, as
		// attackFailSound=SwordEquip does.
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|300" }, { "editorId", "SwordEquip" } });
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|301" }, { "editorId", "SwordUnequip" } });
		g.Form({ { "type", "IPDS" }, { "id", "Skyrim.esm|400" } });
		g.Form({ { "type", "IPDS" }, { "id", "Skyrim.esm|401" } });
		g.Form({ { "type", "MATT" }, { "id", "Skyrim.esm|500" } });
		g.Form({ { "type", "EQUP" }, { "id", "Skyrim.esm|600" } });
		g.Form({ { "type", "EQUP" }, { "id", "Skyrim.esm|601" } });
		g.Form({ { "type", "ENCH" }, { "id", "Skyrim.esm|700" } });
		g.Form({ { "type", "SPEL" }, { "id", "Skyrim.esm|710" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|800" } });
		// An armor is a real form of the wrong type, for the keys that expect another weapon.
		g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|900" } });

		// Damage 7, critical damage 3, speed 1 and weight 9 are the starting numbers for much of
		// the arithmetic below; changing them changes the expected results there.
		g.Form(Weapon("Skyrim.esm|A00", "IronSword", "Iron Sword",
			{ { "keywords", { "Skyrim.esm|100" } }, { "animationType", 1 }, { "skill", 6 }, { "firstPersonModel", "Skyrim.esm|200" },
				{ "damage", 7 }, { "critDamage", 3 }, { "speed", 1 }, { "weight", 9 }, { "value", 25 }, { "equipSound", "Skyrim.esm|300" },
				{ "unequipSound", "Skyrim.esm|301" }, { "enchantment", "Skyrim.esm|700" }, { "equipSlot", "Skyrim.esm|600" } }));
		g.Form(Weapon("Skyrim.esm|A01", "HuntingBow", "Hunting Bow",
			{ { "keywords", { "Skyrim.esm|101" } }, { "animationType", 7 }, { "skill", 8 }, { "firstPersonModel", "Skyrim.esm|201" },
				{ "damage", 7 }, { "speed", 1 }, { "weight", 7 }, { "value", 50 } }));
		// The bit in weaponFlags2 is what boundweapon tests. The weapon shares KwA with the Iron
		// Sword and KwB with the bow, so lists that need both keywords and lists that need one
		// give different results.
		g.Form(Weapon("Skyrim.esm|A02", "BoundSword", "Bound Sword",
			{ { "keywords", { "Skyrim.esm|100", "Skyrim.esm|101" } }, { "animationType", 1 }, { "skill", 6 }, { "weaponFlags2", 0x2000 },
				{ "speed", 1 } }));
		// It holds KwA, so a keyword scan that failed to skip deleted weapons would select it.
		g.Form(Weapon("Skyrim.esm|A03", "DeletedAxe", "Deleted Axe", { { "keywords", { "Skyrim.esm|100" } }, { "deleted", true } }));
		g.Form(Weapon("Mod.esp|A00", "ModCrossbow", "Mod Crossbow",
			{ { "keywords", { "Skyrim.esm|102" } }, { "animationType", 9 }, { "skill", 8 } }));
		g.Form(Weapon("Light.esl|A01", "LightStaff", "Light Staff", { { "animationType", 8 }, { "skill", 20 } }));
		// The skill of -1 stands for no skill at all and matters for restrictions with a name that
		// is not recognized.
		g.Form(Weapon("Light.esl|A02", "Fists", "Fists", { { "animationType", 0 }, { "skill", -1 } }));
		g.Form(TemplateBlade());
		g.Settings(kSettings);
	}

	long Count(const std::vector<std::string>& lines, const std::string& line)
	{
		return std::count(lines.begin(), lines.end(), line);
	}
}

TEST(WeaponEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		// May hold two config lines parted by a line break, to show how the first affects the
		// selection of the second.
		const char* lines;
		std::set<std::string> patched;
		// The number of exclusion lines in the log. A weapon that no filter selected, or that was
		// dropped earlier by another exclusion, is not counted.
		long excludedLines = 0;
	};
	// The seven weapons a scan can reach. The deleted axe is absent because only a direct list
	// gets to it.
	const std::set<std::string> allLive = { "Skyrim.esm|A00", "Skyrim.esm|A01", "Skyrim.esm|A02", "Mod.esp|A00", "Light.esl|A01",
		"Light.esl|A02", "Skyrim.esm|A10" };
	// Direct lists ignore the other filters and even a failed hasPlugins, which stops the scan
	// alone. In the scan, keyword filters narrow each other while different groups add up. The two
	// skill keys know different names: filterBySkills takes Marksman and restrictToSkills takes
	// archery. With a name it does not know, restrictToSkills selects the weapon whose skill is
	// -1. Unknown keywords are left out of an AND list as long as another entry remains.
	const Case cases[] = {
		{ "value=77", allLive },
		{ "filterByWeapons=Skyrim.esm|A03:value=77", { "Skyrim.esm|A03" } },
		{ "filterByWeapons=Skyrim.esm|A00:filterByModNames=Mod.esp:value=77", { "Skyrim.esm|A00" } },
		{ "filterByModNames=Mod.esp:value=77", { "Mod.esp|A00" } },
		{ "hasPlugins=Off.esp:filterByWeapons=Skyrim.esm|A01:filterByKeywords=KwA:value=77", { "Skyrim.esm|A01" } },
		{ "hasPluginsOr=Off.esp,LIGHT.ESL:filterByKeywords=KwB:value=77", { "Skyrim.esm|A01", "Skyrim.esm|A02", "Skyrim.esm|A10" } },
		// Each filter group on its own.
		{ "filterByAnimationTypeOr=Bow, CROSSBOW:value=77", { "Skyrim.esm|A01", "Mod.esp|A00" } },
		{ "filterByAnimationTypeOr=longbow:value=77", {} },
		{ "filterByFirstPersonModelOr=Skyrim.esm|100,Skyrim.esm|201:value=77", { "Skyrim.esm|A01" } },
		{ "filterByFirstPersonModelOr=Skyrim.esm|202:value=77", { "Skyrim.esm|A10" } },
		{ "filterByFirstPersonModelOr=Skyrim.esm|200,Skyrim.esm|201:value=77", { "Skyrim.esm|A00", "Skyrim.esm|A01" } },
		{ "filterByFirstPersonModelOr=Skyrim.esm|A00:value=77", {} },
		{ "filterBySkills=Marksman:value=77", { "Skyrim.esm|A01", "Mod.esp|A00" } },
		{ "filterBySkills=Block,archery:value=77", {} },
		{ "filterBySkills=destruction,TwoHanded:value=77", { "Light.esl|A01", "Skyrim.esm|A10" } },
		{ "filterByEditorIdContains=sword:filterByEditorIdContainsExcluded=bound:value=77", { "Skyrim.esm|A00" } },
		{ "filterByEditorIdContainsOr=bow,staff:value=77", { "Skyrim.esm|A01", "Mod.esp|A00", "Light.esl|A01" } },
		{ "filterByKeywords=KwA:filterByKeywordsOr=KwB:value=77", { "Skyrim.esm|A02" } },
		{ "filterByKeywords=KwA,Missing:value=77", { "Skyrim.esm|A00", "Skyrim.esm|A02" } },
		{ "filterByKeywordsOr=KwA:filterByKeywordsExcluded=KwB:value=77", { "Skyrim.esm|A00" } },
		// Two OR entries no weapon holds both of.
		{ "filterByKeywordsOr=KwA,KwC:value=77", { "Skyrim.esm|A00", "Skyrim.esm|A02", "Mod.esp|A00", "Skyrim.esm|A10" } },
		// Groups combine by OR.
		{ "filterByAnimationTypeOr=staff:filterByKeywords=KwC:filterBySkills=onehanded:value=77",
			{ "Light.esl|A01", "Mod.esp|A00", "Skyrim.esm|A10", "Skyrim.esm|A00", "Skyrim.esm|A02" } },
		// Restrictions.
		{ "restrictToFlags=boundweapon:value=77", { "Skyrim.esm|A02" } },
		{ "restrictToFlags=BoundWeapon, anything:value=77", { "Skyrim.esm|A02" } },
		{ "restrictToFlags=anything, boundweapon:value=77", {} },
		{ "restrictToSkills=archery,Destruction:value=77", { "Skyrim.esm|A01", "Mod.esp|A00", "Light.esl|A01" } },
		{ "restrictToSkills=marksman:value=77", { "Light.esl|A02" } },
		// The weapon exclusion and its line.
		{ "filterByKeywords=KwA:filterByWeaponsExcluded=Skyrim.esm|A00,Skyrim.esm|A03:value=77", { "Skyrim.esm|A02" }, 1 },
		{ "filterByKeywords=KwA:filterByKeywordsExcluded=KwA:filterByWeaponsExcluded=Skyrim.esm|A00:value=77", {}, 0 },
		{ "filterByWeapons=Skyrim.esm|A00:filterByWeaponsExcluded=Skyrim.esm|A00:value=77", { "Skyrim.esm|A00" }, 0 },
		// Exclusions come before restrictions: both excluded weapons are reported.
		{ "filterByWeaponsExcluded=Skyrim.esm|A00,Light.esl|A02:restrictToSkills=onehanded:value=77", { "Skyrim.esm|A02" }, 2 },
		// A later line sees what an earlier one changed.
		{ "filterByWeapons=Light.esl|A02:keywordsToAdd=KwC\nfilterByKeywords=KwC:value=77", { "Light.esl|A02", "Mod.esp|A00", "Skyrim.esm|A10" } },
		{ "filterByWeapons=Skyrim.esm|A00:keywordsToRemove=KwA\nfilterByKeywords=KwA:value=77", { "Skyrim.esm|A02" } },
		{ "filterByKeywordsOr=KwA:keywordsToRemove=KwA\nfilterByKeywordsOr=KwA:value=77", {} },
		// A scan narrowed by keywords or plugins selects what a full scan
		// selects: a keyword list that names nothing never holds, also beside a
		// group the index cannot narrow.
		{ "filterByKeywords=Missing:filterBySkills=onehanded:value=77", { "Skyrim.esm|A00", "Skyrim.esm|A02" } },
		{ "filterByKeywords=Missing:filterByEditorIdContains=zzz:value=77", {} },
		{ "filterByKeywordsOr=Skyrim.esm|300:filterByAnimationTypeOr=longbow:value=77", {} },
		{ "filterByModNames=Light.esl:filterBySkills=destruction:value=77", { "Light.esl|A01" } },
		{ "filterByModNames=Mod.esp,Light.esl:filterByKeywordsOr=KwC:value=77", { "Mod.esp|A00" } },
	};
	// Each case starts from an unpatched game, since both the 77 and changed keywords would
	// distort the next selection.
	for (const auto& c : cases) {
		HostGame g;
		BuildGame(g);
		g.Config("weapon/a.ini", std::string(c.lines) + "\n");
		ASSERT_TRUE(g.Run()) << c.lines;
		EXPECT_EQ(g.Marked("WEAP"), c.patched) << c.lines;
		// The whole text of the line must match, so other info lines do not disturb the count.
		EXPECT_EQ(Count(g.Messages("info"), "Weapon Excluded."), c.excludedLines) << c.lines;
	}
}

TEST(WeaponEndToEnd, DirectListAndScanPatchTheSameWeaponTwice)
{
	HostGame g;
	BuildGame(g);
	// The Iron Sword is both listed and matched by KwA, so its speed goes from 1 to 2 to 4. The
	// Bound Sword is found by the scan alone and stops at 2.
	g.Config("weapon/a.ini", "filterByWeapons=Skyrim.esm|A00:filterByKeywords=KwA:speedMult=2\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|A00")["speed"], 4);
	EXPECT_EQ(g.Dumped("Skyrim.esm|A02")["speed"], 2);
	// The direct list runs before the scan, hence both Iron Sword lines come first: one from the
	// list, one from the scan.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("weapon formid: 00000A00 Iron Sword multiplied by 2 total 2",
							  "weapon formid: 00000A00 Iron Sword multiplied by 2 total 4",
							  "weapon formid: 00000A02 Bound Sword multiplied by 2 total 2"));
}

TEST(WeaponEndToEnd, NumbersInBlockOrder)
{
	HostGame g;
	BuildGame(g);
	// Plain weapons of damage 7, critical damage 7 and value 3, one per case.
	for (int i = 0; i < 20; ++i) {
		// The number is written in hexadecimal, so the weapons run from B00 to B13. There must be
		// at least as many as there are cases below, because case i is applied to weapon i.
		g.Form(Weapon(fmt::format("Skyrim.esm|B{:02X}", i), "", fmt::format("W{}", i),
			{ { "damage", 7 }, { "critDamage", 7 }, { "value", 3 }, { "speed", 1 }, { "weight", 2 } }));
	}
	struct Case
	{
		const char* change;
		const char* field;
		json expected;
	};
	// Damage is cut to a whole number and stored in 16 bits without sign: 70000 - 65536 is 4464,
	// and -1 becomes 65535. Critical damage is cut too, 7 times 0.5 giving 3, and 7 - 8 wraps to
	// 65535. The value multiplier rounds instead, 3 times 0.5 giving 2. Bounds are signed 16-bit
	// numbers, so 40000 becomes 40000 - 65536 = -25536. A result outside the 32-bit range is
	// dropped before any of this, which leaves the old number.
	const Case cases[] = {
		{ "attackDamage=12.9", "damage", 12 },
		{ "attackDamage=-1", "damage", 65535 },
		{ "attackDamage=70000", "damage", 4464 },
		{ "attackDamage=-2147483648", "damage", 0 },
		// Not a 32-bit integer before truncation, or no number: no change.
		{ "attackDamage=3e9", "damage", 7 },
		{ "attackDamage=-3e9", "damage", 7 },
		{ "attackDamage=1e40", "damage", 7 },
		{ "attackDamage=nan", "damage", 7 },
		{ "attackDamageMult=1e30", "damage", 7 },
		{ "critDamageMult=0.5", "critDamage", 3 },
		{ "critDamageToAdd=-8", "critDamage", 65535 },
		{ "critDamage=inf", "critDamage", 7 },
		{ "valueMult=0.5", "value", 2 },
		{ "value=12.9", "value", 12 },
		{ "value=99999999999", "value", 3 },
		{ "valueMult=1e30", "value", 3 },
		{ "enchantAmount=70000", "enchantmentAmount", 4464 },
		{ "speed=abc:reach=2", "speed", 1 },
		{ "weightMult=-0.5", "weight", -1 },
		{ "minY=40000", "minY", -25536 },
	};
	std::string config;
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		// One line per case, each listing its own weapon, so a single run covers the table without
		// the cases touching each other.
		config += fmt::format("filterByWeapons=Skyrim.esm|B{:02X}:{}\n", i, cases[i].change);
	}
	g.Config("weapon/a.ini", config);
	ASSERT_TRUE(g.Run());
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		EXPECT_EQ(g.Dumped(fmt::format("Skyrim.esm|B{:02X}", i))[cases[i].field], cases[i].expected) << cases[i].change;
	}
	// Index 17 is B11 in hexadecimal, the case with speed=abc. A number that cannot be read skips
	// only its own key; the reach on the same line is still set.
	EXPECT_EQ(g.Dumped("Skyrim.esm|B11")["reach"], 2);
}

TEST(WeaponEndToEnd, ValueBlocksWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// Damage runs 10, then 10 + 5 = 15, then 15 times 2 = 30. Critical damage starts from the
	// sword's own 3: 3 + 1 = 4, then 8. The weight is 5 times 2, and the value 10 times 1.25 =
	// 12.5, rounded to 13.
	g.Config("weapon/a.ini",
		"filterByWeapons=Skyrim.esm|A00:attackDamage=10:attackDamageToAdd=5:attackDamageMult=2:critDamageToAdd=1:critDamageMult=2:"
		"critPercentMult=1.5:reach=0.8:rangeMin=5:rangeMax=9:stagger=0.5:weight=5:weightMult=2:value=10:valueMult=1.25:enchantAmount=12:"
		"minX=-20:maxX=20:minZ=abc\n"
		"filterByWeapons=Skyrim.esm|A01:attackDamage=10:attackDamageMult=1.5:critDamageSetToBase=yes:critDamage= \n");
	ASSERT_TRUE(g.Run());
	const auto& a = g.Dumped("Skyrim.esm|A00");
	EXPECT_EQ(a["damage"], 30);
	EXPECT_EQ(a["critDamage"], 8);
	EXPECT_EQ(a["weight"], 10);
	EXPECT_EQ(a["value"], 13);
	EXPECT_EQ(a["minX"], -20);
	EXPECT_EQ(a["maxX"], 20);
	// Text without a number leaves the bound as it was, although the log line for minZ is still
	// written.
	EXPECT_EQ(a["minZ"], 0);
	const auto& b = g.Dumped("Skyrim.esm|A01");
	EXPECT_EQ(b["damage"], 15);
	// The base damage is copied after attackDamage=10 but before the multiplier, so this is 10
	// while the damage ends at 15. The blank critDamage key after it does not replace the copy and
	// logs nothing.
	EXPECT_EQ(b["critDamage"], 10);
	// The damage multiplier comes after stagger, well behind the damage setters, and both setters
	// for weight and value come before their multipliers. The bound lines print the editor ID
	// where the others print the name, and they repeat the config text, as with abc.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("weapon formid: 00000A00 Iron Sword changed damage 10",
							  "weapon formid: 00000A00 Iron Sword added damage 5 total 15",
							  "weapon formid: 00000A00 Iron Sword added critDamage 1 total 4",
							  "weapon formid: 00000A00 Iron Sword multiplied critDamage by 2 total 8",
							  "weapon formid: 00000A00 Iron Sword changed critPercentMult 1.5",
							  "weapon formid: 00000A00 Iron Sword changed reach 0.8",
							  "weapon formid: 00000A00 Iron Sword changed rangeMin 5",
							  "weapon formid: 00000A00 Iron Sword changed rangeMax 9",
							  "weapon formid: 00000A00 Iron Sword changed stagger 0.5",
							  "weapon formid: 00000A00 Iron Sword multiplied attackDamage to 30",
							  "weapon formid: 00000A00 Iron Sword changed weight 5",
							  "weapon formid: 00000A00 Iron Sword changed value 10",
							  "weapon formid: 00000A00 Iron Sword multiplied weight 10",
							  "weapon formid: 00000A00 Iron Sword multiplied value 13",
							  "weapon formid: 00000A00 Iron Sword changed enchantAmount 12",
							  "weapon formid: 00000A00 IronSword changed minX to -20",
							  "weapon formid: 00000A00 IronSword changed minZ to abc",
							  "weapon formid: 00000A00 IronSword changed maxX to 20",
							  "weapon formid: 00000A01 Hunting Bow changed damage 10",
							  "weapon formid: 00000A01 Hunting Bow set critDamage 10 to weapon base damage",
							  "weapon formid: 00000A01 Hunting Bow multiplied attackDamage to 15"));
}

TEST(WeaponEndToEnd, BoundLinesWithoutTheEditorIDProvider)
{
	HostGame g;
	BuildGame(g);
	// Set after BuildGame, which turns the provider on, and before Run, which uses it.
	g.data["editorIdProvider"] = false;
	g.Config("weapon/a.ini", "filterByWeapons=Skyrim.esm|A00:maxZ=4\nfilterByEditorIdContains=sword:value=77\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|A00")["maxZ"], 4);
	// With no editor IDs to compare, the sword filter matches nothing, so the second line changes
	// no weapon.
	EXPECT_THAT(g.Marked("WEAP"), IsEmpty());
	// The two spaces are the place of the empty editor ID. The bound itself is still changed,
	// since the line lists the weapon by form ID.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("weapon formid: 00000A00  changed maxZ to 4"));
}

TEST(WeaponEndToEnd, FormReferencesAndNullRules)
{
	HostGame g;
	BuildGame(g);
	// Lower-case null clears a sound or the enchantment. Upper-case NULL clears a sound too, but
	// leaves the enchantment alone. A sound can be named by editor ID, and a form of another type,
	// such as a keyword for an enchantment, is passed over.
	g.Config("weapon/a.ini",
		"filterByWeapons=Skyrim.esm|A00:impactDataSet=Skyrim.esm|401:equipSound=null:attackFailSound=SwordEquip:objectEffect=null:"
		"modelFirstPerson=Skyrim.esm|202:altBlockMaterialType=Skyrim.esm|500:blockBashImpactDataSet=Skyrim.esm|400:"
		"equipSlot=Skyrim.esm|601:model=Weapons\\New.nif\n"
		// Wrong types and a case-sensitive null change nothing and log nothing.
		"filterByWeapons=Skyrim.esm|A01:impactDataSet=KwA:objectEffect=KwA:modelFirstPerson=Skyrim.esm|300:equipSlot=Skyrim.esm|400:"
		"attackFailSound=Skyrim.esm|X\n"
		"filterByWeapons=Skyrim.esm|A01:objectEffect=Skyrim.esm|700:unequipSound=NULL\n"
		"filterByWeapons=Skyrim.esm|A01:objectEffect=NULL\n");
	ASSERT_TRUE(g.Run());
	const auto& a = g.Dumped("Skyrim.esm|A00");
	EXPECT_EQ(a["impactDataSet"], "Skyrim.esm|401");
	EXPECT_EQ(a["equipSound"], nullptr);
	// Clearing equipSound does not touch its counterpart: the longer key name does not occur in
	// this line.
	EXPECT_EQ(a["unequipSound"], "Skyrim.esm|301");
	EXPECT_EQ(a["attackFailSound"], "Skyrim.esm|300");
	EXPECT_EQ(a["enchantment"], nullptr);
	EXPECT_EQ(a["firstPersonModel"], "Skyrim.esm|202");
	EXPECT_EQ(a["altBlockMaterialType"], "Skyrim.esm|500");
	EXPECT_EQ(a["blockBashImpactDataSet"], "Skyrim.esm|400");
	EXPECT_EQ(a["equipSlot"], "Skyrim.esm|601");
	EXPECT_EQ(a["model"], "Weapons\\New.nif");
	const auto& b = g.Dumped("Skyrim.esm|A01");
	EXPECT_EQ(b["impactDataSet"], nullptr);
	// The second line offers a sound as the first-person model, so the hunting bow keeps its own.
	EXPECT_EQ(b["firstPersonModel"], "Skyrim.esm|201");
	EXPECT_EQ(b["equipSlot"], nullptr);
	// The third line sets this enchantment and the fourth, with NULL in capitals, does not take it
	// away.
	EXPECT_EQ(b["enchantment"], "Skyrim.esm|700");
	EXPECT_EQ(b["unequipSound"], nullptr);
	EXPECT_EQ(b["equipSound"], nullptr);
	// The second config line leaves no trace here because none of its references fits its field.
	// For the bow, one unequipSound key gives two lines.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("weapon formid: 00000A00 Iron Sword changed impactDataSet 00000401",
							  "weapon formid: 00000A00 Iron Sword changed equipSound to null",
							  "weapon formid: 00000A00 Iron Sword changed attackFailSound 00000300",
							  "weapon formid: 00000A00 changed objectEffect null (none)",
							  "weapon formid: 00000A00 Iron Sword changed model path Weapons\\New.nif",
							  "weapon formid: 00000A00 Iron Sword changed first person model 00000202",
							  "weapon formid: 00000A00 Iron Sword changed altBlockMaterialType 00000500",
							  "weapon formid: 00000A00 Iron Sword changed blockBashImpactDataSet 00000400",
							  "weapon formid: 00000A00 Iron Sword changed equipSlot 00000601",
							  // The equipSound key is found inside unequipSound.
							  "weapon formid: 00000A01 Hunting Bow changed equipSound to null",
							  "weapon formid: 00000A01 Hunting Bow changed unequipSound to null",
							  "weapon formid: 00000A01 changed objectEffect 00000700 "));
}

TEST(WeaponEndToEnd, EquipSoundIsAlsoReadFromUnequipSound)
{
	HostGame g;
	BuildGame(g);
	// The search for equipSound takes the first place in the line where those letters occur,
	// whatever stands before them. With unequipSound in front, its value 301 is used and the later
	// equipSound=300 is not read. With equipSound in front, each key gets its own value.
	g.Config("weapon/a.ini",
		"filterByWeapons=Skyrim.esm|A01:unequipSound=Skyrim.esm|301\n"
		"filterByWeapons=Skyrim.esm|A02:unequipSound=Skyrim.esm|301:equipSound=Skyrim.esm|300\n"
		"filterByWeapons=Light.esl|A01:equipSound=Skyrim.esm|300:unequipSound=Skyrim.esm|301\n");
	ASSERT_TRUE(g.Run());
	struct Expected
	{
		const char* id;
		const char* equip;
		const char* unequip;
	};
	// The first two weapons end alike although only the second line has an equipSound key of its
	// own; the third shows the order that keeps the two values apart.
	for (const auto& e : { Expected{ "Skyrim.esm|A01", "Skyrim.esm|301", "Skyrim.esm|301" },
			 Expected{ "Skyrim.esm|A02", "Skyrim.esm|301", "Skyrim.esm|301" }, Expected{ "Light.esl|A01", "Skyrim.esm|300", "Skyrim.esm|301" } }) {
		EXPECT_EQ(g.Dumped(e.id)["equipSound"], e.equip) << e.id;
		EXPECT_EQ(g.Dumped(e.id)["unequipSound"], e.unequip) << e.id;
	}
}

TEST(WeaponEndToEnd, NamesFlagsKeywordsAndText)
{
	HostGame g;
	BuildGame(g);
	// Names are read without case. Flags are set before they are removed, so cantdrop is switched
	// on and off again within one line. A second entry in animationType or a name that skillType
	// does not know brings a warning, while unknown hit types and sound levels are ignored
	// silently.
	g.Config("weapon/a.ini",
		"filterByWeapons=Skyrim.esm|A00:weaponHitType=ExplodeOnly:soundLevel=VeryLoud:animationType=bow, sword:skillType=Block:"
		"setFlags=cantdrop, nonplayable:removeFlags=cantdrop:keywordsToAdd=KwA,KwB:keywordsToRemove=KwC:fullName=~Blade: Mk II~\n"
		"filterByWeapons=Skyrim.esm|A01:weaponHitType=EXPLODE:soundLevel=deafening:skillType=archery:setFlags=HasScope, none, :"
		"removeFlags=bogus\n"
		"filterByWeapons=Skyrim.esm|A02:weaponHitType=no:soundLevel=quiet\n"
		"filterByWeapons=Mod.esp|A00:weaponHitType=sideways\n");
	ASSERT_TRUE(g.Run());
	const auto& a = g.Dumped("Skyrim.esm|A00");
	EXPECT_EQ(a["hitBehavior"], 2);
	EXPECT_EQ(a["soundLevel"], 3);
	// Bow gives 7. The second entry, sword, is not a known name and does not undo the first.
	EXPECT_EQ(a["animationType"], 7);
	EXPECT_EQ(a["skill"], 9);
	// Only nonplayable is left after cantdrop has been removed.
	EXPECT_EQ(a["weaponFlags"], 0x80);
	EXPECT_EQ(a["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|101" }));
	EXPECT_EQ(a["name"], "Blade: Mk II");
	const auto& b = g.Dumped("Skyrim.esm|A01");
	EXPECT_EQ(b["hitBehavior"], 2);
	// The level deafening is unknown, so the bow keeps its 0.
	EXPECT_EQ(b["soundLevel"], 0);
	// This is the skill the bow started with; archery only produced the warning.
	EXPECT_EQ(b["skill"], 8);
	// HasScope is the one entry that sets a bit; none and the blank entry after the last comma add
	// nothing.
	EXPECT_EQ(b["weaponFlags"], 0x04);
	EXPECT_EQ(g.Dumped("Skyrim.esm|A02")["hitBehavior"], 3);
	EXPECT_EQ(g.Dumped("Skyrim.esm|A02")["soundLevel"], 4);
	EXPECT_EQ(g.Dumped("Mod.esp|A00")["hitBehavior"], 0);
	EXPECT_THAT(g.Messages("warning"), ElementsAre("Invalid set flag: sword", "Invalid set flag: archery"));
	// The line has no entry for adding KwA, which the sword already holds, but it has one for
	// removing KwC, which the sword never had. The keyword lines also leave out the weapon's name.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("weapon formid: 00000A00 Iron Sword changed hit behavior to explode only",
							  "weapon formid: 00000A00 Iron Sword changed sound level to very load",
							  "weapon formid: 00000A00 added keyword 00000101 KwB ",
							  "weapon formid: 00000A00 removed keyword 00000102 KwC ",
							  "weapon formid: 00000A00 Iron Sword changed fullname to Blade: Mk II",
							  "weapon formid: 00000A00 Blade: Mk II set AnimationType bow",
							  "weapon formid: 00000A00 Blade: Mk II skill set to block",
							  "weapon formid: 00000A00 Blade: Mk II flag enabled cantdrop",
							  "weapon formid: 00000A00 Blade: Mk II flag enabled nonplayable",
							  "weapon formid: 00000A00 Blade: Mk II flag disabled cantdrop",
							  "weapon formid: 00000A01 Hunting Bow changed hit behavior to explode only",
							  "weapon formid: 00000A01 Hunting Bow flag enabled hasscope",
							  "weapon formid: 00000A02 Bound Sword changed hit behavior to no dismember or explode",
							  "weapon formid: 00000A02 Bound Sword changed sound level to quiet"));
}

TEST(WeaponEndToEnd, CopiesFromOtherWeapons)
{
	HostGame g;
	BuildGame(g);
	// Damage, keywords and skill differ from the Iron Sword's so that a mirror which copied too
	// much would be noticed. The null unequipSound tests the opposite: an empty source field must
	// still overwrite a filled one.
	g.Form(Weapon("Skyrim.esm|A20", "Mirror", "Mirror",
		{ { "model", "Weapons\\Mirror.nif" }, { "firstPersonModel", "Skyrim.esm|201" }, { "attackFailSound", "Skyrim.esm|300" },
			{ "equipSlot", "Skyrim.esm|601" }, { "impactDataSet", "Skyrim.esm|400" }, { "altBlockMaterialType", "Skyrim.esm|500" },
			{ "equipSound", "Skyrim.esm|301" }, { "unequipSound", nullptr }, { "messageIcon", "Icons\\Mirror.dds" },
			{ "animationAttackMult", 2 }, { "animationType", 6 }, { "attackAnimation", 4 },
			{ "rangedData", { { "projectileOverride", nullptr }, { "sightFOV", 45 }, { "fireRate", 2 }, { "numProjectiles", 3 } } },
			{ "damage", 99 }, { "keywords", { "Skyrim.esm|102" } }, { "skill", 7 } }));
	// The first three lines test the mirror, the template and the damage match. The fourth and the
	// last give references that are no weapon or do not exist, and the fifth runs two matches
	// after each other on the crossbow.
	g.Config("weapon/a.ini",
		"filterByWeapons=Skyrim.esm|A00:mirrorWeapon=Skyrim.esm|A20:model=Weapons\\Own.nif\n"
		"filterByWeapons=Skyrim.esm|A01:keywordsToAdd=KwA:weight=5:fullName=~Kept~:templateWeapon=Skyrim.esm|A10:skillType=block\n"
		"filterByWeapons=Skyrim.esm|A02:attackDamageMatch=Skyrim.esm|A10\n"
		"filterByWeapons=Skyrim.esm|A02:attackDamageMatch=Skyrim.esm|900\n"
		"filterByWeapons=Mod.esp|A00:acswMatch=Skyrim.esm|A10:dwMatch=Skyrim.esm|A20\n"
		"filterByWeapons=Light.esl|A01:mirrorWeapon=Skyrim.esm|900:templateWeapon=KwA:acswMatch=Missing:dwMatch=Skyrim.esm|X:"
		"attackDamageMatch=Skyrim.esm|X\n");
	ASSERT_TRUE(g.Run());

	// The mirror takes the model parts and some data; the later model key wins.
	const auto& m = g.Dumped("Skyrim.esm|A00");
	EXPECT_EQ(m["model"], "Weapons\\Own.nif");
	EXPECT_EQ(m["firstPersonModel"], "Skyrim.esm|201");
	EXPECT_EQ(m["attackFailSound"], "Skyrim.esm|300");
	EXPECT_EQ(m["equipSlot"], "Skyrim.esm|601");
	EXPECT_EQ(m["impactDataSet"], "Skyrim.esm|400");
	EXPECT_EQ(m["altBlockMaterialType"], "Skyrim.esm|500");
	EXPECT_EQ(m["equipSound"], "Skyrim.esm|301");
	// The Iron Sword started with sound 301 here, so the null was copied from the mirror.
	EXPECT_EQ(m["unequipSound"], nullptr);
	EXPECT_EQ(m["messageIcon"], "Icons\\Mirror.dds");
	EXPECT_EQ(m["animationAttackMult"], 2);
	EXPECT_EQ(m["animationType"], 6);
	EXPECT_EQ(m["attackAnimation"], 4);
	EXPECT_EQ(m["rangedData"], g.Dumped("Skyrim.esm|A20")["rangedData"]);
	// The sword keeps its own damage, keywords and skill; the mirror does not hand these over.
	EXPECT_EQ(m["damage"], 7);
	EXPECT_EQ(m["keywords"], json({ "Skyrim.esm|100" }));
	EXPECT_EQ(m["skill"], 6);

	// The template takes everything but the name, value, enchantment and its own template;
	// the later skill key wins.
	const auto& t = g.Dumped("Skyrim.esm|A01");
	// No config line selects the template weapon, so its dump after the run still shows the values
	// it was built with.
	const auto& source = g.Dumped("Skyrim.esm|A10");
	// The loop goes over whatever the dump of the template contains, so a field added to the dump
	// is compared without a change here. A field that a template must not hand over has to join
	// the exceptions. The weight of 5 and the added KwA from the same line are compared too: the
	// template runs later and replaces both.
	for (const auto& [key, value] : source.items()) {
		if (key == "id" || key == "editorId" || key == "name" || key == "value" || key == "enchantment" || key == "enchantmentAmount" ||
			key == "templateWeapon" || key == "skill" || key == "description") {
			continue;
		}
		EXPECT_EQ(t[key], value) << key;
	}
	EXPECT_EQ(t["name"], "Kept");
	EXPECT_EQ(t["value"], 50);
	EXPECT_EQ(t["enchantment"], nullptr);
	// The weapon points to the template itself, not to A00, the template's own template.
	EXPECT_EQ(t["templateWeapon"], "Skyrim.esm|A10");
	EXPECT_EQ(t["skill"], 9);

	// 21 comes from the third line. The fourth names an armor, which is logged and leaves the
	// damage as it is.
	EXPECT_EQ(g.Dumped("Skyrim.esm|A02")["damage"], 21);
	// acswMatch takes the critical data and speed; dwMatch after it the damage and weight.
	const auto& c = g.Dumped("Mod.esp|A00");
	EXPECT_EQ(c["critDamage"], 10);
	EXPECT_EQ(c["critPercentMult"], 1.5);
	EXPECT_EQ(c["critEffect"], "Skyrim.esm|710");
	EXPECT_EQ(c["speed"], 0.75);
	// acswMatch first sets the template's 21, and dwMatch then replaces it with the mirror's 99.
	EXPECT_EQ(c["damage"], 99);
	// The mirror was built without a weight, so dwMatch copies 0 over the 18 that acswMatch had
	// set.
	EXPECT_EQ(c["weight"], 0);
	// The expected value is the same weapon from a run without config lines, which shows that none
	// of the five bad references changed a field. The lambda returns a copy, so the result
	// outlives its local host. It uses EXPECT_TRUE because ASSERT_TRUE can only be used in a
	// function that returns nothing.
	EXPECT_EQ(g.Dumped("Light.esl|A01"), [] {
		HostGame fresh;
		BuildGame(fresh);
		EXPECT_TRUE(fresh.Run());
		return fresh.Dumped("Light.esl|A01");
	}());

	// Of the five bad references on the last line, only attackDamageMatch reports one. The line
	// for the bow's template already prints the name Kept, as the rename comes before the
	// template.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("weapon formid: 00000A00 Iron Sword mirrored weapon from 00000A20",
							  "weapon formid: 00000A00 Iron Sword changed model path Weapons\\Own.nif",
							  "weapon formid: 00000A01 Hunting Bow changed weight 5",
							  "weapon formid: 00000A01 added keyword 00000100 KwA ",
							  "weapon formid: 00000A01 Hunting Bow changed fullname to Kept",
							  "weapon formid: 00000A01 Kept changed templateWeapon 00000A10",
							  "weapon formid: 00000A01 Kept skill set to block",
							  "weapon formid: 00000A02 Bound Sword match weapon attack damage of weapon 00000A10 Template Blade",
							  "weapon formid: 00000A02 Bound Sword object is not an weapon Skyrim.esm|900",
							  "weapon formid: 01000A00 Mod Crossbow changed attackDamage, critical data, speed, weight to 00000A10 Template Blade",
							  "weapon formid: 01000A00 Mod Crossbow changed damage and weight to 00000A20 Mirror",
							  "weapon formid: FE000A01 Light Staff object is not an weapon Skyrim.esm|X"));
}

TEST(WeaponEndToEnd, TemplateListsStayIndependent)
{
	HostGame g;
	BuildGame(g);
	// The weapon takes the template's lists; then each side edits its own keywords.
	g.Config("weapon/a.ini",
		"filterByWeapons=Skyrim.esm|A01:templateWeapon=Skyrim.esm|A10\n"
		"filterByWeapons=Skyrim.esm|A01:keywordsToRemove=KwB\n"
		"filterByWeapons=Skyrim.esm|A10:keywordsToAdd=KwA\n"
		"filterByWeapons=Skyrim.esm|A10:keywordsToRemove=KwC\n");
	ASSERT_TRUE(g.Run());
	// The copied list was 101 and 102; without 101 only 102 is left.
	EXPECT_EQ(g.Dumped("Skyrim.esm|A01")["keywords"], json({ "Skyrim.esm|102" }));
	// The template still has 101, gains 100 at the end and loses 102, so the order shows what
	// happened to it.
	EXPECT_EQ(g.Dumped("Skyrim.esm|A10")["keywords"], json({ "Skyrim.esm|101", "Skyrim.esm|100" }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|A01")["alternateTextures"], g.Dumped("Skyrim.esm|A10")["alternateTextures"]);
	EXPECT_EQ(g.Dumped("Skyrim.esm|A01")["modelAddons"], json({ 4, 9 }));
}

TEST(WeaponEndToEnd, RunsThirdWithItsTimingLine)
{
	HostGame g;
	BuildGame(g);
	// This replaces the settings written by BuildGame. The ammo patcher is switched on as well, to
	// give the timing lines an order to check.
	g.Settings("[Log]\niEnablelog=0\n[Patcher]\niEnableWeaponPatching=1\niEnableAmmoPatching=1\n");
	g.Config("weapon/Skyrim.esm.ini", "value=77\n");
	g.Config("weapon/Off.esp.ini", "value=1\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Marked("WEAP").size(), 7U);
	// With the log switched off there are no debug lines, while the info lines, the timing among
	// them, are still written.
	EXPECT_THAT(g.Messages("debug"), IsEmpty());
	const auto info = g.Messages("info");
	std::vector<std::string> timing;
	// Other info lines may stand between the timing lines, so these are picked out by their common
	// text and keep their order.
	std::copy_if(info.begin(), info.end(), std::back_inserter(timing), [](const std::string& l) { return l.find("finished in") != std::string::npos; });
	// Asserted because the next two lines index into the list.
	ASSERT_EQ(timing.size(), 3U);
	EXPECT_THAT(timing[0], MatchesPattern(">{27} Ammo Patcher finished in [0-9.e-]+ seconds"));
	// The character class also accepts a dot, an e and a minus sign, because a short run may be
	// printed like 1.2e-05.
	EXPECT_THAT(timing[1], MatchesPattern(">{27} Weapon Patcher finished in [0-9.e-]+ seconds"));
}

// Keys run in block order, not in line order: a setter before its multiplier,
// a copy of the base damage before the critical-damage keys that override
// it, the mirror before the keys it shares, the template and the matches after
// every setter.
TEST(WeaponEndToEnd, SettersMultipliersAndCopiesInBlockOrder)
{
	struct Case
	{
		const char* changes;  // on the Iron Sword: damage 7, critical damage 3, speed 1, weight 9
		const char* field;
		json expected;
	};
	// Each key pair is written against its running order where that shows something. Speed is set
	// to 1.5 and then doubled to 3. For critical damage, the base 7 is copied first, so
	// critDamage=5 wins over it, and the other two keys give (7 + 1) times 2 = 16. An attack
	// damage of 10 is set before the copy, the multiplier comes after it. Template and matches run
	// last and replace the 3 or 10 set on the same line.
	const Case cases[] = {
		{ "speedMult=2:speed=1.5", "speed", 3 },
		{ "weightMult=2:weight=3", "weight", 6 },
		{ "critDamage=5:critDamageSetToBase=yes", "critDamage", 5 },
		{ "critDamageMult=2:critDamageToAdd=1:critDamageSetToBase=yes", "critDamage", 16 },
		{ "critDamageSetToBase=yes:attackDamage=10", "critDamage", 10 },
		{ "attackDamageMult=2:critDamageSetToBase=yes", "critDamage", 7 },
		{ "model=Own.nif:mirrorWeapon=Skyrim.esm|A10", "model", "Own.nif" },
		{ "weight=3:templateWeapon=Skyrim.esm|A10", "weight", 18 },
		{ "dwMatch=Skyrim.esm|A10:attackDamage=10", "damage", 21 },
		{ "acswMatch=Skyrim.esm|A10:speed=3", "speed", 0.75 },
	};
	for (const auto& c : cases) {
		// Adds the key pair to the failure message of each check in this round, including failures
		// reported inside the helpers.
		SCOPED_TRACE(c.changes);
		HostGame g;
		BuildGame(g);
		g.Config("weapon/a.ini", std::string("filterByWeapons=Skyrim.esm|A00:") + c.changes + "\n");
		ASSERT_TRUE(g.Run());
		EXPECT_EQ(g.Dumped("Skyrim.esm|A00")[c.field], c.expected);
	}
}
}
}
