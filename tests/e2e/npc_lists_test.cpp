// The NPC patcher's list, AI-data and flag changes end to end: inventory,
// factions, perks, spells, the AI word and radii, actor and template flags.
// The host runs a small game folder; the log and the dumped NPCs are checked.
#include <string>
#include <cstdint>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_npc_lists_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace
{
	const std::string kPlayer = "Skyrim.esm|7";
	const std::string kGuard = "Skyrim.esm|1000";
	const std::string kBandit = "Skyrim.esm|1001";
	const std::string kCalm = "Skyrim.esm|1002";

	// An entry without extra data holds null there, which is how the tests tell an old entry from
	// one the patcher added.
	json Entry(const char* object, int count, json extra = nullptr)
	{
		return { { "object", object }, { "count", count }, { "extra", std::move(extra) } };
	}
	// What the game gives an entry it adds.
	const json kAdded = { { "owner", nullptr }, { "health", 100 } };

	// Factions and perks have the same shape apart from the name of the form's key, so the key is
	// passed in.
	json Rank(const char* form, const char* key, int rank)
	{
		return { { key, form }, { "rank", rank } };
	}

	// Items that carry keywords (a sword and an arrow of iron, a helmet) and
	// one that cannot (a leveled list); factions, perks, spells, a leveled
	// spell and a shout; the player's NPC and three others.
	void BuildGame(HostGame& g, const json& calmAIData = 0)
	{
		g.Plugin("Skyrim.esm");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "WeapMaterialIron" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "ArmorHelmet" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "KwNew" } });
		// The iron keyword sits on a weapon and an ammunition, the helmet keyword on the armour
		// alone, so removing by ArmorHelmet must take one entry and leave the swords.
		g.Form({ { "type", "WEAP" }, { "id", "Skyrim.esm|200" }, { "editorId", "IronSword" }, { "keywords", { "Skyrim.esm|100" } } });
		g.Form({ { "type", "WEAP" }, { "id", "Skyrim.esm|201" }, { "editorId", "SteelSword" }, { "keywords", json::array() } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|202" }, { "editorId", "IronArrow" }, { "keywords", { "Skyrim.esm|100" } } });
		g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|203" }, { "editorId", "IronHelmet" }, { "keywords", { "Skyrim.esm|101" } } });
		g.Form({ { "type", "LVLI" }, { "id", "Skyrim.esm|204" }, { "editorId", "LItemLoot" }, { "entries", json::array() } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|400" }, { "editorId", "BanditFaction" }, { "name", "Bandits" } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|401" }, { "editorId", "GuardFaction" }, { "name", "Guards" } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|402" }, { "editorId", "CrimeFaction" }, { "name", "Crime" } });
		g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|500" }, { "editorId", "Armsman" }, { "name", "Armsman" } });
		g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|501" }, { "editorId", "Overdraw" }, { "name", "Overdraw" } });
		g.Form({ { "type", "SPEL" }, { "id", "Skyrim.esm|600" }, { "editorId", "Flames" }, { "name", "Flames" } });
		g.Form({ { "type", "SPEL" }, { "id", "Skyrim.esm|601" }, { "editorId", "Healing" }, { "name", "Healing" } });
		g.Form({ { "type", "LVSP" }, { "id", "Skyrim.esm|602" }, { "editorId", "LSpellFlames" }, { "entries", json::array() } });
		g.Form({ { "type", "SHOU" }, { "id", "Skyrim.esm|603" }, { "editorId", "Force" }, { "name", "Force" } });
		g.Form({ { "type", "NPC_" }, { "id", kPlayer }, { "name", "Prisoner" } });
		// The flags are essential (0x2), unique (0x20) and protected (0x800). The inventory holds
		// the sword in two stacks, of 2 and 3, around an empty slot, and the guard faction appears
		// twice with different ranks, so the tests can see which of two equal entries a change
		// takes.
		g.Form({ { "type", "NPC_" }, { "id", kGuard }, { "editorId", "Guard" }, { "name", "Guard" }, { "actorFlags", 0x822 },
			{ "inventory",
				{ Entry("Skyrim.esm|200", 2), Entry("Skyrim.esm|202", 3), nullptr, Entry("Skyrim.esm|200", 3),
					Entry("Skyrim.esm|203", 1, { { "owner", "Skyrim.esm|401" }, { "health", 50 } }), Entry("Skyrim.esm|204", 1) } },
			{ "factions", { Rank("Skyrim.esm|401", "faction", 0), Rank("Skyrim.esm|400", "faction", 1), Rank("Skyrim.esm|401", "faction", 2) } },
			{ "perks", { Rank("Skyrim.esm|500", "perk", 1) } } });
		// The flags are female (0x1) and auto-calculated stats (0x10). Flames is listed twice to
		// show that a removal takes both copies.
		g.Form({ { "type", "NPC_" }, { "id", kBandit }, { "editorId", "Bandit" }, { "name", "Bandit" }, { "actorFlags", 0x11 },
			{ "autoCalcStatsTest", false }, { "inventory", { Entry("Skyrim.esm|200", 1) } },
			{ "spellData", { { "spells", { "Skyrim.esm|600", "Skyrim.esm|601", "Skyrim.esm|600" } }, { "shouts", { "Skyrim.esm|603" } } } } });
		// This NPC starts without lists or flags, so what it holds after a run came from the
		// config lines; its AI word is the one the caller gives.
		g.Form({ { "type", "NPC_" }, { "id", kCalm }, { "editorId", "Calm" }, { "name", "Calm" }, { "aiData", calmAIData } });
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableNPCPatching=1\n");
	}

	// False means that the host failed. The callers assert on it, because the dump and the log are
	// read right after.
	bool RunLines(HostGame& g, const std::string& lines, const json& calmAIData = 0)
	{
		BuildGame(g, calmAIData);
		g.Config("npc/a.ini", lines);
		return g.Run();
	}

	// The change lines, without the scan's count line.
	std::vector<std::string> Changes(const HostGame& g)
	{
		auto lines = g.ChangeLines();
		std::erase_if(lines, [](const std::string& l) { return l.starts_with("NPC count: "); });
		return lines;
	}

	// The run's lines at warning level and above, with their level.
	std::vector<std::string> Complaints(const HostGame& g)
	{
		std::vector<std::string> out;
		for (const auto& line : g.logLines) {
			// Messages of the other levels are dropped and the log's order is kept, so an empty
			// result also proves that bad input passed without a complaint.
			if (const auto level = LogLevel(line); level == "warning" || level == "error" || level == "critical") {
				out.push_back(level + ": " + LogMessage(line));
			}
		}
		return out;
	}
}

// Every inventory block in its order on one NPC: the count is read before
// the form is resolved, empty slots stay, added entries get the game's extra.
TEST(NpcListsEndToEnd, Inventory)
{
	HostGame g;
	// In the guard's line the unreadable counts (abc, x, y) and the unknown form 999 are skipped
	// without a message. An unknown name is reported by the two removals and by
	// addOnceToInventory, but not by objectsToReplace.
	ASSERT_TRUE(RunLines(g,
		"filterByNpcs=Skyrim.esm|1000:objectsToRemove=Skyrim.esm|202:removeInventoryObjectsByCount=Skyrim.esm|200~2,Skyrim.esm|200~abc,Missing~1,Skyrim.esm|200~7:"
		"removeInventoryObjectsByKeywords=ArmorHelmet,Skyrim.esm|204,NoSuch:objectsToAdd=Skyrim.esm|201=4,Skyrim.esm|200=1,Skyrim.esm|999=1,Skyrim.esm|202=x:"
		"addOnceToInventory=Skyrim.esm|201~5,Skyrim.esm|202~7,Nothing~1,Skyrim.esm|203~y:objectsToReplace=Skyrim.esm|201~Skyrim.esm|202,Skyrim.esm|202~Skyrim.esm|202,Skyrim.esm|202~Nothing\n"
		"filterByNpcs=Skyrim.esm|1001:clearInventory=false\n"
		"filterByNpcs=Skyrim.esm|1002:clearInventory=none:ObjectsToRemove=Skyrim.esm|200\n"));
	// The two stacks of swords lose 2 and keep the stack of 3; asking for 7 more is logged but
	// takes nothing. Adding 1 then raises that stack to 4, and its extra data stays null. The 4
	// steel swords become 4 arrows in place, next to the 7 arrows added once, and the two stacks
	// are not merged. The leveled list has no keywords, so it stays although its removal is
	// logged.
	EXPECT_EQ(g.Dumped(kGuard)["inventory"], json({ nullptr, Entry("Skyrim.esm|200", 4), Entry("Skyrim.esm|204", 1),
												  Entry("Skyrim.esm|202", 4, kAdded), Entry("Skyrim.esm|202", 7, kAdded) }));
	// The value of clearInventory is not read as a yes or no: false clears the list too, while
	// none leaves the block out, as the missing log line for the third NPC shows.
	EXPECT_EQ(g.Dumped(kBandit)["inventory"], json::array());
	EXPECT_EQ(g.Dumped(kCalm)["inventory"], json::array());
	// Removing an object writes its line twice, also for the NPC that never had the object and for
	// a key that starts with a capital letter.
	EXPECT_THAT(Changes(g), ElementsAre("npc formid: 00001000 Guard removed all object instances 00000202 ",
									 "npc formid: 00001000 Guard removed all object instances 00000202 ",
									 "npc formid: 00001000 removed by count Form 00000200", "npc formid: 00001000 removed by count Form 00000200",
									 "npc formid: 00001000 removed by keyword Form 00000101", "npc formid: 00001000 removed by keyword Form 00000204",
									 "npc formid: 00001000 added object 00000201 4 ", "npc formid: 00001000 added object 00000200 1 ",
									 "npc 00001000 Form 00000201 already exists", "npc 00001000 added once Form  00000202",
									 "npc formid: 00001000 replaced Form 00000201 with Form 00000202 ",
									 "npc formid: 00001000 replaced Form 00000202 with Form 00000202 ",
									 "npc formid: 00001001 removed all objects ",
									 "npc formid: 00001002 Calm removed all object instances 00000200 ",
									 "npc formid: 00001002 Calm removed all object instances 00000200 "));
	EXPECT_THAT(Complaints(g), ElementsAre("critical: npc formid: 00001000 Form not found: Missing (removeContainerObjectsByCount)",
								   "critical: npc formid: 00001000 Form not found: NoSuch (remove by keyword)",
								   "critical: npc 00001000 Form not found: Nothing"));
}

// Removal takes the first entry of the faction; a faction held already is
// not added again; the rank is the minimum written, truncated, when it fits.
TEST(NpcListsEndToEnd, Factions)
{
	HostGame g;
	// The spell 600 stands where a faction is wanted and is skipped without a line, both in the
	// removal and in the adding. So is faction 402 in the removal, which the guard does not have.
	ASSERT_TRUE(RunLines(g,
		"filterByNpcs=Skyrim.esm|1000:factionsToRemove=Skyrim.esm|401,Skyrim.esm|402,Skyrim.esm|600:"
		"factionsToAdd=Skyrim.esm|400=5,Skyrim.esm|401=1,Skyrim.esm|402=200,Skyrim.esm|402=2.9~4,Skyrim.esm|402=1\n"
		"filterByNpcs=Skyrim.esm|1002:factionsToAdd=Skyrim.esm|600=1,Skyrim.esm|400=127\n"));
	// The guard starts with 401 at rank 0, 400 at 1 and 401 at 2. The removal takes the first 401,
	// so the one at rank 2 remains and blocks 401=1. Rank 200 does not fit and adds nothing, so
	// 402 is still free for 2.9~4, which gives 2; after that 402=1 finds the faction held.
	EXPECT_EQ(g.Dumped(kGuard)["factions"],
		json({ Rank("Skyrim.esm|400", "faction", 1), Rank("Skyrim.esm|401", "faction", 2), Rank("Skyrim.esm|402", "faction", 2) }));
	// 127 is the largest value of a signed byte and is still taken.
	EXPECT_EQ(g.Dumped(kCalm)["factions"], json::array({ Rank("Skyrim.esm|400", "faction", 127) }));
	EXPECT_THAT(Changes(g), ElementsAre("npc formid: 00001000 removed faction 00000401 Guards ",
									 "npc formid: 00001000 Guard added faction 00000402 with rank 2",
									 "npc formid: 00001002 Calm added faction 00000400 with rank 127"));
}

// Perks at rank 1, logged also when held; spell data made by the first add,
// never by a removal, whose line is written all the same; duplicates logged.
TEST(NpcListsEndToEnd, PerksAndSpells)
{
	HostGame g;
	// Each add list for perks or spells ends with a form of another type, which leaves no entry
	// and no line. The bandit's removals are written before its addition, but the log shows the
	// addition first.
	ASSERT_TRUE(RunLines(g,
		"filterByNpcs=Skyrim.esm|1000:perksToAdd=Skyrim.esm|500,Skyrim.esm|501,Skyrim.esm|600:spellsToRemove=Skyrim.esm|600:"
		"levSpellsToRemove=Skyrim.esm|602:shoutsToRemove=Skyrim.esm|603\n"
		"filterByNpcs=Skyrim.esm|1002:spellsToAdd=Skyrim.esm|600,Skyrim.esm|600,Skyrim.esm|500:levSpellsToAdd=Skyrim.esm|602:shoutsToAdd=Skyrim.esm|603\n"
		"filterByNpcs=Skyrim.esm|1001:spellsToRemove=Skyrim.esm|600:shoutsToRemove=Skyrim.esm|603:spellsToAdd=Skyrim.esm|601\n"));
	// Armsman was held at rank 1 and is not doubled, though its line is written like that of the
	// new perk.
	EXPECT_EQ(g.Dumped(kGuard)["perks"], json({ Rank("Skyrim.esm|500", "perk", 1), Rank("Skyrim.esm|501", "perk", 1) }));
	// The three removals find no spell data and must not create it.
	EXPECT_EQ(g.Dumped(kGuard)["spellData"], nullptr);
	// The first spell creates the data and the later blocks fill its other lists. The second
	// Flames is logged but not stored.
	EXPECT_EQ(g.Dumped(kCalm)["spellData"],
		json({ { "spells", { "Skyrim.esm|600" } }, { "leveledSpells", { "Skyrim.esm|602" } }, { "shouts", { "Skyrim.esm|603" } } }));
	// The bandit held Flames, Healing and Flames. Both copies of Flames go and Healing is not
	// doubled; the lists that are now empty are still dumped once the data exists.
	EXPECT_EQ(g.Dumped(kBandit)["spellData"],
		json({ { "spells", { "Skyrim.esm|601" } }, { "leveledSpells", json::array() }, { "shouts", json::array() } }));
	EXPECT_THAT(Changes(g),
		ElementsAre("npc formid: 00001000 added perk 00000500 Armsman ", "npc formid: 00001000 added perk 00000501 Overdraw ",
			"npc formid: 00001000 Guard remove spell 00000600 Flames ", "npc formid: 00001000 removed levSpell 00000602 ",
			"npc formid: 00001000 removed shout 00000603 ", "npc formid: 00001002 Calm added spell 00000600 Flames ",
			"npc formid: 00001002 Calm added spell 00000600 Flames ", "npc formid: 00001002 added levSpell 00000602 ",
			"npc formid: 00001002 added shout 00000603 ", "npc formid: 00001001 Bandit added spell 00000601 Healing ",
			"npc formid: 00001001 Bandit remove spell 00000600 Flames ", "npc formid: 00001001 removed shout 00000603 "));
}

// Keywords: an added one logged only when new, a removed one always.
TEST(NpcListsEndToEnd, Keywords)
{
	HostGame g;
	// The adding comes before the removing, so KwNew is added once and taken away again, and the
	// NPC ends without keywords. The spell is no keyword and is passed over.
	ASSERT_TRUE(RunLines(g, "filterByNpcs=Skyrim.esm|1002:keywordsToAdd=KwNew,KwNew,Skyrim.esm|600:keywordsToRemove=ArmorHelmet,KwNew\n"));
	EXPECT_EQ(g.Dumped(kCalm)["keywords"], json::array());
	EXPECT_THAT(Changes(g), ElementsAre("npc formid: 00001002 Calm added keyword 00000102 KwNew ",
									 "npc formid: 00001002 removed keyword 00000101 ArmorHelmet ",
									 "npc formid: 00001002 removed keyword 00000102 KwNew "));
}

// The behaviour levels by name, bit by bit, and the radii with the texts of
// their errors.
TEST(NpcListsEndToEnd, AIData)
{
	// One set of changes on the calm NPC, with its whole AI word before and after, so that a write
	// that touches a neighbouring level shows up.
	struct Case
	{
		const char* changes;
		std::uint32_t before;
		std::uint32_t after;
		std::vector<std::string> lines;       // debug
		std::vector<std::string> complaints;  // warning and error
		std::vector<int> radii = { 0, 0, 0 }; // warn, warn or attack, attack
	};
	// The levels share one word: aggression in bits 0 and 1, confidence in 2 to 4, morality in 13
	// and 14, mood in 15 to 17, assistance in 18 and 19, the radius switch in 20. Starting from
	// all ones shows what is cleared: foolhardy (4) with unaggressive (0) turns the low byte into
	// F0, and helpsfriends (2) clears bit 18, which gives 0xFFFBFFF0. Starting from 0x1FE0 shows
	// that nocrime sets bits 13 and 14 and nothing else.
	const Case cases[] = {
		{ "setMood=Happy", 0, 3U << 15, { "npc formid: 00001002 Calm mood level set to: happy" }, {} },
		{ "setAggression=calmed", 0, 3, { "npc formid: 00001002 Calm aggression level set to: calmed" }, {} },
		{ "setAggression=Peaceful", 1, 1, {}, {} },
		{ "setConfidence=bold:setAssistance=x:setMorality=y:setMood=z", 0, 0, {},
			{ "warning: Unknown confidence level 'bold' provided in setConfidence", "warning: Unknown assistance level 'x' provided in setAssistance",
				"warning: Unknown morality level 'y' provided in setMorality", "warning: Unknown mood level 'z' provided in setMood" } },
		{ "setMorality=nocrime", 0x1FE0, 0x7FE0, { "npc formid: 00001002 Calm morality level set to: nocrime" }, {} },
		{ "setConfidence=Foolhardy:setAssistance=helpsfriends:setAggression=unaggressive", 0xFFFFFFFF, 0xFFFBFFF0,
			{ "npc formid: 00001002 Calm aggression level set to: unaggressive", "npc formid: 00001002 Calm confidence level set to: foolhardy",
				"npc formid: 00001002 Calm assistance level set to: helpsfriends" },
			{} },
		{ "setMood=puzzled:setMorality=anycrime", 0xFFFFFFFF, 0xFFFF1FFF,
			{ "npc formid: 00001002 Calm morality level set to: anycrime", "npc formid: 00001002 Calm mood level set to: puzzled" }, {} },
		{ "aggressionRadiusBehavior=TRUE", 0, 1U << 20, { "npc formid: 00001002 Calm enabled aggression radius" }, {} },
		{ "aggressionRadiusBehavior=false", 0xFFFFFFFF, 0xFFEFFFFF, { "npc formid: 00001002 Calm disabled aggression radius" }, {} },
		{ "aggressionRadiusBehavior=yes", 5, 5, { "npc formid: 00001002 Calm wrong parameter for aggressionRadiusBehavior allowed are true / false" }, {} },
		{ "aggressionRadiusRanges=attack~2000,Warn~500", 0, 0,
			{ "npc formid: 00001002 Calm set attack radius to 2000", "npc formid: 00001002 Calm set warn radius to 500" }, {}, { 500, 0, 2000 } },
		{ "aggressionRadiusRanges=attack,attack~far,attackAndWarn~70000,warn~99999999999,other~x,other~5,warn~-1", 0, 0,
			{ "npc formid: 00001002 Calm set attack and warn radius to 70000", "npc formid: 00001002 Calm set warn radius to -1" },
			{ "warning: Skipping invalid aggression radius entry, expected at least 2 elements",
				"error: Invalid aggression radius value 'far': invalid stoi argument",
				"error: Invalid aggression radius value '99999999999': stoi argument out of range",
				"error: Invalid aggression radius value 'x': invalid stoi argument" },
			{ 0xFFFF, 70000 & 0xFFFF, 0 } },
	};
	// Level names and radius names are matched without case and logged in lower case. An unknown
	// level warns for confidence, assistance, morality and mood; for aggression it is passed over
	// without a line.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.changes);
		HostGame g;
		ASSERT_TRUE(RunLines(g, std::string("filterByNpcs=Skyrim.esm|1002:") + c.changes + "\n", c.before));
		const auto& calm = g.Dumped(kCalm);
		EXPECT_EQ(calm["aiData"], c.after);
		// The radii are kept in 16 bits while the log shows the number as read: 70000 is stored as
		// 4464 and -1 as 65535. The number is read before the name, so other~x is an error and
		// other~5 does nothing. A failed entry does not stop the ones after it.
		EXPECT_EQ(json({ calm["warnRadius"], calm["warnOrAttackRadius"], calm["attackRadius"] }), json(c.radii));
		EXPECT_EQ(Changes(g), c.lines);
		EXPECT_EQ(Complaints(g), c.complaints);
	}
}

// The yes/no switches skip the player's NPC and compare exactly; the named
// flags reach every NPC, clearing before setting.
TEST(NpcListsEndToEnd, Flags)
{
	HostGame g;
	// The switches accept true, false, yes and no in lower case. True and 1 leave the flag alone
	// and write no line.
	ASSERT_TRUE(RunLines(g,
		"filterByNpcs=Skyrim.esm|7,Skyrim.esm|1000,Skyrim.esm|1001:setAutoCalcStats=false:setEssential=true:setProtected=no\n"
		"filterByNpcs=Skyrim.esm|1002:setEssential=True:setAutoCalcStats=yes:setProtected=1\n"
		"filterByNpcs=Skyrim.esm|7:setFlags=Essential,IsGhost,ghost:removeFlags=essential,ghost:setTemplateFlags=Traits,Bogus:"
		"removeTemplateFlags=Spells\n"));
	// The guard starts at 0x822. Essential was set already and auto-calculation was clear already,
	// so only the protected bit 0x800 goes, yet all three lines are written.
	EXPECT_EQ(g.Dumped(kGuard)["actorFlags"], 0x22);
	// The bandit, built with autoCalcStatsTest false, keeps bit 0x10 and gets no line for that
	// switch. Essential is added: 0x11 becomes 0x13.
	EXPECT_EQ(g.Dumped(kBandit)["actorFlags"], 0x13);
	// Auto-calculation (0x10) is the one switch on this NPC with an accepted value.
	EXPECT_EQ(g.Dumped(kCalm)["actorFlags"], 0x10);
	// The first config line lists the player's NPC too, but its switches pass it by. The third one
	// clears essential and then sets it with the ghost flag, so both remain: 0x2 and 0x20000000.
	EXPECT_EQ(g.Dumped(kPlayer)["actorFlags"], 0x20000002);
	// For template flags the setting comes first. Bogus is skipped without a complaint, unlike the
	// unknown actor flag, which warns once in the removing and once in the setting.
	EXPECT_EQ(g.Dumped(kPlayer)["templateFlags"], 0x1);
	EXPECT_THAT(Changes(g), ElementsAre("Disabled kAutoCalcStats for NPC 00001000 Guard", "Enabled kEssential for NPC 00001000 Guard",
									 "Disabled kProtected for NPC 00001000 Guard", "Enabled kEssential for NPC 00001001 Bandit",
									 "Disabled kProtected for NPC 00001001 Bandit", "Enabled kAutoCalcStats for NPC 00001002 Calm",
									 "npc formid: 00000007 Prisoner template flag enabled Traits",
									 "npc formid: 00000007 Prisoner template flag disabled spells",
									 "npc formid: 00000007 Prisoner flag disabled essential", "npc formid: 00000007 Prisoner flag enabled essential",
									 "npc formid: 00000007 Prisoner flag enabled isghost"));
	EXPECT_THAT(Complaints(g), ElementsAre("warning: npc formid: 00000007 Prisoner invalid flag: ghost",
								   "warning: npc formid: 00000007 Prisoner unrecognized flag: ghost"));
}
}
}
