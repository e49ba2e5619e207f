// The race patcher and the race-data load hook end to end: the host runs a
// small game folder (loading every race's data after the plugin's entry), the
// log and the dumped races and NPCs are checked.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_race_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::Contains;
using json = nlohmann::ordered_json;

namespace
{
	const char* kPatcher = "[Log]\niEnablelog=1\n[Patcher]\niEnableRacePatching=1\n";
	const char* kHook = "[Log]\niEnablelog=1\n[Patcher]\niEnableRaceHookPatching=1\n";

	const std::string kNord = "Skyrim.esm|200";
	const std::string kArgonian = "Skyrim.esm|201";
	const std::string kVampire = "Skyrim.esm|202";
	const std::string kModded = "Mod.esp|203";
	const std::string kDeleted = "Skyrim.esm|204";

	json Record(const std::string& event, int flags = 0)
	{
		return { { "event", event }, { "damageMult", 1 }, { "attackChance", 1 }, { "attackSpell", nullptr }, { "flags", flags },
			{ "attackAngle", 0 }, { "strikeAngle", 35 }, { "staggerOffset", 0 }, { "attackType", nullptr }, { "knockdown", 0 },
			{ "recoveryTime", 0 }, { "staminaMult", 1 } };
	}

	json Race(const std::string& id, const std::string& editorID, const std::string& name, json fields)
	{
		json race = { { "type", "RACE" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "startingHealth", 50 } };
		for (auto& [key, value] : fields.items()) {
			race[key] = value;
		}
		return race;
	}

	// Five races over two plugins (one deleted): models written with either
	// slash, default voices of one sex each, attack-data maps (one without,
	// one whose empty key is taken), and three NPCs: one sharing the Nord map,
	// one with its own, one without.
	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "ActorTypeNPC" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwBeast" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "VampireKw" } });
		g.Form({ { "type", "VTYP" }, { "id", "Skyrim.esm|700" }, { "editorId", "VoiceA" } });
		g.Form({ { "type", "VTYP" }, { "id", "Skyrim.esm|701" }, { "editorId", "VoiceB" } });
		g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|900" }, { "editorId", "SkinArmor" } });
		g.Form({ { "type", "WEAP" }, { "id", "Skyrim.esm|901" }, { "editorId", "Sword" } });
		g.Form({ { "type", "SPEL" }, { "id", "Skyrim.esm|500" }, { "editorId", "SpellA" }, { "name", "Spell A" } });
		g.Form({ { "type", "LVSP" }, { "id", "Skyrim.esm|501" }, { "editorId", "LevA" } });
		g.Form({ { "type", "SHOU" }, { "id", "Skyrim.esm|502" }, { "editorId", "ShoutA" }, { "name", "Shout A" } });
		g.Form(Race(kNord, "NordRace", "Nord",
			{ { "keywords", { "Skyrim.esm|100" } }, { "modelMale", "Actors\\Character\\Character Assets\\skeleton.nif" },
				{ "modelFemale", "Actors\\Character\\Character Assets Female\\skeleton_female.nif" },
				{ "defaultVoiceTypeMale", "Skyrim.esm|700" },
				{ "attackData", { { { "key", "bashStart" }, { "record", Record("bashStart", 2) } },
									{ { "key", "attackStart" }, { "record", Record("attackStart") } },
									{ { "key", "attackPower" }, { "record", nullptr } } } } }));
		g.Form(Race(kArgonian, "ArgonianRace", "Argonian",
			{ { "keywords", { "Skyrim.esm|101" } }, { "modelMale", "actors/character/character assets/skeletonbeast.nif" },
				{ "defaultVoiceTypeFemale", "Skyrim.esm|701" }, { "startingHealth", 40 },
				{ "attackData", { { { "key", "bashStart" }, { "record", Record("BASHSTART") } } } } }));
		g.Form(Race(kVampire, "NordRaceVampire", "Vampire Nord", { { "keywords", { "Skyrim.esm|100", "Skyrim.esm|102" } } }));
		g.Form(Race(kModded, "ModRace", "Modded",
			{ { "keywords", json::array() }, { "attackData", { { { "key", "" }, { "record", Record("old") } } } } }));
		auto deleted = Race(kDeleted, "GoneRace", "Gone", { { "keywords", json::array() } });
		deleted["deleted"] = true;
		g.Form(deleted);
		g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|1000" }, { "editorId", "Shares" }, { "race", kNord }, { "attackData", { { "race", kNord } } } });
		g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|1001" }, { "editorId", "OwnMap" }, { "race", kNord },
			{ "attackData", { { { "key", "bashStart" }, { "record", Record("bashStart") } } } } });
		g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|1002" }, { "editorId", "NoMap" }, { "race", kNord }, { "attackData", nullptr } });
	}

	bool RunLines(HostGame& g, const std::string& folder, const std::string& lines, const char* settings)
	{
		BuildGame(g);
		g.Settings(settings);
		g.Config(folder + "/a.ini", lines);
		return g.Run();
	}

	// Runs the host with further options; false (with a test failure) when it failed.
	bool RunWith(HostGame& g, const std::vector<std::string>& options)
	{
		g.hostArgs = options;
		return g.Run();
	}

	std::set<std::string> Marked(const HostGame& g)
	{
		std::set<std::string> marked;
		for (const auto& f : g.dump["forms"]) {
			if (f["type"] == "RACE" && f.value("baseMass", 0.0) == 77.0) {
				marked.insert(f["id"].get<std::string>());
			}
		}
		return marked;
	}

	// The change lines without the instruction's count line.
	std::vector<std::string> ChangeLines(const HostGame& g)
	{
		auto lines = g.ChangeLines();
		lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("races: "); }), lines.end());
		return lines;
	}

	// The record a race's map files under the key (null when none).
	json Entry(const json& form, const std::string& key)
	{
		for (const auto& entry : form["attackData"]) {
			if (entry["key"] == key) {
				return entry;
			}
		}
		return nullptr;
	}

	std::vector<std::string> Keys(const json& form)
	{
		std::vector<std::string> keys;
		for (const auto& entry : form["attackData"]) {
			keys.push_back(entry["key"]);
		}
		return keys;
	}
}

TEST(RaceEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
	};
	const Case cases[] = {
		{ "baseMass=77", { kNord, kArgonian, kVampire, kModded } },
		{ "filterByRaces=Skyrim.esm|200:baseMass=77", { kNord } },
		// The direct list tests nothing, deleted races included; the scan does not run.
		{ "filterByRaces=Skyrim.esm|204,Skyrim.esm|100:baseMass=77", { kDeleted } },
		{ "filterByRaces=Skyrim.esm|200:filterByRacesExcluded=Skyrim.esm|200:baseMass=77", { kNord } },
		{ "filterByKeywords=ActorTypeNPC:filterByRacesExcluded=Skyrim.esm|200:baseMass=77", { kVampire } },
		{ "filterByModNames=Mod.esp:baseMass=77", { kModded } },
		{ "filterByModNames=mod.esp:baseMass=77", {} },
		{ "filterByMaleModelContains=Actors\\Character\\:baseMass=77", { kNord, kArgonian } },
		{ "filterByMaleModelContains= ACTORS/character/Character Assets\\skeletonBEAST :baseMass=77", { kArgonian } },
		{ "filterByFemaleModelContains=female:baseMass=77", { kNord } },
		{ "filterByVoiceTypeOr=VoiceA:baseMass=77", { kNord } },
		{ "filterByVoiceTypeOr=Missing,VoiceB:baseMass=77", { kArgonian } },
		{ "filterByVoiceTypeOr=VoiceA,VoiceB:baseMass=77", { kNord, kArgonian } },
		{ "filterByKeywords=Missing,ActorTypeNPC:baseMass=77", { kNord, kVampire } },
		{ "filterByKeywords=Missing:baseMass=77", {} },
		{ "filterByKeywordsOr=KwBeast,VampireKw:baseMass=77", { kArgonian, kVampire } },
		{ "filterByEditorIdContainsExcluded=Vampire:baseMass=77", { kNord, kArgonian, kModded } },
		{ "filterByEditorIdContains=nord:filterByKeywordsExcluded=VampireKw:baseMass=77", { kNord } },
		{ "filterByEditorIdContainsOr=ARGONIAN,mod:baseMass=77", { kArgonian, kModded } },
		// Groups are ORed: the direct list in the scan, a model, a voice.
		{ "filterByRaces=Mod.esp|203:filterByVoiceTypeOr=VoiceB:baseMass=77", { kModded, kArgonian } },
	};
	for (const auto& c : cases) {
		HostGame g;
		ASSERT_TRUE(RunLines(g, "race", std::string(c.line) + "\n", kPatcher)) << c.line;
		EXPECT_EQ(Marked(g), c.patched) << c.line;
	}
}

TEST(RaceEndToEnd, AListedRaceTheScanSelectsIsPatchedTwice)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, "race",
		"filterByRaces=Skyrim.esm|200:filterByKeywords=KwBeast:startingHealthMult= 2\n"
		"filterByRaces=Skyrim.esm|202:startingHealthMult=2:startingStaminaMult = 3:startingMagickaMult=\t4\n",
		kPatcher));
	EXPECT_EQ(g.Dumped(kNord)["startingHealth"], 200);
	EXPECT_EQ(g.Dumped(kArgonian)["startingHealth"], 80);
	// The starting multipliers need a blank after '='.
	EXPECT_EQ(g.Dumped(kVampire)["startingHealth"], 50);
	EXPECT_THAT(ChangeLines(g), ElementsAre("race formid: 00000200 Nord multiplied startingHealth 100",
									  "race formid: 00000200 Nord multiplied startingHealth 200",
									  "race formid: 00000201 Argonian multiplied startingHealth 80",
									  "race formid: 00000202 Vampire Nord multiplied startingStamina 0"));
}

TEST(RaceEndToEnd, BlocksInTheirOrder)
{
	HostGame g;
	ASSERT_TRUE(RunLines(g, "race",
		"filterByRaces=Skyrim.esm|200:regenHealthMult=0:startingHealthMult= 1.5:startingHealth=100:baseMass=12abc:baseCarryweight=abc:"
		"keywordsToAdd=ActorTypeNPC,KwBeast,Skyrim.esm|900:keywordsToRemove=VampireKw:skin=Skyrim.esm|900:heightFemale=1.1:accelerationRate=2:"
		"decelerationRate=3:spellsToAdd=Skyrim.esm|500,Skyrim.esm|501:shoutsToAdd=Skyrim.esm|502:levSpellsToAdd=Skyrim.esm|501:"
		"keywordToAddIfKeywordsEIDDoesNotContain=xyz~ActorTypeNPC\n"
		"filterByRaces=Skyrim.esm|201:keywordToAddIfKeywordsEIDDoesNotContain=VAMPIRE~VampireKw,beast~ActorTypeNPC,~ActorTypeNPC,short\n"
		"filterByRaces=Mod.esp|203:keywordToAddIfKeywordsEIDDoesNotContain=~KwBeast\n"
		"filterByRaces=Skyrim.esm|202:spellsToRemove=Skyrim.esm|500:shoutsToRemove=Skyrim.esm|502:levSpellsToRemove=Skyrim.esm|500:skin=Skyrim.esm|901:skin=none\n",
		kPatcher));
	const auto& nord = g.Dumped(kNord);
	EXPECT_EQ(nord["startingHealth"], 150);  // the set before its multiplier
	EXPECT_EQ(nord["baseMass"], 12);
	EXPECT_EQ(nord["healthRegen"], 0);
	EXPECT_EQ(nord["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|101" }));
	EXPECT_EQ(nord["skin"], "Skyrim.esm|900");
	EXPECT_EQ(nord["spellData"], json({ { "spells", { "Skyrim.esm|500" } }, { "leveledSpells", { "Skyrim.esm|501" } }, { "shouts", { "Skyrim.esm|502" } } }));
	EXPECT_EQ(g.Dumped(kArgonian)["keywords"], json({ "Skyrim.esm|101", "Skyrim.esm|102" }));
	EXPECT_EQ(g.Dumped(kModded)["keywords"], json({ "Skyrim.esm|101" }));
	const auto& vampire = g.Dumped(kVampire);
	EXPECT_TRUE(vampire["spellData"].is_null());
	EXPECT_TRUE(vampire["skin"].is_null());
	EXPECT_THAT(ChangeLines(g),
		ElementsAre("race formid: 00000200 NordRace added keyword 00000101 KwBeast ",
			"race formid: 00000200 NordRace added keyword 00000100 ActorTypeNPC (keywordToAddIfKeywordsEIDDoNotContain)",
			"race formid: 00000200 removed keyword 00000102 VampireKw ", "race formid: 00000200 added spell 00000500 ",
			"race formid: 00000200 added levSpell 00000501 ", "race formid: 00000200 added shout 00000502 ",
			"race formid: 00000200 Nord changed baseMass 12", "race formid: 00000200 Nord changed startingHealth 100",
			"race formid: 00000200 Nord multiplied startingHealth 150", "race formid: 00000200 Nord multiplied regenHealth 0",
			"race formid: 00000200 Nord changed skin 00000900", "race formid: 00000200 Nord changed heightFemale 1.1",
			"race formid: 00000200 Nord changed rateAcceleration 2", "race formid: 00000200 Nord changed rateDeceleration 3",
			"race formid: 00000201 ArgonianRace added keyword 00000102 VampireKw (keywordToAddIfKeywordsEIDDoNotContain)",
			"race formid: 01000203 ModRace added keyword 00000101 KwBeast (keywordToAddIfKeywordsEIDDoNotContain)",
			"race formid: 00000202 removed spell 00000500 ", "race formid: 00000202 removed shout 00000502 "));
}

// Each set key and each multiplier writes its own field: the keys of one verb
// on one line, every field starting at a value of its own, the set values and
// factors differing from those and from each other, so a set in place of a
// multiply or a wrong field shows; a field no key of the verb names keeps its
// start value.
TEST(RaceEndToEnd, EachNumberKeyWritesItsOwnField)
{
	const std::map<std::string, double> start = { { "baseMass", 2 }, { "baseCarryWeight", 300 }, { "healthRegen", 7 }, { "staminaRegen", 5 },
		{ "magickaRegen", 3 }, { "unarmedDamage", 4 }, { "unarmedReach", 96 } };
	const struct
	{
		const char* verb;
		const char* key;
		const char* field;
		const char* word;
		const char* value;
		double after;
	} rows[] = {
		{ "changed", "regenHealth", "healthRegen", "regenHealth", "11", 11 },
		{ "changed", "regenStamina", "staminaRegen", "regenStamina", "12", 12 },
		{ "changed", "regenMagicka", "magickaRegen", "regenMagicka", "13", 13 },
		{ "changed", "damageUnarmed", "unarmedDamage", "damageUnarmed", "14", 14 },
		{ "changed", "reachUnarmed", "unarmedReach", "reachUnarmed", "15", 15 },
		{ "multiplied", "baseMassMult", "baseMass", "baseMass", "3", 6 },
		{ "multiplied", "baseCarryweightMult", "baseCarryWeight", "baseCarryweight", "1.5", 450 },
		{ "multiplied", "regenStaminaMult", "staminaRegen", "regenStamina", "2", 10 },
		{ "multiplied", "regenMagickaMult", "magickaRegen", "regenMagicka", "0.5", 1.5 },
		{ "multiplied", "damageUnarmedMult", "unarmedDamage", "damageUnarmed", "2.5", 10 },
		{ "multiplied", "reachUnarmedMult", "unarmedReach", "reachUnarmed", "0.25", 24 },
	};
	for (const std::string verb : { "changed", "multiplied" }) {
		SCOPED_TRACE(verb);
		HostGame g;
		BuildGame(g);
		g.Settings(kPatcher);
		for (auto& form : g.data["forms"]) {
			if (form["id"] == kVampire) {
				for (const auto& [field, value] : start) {
					form[field] = value;
				}
			}
		}
		std::string line = "filterByRaces=" + kVampire;
		std::vector<std::string> lines;
		auto expected = start;
		for (const auto& row : rows) {
			if (row.verb == verb) {
				line += fmt::format(":{}={}", row.key, row.value);
				lines.push_back(fmt::format("race formid: 00000202 Vampire Nord {} {} {}", verb, row.word, row.after));
				expected[row.field] = row.after;
			}
		}
		g.Config("race/a.ini", line + "\n");
		ASSERT_TRUE(g.Run());
		for (const auto& [field, value] : expected) {
			EXPECT_EQ(g.Dumped(kVampire)[field], value) << field;
		}
		EXPECT_EQ(ChangeLines(g), lines);
	}
}

TEST(RaceEndToEnd, ChangeStatsDrawsWholeNumbersWithinTheRange)
{
	for (const char* seed : { "1", "2", "3", "4" }) {
		HostGame g;
		BuildGame(g);
		g.Settings(kPatcher);
		g.Config("race/a.ini", "filterByRaces=Skyrim.esm|200:changeStats=Health=50~51, stamina=80,foo=5, none=1, magicka=9\n");
		ASSERT_TRUE(RunWith(g, { "--random-seed", seed }));
		const double health = g.Dumped(kNord)["startingHealth"];
		EXPECT_TRUE(health == 50 || health == 51) << health;
		EXPECT_EQ(g.Dumped(kNord)["startingStamina"], 80);
		EXPECT_EQ(g.Dumped(kNord)["startingMagicka"], 0);  // after "none"
		const auto lines = ChangeLines(g);
		ASSERT_EQ(lines.size(), 5U);
		EXPECT_EQ(lines[0], fmt::format("npc formid: 00000200 Nord changed Health to {}", health));
		EXPECT_EQ(lines[1], fmt::format("race formid: 00000200 NordRace changed 00000200 Nord {}", health));
		EXPECT_EQ(lines[2], "npc formid: 00000200 Nord changed stamina to 80");
		EXPECT_EQ(lines[3], "race formid: 00000200 NordRace changed 00000200 Nord 80");
		EXPECT_EQ(lines[4], "race formid: 00000200 NordRace changed 00000200 Nord 5");  // foo: no change, still a line
		EXPECT_THAT(g.Messages(), Contains("races: 1  keywords: 0  avifs: 3 keywordsToAdd: 0 spellsToAdd 0"));
	}
}

TEST(RaceHookEndToEnd, WhichRacesAnInstructionReaches)
{
	struct Case
	{
		const char* line;
		std::set<std::string> reached;  // races whose bashStart entry went
	};
	const Case cases[] = {
		{ "attackDataToRemove=bashstart", { kNord, kArgonian } },
		{ "filterByRaces=NordRace:attackDataToRemove=bashStart", { kNord } },
		{ "filterByRaces=NordRace:filterByRacesExcluded=NordRace:attackDataToRemove=bashStart", {} },
		{ "filterByKeywords=Missing:attackDataToRemove=bashStart", {} },
		{ "filterByKeywordsOr=KwBeast,Missing:attackDataToRemove=bashStart", { kArgonian } },
		{ "filterByKeywordsOr=KwBeast,ActorTypeNPC:attackDataToRemove=bashStart", { kNord, kArgonian } },
		{ "filterByKeywordsExcluded=KwBeast:attackDataToRemove=bashStart", { kNord } },
		// The exclusion names races only; a keyword there excludes nothing.
		{ "filterByRaces=ArgonianRace,NordRace:filterByRacesExcluded=KwBeast,NordRace:attackDataToRemove=bashStart", { kArgonian } },
	};
	for (const auto& c : cases) {
		HostGame g;
		ASSERT_TRUE(RunLines(g, "raceHook", std::string(c.line) + "\n", kHook)) << c.line;
		std::set<std::string> reached;
		for (const auto& id : { kNord, kArgonian }) {
			if (Entry(g.Dumped(id), "bashStart").is_null()) {
				reached.insert(id);
			}
		}
		EXPECT_EQ(reached, c.reached) << c.line;
	}
}

TEST(RaceHookEndToEnd, AddRemoveAndChangeOnTheLoadedRaces)
{
	HostGame g;
	BuildGame(g);
	g.Settings(kHook);
	// Read although its plugin is not loaded; the files apply in order.
	g.Config("raceHook/Missing.esp.ini",
		"filterByRaces=NordRace,ModRace:attackDataToAdd=key=first~key=bashPower~damagemult=2.5~setflags=bashattack=POWERATTACK=nothing~"
		"attackspell=Skyrim.esm|500~attacktype=ActorTypeNPC~bogus=1~strikeangle=abc~knockdown\n");
	g.Config("raceHook/Zed.ini",
		"filterByRaces=NordRace:attackDataToChange=key=attackStart~staminamult=0~resetflags=1~removeflags=bashattack~attackspell=KwBeast,"
		"key=attackstart~damagemult=9,event=bashStart~resetflags~attackspell=null,key=bashPower~recoverytime=4:attackDataToRemove=attackPower\n");
	ASSERT_TRUE(g.Run());
	const auto& nord = g.Dumped(kNord);
	// The new record under the empty key, its own event the last key part's.
	EXPECT_THAT(Keys(nord), ElementsAre("bashStart", "attackStart", "attackPower", ""));
	const auto added = Entry(nord, "")["record"];
	EXPECT_EQ(added["event"], "bashPower");
	EXPECT_EQ(added["damageMult"], 2.5);
	EXPECT_EQ(added["flags"], 6);
	EXPECT_EQ(added["attackSpell"], "Skyrim.esm|500");
	EXPECT_EQ(added["attackType"], "Skyrim.esm|100");
	EXPECT_EQ(added["strikeAngle"], 50);
	EXPECT_EQ(added["attackChance"], 1);
	EXPECT_EQ(added["recoveryTime"], 4);
	const auto attackStart = Entry(nord, "attackStart")["record"];
	EXPECT_EQ(attackStart["staminaMult"], 0);
	EXPECT_EQ(attackStart["damageMult"], 1);  // key=attackstart matches no event
	// The empty key is taken: the modded map keeps its entry.
	EXPECT_EQ(g.Dumped(kModded)["attackData"], json({ { { "key", "" }, { "record", Record("old") } } }));
	EXPECT_THAT(g.Messages("debug"),
		IsSupersetOf({ "added event: first", "added event: bashPower", "race formid: 00000200 attackData - damagemult 2.5",
			"race formid: 00000200 attackData - flag enabled BashAttack", "race formid: 00000200 attackData - flag enabled PowerAttack",
			"race formid: 00000200 attackData - attackspell 00000500", "race formid: 00000200 attackData - attacktype 00000100",
			"Unrecognized keyword: bogus", "race formid: 01000203 attackData - damagemult 2.5",
			"race formid: 00000200 attackData change - entry found attackStart", "race formid: 00000200 attackData changed - staminamult 0",
			"race formid: 00000200 attackData - all flags reset", "race formid: 00000200 attackData - flag disabled BashAttack",
			"race formid: 00000200 attackData change - entry found bashStart", "race formid: 00000200 attackData changed - attackspell nullptr",
			"race formid: 00000200 attackData change - entry found bashPower", "race formid: 00000200 attackData changed - recoverytime 4" }));
	// A keyword is no attack spell, a part without a value in the change section does nothing.
	EXPECT_THAT(g.Messages("debug"), Not(Contains(::testing::HasSubstr("attackspell 00000101"))));
	EXPECT_EQ(Entry(nord, "bashStart")["record"]["flags"], 2);
	// The entry without a record is removed by its key only when a record names it: it stays.
	EXPECT_FALSE(Entry(nord, "attackPower").is_null());
}

TEST(RaceHookEndToEnd, NpcBlocksEditTheMapTheyShareWithTheirRace)
{
	HostGame g;
	BuildGame(g);
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableNPCPatching=1\n");
	g.Config("npc/a.ini",
		"filterByNpcs=Skyrim.esm|1000,Skyrim.esm|1001,Skyrim.esm|1002:attackDataToAdd=key=kick~damagemult=2,key=other:"
		"attackDataToRemove=BASHSTART:attackDataToChange=key=attackStart~staminamult=0\n");
	ASSERT_TRUE(g.Run());
	// The sharing NPC's edits are its race's: its map gets the new record, and
	// loses bashStart; the second NPC of the same race finds the empty key
	// taken no more than its own map.
	const auto& nord = g.Dumped(kNord);
	EXPECT_THAT(Keys(nord), ElementsAre("attackStart", "attackPower", ""));
	EXPECT_EQ(Entry(nord, "")["record"]["event"], "other");
	EXPECT_EQ(Entry(nord, "")["record"]["damageMult"], 2);
	EXPECT_EQ(Entry(nord, "attackStart")["record"]["staminaMult"], 0);
	EXPECT_EQ(g.Dumped("Skyrim.esm|1000")["attackData"], json({ { "race", kNord } }));
	EXPECT_THAT(Keys(g.Dumped("Skyrim.esm|1001")), ElementsAre(""));
	EXPECT_TRUE(g.Dumped("Skyrim.esm|1002")["attackData"].is_null());
	const auto lines = g.Messages("debug");
	EXPECT_THAT(lines, IsSupersetOf({ "npc formid: 00001000 removing attackData with event bashStart ",
						   "npc formid: 00001001 removing attackData with event bashStart ", "npc formid: 00001000 attackData - damagemult 2",
						   "npc formid: 00001000 attackData change - entry found attackStart",
						   "npc formid: 00001000 attackData changed - staminamult 0" }));
	EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("npc formid: 00001002 "))));
}

TEST(RaceHookEndToEnd, LoadsOnSeveralThreadsGiveTheSameRaces)
{
	auto run = [](const char* threads) {
		HostGame g;
		BuildGame(g);
		g.Settings(kHook);
		g.Config("raceHook/a.ini", "attackDataToChange=key=bashStart~damagemult=3:attackDataToRemove=attackStart\n");
		EXPECT_TRUE(RunWith(g, { "--loader-threads", threads }));
		return g.dump;
	};
	const auto one = run("1");
	EXPECT_EQ(one, run("4"));
	HostGame bad;
	bad.Plugin("Skyrim.esm");
	const auto refused = bad.RunRaw(bad.data.dump(1), { "--loader-threads", "0" });
	EXPECT_EQ(refused.exitCode, 2);
	EXPECT_THAT(refused.err, ::testing::HasSubstr("--loader-threads needs a number from 1 to 64"));
}

// The event script's raceLoad step loads the named races again through the
// hook: each load changes the record once more; a form that is no race stops
// the host.
TEST(RaceHookEndToEnd, TheEventScriptLoadsRacesAgain)
{
	HostGame g;
	BuildGame(g);
	g.Settings(kHook);
	g.Config("raceHook/a.ini", "filterByRaces=ArgonianRace:attackDataToChange=key=BASHSTART~damagemult=2\n");
	g.File("events.json",
		json::array({ { { "step", "raceLoad" }, { "races", { kArgonian } }, { "threads", 3 }, { "repeat", 4 } },
			{ { "step", "raceLoad" } } })
			.dump(1));
	const auto script = (g.root / "game" / "events.json").string();
	ASSERT_TRUE(RunWith(g, { "--events", script }));
	// Once at start-up, four times in the first step, once in the second.
	const auto changes = std::count_if(g.logLines.begin(), g.logLines.end(),
		[](const std::string& l) { return l.ends_with("race formid: 00000201 attackData changed - damagemult 2"); });
	EXPECT_EQ(changes, 6);
	EXPECT_EQ(Entry(g.Dumped(kArgonian), "bashStart")["record"]["damageMult"], 2);

	g.File("events.json", json::array({ { { "step", "raceLoad" }, { "races", { "Skyrim.esm|1000" } } } }).dump(1));
	const auto refused = g.RunRaw(g.data.dump(1), { "--events", script });
	EXPECT_EQ(refused.exitCode, 2);
	EXPECT_THAT(refused.err, ::testing::HasSubstr("step 1 (raceLoad): Skyrim.esm|1000 is no race"));
}
}
}
