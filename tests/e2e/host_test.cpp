// The host program: bad game data, a module for another runtime, and dumped
// forms that load back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

using namespace testing_support;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;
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
}

TEST(HostEndToEnd, BadGameDataEndsWithOneErrorLine)
{
	struct Case
	{
		const char* gameData;
		const char* fragment;
	};
	const Case cases[] = {
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [ )", "not valid JSON" },
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [ { "type": "XXXX", "id": "Skyrim.esm|1" } ] })",
			"form Skyrim.esm|1: unknown form type 'XXXX'" },
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [ { "type": "NPC_", "id": "Other.esp|1" } ] })",
			"form Other.esp|1: plugin Other.esp is not listed" },
		{ R"({ "plugins": [ { "name": "Skyrim.esm" } ], "forms": [
			{ "type": "ACHR", "id": "Skyrim.esm|14", "player": true }, { "type": "ACHR", "id": "Skyrim.esm|15", "player": true } ] })",
			"form Skyrim.esm|15: player is given to two actors" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.gameData);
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
	EXPECT_EQ(again.dump, g.dump);
}
