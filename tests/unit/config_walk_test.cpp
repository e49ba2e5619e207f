#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/log.h"
#include "support/game_fixture.h"
#include "utility/reading/config_walk.h"

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	const std::string kRoot = ".\\Data\\SKSE\\Plugins\\Tarnwick\\";
	const std::string kStars(60, '*');

	class ConfigWalkTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			Plugin("MyMod.esp");
			InitializeLog();
		}

		// Files in walk order with their instruction lines.
		std::vector<std::pair<std::string, std::vector<std::string>>> Walk(const std::string& folder)
		{
			std::vector<std::pair<std::string, std::vector<std::string>>> files;
			ReadConfigFolder<std::string>(
				folder, [](const std::string& line) { return line; },
				[&](const std::vector<std::string>& lines) { files.emplace_back("", lines); });
			// Pair each process call with the banner that preceded it.
			std::size_t i = 0;
			for (const auto& m : LogMessages()) {
				if (m.rfind("Processing config file ", 0) == 0 && i < files.size()) {
					files[i++].first = m.substr(23);
				}
			}
			return files;
		}
	};
}

TEST_F(ConfigWalkTest, FilesOfAFolderComeBeforeItsSubfolders)
{
	WriteConfig("ammo/a.ini", "1");
	WriteConfig("ammo/sub/c.ini", "3");
	WriteConfig("ammo/b.ini", "2");
	WriteConfig("ammo/old.ini/d.ini", "4");
	const auto files = Walk(kRoot + "ammo\\");
	ASSERT_EQ(files.size(), 4U);
	EXPECT_EQ(files[0].first, kRoot + "ammo\\\\a.ini... ");
	EXPECT_EQ(files[1].first, kRoot + "ammo\\\\b.ini... ");
	EXPECT_EQ(files[2].first, kRoot + "ammo\\\\old.ini\\d.ini... ");
	EXPECT_EQ(files[3].first, kRoot + "ammo\\\\sub\\c.ini... ");
	EXPECT_THAT(files[3].second, ElementsAre("3"));
}

TEST_F(ConfigWalkTest, ConfigFileNamesAndPluginGates)
{
	for (const char* name : { "Skyrim.esm.ini", "skyrim.ESM.ini", "Missing.esp.ini", "MyMod.esp_extra.ini", "readme.INI",
							  "notes.ini.bak", "x.initial", "plain.txt" }) {
		WriteConfig(std::string("misc/") + name, "line");
	}
	const auto files = Walk(kRoot + "misc");
	std::vector<std::string> read;
	for (const auto& f : files) {
		read.push_back(f.first);
	}
	EXPECT_THAT(read, ElementsAre(kRoot + "misc\\notes.ini.bak... ", kRoot + "misc\\Skyrim.esm.ini... ",
						  kRoot + "misc\\skyrim.ESM.ini... ", kRoot + "misc\\x.initial... "));
	const auto messages = LogMessages();
	const auto skip = std::find(messages.begin(), messages.end(),
		"Missing.esp not found or is not a valid plugin file, skipping config file " + kRoot + "misc\\Missing.esp.ini.");
	ASSERT_NE(skip, messages.end());
	EXPECT_EQ(*(skip - 1), kStars);
	EXPECT_EQ(*(skip + 1), kStars);
	EXPECT_NE(std::find(messages.begin(), messages.end(),
				  "MyMod.esp_extra not found or is not a valid plugin file, skipping config file " + kRoot + "misc\\MyMod.esp_extra.ini."),
		messages.end());
}

TEST_F(ConfigWalkTest, LinesAreReadInTextMode)
{
	WriteConfig("t/a.ini", "\xEF\xBB\xBF;bom line\r\n;comment\r\n\r\n ;blank first\r\n   \r\nlast");
	WriteConfig("t/b.ini", ";only\n\n");
	const auto files = Walk(kRoot + "t");
	ASSERT_EQ(files.size(), 2U);
	EXPECT_THAT(files[0].second, ElementsAre("\xEF\xBB\xBF;bom line", " ;blank first", "   ", "last"));
	EXPECT_THAT(files[1].second, IsEmpty());
}

TEST_F(ConfigWalkTest, MissingFolderLogsOnce)
{
	EXPECT_THAT(Walk(kRoot + "nothing\\"), IsEmpty());
	const auto messages = LogMessages();
	EXPECT_EQ(messages.back(), "Couldn't open directory " + kRoot + "nothing\\.");
	EXPECT_EQ(messages.size(), 2U);  // the first line and this one
}
