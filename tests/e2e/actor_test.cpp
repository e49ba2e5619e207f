// The actor runtime end to end: the host plays an event script (3D loads,
// saves, loads, a new game, a deletion) on a small game whose NPC data comes
// from NPC config files; the log, the co-save files and the dump are checked.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "events.h"
#include "support/host_game.h"

namespace e2e_actor_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;

namespace
{
	// Binary mode keeps bytes such as 0x0D and 0x1A from being translated on Windows, which would
	// shift the offsets checked below. A file that cannot be opened gives an empty vector and no
	// error, so callers must compare the size or the whole content.
	std::vector<std::uint8_t> Bytes(const std::filesystem::path& file)
	{
		std::ifstream in(file, std::ios::binary);
		return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
	}

	// A leveled bandit (base, original and template), a guard, the player;
	// styles from a list of two NPCs for the bandits' original base.
	void BuildGame(HostGame& g, const std::string& features)
	{
		g.Plugin("Skyrim.esm");
		// The features text lands inside the [Features] section, so each of its lines must end
		// with a newline; without it the [Patcher] header would be glued to the last setting.
		g.Settings("[Log]\niEnablelog=1\n[Features]\niUpdateNPC=1\n" + features + "[Patcher]\niEnableNPCPatching=1\n");
		// These three starting values are the base of the sums checked later: a rule with
		// health=40 on an NPC of this race gives 100 + 40 = 140.
		g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|200" }, { "startingHealth", 100 }, { "startingMagicka", 50 }, { "startingStamina", 80 } });
		g.Form({ { "type", "VTYP" }, { "id", "Skyrim.esm|700" } });
		// Every NPC gets the same race, so differences between the resulting stats come from the
		// config rules and not from the race.
		auto npc = [&](const char* id, const char* editorID) {
			g.Form({ { "type", "NPC_" }, { "id", id }, { "editorId", editorID }, { "race", "Skyrim.esm|200" } });
		};
		npc("Skyrim.esm|7", "Player");
		npc("Skyrim.esm|1000", "Guard");
		npc("Skyrim.esm|1001", "BanditOriginal");
		npc("Skyrim.esm|1002", "BanditTemplate");
		npc("Skyrim.esm|1003", "BanditBaseA");
		npc("Skyrim.esm|1004", "BanditBaseB");
		npc("Skyrim.esm|1010", "StyleA");
		npc("Skyrim.esm|1011", "StyleB");
		// The list has two entries, so either may be the one applied. The tests therefore never
		// check which style an actor got.
		g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|C00" }, { "forms", { "Skyrim.esm|1010", "Skyrim.esm|1011" } } });
		// extra is taken by value and then moved into the form. The const leveled object below is
		// copied for each call, so both bandits get the full data.
		auto actor = [&](const char* id, const char* base, json extra) {
			g.Form({ { "type", "ACHR" }, { "id", id }, { "base", base }, { "processList", "high" }, { "extraData", std::move(extra) } });
		};
		// The player is written out because it needs the player flag and has neither the process
		// list nor the extra data that the helper adds.
		g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|14" }, { "base", "Skyrim.esm|7" }, { "player", true } });
		actor("Skyrim.esm|2000", "Skyrim.esm|1000", json::object());
		// Both bandits share an original and a template but stand on different bases, 1003 and
		// 1004. No config rule names those two bases, so whatever happens to them must have come
		// through this extra data.
		const json leveled = { { "leveledBase", { { "originalBase", "Skyrim.esm|1001" }, { "templateBase", "Skyrim.esm|1002" } } } };
		actor("Skyrim.esm|2001", "Skyrim.esm|1003", leveled);
		actor("Skyrim.esm|2002", "Skyrim.esm|1004", leveled);
		// Each line is one rule: a filter, then the changes, parted by colons. The style rule
		// filters on the original 1001 and the health rule on the template 1002, which lets the
		// tests tell the two routes apart.
		g.Config("npc/runtime.ini",
			"filterByNpcs=Skyrim.esm|1000:changeStats=health=40,stamina=30:voiceType=Skyrim.esm|700:calcLevelMin=3\n"
			"filterByNpcs=Skyrim.esm|7:changeStats=magicka=5\n"
			"filterByNpcs=Skyrim.esm|1001:setRandomVisualStyle=Skyrim.esm|C00\n"
			"filterByNpcs=Skyrim.esm|1002:changeStats=health=10\n");
	}
}

// Follows the style map through its whole life. Two bandits get styles and are saved, one is
// deleted, a second save holds the other alone, and loading the first save must then drop the
// deleted actor. The new game comes last because it clears the map, which would leave nothing to
// save or load.
TEST(ActorHost, LoadsSaveLoadNewGameAndDeletion)
{
	HostGame g;
	BuildGame(g, "iRefreshNPCStats=1\niUpdateNPCVisualsOnLoad=0\n");
	const auto save1 = (g.root / "first.cosave").string();
	const auto save2 = (g.root / "second.cosave").string();
	// The repeat of 2 matters: this is the one load3d step that names actor 2001, so the log line
	// about a stored style can only come from loading it again after a style was applied. The
	// deletion must stand between the two saves, and the load must follow it, or the counts 2, 1
	// and 1 checked below would not come out.
	g.Events(json::array({
		{ { "step", "load3d" }, { "actors", { "Skyrim.esm|2000", "Skyrim.esm|2001", "Skyrim.esm|2002" } }, { "threads", 2 }, { "repeat", 2 } },
		{ { "step", "pump" } },
		{ { "step", "save" }, { "file", save1 } },
		{ { "step", "delete" }, { "id", "Skyrim.esm|2002" } },
		// What the script deleted is passed over.
		{ { "step", "delete" }, { "id", "Skyrim.esm|2002" } },
		{ { "step", "load3d" }, { "actors", { "Skyrim.esm|2002" } } },
		{ { "step", "save" }, { "file", save2 } },
		{ { "step", "load" }, { "file", save1 } },
		{ { "step", "newGame" } },
	}));
	// Stops the test here on failure, since the dump, log and co-save checks below mean nothing
	// without a finished run.
	ASSERT_TRUE(g.Run());

	const auto& guard = g.Dumped("Skyrim.esm|2000");
	// The sums are race value plus rule: 24 is 100 + 40 and 26 is 80 + 30. 25 stays at the race's
	// 50, because the guard's rule gives no magicka.
	EXPECT_EQ(guard["baseValues"], json({ { "24", 140 }, { "25", 50 }, { "26", 110 } })) << "25 set by the data-load run";
	// Voice type and minimum level are looked up on the base NPC 1000, while the stats above are
	// looked up on the placed actor 2000.
	EXPECT_EQ(g.Dumped("Skyrim.esm|1000")["voiceType"], "Skyrim.esm|700");
	EXPECT_EQ(g.Dumped("Skyrim.esm|1000")["calcLevelMin"], 3);
	// 100 from the race plus 10 from the template's rule. The whole object is compared, so an
	// entry for 25 or 26 would fail the test too, unlike for the guard.
	EXPECT_EQ(g.Dumped("Skyrim.esm|2001")["baseValues"], json({ { "24", 110 } }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|1003")["healthOffset"], 10) << "the template's offset";
	// 50 from the race plus the 5 of the player's own rule.
	EXPECT_EQ(g.Dumped("Skyrim.esm|14")["baseValues"]["25"], 55) << "a new game sets the player";

	// The prefixes end just before the style index or the file name, as the index may differ from
	// run to run. Contains looks for a message anywhere in the list, so these checks say nothing
	// about order.
	const auto messages = g.Messages("debug");
	EXPECT_THAT(messages, Contains(StartsWith("--> Load3D: Applied style index ")));
	EXPECT_THAT(messages, Contains(StartsWith("Load3D: NPC with FormID 2001 using stored style index ")));
	EXPECT_THAT(messages, Contains(StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> saved 2 npc styles in ")));
	EXPECT_THAT(messages, Contains(StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> saved 1 npc styles in "))) << "the deleted actor's style is gone";
	EXPECT_THAT(messages, Contains(">>> Cleared Random NPC Styles Map."));
	EXPECT_THAT(messages, Contains(StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> loaded 1 npc styles in "))) << "the second actor was deleted since";
	EXPECT_THAT(messages, Contains("NPC with FormID 2002 is no longer valid and was not loaded into npcStyles."));

	// The second co-save: one record, STYL version 1, count 1 and one pair.
	const auto bytes = Bytes(save2);
	// 12 bytes of header and 16 of body: an 8-byte count and one pair of two 4-byte numbers. This
	// has to be an ASSERT, because the iterators below reach up to byte 24 and would run past the
	// end of a shorter file.
	ASSERT_EQ(bytes.size(), 12U + 16U);
	EXPECT_EQ(std::vector(bytes.begin(), bytes.begin() + 20),
		(std::vector<std::uint8_t>{ 0x4C, 0x59, 0x54, 0x53, 1, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 }));
	// The pair begins with the actor's form ID 0x2001, low byte first. The last four bytes are
	// left unchecked, as they go with a style that may be either of the two.
	EXPECT_EQ(std::vector(bytes.begin() + 20, bytes.begin() + 24), (std::vector<std::uint8_t>{ 0x01, 0x20, 0, 0 }));
}

TEST(ActorHost, AnEmptyMapSavesEightZeroBytesAndBadScriptsStopTheHost)
{
	HostGame g;
	BuildGame(g, "");
	const auto save = (g.root / "empty.cosave").string();
	// json::array forces a list. Bare braces around pairs that start with a string are read by the
	// library as an object, which the host refuses as a script.
	g.Events(json::array({ { { "step", "save" }, { "file", save } } }));
	ASSERT_TRUE(g.Run());
	// With no style applied the record is still written: the same 12-byte header, now with body
	// length 8, followed by a count of zero, 20 bytes in all.
	EXPECT_EQ(Bytes(save), (std::vector<std::uint8_t>{ 0x4C, 0x59, 0x54, 0x53, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));

	// A fault that needs no game state is found before the plugin loads, so no
	// log is written; a form an identifier names is looked up when its step runs.
	enum When
	{
		BeforeTheLoad,
		AtItsStep
	};
	// Steps are counted from 1 in the messages. The row whose third step is wrong fails before the
	// load although its first two steps are valid, so the whole script is checked up front. The
	// repeat of 18446744073709551616 is parsed from text because it is one more than a 64-bit
	// integer can hold and cannot be written as a C++ integer literal; the JSON library turns it
	// into a floating-point number.
	const struct
	{
		json script;
		// Part of the expected message, not the whole line. It also labels the row when a check
		// fails.
		const char* error;
		When when;
	} bad[] = {
		{ json::object(), "is not a JSON list of steps", BeforeTheLoad },
		{ json::array({ { { "step", "fly" } } }), "step 1 (fly): no such step", BeforeTheLoad },
		{ json::array({ { { "step", "pump" } }, { { "step", "delete" }, { "id", "Nothing.esp|1" } } }), "step 2 (delete): form Nothing.esp|1: plugin Nothing.esp is not listed", AtItsStep },
		{ json::array({ { { "step", "load3d" }, { "actors", "Skyrim.esm|2000" } } }), "step 1 (load3d): actors must be a list of identifiers", BeforeTheLoad },
		{ json::array({ { { "step", "load" }, { "file", (g.root / "missing").string() } } }), "step 1 (load): cannot read", AtItsStep },
		{ json::array({ { { "step", "loadCoSave" }, { "file", (g.root / "missing").string() } } }), "step 1 (loadCoSave): cannot read", AtItsStep },
		{ json::array({ { { "step", "wait" } } }), "step 1 (wait): ms is required: a whole number from 0 to 86400000", BeforeTheLoad },
		{ json::array({ { { "step", "wait" }, { "ms", 86400001 } } }), "step 1 (wait): ms is out of range: a whole number from 0 to 86400000", BeforeTheLoad },
		{ json::array({ { { "step", "advance" }, { "ms", 86400001 } } }), "step 1 (advance): ms is out of range: a whole number from 0 to 86400000", BeforeTheLoad },
		{ json::array({ { { "step", "set" }, { "id", "Skyrim.esm|1000" } } }), "step 1 (set): fields is required: an object", BeforeTheLoad },
		{ json::array({ { { "step", "set" }, { "id", "Skyrim.esm|1000" }, { "fields", { { "healthOffsett", 1 } } } } }),
			"step 1 (set): form Skyrim.esm|1000: unknown field 'healthOffsett' for type NPC_", AtItsStep },
		{ json::array({ { { "step", "dataLoaded" } }, { { "step", "dataLoaded" } } }), "step 2 (dataLoaded): the data-loaded message is sent once", BeforeTheLoad },
		{ json::array({ { { "step", "delete" }, { "id", "Skyrim.esm|2000" }, { "event", "no" } } }), "step 1 (delete): event must be true or false", BeforeTheLoad },
		{ json::array({ { { "step", "pump" } }, { { "step", "load3d" }, { "actors", json::array() } }, { { "step", "raceLoad" }, { "threads", 65 } } }),
			"step 3 (raceLoad): threads is out of range: a whole number from 1 to 64", BeforeTheLoad },
		{ json::array({ { { "step", "raceLoad" }, { "repeat", 0 } } }), "step 1 (raceLoad): repeat is out of range: a whole number from 1 to 100", BeforeTheLoad },
		// Every count past its range, which a run finishes in seconds.
		{ json::array({ { { "step", "raceLoad" }, { "repeat", 4294967295U }, { "threads", 64 } } }), "step 1 (raceLoad): repeat is out of range: a whole number from 1 to 100", BeforeTheLoad },
		{ json::array({ { { "step", "load3d" }, { "actors", { "Skyrim.esm|2000" } }, { "repeat", 18446744073709551615U } } }),
			"step 1 (load3d): repeat is out of range: a whole number from 0 to 100", BeforeTheLoad },
		{ json::array({ { { "step", "load3d" }, { "actors", { "Skyrim.esm|2000" } }, { "threads", 65 } } }), "step 1 (load3d): threads is out of range: a whole number from 1 to 64", BeforeTheLoad },
		{ json::array({ { { "step", "load3dRefr" }, { "refs", json::array() }, { "repeat", 101 } } }), "step 1 (load3dRefr): repeat is out of range: a whole number from 0 to 100", BeforeTheLoad },
		{ json::array({ { { "step", "load3dRefr" }, { "refs", json::array() }, { "threads", 65 } } }), "step 1 (load3dRefr): threads is out of range: a whole number from 1 to 64", BeforeTheLoad },
		// Below the range, past every 64-bit count, or no whole number: each message gives the range.
		{ json::array({ { { "step", "load3d" }, { "actors", json::array() }, { "threads", -64 } } }),
			"step 1 (load3d): threads is out of range: a whole number from 1 to 64", BeforeTheLoad },
		{ json::parse(R"([{ "step": "load3d", "actors": [], "repeat": 18446744073709551616 }])"),
			"step 1 (load3d): repeat is out of range: a whole number from 0 to 100", BeforeTheLoad },
		// A fraction just past either end is out of range, though cut to a whole number it would lie within; one inside is no whole number.
		{ json::array({ { { "step", "raceLoad" }, { "threads", 64.5 } } }), "step 1 (raceLoad): threads is out of range: a whole number from 1 to 64", BeforeTheLoad },
		{ json::array({ { { "step", "wait" }, { "ms", -0.5 } } }), "step 1 (wait): ms is out of range: a whole number from 0 to 86400000", BeforeTheLoad },
		{ json::array({ { { "step", "raceLoad" }, { "repeat", 1.5 } } }), "step 1 (raceLoad): repeat must be a whole number from 1 to 100", BeforeTheLoad },
		{ json::array({ { { "step", "wait" }, { "ms", "5" } } }), "step 1 (wait): ms must be a whole number from 0 to 86400000", BeforeTheLoad },
		{ json::array({ { { "step", "delete" } } }), "step 1 (delete): id is required: a text", BeforeTheLoad },
		// Every identifier names a form of the step's kind.
		{ json::array({ { { "step", "load3d" }, { "actors", { "Skyrim.esm|2000", "Skyrim.esm|ABCDE" } } } }), "step 1 (load3d): Skyrim.esm|ABCDE is no actor", AtItsStep },
		{ json::array({ { { "step", "load3d" }, { "actors", { "Skyrim.esm|1000" } } } }), "step 1 (load3d): Skyrim.esm|1000 is no actor", AtItsStep },
		{ json::array({ { { "step", "load3dRefr" }, { "refs", { "Skyrim.esm|2000" } } } }),
			"step 1 (load3dRefr): Skyrim.esm|2000 is no placed reference other than an actor", AtItsStep },
		{ json::array({ { { "step", "raceLoad" }, { "races", { "Skyrim.esm|1000" } } } }), "step 1 (raceLoad): Skyrim.esm|1000 is no race", AtItsStep },
		{ json::array({ { { "step", "delete" }, { "id", "Skyrim.esm|ABCDE" } } }), "step 1 (delete): Skyrim.esm|ABCDE is no form", AtItsStep },
		{ json::array({ { { "step", "set" }, { "id", "Skyrim.esm|ABCDE" }, { "fields", json::object() } } }),
			"step 1 (set): form Skyrim.esm|ABCDE: no such form in the game", AtItsStep },
	};
	// The presence of this file is how the test sees whether the plugin got as far as loading.
	const auto log = g.root / "documents" / "My Games" / "Skyrim Special Edition GOG" / "SKSE" / "Tarnwick.log";
	for (const auto& b : bad) {
		SCOPED_TRACE(b.error);
		g.Events(b.script);
		// Clears what the previous run may have left, including the good run above; a stale log
		// would make a BeforeTheLoad row fail. Removing a file that does not exist is no error.
		std::filesystem::remove(log);
		// RunRaw is used instead of Run because the exit code and the error text are both needed
		// here.
		const auto result = g.RunRaw(g.data.dump(1), g.hostArgs);
		EXPECT_EQ(result.exitCode, 2);
		// ElementsAre with one matcher demands exactly one line of error output, so a second
		// complaint after the first fails the row.
		EXPECT_THAT(SplitLines(result.err), ElementsAre(HasSubstr(b.error)));
		// This holds in both directions: the log must exist for a fault found at its step and must
		// be absent for one found earlier.
		EXPECT_EQ(std::filesystem::exists(log), b.when == AtItsStep);
	}

	// Every count at the top of its range is taken, and the run ends.
	g.Events(json::array({ { { "step", "load3d" }, { "actors", { "Skyrim.esm|2000", "Skyrim.esm|2001", "Skyrim.esm|2002" } }, { "threads", 64 }, { "repeat", 100 } },
		{ { "step", "load3dRefr" }, { "refs", json::array() }, { "threads", 64 }, { "repeat", 100 } }, { { "step", "raceLoad" }, { "threads", 64 }, { "repeat", 100 } },
		{ { "step", "advance" }, { "ms", 86400000 } }, { { "step", "wait" }, { "ms", 86400000 } } }));
	// 86400000 ms is 24 hours, so this run can only end within a test if the host does not spend
	// the wait step in real time.
	EXPECT_TRUE(g.Run());
}

// A key a step does not have stops the script before the step runs: a
// misspelled key, or one of another step, would otherwise change what the
// script plays without a word.
TEST(ActorHost, EveryStepRefusesAKeyItDoesNotHave)
{
	HostGame g;
	BuildGame(g, "");
	// The dump, save and load rows share this path. Nothing may ever write it, which is checked
	// after each row.
	const auto file = (g.root / "out.json").string();
	const struct
	{
		// The step alone; the loop puts it second in a script, which is why every expected line
		// says step 2.
		json step;
		// The complete message without the program's prefix. It includes the list of valid keys in
		// order, so adding or reordering a step's keys means changing its rows here.
		const char* line;
	} rows[] = {
		{ { { "step", "dataLoaded" }, { "when", 1 } }, "step 2 (dataLoaded): unknown key \"when\" (it has no keys)" },
		{ { { "step", "load3d" }, { "actor", { "Skyrim.esm|2000" } } }, "step 2 (load3d): unknown key \"actor\" (its keys: actors, threads, repeat)" },
		{ { { "step", "load3dRefr" }, { "actors", { "Skyrim.esm|2000" } } }, "step 2 (load3dRefr): unknown key \"actors\" (its keys: refs, threads, repeat)" },
		{ { { "step", "pump" }, { "ms", 100 } }, "step 2 (pump): unknown key \"ms\" (it has no keys)" },
		{ { { "step", "wait" }, { "ms", 100 }, { "msx", 3 } }, "step 2 (wait): unknown key \"msx\" (its keys: ms)" },
		{ { { "step", "advance" }, { "ms", 0 }, { "MS", 5 } }, "step 2 (advance): unknown key \"MS\" (its keys: ms)" },
		{ { { "step", "set" }, { "id", "Skyrim.esm|1000" }, { "field", { { "healthOffset", 1 } } } }, "step 2 (set): unknown key \"field\" (its keys: id, fields)" },
		{ { { "step", "dump" }, { "files", file } }, "step 2 (dump): unknown key \"files\" (its keys: file)" },
		{ { { "step", "save" }, { "file", file }, { "name", "quick" } }, "step 2 (save): unknown key \"name\" (its keys: file)" },
		{ { { "step", "load" }, { "File", file } }, "step 2 (load): unknown key \"File\" (its keys: file)" },
		{ { { "step", "preLoadGame" }, { "file", file } }, "step 2 (preLoadGame): unknown key \"file\" (it has no keys)" },
		{ { { "step", "loadCoSave" }, { "file", file }, { "threads", 2 } }, "step 2 (loadCoSave): unknown key \"threads\" (its keys: file)" },
		{ { { "step", "postLoadGame" }, { "event", true } }, "step 2 (postLoadGame): unknown key \"event\" (it has no keys)" },
		{ { { "step", "newGame" }, { "id", "Skyrim.esm|14" } }, "step 2 (newGame): unknown key \"id\" (it has no keys)" },
		{ { { "step", "delete" }, { "id", "Skyrim.esm|2000" }, { "events", false } }, "step 2 (delete): unknown key \"events\" (its keys: id, event)" },
		{ { { "step", "raceLoad" }, { "race", { "Skyrim.esm|200" } } }, "step 2 (raceLoad): unknown key \"race\" (its keys: races, threads, repeat)" },
		// The empty key is no key of a step, whatever slots its row leaves unused.
		{ { { "step", "pump" }, { "", 5 } }, "step 2 (pump): unknown key \"\" (it has no keys)" },
		{ { { "step", "wait" }, { "ms", 0 }, { "", 5 } }, "step 2 (wait): unknown key \"\" (its keys: ms)" },
		{ { { "step", "delete" }, { "id", "Skyrim.esm|2000" }, { "", false } }, "step 2 (delete): unknown key \"\" (its keys: id, event)" },
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.line);
		// A valid step goes first, so the number in the message must be the position of the faulty
		// step and not a fixed 1.
		g.Events(json::array({ { { "step", "pump" } }, row.step }));
		const auto result = g.RunRaw(g.data.dump(1), g.hostArgs);
		EXPECT_EQ(result.exitCode, 2);
		// The full line is compared here, not just a part as in the test above, so any change of
		// wording shows up.
		EXPECT_THAT(SplitLines(result.err), ElementsAre(std::string("tarnwick-host: ") + row.line));
		// The save row names a valid file besides its unknown key, so a host that only warned and
		// went on would create it. The file is not removed between rows: once written, it fails
		// the later rows as well.
		EXPECT_FALSE(std::filesystem::exists(file)) << "the step ran";
	}

	// A key given twice in one object, at any level, is refused as the
	// game-data file refuses it, before a value is looked at: the parsed
	// object would keep the last value without a word.
	std::vector<std::pair<std::string, std::string>> twice{
		{ R"({"step":"wait","step":"pump"})", "step 2 (pump): key \"step\" is given twice" },
		{ R"({"step":"set","id":"Skyrim.esm|1000","fields":{"healthOffset":5,"healthOffset":6}})", "step 2 (set): key \"healthOffset\" in fields is given twice" },
		{ R"({"step":"set","id":"Skyrim.esm|2000","fields":{"extraData":{"levModifier":1,"levModifier":1}}})", "step 2 (set): key \"levModifier\" in fields is given twice" },
		{ R"({"step":"set","id":"Skyrim.esm|C00","fields":{"forms":[{},{"a":1,"b":{},"a":2}]}})", "step 2 (set): key \"a\" in fields is given twice" },
	};
	// Adds a row for every key of every step from the host's own table, so a new step or key is
	// covered without a change here. For wait and ms the script is {"step":"wait","ms":0,"ms":0},
	// and the expected line is: step 2 (wait): key "ms" is given twice.
	for (const auto& row : host::events::StepTable()) {
		for (const auto& key : row.keys) {
			// Slots a step does not use have an empty name and stand for no key, so they get no
			// row.
			if (!key.name.empty()) {
				// Doubled braces are how fmt writes a literal brace. The value is 0 even for keys
				// that need a list or a text, such as actors or file, so these rows also prove
				// that the repeated key is reported before the wrong type.
				twice.emplace_back(fmt::format(R"({{"step":"{}","{}":0,"{}":0}})", row.name, key.name, key.name),
					fmt::format(R"(step 2 ({}): key "{}" is given twice)", row.name, key.name));
			}
		}
	}
	// Traced by the script text, because the generated ones are easier to tell apart by their
	// input.
	for (const auto& [step, line] : twice) {
		SCOPED_TRACE(step);
		// The script is put together as raw text, since a json object holds each key once and
		// would lose the duplicate before the host saw it. In the first row the message names
		// pump, the later of the two step values.
		g.File("events.json", R"([{"step":"pump"},)" + step + "]");
		const auto result = g.RunRaw(g.data.dump(1), g.hostArgs);
		EXPECT_EQ(result.exitCode, 2);
		EXPECT_THAT(SplitLines(result.err), ElementsAre("tarnwick-host: " + line));
	}
}
}
}
