#pragma once
// Probes of what the log says about one key: a line that selects forms of a
// folder and gives the key one value, each probe in a config file of its own,
// all of a folder's probes in one run. A probe's lines are those of its
// file's part of the log beyond what the selecting line alone writes there.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/reference_run.h"

namespace testing_support
{
	struct Probe
	{
		std::string folder;
		std::string key;
		std::string value;
		// What the probe tries, for messages: "a number it cannot take", ...
		std::string what;
		// The line is `key=value` alone, without the folder's selecting start
		// (the key's value then holds the rest of the line).
		bool bare = false;
		// The start of the line in place of the folder's selecting start.
		std::optional<std::string> start = std::nullopt;
		[[nodiscard]] std::string Name() const
		{
			return folder + "/ " + key + "=" + (value.size() > 40 ? value.substr(0, 40) + "..." : value) + " (" + what + ")";
		}
	};

	struct ProbeLine
	{
		std::string level;
		std::string message;
	};

	// The start of a line that selects forms of the folder on the example
	// game, every form of its type where the patcher lets a line do that.
	std::string ProbeSelector(const std::string& folder);

	// The example game's game-data file.
	const nlohmann::json& ExampleGameData();

	// The identifiers, and the editor IDs, of every form of the example game, `,`-separated.
	std::string EveryFormId();
	std::string EveryEditorId();

	struct ProbeResult
	{
		std::vector<ProbeLine> lines;
		// Whether the line reached a form: a line not bare carries a mark, a
		// key of its folder that logs each form it changes (one that sets a
		// number, where the folder has one), and reached one where one of the
		// mark's lines stands in its log. None for a bare line, and where no
		// mark fits: the folder's keys log nothing at once (`raceHook/`,
		// `reference/`), or the probe's line names every key that does.
		std::optional<bool> reached;
	};

	// What each probe wrote, in the probes' order; the probes may stand in
	// any folders. A folder whose selecting start with the mark writes no
	// mark line fails: its probes could show nothing.
	std::vector<ProbeResult> RunProbes(ExampleGame& game, const std::vector<Probe>& probes);

	// The levels from the lowest: debug, info, warning, error, critical; -1 for another word.
	int LevelRank(const std::string& level);
}
