// The actor runtime through the host's event script, step by step: refreshes
// that run on the script's clock, fields set on the running game that a new
// game meets, a saved game loaded in its three parts around a 3D load, and a
// deletion the listener never hears of. Dump steps show the game between steps.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_runtime_events_test
{
namespace
{

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing_support::HostGame;
using json = nlohmann::ordered_json;

namespace runtime_events
{
	using StylePairs = std::vector<std::pair<std::uint32_t, std::int32_t>>;

	// The player (NPC 7); actors 2000 (high process), 2001 (not a high
	// process) and 2002 (high process) of an NPC whose skin the NPC patcher
	// sets, so that a loaded game refreshes them; actors 2010 and 2011 placed
	// from a leveled list whose original base gets random visual styles (and
	// whose template has NPC data, which a loaded game needs to walk them).
	void BuildGame(HostGame& g, const std::string& features)
	{
		g.Plugin("Skyrim.esm");
		g.Settings("[Log]\niEnablelog=1\n[Features]\niUpdateNPC=1\n" + features + "[Patcher]\niEnableNPCPatching=1\n");
		g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|200" }, { "startingHealth", 100 }, { "startingMagicka", 50 }, { "startingStamina", 80 } });
		g.Form({ { "type", "ARMO" }, { "id", "Skyrim.esm|300" } });
		for (const char* id : { "Skyrim.esm|7", "Skyrim.esm|1000", "Skyrim.esm|1002", "Skyrim.esm|1003", "Skyrim.esm|1004", "Skyrim.esm|1005",
				 "Skyrim.esm|1010", "Skyrim.esm|1011" }) {
			g.Form({ { "type", "NPC_" }, { "id", id }, { "race", "Skyrim.esm|200" } });
		}
		g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|C00" }, { "forms", { "Skyrim.esm|1010", "Skyrim.esm|1011" } } });
		g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|14" }, { "base", "Skyrim.esm|7" }, { "player", true } });
		const std::pair<const char*, int> skinned[] = { { "Skyrim.esm|2000", 0 }, { "Skyrim.esm|2001", 2 }, { "Skyrim.esm|2002", 0 } };
		for (const auto& [id, level] : skinned) {
			g.Form({ { "type", "ACHR" }, { "id", id }, { "base", "Skyrim.esm|1000" }, { "processList", "high" }, { "processLevel", level } });
		}
		const json leveled = { { "leveledBase", { { "originalBase", "Skyrim.esm|1002" }, { "templateBase", "Skyrim.esm|1005" } } } };
		g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|2010" }, { "base", "Skyrim.esm|1003" }, { "processList", "high" }, { "extraData", leveled } });
		g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|2011" }, { "base", "Skyrim.esm|1004" }, { "processList", "high" }, { "extraData", leveled } });
		g.Config("npc/runtime.ini",
			"filterByNpcs=Skyrim.esm|1000:skin=Skyrim.esm|300\n"
			"filterByNpcs=Skyrim.esm|1002:setRandomVisualStyle=Skyrim.esm|C00\n"
			"filterByNpcs=Skyrim.esm|1005:changeStats=health=10\n"
			"filterByNpcs=Skyrim.esm|7:changeStats=magicka=5\n");
	}

	// A form as a dump step wrote it.
	json DumpedIn(const std::filesystem::path& file, const std::string& id)
	{
		return testing_support::FormIn(json::parse(testing_support::ReadText(file)), id);
	}

	// The counts the game kept for an actor: 3D loads, 3D resets, skin-tint refreshes.
	std::vector<json> Counts(const json& actor)
	{
		return { actor["loads3D"], actor["resets3D"], actor["skinTintRefreshes"] };
	}

	// The refresh lines of one actor, in order.
	std::vector<std::string> RefreshLines(const HostGame& g, const std::string& actorID)
	{
		std::vector<std::string> out;
		for (auto& m : g.Messages("debug")) {
			if (m.starts_with("3DUpdate: Actor: " + actorID + " ")) {
				out.push_back(std::move(m));
			}
		}
		return out;
	}

	void PutLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
	{
		for (int i = 0; i < bytes; ++i) {
			out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
		}
	}

	// A co-save holding the styles record (version 1) with these pairs.
	void WriteStyles(const std::filesystem::path& file, const StylePairs& pairs)
	{
		std::vector<std::uint8_t> bytes;
		PutLE(bytes, 0x5354594C, 4);
		PutLE(bytes, 1, 4);
		PutLE(bytes, 8 + 8 * pairs.size(), 4);
		PutLE(bytes, pairs.size(), 8);
		for (const auto& [id, index] : pairs) {
			PutLE(bytes, id, 4);
			PutLE(bytes, static_cast<std::uint32_t>(index), 4);
		}
		std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	// The pairs of a co-save that holds the styles record alone.
	StylePairs ReadStyles(const std::filesystem::path& file)
	{
		std::ifstream in(file, std::ios::binary);
		const std::vector<std::uint8_t> bytes{ std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
		auto at = [&](std::size_t offset, int size) {
			std::uint64_t v = 0;
			for (int i = size - 1; i >= 0; --i) {
				v = v << 8 | bytes[offset + static_cast<std::size_t>(i)];
			}
			return v;
		};
		StylePairs out;
		if (bytes.size() < 20 || bytes.size() != 20 + 8 * at(12, 8)) {
			ADD_FAILURE() << file << " is not one styles record";
			return out;
		}
		for (std::size_t i = 20; i < bytes.size(); i += 8) {
			out.emplace_back(static_cast<std::uint32_t>(at(i, 4)), static_cast<std::int32_t>(static_cast<std::uint32_t>(at(i + 4, 4))));
		}
		return out;
	}
}

// A loaded game resets the 3D of the changed actors (iUpdateNPCVisualsOnLoad
// 1): the waits for the 3D run on the script's clock, 50 ms a step, at most 10.
TEST(RuntimeEvents, TheResetsWaitForThe3DOnTheScriptsClock)
{
	HostGame g;
	runtime_events::BuildGame(g, "iUpdateNPCVisualsOnLoad=1\n");
	const auto early = g.root / "early.json";
	g.Events(json::array({
		{ { "step", "save" }, { "file", (g.root / "empty.cosave").string() } },
		{ { "step", "load" }, { "file", (g.root / "empty.cosave").string() } },
		{ { "step", "wait" }, { "ms", 0 } },
		{ { "step", "dump" }, { "file", early.string() } },
		{ { "step", "wait" }, { "ms", 149 } },
		{ { "step", "load3d" }, { "actors", { "Skyrim.esm|2000" } } },
		{ { "step", "wait" }, { "ms", 1 } },
		{ { "step", "wait" }, { "ms", 400 } },
	}));
	ASSERT_TRUE(g.Run());

	using runtime_events::Counts;
	// Before time has moved: the actor that is not a high process was reset at
	// once; the others wait for their 3D.
	EXPECT_EQ(Counts(runtime_events::DumpedIn(early, "Skyrim.esm|2001")), (std::vector<json>{ 1, 1, 1 }));
	EXPECT_EQ(Counts(runtime_events::DumpedIn(early, "Skyrim.esm|2000")), (std::vector<json>{ 0, 0, 0 }));
	EXPECT_EQ(Counts(runtime_events::DumpedIn(early, "Skyrim.esm|2002")), (std::vector<json>{ 0, 0, 0 }));
	// The 3D loaded after the third wait: one load of the script's, one of the reset's.
	EXPECT_EQ(Counts(g.Dumped("Skyrim.esm|2000")), (std::vector<json>{ 2, 1, 1 }));
	EXPECT_EQ(Counts(g.Dumped("Skyrim.esm|2002")), (std::vector<json>{ 1, 1, 1 })) << "reset after 10 waits without its 3D";
	EXPECT_EQ(g.Dumped("Skyrim.esm|2000")["disabled"], false);

	EXPECT_THAT(runtime_events::RefreshLines(g, "00002000"),
		ElementsAre("3DUpdate: Actor: 00002000 NPC: 00001000 wait for 3D... times waited 0", "3DUpdate: Actor: 00002000 NPC: 00001000 wait for 3D... times waited 1",
			"3DUpdate: Actor: 00002000 NPC: 00001000 wait for 3D... times waited 2", "3DUpdate: Actor: 00002000 NPC: 00001000 3D has been reset."));
	const auto never = runtime_events::RefreshLines(g, "00002002");
	ASSERT_EQ(never.size(), 11U);
	EXPECT_EQ(never[9], "3DUpdate: Actor: 00002002 NPC: 00001000 wait for 3D... times waited 9");
	EXPECT_EQ(never[10], "3DUpdate: Actor: 00002002 NPC: 00001000 3D has been reset.");
	EXPECT_THAT(runtime_events::RefreshLines(g, "00002001"),
		ElementsAre("3DUpdate: Actor: 00002001 NPC: 00001000 is currently not a high process, 3D has been reset without wait."));
}

// With iUpdateNPCVisualsOnLoad 2 the changed actors are disabled and enabled
// again 2,000 ms later on the script's clock.
TEST(RuntimeEvents, DisabledActorsAreEnabledAgain2000msLater)
{
	HostGame g;
	runtime_events::BuildGame(g, "iUpdateNPCVisualsOnLoad=2\n");
	const auto at0 = g.root / "at0.json";
	const auto at1999 = g.root / "at1999.json";
	g.Events(json::array({
		{ { "step", "save" }, { "file", (g.root / "empty.cosave").string() } },
		{ { "step", "load" }, { "file", (g.root / "empty.cosave").string() } },
		{ { "step", "wait" }, { "ms", 0 } },
		{ { "step", "dump" }, { "file", at0.string() } },
		{ { "step", "wait" }, { "ms", 1999 } },
		{ { "step", "dump" }, { "file", at1999.string() } },
		{ { "step", "wait" }, { "ms", 1 } },
	}));
	ASSERT_TRUE(g.Run());
	for (const char* id : { "Skyrim.esm|2000", "Skyrim.esm|2001", "Skyrim.esm|2002" }) {
		SCOPED_TRACE(id);
		EXPECT_EQ(runtime_events::DumpedIn(at0, id)["disabled"], true);
		EXPECT_EQ(runtime_events::DumpedIn(at1999, id)["disabled"], true);
		EXPECT_EQ(g.Dumped(id)["disabled"], false);
		EXPECT_EQ(g.Dumped(id)["resets3D"], 0);
	}
	EXPECT_EQ(runtime_events::DumpedIn(at0, "Skyrim.esm|2010")["disabled"], false) << "an actor whose looks did not change";
}

// Time that passes while the main thread is busy (the advance step) wakes the
// refresh threads but runs no task: the enables that fall due at 2,000 ms are
// queued, and the next step that runs the tasks, without moving the clock,
// enables the actors. A dump follows each step.
TEST(RuntimeEvents, EnablesFallenDueWhileTheMainThreadIsBusyWaitForItsNextTasks)
{
	HostGame g;
	runtime_events::BuildGame(g, "iUpdateNPCVisualsOnLoad=2\n");
	const struct
	{
		json step;
		bool disabled;
		const char* what;
	} timeline[] = {
		{ { { "step", "advance" }, { "ms", 0 } }, false, "the load's refresh tasks stay queued" },
		{ { { "step", "wait" }, { "ms", 0 } }, true, "the disables ran; the enables fall due 2,000 ms later" },
		{ { { "step", "advance" }, { "ms", 1999 } }, true, "the enables are not due yet" },
		{ { { "step", "wait" }, { "ms", 0 } }, true, "nothing was queued by 1,999 ms" },
		{ { { "step", "advance" }, { "ms", 1 } }, true, "the enables are queued, not run" },
		{ { { "step", "wait" }, { "ms", 0 } }, false, "the queued enables ran" },
	};
	auto dumpAfter = [&](std::size_t i) { return g.root / ("after" + std::to_string(i) + ".json"); };
	auto steps = json::array({
		{ { "step", "save" }, { "file", (g.root / "empty.cosave").string() } },
		{ { "step", "load" }, { "file", (g.root / "empty.cosave").string() } },
	});
	for (std::size_t i = 0; i < std::size(timeline); ++i) {
		steps.push_back(timeline[i].step);
		steps.push_back({ { "step", "dump" }, { "file", dumpAfter(i).string() } });
	}
	g.Events(steps);
	ASSERT_TRUE(g.Run());
	for (std::size_t i = 0; i < std::size(timeline); ++i) {
		SCOPED_TRACE(testing::Message() << "row " << i << ", after " << timeline[i].step.dump() << ": " << timeline[i].what);
		for (const char* id : { "Skyrim.esm|2000", "Skyrim.esm|2001", "Skyrim.esm|2002" }) {
			EXPECT_EQ(runtime_events::DumpedIn(dumpAfter(i), id)["disabled"], timeline[i].disabled) << id;
		}
	}
}

// A new game sets the player's base values from its NPC's offsets and race's
// starting values as they stand then: values set after the data load count,
// but an offset the NPC data records is written over the set one first.
TEST(RuntimeEvents, ANewGameMeetsValuesSetAfterTheDataLoad)
{
	HostGame g;
	runtime_events::BuildGame(g, "");
	const auto before = g.root / "before.json";
	g.Events(json::array({
		{ { "step", "set" }, { "id", "Skyrim.esm|7" }, { "fields", { { "healthOffset", 20 }, { "magickaOffset", 30 } } } },
		{ { "step", "set" }, { "id", "Skyrim.esm|200" }, { "fields", { { "startingStamina", 90 } } } },
		{ { "step", "dump" }, { "file", before.string() } },
		{ { "step", "newGame" } },
	}));
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(runtime_events::DumpedIn(before, "Skyrim.esm|14")["baseValues"], json({ { "24", 100 }, { "25", 55 }, { "26", 80 } }))
		<< "as the data load set them";
	EXPECT_EQ(runtime_events::DumpedIn(before, "Skyrim.esm|7")["magickaOffset"], 30);
	EXPECT_EQ(g.Dumped("Skyrim.esm|14")["baseValues"], json({ { "24", 120 }, { "25", 55 }, { "26", 90 } }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|7")["magickaOffset"], 5);
	EXPECT_EQ(g.Dumped("Skyrim.esm|7")["healthOffset"], 20);
}

// 3D loads between the message before a load and the co-save's load choose
// styles that the co-save's entries win over and that it does not drop.
TEST(RuntimeEvents, StylesChosenBeforeTheCoSaveLoadsStayUnlessItHoldsThem)
{
	HostGame g;
	runtime_events::BuildGame(g, "iUpdateNPCVisualsOnLoad=0\n");
	const auto saved = g.root / "saved.cosave";
	const auto after = g.root / "after.cosave";
	runtime_events::WriteStyles(saved, { { 0x2010, -1 } });
	g.Events(json::array({
		{ { "step", "preLoadGame" } },
		{ { "step", "load3d" }, { "actors", { "Skyrim.esm|2010", "Skyrim.esm|2011" } } },
		{ { "step", "loadCoSave" }, { "file", saved.string() } },
		{ { "step", "postLoadGame" } },
		{ { "step", "save" }, { "file", after.string() } },
	}));
	ASSERT_TRUE(g.Run());

	const auto messages = g.Messages("debug");
	EXPECT_THAT(messages, Contains(StartsWith("Load3D: Rolled new random style index "))) << "the 3D loads chose";
	EXPECT_THAT(messages, Contains(StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> loaded 2 npc styles in ")));
	EXPECT_THAT(messages, Contains("PostLoadGame: NPC with FormID 2010 previously failed style roll and will not receive a style."));
	EXPECT_THAT(messages, Contains(StartsWith("PostLoadGame: NPC with FormID 2011 using stored style index ")));
	const auto pairs = runtime_events::ReadStyles(after);
	ASSERT_EQ(pairs.size(), 2U);
	for (const auto& [id, index] : pairs) {
		EXPECT_EQ(index < 0, id == 0x2010) << std::hex << id;
	}
}

// A deleted actor's style goes with the deletion event; without the event it
// goes at the next save, which names it once.
TEST(RuntimeEvents, AStyleOfAnActorDeletedWithoutTheEventIsDroppedAtSave)
{
	for (const bool event : { true, false }) {
		SCOPED_TRACE(event ? "with the event" : "without the event");
		HostGame g;
		runtime_events::BuildGame(g, "");
		g.Events(json::array({
			{ { "step", "load3d" }, { "actors", { "Skyrim.esm|2010", "Skyrim.esm|2011" } } },
			{ { "step", "delete" }, { "id", "Skyrim.esm|2011" }, { "event", event } },
			{ { "step", "save" }, { "file", (g.root / "first.cosave").string() } },
			{ { "step", "save" }, { "file", (g.root / "second.cosave").string() } },
		}));
		ASSERT_TRUE(g.Run());
		const auto messages = g.Messages("debug");
		EXPECT_EQ(std::count(messages.begin(), messages.end(), "SaveCallback FormID 00002011 failed to look up and is not saved."), event ? 0 : 1);
		EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
					  [](const std::string& m) { return m.starts_with(">>>>>>>>>>>>>>>>>>>>>>>>>>> saved 1 npc styles in "); }),
			2);
		for (const char* file : { "first.cosave", "second.cosave" }) {
			const auto pairs = runtime_events::ReadStyles(g.root / file);
			ASSERT_EQ(pairs.size(), 1U) << file;
			EXPECT_EQ(pairs[0].first, 0x2010U);
		}
	}
}
}

// The event script page's step-by-step example, run on the example game as its
// text says: with --random-seed 7 every style draw succeeds, the resets that
// need no wait run with "ms": 0, and only the guard waits for its 3D.
TEST(RuntimeEvents, TheStepByStepExampleOfTheEventScriptPageDoesWhatItsTextSays)
{
	namespace fs = std::filesystem;
	const std::string page = testing_support::ReadText(fs::path(TARNWICK_SOURCE_DIR) / "docs" / "host-events.md");
	const auto dumpAt = page.find("out/before-the-waits.json");
	ASSERT_NE(dumpAt, std::string::npos);
	const auto start = page.rfind("```json\n", dumpAt);
	const auto end = page.find("```", dumpAt);
	ASSERT_NE(start, std::string::npos);
	std::string script = page.substr(start + 8, end - start - 8);
	HostGame g;
	const std::string out = (g.root / "out").generic_string() + "/";
	for (auto at = script.find("out/"); at != std::string::npos; at = script.find("out/", at + out.size())) {
		script.replace(at, 4, out);
	}
	const fs::path game = g.root / "example";
	fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "examples", game, fs::copy_options::recursive);
	testing_support::WriteText(g.root / "script.json", script);
	const auto result = testing_support::RunHost({ "--game", game.string(), "--documents", (g.root / "documents").string(), "--events",
		(g.root / "script.json").string(), "--dump", (g.root / "after.json").string(), "--random-seed", "7" });
	ASSERT_EQ(result.exitCode, 0) << result.err;

	const std::pair<const char*, int> beforeTheWaits[] = { { "Skyrim.esm|1A6C4", 2 }, { "Skyrim.esm|1A6C5", 1 }, { "Skyrim.esm|1A6C6", 1 },
		{ "Skyrim.esm|1A6B0", 0 } };
	for (const auto& [id, resets] : beforeTheWaits) {
		EXPECT_EQ(runtime_events::DumpedIn(g.root / "out" / "before-the-waits.json", id)["resets3D"], resets) << id;
	}
	const auto after = json::parse(testing_support::ReadText(g.root / "after.json"));
	EXPECT_EQ(testing_support::FormIn(after, "Skyrim.esm|1A6B0")["resets3D"], 1);
	// The guard's waits by the end of "ms": 150, before the save that follows it.
	const auto log = testing_support::ReadText(game.parent_path() / "documents" / "My Games" / "Skyrim Special Edition" / "SKSE" / "Tarnwick.log");
	const auto save = log.find("SaveCallback FormID 0001A6C5");
	ASSERT_NE(save, std::string::npos);
	const std::string early = log.substr(0, save);
	EXPECT_NE(early.find("Actor: 0001A6B0 NPC: 0001B08A wait for 3D... times waited 2"), std::string::npos);
	EXPECT_EQ(early.find("Actor: 0001A6B0 NPC: 0001B08A wait for 3D... times waited 3"), std::string::npos);
}
}
