// Config input at the edges of size and shape, run through the host: a line
// of a megabyte, a file of 100,000 lines, a folder tree deeper than a Windows
// path can reach, folders that link to themselves; and game data the loader
// must refuse with a clear error.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"
#include "support/system.h"

namespace e2e_robustness_test
{
namespace
{

using namespace testing_support;
using ::testing::HasSubstr;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace
{
	void BuildGame(HostGame& g)
	{
		g.Plugin("Skyrim.esm");
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwA" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwB" } });
		for (const char* id : { "Skyrim.esm|500", "Skyrim.esm|501" }) {
			g.Form({ { "type", "AMMO" }, { "id", id }, { "damage", 0 }, { "value", 0 }, { "weight", 0 }, { "keywords", { "Skyrim.esm|100" } } });
		}
		g.Settings("[Log]\niEnablelog=0\n[Patcher]\niEnableAmmoPatching=1\n");
	}

	constexpr const char* kAddOne = "filterByAmmos=Skyrim.esm|500:attackDamageToAdd=1\n";

	std::size_t Count(const std::vector<std::string>& lines, const std::string& part)
	{
		return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
	}
}

TEST(Robustness, MegabyteLineIsReadWhole)
{
	HostGame g;
	BuildGame(g);
	// Clauses before and after a value of a megabyte are all read; the list's
	// last item, after a megabyte of items that name nothing, is used.
	std::string line = "value=77:keywordsToAdd=";
	while (line.size() < (std::size_t{ 1 } << 20)) line += "Missing,";
	line += "KwB:fullName=~" + std::string(1000, 'n') + "~:filterByAmmos=Skyrim.esm|500:weight=2.5";
	g.Config("ammo/a.ini", line + "\n");
	ASSERT_TRUE(g.Run());
	const auto& ammo = g.Dumped("Skyrim.esm|500");
	EXPECT_EQ(ammo["value"], 77);
	EXPECT_EQ(ammo["weight"], 2.5);
	EXPECT_EQ(ammo["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|101" }));
	EXPECT_EQ(ammo["name"], std::string(1000, 'n'));
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["value"], 0);
}

TEST(Robustness, HundredThousandLinesAreEachApplied)
{
	HostGame g;
	BuildGame(g);
	std::string file;
	for (int i = 0; i < 100'000; ++i) file += kAddOne;
	file.pop_back();  // the last line counts without a line feed
	g.Config("ammo/a.ini", file);
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["damage"], 100'000);
}

TEST(Robustness, DeepFolderTreeIsReadAsFarAsAPathReaches)
{
	HostGame g;
	BuildGame(g);
	// A config file in every folder of a chain deeper than a Windows path can
	// name: every file the game could open is applied once, and the walk ends.
	constexpr int kDepth = 150;
	std::string relative = "ammo";
	std::string windowsFolder = ".\\Data\\SKSE\\Plugins\\Tarnwick\\ammo\\";
	int reachable = 0;
	bool reached = true;
	for (int level = 0; level <= kDepth; ++level) {
		if (level > 0) {
			relative += "/d";
			windowsFolder += "\\d";
		}
		g.Config(relative + "/a.ini", kAddOne);
		reached = reached && windowsFolder.size() <= 260;
		if (reached && windowsFolder.size() + std::string("\\a.ini").size() <= 260) ++reachable;
	}
	ASSERT_LT(reachable, kDepth);
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["damage"], reachable);
}

TEST(Robustness, FoldersThatLinkToThemselvesAreWalkedOnce)
{
	HostGame g;
	BuildGame(g);
	g.Config("ammo/a.ini", kAddOne);
	g.Config("ammo/sub/b.ini", kAddOne);
	// Two links to the folder itself would make a tree that doubles with every
	// level; a link from below back to the top closes a longer loop.
	const fs::path ammo = g.root / "game/Data/SKSE/Plugins/Tarnwick/ammo";
	if (!MakeFolderLink(".", ammo / "loop1") || !MakeFolderLink(".", ammo / "loop2") || !MakeFolderLink("..", ammo / "sub" / "up")) {
		GTEST_SKIP() << "this system makes no folder links here (Wine makes none; Windows only with the right to make links)";
	}
	g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableAmmoPatching=1\n");
	ASSERT_TRUE(g.Run());
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["damage"], 2);
	const auto info = g.Messages("info");
	EXPECT_EQ(Count(info, "Processing config file"), 2U);
	EXPECT_EQ(Count(info, "Loaded ini files:"), 2U);
}

TEST(Robustness, GameDataBeyondWhatAFormHoldsIsRefused)
{
	// A float field takes no number that would become infinite: the dump
	// could not write it back. The message gives the number as the file does.
	HostGame g;
	const auto result = g.RunRaw(R"({"plugins":[{"name":"A.esp"}],"forms":[{"type":"AMMO","id":"A.esp|1","damage":1e300}]})");
	EXPECT_EQ(result.exitCode, 2);
	EXPECT_THAT(result.err, HasSubstr("form A.esp|1: damage 1e300 is beyond the range of a float"));
}
}
}
