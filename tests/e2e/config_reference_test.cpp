// Every example of the config reference (docs/config) does what its page
// says: its config files run on the example game as the host runs them (in
// this process, which saves a process and a module load per example), and
// the changes they make (beyond what the same run makes without them) are the
// page's changes block, its log block's lines in the log, and the log names
// each of its config files as read, or not, as the page marks it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <spdlog/spdlog.h>
#include <string>
#include <string_view>
#include <utility>

#include "SKSE/SKSE.h"
#include "changes.h"
#include "events.h"
#include "gamedata.h"
#include "main/plugin.h"
#include "platform/game.h"
#include "platform/services.h"
#include "support/config_reference.h"
#include "support/game_fixture.h"

namespace e2e_config_reference_test
{
namespace
{
	namespace fs = std::filesystem;
	using nlohmann::json;
	using testing_support::ReadText;
	using testing_support::ReferenceExample;
	using testing_support::WriteText;

	struct HostRun
	{
		bool ran = false;
		json changes;
		std::vector<std::string> log;
	};

	// The host's run with --random-seed 7 and --changes: the game data, the
	// plugin's entry, the races' data, the data-loaded message or the event
	// script, and the changes between the forms before and after.
	json PlayAsTheHost(const fs::path& game, const std::optional<std::string>& events)
	{
		std::optional<host::events::Script> script;
		if (events) {
			script = host::events::ParseScript(*events, "the example's events");
		}
		platform::SetRandomSource([] { return 7U; });
		gamedata::LoadFile(game / "gamedata.json");
		platform::MakeScriptEventHub();
		SKSE::LoadInterface load;
		if (!PluginLoad(&load)) {
			throw std::runtime_error("the plugin reported a failed load");
		}
		const auto before = gamedata::Dump();
		host::events::PlayGame(script ? &*script : nullptr, 1, game);
		return json::parse(gamedata::ChangesText(gamedata::Changes(before, gamedata::Dump())));
	}

	class ExampleGame
	{
	public:
		ExampleGame() : root_(testing_support::MakeTempDir("reference")) {}
		~ExampleGame()
		{
			std::error_code ec;
			fs::remove_all(root_, ec);
		}
		ExampleGame(const ExampleGame&) = delete;
		ExampleGame& operator=(const ExampleGame&) = delete;

		// The example game with the example's settings and events, and its
		// config files when `withFiles`; none of the example game's own.
		HostRun Play(const ReferenceExample& example, bool withFiles)
		{
			const fs::path game = root_ / ("game" + std::to_string(++runs_));
			// The example game's files but its config files and its event script.
			const fs::path examples = fs::path(TARNWICK_SOURCE_DIR) / "examples";
			fs::create_directories(game / "Data" / "SKSE" / "Plugins" / "Tarnwick");
			for (const char* file : { "gamedata.json", "steam_api64.dll", "Data/SKSE/Plugins/Tarnwick.ini", "Data/SKSE/Plugins/versionlib-1-6-640-0.bin" }) {
				fs::copy_file(examples / file, game / file);
			}
			if (example.settings) {
				WriteText(game / "Data" / "SKSE" / "Plugins" / "Tarnwick.ini", *example.settings);
			}
			if (withFiles) {
				for (const auto& file : example.files) {
					WriteText(game / file.Path(), file.text);
				}
			}
			const fs::path documents = game / "documents";
			platform::ResetGame();
			ResetPluginState();
			platform::SetGameFolder(game);
			platform::SetDocumentsFolder(documents);
			platform::SetFatalErrorHandler([](std::string_view message) { throw testing_support::FatalError(std::string(message)); });
			HostRun run;
			try {
				run.changes = PlayAsTheHost(game, example.events);
				run.ran = true;
			} catch (const std::exception& e) {
				ADD_FAILURE() << "the run ended: " << e.what();
			}
			spdlog::default_logger()->flush();
			for (const char* edition : { "Skyrim Special Edition", "Skyrim Special Edition GOG" }) {
				const fs::path log = documents / "My Games" / edition / "SKSE" / "Tarnwick.log";
				if (fs::exists(log)) {
					for (const auto& line : testing_support::SplitLines(ReadText(log))) {
						run.log.push_back(testing_support::LogMessage(line));
					}
				}
			}
			ResetPluginState();
			platform::SetFatalErrorHandler(nullptr);
			platform::ResetGame();
			// On Windows the game folder is the current folder, which cannot be removed.
			platform::SetGameFolder(fs::temp_directory_path());
			return run;
		}

		// The run without the example's files, once for each settings and events.
		const HostRun& Baseline(const ReferenceExample& example)
		{
			const auto key = std::pair{ example.settings.value_or(""), example.events.value_or("") };
			if (auto it = baselines_.find(key); it != baselines_.end()) {
				return it->second;
			}
			return baselines_.emplace(key, Play(example, false)).first->second;
		}

	private:
		fs::path root_;
		int runs_ = 0;
		std::map<std::pair<std::string, std::string>, HostRun> baselines_;
	};

	// A path as the config walk's lines compare: folders found in any letter
	// case, one backslash between names (the walk writes two after most
	// patchers' folders).
	std::string WalkPath(std::string_view path)
	{
		std::string out;
		for (const char c : path) {
			if (c == '\\' || c == '/') {
				if (!out.ends_with('\\')) {
					out += '\\';
				}
			} else {
				out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
		}
		return out;
	}

	// The files the config walk names as read: "Processing config file <path>... ".
	std::set<std::string> FilesRead(const std::vector<std::string>& log)
	{
		constexpr std::string_view kRead = "Processing config file ";
		std::set<std::string> read;
		for (const auto& message : log) {
			const auto end = message.rfind("...");
			if (message.starts_with(kRead) && end != std::string::npos && end >= kRead.size()) {
				read.insert(WalkPath(std::string_view(message).substr(kRead.size(), end - kRead.size())));
			}
		}
		return read;
	}

	// An example is refused when one of its files stands in a folder no
	// patcher reads: its run could not fail.
	bool InPatcherFolders(const ReferenceExample& example)
	{
		static const auto folders = [] {
			std::set<std::string> lowered;
			for (const auto& folder : testing_support::ConfigFolders()) {
				lowered.insert(WalkPath(folder));
			}
			return lowered;
		}();
		bool all = true;
		for (const auto& file : example.files) {
			if (!folders.contains(WalkPath(file.folder))) {
				ADD_FAILURE() << "Tarnwick/" << file.relative << ": no patcher reads the folder " << file.folder << "/";
				all = false;
			}
		}
		return all;
	}

	// The fields of each changed form that the baseline does not change alike.
	json WhatTheFilesChanged(const json& changes, const json& baseline)
	{
		std::map<std::pair<std::string, std::string>, const json*> before;
		for (const auto& form : baseline["forms"]) {
			before[{ form["type"], form["id"] }] = &form;
		}
		json forms = json::array();
		for (const auto& form : changes["forms"]) {
			const auto it = before.find({ form["type"], form["id"] });
			json kept = json::object();
			bool changed = false;
			for (const auto& [field, value] : form.items()) {
				const bool names = field == "type" || field == "id" || field == "editorId";
				const bool same = it != before.end() && it->second->contains(field) && (*it->second)[field] == value;
				if (names || !same) {
					kept[field] = value;
					changed = changed || !names;
				}
			}
			if (changed) {
				forms.push_back(std::move(kept));
			}
		}
		return json{ { "forms", forms } };
	}

}

class ReferenceExamples : public ::testing::TestWithParam<std::string>
{};

TEST_P(ReferenceExamples, DoWhatTheirPageSays)
{
	const auto page = testing_support::ReadReferencePage(GetParam());
	for (const auto& error : page.errors) {
		ADD_FAILURE() << error;
	}
	ExampleGame game;
	for (const auto& example : page.examples) {
		SCOPED_TRACE("the example at " + example.where.Text());
		const json expected = json::parse(example.changes, nullptr, false);
		ASSERT_FALSE(expected.is_discarded()) << "its changes block is not JSON";
		if (!InPatcherFolders(example)) {
			continue;
		}
		const HostRun& baseline = game.Baseline(example);
		const HostRun run = game.Play(example, true);
		if (!baseline.ran || !run.ran) {
			continue;
		}
		// A file never read makes an example that cannot fail: each is read
		// unless the page marks it "(not read)".
		const auto read = FilesRead(run.log);
		for (const auto& file : example.files) {
			const bool wasRead = read.contains(WalkPath(".\\" + file.Path()));
			EXPECT_EQ(wasRead, file.read) << "Tarnwick/" << file.relative << (file.read ? " is not read" : " is read, though marked (not read)");
		}
		const json changed = WhatTheFilesChanged(run.changes, baseline.changes);
		EXPECT_TRUE(changed == expected) << "the run changes:\n" << changed.dump(1) << "\nthe page says:\n" << expected.dump(1);
		for (const auto& wanted : example.logLines) {
			const bool found = std::any_of(run.log.begin(), run.log.end(), [&](const std::string& m) { return m.find(wanted) != std::string::npos; });
			EXPECT_TRUE(found) << "no log line holds \"" << wanted << "\"";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Pages, ReferenceExamples, ::testing::ValuesIn(testing_support::ReferencePageNames()),
	[](const ::testing::TestParamInfo<std::string>& page) {
		std::string name;
		for (const char c : page.param.substr(0, page.param.find('.'))) {
			name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
		}
		return name;
	});
}
