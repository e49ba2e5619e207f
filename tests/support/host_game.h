#pragma once
// A small game folder written by a test, run through the host program, with
// the log and the dumped forms read back.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "reference/extractors_reference.h"
#include "support/game_fixture.h"
#include "support/system.h"

namespace testing_support
{
	// A whole text matches an ECMAScript regular expression (GoogleTest's own
	// expressions are a reduced form on Windows).
	MATCHER_P(MatchesPattern, pattern, std::string("matches ") + pattern)
	{
		return reference::MatchesWhole(std::string(arg), pattern);
	}

	// The form with this identifier in a dump (the host's --dump, or a dump
	// step's file); a test failure and an empty object when it has none.
	const nlohmann::ordered_json& FormIn(const nlohmann::ordered_json& dump, const std::string& id);

	// The dump of a run on `dump` as game data that changes no form: `dump`
	// and the keyword the plugin makes at data load, which takes the first
	// run-time FormID that no form of `dump` holds.
	nlohmann::ordered_json AfterARunOn(const nlohmann::ordered_json& dump);

	class HostGame
	{
	public:
		HostGame();
		~HostGame();
		HostGame(const HostGame&) = delete;
		HostGame& operator=(const HostGame&) = delete;

		nlohmann::ordered_json data = { { "plugins", nlohmann::ordered_json::array() }, { "forms", nlohmann::ordered_json::array() } };

		void Plugin(const std::string& name, bool light = false, bool loaded = true);
		void Form(nlohmann::ordered_json form) { data["forms"].push_back(std::move(form)); }
		void Settings(const std::string& text);
		void Config(const std::string& relative, const std::string& text);
		void File(const std::string& relative, const std::string& text);
		// The event script the host plays (events.json in the game folder).
		void Events(const nlohmann::ordered_json& steps);
		// A file in the game folder that exists but cannot be opened while this
		// game lives (UnopenableFiles::Make).
		void UnopenableFile(const std::string& relative);

		// Runs the host with `args` beside the game's; false (with the output in a
		// test failure) when it fails.
		bool Run();
		std::vector<std::string> hostArgs;
		// Runs the host on this game-data text with further arguments; the result
		// is not judged and nothing is read back.
		HostResult RunRaw(const std::string& gameData, const std::vector<std::string>& extraArgs = {});

		HostResult result;
		std::vector<std::string> logLines;
		// Messages (without time and level) of the lines at a level, or all.
		std::vector<std::string> Messages(const std::string& level = {}) const;
		// Identifiers of the dumped forms of a type whose `field` holds the mark
		// the selection tests set (by default a value of 77).
		std::set<std::string> Marked(const std::string& type, const std::string& field = "value", const nlohmann::ordered_json& mark = 77) const;
		// The debug lines of the changes, without the lines every run writes.
		std::vector<std::string> ChangeLines() const;
		// The display names of the patchers whose timing line the run wrote, in order.
		std::vector<std::string> PatchersRun() const;
		// The dumped form with this identifier.
		const nlohmann::ordered_json& Dumped(const std::string& id) const;
		nlohmann::ordered_json dump;

		std::filesystem::path root;

	private:
		// Released before the folder is removed.
		std::optional<UnopenableFiles> unopenable_;
	};
}
