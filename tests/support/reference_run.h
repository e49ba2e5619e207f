#pragma once
// Runs config files on the example game as the host runs them, in this
// process: the game data, the plugin's entry, the races' data, the
// data-loaded message or an event script, and the changes between the forms
// before and after, with the plugin's log.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/config_reference.h"

namespace testing_support
{
	struct HostRun
	{
		bool ran = false;
		nlohmann::json changes;
		// The log's messages, without their time and level.
		std::vector<std::string> log;
		// The same lines as written, "[time][level] message".
		std::vector<std::string> lines;
	};

	// The fields of each changed form that the baseline does not change alike:
	// what a run's files changed beyond the same run without them.
	nlohmann::json ChangesBeyond(const nlohmann::json& changes, const nlohmann::json& baseline);

	class ExampleGame
	{
	public:
		ExampleGame();
		~ExampleGame();
		ExampleGame(const ExampleGame&) = delete;
		ExampleGame& operator=(const ExampleGame&) = delete;

		// The example game with the example's settings and events, and its
		// config files when `withFiles`; none of the example game's own.
		HostRun Play(const ReferenceExample& example, bool withFiles);

		// The run without the example's files, once for each settings and events.
		const HostRun& Baseline(const ReferenceExample& example);

		// The game data of the runs from here on, in place of the example game's
		// (empty: the example game's again). Baselines are kept per game data.
		void UseGameData(std::string gameData);

	private:
		std::filesystem::path root_;
		int runs_ = 0;
		std::string gameData_;
		std::map<std::pair<std::string, std::string>, HostRun> baselines_;
		std::map<std::string, std::map<std::pair<std::string, std::string>, HostRun>> otherBaselines_;
	};
}
