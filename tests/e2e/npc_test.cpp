// The NPC patcher end to end: the host runs a small game folder, the log and
// the dumped NPCs are checked.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_npc_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using json = nlohmann::ordered_json;

namespace
{
	// The default settings of these tests: the log is on, because the change lines are checked,
	// and so is the NPC patcher.
	const char* kSettings = "[Log]\niEnablelog=1\n[Patcher]\niEnableNPCPatching=1\n";

	// The fields are copied over the four common ones, so a field with the same key would replace
	// the common value.
	json Npc(const std::string& id, const std::string& editorID, const std::string& name, json fields)
	{
		json npc = { { "type", "NPC_" }, { "id", id }, { "editorId", editorID }, { "name", name } };
		for (auto& [key, value] : fields.items()) {
			npc[key] = value;
		}
		return npc;
	}

	// Six NPCs of two races (one without), over two plugins; the player's NPC
	// shares the guard's race, class and outfit.
	void BuildGame(HostGame& g)
	{
		// The forms are numbered by kind, and the tests pass forms of one kind where another is
		// wanted to check that they are refused.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "ActorTypeNPC" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwOwn" } });
		// ActorTypeNPC sits on the race and not on an NPC, so a keyword filter that finds the
		// guard looked at the race as well. The two model paths differ in the word Character,
		// which restrictToMaleModelContains looks for.
		g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|200" }, { "editorId", "NordRace" }, { "keywords", { "Skyrim.esm|100" } },
			{ "modelMale", "Actors\\Character\\Character Assets\\skeleton.nif" } });
		g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|201" }, { "editorId", "ElfRace" }, { "keywords", json::array() },
			{ "modelMale", "Actors\\Elf\\skeleton.nif" } });
		g.Form({ { "type", "CLAS" }, { "id", "Skyrim.esm|300" }, { "name", "Warrior" }, { "attributeWeights", { 5, 0, 5 } } });
		// The weights are in the order health, magicka, stamina. The override by Mod.esp is here
		// to check that a copy of this class does not inherit it.
		g.Form({ { "type", "CLAS" }, { "id", "Skyrim.esm|301" }, { "name", "Mage" }, { "overrides", { "Mod.esp" } }, { "bleedoutDefault", 0.1 },
			{ "attributeWeights", { 1, 2, 0 } } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|400" }, { "editorId", "BanditFaction" }, { "name", "Bandits" } });
		g.Form({ { "type", "FACT" }, { "id", "Skyrim.esm|401" }, { "editorId", "GuardFaction" }, { "name", "Guards" } });
		g.Form({ { "type", "OTFT" }, { "id", "Skyrim.esm|500" }, { "editorId", "OutfitA" }, { "items", json::array() } });
		g.Form({ { "type", "OTFT" }, { "id", "Skyrim.esm|501" }, { "editorId", "OutfitB" }, { "items", json::array() } });
		g.Form({ { "type", "CSTY" }, { "id", "Skyrim.esm|600" }, { "editorId", "csMelee" } });
		g.Form({ { "type", "CSTY" }, { "id", "Skyrim.esm|601" }, { "editorId", "csMissile" } });
		g.Form({ { "type", "VTYP" }, { "id", "Skyrim.esm|700" }, { "editorId", "VoiceA" } });
		g.Form({ { "type", "VTYP" }, { "id", "Skyrim.esm|701" }, { "editorId", "VoiceB" } });
		g.Form({ { "type", "LVLI" }, { "id", "Skyrim.esm|800" }, { "editorId", "DeathList" }, { "entries", json::array() } });
		g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|900" }, { "editorId", "SkinArmor" } });
		g.Form({ { "type", "CLFM" }, { "id", "Skyrim.esm|A00" }, { "editorId", "HairRed" }, { "name", "Red" } });
		// This head part has no name, so its log line ends with a blank after the FormID.
		g.Form({ { "type", "HDPT" }, { "id", "Skyrim.esm|B00" }, { "editorId", "FaceNord" }, { "kind", "face" } });
		g.Form({ { "type", "HDPT" }, { "id", "Skyrim.esm|B01" }, { "editorId", "HairShort" }, { "name", "Short" }, { "kind", "hair" } });
		g.Form({ { "type", "HDPT" }, { "id", "Skyrim.esm|B02" }, { "editorId", "HairBraids" }, { "name", "Braids" }, { "kind", "hair" } });
		g.Form({ { "type", "HDPT" }, { "id", "Skyrim.esm|B03" }, { "editorId", "Scar" }, { "name", "Scar" }, { "kind", "scar" } });
		// The first list lacks two of the three NPCs of the second, so joining them must add
		// exactly two. The third holds combat styles.
		g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|C00" }, { "forms", { "Skyrim.esm|1001" } } });
		g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|C01" }, { "forms", { "Skyrim.esm|1001", "Skyrim.esm|1002", "Skyrim.esm|1000" } } });
		g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|C02" }, { "forms", { "Skyrim.esm|600", "Skyrim.esm|601" } } });
		// Sharing race, class and outfit with the guard makes the player's NPC show which filters
		// reach it: one that selects the guard and not this NPC has left it out on purpose.
		g.Form(Npc("Skyrim.esm|7", "Player", "Prisoner",
			{ { "race", "Skyrim.esm|200" }, { "class", "Skyrim.esm|300" }, { "defaultOutfit", "Skyrim.esm|500" }, { "level", 1 } }));
		// Flags 0x822 are essential, unique and protected. The first of the 18 skills is
		// one-handed, 60 here and 20 for the bandit, so that ranges can separate them. The calc
		// levels 5 and 20 have an uneven sum, to show the rounding.
		g.Form(Npc("Skyrim.esm|1000", "GuardA", "Guard",
			{ { "race", "Skyrim.esm|200" }, { "class", "Skyrim.esm|300" }, { "actorFlags", 0x822 }, { "level", 20 }, { "calcLevelMin", 5 },
				{ "calcLevelMax", 20 }, { "factions", { { { "faction", "Skyrim.esm|401" }, { "rank", 0 } } } }, { "defaultOutfit", "Skyrim.esm|500" },
				{ "combatStyle", "Skyrim.esm|600" }, { "voiceType", "Skyrim.esm|700" }, { "speedMult", 100 },
				{ "skills", { 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, { "healthOffset", 10 }, { "staminaOffset", 20 },
				{ "headParts", { "Skyrim.esm|B00", "Skyrim.esm|B01" } }, { "height", 1 }, { "weight", 50 } }));
		// Flags 0x11 are female and auto-calculated stats. The empty slot among the head parts
		// must survive in this NPC and be left out of a copy of its looks.
		g.Form(Npc("Skyrim.esm|1001", "BanditB", "Bandit",
			{ { "race", "Skyrim.esm|201" }, { "class", "Skyrim.esm|301" }, { "actorFlags", 0x11 }, { "templateFlags", 0x1 }, { "level", 5 },
				{ "keywords", { "Skyrim.esm|101" } }, { "factions", { { { "faction", "Skyrim.esm|400" }, { "rank", 1 } } } },
				{ "defaultOutfit", "Skyrim.esm|501" }, { "combatStyle", "Skyrim.esm|601" }, { "voiceType", "Skyrim.esm|701" },
				{ "skills", { 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, { "deathItem", "Skyrim.esm|800" },
				{ "headParts", { "Skyrim.esm|B00", "Skyrim.esm|B02", nullptr, "Skyrim.esm|B03" } }, { "headRelatedData", { { "hairColor", "Skyrim.esm|A00" } } },
				{ "bodyTintColor", { 1, 2, 3, 4 } }, { "height", 1.1 }, { "weight", 90 } }));
		// No race, class, skills or factions: the filters and changes that read them must cope
		// with their absence. Flag 0x80 makes the level follow the player's.
		g.Form(Npc("Skyrim.esm|1002", "NamelessC", "Nameless", { { "actorFlags", 0x80 }, { "level", 40 } }));
		// A deleted NPC is passed over by the scan and can be reached by filterByNpcs alone.
		auto deleted = Npc("Skyrim.esm|1003", "DeletedNPC", "Gone", { { "race", "Skyrim.esm|200" }, { "level", 2 } });
		deleted["deleted"] = true;
		g.Form(deleted);
		// The one NPC in both factions, which separates the filter that needs every faction from
		// the one that needs any. It has no class.
		g.Form(Npc("Mod.esp|1004", "ModD", "Modded",
			{ { "race", "Skyrim.esm|200" }, { "actorFlags", 0x20 }, { "level", 11 },
				{ "factions", { { { "faction", "Skyrim.esm|400" }, { "rank", 0 } }, { { "faction", "Skyrim.esm|401" }, { "rank", 0 } } } } }));
		g.Settings(kSettings);
	}

	// The NPCs a line marked with level=77.
	std::set<std::string> Marked(const HostGame& g)
	{
		std::set<std::string> marked;
		// No NPC starts at level 77, so the level alone marks the ones a line reached. The default
		// of 0 covers a dumped form without a level.
		for (const auto& f : g.dump["forms"]) {
			if (f["type"] == "NPC_" && f.value("level", 0) == 77) {
				marked.insert(f["id"].get<std::string>());
			}
		}
		return marked;
	}

	const std::string kPlayer = "Skyrim.esm|7";
	const std::string kGuard = "Skyrim.esm|1000";
	const std::string kBandit = "Skyrim.esm|1001";
	const std::string kNameless = "Skyrim.esm|1002";
	const std::string kDeleted = "Skyrim.esm|1003";
	const std::string kModded = "Mod.esp|1004";

	// The change lines, without the scan's count line.
	std::vector<std::string> ChangeLines(const HostGame& g)
	{
		auto lines = g.ChangeLines();
		lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("NPC count: "); }), lines.end());
		return lines;
	}

	// Runs the host with its random source giving the seed; false when it failed.
	bool RunSeeded(HostGame& g, const std::string& seed)
	{
		// The arguments are replaced, not extended. The game and its config must be in place
		// before the call.
		g.hostArgs = { "--random-seed", seed };
		return g.Run();
	}

	// Runs one config file on the fixture; false when the host failed.
	bool RunLines(HostGame& g, const std::string& lines, const std::string& settings = kSettings)
	{
		BuildGame(g);
		// Written after BuildGame, which has already written the default settings, so that the
		// caller's settings are the ones in force.
		g.Settings(settings);
		g.Config("npc/a.ini", lines);
		return g.Run();
	}
}

TEST(NpcEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
		// These lines must appear somewhere in the log; other lines may stand around them. An
		// empty list checks nothing.
		std::vector<std::string> lines = {};  // among the run's lines
	};
	// The four NPCs an open line reaches. The deleted one is missing here too.
	const std::set<std::string> allButPlayer = { kGuard, kBandit, kNameless, kModded };
	// The player's NPC is reached by the direct list, by class and by default outfit, but not by
	// race, keyword, editor ID or an open line. The direct list skips exclusions and restrictions,
	// as the deleted male NPC shows. A filter beside that list starts the scan as well, so ElfRace
	// adds the bandit; a restriction alone does not, so the guard stays the only one.
	const Case cases[] = {
		// Groups, and the player's rules.
		{ "level=77", allButPlayer },
		{ "filterByNpcs=Skyrim.esm|7:level=77", { kPlayer } },
		{ "filterByNpcs=Skyrim.esm|1003:filterByNpcsExcluded=Skyrim.esm|1003:restrictToGender=female:level=77", { kDeleted } },
		{ "filterByNpcs=Skyrim.esm|1000:filterByRaces=ElfRace:level=77", { kGuard, kBandit } },
		{ "filterByNpcs=Skyrim.esm|1000:restrictToRaces=ElfRace:level=77", { kGuard } },
		{ "filterByKeywords=ActorTypeNPC:level=77", { kGuard, kModded } },
		{ "filterByKeywords=KwOwn:level=77", { kBandit } },
		{ "filterByKeywordsOr=KwOwn,ActorTypeNPC:level=77", { kGuard, kBandit, kModded } },
		{ "filterByRaces=NordRace:level=77", { kGuard, kModded }, { "npc has no race id(00001002 )." } },
		{ "filterByClass=Skyrim.esm|300:level=77", { kPlayer, kGuard } },
		{ "filterbyclass=Skyrim.esm|300:level=77", { kPlayer, kGuard } },
		{ "filterByDefaultOutfits=Skyrim.esm|500:level=77", { kPlayer, kGuard } },
		{ "filterByCombatStyle=Skyrim.esm|601:level=77", { kBandit } },
		{ "filterByFactions=Skyrim.esm|401,Missing:level=77", { kGuard, kModded } },
		{ "filterByFactions=Missing:level=77", {} },
		{ "filterByFactions=Skyrim.esm|400,Skyrim.esm|401:level=77", { kModded } },
		{ "filterByFactionsOr=Skyrim.esm|400:level=77", { kBandit, kModded } },
		{ "filterByFactionsOr=Skyrim.esm|400,Skyrim.esm|401:level=77", { kGuard, kBandit, kModded } },
		{ "filterByFactions=Skyrim.esm|401:filterByFactionsOr=Skyrim.esm|400:level=77", { kModded } },
		{ "filterByEditorIdContains=bandit:level=77", { kBandit } },
		{ "filterByEditorIdContainsOr=GUARD,modd:level=77", { kGuard, kModded } },
		{ "filterByEditorIdContains=Player:level=77", {} },
		{ "filterByModNames=Mod.esp:level=77", { kModded } },
		{ "filterByModNames=mod.esp:level=77", {} },
		// Flag filters.
		{ "filterByEssential=true:level=77", { kGuard } },
		{ "filterByEssential=TRUE:level=77", { kGuard } },
		{ "filterByEssential=yes:level=77", allButPlayer },
		{ "filterByKeywords=ActorTypeNPC:filterByEssential=false:level=77", { kModded } },
		{ "filterByPCLevelMult=true:level=77", { kNameless } },
		{ "filterByAutoCalc=true:level=77", { kBandit } },
		{ "filterByProtected=false:level=77", { kBandit, kNameless, kModded } },
		{ "filterByGender=Female:level=77", { kBandit } },
		{ "filterByGender=male:filterByClass=Skyrim.esm|300:level=77", { kPlayer, kGuard } },
		// Exclusions.
		{ "filterByKeywordsExcluded=ActorTypeNPC:level=77", { kBandit, kNameless } },
		{ "filterByFactionsExcluded=Skyrim.esm|400:level=77", { kGuard, kNameless } },
		{ "filterByEditorIdContainsExcluded=guard:level=77", { kBandit, kNameless, kModded } },
		{ "filterByClassExclude=Skyrim.esm|300:level=77", { kBandit, kNameless, kModded } },
		{ "filterByNpcsExcluded=Skyrim.esm|1000:level=77", { kBandit, kNameless, kModded } },
		{ "filterByClass=Skyrim.esm|300:filterByNpcsExcluded=Skyrim.esm|7:level=77", { kGuard } },
		// Restrictions.
		{ "restrictToSkill=onehanded~50~100:level=77", { kGuard } },
		{ "restrictToSkill=OneHanded~0~20,onehanded~10~30:level=77", { kBandit } },
		{ "restrictToSkill=archery~1~2:level=77", allButPlayer,
			{ "npc formid: 00000007 Prisoner invalid value found: -99 1 2", "npc formid: 00001002 Nameless invalid value found: -99 1 2" } },
		{ "restrictToSkill=onehanded~-1~2:filterByNpcs=Skyrim.esm|1000:filterByKeywords=KwOwn:level=77", { kGuard, kBandit },
			{ "npc formid: 00001000 Guard invalid value found: 60 -1 2", "npc formid: 00001001 Bandit invalid value found: 20 -1 2" } },
		{ "restrictToFlags=essential,unique:level=77", { kGuard } },
		{ "restrictToFlags=essential,foo:level=77", { kGuard },
			{ "Unknown flag 'foo' provided in restrictToFlags", "npc formid: 00001001 Bandit is missing required flag: essential" } },
		{ "restrictToTemplateFlags=Traits:level=77", { kBandit }, { "npc formid: 00001000 Guard is missing required flag: traits" } },
		{ "restrictToMaleModelContains= Actors\\CHARACTER :level=77", { kGuard, kNameless, kModded } },
		{ "restrictToGender=female:level=77", { kBandit } },
		{ "restrictToCombatStyle=Skyrim.esm|600,Missing:level=77", { kGuard } },
		{ "restrictToRaces=NordRace:level=77", { kGuard, kModded } },
		{ "restrictToVoiceType=VoiceB:level=77", { kBandit } },
		{ "restrictToKeywords=ActorTypeNPC,KwOwn:level=77", { kGuard, kBandit, kModded } },
		{ "restrictToKeywords=Missing:level=77", {} },
	};
	// Missing names are dropped when another one remains, and a list with nothing left selects
	// nobody. A flag filter with a value other than true or false, such as yes, does not filter at
	// all.
	for (const auto& c : cases) {
		HostGame g;
		ASSERT_TRUE(RunLines(g, std::string(c.line) + "\n")) << c.line;
		// Skill bounds are inclusive and every range must hold: the bandit's 20 fits both 0~20 and
		// 10~30. A range that cannot be checked lets the NPC pass and is only logged, as with the
		// unknown skill archery, read as -99, or a lower bound of -1. Unknown flag names are
		// likewise left out of the test.
		EXPECT_EQ(Marked(g), c.patched) << c.line;
		EXPECT_THAT(g.Messages(), IsSupersetOf(c.lines)) << c.line;
	}
}

TEST(NpcEndToEnd, TheDirectListAndTheScanPatchOneNpcTwice)
{
	HostGame g;
	// The faction filter finds the guard and the modded NPC. The guard is also listed directly, so
	// its changes run twice and the modded NPC's once.
	ASSERT_TRUE(RunLines(g, "filterByNpcs=Skyrim.esm|1000:filterByFactions=Skyrim.esm|401:changeStats=healthmult=2:clearClassFromAttributes=true\n"));
	// 10 * 2 * 2, and a copy of the copy of the class; the modded NPC has no class.
	EXPECT_EQ(g.Dumped(kGuard)["healthOffset"], 40);
	// Without a health value the multiplication gives 0, and without a class there is nothing to
	// copy.
	EXPECT_EQ(g.Dumped(kModded)["healthOffset"], 0);
	const auto lines = ChangeLines(g);
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "npc formid: 00001000 Guard copied class and cleared attributes"), 2);
	// The weights are cleared in the copy. The shared class must stay as it was, because other
	// NPCs use it.
	EXPECT_EQ(g.Dumped("Skyrim.esm|300")["attributeWeights"], json({ 5, 0, 5 }));
	// The copies are made at run time, after the keyword made at data load:
	// the dump names them by their FormIDs, the guard's the copy of the copy.
	EXPECT_EQ(g.Dumped(kGuard)["class"], "FF000802");
	std::vector<std::string> classes;
	for (const auto& form : g.dump["forms"]) {
		if (form["type"] == "CLAS") {
			classes.push_back(form["id"]);
		}
	}
	EXPECT_THAT(classes, ElementsAre("Skyrim.esm|300", "Skyrim.esm|301", "FF000801", "FF000802"));
}

// A copy of a class is a form made at run time: the dump writes it by its
// FormID with every field, the changes file lists it as added, and the dump
// loads back, where the same line copies the copy under a FormID that no
// loaded form holds.
TEST(NpcEndToEnd, AClassCopyIsDumpedListedAsAddedAndLoadsBack)
{
	struct Case
	{
		const char* line;
		std::string npc;
		// The class the NPC had before the run, null for the one without a class. It differs from
		// the copied class where the line sets a class first.
		json classBefore;
		std::string copied;
	};
	const Case cases[] = {
		{ "filterByNpcs=Skyrim.esm|1000:clearClassFromAttributes=true", kGuard, "Skyrim.esm|300", "Skyrim.esm|300" },
		// A class a later plugin overrides: its copy belongs to no plugin.
		{ "filterByNpcs=Skyrim.esm|1001:clearClassFromAttributes=yes", kBandit, "Skyrim.esm|301", "Skyrim.esm|301" },
		// The class the line sets is the one copied.
		{ "filterByNpcs=Skyrim.esm|1002:class=Skyrim.esm|300:clearClassFromAttributes=1", kNameless, nullptr, "Skyrim.esm|300" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		HostGame g;
		BuildGame(g);
		g.Config("npc/a.ini", std::string(c.line) + "\n");
		const auto changesFile = g.root / "changes.json";
		// The host also writes a file with the changed fields, which is compared with the dump
		// below.
		g.hostArgs = { "--changes", changesFile.string() };
		ASSERT_TRUE(g.Run());
		// The keyword made at data load is FF000800, the copy the next.
		EXPECT_EQ(g.Dumped(c.npc)["class"], "FF000801");
		// The expected copy is the source's dump with three differences: its own FormID, no
		// overriding plugins and zero weights. Any other field that the copying lost would show up
		// here.
		json copy = g.Dumped(c.copied);
		copy["id"] = "FF000801";
		copy["overrides"] = json::array();
		copy["attributeWeights"] = { 0, 0, 0 };
		EXPECT_EQ(g.Dumped("FF000801"), copy);

		const auto changes = json::parse(ReadText(changesFile));
		// ordered_json compares the members in their order, so type, id and the added mark have to
		// come first and the other fields follow in the order of the dump.
		json added = { { "type", "CLAS" }, { "id", "FF000801" }, { "added", true } };
		for (const auto& [key, value] : copy.items()) {
			if (key != "type" && key != "id") {
				added[key] = value;
			}
		}
		std::vector<json> ids;
		for (const auto& form : changes["forms"]) {
			ids.push_back(form["id"]);
		}
		// The NPC comes first, then the two forms made during the run, in the order of their
		// FormIDs. The class that was copied is not listed, since it did not change.
		EXPECT_THAT(ids, ElementsAre(c.npc, "FF000800", "FF000801"));
		EXPECT_EQ(FormIn(changes, c.npc)["class"], json({ { "before", c.classBefore }, { "after", "FF000801" } }));
		EXPECT_EQ(FormIn(changes, "FF000801"), added);

		HostGame again;
		// The dump takes the place of BuildGame: plugins and forms come from it, while settings
		// and config are written again.
		again.data = g.dump;
		again.Settings(kSettings);
		again.Config("npc/a.ini", std::string(c.line) + "\n");
		ASSERT_TRUE(again.Run());
		// The loaded copy keeps its FormID and its fields, although it is now itself the source of
		// a copy.
		EXPECT_EQ(again.Dumped("FF000801"), copy);
		// FF000800 and FF000801 are taken by loaded forms, so this run's keyword gets the next
		// number and the new copy the one after it. Starting again at FF000800 would collide with
		// the loaded forms.
		EXPECT_EQ(again.Dumped("FF000802")["editorId"], "Tarnwick_RandomVisualStyleAssigned");
		EXPECT_EQ(again.Dumped(c.npc)["class"], "FF000803");
		copy["id"] = "FF000803";
		// The source already had zero weights and no overrides, so the second copy differs from
		// the first in its FormID alone.
		EXPECT_EQ(again.Dumped("FF000803"), copy);
	}
}

TEST(NpcEndToEnd, RecordReferencesNamesAndSpeed)
{
	HostGame g;
	// The guard gets valid references, the bandit forms of the wrong type, the nameless NPC
	// changes it has no use for, and the player's NPC a switch it must ignore.
	ASSERT_TRUE(RunLines(g,
		"filterByNpcs=Skyrim.esm|1000:outfitDefault=Skyrim.esm|501:outfitSleep=Skyrim.esm|500:deathItem=Skyrim.esm|800:race=ElfRace:class=Skyrim.esm|301:"
		"voiceType=VoiceB:speedMultiplier=110.9:fullName=~Captain: Guard~:clearClassFromAttributes=true:changeBaseObject=Skyrim.esm|1001\n"
		"filterByNpcs=Skyrim.esm|1001:deathItem=null:race=KwOwn:class=Skyrim.esm|1000:outfitDefault=Skyrim.esm|1000:speedMultiplier=abc:"
		"weight=3:clearClassFromAttributes=none\n"
		"filterByNpcs=Skyrim.esm|1002:deathItem=Null:clearClassFromAttributes=true:fullName=Plain\n"
		"filterByNpcs=Skyrim.esm|7:setPcLevelMult=true=5:fullName=~Hero~\n"));
	const auto& guard = g.Dumped(kGuard);
	EXPECT_EQ(guard["defaultOutfit"], "Skyrim.esm|501");
	EXPECT_EQ(guard["sleepOutfit"], "Skyrim.esm|500");
	EXPECT_EQ(guard["deathItem"], "Skyrim.esm|800");
	// The race is replaced although the guard had another one. The class is not checked here,
	// because clearing the weights has put a copy in its place.
	EXPECT_EQ(guard["race"], "Skyrim.esm|201");
	EXPECT_EQ(guard["voiceType"], "Skyrim.esm|701");
	// The fraction is cut off, not rounded: 110.9 gives 110.
	EXPECT_EQ(guard["speedMult"], 110);
	EXPECT_EQ(guard["name"], "Captain: Guard");
	const auto& bandit = g.Dumped(kBandit);
	// The word null empties the field and is logged. Written as Null it is not recognised, so the
	// nameless NPC gets no line.
	EXPECT_EQ(bandit["deathItem"], nullptr);
	// A keyword is not a race and an NPC is neither a class nor an outfit. These changes are
	// skipped without a line and the old references stay.
	EXPECT_EQ(bandit["race"], "Skyrim.esm|201");
	EXPECT_EQ(bandit["class"], "Skyrim.esm|301");
	EXPECT_EQ(bandit["defaultOutfit"], "Skyrim.esm|501");
	// abc is not a number, so the speed keeps its starting value and the weight after it is still
	// changed.
	EXPECT_EQ(bandit["speedMult"], 0);
	EXPECT_EQ(bandit["weight"], 3);
	// With no class there is nothing to copy or clear, and no empty class is made.
	EXPECT_EQ(g.Dumped(kNameless)["class"], nullptr);
	// The new name has to stand between tildes; without them the field is not used.
	EXPECT_EQ(g.Dumped(kNameless)["name"], "Nameless");
	// Switching on the level multiplier does not touch the player's NPC, while its name can be
	// changed.
	EXPECT_EQ(g.Dumped(kPlayer)["actorFlags"], 0);
	EXPECT_EQ(g.Dumped(kPlayer)["name"], "Hero");
	// The order is the patcher's, not the config's: the class is set before the voice type, and
	// the class copy comes after the renaming, so its line has the new name.
	EXPECT_THAT(ChangeLines(g), ElementsAre("npc formid: 00001000 changed outfit default to 00000501 ",
									 "npc formid: 00001000 changed outfit sleep to 00000500 ",
									 "npc formid: 00001000 changed deathItem to 00000800 ",
									 "npc formid: 00001000 changed race to 00000201 ",
									 "npc formid: 00001000 changed class to 00000301 ",
									 "npc formid: 00001000 changed voiceType to 00000701 ",
									 "npc formid: 00001000 Guard changed speedMultiplier to 110",
									 "npc formid: 00001000 Guard changed fullname to Captain: Guard",
									 "npc formid: 00001000 Captain: Guard copied class and cleared attributes",
									 "npc formid: 00001000 Replace with 00001001",
									 "npc formid: 00001001 changed deathItem to null (none) ",
									 "npc formid: 00001001 Bandit changed weight to 3",
									 "npc formid: 00000007 Prisoner changed fullname to Hero"));
}

TEST(NpcEndToEnd, LevelsAndSkills)
{
	HostGame g;
	// The first two config lines act on one NPC in turn: the first sets the flag that the second
	// needs to find set. The bandit never had it, so its setPcLevelMult=no does nothing and writes
	// no line.
	ASSERT_TRUE(RunLines(g,
		// The guard's calc levels are 5 and 20: h = 13.
		"filterByNpcs=Skyrim.esm|1000:setPcLevelMult=true=5\n"
		"filterByNpcs=Skyrim.esm|1000:setPcLevelMult=No=10\n"
		"filterByNpcs=Skyrim.esm|1002:setPcLevelMult=false=30:calcLevelMin=70000:calcLevelMax=-1:level=12.9\n"
		"filterByNpcs=Skyrim.esm|1001:setPcLevelMult=no=10:changeSkills=OneHanded=50,sneak=300,archery=5,marksman=7~9:level=-3\n"
		"filterByNpcs=Mod.esp|1004:setPcLevelMult=maybe=3,true=4\n"));
	EXPECT_EQ(g.Dumped(kGuard)["actorFlags"], 0x822);
	// The calc levels give (5 + 20) / 2 = 12.5, rounded to 13, and the fallback of 10 caps it.
	EXPECT_EQ(g.Dumped(kGuard)["level"], 10);
	const auto& nameless = g.Dumped(kNameless);
	EXPECT_EQ(nameless["actorFlags"], 0);
	// The level fields have 16 unsigned bits: 70000 is stored as 4464, -1 as 65535 and -3 as
	// 65533. The log shows the stored value.
	EXPECT_EQ(nameless["calcLevelMin"], 70000 & 0xFFFF);
	EXPECT_EQ(nameless["calcLevelMax"], 0xFFFF);
	// The fallback sets 30 first and level=12.9 replaces it in the same pass, with the fraction
	// cut off.
	EXPECT_EQ(nameless["level"], 12);
	const auto& bandit = g.Dumped(kBandit);
	EXPECT_EQ(bandit["skills"][0], 50);
	// A skill has 8 bits: 300 - 256 = 44. Here the log shows the number as written, not the stored
	// one.
	EXPECT_EQ(bandit["skills"][9], 44);
	// Of 7~9 the first number is taken. The skill is named marksman; archery is not known and is
	// skipped without a line.
	EXPECT_EQ(bandit["skills"][2], 7);
	EXPECT_EQ(bandit["level"], 0xFFFD);
	// maybe is neither yes nor no, and the second pair of the field is not taken up either, so the
	// flags stay as they were.
	EXPECT_EQ(g.Dumped(kModded)["actorFlags"], 0x20);
	EXPECT_THAT(ChangeLines(g),
		ElementsAre("Enabled kPCLevelMult for NPC 00001000 Guard",
			"Disabled kPCLevelMult for NPC 00001000 Guard calculated level from min 5 and max 20 / 2 = 13 , set to Fallback 10",
			"Disabled kPCLevelMult for NPC 00001002 Nameless and set level to 30 (Fallback)",
			"npc formid: 00001002 Nameless changed level to 12",
			"npc formid: 00001002 Nameless changed calcLevelMin to 4464",
			"npc formid: 00001002 Nameless changed calcLevelMax to 65535",
			"npc formid: 00001001 Bandit changed level to 65533",
			"npc formid: 00001001 Bandit changed skill OneHanded to 50",
			"npc formid: 00001001 Bandit changed skill sneak to 300",
			"npc formid: 00001001 Bandit changed skill marksman to 7"));

	// The fallback caps the level computed from the calc levels, and stands
	// for it only where they sum to less than 1; with the switch on, the
	// fallback is the level.
	struct Case
	{
		const char* settings;
		const char* calcLevels;
		const char* item;
		int level;
	};
	// The rounding takes halves up: (5 + 20) / 2 = 12.5 gives 13, below the fallback of 30, and (0
	// + 1) / 2 = 0.5 gives 1. A sum of 0 leaves the fallback of 10.
	const Case cases[] = {
		{ kSettings, "calcLevelMin=5:calcLevelMax=20", "no=30", 13 },
		{ kSettings, "calcLevelMin=0:calcLevelMax=1", "false=10", 1 },
		{ kSettings, "calcLevelMin=0:calcLevelMax=0", "false=10", 10 },
		{ "[Log]\niEnablelog=1\n[Features]\niEnableSetLevelDirectlyByPCMult=1\n[Patcher]\niEnableNPCPatching=1\n", "calcLevelMin=5:calcLevelMax=20",
			"no=30", 30 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.calcLevels) + " " + c.item);
		HostGame h;
		// The calc levels are set by a config line of their own, because within one line the
		// switch runs before them and would still see the old values. The nameless NPC starts with
		// the flag set, so the switch has something to turn off.
		ASSERT_TRUE(RunLines(h,
			std::string("filterByNpcs=Skyrim.esm|1002:") + c.calcLevels + "\nfilterByNpcs=Skyrim.esm|1002:setPcLevelMult=" + c.item + "\n",
			c.settings));
		EXPECT_EQ(h.Dumped(kNameless)["level"], c.level) << c.settings;
	}
}

// Stats with a known random seed: drawn values stay within their bounds and
// differ from NPC to NPC, and the same seed draws them again; the level
// range, the class split, the multipliers and the bonuses do not draw.
TEST(NpcEndToEnd, ChangeStats)
{
	constexpr int kExtras = 12;
	auto build = [](HostGame& g, const std::string& lines) {
		BuildGame(g);
		// The levels are 1, 5, 9 and so on up to 45, and the FormIDs run in hexadecimal from 2000
		// to 200B. All share one editor ID, so a single filter finds them.
		for (int i = 0; i < kExtras; ++i) {
			g.Form(Npc(fmt::format("Skyrim.esm|{:X}", 0x2000 + i), "Extra", "Extra", { { "level", 1 + 4 * i } }));
		}
		g.Config("npc/a.ini", lines);
	};
	// The health of every extra NPC after a run.
	auto healths = [](const HostGame& g) {
		std::vector<int> out;
		for (int i = 0; i < kExtras; ++i) {
			out.push_back(g.Dumped(fmt::format("Skyrim.esm|{:X}", 0x2000 + i))["healthOffset"]);
		}
		return out;
	};

	HostGame g;
	// The lines run in order on the same NPCs. The level-range lines later replace the drawn
	// health of three extras and the stamina of a fourth, so those four have known results.
	build(g,
		"filterByEditorIdContains=Extra:changeStats=health=100~300,magicka=5,stamina=7.5\n"
		// Levels 1, 21 and 45 against the range 10~30, and a range upside down.
		"filterByNpcs=Skyrim.esm|2000,Skyrim.esm|2005,Skyrim.esm|200B:levelRange=10~30:changeStats=health=100~300,magicka=300~100\n"
		"filterByNpcs=Skyrim.esm|2001:levelRange=30~10:changeStats=stamina=100~300\n"
		// Level 11 without a class: 100 points, split 33 / 34 / 33.
		"filterByNpcs=Skyrim.esm|1002:level=11\n"
		"filterByNpcs=Skyrim.esm|1002:changeStats=calchealth=10,calcstamina=10,calcmagicka=10:healthBonus=5:magickaBonus=x\n"
		// The mage weighs health 1, magicka 2, stamina 0.
		"filterByNpcs=Skyrim.esm|1001:changeStats=byclassstamina=50,byclassmagicka=40:staminaBonus=3\n"
		"filterByNpcs=Skyrim.esm|1000:changeStats=healthmult=1.5,staminamult=0.5,magickamult=2,unknown=5\n");
	ASSERT_TRUE(RunSeeded(g, "12345"));

	const auto drawn = healths(g);
	for (int i = 0; i < kExtras; ++i) {
		SCOPED_TRACE(i);
		const auto& npc = g.Dumped(fmt::format("Skyrim.esm|{:X}", 0x2000 + i));
		// These three got their health and magicka from the level range and are checked by value
		// below.
		if (i != 0 && i != 5 && i != 11) {
			EXPECT_GE(drawn[i], 100);
			EXPECT_LE(drawn[i], 300);
			EXPECT_EQ(npc["magickaOffset"], 5);
		}
		// Health is kept in three places, and a change has to write all of them or the game and
		// the dump would disagree.
		EXPECT_EQ(npc["storedHealth"], drawn[i]);
		EXPECT_EQ(npc["baseValues"]["24"], drawn[i]);
		// 7.5 never draws 8: a draw is capped at the maximum.
		EXPECT_EQ(npc["staminaOffset"], i == 1 ? 100 : 7);
	}
	// Three of the values are fixed at 100, 210 and 300, so more than four different ones means
	// that at least two others were drawn.
	EXPECT_GT(std::set<int>(drawn.begin(), drawn.end()).size(), 4U);
	// Level 1 lies below the range and gets the lower bound, level 45 above it and gets the upper
	// one. Level 21 is 11 steps into the 20 from 10 to 30: 100 + 200 * 11 / 20 = 210.
	EXPECT_EQ(drawn[0], 100);
	EXPECT_EQ(drawn[5], 210);
	EXPECT_EQ(drawn[11], 300);
	// Bounds in falling order count downwards: 300 - 200 * 11 / 20 = 190.
	EXPECT_EQ(g.Dumped("Skyrim.esm|2005")["magickaOffset"], 190);
	const auto& nameless = g.Dumped(kNameless);
	// The health share of 33 and the bonus of 5. The stamina share is 34 because it takes the
	// point left over from the division.
	EXPECT_EQ(nameless["healthOffset"], 38);
	EXPECT_EQ(nameless["staminaOffset"], 34);
	EXPECT_EQ(nameless.value("magickaOffset", 0), 0);  // its bonus is unreadable
	// A weight of 0 gives no stamina, so the bonus of 3 is all there is. Magicka has the heaviest
	// weight and gets the full 40.
	EXPECT_EQ(g.Dumped(kBandit)["staminaOffset"], 3);
	EXPECT_EQ(g.Dumped(kBandit)["magickaOffset"], 40);
	const auto& guard = g.Dumped(kGuard);
	// The multipliers work on the starting values: 10 * 1.5 = 15 and 20 * 0.5 = 10. The unknown
	// stat in the same list is skipped.
	EXPECT_EQ(guard["healthOffset"], 15);
	EXPECT_EQ(guard["staminaOffset"], 10);
	EXPECT_EQ(guard["storedStamina"], 10);
	const auto lines = ChangeLines(g);
	EXPECT_THAT(lines, IsSupersetOf({ "npc formid: 00001002 Nameless added health bonus of 5", "npc formid: 00001002 Nameless calculated calchealth to 38",
						   "npc formid: 00001002 Nameless calculated calcstamina to 34", "npc formid: 00001001 Bandit added stamina bonus of 3",
						   "npc formid: 00001001 Bandit setByClass byclassstamina to 3", "npc formid: 00001001 Bandit setByClass byclassmagicka to 40",
						   "npc formid: 00001000 Guard multiplied health to 10 * 1.5 = 15", "npc formid: 00001000 Guard multiplied stamina to 20 * 0.5 = 10",
						   "npc formid: 00001000 Guard multiplied magicka to 0 * 2 = 0", "npc formid: 00002005 Extra changed health to 210" }));
	// The unreadable bonus stops the magicka change before its line is written, while health and
	// stamina from the same list go through.
	EXPECT_THAT(lines, Not(Contains(::testing::HasSubstr("calcmagicka"))));
	// With the level range upside down, the lower bound of the stat is used, which is the 100
	// checked above for the second extra.
	EXPECT_THAT(g.Messages("info"), Contains("Error: Level Min > Level Max  using default value for av 100"));

	// The same seed draws the same values, another seed others.
	const std::string line = "filterByEditorIdContains=Extra:changeStats=health=100~300\n";
	std::vector<std::vector<int>> runs;
	for (const char* seed : { "12345", "12345", "54321" }) {
		HostGame run;
		build(run, line);
		ASSERT_TRUE(RunSeeded(run, seed));
		runs.push_back(healths(run));
	}
	// The seed decides the draws, so two runs on equal games agree. Comparing whole lists makes a
	// chance match with the other seed very unlikely.
	EXPECT_EQ(runs[0], runs[1]);
	EXPECT_NE(runs[0], runs[2]);
}

TEST(NpcEndToEnd, LooksAndStyleLists)
{
	HostGame g;
	// The valid entries are mixed with ones to skip: a keyword in place of a list, and an
	// unreadable chance. These leave no line and do not stop the entries after them.
	ASSERT_TRUE(RunLines(g,
		"filterByNpcs=Skyrim.esm|1000:setRandomCombatStyle=Skyrim.esm|C02,KwOwn~5,Skyrim.esm|C02~50,Skyrim.esm|C02~x:"
		"setRandomVisualStyle=Skyrim.esm|C00~30~voice,Skyrim.esm|C01~70:rvsRestrictToTraits=false:addRandomVisualStyle=Skyrim.esm|C01:"
		"skin=Skyrim.esm|900:haircolor=Skyrim.esm|A00:weight=60.5:height=1.25\n"
		"filterByNpcs=Skyrim.esm|1002:copyVisualStyle=Skyrim.esm|1001:skin=null:addRandomVisualStyle=Skyrim.esm|C01~40\n"
		"filterByNpcs=Skyrim.esm|1000:copyVisualStyle=Skyrim.esm|1001\n"
		"filterByNpcs=Skyrim.esm|1001:copyVisualStyle=ElfRace:skin=Skyrim.esm|1000:haircolor=Skyrim.esm|900:setRandomVisualStyle=KwOwn~5\n"));
	// The guard's style list is the first list, grown by the forms of the second it lacked.
	EXPECT_EQ(g.Dumped("Skyrim.esm|C00")["forms"], json({ "Skyrim.esm|1001", "Skyrim.esm|1002", "Skyrim.esm|1000" }));
	// The list that is added is only read. It also stays the same for the nameless NPC, which had
	// no style list before and takes this one with its 3 forms.
	EXPECT_EQ(g.Dumped("Skyrim.esm|C01")["forms"], json({ "Skyrim.esm|1001", "Skyrim.esm|1002", "Skyrim.esm|1000" }));
	const auto& guard = g.Dumped(kGuard);
	EXPECT_EQ(guard["skin"], "Skyrim.esm|900");
	EXPECT_EQ(guard["weight"], 90);  // then the looks of the bandit
	// The empty slot of the source is left out, so four slots become three head parts, and the
	// guard's old hair is gone.
	EXPECT_EQ(guard["headParts"], json({ "Skyrim.esm|B00", "Skyrim.esm|B02", "Skyrim.esm|B03" }));
	const auto& nameless = g.Dumped(kNameless);
	EXPECT_EQ(nameless["skin"], nullptr);
	// The NPC remembers whose face it took, in addition to the copied parts, colours and measures.
	EXPECT_EQ(nameless["faceNPC"], kBandit);
	EXPECT_EQ(nameless["headParts"], json({ "Skyrim.esm|B00", "Skyrim.esm|B02", "Skyrim.esm|B03" }));
	EXPECT_EQ(nameless["headRelatedData"], json({ { "hairColor", "Skyrim.esm|A00" } }));
	EXPECT_EQ(nameless["bodyTintColor"], json({ 1, 2, 3, 4 }));
	// 1.1 has no exact binary form and passes through a float, so it is compared with a tolerance.
	EXPECT_FLOAT_EQ(nameless["height"].get<float>(), 1.1F);
	// The source of the looks is not altered, not even its empty slot. Its own changes name a
	// race, an NPC and an armour where other forms are wanted, and do nothing.
	EXPECT_EQ(g.Dumped(kBandit)["headParts"], json({ "Skyrim.esm|B00", "Skyrim.esm|B02", nullptr, "Skyrim.esm|B03" }));
	EXPECT_EQ(g.Dumped(kBandit)["skin"], nullptr);
	// An entry without a chance is logged without a percentage. When the joined list was added to
	// an existing one, the count is the number of new forms: 2 for the guard, which already had
	// one of the three.
	EXPECT_THAT(ChangeLines(g),
		ElementsAre("NPC 00001000 Guard will get random combat style from 00000C02",
			"NPC 00001000 Guard will get random combat style from 00000C02 with a chance of 50%",
			"NPC 00001000 Guard will get random visual style from 00000C00 with a chance of 30%",
			"NPC 00001000 Guard will get random visual style from 00000C01   (added random visual styles 2)",
			"npc formid: 00001000 changed skin to 00000900 ", "npc formid: 00001000 changed hair color to 00000A00 ",
			"npc formid: 00001000 Guard changed weight to 60.5", "npc formid: 00001000 Guard changed height to 1.25",
			"NPC 00001002 Nameless will get random visual style from 00000C01 with a chance of 40%  (added random visual styles 3)",
			"npc formid: 00001002 changed skin to null (none) ", "npc formid: 00001002 Nameless changed visual to 00001001 Start",
			"-> npc formid: 00001002 Nameless Change Head Part 00000B00 ", "-> npc formid: 00001002 Nameless Change Head Part 00000B02 Braids",
			"-> npc formid: 00001002 Nameless Change Head Part 00000B03 Scar", "npc formid: 00001002 Nameless changed visual to 00001001 Completed",
			"npc formid: 00001000 Guard changed visual to 00001001 Start", "-> npc formid: 00001000 Guard Change Head Part 00000B00 ",
			"-> npc formid: 00001000 Guard Change Head Part 00000B02 Braids", "-> npc formid: 00001000 Guard Change Head Part 00000B03 Scar",
			"npc formid: 00001000 Guard changed visual to 00001001 Completed"));
}

// A number that cannot become the integer its field takes skips that change
// alone, without a line; the later blocks still run.
TEST(NpcEndToEnd, NumbersBeyondTheirFieldsChangeNothing)
{
	struct Case
	{
		const char* changes;  // on the guard: speed 100, level 20, health 10
		const char* field;
		// The value the guard starts with. A wrapped or clamped number in its place would mean
		// that the conversion was tried after all.
		json unchanged;
		const char* later;
		json value;
	};
	// The values go past their limits in different ways: too large, too small, not a number and
	// infinite, both as read and after arithmetic. 10 times a 1 with thirty zeros overflows only
	// as a product. 2147483647 is the largest 32-bit integer and fits by itself, but adding it to
	// a positive health share does not.
	const Case cases[] = {
		{ "speedMultiplier=1e20:weight=5", "speedMult", 100, "weight", 5 },
		{ "speedMultiplier=nan:height=2", "speedMult", 100, "height", 2 },
		{ "speedMultiplier=-1e10:height=2", "speedMult", 100, "height", 2 },
		{ "level=inf:calcLevelMin=3", "level", 20, "calcLevelMin", 3 },
		{ "changeStats=healthmult=1000000000000000000000000000000,stamina=9", "healthOffset", 10, "staminaOffset", 9 },
		{ "changeStats=calchealth=3000000000:level=7", "healthOffset", 10, "level", 7 },
		{ "changeStats=health=3000000000~3000000000:calcLevelMax=4", "healthOffset", 10, "calcLevelMax", 4 },
		{ "levelRange=1~99999999999:changeStats=health=1~5:calcLevelMax=4", "healthOffset", 10, "calcLevelMax", 4 },
		{ "changeStats=calchealth=2:healthBonus=2147483647:calcLevelMax=4", "healthOffset", 10, "calcLevelMax", 4 },
	};
	for (const auto& c : cases) {
		HostGame g;
		ASSERT_TRUE(RunLines(g, std::string("filterByNpcs=Skyrim.esm|1000:") + c.changes + "\n")) << c.changes;
		EXPECT_EQ(g.Dumped(kGuard)[c.field], c.unchanged) << c.changes;
		EXPECT_EQ(g.Dumped(kGuard)[c.later], c.value) << c.changes;
		// The single line belongs to the later change, so the skipped one was not announced as
		// done.
		EXPECT_EQ(ChangeLines(g).size(), 1U) << c.changes;
	}
}
}
}
