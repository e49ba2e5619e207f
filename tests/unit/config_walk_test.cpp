/*
 * Runs the config folder walk over files written for each test and checks which files it reads, in
 * what order, with which lines, and what it logs. The fixture passes each line through unparsed,
 * so the lists handed to the process step are the lines the reader kept. File names come from the
 * log, where the walk announces a file before processing it. The log must therefore be set up
 * before a walk, and each test walks once.
 */
#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/log.h"
#include "support/game_fixture.h"
#include "support/system.h"
#include "utility/reading/config_walk.h"

namespace unit_config_walk_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	// Ends in a separator; the expected paths below are built on it.
	const std::string kRoot = ".\\Data\\SKSE\\Plugins\\Tarnwick\\";
	const std::string kStars(60, '*');

	class ConfigWalkTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			// The base fixture comes first. The two plugins registered here are the ones the file
			// name gates can find.
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			Plugin("MyMod.esp");
			InitializeLog();
		}

		// Files in walk order with their instruction lines.
		std::vector<std::pair<std::string, std::vector<std::string>>> Walk(const std::string& folder)
		{
			std::vector<std::pair<std::string, std::vector<std::string>>> files;
			// The process step is told no file name, so the name stays empty until the log is
			// read.
			ReadConfigFolder<std::string>(
				folder, [](const std::string& line) { return line; },
				[&](const std::vector<std::string>& lines) { files.emplace_back("", lines); });
			// Pair each process call with the banner that preceded it.
			std::size_t i = 0;
			// The n-th banner belongs to the n-th process call, counted from the start of the log.
			// A second walk in one test would be paired with the banners of the first.
			for (const auto& m : LogMessages()) {
				if (m.rfind("Processing config file ", 0) == 0 && i < files.size()) {
					// The banner's prefix is 23 characters long; what remains is the path with its
					// trailing "... ".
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
	// A folder whose name looks like a config file: it must be entered, not read.
	WriteConfig("ammo/old.ini/d.ini", "4");
	const auto files = Walk(kRoot + "ammo\\");
	ASSERT_EQ(files.size(), 4U);
	// The folder was passed with a trailing separator and the walk adds its own, hence the doubled
	// one.
	EXPECT_EQ(files[0].first, kRoot + "ammo\\\\a.ini... ");
	EXPECT_EQ(files[1].first, kRoot + "ammo\\\\b.ini... ");
	EXPECT_EQ(files[2].first, kRoot + "ammo\\\\old.ini\\d.ini... ");
	EXPECT_EQ(files[3].first, kRoot + "ammo\\\\sub\\c.ini... ");
	EXPECT_THAT(files[3].second, ElementsAre("3"));
}

TEST_F(ConfigWalkTest, ConfigFileNamesAndPluginGates)
{
	// The name needs ".ini" in lower case, but anywhere: notes.ini.bak and x.initial are read,
	// readme.INI is not. The plugin name is all that stands before ".ini", so MyMod.esp_extra is
	// looked up and not found although MyMod.esp is there.
	for (const char* name : { "Skyrim.esm.ini", "Unloaded.ESM.ini", "Missing.esp.ini", "MyMod.esp_extra.ini", "readme.INI",
							  "notes.ini.bak", "x.initial", "plain.txt" }) {
		WriteConfig(std::string("misc/") + name, "line");
	}
	const auto files = Walk(kRoot + "misc");
	std::vector<std::string> read;
	for (const auto& f : files) {
		read.push_back(f.first);
	}
	// .ESM is not .esm: that file is read without a plugin test.
	EXPECT_THAT(read, ElementsAre(kRoot + "misc\\notes.ini.bak... ", kRoot + "misc\\Skyrim.esm.ini... ",
						  kRoot + "misc\\Unloaded.ESM.ini... ", kRoot + "misc\\x.initial... "));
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

// A light plugin's prefix gates its file like any other: the file is read
// only while a plugin of that name is loaded.
TEST_F(ConfigWalkTest, LightPluginPrefixes)
{
	Plugin("On.esl", true);
	// Off.esl is registered with a last argument of false and is skipped just like Missing.esl,
	// which is not registered at all.
	Plugin("Off.esl", true, false);
	for (const char* name : { "On.esl.ini", "Off.esl.ini", "Missing.esl.ini", "Other.ESL.ini" }) {
		WriteConfig(std::string("light/") + name, "line");
	}
	std::vector<std::string> read;
	for (const auto& f : Walk(kRoot + "light")) {
		read.push_back(f.first);
	}
	EXPECT_THAT(read, ElementsAre(kRoot + "light\\On.esl.ini... ", kRoot + "light\\Other.ESL.ini... "));
	const auto messages = LogMessages();
	for (const char* skipped : { "Off.esl", "Missing.esl" }) {
		const auto line = fmt::format("{} not found or is not a valid plugin file, skipping config file {}light\\{}.ini.", skipped, kRoot, skipped);
		EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
	}
}

TEST_F(ConfigWalkTest, LinesAreReadInTextMode)
{
	// Only an empty line or one whose very first character is a semicolon is dropped. A byte order
	// mark or a blank in front of the semicolon makes the line count, and so do three blanks
	// alone. The last line needs no line end.
	WriteConfig("t/a.ini", "\xEF\xBB\xBF;bom line\r\n;comment\r\n\r\n ;blank first\r\n   \r\nlast");
	WriteConfig("t/b.ini", ";only\n\n");
	const auto files = Walk(kRoot + "t");
	ASSERT_EQ(files.size(), 2U);
	EXPECT_THAT(files[0].second, ElementsAre("\xEF\xBB\xBF;bom line", " ;blank first", "   ", "last"));
	// A file with nothing left still reaches the process step, with an empty list.
	EXPECT_THAT(files[1].second, IsEmpty());
}

TEST_F(ConfigWalkTest, MissingFolderLogsOnce)
{
	EXPECT_THAT(Walk(kRoot + "nothing\\"), IsEmpty());
	const auto messages = LogMessages();
	EXPECT_EQ(messages.back(), "Couldn't open directory " + kRoot + "nothing\\.");
	EXPECT_EQ(messages.size(), 2U);  // the first line and this one
}

// A config file that is listed but cannot be opened, or holds more than the
// bound (one that never ends), loses its changes: the walk says so at error
// level, hands the process step an empty list and goes on.
TEST_F(ConfigWalkTest, UnreadableFileLogsAnErrorAndTheWalkGoesOn)
{
	// a.ini and d.ini sort around the unreadable files, so reading d.ini proves that the walk went
	// on.
	WriteConfig("u/a.ini", "1");
	WriteConfig("u/d.ini", "4");
	UnopenableFiles unopenable;
	auto unreadable = unopenable.MakeEachKind(game_ / "Data/SKSE/Plugins/Tarnwick/u", "b", ".ini");
	std::vector<std::string> expectedErrors;
	for (const auto& name : unreadable) {
		expectedErrors.push_back("Couldn't open config file " + kRoot + "u\\" + name + ".");
	}
	// Left out where the system offers no endless device. The name c.ini sorts after the b files,
	// which keeps both expected lists in walk order.
	if (const auto device = EndlessDevice()) {
		std::filesystem::create_symlink(*device, game_ / "Data/SKSE/Plugins/Tarnwick/u/c.ini");
		unreadable.push_back("c.ini");
		expectedErrors.push_back("Couldn't read config file " + kRoot + "u\\c.ini: larger than 64 MiB.");
	}
	const auto files = Walk(kRoot + "u");
	ASSERT_EQ(files.size(), unreadable.size() + 2);
	EXPECT_THAT(files.front().second, ElementsAre("1"));
	for (std::size_t i = 1; i <= unreadable.size(); ++i) {
		EXPECT_EQ(files[i].first, kRoot + "u\\" + unreadable[i - 1] + "... ");
		EXPECT_THAT(files[i].second, IsEmpty());
	}
	EXPECT_THAT(files.back().second, ElementsAre("4"));

	std::vector<std::string> errors;
	const auto lines = LogLines();
	for (std::size_t i = 0; i < lines.size(); ++i) {
		if (LogLevel(lines[i]) == "error") {
			errors.push_back(LogMessage(lines[i]));
			// Right after the file's banner.
			EXPECT_EQ(LogMessage(lines[i - 1]), kStars);
			EXPECT_EQ(LogMessage(lines[i - 2]).rfind("Processing config file ", 0), 0U);
		}
	}
	// Comparing the whole list also shows that the readable files logged no error.
	EXPECT_EQ(errors, expectedErrors);
}
}
}
