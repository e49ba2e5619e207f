// Placed references end to end: the reference patcher records at data load,
// the host's event script loads the references' 3D on several threads, and
// the dump shows what the queued tasks did on the main thread.
#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_reference_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;

namespace
{
	// References 500 (to disable), 501 (to give base 101; a keyword named
	// after it changes nothing), 502 (no entry), and an actor 600 named too.
	void BuildGame(HostGame& g, const std::string& features)
	{
		g.Plugin("Skyrim.esm");
		// The caller's features text lands inside the [Features] section, so it must end with a
		// line feed; otherwise the [Patcher] header would be glued to its last line.
		g.Settings("[Log]\niEnablelog=1\n[Features]\n" + features + "[Patcher]\niEnableReferencePatching=1\n");
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|100" } });
		g.Form({ { "type", "AMMO" }, { "id", "Skyrim.esm|101" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" } });
		g.Form({ { "type", "RACE" }, { "id", "Skyrim.esm|200" } });
		g.Form({ { "type", "NPC_" }, { "id", "Skyrim.esm|601" }, { "race", "Skyrim.esm|200" } });
		// All three start from base 100, so a dump that shows 101 can only come from a
		// replacement.
		for (const char* id : { "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502" }) {
			g.Form({ { "type", "REFR" }, { "id", id }, { "base", "Skyrim.esm|100" } });
		}
		g.Form({ { "type", "ACHR" }, { "id", "Skyrim.esm|600" }, { "base", "Skyrim.esm|601" } });
		// Two lines name 501, the usable base first and the keyword second, so a later entry that
		// wrongly won would show up as a base other than 101.
		g.Config("reference/Skyrim.esm.ini",
			"filterByRefs=Skyrim.esm|500,Skyrim.esm|600:disable=true\n"
			"filterByRefs=Skyrim.esm|501:replaceBaseObject=Skyrim.esm|101\n"
			"filterByRefs=Skyrim.esm|501:replaceBaseObject=Skyrim.esm|102\n");
		// Two threads with two repeats give four 3D loads for each reference, the number the
		// counters below are held to. The pump comes after the loads, so it has their queued tasks
		// to run.
		g.Events(json::array({
			{ { "step", "load3dRefr" }, { "refs", { "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502" } }, { "threads", 2 }, { "repeat", 2 } },
			{ { "step", "load3d" }, { "actors", { "Skyrim.esm|600" } } },
			{ { "step", "pump" } },
		}));
	}
}

TEST(ReferenceHost, EveryLoadDisablesOrSwapsOnTheMainThread)
{
	HostGame g;
	BuildGame(g, "iUpdateRefs=1\n");
	ASSERT_TRUE(g.Run());

	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["disabled"], true);
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["base"], "Skyrim.esm|100");
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["disabled"], false);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["base"], "Skyrim.esm|101");
	// Four loads and a count of four mean that not even the first load ran on the old base 100.
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["afterBaseSwaps"], 4) << "one per load, each after its swap";
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["base"], "Skyrim.esm|100");
	// A reference without an entry still gets its normal 3D load each time.
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["loads3D"], 4);

	const auto debug = g.Messages("debug");
	// std::count compares whole strings, so the two trailing spaces are part of the expected
	// message.
	EXPECT_EQ(std::count(debug.begin(), debug.end(), "TESObjectREFR 00000500 disable ref  "), 4) << "two threads, twice each";
	// The same total as the exact match above, so 500 accounts for every line with this prefix;
	// the swaps of 501 write none either.
	EXPECT_EQ(std::count_if(debug.begin(), debug.end(), [](const std::string& m) { return m.starts_with("TESObjectREFR "); }), 4)
		<< "none for the actor or the reference without an entry";
	// Two config lines name 501 but only one replacement is logged: the keyword is not recorded as
	// a base.
	EXPECT_EQ(std::count(debug.begin(), debug.end(), "refr formid to replace: 00000501 "), 1);
	// The patcher does record the actor's entry; it is the loads that leave no disable line for
	// it.
	EXPECT_THAT(debug, Contains("refr formid: 00000600 disabled"));
	EXPECT_THAT(g.Messages("info"), Contains(StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> Reference Patcher finished in ")));
}

// Loads before the data-loaded message find no recorded references: the
// game's own load runs and nothing else; the same loads afterwards act.
TEST(ReferenceHost, LoadsBeforeTheDataLoadChangeNothing)
{
	HostGame g;
	BuildGame(g, "iUpdateRefs=1\n");
	const auto before = g.root / "before.json";
	const json load = { { "step", "load3dRefr" }, { "refs", { "Skyrim.esm|500", "Skyrim.esm|501" } } };
	// This replaces the script BuildGame set. It places dataLoaded itself, between two identical
	// loads, and the dump before it keeps the early state.
	g.Events(json::array(
		{ load, { { "step", "pump" } }, { { "step", "dump" }, { "file", before.string() } }, { { "step", "dataLoaded" } }, load, { { "step", "pump" } } }));
	ASSERT_TRUE(g.Run());

	const auto early = json::parse(ReadText(before));
	for (const char* id : { "Skyrim.esm|500", "Skyrim.esm|501" }) {
		// The whole form is compared, not single fields, so any other change made by the early
		// load fails too. An ordered_json object also compares its keys in order.
		EXPECT_EQ(FormIn(early, id),
			json({ { "type", "REFR" }, { "id", id }, { "deleted", false }, { "formFlags", 0 }, { "overrides", json::array() }, { "base", "Skyrim.esm|100" },
				{ "disabled", false }, { "loads3D", 1 }, { "afterBaseSwaps", 0 } }));
	}
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["disabled"], true);
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["loads3D"], 2);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["base"], "Skyrim.esm|101");
	// Two loads but one count: the first load still ran on base 100.
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["afterBaseSwaps"], 1);

	// The disable line comes once, after the reference patcher has run.
	const auto messages = g.Messages();
	// The patcher's line is logged as info and the disable line as debug, so their order can only
	// be read from the unfiltered list.
	const auto patcher = std::find_if(messages.begin(), messages.end(),
		[](const std::string& m) { return m.starts_with(">>>>>>>>>>>>>>>>>>>>>>>>>>> Reference Patcher finished in "); });
	const auto disable = std::find(messages.begin(), messages.end(), "TESObjectREFR 00000500 disable ref  ");
	// A missing patcher line gives end() and fails here, but a missing disable line would pass;
	// the count below catches that.
	EXPECT_LT(patcher, disable);
	EXPECT_EQ(std::count(messages.begin(), messages.end(), "TESObjectREFR 00000500 disable ref  "), 1);
}

TEST(ReferenceHost, WithoutTheHookNothingChangesAndBadStepsStopTheHost)
{
	HostGame g;
	BuildGame(g, "iUpdateRefs=0\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["disabled"], false);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["base"], "Skyrim.esm|100");
	// iUpdateRefs turns off only the reaction to loads; recording depends on
	// iEnableReferencePatching, which stays 1.
	EXPECT_THAT(g.Messages("debug"), Contains("refr formid: 00000500 disabled")) << "the map is built all the same";

	const struct
	{
		json step;
		const char* error;
	} bad[] = {
		{ { { "step", "load3dRefr" }, { "refs", "Skyrim.esm|500" } }, "step 1 (load3dRefr): refs must be a list of identifiers" },
		{ { { "step", "load3dRefr" }, { "refs", { "Skyrim.esm|500" } }, { "threads", 0 } }, "step 1 (load3dRefr): threads is out of range: a whole number from 1 to 64" },
	};
	for (const auto& b : bad) {
		SCOPED_TRACE(b.error);
		// Each bad step is the whole script, which is why both errors name step 1.
		g.Events(json::array({ b.step }));
		// RunRaw hands back the exit code and error text, needed here because the host is expected
		// to stop; the game data and arguments are those of the run above.
		const auto result = g.RunRaw(g.data.dump(1), g.hostArgs);
		EXPECT_EQ(result.exitCode, 2);
		EXPECT_THAT(result.err, HasSubstr(b.error));
	}
}
}
}
