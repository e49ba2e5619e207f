// The host program: bad game data, a module for another runtime, and dumped
// forms that load back.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "changes.h"
#include "support/host_game.h"

#if !defined(_WIN32)
#	include <fcntl.h>
#	include <poll.h>
#	include <acl/libacl.h>
#	include <sys/acl.h>
#	include <sys/mount.h>
#	include <sys/resource.h>
#	include <sys/stat.h>
#	include <sys/xattr.h>
#	include <unistd.h>

#	include <csignal>
#	include <cstring>
#	include <thread>
#endif

// The sanitized build (the address and undefined-behaviour sanitizers come
// together) checks a virtual call through a pipe of its own: in a host out of
// descriptors that check fails, not the host.
#if defined(__has_feature)
#	if __has_feature(address_sanitizer)
#		define UNDER_UNDEFINED_BEHAVIOR_SANITIZER 1
#	endif
#endif

namespace e2e_host_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using ::testing::Not;
using json = nlohmann::ordered_json;

namespace
{
	// Exit code 2 and one error line that says what is wrong.
	void ExpectOneErrorLine(const HostResult& r, const std::string& fragment)
	{
		EXPECT_EQ(r.exitCode, 2) << r.err;
		const auto lines = SplitLines(r.err);
		ASSERT_THAT(lines, SizeIs(1)) << r.err;
		EXPECT_THAT(lines[0], StartsWith("tarnwick-host: "));
		EXPECT_THAT(lines[0], HasSubstr(fragment));
	}

	// What stands under a folder: each entry by its path, with a file's bytes
	// or a link's target.
	std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder)
	{
		std::map<std::string, std::string> entries;
		for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
			const auto name = entry.path().lexically_relative(folder).generic_string();
			if (entry.is_symlink()) {
				entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).generic_string();
			} else if (entry.is_regular_file()) {
				entries[name] = "file: " + ReadText(entry.path());
			} else {
				entries[name] = "other";
			}
		}
		return entries;
	}

	// The new file a write of the host puts beside its target until it takes the target's place.
	bool IsTemporary(const std::string& path)
	{
		const auto name = std::filesystem::path(path).filename().string();
		return name.starts_with(".") && name.ends_with(".tmp");
	}

	// Every entry that stood before a run stands after it as it was, and no
	// new file of the run's writes stays beside its target.
	void ExpectWhatStood(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
	{
		for (const auto& [name, entry] : before) {
			const auto now = after.find(name);
			EXPECT_TRUE(now != after.end() && now->second == entry) << name << " changed";
		}
		for (const auto& [name, entry] : after) {
			EXPECT_FALSE(IsTemporary(name)) << name;
		}
	}

#if !defined(_WIN32)
	// Users whom permissions bind, for a suite run by the superuser: the one a
	// host runs as, and the owner of a file neither it nor the host owns.
	constexpr unsigned kUnprivileged = 65534;
	constexpr unsigned kAnotherUser = 65533;

	// Why the host cannot run as kUnprivileged for a suite run by the
	// superuser (its copy on a file system mounted noexec, say); empty: it can.
	std::string UnprivilegedCannotRun()
	{
		return ::geteuid() == 0 ? CannotRunAs(kUnprivileged, { HostForAnyUser() }) : std::string();
	}

	// The folder and everything under it given to `user` (links themselves, not what they name).
	void GiveTree(const std::filesystem::path& folder, unsigned user)
	{
		ASSERT_EQ(::lchown(folder.c_str(), user, user), 0) << folder;
		for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
			ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
		}
	}
#endif

	// The game of one NPC, written to the game folder.
	void OneNpc(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|7" } });
		g.File("gamedata.json", g.data.dump());
	}

	// The text with {root} standing for the test's folder, and the paths in it
	// with the system's separator.
	std::string Expand(const HostGame& g, std::string text)
	{
		for (auto at = text.find("{root}"); at != std::string::npos; at = text.find("{root}")) {
			text.replace(at, 6, g.root.string());
		}
		std::replace(text.begin(), text.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
		return text;
	}
}

TEST(HostEndToEnd, BadGameDataEndsWithOneErrorLine)
{
	struct Case
	{
		std::string gameData;
		const char* fragment;
	};
	const Case cases[] = {
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [ )", "not valid JSON" },
		// Text that is no JSON from its start, and JSON that is no object.
		{ "// the game\n{}", "gamedata.json: not valid JSON: line 1, column 1: " },
		{ std::string("\0\0{}", 4), "gamedata.json: not valid JSON: line 1, column 1: " },
		{ "nul", "gamedata.json: not valid JSON: line 1, column 1: " },
		// Refused on its first 64 KiB, the rest unread: read whole, the string
		// opened past them would be the reason given.
		{ "x" + std::string(70'000, ' ') + "\"", "gamedata.json: not valid JSON: line 1, column 1: " },
		{ "[ 1,", "gamedata.json: not valid JSON: " },
		{ "[]", "the game data must be a JSON object with plugins and forms" },
		{ " 3", "the game data must be a JSON object with plugins and forms" },
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [ { "type": "XXXX", "id": "Skyrim.esm|1" } ] })",
			"form Skyrim.esm|1: unknown form type 'XXXX'" },
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [ { "type": "NPC_", "id": "Other.esp|1" } ] })",
			"form Other.esp|1: plugin Other.esp is not listed" },
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [
			{ "type": "ACHR", "id": "Skyrim.esm|14", "player": true }, { "type": "ACHR", "id": "Skyrim.esm|15", "player": true } ] })",
			"form Skyrim.esm|15: player is given to two actors" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.gameData.substr(0, 80));
		HostGame g;
		ExpectOneErrorLine(g.RunRaw(c.gameData), c.fragment);
	}
}

TEST(HostEndToEnd, RefusesAModuleThatDoesNotListTheRuntime)
{
	HostGame g;
	const auto r = g.RunRaw(g.data.dump(), { "--plugin", TARNWICK_OLDER_RUNTIME_MODULE_PATH });
	// A call of the module's entry would end with code 1.
	ExpectOneErrorLine(r, "Tarnwick does not support the running runtime 1.6.640.0; not loaded");
}

TEST(HostEndToEnd, DumpedActorsAndListsLoadBack)
{
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "ActorTypeNPC" } });
	g.Form({ { "type", "CLAS" }, { "id", "Skyrim.esm|110" }, { "name", "Warrior" }, { "skillWeights", json::array({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 }) },
		{ "attributeWeights", json::array({ 5, 3, 2 }) } });
	g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|120" }, { "editorId", "NordRace" }, { "name", "Nord" }, { "keywords", { "Skyrim.esm|100" } },
		{ "startingHealth", 50 }, { "startingMagicka", 50.5 }, { "startingStamina", 50 } });
	g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|7" }, { "name", "Prisoner" }, { "race", "Skyrim.esm|120" }, { "class", "Skyrim.esm|110" },
		{ "healthOffset", 10 }, { "magickaOffset", -5 }, { "level", 1 }, { "calcLevelMin", 1 }, { "calcLevelMax", 81 } });
	g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|200" }, { "race", "Skyrim.esm|120" }, { "templateFlags", 3 }, { "actorFlags", 0x20 } });
	g.Form({ { "type", "CSTY" }, { "id", "Skyrim.esm|300" } });
	g.Form({ { "type", "LCTN" }, { "id", "Skyrim.esm|310" } });
	g.Form({ { "type", "LVLN" }, { "id", "Skyrim.esm|400" }, { "listFlags", 1 }, { "chanceNone", 10 },
		{ "entries", json::array({ { { "form", "Skyrim.esm|200" }, { "count", 2 }, { "level", 12 } }, { { "form", nullptr }, { "count", 1 }, { "level", 5 } } }) } });
	g.Form({ { "type", "ECZN" }, { "id", "Skyrim.esm|500" }, { "minLevel", 4 }, { "maxLevel", 30 }, { "location", "Skyrim.esm|310" } });
	g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|14" }, { "base", "Skyrim.esm|7" }, { "player", true } });
	g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|600" }, { "base", "Skyrim.esm|200" }, { "processList", "middleLow" },
		{ "extraData", { { "leveledBase", { { "originalBase", "Skyrim.esm|200" }, { "templateBase", nullptr } } }, { "levModifier", 2 }, { "combatStyle", "Skyrim.esm|300" } } } });
	g.Settings("[Log]\niEnablelog=1\n[Features]\niEnableUnlevelNPCs=1\n");
	ASSERT_TRUE(g.Run());

	EXPECT_THAT(g.Messages("debug"), Contains("Registered TESFormDeleteEvent listener."));
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["maxLevel"], 127);
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["minLevel"], 4);
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["listFlags"], 2);
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["entries"][0]["level"], 1);
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["entries"][1]["level"], 5);
	EXPECT_EQ(g.Dumped("Skyrim.esm|600")["processList"], "middleLow");
	EXPECT_EQ(g.Dumped("Skyrim.esm|14")["player"], true);

	HostGame again;
	again.data = g.dump;
	ASSERT_TRUE(again.Run());
	EXPECT_EQ(again.dump, AfterARunOn(g.dump));
}

// A set step hands its fields to the game-data reader as the script writes
// them, lists and objects within lists and objects included.
TEST(HostEndToEnd, SetStepGivesNestedValuesWhole)
{
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|200" } });
	g.Form({ { "type", "CSTY" }, { "id", "Skyrim.esm|300" } });
	g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|600" }, { "base", "Skyrim.esm|200" } });
	g.Form({ { "type", "LVLN" }, { "id", "Skyrim.esm|400" } });
	const json entries = json::array({ { { "form", "Skyrim.esm|200" }, { "count", 2 }, { "level", 12 } }, { { "form", nullptr }, { "count", 1 }, { "level", 5 } } });
	const json extraData = { { "leveledBase", { { "originalBase", "Skyrim.esm|200" }, { "templateBase", nullptr } } }, { "levModifier", 2 },
		{ "combatStyle", "Skyrim.esm|300" } };
	g.Events(json::array({ { { "step", "set" }, { "id", "Skyrim.esm|400" }, { "fields", { { "entries", entries }, { "chanceNone", 10 } } } },
		{ { "step", "set" }, { "id", "Skyrim.esm|600" }, { "fields", { { "extraData", extraData } } } } }));
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["entries"], entries);
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["chanceNone"], 10);
	EXPECT_EQ(g.Dumped("Skyrim.esm|600")["extraData"], extraData);
}

// What the host says and how it ends, for each way a run can go wrong: one
// line on standard error that names the cause, and the exit code.
TEST(HostEndToEnd, MessagesAndExitCodes)
{
	const std::string library = "Data/SKSE/Plugins/versionlib-1-6-640-0.bin";
	const std::string logTail = "/My Games/Skyrim Special Edition GOG/SKSE/Tarnwick.log";
	struct Case
	{
		const char* what;
		// Arguments and the expected line; {root} stands for the test's folder.
		std::vector<std::string> args;
		std::function<void(HostGame&)> arrange;
		int exitCode;
		// The start of the one line on standard error; empty: none, or the log's
		// name for a run.
		std::string error;
		std::optional<bool> libraryWritten;
		std::string startIn = {};  // the folder the host starts in; empty: the test's
		std::vector<std::pair<int, unsigned long>> limits = {};
		// Run as a user whom permissions bind: where the suite is the
		// superuser's, the host runs as kUnprivileged, whose the test's folder is.
		bool unprivileged = false;
	};
	const std::vector<std::string> normal{ "--game", "{root}/game", "--documents", "{root}/documents" };
	auto with = [&normal](std::vector<std::string> more) {
		more.insert(more.begin(), normal.begin(), normal.end());
		return more;
	};
	auto hooked = [](HostGame& g) { g.Settings("[Features]\niUpdateNPC=1\n"); };
	// A bare file name is the file in the start folder, not a library found on the system's path.
	const std::string barePlugin = "T2" + std::filesystem::path(TARNWICK_PLUGIN_PATH).extension().string();
	auto pluginInRoot = [barePlugin](HostGame& g) { std::filesystem::copy_file(TARNWICK_PLUGIN_PATH, g.root / barePlugin); };
#if !defined(_WIN32)
	const auto events = with({ "--events", "{root}/game/events.json" });
	// A script of these steps, {root} standing for the test's folder.
	auto script = [](std::vector<std::pair<std::string, std::string>> steps) {
		return [steps](HostGame& g) {
			auto list = json::array();
			for (const auto& [name, file] : steps) {
				list.push_back(file.empty() ? json{ { "step", name } } : json{ { "step", name }, { "file", Expand(g, file) } });
			}
			g.File("events.json", list.dump());
		};
	};
	auto readOnlyPlugins = [](HostGame& g) {
		std::filesystem::create_directories(g.root / "game/Data/SKSE/Plugins");
		std::filesystem::permissions(g.root / "game/Data/SKSE/Plugins", static_cast<std::filesystem::perms>(0555));
	};
	std::vector<std::pair<std::string, std::string>> saves;
	std::vector<std::pair<std::string, std::string>> throughDumps;
	for (int i = 0; i < 100; ++i) {
		saves.emplace_back("save", "{root}/out/" + std::to_string(i) + ".cosave");
		throughDumps.emplace_back("dump", "/dev/null");
	}
#endif
	const Case cases[] = {
		{ "a run", normal, nullptr, 0, "", true },
		{ "help", { "--help" }, nullptr, 0, "", false },
		{ "unknown option", with({ "--frob" }), nullptr, 2, "tarnwick-host: unknown option --frob (--help lists the options)", false },
		{ "option without its value", { "--game" }, nullptr, 2, "tarnwick-host: option --game needs a value", false },
		{ "output without its file", with({ "--dump" }), nullptr, 2, "tarnwick-host: option --dump needs a value", false },
		{ "switch given twice", with({ "--no-address-library", "--no-address-library" }), nullptr, 2,
			"tarnwick-host: option --no-address-library is given twice", false },
		// A number is digits alone: white space at either end is refused alike.
		{ "seed after a space", with({ "--random-seed", " 1" }), nullptr, 2, "tarnwick-host: option --random-seed needs a number from 0 to 4294967295, not  1", false },
		{ "seed before a space", with({ "--random-seed", "1 " }), nullptr, 2, "tarnwick-host: option --random-seed needs a number from 0 to 4294967295, not 1 ", false },
		{ "loader threads after a space", with({ "--loader-threads", " 2" }), nullptr, 2, "tarnwick-host: option --loader-threads needs a number from 1 to 64, not  2", false },
		{ "loader threads before a space", with({ "--loader-threads", "2 " }), nullptr, 2, "tarnwick-host: option --loader-threads needs a number from 1 to 64, not 2 ", false },
		{ "the largest seed", with({ "--random-seed", "4294967295" }), nullptr, 0, "", true },
		{ "no game folder", { "--game", "{root}/nothing" }, nullptr, 2, "tarnwick-host: the game folder {root}/nothing does not exist", {} },
		{ "game folder is a file", { "--game", "{root}/game/gamedata.json" }, nullptr, 2,
			"tarnwick-host: the game folder {root}/game/gamedata.json is not a folder", false },
		{ "no game data", normal, [](HostGame& g) { std::filesystem::remove(g.root / "game/gamedata.json"); }, 2,
			"tarnwick-host: cannot read the game data file {root}/game/gamedata.json: No such file or directory", false },
		{ "unreadable game data", normal,
			[](HostGame& g) {
				std::filesystem::remove(g.root / "game/gamedata.json");
				g.UnopenableFile("gamedata.json");
			},
			2, "tarnwick-host: cannot read the game data file {root}/game/gamedata.json: " + UnopenableFiles::Reason(), false },
		{ "game data is a folder", normal,
			[](HostGame& g) {
				std::filesystem::remove(g.root / "game/gamedata.json");
				std::filesystem::create_directory(g.root / "game/gamedata.json");
			},
			2, "tarnwick-host: the game data file {root}/game/gamedata.json is a folder", false },
		{ "game data is no JSON", normal, [](HostGame& g) { g.File("gamedata.json", "{"); }, 2,
			"tarnwick-host: {root}/game/gamedata.json: not valid JSON: ", false },
		// A game folder given relative is named whole, from the start folder.
		{ "game data is no JSON, the game folder relative", { "--game", "game", "--documents", "documents" },
			[](HostGame& g) { g.File("gamedata.json", "{"); }, 2, "tarnwick-host: {root}/game/gamedata.json: not valid JSON: ", false, "{root}" },
		{ "address library written, the game folder relative", { "--game", "game", "--write-address-library" }, nullptr, 0,
			"address library: {root}/game/" + library, true, "{root}" },
		{ "no log", { "--game", "{root}/game", "--documents", "{root}/game/gamedata.json" }, nullptr, 2,
			"tarnwick-host: cannot create the log {root}/game/gamedata.json" + logTail + ": Not a directory", false },
		// Found before the plugin loads: the run writes nothing, the address-library file neither.
		{ "dump not written", with({ "--dump", "{root}/nothing/dump.json" }), nullptr, 2,
			"tarnwick-host: cannot write {root}/nothing/dump.json: No such file or directory", false },
		{ "changes not written", with({ "--changes", "{root}/game" }), nullptr, 2, "tarnwick-host: cannot write {root}/game: ", false },
		{ "module for another runtime", with({ "--plugin", TARNWICK_OLDER_RUNTIME_MODULE_PATH }), nullptr, 2,
			"tarnwick-host: Tarnwick does not support the running runtime 1.6.640.0; not loaded", true },
		{ "address library into a folder that cannot hold it", { "--game", "{root}/game", "--write-address-library" },
			[](HostGame& g) { g.File("Data", ""); }, 2, "tarnwick-host: cannot write the address-library file {root}/game/" + library + ": ", false },
		// A run only loses the hooks: its line comes before the log's.
		{ "a run into a game folder that cannot hold the address library", normal, [](HostGame& g) { g.File("Data", ""); }, 0,
			"tarnwick-host: cannot write the address-library file {root}/game/" + library + ": ", false },
		// It writes that file and stops: an option it would not use is refused.
		{ "address library with options it does not use",
			{ "--game", "{root}/game", "--write-address-library", "--dump", "{root}/a.json", "--changes", "{root}/b.json", "--events", "{root}/missing.json" },
			nullptr, 2, "tarnwick-host: option --write-address-library cannot go with --dump, --changes, --events", false },
		{ "a hook with the address library the host wrote", normal, hooked, 0, "", true },
		{ "a hook without the address library", with({ "--no-address-library" }), hooked, 1,
			"Fatal error: Failed to load the address library database Data\\SKSE\\Plugins\\versionlib-1-6-640-0.bin", false },
		{ "a plugin named by its file name alone", with({ "--plugin", barePlugin }), pluginInRoot, 0, "", true, "{root}" },
#if !defined(_WIN32)
		// A device is written through, by one output as by two.
		{ "the dump and the changes to one device", with({ "--dump", "/dev/null", "--changes", "/dev/null" }), nullptr, 0, "", true },
		// Steps' names that differ in letter case alone are two files where
		// the file system tells them apart: the load reads the second save.
		{ "steps' files named in two letter cases", events,
			script({ { "dataLoaded", "" }, { "save", "{root}/out/A.cosave" }, { "pump", "" }, { "save", "{root}/out/a.cosave" }, { "load", "{root}/out/a.cosave" } }),
			0, "", true },
		// Any number of steps' files in one folder: one descriptor holds it.
		{ "more steps' files in one folder than the host may open", events, script(saves), 0, "", true, {}, { { RLIMIT_NOFILE, 64 } } },
		// Each target written through is held open from the start.
		{ "more steps' targets written through than the host may open", events, script(throughDumps), 2, "tarnwick-host: step ", false, {},
			{ { RLIMIT_NOFILE, 64 } } },
		// Written where a link that names nothing yet points, as every file the host writes.
		{ "a hook with the address-library file a link to a file not there yet", normal,
			[&library, hooked](HostGame& g) {
				hooked(g);
				std::filesystem::create_directories((g.root / "game" / library).parent_path());
				std::filesystem::create_symlink(g.root / "library.bin", g.root / "game" / library);
			},
			0, "", true },
		// Read as empty at once, not waited on: no address library.
		{ "a hook with the address-library file a FIFO that no one writes", normal,
			[&library, hooked](HostGame& g) {
				hooked(g);
				ASSERT_EQ(::mkfifo((g.root / "game" / library).c_str(), 0600), 0);
			},
			1, "Fatal error: Failed to load the address library database Data\\SKSE\\Plugins\\versionlib-1-6-640-0.bin", {} },
		// A folder that refuses the address-library file: a run only loses the
		// hooks, and says so in the line --write-address-library ends with.
		{ "a run into a plugins folder it may not write", normal, readOnlyPlugins, 0,
			"tarnwick-host: cannot write the address-library file in the folder {root}/game/Data/SKSE/Plugins: Permission denied; a hook switched on will stop the game",
			false, {}, {}, true },
		{ "the address library into a plugins folder it may not write", { "--game", "{root}/game", "--write-address-library" }, readOnlyPlugins, 2,
			"tarnwick-host: cannot write the address-library file in the folder {root}/game/Data/SKSE/Plugins: Permission denied", false, {}, {}, true },
#else
		// A device is no file in a folder: the co-save a step reads from NUL is empty.
		{ "a co-save loaded from NUL", with({ "--events", "{root}/game/events.json" }),
			[](HostGame& g) { g.File("events.json", R"([{ "step": "load", "file": "NUL" }])"); }, 0, "", true },
#endif
	};
	// Rows the test could not run here, with the reason: it ends skipped, naming them.
	std::vector<std::string> notRun;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
#if defined(UNDER_UNDEFINED_BEHAVIOR_SANITIZER)
		// A row that ends for want of descriptors.
		if (!c.limits.empty() && c.exitCode != 0) {
			notRun.push_back(std::string(c.what) + ": the sanitizers' own check needs a descriptor the row has used up");
			continue;
		}
#endif
		HostGame g;
		g.File("gamedata.json", g.data.dump());
		StartAs as{ .limits = c.limits };
#if !defined(_WIN32)
		if (c.unprivileged && ::geteuid() == 0) {
			if (const auto why = UnprivilegedCannotRun(); !why.empty()) {
				notRun.push_back(std::string(c.what) + ": " + why);
				continue;
			}
			as.user = kUnprivileged;
			GiveTree(g.root, kUnprivileged);
		}
#endif
		if (c.arrange) {
			c.arrange(g);
		}
		auto expand = [&g](const std::string& text) { return Expand(g, text); };
		std::vector<std::string> args;
		for (const auto& a : c.args) {
			args.push_back(expand(a));
		}
		const auto r = RunHost(args, expand(c.startIn), as);
		EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
		const auto lines = SplitLines(r.err);
		// A run names its log on standard error, last; standard output
		// carries only what is sent there (the help text, asked for).
		const bool ran = c.exitCode == 0 && c.args.size() > 1 && std::ranges::find(c.args, "--write-address-library") == c.args.end();
		if (!c.error.empty()) {
			ASSERT_THAT(lines, SizeIs(ran ? 2 : 1)) << r.err;
			EXPECT_THAT(lines[0], StartsWith(expand(c.error)));
			EXPECT_TRUE(!ran || lines[1] == expand("log: {root}/documents" + logTail)) << r.err;
		} else if (ran) {
			EXPECT_THAT(lines, ElementsAre(expand("log: {root}/documents" + logTail)));
		} else {
			EXPECT_THAT(lines, IsEmpty());
		}
		if (c.args.size() > 1) {
			EXPECT_EQ(r.out, "");
		}
		if (c.libraryWritten) {
			EXPECT_EQ(std::filesystem::exists(g.root / "game" / library), *c.libraryWritten);
		}
	}
	if (!notRun.empty()) {
		GTEST_SKIP() << "every other row ran; not run here: " << notRun[0];
	}
}

// Relative paths, of the options and of the script's steps, are the start
// folder's, also where the game folder becomes the current one (Windows).
TEST(HostEndToEnd, RelativePathsAreTheStartFolders)
{
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.File("gamedata.json", g.data.dump());
	WriteText(g.root / "script.json",
		R"([{ "step": "save", "file": "out/a.cosave" }, { "step": "load", "file": "out/a.cosave" }, { "step": "dump", "file": "out/step.json" }])");
	const auto r = RunHost({ "--game", "game", "--documents", "documents", "--dump", "out/dump.json", "--changes", "out/changes.json", "--events",
						   "script.json" },
		g.root);
	ASSERT_EQ(r.exitCode, 0) << r.err;
	for (const char* file : { "out/a.cosave", "out/step.json", "out/dump.json", "out/changes.json" }) {
		EXPECT_TRUE(std::filesystem::exists(g.root / file)) << file;
	}
	EXPECT_FALSE(std::filesystem::exists(g.root / "game" / "out"));
	EXPECT_TRUE(std::filesystem::exists(g.root / "documents" / "My Games"));

	// The folder the plugin makes for its log may hold the dump, as a step's
	// folder may: it is there when the dump takes its place.
	const auto logFolder = std::filesystem::path("fresh") / "My Games" / "Skyrim Special Edition GOG" / "SKSE";
	const auto intoLogFolder = RunHost({ "--game", "game", "--documents", "fresh", "--dump", (logFolder / "forms.json").string() }, g.root);
	ASSERT_EQ(intoLogFolder.exitCode, 0) << intoLogFolder.err;
	EXPECT_TRUE(std::filesystem::exists(g.root / logFolder / "forms.json"));
}

// Every path the host takes, as an option or in a step, given empty, as a
// folder, missing, unreadable or (for JSON) nested 100,000 deep, and every file
// it writes named as a file it reads or another output's file: one line that
// names the option or the step, exit code 2, no dump or changes left, every
// file that stood as it was (a link still a link) and no new file beside it.
TEST(HostEndToEnd, BadPathsAndFilesEndWithOneLineAndWriteNothing)
{
	const std::string reason = UnopenableFiles::Reason();
	const std::string deepList = std::string(100'000, '[') + std::string(100'000, ']');
	std::string deepObject;
	for (int i = 0; i < 100'000; ++i) deepObject += "{\"a\":";
	deepObject += "1" + std::string(100'000, '}');
	// A script of one step that names the file ({root} standing for the test's folder).
	auto step = [](const char* name, std::string file) {
		return [name, file](HostGame& g) {
			g.File("events.json", json::array({ { { "step", name }, { "file", Expand(g, file) } } }).dump());
		};
	};
	auto script = [](std::string text) { return [text](HostGame& g) { g.File("events.json", text); }; };
	auto unopenable = [](HostGame& g) { g.UnopenableFile("x"); };
	auto stepOnUnopenable = [&step](const char* name) {
		return [write = step(name, "{root}/game/x")](HostGame& g) {
			g.UnopenableFile("x");
			write(g);
		};
	};
	// Steps that each name a file.
	auto steps = [](std::vector<std::pair<const char*, std::string>> named) {
		return [named](HostGame& g) {
			auto list = json::array();
			for (const auto& [name, file] : named) {
				list.push_back({ { "step", name }, { "file", Expand(g, file) } });
			}
			g.File("events.json", list.dump());
		};
	};
	auto earlierDump = [](HostGame& g) { WriteText(g.root / "out" / "dump.json", "{ \"an earlier\": \"dump\" }\n"); };
	auto both = [](std::function<void(HostGame&)> first, std::function<void(HostGame&)> second) {
		return [first, second](HostGame& g) {
			first(g);
			second(g);
		};
	};
	// A link at `at` to `to`, symbolic or hard, with the folders it needs (both under the test's folder).
	auto link = [](bool symbolic, std::string at, std::string to) {
		return [symbolic, at, to](HostGame& g) {
			std::filesystem::create_directories((g.root / at).parent_path());
			if (symbolic) {
				std::filesystem::create_symlink(g.root / to, g.root / at);
			} else {
				std::filesystem::create_hard_link(g.root / to, g.root / at);
			}
		};
	};
	const std::string logFolder = "documents/My Games/Skyrim Special Edition GOG/SKSE";
	const std::string log = logFolder + "/Tarnwick.log";
	// A dump larger than 64 KiB.
	[[maybe_unused]] auto largeGame = [](HostGame& g) {
		auto data = g.data;
		data["forms"][0]["name"] = std::string(100'000, 'x');
		g.File("gamedata.json", data.dump());
	};
	const std::string library = "game/Data/SKSE/Plugins/versionlib-1-6-640-0.bin";
	const std::vector<std::string> events{ "--events", "{root}/game/events.json" };
	struct Case
	{
		std::vector<std::string> args;  // with the game, documents, dump and changes of the test for those it leaves out
		std::function<void(HostGame&)> arrange;
		std::string line;  // its start, after "tarnwick-host: "
		// Run as a user whom permissions bind: where the suite is the
		// superuser's, the host runs as kUnprivileged, whose the test's folder is.
		bool unprivileged = false;
		std::vector<std::pair<int, unsigned long>> limits = {};
	};
	// Rows the test could not run here, with the reason: it ends skipped, naming them.
	std::vector<std::string> notRun;
	std::vector<Case> cases = {
		{ { "--game", "" }, nullptr, "option --game needs a path, not an empty text" },
		{ { "--game", "{root}/game/gamedata.json" }, nullptr, "the game folder {root}/game/gamedata.json is not a folder" },
		{ { "--game", "{root}/nothing" }, nullptr, "the game folder {root}/nothing does not exist" },
		{ { "--game", "{root}/game/x" }, unopenable, "the game folder {root}/game/x " },
		{ { "--documents", "" }, nullptr, "option --documents needs a path, not an empty text" },
		{ { "--documents", "{root}/game/gamedata.json" }, nullptr, "cannot create the log {root}/game/gamedata.json" },
		{ { "--documents", "{root}/game/x" }, unopenable, "cannot create the log {root}/game/x" },
		{ { "--dump", "" }, nullptr, "option --dump needs a path, not an empty text" },
		{ { "--dump", "{root}/game" }, nullptr, "cannot write {root}/game: " },
		{ { "--dump", "{root}/nothing/dump.json" }, nullptr, "cannot write {root}/nothing/dump.json: " },
		{ { "--dump", "{root}/game/x" }, unopenable, "cannot write {root}/game/x: " },
		{ { "--changes", "" }, nullptr, "option --changes needs a path, not an empty text" },
		{ { "--changes", "{root}/game" }, nullptr, "cannot write {root}/game: " },
		{ { "--changes", "{root}/nothing/changes.json" }, nullptr, "cannot write {root}/nothing/changes.json: " },
		{ { "--changes", "{root}/game/x" }, unopenable, "cannot write {root}/game/x: " },
		{ { "--plugin", "" }, nullptr, "option --plugin needs a path, not an empty text" },
		{ { "--plugin", "{root}/game" }, nullptr, "cannot load the plugin: " },
		{ { "--plugin", "{root}/nothing.so" }, nullptr, "cannot load the plugin: " },
		{ { "--plugin", "{root}/game/x" }, unopenable, "cannot load the plugin: " },
		{ { "--events", "" }, nullptr, "option --events needs a path, not an empty text" },
		{ { "--events", "{root}/game" }, nullptr, "the event script {root}/game is a folder" },
		{ { "--events", "{root}/nothing.json" }, nullptr, "cannot read the event script {root}/nothing.json: No such file or directory" },
		{ { "--events", "{root}/game/x" }, unopenable, "cannot read the event script {root}/game/x: " + reason },
		{ events, script(deepList), "step 1: each step must be an object with a \"step\" text" },
		{ {}, [&deepObject](HostGame& g) { g.File("gamedata.json", R"({"plugins":[{"name":"Skyrim.esm"}],"forms":[{"type":"ACHR","id":"Skyrim.esm|14","extraData":)" + deepObject + "}]}"); },
			"form Skyrim.esm|14: unknown field 'a' in extraData" },
		{ events, script(R"([{"step":"set","id":"Skyrim.esm|7","fields":{"name":)" + deepList + "}}]"), "step 1 (set): form Skyrim.esm|7: name must be a text" },
		{ events, script(R"([{"step":"set","id":"Skyrim.esm|7","fields":)" + deepObject + "}]"), "step 1 (set): form Skyrim.esm|7: unknown field 'a' for type NPC_" },
		{ events, step("dump", ""), "step 1 (dump): file must name a file, not be empty" },
		{ events, step("dump", "{root}/game"), "step 1 (dump): cannot write {root}/game: " },
		{ events, stepOnUnopenable("dump"), "step 1 (dump): cannot write {root}/game/x: " },
		{ events, step("save", ""), "step 1 (save): file must name a file, not be empty" },
		{ events, step("save", "{root}/game"), "step 1 (save): cannot write {root}/game: " },
		{ events, stepOnUnopenable("save"), "step 1 (save): cannot write {root}/game/x: " },
		{ events, step("load", ""), "step 1 (load): file must name a file, not be empty" },
		{ events, step("load", "{root}/game"), "step 1 (load): the co-save {root}/game is a folder" },
		{ events, step("load", "{root}/nothing"), "step 1 (load): cannot read the co-save {root}/nothing: No such file or directory" },
		{ events, stepOnUnopenable("load"), "step 1 (load): cannot read the co-save {root}/game/x: " + reason },
		{ events, step("loadCoSave", ""), "step 1 (loadCoSave): file must name a file, not be empty" },
		{ events, step("loadCoSave", "{root}/game"), "step 1 (loadCoSave): the co-save {root}/game is a folder" },
		{ events, step("loadCoSave", "{root}/nothing"), "step 1 (loadCoSave): cannot read the co-save {root}/nothing: No such file or directory" },
		{ events, stepOnUnopenable("loadCoSave"),
			"step 1 (loadCoSave): cannot read the co-save {root}/game/x: " + reason },
		// The changes fail after the dump is written: the file at the dump's path stays.
		{ { "--changes", "{root}/nothing/changes.json" }, earlierDump, "cannot write {root}/nothing/changes.json: " },
		// An option given twice: neither file is written.
		{ { "--dump", "{root}/out/a.json", "--dump", "{root}/out/b.json" }, nullptr, "option --dump is given twice" },
		// A file the run cannot write is found before the run: the script's save has not written over its file.
		{ { "--dump", "{root}/nothing/dump.json", "--events", "{root}/game/events.json" },
			both([](HostGame& g) { WriteText(g.root / "out/s.cosave", "earlier\n"); }, step("save", "{root}/out/s.cosave")),
			"cannot write {root}/nothing/dump.json: No such file or directory" },
		{ events, step("save", "{root}/game/gamedata.json/s.cosave"), "step 1 (save): cannot write {root}/game/gamedata.json/s.cosave: Not a directory" },
		// A name that ends in a separator or "." names a folder, as `cp` takes it.
		{ { "--dump", "{root}/out/nope/" }, nullptr, "cannot write {root}/out/nope/: Not a directory" },
		{ { "--dump", "{root}/out/nope/." }, nullptr, "cannot write {root}/out/nope/.: Not a directory" },
		// Two outputs on one file, however named.
		{ { "--dump", "{root}/out/x.json", "--changes", "{root}/out/x.json" }, nullptr, "--changes {root}/out/x.json is the file of --dump" },
		{ { "--dump", "{root}/out/x.json", "--changes", "{root}/out/../out/./x.json" }, nullptr,
			"--changes {root}/out/../out/./x.json is the file of --dump" },
		{ { "--changes", "{root}/out/hard.json" },
			both(earlierDump, [](HostGame& g) { std::filesystem::create_hard_link(g.root / "out/dump.json", g.root / "out/hard.json"); }),
			"--changes {root}/out/hard.json is the file of --dump" },
		{ events, step("dump", "{root}/out/dump.json"), "step 1 (dump): the file {root}/out/dump.json is the file of --dump" },
		{ events, step("save", "{root}/out/changes.json"), "step 1 (save): the file {root}/out/changes.json is the file of --changes" },
		{ events, step("load", "{root}/out/changes.json"), "step 1 (load): the co-save {root}/out/changes.json is the file of --changes" },
		// A file a step would make where the plugin reads its config files or
		// its settings file, were it there.
		{ events, step("dump", "{root}/game/Data/SKSE/Plugins/Tarnwick/ammo/new.ini"),
			"step 1 (dump): the file {root}/game/Data/SKSE/Plugins/Tarnwick/ammo/new.ini is a config file" },
		{ events, step("save", "{root}/game/Data/SKSE/Plugins/Tarnwick/new/deeper/x.ini"),
			"step 1 (save): the file {root}/game/Data/SKSE/Plugins/Tarnwick/new/deeper/x.ini is a config file" },
		{ events, both([](HostGame& g) { std::filesystem::remove(g.root / "game/Data/SKSE/Plugins/Tarnwick.ini"); }, step("save", "{root}/game/Data/SKSE/Plugins/TARNWICK.INI")),
			"step 1 (save): the file {root}/game/Data/SKSE/Plugins/TARNWICK.INI is the settings file" },
		// A co-save of the user's that the script reads, saved over.
		{ events, both([](HostGame& g) { WriteText(g.root / "out/user.cosave", ""); }, steps({ { "load", "{root}/out/user.cosave" }, { "save", "{root}/out/user.cosave" } })),
			"step 2 (save): the file {root}/out/user.cosave is the co-save step 1 (load) reads" },
		// The plugin's log and the address-library file, each a file the run writes.
		{ {}, link(false, log, "game/gamedata.json"), "the plugin's log {root}/" + log + " is the game data file" },
		{ {}, link(false, log, "game/Data/SKSE/Plugins/Tarnwick.ini"), "the plugin's log {root}/" + log + " is the settings file" },
		{ { "--write-address-library" }, link(false, library, "game/gamedata.json"), "the address-library file {root}/" + library + " is the game data file" },
		// The address-library file a run adds, by names the game finds it by.
		{ { "--dump", "{root}/game/Data/SKSE/Plugins/VERSIONLIB-1-6-640-0.BIN" }, nullptr,
			"--dump {root}/game/Data/SKSE/Plugins/VERSIONLIB-1-6-640-0.BIN is the address-library file" },
		{ events, step("save", "{root}/game/DATA/skse/PLUGINS/Versionlib-1-6-640-0.bin"),
			"step 1 (save): the file {root}/game/DATA/skse/PLUGINS/Versionlib-1-6-640-0.bin is the address-library file" },
		// Paths that cannot be followed are not one file: each is told by its reason.
		{ { "--dump", "{root}/out/file/x", "--changes", "{root}/out/file/y" }, [](HostGame& g) { WriteText(g.root / "out/file", ""); },
			"cannot write {root}/out/file/x: Not a directory" },
#if !defined(_WIN32)
		{ {}, link(true, log, "game/gamedata.json"), "the plugin's log {root}/" + log + " is the game data file" },
		{ {}, link(true, log, "game/Data/SKSE/Plugins/Tarnwick.ini"), "the plugin's log {root}/" + log + " is the settings file" },
		{ { "--write-address-library" }, link(true, library, "game/gamedata.json"), "the address-library file {root}/" + library + " is the game data file" },
		// The address-library file a run writes where the game folder lacks it,
		// through a link to the settings file's place or into a config folder.
		{ {}, both([](HostGame& g) { std::filesystem::remove(g.root / "game/Data/SKSE/Plugins/Tarnwick.ini"); }, link(true, library, "game/Data/SKSE/Plugins/Tarnwick.ini")),
			"the address-library file {root}/" + library + " is the settings file" },
		{ {}, link(true, library, "game/Data/SKSE/Plugins/Tarnwick/ammo/new.ini"), "the address-library file {root}/" + library + " is a config file" },
		// A folder that comes into being during the run (the log's, made by the
		// plugin as it loads) reached through a link that named nothing before:
		// found just before the file would take its place.
		{ events, both(link(true, "out/lnk", logFolder), step("dump", "{root}/out/lnk/Tarnwick.log")),
			"step 1 (dump): the file {root}/out/lnk/Tarnwick.log is the plugin's log" },
		// Links are followed before the run, also through a folder not made yet.
		{ { "--dump", "{root}/out/l.log" }, both(link(true, "out/lnk", logFolder), link(true, "out/l.log", "out/lnk/Tarnwick.log")),
			"--dump {root}/out/l.log is the plugin's log" },
		{ { "--changes", "/dev/full" }, earlierDump, "cannot write /dev/full: No space left on device" },
		// ".." goes up from the folder it follows, also to a file not there yet.
		{ { "--dump", "{root}/out/sub/../a.json", "--changes", "{root}/out/a.json" },
			[](HostGame& g) { std::filesystem::create_directories(g.root / "out/sub"); }, "--changes {root}/out/a.json is the file of --dump" },
		// A file the run reads that the system reaches by a name the host does
		// not follow: no file the run writes could be told from it.
		{ { "--events", "/proc/self/root{root}/game/events.json" }, script("[]"),
			"cannot read the event script /proc/self/root{root}/game/events.json: Operation not permitted" },
		// ".." below a name not there goes nowhere, as a shell's `>` finds.
		{ { "--dump", "{root}/out/nothere/../d.json" }, nullptr, "cannot write {root}/out/nothere/../d.json: No such file or directory" },
		// A write past the file-size limit (`ulimit -f`) is a write that fails;
		// the folders the run made for a step's file stay.
		{ {}, largeGame, "cannot write {root}/out/dump.json: File too large", false, { { RLIMIT_FSIZE, 64 << 10 } } },
		{ events, both(largeGame, step("dump", "{root}/out/new/deep/s.json")), "step 1 (dump): cannot write {root}/out/new/deep/s.json: File too large", false,
			{ { RLIMIT_FSIZE, 64 << 10 } } },
		// The game folder by a link, its files named in another letter case:
		// a step's file is what the game finds by its name.
		{ { "--game", "{root}/gl", "--events", "{root}/game/events.json" },
			both(
				[](HostGame& g) {
					namespace fs = std::filesystem;
					fs::rename(g.root / "game/Data/SKSE/Plugins/Tarnwick.ini", g.root / "game/Data/SKSE/Plugins/tarnwick.ini");
					fs::rename(g.root / "game/Data/SKSE/Plugins", g.root / "game/Data/SKSE/plugins");
					fs::rename(g.root / "game/Data/SKSE", g.root / "game/Data/skse");
					fs::rename(g.root / "game/Data", g.root / "game/data");
					fs::create_directory_symlink(g.root / "game", g.root / "gl");
				},
				step("save", "{root}/gl/Data/SKSE/Plugins/Tarnwick.ini")),
			"step 1 (save): the file {root}/gl/Data/SKSE/Plugins/Tarnwick.ini is the settings file" },
		// A link to a name that ends in a separator names a folder too.
		{ { "--dump", "{root}/out/lnk" },
			[](HostGame& g) {
				std::filesystem::create_directories(g.root / "out");
				std::filesystem::create_symlink("missing/", g.root / "out/lnk");
			},
			"cannot write {root}/out/lnk: Not a directory" },
		// A chain of links, and a loop of links on a step's way, found before the run.
		{ { "--changes", "{root}/out/l2.json" }, both(earlierDump, both(link(true, "out/l1.json", "out/dump.json"), link(true, "out/l2.json", "out/l1.json"))),
			"--changes {root}/out/l2.json is the file of --dump" },
		{ events, both(link(true, "out/loop", "out/loop"), step("dump", "{root}/out/loop/a.json")),
			"step 1 (dump): cannot write {root}/out/loop/a.json: Too many levels of symbolic links" },
		{ { "--changes", "{root}/out/link.json" },
			both(earlierDump, [](HostGame& g) { std::filesystem::create_symlink("dump.json", g.root / "out/link.json"); }),
			"--changes {root}/out/link.json is the file of --dump" },
		// A failed run leaves a link at its target, and the file it names, as they were.
		{ { "--dump", "{root}/out/link.json", "--changes", "{root}/nothing/changes.json" },
			[](HostGame& g) {
				WriteText(g.root / "out/real.json", "earlier\n");
				std::filesystem::create_symlink("real.json", g.root / "out/link.json");
			},
			"cannot write {root}/nothing/changes.json: " },
#else
		// Windows finds names without regard to letter case: two names of one file that is not there yet.
		{ { "--dump", "{root}/out/x.json", "--changes", "{root}/out/X.json" }, nullptr, "--changes {root}/out/X.json is the file of --dump" },
		// Beyond the ASCII letters too (the arguments in the system's code page:
		// the bytes of é and É there; the line names the file in UTF-8).
		{ { "--dump", "{root}/out/\xE9.json", "--changes", "{root}/out/\xC9.json" }, nullptr, "--changes {root}/out/\u00c9.json is the file of --dump" },
#endif
	};
	// A file that never ends is read up to its kind's bound; game data of
	// zero bytes is no JSON from its first block.
	if (const auto device = EndlessDevice()) {
		const auto zero = device->string();
		auto linkedToZero = [zero](const char* file) {
			return [zero, file](HostGame& g) {
				std::filesystem::remove(g.root / file);
				std::filesystem::create_symlink(zero, g.root / file);
			};
		};
		cases.push_back({ { "--events", zero }, nullptr, "the event script " + zero + " is larger than 64 MiB" });
		cases.push_back({ {}, linkedToZero("game/Data/SKSE/Plugins/Tarnwick.ini"),
			"the settings file {root}/game/Data/SKSE/Plugins/Tarnwick.ini is larger than 64 MiB" });
		cases.push_back({ {}, linkedToZero("game/gamedata.json"), "{root}/game/gamedata.json: not valid JSON: line 1, column 1: " });
		for (const char* name : { "load", "loadCoSave" }) {
			cases.push_back({ events, step(name, zero), fmt::format("step 1 ({}): the co-save {} is larger than 64 MiB", name, zero) });
		}
	}
#if !defined(_WIN32)
	// Every file the run reads, a FIFO that no one writes: read as empty at
	// once, not waited on. The settings, a config file and a co-save may be
	// empty: a step after them that names no form ends those runs.
	{
		auto fifo = [](std::string at) {
			return [at](HostGame& g) {
				std::filesystem::remove(g.root / at);
				ASSERT_EQ(::mkfifo((g.root / at).c_str(), 0600), 0) << at;
			};
		};
		const json noForm = { { "step", "set" }, { "id", "Skyrim.esm|FFFFF" }, { "fields", { { "name", "x" } } } };
		const std::string noFormLine = "(set): form Skyrim.esm|FFFFF: no such form in the game";
		cases.push_back({ {}, fifo("game/gamedata.json"), "{root}/game/gamedata.json: not valid JSON: " });
		cases.push_back({ { "--events", "{root}/game/script.fifo" }, fifo("game/script.fifo"),
			"the event script {root}/game/script.fifo is not a JSON list of steps" });
		cases.push_back({ { "--plugin", "{root}/game/plugin.fifo" }, fifo("game/plugin.fifo"),
			"cannot load the plugin: {root}/game/plugin.fifo: a FIFO, not a library" });
		for (const char* input : { "game/Data/SKSE/Plugins/Tarnwick.ini", "game/Data/SKSE/Plugins/Tarnwick/ammo/b.ini" }) {
			cases.push_back({ events, both(fifo(input), script(json::array({ noForm }).dump())), "step 1 " + noFormLine });
		}
		cases.push_back({ events,
			both(fifo("game/x.cosave"), [noForm](HostGame& g) {
				g.File("events.json", json::array({ { { "step", "load" }, { "file", (g.root / "game/x.cosave").string() } }, noForm }).dump());
			}),
			"step 2 " + noFormLine });
	}
#endif
#if !defined(_WIN32)
	// A file, or a folder to make it in, that the user may not write is refused
	// as `cp` refuses it, before the run. Permissions do not bind the
	// superuser: run as the superuser, the suite runs these rows' host as
	// another user, from a copy that user can reach wherever the build is.
	const bool superuser = ::geteuid() == 0;
	const std::string unreachable = UnprivilegedCannotRun();
	if (unreachable.empty()) {
		auto readOnly = [](HostGame& g) {
			WriteText(g.root / "out/ro.json", "earlier\n");
			std::filesystem::permissions(g.root / "out/ro.json", static_cast<std::filesystem::perms>(0444));
		};
		auto readOnlyFolder = [](HostGame& g) {
			std::filesystem::create_directory(g.root / "ro");
			std::filesystem::permissions(g.root / "ro", static_cast<std::filesystem::perms>(0555));
		};
		cases.push_back({ { "--dump", "{root}/out/ro.json" }, readOnly, "cannot write {root}/out/ro.json: Permission denied", true });
		cases.push_back({ events, both(readOnly, step("save", "{root}/out/ro.json")), "step 1 (save): cannot write {root}/out/ro.json: Permission denied", true });
		cases.push_back({ { "--changes", "{root}/ro/changes.json" }, readOnlyFolder, "cannot write in the folder {root}/ro: Permission denied", true });
		cases.push_back({ events, both(readOnlyFolder, step("dump", "{root}/ro/new/step.json")), "step 1 (dump): cannot write in the folder {root}/ro: Permission denied", true });
		cases.push_back({ { "--documents", "{root}/ro" }, readOnlyFolder, "cannot create the log in the folder {root}/ro: Permission denied", true });
		// Two names in letter case in a folder that refuses them: its reason, not one file.
		cases.push_back({ { "--dump", "{root}/ro/A.json", "--changes", "{root}/ro/a.json" }, readOnlyFolder,
			"cannot write in the folder {root}/ro: Permission denied", true });
		// Another user's file in a folder with the sticky bit, which the user
		// may write but not rename over; only the superuser can give a file away.
		if (superuser) {
			auto foreignInStickyFolder = [](HostGame& g) {
				std::filesystem::create_directory(g.root / "sticky");
				std::filesystem::permissions(g.root / "sticky", static_cast<std::filesystem::perms>(01777));
				WriteText(g.root / "sticky/foreign.json", "earlier\n");
				std::filesystem::permissions(g.root / "sticky/foreign.json", static_cast<std::filesystem::perms>(0666));
				ASSERT_EQ(::chown((g.root / "sticky/foreign.json").c_str(), kAnotherUser, kAnotherUser), 0);
			};
			cases.push_back({ { "--dump", "{root}/sticky/foreign.json" }, foreignInStickyFolder, "cannot write {root}/sticky/foreign.json: Permission denied", true });
			// A replaced file the system will not link aside (another user's set-user-ID
			// file, where hard links are protected): the commit of the dump and the
			// changes fails before either lands; nothing is copied.
			// A group the runner may not give: found only as the files land, after
			// the game has run, and nothing is replaced.
			auto foreignGroup = [](HostGame& g) {
				WriteText(g.root / "out/changes.json", "earlier\n");
				ASSERT_EQ(::chown((g.root / "out/changes.json").c_str(), kUnprivileged, kAnotherUser), 0);
				ASSERT_EQ(::chmod((g.root / "out/changes.json").c_str(), 0666), 0);
			};
			cases.push_back({ {}, foreignGroup, "cannot write {root}/out/changes.json: Operation not permitted", true });
			// A target the runner may write but not read: its owner, bits and
			// ACL are read to be carried over, found only as the files land.
			auto writeOnly = [](HostGame& g) {
				WriteText(g.root / "out/changes.json", "earlier\n");
				ASSERT_EQ(::chown((g.root / "out/changes.json").c_str(), 0, 0), 0);
				ASSERT_EQ(::chmod((g.root / "out/changes.json").c_str(), 0622), 0);
			};
			cases.push_back({ {}, writeOnly, "cannot write {root}/out/changes.json: Permission denied", true });
			if (ReadText("/proc/sys/fs/protected_hardlinks") == "1\n") {
				auto foreignSetUserID = [](HostGame& g) {
					WriteText(g.root / "out/dump.json", "earlier\n");
					ASSERT_EQ(::chown((g.root / "out/dump.json").c_str(), kAnotherUser, kUnprivileged), 0);
					ASSERT_EQ(::chmod((g.root / "out/dump.json").c_str(), 04666), 0);
				};
				cases.push_back({ {}, foreignSetUserID, "cannot keep the file at {root}/out/dump.json aside by a link: Operation not permitted", true });
			} else {
				notRun.push_back("a replaced file the system will not link aside: hard links are not protected here");
			}
		} else {
			notRun.push_back("another user's file in a folder with the sticky bit: only the superuser can make one");
		}
	} else {
		notRun.push_back("the files the user may not write: " + unreachable);
	}
#endif
	// Each file the run writes named as each file it reads.
	const std::pair<const char*, const char*> inputs[] = {
		{ "{root}/game/gamedata.json", "the game data file" },
		{ "{root}/game/Data/SKSE/Plugins/Tarnwick.ini", "the settings file" },
		{ "{root}/game/Data/SKSE/Plugins/Tarnwick/ammo/a.ini", "a config file" },
		// The plugin's walk has no bound on the depth.
		{ "{root}/game/Data/SKSE/Plugins/Tarnwick/ammo/1/2/3/4/5/6/7/8/deep.ini", "a config file" },
		{ "{root}/game/events.json", "the event script" },
		// In the game folder, names in another letter case: the files the platform finds by them.
		{ "{root}/game/DATA/skse/plugins/TARNWICK.INI", "the settings file" },
		{ "{root}/game/Data/SKSE/Plugins/Tarnwick/AMMO/A.INI", "a config file" },
	};
	for (const auto& [file, what] : inputs) {
		for (const char* option : { "--dump", "--changes" }) {
			cases.push_back({ { "--events", "{root}/game/events.json", option, file }, script("[]"), fmt::format("{} {} is {}", option, file, what) });
		}
		for (const char* name : { "dump", "save" }) {
			cases.push_back({ events, step(name, file), fmt::format("step 1 ({}): the file {} is {}", name, file, what) });
		}
	}
	for (const auto& c : cases) {
		HostGame g;
		SCOPED_TRACE(Expand(g, c.line));
		OneNpc(g);
		std::filesystem::create_directory(g.root / "out");
		g.Settings("[Patcher]\niEnableAmmoPatching=1\n");
		g.Config("ammo/a.ini", "filterByAmmos=Skyrim.esm|7:value=2\n");
		g.Config("ammo/1/2/3/4/5/6/7/8/deep.ini", "filterByAmmos=Skyrim.esm|7:value=3\n");
		StartAs as{ .limits = c.limits };
#if !defined(_WIN32)
		if (c.unprivileged && ::geteuid() == 0) {
			as.user = kUnprivileged;
			GiveTree(g.root, kUnprivileged);
		}
#endif
		if (c.arrange) {
			c.arrange(g);
		}
		const auto before = Snapshot(g.root);
		std::vector<std::string> args;
		// --write-address-library takes the game folder alone.
		const bool alone = std::ranges::find(c.args, "--write-address-library") != c.args.end();
		for (const auto& [option, value] : { std::pair{ "--game", "{root}/game" }, { "--documents", "{root}/documents" },
				 { "--dump", "{root}/out/dump.json" }, { "--changes", "{root}/out/changes.json" } }) {
			if (std::ranges::find(c.args, option) == c.args.end() && (!alone || option == std::string_view("--game"))) {
				args.insert(args.end(), { option, value });
			}
		}
		args.insert(args.end(), c.args.begin(), c.args.end());
		for (auto& a : args) {
			a = Expand(g, a);
		}
		const auto r = RunHost(args, {}, as);
		EXPECT_EQ(r.exitCode, 2) << r.err;
		const auto lines = SplitLines(r.err);
		ASSERT_THAT(lines, SizeIs(1)) << r.err;
		EXPECT_THAT(lines[0], StartsWith(Expand(g, "tarnwick-host: " + c.line)));
		EXPECT_FALSE(std::filesystem::exists(g.root / "out" / "dump.json") && !before.contains("out/dump.json"));
		EXPECT_FALSE(std::filesystem::exists(g.root / "out" / "changes.json") && !before.contains("out/changes.json"));
		const auto after = Snapshot(g.root);
		ExpectWhatStood(before, after);
		for (const auto& [name, entry] : after) {
			// New: only the log, the address library a game install holds, and folders the run made.
			EXPECT_TRUE(before.contains(name) || name.starts_with("documents") || name.ends_with("versionlib-1-6-640-0.bin") ||
						std::filesystem::is_directory(g.root / name))
				<< name << " is new";
		}
	}
	if (!notRun.empty()) {
		std::string rows;
		for (const auto& row : notRun) {
			rows += "\n  " + row;
		}
		GTEST_SKIP() << "every other row ran; not run here:" << rows;
	}
}

// Two paths to one folder, however they reach it (a bind mount, a descriptor
// of the host's own under /proc/self/fd), name one file: the second output
// is refused before the run and nothing is written.
TEST(HostEndToEnd, TwoPathsToOneFolderNameOneFile)
{
#if defined(_WIN32)
	GTEST_SKIP() << "bind mounts and /proc are Linux's";
#else
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.File("gamedata.json", g.data.dump());
	const auto out = g.root / "out";
	std::filesystem::create_directories(out);
	const auto host = [&g](const std::string& dump, const std::string& changes) {
		return RunHost({ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string(), "--dump", dump, "--changes", changes });
	};
	// Inherited by the host: its own descriptor of the file.
	const int held = ::open((out / "held.json").c_str(), O_WRONLY | O_CREAT, 0644);
	ASSERT_GE(held, 0);
	const auto byDescriptor = host(fmt::format("/proc/self/fd/{}", held), (out / "held.json").string());
	::close(held);
	ExpectOneErrorLine(byDescriptor, "--changes " + (out / "held.json").string() + " is the file of --dump");
	EXPECT_EQ(ReadText(out / "held.json"), "");

	const auto bound = g.root / "bound";
	std::filesystem::create_directories(bound);
	if (::mount(out.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) {
		GTEST_SKIP() << "this test may not mount (" << std::strerror(errno) << "): the bind mount row did not run";
	}
	const auto byMount = host((out / "x.json").string(), (bound / "x.json").string());
	::umount(bound.c_str());
	ExpectOneErrorLine(byMount, "--changes " + (bound / "x.json").string() + " is the file of --dump");
	EXPECT_FALSE(std::filesystem::exists(out / "x.json"));
#endif
}

// A host that runs out of memory, in whichever step, says so in one line that
// names the step and ends with exit code 1; the files that stood at its
// targets stay, and no new file stays beside them; so does one that cannot
// start a thread. The tests' host, whose seam is on, makes the allocation or
// the thread's start fail at the start of the named step, on the main thread
// or where no handler takes it (a thread of its own); the user's host reads no
// seam.
TEST(HostEndToEnd, ARunOutOfMemoryEndsWithOneLineAndLeavesTheFilesThatStood)
{
	struct Row
	{
		const char* step;
		bool writesTheAddressLibrary = false;  // the run of --write-address-library alone
		bool unhandled = false;
		bool noThread = false;
	};
	const Row rows[] = {
		{ "writing the address library", true },
		{ "reading the event script" },
		{ "checking the files of the run" },
		{ "loading the game data" },
		{ "loading the plugin" },
		{ "keeping the forms before the run" },
		{ "running the game" },
		{ "writing the dump" },
		{ "building the changes" },
		{ "writing the changes" },
		{ "putting the files in place" },
		{ .step = "running the game", .unhandled = true },
		{ .step = "writing the dump", .unhandled = true },
		{ .step = "writing the changes", .unhandled = true },
		// A thread the system will not start ends the run as running out of memory does.
		{ .step = "running the game", .noThread = true },
		{ .step = "writing the dump", .unhandled = true, .noThread = true },
	};
	// The run, with the seam's variable naming `at`.
	auto WithSeam = [](const std::string& at, const std::function<HostResult()>& run) {
		constexpr const char* kSeam = "TARNWICK_HOST_OUT_OF_MEMORY_AT";
#if defined(_WIN32)
		::_putenv_s(kSeam, at.c_str());
		const auto r = run();
		::_putenv_s(kSeam, "");
#else
		::setenv(kSeam, at.c_str(), 1);
		const auto r = run();
		::unsetenv(kSeam);
#endif
		return r;
	};
	for (const auto& row : rows) {
		const std::string at = row.step + std::string(row.noThread ? ", no thread" : "") + (row.unhandled ? ", unhandled" : "");
		SCOPED_TRACE(at);
		HostGame g;
		OneNpc(g);
		g.File("events.json", R"([{ "step": "set", "id": "Skyrim.esm|7", "fields": { "name": "Renamed" } }])");
		const auto out = g.root / "out";
		WriteText(out / "dump.json", "earlier dump\n");
		WriteText(out / "changes.json", "earlier changes\n");
		const auto before = Snapshot(g.root);
		std::vector<std::string> args{ "--game", (g.root / "game").string() };
		if (row.writesTheAddressLibrary) {
			args.push_back("--write-address-library");
		} else {
			args.insert(args.end(), { "--documents", (g.root / "documents").string(), "--dump", (out / "dump.json").string(), "--changes",
										(out / "changes.json").string(), "--events", (g.root / "game/events.json").string() });
		}
		const auto r = WithSeam(at, [&args] { return RunSeamHost(args); });
		EXPECT_EQ(r.exitCode, 1) << r.err;
		const std::string what = row.noThread ? "could not start a thread (out of memory or of threads)" : "ran out of memory";
		EXPECT_THAT(SplitLines(r.err), ElementsAre("tarnwick-host: " + what + " while " + row.step));
		EXPECT_EQ(r.out, "");
		ExpectWhatStood(before, Snapshot(g.root));
		if (row.writesTheAddressLibrary) {
			EXPECT_FALSE(std::filesystem::exists(g.root / "game/Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
		}
	}

	HostGame g;
	g.File("gamedata.json", g.data.dump());
	const auto r = WithSeam("loading the game data", [&g] { return RunHost({ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string() }); });
	EXPECT_EQ(r.exitCode, 0) << "the user's host read the seam: " << r.err;
}

// A file a run that ends well writes takes the place of what stood at its
// target: a link stays a link and the file it names (also one that did not
// exist) holds the new text, a replaced file keeps its permission bits, ACL,
// attributes and owner, a new one gets the bits of a plain create, and no new
// file stays beside them.
TEST(HostEndToEnd, OutputsTakeThePlaceOfTheFilesAtTheirTargets)
{
#if defined(_WIN32)
	GTEST_SKIP() << "links and permission bits as the test makes them are the POSIX system's";
#else
	namespace fs = std::filesystem;
	HostGame g;
	OneNpc(g);
	const auto out = g.root / "out";
	WriteText(out / "real.json", "earlier\n");
	fs::create_symlink("real.json", out / "dump-link.json");
	fs::create_symlink("made.cosave", out / "save-link.cosave");
	WriteText(out / "changes.json", "earlier\n");
	fs::permissions(out / "changes.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
	// An ACL that keeps one user out, an attribute of the user's, and another
	// owner where the test may give it.
	const std::string acl = "user::rw-\nuser:65534:---\ngroup::r--\nmask::r--\nother::---\n";
	acl_t denying = ::acl_from_text(acl.c_str());
	ASSERT_EQ(::acl_set_file((out / "changes.json").c_str(), ACL_TYPE_ACCESS, denying), 0);
	::acl_free(denying);
	ASSERT_EQ(::setxattr((out / "changes.json").c_str(), "user.note", "kept", 4, 0), 0);
	const bool owns = ::geteuid() == 0 && ::chown((out / "changes.json").c_str(), 65534, 65534) == 0;
	g.File("events.json", json::array({ { { "step", "save" }, { "file", (out / "save-link.cosave").string() } },
								 { { "step", "dump" }, { "file", (out / "step.json").string() } } })
							 .dump());
	const auto r = RunHost({ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string(), "--dump",
		(out / "dump-link.json").string(), "--changes", (out / "changes.json").string(), "--events", (g.root / "game/events.json").string() });
	ASSERT_EQ(r.exitCode, 0) << r.err;
	auto linkTarget = [](const fs::path& link) { return fs::is_symlink(fs::symlink_status(link)) ? fs::read_symlink(link) : fs::path(); };
	EXPECT_EQ(linkTarget(out / "dump-link.json"), "real.json");
	EXPECT_EQ(FormIn(json::parse(ReadText(out / "real.json")), "Skyrim.esm|7")["type"], "NPC_");
	EXPECT_EQ(linkTarget(out / "save-link.cosave"), "made.cosave");
	EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "made.cosave")));
	EXPECT_EQ(json::parse(ReadText(out / "changes.json")), json::parse(R"({ "forms": [ { "type": "KYWD", "id": "FF000800",
		"editorId": "Tarnwick_RandomVisualStyleAssigned", "added": true, "deleted": false, "formFlags": 0, "overrides": [] } ] })"));
	EXPECT_EQ(fs::status(out / "changes.json").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
	acl_t carried = ::acl_get_file((out / "changes.json").c_str(), ACL_TYPE_ACCESS);
	ASSERT_NE(carried, nullptr);
	char* text = ::acl_to_any_text(carried, nullptr, '\n', TEXT_NUMERIC_IDS);
	EXPECT_EQ(std::string(text) + "\n", acl);
	::acl_free(text);
	::acl_free(carried);
	char note[8] = {};
	EXPECT_EQ(::getxattr((out / "changes.json").c_str(), "user.note", note, sizeof note), 4);
	EXPECT_STREQ(note, "kept");
	struct stat owner{};
	ASSERT_EQ(::stat((out / "changes.json").c_str(), &owner), 0);
	if (owns) {
		EXPECT_EQ(owner.st_uid, 65534U);
		EXPECT_EQ(owner.st_gid, 65534U);
	}
	const mode_t mask = ::umask(0);
	::umask(mask);
	EXPECT_EQ(fs::status(out / "step.json").permissions(), static_cast<fs::perms>(0666 & ~mask));
	for (const auto& [name, entry] : Snapshot(out)) {
		EXPECT_FALSE(IsTemporary(name)) << name;
	}
#endif
}

// Standard output, a pipe, carries only what the run sends there: the dump or
// the changes file alone, which the reader parses as JSON; the host's own line
// naming the log goes to standard error.
TEST(HostEndToEnd, StandardOutputCarriesOnlyTheFileSentThere)
{
#if defined(_WIN32)
	GTEST_SKIP() << "Windows has no /dev/stdout";
#else
	const struct
	{
		const char* option;  // the one sent to standard output
		const char* other;   // the other, to a file
	} rows[] = { { "--dump", "--changes" }, { "--changes", "--dump" } };
	for (const auto& row : rows) {
		SCOPED_TRACE(row.option);
		HostGame g;
		OneNpc(g);
		const auto pipe = g.root / "stdout.pipe";
		ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
		const auto err = g.root / "stderr.txt";
		std::string out;
		const int code = RunProgramAndSignal(TARNWICK_HOST_PATH,
			{ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string(), row.option, "/dev/stdout", row.other,
				(g.root / "other.json").string() },
			pipe, err, 0, [&pipe, &out] {
				// Open when the host opens its end; read to the end of the host's writes.
				const int reader = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
				ASSERT_GE(reader, 0);
				char buffer[4096];
				for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
					out.append(buffer, static_cast<std::size_t>(n));
				}
				::close(reader);
			});
		ASSERT_EQ(code, 0) << ReadText(err);
		const auto sent = json::parse(out, nullptr, false);
		ASSERT_FALSE(sent.is_discarded()) << out;
		EXPECT_TRUE(sent.contains("forms")) << out;
		EXPECT_THAT(SplitLines(ReadText(err)),
			ElementsAre("log: " + (g.root / "documents" / "My Games" / "Skyrim Special Edition GOG" / "SKSE" / "Tarnwick.log").string()));
	}
#endif
}

// What a shell user does keeps every file. A file that standard output or
// error names, by whatever path (/dev/stdout, /proc/thread-self/fd/1), is
// written through the descriptor the shell opened, never replaced: what the
// shell wrote there before and after the host's text stays. A descriptor the
// shell did not hand the host open to write, or a target written through
// that cannot be opened, is refused before anything loads: the script's save
// to f has not landed. A current folder removed under the host leaves
// absolute paths to the run and stops at a relative one, in one line.
TEST(HostEndToEnd, WhatAShellUserDoesKeepsEveryFile)
{
#if defined(_WIN32)
	GTEST_SKIP() << "the rows are POSIX shell commands";
#else
	struct Case
	{
		const char* what;
		// {host} runs the host on the test's game ({bare}: with no option),
		// {save} plays a script that saves to f, {root} is the test's folder,
		// {plugin} is the plugin module.
		const char* script;
		int exitCode;
		// What the file f holds: its lines before the dump, the dump's
		// place ("<dump>"), and its lines after.
		std::vector<std::string> f;
		std::string err = {};  // the start of standard error's one line; empty: the log's line
	};
	const Case cases[] = {
		{ "standard output appended to a file", "echo KEEP > {root}/f; {host} --dump /dev/stdout >> {root}/f", 0, { "KEEP", "<dump>" } },
		{ "standard output between the shell's lines", "{ echo HEADER; {host} --dump /dev/stdout; echo FOOTER; } > {root}/f", 0,
			{ "HEADER", "<dump>", "FOOTER" } },
		{ "standard error, where the log's line follows", "{host} --dump /dev/stderr 2> {root}/f", 0, { "<dump>", "log: {log}" } },
		// A target written through takes the bytes as they are written, whatever comes after.
		{ "standard output, the changes to a full device", "{host} --dump /dev/stdout --changes /dev/full > {root}/f", 2, { "<dump>" },
			"tarnwick-host: cannot write /dev/full: No space left on device" },
		{ "the current folder removed, absolute paths", "mkdir {root}/x && cd {root}/x && rmdir {root}/x && {host} --dump {root}/f", 0, { "<dump>" } },
		{ "the current folder removed, a relative path", "mkdir {root}/x && cd {root}/x && rmdir {root}/x && {host} --dump f", 2, {},
			"tarnwick-host: cannot find the current folder, which the relative path f needs: No such file or directory" },
		{ "the current folder removed, a step's relative file",
			"echo '[{ \"step\": \"save\", \"file\": \"s.cosave\" }]' > {root}/rel.json; mkdir {root}/x && cd {root}/x && rmdir {root}/x && "
			"{host} --events {root}/rel.json",
			2, {}, "tarnwick-host: step 1 (save): cannot find the current folder, which the relative path s.cosave needs: No such file or directory" },
		{ "the current folder removed, no game folder given", "mkdir {root}/x && cd {root}/x && rmdir {root}/x && {bare} --documents {root}/documents", 2,
			{}, "tarnwick-host: cannot find the current folder, the game folder when no --game is given: No such file or directory" },
		// Standard output by the names of the thread's and the task's descriptors.
		{ "standard output by the thread's descriptors", "{ echo HEADER; {host} --dump /proc/thread-self/fd/1; echo FOOTER; } > {root}/f", 0,
			{ "HEADER", "<dump>", "FOOTER" } },
		{ "standard output by the task's descriptors", "{ echo HEADER; sh -c \"exec {host} --dump /proc/\\$\\$/task/\\$\\$/fd/1\"; echo FOOTER; } > {root}/f",
			0, { "HEADER", "<dump>", "FOOTER" } },
		// Descriptors not handed open to write: closed (the host's own by the
		// time its files are placed), open to read, a folder.
		{ "a descriptor closed at the start, beside standard output", "{host} {save} --dump /dev/stdout --changes /dev/fd/4 4>&-", 2, {},
			"tarnwick-host: cannot write /dev/fd/4: Bad file descriptor" },
		{ "the first descriptor after the standard ones, closed", "{host} {save} --dump /dev/fd/3 3>&-", 2, {},
			"tarnwick-host: cannot write /dev/fd/3: Bad file descriptor" },
		{ "a descriptor of a folder", "{host} {save} --dump /dev/fd/3 3< {root}/game", 2, {}, "tarnwick-host: cannot write /dev/fd/3: Bad file descriptor" },
		{ "standard input, a file", "echo IN > {root}/in.txt; {host} {save} --dump /dev/stdin < {root}/in.txt", 2, {},
			"tarnwick-host: cannot write /dev/stdin: Bad file descriptor" },
		// Another process's descriptor 6 (on g), where the host was handed its 6 on another file (h).
		{ "another process's descriptor, its number the host's on another file",
			"exec 6> {root}/g; sleep 600 > /dev/null 2>&1 & ln -s /proc/$!/fd/6 {root}/other6; {host} {save} --dump {root}/other6 6> {root}/h; "
			"code=$?; kill $!; test ! -s {root}/h && exit $code",
			2, {}, "tarnwick-host: cannot write {root}/other6: Bad file descriptor" },
		// On the process file system a path goes through a descriptor only
		// where the host was handed it, a folder entered through it; nothing
		// else there is followed by its text.
		{ "a descriptor closed at the start, a folder on the way", "{host} {save} --dump /dev/fd/4/x.json 4>&-", 2, {},
			"tarnwick-host: cannot write /dev/fd/4/x.json: Bad file descriptor" },
		{ "a descriptor closed at the start, by the process's own folder", "{host} {save} --dump /proc/self/fd/5/x.json 5>&-", 2, {},
			"tarnwick-host: cannot write /proc/self/fd/5/x.json: Bad file descriptor" },
		{ "a folder handed as a descriptor", "{host} --dump /dev/fd/3/f 3< {root}", 0, { "<dump>" } },
		{ "the root handed as a descriptor, names below it", "{host} --dump /dev/fd/3{root}/f 3< /", 0, { "<dump>" } },
		{ "above a folder handed as a descriptor, its parent", "mkdir {root}/d && {host} {save} --dump /dev/fd/3/../x.json --changes {root}/x.json 3< {root}/d",
			2, {}, "tarnwick-host: --changes {root}/x.json is the file of --dump" },
		// Its name is not followed: a step makes no new folder "d (deleted)".
		{ "a folder handed as a descriptor, removed since",
			"echo '[{ \"step\": \"dump\", \"file\": \"/proc/self/fd/3/x.json\" }]' > {root}/e.json; mkdir {root}/d && exec 3< {root}/d && rmdir {root}/d && "
			"{host} --events {root}/e.json; code=$?; test ! -e '{root}/d (deleted)' && exit $code",
			2, {}, "tarnwick-host: step 1 (dump): cannot write /proc/self/fd/3/x.json: No such file or directory" },
		{ "a folder named fd on a disk", "mkdir {root}/fd && {host} --dump {root}/fd/1 && mv {root}/fd/1 {root}/f", 0, { "<dump>" } },
		// A copy runs: a host that wrote over its own program leaves the build's alone.
		{ "the running program", "cp {bare} {root}/h && {root}/h --game '{root}/game' --documents '{root}/documents' --plugin {plugin} {save} --dump /proc/self/exe",
			2, {}, "tarnwick-host: cannot write /proc/self/exe: Operation not permitted" },
		{ "the current folder by its link", "cd {root} && {host} {save} --dump /proc/self/cwd/x.json", 2, {},
			"tarnwick-host: cannot write /proc/self/cwd/x.json: Operation not permitted" },
		{ "the root by its link", "{host} {save} --dump /proc/self/root{root}/x.json", 2, {}, "tarnwick-host: cannot write /proc/self/root{root}/x.json: Operation not permitted" },
		{ "a file of the process file system", "{host} {save} --dump /proc/self/environ", 2, {}, "tarnwick-host: cannot write /proc/self/environ: Operation not permitted" },
		{ "a name not there among the descriptors", "{host} {save} --dump /dev/fd/x.json", 2, {}, "tarnwick-host: cannot write /dev/fd/x.json: Operation not permitted" },
		{ "a number not there among the descriptors", "{host} {save} --dump /dev/fd/1234567890", 2, {}, "tarnwick-host: cannot write /dev/fd/1234567890: Bad file descriptor" },
		{ "a descriptor's number in other digits", "{host} {save} --dump /proc/thread-self/fd/0000000001", 2, {},
			"tarnwick-host: cannot write /proc/thread-self/fd/0000000001: Bad file descriptor" },
		// The co-save a step reads by a descriptor not handed: refused before
		// the save before it runs.
		{ "a co-save read by a descriptor closed at the start",
			"echo '[{ \"step\": \"save\", \"file\": \"{root}/f\" }, { \"step\": \"load\", \"file\": \"/dev/fd/4\" }]' > {root}/l.json; "
			"{host} --events {root}/l.json 4>&-",
			2, {}, "tarnwick-host: step 2 (load): cannot read the co-save /dev/fd/4: Bad file descriptor" },
		// Targets written through that cannot be opened now, not waited on.
		{ "a FIFO no one reads", "mkfifo {root}/ff && {host} {save} --dump {root}/ff", 2, {}, "tarnwick-host: cannot write {root}/ff: No such device or address" },
		{ "the terminal, where there is none", "setsid -w {host} {save} --dump /dev/tty", 2, {}, "tarnwick-host: cannot write /dev/tty: No such device or address" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		HostGame g;
		OneNpc(g);
		g.Events(json::array({ { { "step", "save" }, { "file", (g.root / "f").string() } } }));
		const auto log = (g.root / "documents" / "My Games" / "Skyrim Special Edition GOG" / "SKSE" / "Tarnwick.log").string();
		auto expand = [&](std::string text) {
			for (const auto& [from, to] : { std::pair<std::string, std::string>{ "{host}", "{bare} --game '{root}/game' --documents '{root}/documents'" },
					 { "{bare}", fmt::format("'{}'", TARNWICK_HOST_PATH) }, { "{plugin}", fmt::format("'{}'", TARNWICK_PLUGIN_PATH) },
					 { "{save}", "--events '{root}/game/events.json'" }, { "{log}", log } }) {
				for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) {
					text.replace(at, from.size(), to);
				}
			}
			return Expand(g, text);
		};
		const int code = RunProgram("/bin/sh", { "-c", expand(c.script) }, g.root / "out.txt", g.root / "err.txt");
		const auto err = ReadText(g.root / "err.txt");
		EXPECT_EQ(code, c.exitCode) << err;
		if (c.exitCode != 0) {
			EXPECT_THAT(SplitLines(err), ElementsAre(expand(c.err)));
		} else {
			EXPECT_THAT(SplitLines(err), ::testing::AnyOf(IsEmpty(), ElementsAre("log: " + log)));
		}
		if (c.f.empty()) {
			EXPECT_FALSE(std::filesystem::exists(g.root / "f"));
			continue;
		}
		// The dump stands between the lines the shell wrote around it.
		const auto lines = SplitLines(ReadText(g.root / "f"));
		const auto dump = std::find(c.f.begin(), c.f.end(), "<dump>");
		const auto before = static_cast<std::size_t>(dump - c.f.begin());
		const auto after = static_cast<std::size_t>(c.f.end() - dump - 1);
		if (lines.size() <= before + after) {
			ADD_FAILURE() << "f holds " << lines.size() << " lines";
			continue;
		}
		for (std::size_t i = 0; i < before; ++i) {
			EXPECT_EQ(lines[i], expand(c.f[i]));
		}
		for (std::size_t i = 0; i < after; ++i) {
			EXPECT_EQ(lines[lines.size() - after + i], expand(c.f[before + 1 + i]));
		}
		std::string text;
		for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(before); line != lines.end() - static_cast<std::ptrdiff_t>(after); ++line) {
			text += *line + "\n";
		}
		EXPECT_TRUE(json::parse(text, nullptr, false).contains("forms")) << text;
	}
#endif
}

// Standard output or error closed when the host starts (a shell's `>&-`): the
// plugin's log does not take its descriptor, so the host's own line goes
// nowhere and the log holds the plugin's lines alone; a file sent there is
// refused before the run, as the descriptor was not handed the host.
TEST(HostEndToEnd, AStandardDescriptorClosedAtStartIsNotTakenByTheLog)
{
#if defined(_WIN32)
	GTEST_SKIP() << "Windows starts no program without its standard handles here";
#else
	for (const auto& [closed, sentTo] : { std::pair{ 1, "/dev/stdout" }, std::pair{ 2, "/dev/stderr" } }) {
		SCOPED_TRACE(sentTo);
		HostGame g;
		OneNpc(g);
		const auto changes = g.root / "changes.json";
		auto run = [&g, &changes, closedAtStart = closed](const std::string& dump) {
			return RunHost({ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string(), "--dump", dump, "--changes",
							   changes.string() },
				{}, { .closed = closedAtStart });
		};
		const auto refused = run(sentTo);
		EXPECT_EQ(refused.exitCode, 2) << refused.err;
		EXPECT_EQ(SplitLines(refused.err),
			closed == 2 ? std::vector<std::string>{} : std::vector<std::string>{ fmt::format("tarnwick-host: cannot write {}: Bad file descriptor", sentTo) });
		EXPECT_FALSE(std::filesystem::exists(changes));

		const auto r = run((g.root / "dump.json").string());
		ASSERT_EQ(r.exitCode, 0) << r.err;
		EXPECT_EQ(r.out, "");
		const auto log = g.root / "documents" / "My Games" / "Skyrim Special Edition GOG" / "SKSE" / "Tarnwick.log";
		EXPECT_EQ(SplitLines(r.err), closed == 2 ? std::vector<std::string>{} : std::vector<std::string>{ "log: " + log.string() });
		const auto lines = SplitLines(ReadText(log));
		EXPECT_THAT(lines, Not(IsEmpty()));
		EXPECT_THAT(lines, ::testing::Each(MatchesPattern(R"(\[[0-9:]+\]\[[a-z]+\] .*)")));
		EXPECT_TRUE(json::parse(ReadText(changes)).contains("forms"));
	}
#endif
}

// A host stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT, or by SIGPIPE when the reader of a pipe it
// writes goes away, while it writes leaves the files that stood at its
// targets whole, no new file beside them, and ends as the signal ends a
// process. The changes go to a pipe, of which the test reads one byte: the
// dump is then written whole to its new file, not yet in place, and the host
// waits in the write of its changes, larger than the pipe holds, for the end.
TEST(HostEndToEnd, AHostStoppedWhileWritingLeavesTheFilesThatStood)
{
#if defined(_WIN32)
	GTEST_SKIP() << "Windows has no such signals";
#else
	struct Case
	{
		const char* what;
		int sent;            // 0: none
		bool closesTheReader;
		int ends;            // the signal that ends the host
		// The folder made immutable before the signal: the new file cannot
		// be removed, and a warning names it.
		bool immutable = false;
	};
	const Case cases[] = {
		{ "SIGINT", SIGINT, false, SIGINT },
		{ "SIGTERM", SIGTERM, false, SIGTERM },
		{ "SIGHUP", SIGHUP, false, SIGHUP },
		{ "SIGQUIT", SIGQUIT, false, SIGQUIT },
		{ "the pipe's reader gone", 0, true, SIGPIPE },
		{ "SIGTERM, the new file's folder immutable", SIGTERM, false, SIGTERM, true },
	};
	std::vector<std::string> notRun;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		HostGame g;
		OneNpc(g);
		g.File("events.json", json::array({ { { "step", "set" }, { "id", "Skyrim.esm|7" }, { "fields", { { "name", std::string(2 << 20, 'x') } } } } }).dump());
		const auto out = g.root / "out";
		const std::string earlier = "{ \"an earlier\": \"dump\" }\n";
		WriteText(out / "dump.json", earlier);
		const auto pipe = out / "changes.pipe";
		ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
		// Open before the host's open, which then does not wait; held until the host has ended, or closed to end it.
		int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		ASSERT_GE(reader, 0);
		const auto log = g.root / "host";
		const int code = RunProgramAndSignal(TARNWICK_HOST_PATH,
			{ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string(), "--dump", (out / "dump.json").string(),
				"--changes", pipe.string(), "--events", (g.root / "game/events.json").string() },
			log.string() + ".out", log.string() + ".err", c.sent, [&reader, &c, &out, &notRun] {
				// The bound only keeps a host that never writes from holding the test up.
				pollfd wait{ reader, POLLIN, 0 };
				ASSERT_EQ(::poll(&wait, 1, 300'000), 1);
				char first = 0;
				ASSERT_EQ(::read(reader, &first, 1), 1);
				if (c.closesTheReader) {
					::close(reader);
					reader = -1;
				}
				if (c.immutable && !MakeImmutable(out, true)) {
					notRun.push_back(std::string(c.what) + ": this test may not make a folder immutable");
				}
			});
		if (reader >= 0) {
			::close(reader);
		}
		const auto err = ReadText(log.string() + ".err");
		EXPECT_EQ(code, 128 + c.ends) << err;
		EXPECT_TRUE(ReadText(out / "dump.json") == earlier) << "the file at the dump's target changed";
		std::vector<std::string> left;
		for (const auto& [name, entry] : Snapshot(out)) {
			if (IsTemporary(name)) {
				left.push_back("tarnwick-host: warning: could not remove " + (out / name).string() + ": " + std::strerror(EPERM));
			}
		}
		if (c.immutable && MakeImmutable(out, false)) {
			EXPECT_THAT(left, SizeIs(1));
			EXPECT_EQ(SplitLines(err), left);
		} else {
			EXPECT_THAT(left, IsEmpty());
		}
	}
	if (!notRun.empty()) {
		GTEST_SKIP() << "every other row ran; not run here: " << notRun[0];
	}
#endif
}

// A stop that comes while the dump and the changes take their places waits
// for them and is told: both written and exit code 0, or, where the system
// refuses one, both as they stood and exit code 2.
TEST(HostEndToEnd, AStopDuringTheLastCommitWaitsForItAndIsTold)
{
#if defined(_WIN32)
	GTEST_SKIP() << "Windows has no such signals";
#else
	struct Case
	{
		const char* what;
		bool changesRefused;  // a folder put at the changes file as the dump lands
	};
	for (const auto& c : { Case{ "the files land", false }, Case{ "the changes file refused, the dump put back", true } }) {
		SCOPED_TRACE(c.what);
		HostGame g;
		OneNpc(g);
		const auto out = g.root / "out";
		WriteText(out / "dump.json", "earlier dump\n");
		if (!c.changesRefused) {
			WriteText(out / "changes.json", "earlier changes\n");
		}
		std::filesystem::create_directories(g.root / "folder");
		::setenv("TARNWICK_HOST_STOP_IN_COMMIT", "1", 1);
		if (c.changesRefused) {
			::setenv("TARNWICK_HOST_MOVE_IN_COMMIT", ((g.root / "folder").string() + ":" + (out / "changes.json").string()).c_str(), 1);
		}
		// No address-library file is written: the first file put in place is the dump.
		const auto r = RunSeamHost({ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string(), "--no-address-library",
			"--dump", (out / "dump.json").string(), "--changes", (out / "changes.json").string() });
		::unsetenv("TARNWICK_HOST_STOP_IN_COMMIT");
		::unsetenv("TARNWICK_HOST_MOVE_IN_COMMIT");
		if (c.changesRefused) {
			EXPECT_EQ(r.exitCode, 2) << r.err;
			EXPECT_THAT(SplitLines(r.err), Contains("tarnwick-host: cannot write " + (out / "changes.json").string() + ": Is a directory"));
			EXPECT_THAT(SplitLines(r.err), Contains("tarnwick-host: stopped by signal 15 while the files were put in place"));
			EXPECT_EQ(ReadText(out / "dump.json"), "earlier dump\n");
		} else {
			EXPECT_EQ(r.exitCode, 0) << r.err;
			EXPECT_THAT(SplitLines(r.err), Contains("tarnwick-host: stopped by signal 15 once every file was written"));
			EXPECT_TRUE(json::parse(ReadText(out / "dump.json")).contains("forms"));
			EXPECT_TRUE(json::parse(ReadText(out / "changes.json")).contains("forms"));
		}
		for (const auto& [name, entry] : Snapshot(out)) {
			EXPECT_FALSE(IsTemporary(name) || name.ends_with(".old")) << name;
		}
	}
#endif
}

// Each file the host writes is resolved once, when the run starts, and never
// followed by its path again: what another program changes at its path during
// the run (here as the first step's file lands) is not followed. A target that
// is no regular file is written through its first opening (a link to the game
// data put at its path leaves the game data as it was); a file lands in the
// folder held since the start (moved meanwhile, it holds the file).
TEST(HostEndToEnd, FilesAreWrittenWhereTheyWereResolvedAtTheStart)
{
#if defined(_WIN32)
	GTEST_SKIP() << "the tests' host moves files at a commit on Linux only";
#else
	namespace fs = std::filesystem;
	struct Case
	{
		const char* what;
		std::function<void(const fs::path& out)> arrange;
		const char* target;  // under out
		const char* moved;   // under out: moved to `target`'s folder or file, by name after ':'
		std::function<std::string(const fs::path& out, int reader)> written;  // the changes as they were written
	};
	auto readPipe = [](const fs::path&, int reader) {
		std::string sent(1 << 16, '\0');
		const auto n = ::read(reader, sent.data(), sent.size());
		sent.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
		return sent;
	};
	const Case cases[] = {
		{ "a pipe, a link to the game data put at its path",
			[](const fs::path& out) {
				ASSERT_EQ(::mkfifo((out / "p").c_str(), 0600), 0);
				fs::create_symlink(out.parent_path() / "game/gamedata.json", out / "swap");
			},
			"p", "swap:p", readPipe },
		{ "a file, its folder moved away",
			[](const fs::path& out) {
				fs::create_directories(out / "sub");
				WriteText(out / "sub/c.json", "earlier\n");
			},
			"sub/c.json", "sub:moved", [](const fs::path& out, int) { return fs::exists(out / "sub") ? std::string() : ReadText(out / "moved/c.json"); } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		HostGame g;
		OneNpc(g);
		g.File("events.json", json::array({ { { "step", "save" }, { "file", (g.root / "s.cosave").string() } } }).dump());
		const auto gameData = ReadText(g.root / "game/gamedata.json");
		const auto out = g.root / "out";
		fs::create_directories(out);
		c.arrange(out);
		const int reader = ::open((out / c.target).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		const std::string moved = c.moved;
		::setenv("TARNWICK_HOST_MOVE_IN_COMMIT", ((out / moved.substr(0, moved.find(':'))).string() + ":" + (out / moved.substr(moved.find(':') + 1)).string()).c_str(), 1);
		const auto r = RunSeamHost({ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string(), "--changes",
			(out / c.target).string(), "--events", (g.root / "game/events.json").string() });
		::unsetenv("TARNWICK_HOST_MOVE_IN_COMMIT");
		const auto written = c.written(out, reader);
		::close(reader);
		EXPECT_EQ(r.exitCode, 0) << r.err;
		EXPECT_EQ(ReadText(g.root / "game/gamedata.json"), gameData);
		EXPECT_TRUE(json::parse(written, nullptr, false).contains("forms")) << written;
	}
#endif
}

// The address-library file a game folder lacks is placed with the run's other
// files, at the start: its folder moved while the game data loads (a FIFO,
// read as it is written), the file lands in the folder as moved.
TEST(HostEndToEnd, TheAddressLibraryFileIsPlacedAtTheStart)
{
#if defined(_WIN32)
	GTEST_SKIP() << "the test moves a folder while the host reads a FIFO";
#else
	namespace fs = std::filesystem;
	HostGame g;
	OneNpc(g);
	const auto data = g.root / "game/gamedata.json";
	const auto text = ReadText(data);
	fs::remove(data);
	ASSERT_EQ(::mkfifo(data.c_str(), 0600), 0);
	fs::create_directories(g.root / "game/Data/SKSE/Plugins");
	// A writer from before the host starts, so that the host never reads the
	// FIFO as one no one writes: opened while the test reads it for a moment.
	const int reading = ::open(data.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	const int held = ::open(data.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
	::close(reading);
	ASSERT_GE(held, 0);
	std::atomic<bool> ended{ false };
	std::thread writer([&] {
		// A host that ends before it reads fails the write, not the tests.
		sigset_t pipe;
		sigemptyset(&pipe);
		sigaddset(&pipe, SIGPIPE);
		::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
		// Opened once a reader opens it: the host, its files placed by then, or
		// the test, once the host has ended.
		const int fd = ::open(data.c_str(), O_WRONLY | O_CLOEXEC);
		if (fd >= 0 && !ended) {
			fs::rename(g.root / "game/Data/SKSE/Plugins", g.root / "game/Data/SKSE/Moved");
			EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
		}
		::close(fd);
		::close(held);
	});
	const auto r = RunHost({ "--game", (g.root / "game").string(), "--documents", (g.root / "documents").string() });
	// A host that never opened the game data leaves the writer waiting for a
	// reader: this one, held until the writer is done.
	ended = true;
	const int freeing = ::open(data.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	writer.join();
	::close(freeing);
	EXPECT_EQ(r.exitCode, 0) << r.err;
	EXPECT_TRUE(fs::exists(g.root / "game/Data/SKSE/Moved/versionlib-1-6-640-0.bin"));
	EXPECT_FALSE(fs::exists(g.root / "game/Data/SKSE/Plugins"));
#endif
}

// A log the plugin could not make is told with the system's reason: here a
// file system with no inode left for its folders.
TEST(HostEndToEnd, ALogThatCouldNotBeMadeIsToldWithTheSystemsReason)
{
#if defined(_WIN32)
	GTEST_SKIP() << "the test mounts a file system of Linux's";
#else
	HostGame g;
	g.File("gamedata.json", g.data.dump());
	const auto documents = g.root / "documents";
	std::filesystem::create_directories(documents);
	// Its root takes the one inode.
	if (::mount("tmpfs", documents.c_str(), "tmpfs", 0, "size=64k,nr_inodes=1") != 0) {
		GTEST_SKIP() << "this test may not mount (" << std::strerror(errno) << ")";
	}
	const auto r = RunHost({ "--game", (g.root / "game").string(), "--documents", documents.string() });
	::umount(documents.c_str());
	ExpectOneErrorLine(r, "cannot create the log " + (documents / "My Games/Skyrim Special Edition GOG/SKSE/Tarnwick.log").string() + ": No space left on device");
#endif
}

// --changes writes only the forms the run changed, each changed field with its
// value before and after; the full dump stays as it is.
TEST(HostEndToEnd, ChangesFileHoldsTheChangedFieldsOnly)
{
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.data["editorIdProvider"] = true;
	g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwA" } });
	g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwB" } });
	g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|400" }, { "forms", json::array() } });
	g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|500" }, { "editorId", "IronArrow" }, { "damage", 10 }, { "weight", 0.1 },
		{ "keywords", { "Skyrim.esm|100" } } });
	g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|501" }, { "editorId", "SteelArrow" }, { "damage", 12 } });
	// Form flags at their default (left out of the game data) change from 0.
	g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|600" }, { "editorId", "VampireBoots" } });
	g.Settings("[Patcher]\niEnableAmmoPatching=1\niEnableArmorPatching=1\n");
	g.Config("ammo/a.ini",
		"filterByAmmos=Skyrim.esm|500:attackDamageMult=2:weight=0.25:keywordsToAdd=KwB:addToFormList=Skyrim.esm|400\n"
		"filterByAmmos=Skyrim.esm|501:attackDamage=12\n");
	g.Config("armor/a.ini", "filterByArmors=Skyrim.esm|600:setFlags=nonplayable\n");
	const auto changes = g.root / "changes.json";
	const auto r = g.RunRaw(g.data.dump(), { "--changes", changes.string() });
	ASSERT_EQ(r.exitCode, 0) << r.err;
	EXPECT_EQ(json::parse(ReadText(changes)), json::parse(R"({ "forms": [
		{ "type": "FLST", "id": "Skyrim.esm|400", "forms": { "before": [], "after": [ "Skyrim.esm|500" ] } },
		{ "type": "AMMO", "id": "Skyrim.esm|500", "editorId": "IronArrow",
		  "damage": { "before": 10, "after": 20 },
		  "weight": { "before": 0.1, "after": 0.25 },
		  "keywords": { "before": [ "Skyrim.esm|100" ], "after": [ "Skyrim.esm|100", "Skyrim.esm|101" ] } },
		{ "type": "ARMO", "id": "Skyrim.esm|600", "editorId": "VampireBoots", "formFlags": { "before": 0, "after": 4 } },
		{ "type": "KYWD", "id": "FF000800", "editorId": "Tarnwick_RandomVisualStyleAssigned", "added": true,
		  "deleted": false, "formFlags": 0, "overrides": [] } ] })"));
	// A float is written as one, a whole number too; a form the run made has
	// its names and mark on its first line, then a key a line.
	EXPECT_THAT(ReadText(changes), HasSubstr(R"("damage": { "before": 10.0, "after": 20.0 })"));
	EXPECT_THAT(ReadText(changes), HasSubstr("\"added\": true,\n    \"deleted\": false,\n    \"formFlags\": 0,\n    \"overrides\": [] }\n] }"));
	// The dump beside it still holds every form with every field, the keyword made at data load too.
	const auto dump = json::parse(ReadText(g.root / "dump.json"));
	EXPECT_THAT(dump["forms"], SizeIs(7));
	EXPECT_EQ(dump["forms"][4]["damage"], 12);
}

// No patcher stores a float result that is not finite: the change is refused
// with one warning that names the form, the key and the value, the dump keeps
// the number it had (and loads back), and the changes file holds numbers.
TEST(HostEndToEnd, FloatResultsThatAreNotFiniteAreRefused)
{
	const struct
	{
		const char* patcher;
		json form;  // a number at the edge of a float's range
		const char* changes;
		const char* field;  // a JSON pointer into the dumped form
		json kept;
		const char* warning;
	} rows[] = {
		{ "ammo", { { "type", "AMMO" }, { "id", "Skyrim.esm|139C0" }, { "name", "Daedric Arrow" }, { "damage", 24 } },
			"filterByAmmos=Skyrim.esm|139C0:attackDamage=3e38:attackDamageMult=10", "/damage", 3e38,
			"ammo formid: 000139C0 Daedric Arrow attackDamageMult=10 refused: the result is not a finite float" },
		{ "ammo", { { "type", "AMMO" }, { "id", "Skyrim.esm|139C1" }, { "name", "Ebony Arrow" }, { "damage", -3e38 } },
			"filterByAmmos=Skyrim.esm|139C1:attackDamageToAdd=-1e38", "/damage", -3e38,
			"ammo formid: 000139C1 Ebony Arrow attackDamageToAdd=-1e38 refused: the result is not a finite float" },
		// The largest float, written 3.4028235e+38, which reads back as it.
		{ "ammo", { { "type", "AMMO" }, { "id", "Skyrim.esm|139C2" }, { "name", "Elven Arrow" }, { "damage", 24 } },
			"filterByAmmos=Skyrim.esm|139C2:attackDamage=3.4028235e38:attackDamageMult=10", "/damage", 3.4028235e38,
			"ammo formid: 000139C2 Elven Arrow attackDamageMult=10 refused: the result is not a finite float" },
		{ "weapon", { { "type", "WEAP" }, { "id", "Skyrim.esm|200" }, { "name", "Iron Sword" }, { "speed", 1 } },
			"filterByWeapons=Skyrim.esm|200:speed=3e38:speedMult=2", "/speed", 3e38,
			"weapon formid: 00000200 Iron Sword speedMult=2 refused: the result is not a finite float" },
		{ "misc", { { "type", "MISC" }, { "id", "Skyrim.esm|300" }, { "name", "Gold" }, { "weight", 3e38 } },
			"filterByMiscs=Skyrim.esm|300:weightMult=2", "/weight", 3e38,
			"misc formid: 00000300 Gold weightMult=2 refused: the result is not a finite float" },
		{ "projectile", { { "type", "PROJ" }, { "id", "Skyrim.esm|400" }, { "name", "Arrow" }, { "gravity", 3e38 } },
			"filterByProjectiles=Skyrim.esm|400:gravityMult=-2", "/gravity", 3e38,
			"projectile formid: 00000400 Arrow gravityMult=-2 refused: the result is not a finite float" },
		{ "race", { { "type", "RACE" }, { "id", "Skyrim.esm|500" }, { "name", "Nord" }, { "startingHealth", 3e38 } },
			"filterByRaces=Skyrim.esm|500:startingHealthMult= 1e30", "/startingHealth", 3e38,
			"race formid: 00000500 Nord startingHealthMult=1e30 refused: the result is not a finite float" },
		{ "spell", { { "type", "SPEL" }, { "id", "Skyrim.esm|600" }, { "name", "Flames" }, { "effects", { { { "effect", "Skyrim.esm|6FF" }, { "magnitude", 3e38 } } } } },
			"filterBySpells=Skyrim.esm|600:mgefsToChange=Skyrim.esm|6FF~null~null~null~4", "/effects/0/magnitude", 3e38,
			"spell formid: 00000600 Flames mgefsToChange=4 refused: the result is not a finite float" },
		{ "spell", { { "type", "SPEL" }, { "id", "Skyrim.esm|601" }, { "name", "Frostbite" }, { "effects", { { { "effect", "Skyrim.esm|6FF" }, { "magnitude", 3e38 } } } } },
			"filterBySpells=Skyrim.esm|601:mgefsToChangeAdd=Skyrim.esm|6FF~1e38", "/effects/0/magnitude", 3e38,
			"spell formid: 00000601 Frostbite mgefsToChangeAdd=1e38 refused: the result is not a finite float" },
	};
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|6FF" } });
	std::map<std::string, std::string> configs;
	std::vector<std::string> warnings;
	for (const auto& row : rows) {
		g.Form(row.form);
		configs[row.patcher] += std::string(row.changes) + "\n";
		warnings.push_back(row.warning);
	}
	for (const auto& [patcher, text] : configs) {
		g.Config(patcher + "/a.ini", text);
	}
	g.Settings("[Patcher]\niEnableAmmoPatching=1\niEnableWeaponPatching=1\niEnableMiscPatching=1\niEnableProjectilePatching=1\n"
			   "iEnableRacePatching=1\niEnableSpellPatching=1\n");
	const auto changesFile = g.root / "changes.json";
	g.hostArgs = { "--changes", changesFile.string() };
	ASSERT_TRUE(g.Run());
	EXPECT_THAT(g.Messages("warning"), UnorderedElementsAreArray(warnings));
	const auto changes = json::parse(ReadText(changesFile));
	for (const auto& row : rows) {
		SCOPED_TRACE(row.changes);
		EXPECT_EQ(g.Dumped(row.form["id"].get<std::string>()).at(json::json_pointer(row.field)), row.kept);
	}
	EXPECT_THAT(ReadText(changesFile), Not(HasSubstr("null")));
	EXPECT_EQ(FormIn(changes, "Skyrim.esm|139C0")["damage"], json({ { "before", 24.0 }, { "after", 3e38 } }));

	HostGame again;
	again.data = g.dump;
	ASSERT_TRUE(again.Run());
	EXPECT_EQ(again.dump, AfterARunOn(g.dump));
}

// Texts the run gives forms from a config file saved in a Windows code page
// hold bytes that are no UTF-8: every file the host writes shows each invalid
// sequence as one U+FFFD and stays JSON, and the dump loads back as it is.
TEST(HostEndToEnd, TextsThatAreNoUtf8AreWrittenWithReplacementCharacters)
{
	const std::string r = "\xEF\xBF\xBD";  // U+FFFD
	const struct
	{
		const char* patcher;
		const char* filter;
		const char* type;
		const char* id;
		const char* key;
		const char* field;
		std::string text;  // as the config file holds it
		std::string shown;
	} rows[] = {
		{ "book", "filterByBooks", "BOOK", "Skyrim.esm|100", "fullName", "name", "Tome: Fl\xE4mmen", "Tome: Fl" + r + "mmen" },
		{ "book", "filterByBooks", "BOOK", "Skyrim.esm|101", "model", "model", "Clutter\\B\xFC" "cher\\Tome.nif", "Clutter\\B" + r + "cher\\Tome.nif" },
		{ "book", "filterByBooks", "BOOK", "Skyrim.esm|102", "fullName", "name", "\xE4\x80x \xC0\xAF", r + "x " + r + r },
		{ "misc", "filterByMiscs", "MISC", "Skyrim.esm|200", "fullName", "name", "Caf\xC3", "Caf" + r },
		{ "misc", "filterByMiscs", "MISC", "Skyrim.esm|201", "model", "model", "\xED\xA0\x80.nif", r + r + r + ".nif" },
		{ "misc", "filterByMiscs", "MISC", "Skyrim.esm|202", "fullName", "name", "K\xC3\xA4se \xFF", "K\xC3\xA4se " + r },
	};
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.Settings("[Patcher]\niEnableBookPatching=1\niEnableMiscPatching=1\n");
	std::map<std::string, std::string> configs;
	for (const auto& row : rows) {
		g.Form({ { "type", row.type }, { "id", row.id }, { row.field, "old" } });
		const std::string value = std::string(row.key) == "fullName" ? "~" + row.text + "~" : row.text;
		configs[row.patcher] += fmt::format("{}={}:{}={}\n", row.filter, row.id, row.key, value);
	}
	for (const auto& [patcher, text] : configs) {
		g.Config(patcher + "/a.ini", text);
	}
	const auto stepDump = g.root / "step-dump.json";
	const auto changesFile = g.root / "changes.json";
	g.Events(json::array({ { { "step", "dump" }, { "file", stepDump.string() } } }));
	g.hostArgs.insert(g.hostArgs.end(), { "--changes", changesFile.string() });
	ASSERT_TRUE(g.Run());
	const auto inStep = json::parse(ReadText(stepDump));
	const auto changes = json::parse(ReadText(changesFile));
	ASSERT_THAT(changes["forms"], SizeIs(std::size(rows) + 1));  // and the keyword made at data load
	for (std::size_t i = 0; i < std::size(rows); ++i) {
		const auto& row = rows[i];
		SCOPED_TRACE(row.shown);
		EXPECT_EQ(g.Dumped(row.id)[row.field], row.shown);
		EXPECT_EQ(FormIn(inStep, row.id)[row.field], row.shown);
		EXPECT_EQ(changes["forms"][i]["id"], row.id);
		EXPECT_EQ(changes["forms"][i][row.field], json({ { "before", "old" }, { "after", row.shown } }));
	}

	// The dump loads as game data: the texts hold U+FFFD now, not the run's bytes.
	HostGame again;
	again.data = g.dump;
	ASSERT_TRUE(again.Run());
	EXPECT_EQ(again.dump, AfterARunOn(g.dump));

	// The same config run on that dump gives the texts their bytes again: they
	// differ from U+FFFD, but as written they do not, and no change is listed
	// but the keyword the run made.
	HostGame second;
	second.data = g.dump;
	second.Settings("[Patcher]\niEnableBookPatching=1\niEnableMiscPatching=1\n");
	for (const auto& [patcher, text] : configs) {
		second.Config(patcher + "/a.ini", text);
	}
	const auto secondChanges = second.root / "changes.json";
	second.hostArgs = { "--changes", secondChanges.string() };
	ASSERT_TRUE(second.Run());
	EXPECT_EQ(json::parse(ReadText(secondChanges)), json::parse(R"({ "forms": [ { "type": "KYWD", "id": "FF000801",
		"editorId": "Tarnwick_RandomVisualStyleAssigned", "added": true, "deleted": false, "formFlags": 0, "overrides": [] } ] })"));
}

// A form an event script deletes is left out of the dump, and each field that
// named it names none: the changes file names the form as removed and shows
// each such field with the form before and none after.
TEST(HostEndToEnd, ChangesNameTheFormsTheRunDeletedAndTheFieldsThatLostThem)
{
	const struct
	{
		json form;
		const char* field;
		json after;  // the field after the run, which before held the deleted forms
	} rows[] = {
		{ { { "type", "REFR" }, { "id", "Skyrim.esm|200" }, { "base", "Skyrim.esm|100" } }, "base", nullptr },
		{ { { "type", "COBJ" }, { "id", "Skyrim.esm|201" }, { "createdObject", "Skyrim.esm|100" } }, "createdObject", nullptr },
		{ { { "type", "FLST" }, { "id", "Skyrim.esm|202" }, { "forms", { "Skyrim.esm|100", "Skyrim.esm|102" } } }, "forms", { nullptr, "Skyrim.esm|102" } },
		{ { { "type", "CONT" }, { "id", "Skyrim.esm|203" }, { "inventory", { { { "object", "Skyrim.esm|100" }, { "count", 3 }, { "extra", nullptr } } } } },
			"inventory", { { { "object", nullptr }, { "count", 3 }, { "extra", nullptr } } } },
		{ { { "type", "MISC" }, { "id", "Skyrim.esm|204" }, { "keywords", { "Skyrim.esm|101" } } }, "keywords", json::array() },
	};
	HostGame g;
	g.Plugin("Skyrim.esm");
	g.data["editorIdProvider"] = true;
	g.Form({ { "type", "MISC" }, { "id", "Skyrim.esm|100" }, { "editorId", "Gold" } });
	g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwGone" } });
	g.Form({ { "type", "MISC" }, { "id", "Skyrim.esm|102" } });
	for (const auto& row : rows) {
		g.Form(row.form);
	}
	const auto changesFile = g.root / "changes.json";
	g.Events(json::array({ { { "step", "delete" }, { "id", "Skyrim.esm|100" } }, { { "step", "delete" }, { "id", "Skyrim.esm|101" }, { "event", false } } }));
	g.hostArgs.insert(g.hostArgs.end(), { "--changes", changesFile.string() });
	ASSERT_TRUE(g.Run());
	const auto changes = json::parse(ReadText(changesFile));
	EXPECT_THAT(changes["forms"], Contains(json({ { "type", "MISC" }, { "id", "Skyrim.esm|100" }, { "editorId", "Gold" }, { "removed", true } })));
	EXPECT_THAT(changes["forms"], Contains(json({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwGone" }, { "removed", true } })));
	for (const auto& row : rows) {
		const auto id = row.form["id"].get<std::string>();
		SCOPED_TRACE(id);
		EXPECT_EQ(FormIn(changes, id)[row.field], json({ { "before", row.form[row.field] }, { "after", row.after } }));
	}
	// The changed forms, then the keyword the run made, then the removed forms.
	std::vector<json> ids;
	for (const auto& form : changes["forms"]) {
		ids.push_back(form["id"]);
	}
	EXPECT_THAT(ids, ElementsAre("Skyrim.esm|200", "Skyrim.esm|201", "Skyrim.esm|202", "Skyrim.esm|203", "Skyrim.esm|204", "FF000800",
						 "Skyrim.esm|100", "Skyrim.esm|101"));
	for (const auto& f : g.dump["forms"]) {
		EXPECT_NE(f["id"], "Skyrim.esm|100");
	}
}

// Keys a form gains or loses, and an editor ID the run changed, show as
// changes too; a form the run made follows the changed forms, with each of
// its keys and its value alone, a key a line, and a form it deleted follows that.
TEST(HostEndToEnd, ChangesOfKeysGainedLostAndRenamed)
{
	const json before = json::parse(R"({ "plugins": [], "forms": [
		{ "type": "KYWD", "id": "A.esp|1", "editorId": "Old" },
		{ "type": "ARMO", "id": "A.esp|2", "deleted": true, "value": 3 },
		{ "type": "ARMO", "id": "A.esp|3", "value": 3 },
		{ "type": "ARMO", "id": "A.esp|4", "editorId": "Gone" } ] })");
	const json after = json::parse(R"({ "plugins": [], "forms": [
		{ "type": "KYWD", "id": "A.esp|1", "editorId": "New" },
		{ "type": "CLAS", "id": "FF000801", "name": "Copy", "attributeWeights": [ 0, 0, 0 ] },
		{ "type": "ARMO", "id": "A.esp|2", "value": 3, "formFlags": 4 },
		{ "type": "ARMO", "id": "A.esp|3", "value": 3 } ] })");
	const auto changes = gamedata::Changes(before, after);
	EXPECT_EQ(changes, json::parse(R"({ "forms": [
		{ "type": "KYWD", "id": "A.esp|1", "editorId": { "before": "Old", "after": "New" } },
		{ "type": "ARMO", "id": "A.esp|2", "formFlags": { "before": null, "after": 4 }, "deleted": { "before": true, "after": null } },
		{ "type": "CLAS", "id": "FF000801", "added": true, "name": "Copy", "attributeWeights": [ 0, 0, 0 ] },
		{ "type": "ARMO", "id": "A.esp|4", "editorId": "Gone", "removed": true } ] })"));
	EXPECT_THAT(gamedata::ChangesText(changes), HasSubstr("\n  { \"type\": \"CLAS\", \"id\": \"FF000801\", \"added\": true,\n    \"name\": \"Copy\",\n"
													  "    \"attributeWeights\": [0,0,0] },\n  { \"type\": \"ARMO\", \"id\": \"A.esp|4\""));
}
}
}
