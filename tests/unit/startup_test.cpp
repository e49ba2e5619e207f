// Plugin start-up: log, settings, the config listing, hooks, the exclusion line.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#	include <fcntl.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "main/hooks.h"
#include "main/plugin.h"
#include "main/settings.h"
#include "main/version.h"
#include "platform/game.h"
#include "platform/output_file.h"
#include "platform/services.h"
#include "platform/win32.h"
#include "support/config_reference.h"
#include "support/game_fixture.h"

namespace unit_startup_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace
{
	class StartupTest : public GameTest
	{};

	const std::string kStars24(24, '*');
}

TEST_F(StartupTest, FirstLinesAndFeatureSwitches)
{
	WriteSettings("[Features]\niAllowLeveledListsAddedToContainers=2\niUpdateNPCVisualsOnLoad=2\niUpdateRefs=1\n");
	ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
	LoadPlugin();
	const auto lines = LogLines();
	ASSERT_GE(lines.size(), 2U);
	EXPECT_EQ(LogLevel(lines[0]), "info");
	EXPECT_EQ(LogMessage(lines[0]), "Tarnwick v6.3.3.0");
	EXPECT_EQ(LogMessage(lines[1]), "Game version : 1-6-640-0");
	EXPECT_THAT(LogMessages(), ElementsAre("Tarnwick v6.3.3.0", "Game version : 1-6-640-0", "Enabled Features *******",
								   "iUpdateRefs true", "iUpdateNPC false", "iRefreshNPCStats false", "iUpdateNPCExclude false",
								   "iUpdateNPCVisualsOnLoad 2", kStars24, "Failed to open directory: .\\Data\\SKSE\\Plugins\\Tarnwick\\",
								   kStars24));
	EXPECT_EQ(iAllowLeveledListsAddedToContainers, 2);
	EXPECT_EQ(platform::skse::SerializationUniqueID(), 0x5354594CU);
}

// Any value of iEnablelog but 0 writes the debug lines, as 1 does.
TEST_F(StartupTest, SwitchValuesAndLevelsOfTheLog)
{
	const std::pair<const char*, bool> logs[] = { { "0", false }, { "1", true }, { "2", true }, { "-1", true } };
	for (const auto& [value, debug] : logs) {
		SCOPED_TRACE(std::string("iEnablelog=") + value);
		ResetPluginState();
		platform::ResetGame();
		platform::SetGameFolder(game_);
		WriteSettings(std::string("[Log]\niEnablelog=") + value + "\n[Features]\niAllowLeveledListsAddedToContainers=1\niUpdateNPC=5\n");
		ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
		LoadPlugin();
		EXPECT_THAT(LogMessages(), Contains("iAllowLeveledListsAddedToContainers true"));
		EXPECT_THAT(LogMessages(), Contains("iUpdateNPC true"));
		EXPECT_TRUE(iUpdateNPC);
		spdlog::debug("a debug line");
		if (debug) {
			EXPECT_THAT(LogMessages(), Contains("a debug line"));
		} else {
			EXPECT_THAT(LogMessages(), Not(Contains("a debug line")));
		}
	}
}

TEST_F(StartupTest, SecondStartTruncatesTheLog)
{
	LoadPlugin();
	spdlog::info("first start only");
	ResetPluginState();
	platform::ResetGame();
	platform::SetGameFolder(game_);
	LoadPlugin();
	EXPECT_THAT(LogMessages(), Not(Contains("first start only")));
	EXPECT_EQ(LogMessages().front(), "Tarnwick v6.3.3.0");
}

// The log's descriptor is closed on exec, as every descriptor the process
// opens itself: a file named by its link (a step's, resolved once the plugin
// runs) is refused as a descriptor the process was not handed.
TEST_F(StartupTest, TheLogsDescriptorIsNoneTheProcessWasHanded)
{
#if defined(_WIN32)
	GTEST_SKIP() << "descriptors' links are Linux's";
#else
	LoadPlugin();
	std::optional<int> log;
	for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
		if (std::error_code ec; std::filesystem::equivalent(entry.path(), LogPath(), ec)) {
			log = std::stoi(entry.path().filename().string());
		}
	}
	ASSERT_TRUE(log.has_value());
	EXPECT_EQ(::fcntl(*log, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
	std::error_code refused;
	platform::IdentityOf("/proc/self/fd/" + std::to_string(*log), refused);
	EXPECT_EQ(refused, std::errc::bad_file_descriptor);
#endif
}

namespace
{
	// Ammunition made at one place in memory, each time: a form of a new run
	// where a form of the run before stood.
	struct PinnedAmmo : RE::TESAmmo
	{
		static void* operator new(std::size_t /*size*/)
		{
			alignas(RE::TESAmmo) static std::byte place[sizeof(RE::TESAmmo) + 64];
			static_assert(sizeof(PinnedAmmo) <= sizeof(place));
			return place;
		}
		static void operator delete(void* /*form*/) {}
	};
}

// The reset between two runs in one process (the tests, the fuzz targets)
// brings each piece of process state back to its default, and the run after
// it knows nothing of the one before: not even the editor ID of a form that
// stood where a new one stands.
TEST_F(StartupTest, AResetBetweenRunsLeavesNothingOfTheRunBefore)
{
	auto run = [this](const char* providedEditorID) {
		Plugin("Skyrim.esm");
		platform::LoadEditorIDProviderModule();
		auto* ammo = static_cast<RE::TESAmmo*>(AddForm(std::make_unique<PinnedAmmo>(), "Skyrim.esm", 0x20, ""));
		platform::SetProviderEditorID(ammo->formID, providedEditorID);
		WriteSettings("[Patcher]\niEnableAmmoPatching=1\n");
		WriteConfig("ammo/a.ini", "filterByEditorIdContains=OldArrow:value=7\n");
		EXPECT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
		LoadPlugin();
		SendDataLoaded();
		return ammo;
	};
	auto* first = run("OldArrow");
	EXPECT_EQ(first->value, 7);

	const unsigned threads = win::HardwareThreadCount();
	platform::SetClockMode(platform::ClockMode::Manual);
	platform::SetHardwareThreadCount(threads + 3);
	platform::FailThreadPool(true);
	ResetPluginState();
	platform::ResetGame();
	platform::SetGameFolder(game_);

	// The real clock again: the fake ones start years ago.
	EXPECT_LT(std::chrono::abs(platform::Now() - std::chrono::system_clock::now()), std::chrono::hours(1));
	EXPECT_EQ(win::HardwareThreadCount(), threads);
	EXPECT_TRUE(win::TrySubmitThreadpoolCallback([](void*, void*) {}, nullptr, nullptr));
	EXPECT_EQ(win::GetModuleHandleA("Brevin_Tweaks"), nullptr);

	auto* second = run("NewArrow");
	ASSERT_EQ(second, first);
	EXPECT_EQ(second->value, 0) << "selected by the editor ID of the form of the run before";
}

TEST_F(StartupTest, NoDocumentsFolderIsFatal)
{
	platform::SetDocumentsFolder(std::nullopt);
	SKSE::LoadInterface load;
	try {
		PluginLoad(&load);
		FAIL() << "start-up went on without a log folder";
	} catch (const FatalError& e) {
		EXPECT_STREQ(e.what(), "Failed to find standard logging directory");
	}
}

// The edition's library file is found as every game path is, whatever the letter case of its name.
TEST_F(StartupTest, LogGoesUnderTheEditionFolderThatTheGamesLibraryFileNames)
{
	const struct
	{
		const char* library;  // null: none
		const char* edition;
	} rows[] = {
		{ "steam_api64.dll", "Skyrim Special Edition" },
		{ "STEAM_API64.DLL", "Skyrim Special Edition" },
		{ "Steam_Api64.Dll", "Skyrim Special Edition" },
		{ nullptr, "Skyrim Special Edition GOG" },
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.library ? row.library : "no library");
		ResetPluginState();
		std::filesystem::remove_all(documents_ / "My Games");
		if (row.library) {
			WriteGameFile(row.library, "");
		}
		LoadPlugin();
		EXPECT_TRUE(std::filesystem::exists(documents_ / "My Games" / row.edition / "SKSE" / "Tarnwick.log"));
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents_ / "My Games"), std::filesystem::directory_iterator()), 1);
		if (row.library) {
			std::filesystem::remove(game_ / row.library);
		}
	}
}

TEST_F(StartupTest, ListsConfigFilesDepthFirst)
{
	WriteConfig("ammo/A.INI", "");
	WriteConfig("ammo/a.ini.bak", "");
	WriteConfig("ammo/sub/c.ini", "");
	WriteConfig("ammo/x.ini", "");
	WriteConfig("b.ini", "");
	WriteConfig("weapon/w.ini", "");
	LoadPlugin();
	const auto messages = LogMessages();
	std::vector<std::string> listed;
	for (const auto& m : messages) {
		if (m.rfind("Loaded ini files: ", 0) == 0) {
			listed.push_back(m.substr(18));
		}
	}
	EXPECT_THAT(listed, ElementsAre("\\ammo\\A.INI", "\\ammo\\sub\\c.ini", "\\ammo\\x.ini", "\\b.ini", "\\weapon\\w.ini"));
}

TEST_F(StartupTest, EmptyPatchRootGivesTwoStarLinesTogether)
{
	std::filesystem::create_directories(game_ / "Data/SKSE/Plugins/Tarnwick");
	LoadPlugin();
	const auto messages = LogMessages();
	ASSERT_GE(messages.size(), 2U);
	EXPECT_EQ(messages[messages.size() - 2], kStars24);
	EXPECT_EQ(messages.back(), kStars24);
}

TEST_F(StartupTest, ExclusionLineIsReadOnlyWithBothSwitches)
{
	const std::string rest =
		" iUpdateNPCExcludeList=Skyrim.esm~Blank\n"
		"iupdatenpcexcludelist=Skyrim.esm~OtherCase\n"
		"iUpdateNPCExcludeListX=Skyrim.esm~First\n"
		"iUpdateNPCExcludeList=Skyrim.esm~Second\n";
	WriteSettings("[Features]\niRefreshNPCStats=1\niUpdateNPCExclude=1\n" + rest);
	LoadPlugin();
	EXPECT_EQ(npcExcludeLine, "iUpdateNPCExcludeListX=Skyrim.esm~First");

	ResetPluginState();
	WriteSettings("[Features]\niRefreshNPCStats=0\niUpdateNPCExclude=1\n" + rest);
	LoadPlugin();
	EXPECT_EQ(npcExcludeLine, "");
}

TEST_F(StartupTest, HooksReplaceTheirEntriesAndKeepThePrevious)
{
	WriteSettings("[Features]\niUpdateNPC=1\niUpdateRefs=1\n[Patcher]\niEnableRaceHookPatching=1\n");
	ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
	const auto character = platform::VirtualTable(platform::kVtblCharacter)[106];
	const auto reference = platform::VirtualTable(platform::kVtblReference)[106];
	const auto race = platform::VirtualTable(platform::kVtblRace)[19];
	LoadPlugin();
	EXPECT_EQ(Load3D::previous, character);
	EXPECT_EQ(Load3DREFR::previous, reference);
	EXPECT_EQ(RACE::LoadRaceDataHook::previous, race);
	EXPECT_EQ(platform::VirtualTable(platform::kVtblCharacter)[106], reinterpret_cast<std::uintptr_t>(&Load3D::thunk));
	EXPECT_EQ(platform::VirtualTable(platform::kVtblReference)[106], reinterpret_cast<std::uintptr_t>(&Load3DREFR::thunk));
	EXPECT_EQ(platform::VirtualTable(platform::kVtblRace)[19], reinterpret_cast<std::uintptr_t>(&RACE::LoadRaceDataHook::thunk));
}

TEST_F(StartupTest, FailedListenerRegistrationIsLoggedAndStartUpGoesOn)
{
	platform::skse::FailRegisterListener(true);
	LoadPlugin();
	EXPECT_THAT(LogMessages(), Contains("Failed to register messaging listener for SKSE"));
	EXPECT_THAT(LogMessages(), Contains("Enabled Features *******"));
}

TEST(VersionRecordTest, DeclaresTheRuntimeAndFlags)
{
	constexpr auto r = MakePluginVersionRecord();
	static_assert(r.dataVersion == 1 && r.pluginVersion == 0x06000000);
	static_assert(r.versionIndependenceFlags == 5);
	static_assert(r.compatibleVersions[0] == 0x01062800 && r.compatibleVersions[1] == 0);
	EXPECT_STREQ(r.pluginName, "Tarnwick");
	EXPECT_STREQ(r.supportEmail, "");
}

// A switch the settings file does not hold takes its default: every feature
// off but the refresh mode 1, the log at info, no patcher run.
TEST_F(StartupTest, AbsentKeysTakeTheirDefaults)
{
	const char* settings[] = {
		nullptr,  // no settings file
		"[Log]\n[Features]\n[Patcher]\n",
		// Keys in sections that do not read them.
		"[Patcher]\niEnablelog=1\niUpdateNPCVisualsOnLoad=2\niUpdateRefs=1\n[Features]\niEnableAmmoPatching=1\n",
	};
	for (const char* text : settings) {
		SCOPED_TRACE(text ? text : "no file");
		ResetPluginState();
		platform::ResetGame();
		platform::SetGameFolder(game_);
		Plugin("Skyrim.esm");
		std::filesystem::remove(game_ / "Data/SKSE/Plugins/Tarnwick.ini");
		if (text) {
			WriteSettings(text);
		}
		WriteConfig("ammo/a.ini", "value=1\n");
		LoadPlugin();
		SendDataLoaded();
		const auto messages = LogMessages();
		ASSERT_GE(messages.size(), 10U);
		const std::vector<std::string> switches(messages.begin() + 2, messages.begin() + 10);
		EXPECT_THAT(switches, ElementsAre("Enabled Features *******", "iAllowLeveledListsAddedToContainers false", "iUpdateRefs false",
								  "iUpdateNPC false", "iRefreshNPCStats false", "iUpdateNPCExclude false", "iUpdateNPCVisualsOnLoad 1", kStars24));
		EXPECT_EQ(iUpdateNPCVisualsOnLoad, 1);
		EXPECT_EQ(Load3DREFR::previous, 0U);
		for (const auto& line : LogLines()) {
			EXPECT_NE(LogLevel(line), "debug") << line;
			EXPECT_EQ(LogMessage(line).find("Patcher finished"), std::string::npos) << line;
		}
	}
}

namespace
{
	struct Switch
	{
		std::string section;
		std::string key;
		int fallback = 0;
	};

	std::string Upper(std::string text)
	{
		std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
		return text;
	}

	// The text between the first pair of backticks.
	std::string CodeSpan(const std::string& text)
	{
		const auto open = text.find('`');
		const auto close = open == std::string::npos ? open : text.find('`', open + 1);
		return close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
	}

	// Every switch of the reference's settings file: the rows of the tables
	// after "`[Section]`:" (switch, default, ...), and the `[Patcher]` switches
	// of the folders' table, whose default is 0.
	std::vector<Switch> DocumentedSwitches()
	{
		std::vector<Switch> switches;
		std::string section;
		std::size_t patcherColumn = 0;
		for (const auto& line : SplitLines(ReadText(ReferenceFolder() / "README.md"))) {
			if (line.starts_with("`[") && line.find("]`:") != std::string::npos) {
				section = line.substr(2, line.find("]`:") - 2);
			}
			if (!line.starts_with("|")) {
				patcherColumn = 0;
				continue;
			}
			std::vector<std::string> cells;
			for (std::size_t at = 1, next = 0; (next = line.find('|', at)) != std::string::npos; at = next + 1) {
				cells.push_back(line.substr(at, next - at));
			}
			for (std::size_t i = 0; i < cells.size(); ++i) {
				if (cells[i].find("switch in `[Patcher]`") != std::string::npos) {
					patcherColumn = i;
				}
			}
			const std::string first = cells.empty() ? std::string() : CodeSpan(cells[0]);
			if (patcherColumn > 0 && cells.size() > patcherColumn && CodeSpan(cells[patcherColumn]).starts_with("iEnable")) {
				switches.push_back({ "Patcher", CodeSpan(cells[patcherColumn]), 0 });
			} else if (!section.empty() && first.starts_with('i') && cells.size() > 2 && !cells[1].empty() &&
					   cells[1].find_first_not_of(" -0123456789") == std::string::npos) {
				switches.push_back({ section, first, std::stoi(cells[1]) });
			}
		}
		return switches;
	}

	// A spelling's text with `key` or `KEY` standing for the switch and
	// `Section` or `SECTION` for its section.
	std::string Spelled(std::string text, const std::string& word, const std::string& name)
	{
		for (const auto& [from, to] : { std::pair{ word, name }, std::pair{ Upper(word), Upper(name) } }) {
			if (const auto at = text.find(from); at != std::string::npos) {
				return text.replace(at, from.size(), to);
			}
		}
		return text;
	}

	// The lines of a switch's spelling, each ending in a line feed: a row of
	// two lines writes them "`first`, then `second`".
	std::string SpelledLines(const std::string& spelling, const std::string& key)
	{
		constexpr std::string_view kThen = "`, then `";
		std::string lines;
		std::size_t from = 0;
		for (auto at = spelling.find(kThen); at != std::string::npos; at = spelling.find(kThen, from)) {
			lines += Spelled(spelling.substr(from, at - from), "key", key) + "\n";
			from = at + kThen.size();
		}
		return lines + Spelled(spelling.substr(from), "key", key) + "\n";
	}
}

// Every spelling of the settings file's table reads, for every switch the
// reference lists, as its row says: each section in a file of its own, with
// every switch of the section written that way.
TEST_F(StartupTest, EverySwitchReadsTheSpellingsAsTheirTableSays)
{
	const auto switches = DocumentedSwitches();
	std::set<std::string> sections;
	for (const auto& s : switches) {
		sections.insert(s.section);
	}
	ASSERT_EQ(sections, (std::set<std::string>{ "Features", "Log", "Patcher" }));
	ASSERT_GE(switches.size(), 30U);
	const auto page = ReadReferencePage("README.md");
	const auto table = page.spellings.find("settings");
	ASSERT_NE(table, page.spellings.end()) << "README.md has no <!-- spellings: settings --> table";
	ASSERT_FALSE(table->second.empty());
	for (const auto& row : table->second) {
		SCOPED_TRACE("the switch's line `" + row.spelling + "` at " + row.where.Text());
		ASSERT_EQ(row.readings.size(), 2U) << "a row gives the section's header and what the switch reads";
		const std::string header = CodeSpan(row.readings[0]);
		const bool mark = row.readings[0].find("byte-order mark") != std::string::npos;
		for (const auto& section : sections) {
			std::string text = (mark ? "\xEF\xBB\xBF" : "") + Spelled(header, "Section", section) + "\n";
			for (const auto& s : switches) {
				if (s.section == section) {
					text += SpelledLines(row.spelling, s.key);
				}
			}
			WriteSettings(text);
			for (const auto& s : switches) {
				if (s.section == section) {
					const int expected = row.readings[1] == "the default" ? s.fallback : std::stoi(row.readings[1]);
					EXPECT_EQ(ReadSettingInt(s.section.c_str(), s.key.c_str(), s.fallback), expected) << s.section << "/" << s.key << " in\n" << text;
				}
			}
		}
	}
}
}
}
