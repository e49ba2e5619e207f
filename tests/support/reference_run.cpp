/*
 * Plays the example game inside the test process and returns what the plugin logged and changed.
 * Play lays out a numbered game folder under one temporary root, resets the platform and plugin
 * state that the process shares, lets PlayAsTheHost drive load and play, then reads the log and
 * resets again, so two runs must not overlap. Baseline keeps the runs made without config files,
 * and ChangesBeyond takes such a run's changes away from those of a run with files.
 */
#include "support/reference_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <string_view>

#include "SKSE/SKSE.h"
#include "changes.h"
#include "events.h"
#include "gamedata.h"
#include "main/plugin.h"
#include "platform/game.h"
#include "platform/services.h"
#include "support/game_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace testing_support
{
	namespace
	{
		// The host's run with --random-seed 7 and --changes: the game data, the
		// plugin's entry, the races' data, the data-loaded message or the event
		// script, and the changes between the forms before and after.
		json PlayAsTheHost(const fs::path& game, const std::optional<std::string>& events)
		{
			std::optional<host::events::Script> script;
			if (events) {
				script = host::events::ParseScript(*events, "the example's events");
			}
			// Each draw gives 7, so chance adds no difference between a run and its baseline.
			platform::SetRandomSource([] { return 7U; });
			gamedata::LoadFile(game / "gamedata.json");
			platform::MakeScriptEventHub();
			SKSE::LoadInterface load;
			if (!PluginLoad(&load)) {
				throw std::runtime_error("the plugin reported a failed load");
			}
			// Taken after the plugin's entry and before play, so the changes cover what PlayGame
			// brings about, not what loading did.
			const auto before = gamedata::Dump();
			host::events::PlayGame(script ? &*script : nullptr, 1, game);
			return json::parse(gamedata::ChangesText(gamedata::Changes(before, gamedata::Dump())));
		}
	}

	json ChangesBeyond(const json& changes, const json& baseline)
	{
		// Keyed by type and ID together; the pointers reach into `baseline`, which outlives the
		// map.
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
				// A field stays when the baseline lacks it or holds another value: 7 against a
				// baseline's 5 is kept, 5 against 5 is dropped. The naming fields are copied
				// regardless but do not count as a change, so a form left with them alone is
				// dropped.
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

	ExampleGame::ExampleGame() : root_(MakeTempDir("reference")) {}

	ExampleGame::~ExampleGame()
	{
		// The error code keeps the destructor from throwing when the folder cannot be removed.
		std::error_code ec;
		fs::remove_all(root_, ec);
	}

	HostRun ExampleGame::Play(const ReferenceExample& example, bool withFiles)
	{
		// The count rises first, so the folders are game1, game2 and so on, and no run finds an
		// earlier one's files.
		const fs::path game = root_ / ("game" + std::to_string(++runs_));
		// The example game's files but its config files and its event script.
		const fs::path examples = fs::path(TARNWICK_SOURCE_DIR) / "examples";
		fs::create_directories(game / "Data" / "SKSE" / "Plugins" / "Tarnwick");
		for (const char* file : { "gamedata.json", "steam_api64.dll", "Data/SKSE/Plugins/Tarnwick.ini", "Data/SKSE/Plugins/versionlib-1-6-640-0.bin" }) {
			fs::copy_file(examples / file, game / file);
		}
		if (!gameData_.empty()) {
			WriteText(game / "gamedata.json", gameData_);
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
		platform::SetFatalErrorHandler([](std::string_view message) { throw FatalError(std::string(message)); });
		HostRun run;
		try {
			run.changes = PlayAsTheHost(game, example.events);
			run.ran = true;
		} catch (const std::exception& e) {
			// The failure is recorded without leaving the function: the log is still read and the
			// state still reset, with `ran` left false.
			ADD_FAILURE() << "the run ended: " << e.what();
		}
		// Lines still buffered would be missing from the file read below.
		spdlog::default_logger()->flush();
		for (const char* edition : { "Skyrim Special Edition", "Skyrim Special Edition GOG" }) {
			const fs::path log = documents / "My Games" / edition / "SKSE" / "Tarnwick.log";
			if (fs::exists(log)) {
				for (const auto& line : SplitLines(ReadText(log))) {
					run.log.push_back(LogMessage(line));
					run.lines.push_back(line);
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

	const HostRun& ExampleGame::Baseline(const ReferenceExample& example)
	{
		const auto key = std::pair{ example.settings.value_or(""), example.events.value_or("") };
		auto& baselines = gameData_.empty() ? baselines_ : otherBaselines_[gameData_];
		if (auto it = baselines.find(key); it != baselines.end()) {
			return it->second;
		}
		// References into a std::map survive later insertions, so a caller may hold one baseline
		// while others are added.
		return baselines.emplace(key, Play(example, false)).first->second;
	}

	void ExampleGame::UseGameData(std::string gameData)
	{
		gameData_ = std::move(gameData);
	}
}
