#include "support/log_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "support/game_fixture.h"
#include "support/key_samples.h"

namespace fs = std::filesystem;

namespace testing_support
{
	namespace
	{
		// A field of the example game's forms (of one type, or of all),
		// `,`-separated, each once.
		std::string OfForms(const std::string& field, const std::string& type = {})
		{
			const auto& forms = ExampleGameData()["forms"];
			std::string values;
			std::set<std::string> seen;
			for (const auto& form : forms) {
				const std::string value = form.value(field, "");
				if ((type.empty() || form.value("type", "") == type) && !value.empty() && seen.insert(value).second) {
					values += (values.empty() ? "" : ",") + value;
				}
			}
			return values;
		}

		std::string FormsOfType(const std::string& type)
		{
			return OfForms("id", type);
		}

		// The folders whose lines act only after every config file was read
		// (when a race's data loads, when a reference's 3D loads): their log
		// cannot be parted by file, so each probe has a run of its own.
		bool ActsLater(const std::string& folder)
		{
			return folder == "raceHook" || folder == "reference";
		}

		std::string FileName(std::size_t index)
		{
			const std::string digits = std::to_string(index);
			return "p" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits + ".ini";
		}

		ExampleFile File(const std::string& folder, std::size_t index, const std::string& line)
		{
			const std::string relative = folder + "/" + FileName(index);
			return { .folder = folder, .relative = relative, .text = line + "\n", .read = true };
		}

		// The selecting line with no key of the patcher beyond it: what a
		// probe's line writes whatever its key.
		std::string Control(const std::string& folder)
		{
			return ProbeSelector(folder) + "controlOfTheProbes=1";
		}

		std::string ProbeText(const Probe& probe)
		{
			return (probe.bare ? std::string() : ProbeSelector(probe.folder)) + probe.key + "=" + probe.value;
		}

		// A message that differs from run to run.
		bool Timed(const std::string& message)
		{
			return message.find(" finished in ") != std::string::npos;
		}

		std::vector<ProbeLine> Lines(const HostRun& run, std::size_t from, std::size_t to)
		{
			std::vector<ProbeLine> lines;
			for (std::size_t i = from; i < to && i < run.lines.size(); ++i) {
				if (!Timed(run.log[i])) {
					lines.push_back({ LogLevel(run.lines[i]), run.log[i] });
				}
			}
			return lines;
		}

		// The lines beyond those of `control`, each control line taken once.
		std::vector<ProbeLine> Beyond(std::vector<ProbeLine> lines, const std::vector<ProbeLine>& control)
		{
			for (const auto& line : control) {
				const auto it = std::find_if(lines.begin(), lines.end(), [&](const ProbeLine& l) { return l.level == line.level && l.message == line.message; });
				if (it != lines.end()) {
					lines.erase(it);
				}
			}
			return lines;
		}

		// The log of each config file of a run, by "folder\\file": from its
		// "Processing config file" line to the next file's or a patcher's end.
		std::map<std::string, std::vector<ProbeLine>> ByFile(const HostRun& run)
		{
			constexpr std::string_view kRead = "Processing config file ";
			std::map<std::string, std::vector<ProbeLine>> files;
			std::string current;
			std::size_t start = 0;
			const auto close = [&](std::size_t end) {
				if (!current.empty()) {
					auto lines = Lines(run, start, end);
					auto& kept = files[current];
					kept.insert(kept.end(), lines.begin(), lines.end());
				}
				current.clear();
			};
			for (std::size_t i = 0; i < run.log.size(); ++i) {
				const auto& message = run.log[i];
				if (message.starts_with(kRead)) {
					close(i);
					const auto end = message.rfind("...");
					// ".\\Data\\...\\Tarnwick\\folder\\\\file"
					const std::string path = message.substr(kRead.size(), end - kRead.size());
					const auto root = path.find("Tarnwick\\");
					current.clear();
					for (const char c : path.substr(root + 9)) {
						if (c != '\\' || !current.ends_with('\\')) {
							current += c;
						}
					}
					start = i + 1;
				} else if (message.starts_with(">>>>")) {
					close(i);
				}
			}
			close(run.log.size());
			return files;
		}
	}

	std::string ProbeSelector(const std::string& folder)
	{
		if (folder == "leveledList") {
			return "noFilterLL=true:noFilterLLNPC=true:";
		}
		if (folder == "cell") {
			return "filterByCells=" + FormsOfType("CELL") + ":";
		}
		if (folder == "reference") {
			return "filterByRefs=" + FormsOfType("REFR") + ":";
		}
		return {};
	}

	const nlohmann::json& ExampleGameData()
	{
		static const auto data = nlohmann::json::parse(ReadText(fs::path(TARNWICK_SOURCE_DIR) / "examples" / "gamedata.json"));
		return data;
	}

	std::string EveryFormId()
	{
		return OfForms("id");
	}

	std::string EveryEditorId()
	{
		return OfForms("editorId");
	}

	int LevelRank(const std::string& level)
	{
		static const std::array<std::string_view, 5> kLevels{ "debug", "info", "warning", "error", "critical" };
		const auto it = std::find(kLevels.begin(), kLevels.end(), level);
		return it == kLevels.end() ? -1 : static_cast<int>(it - kLevels.begin());
	}

	std::vector<std::vector<ProbeLine>> RunProbes(ExampleGame& game, const std::vector<Probe>& probes)
	{
		std::vector<std::vector<ProbeLine>> out(probes.size());
		// The folders whose probes share one run, each with its control file:
		// the selecting line alone.
		std::set<std::string> shared;
		for (const auto& probe : probes) {
			if (!ActsLater(probe.folder)) {
				shared.insert(probe.folder);
			}
		}
		if (!shared.empty()) {
			ReferenceExample example;
			example.settings = SettingsFor(shared, true);
			for (const auto& folder : shared) {
				example.files.push_back(File(folder, 0, Control(folder)));
			}
			for (std::size_t i = 0; i < probes.size(); ++i) {
				if (!ActsLater(probes[i].folder)) {
					example.files.push_back(File(probes[i].folder, i + 1, ProbeText(probes[i])));
				}
			}
			const auto files = ByFile(game.Play(example, true));
			const auto linesOf = [&](const std::string& folder, std::size_t index) -> const std::vector<ProbeLine>* {
				const auto it = files.find(folder + "\\" + FileName(index));
				return it == files.end() ? nullptr : &it->second;
			};
			for (std::size_t i = 0; i < probes.size(); ++i) {
				if (!ActsLater(probes[i].folder)) {
					const auto* lines = linesOf(probes[i].folder, i + 1);
					const auto* control = linesOf(probes[i].folder, 0);
					if (lines == nullptr || control == nullptr) {
						ADD_FAILURE() << probes[i].Name() << ": its file was not read";
						continue;
					}
					out[i] = Beyond(*lines, *control);
				}
			}
		}
		// The folders that act later: each probe a run, beyond the control's run.
		std::map<std::string, std::vector<ProbeLine>> laterControls;
		for (std::size_t i = 0; i < probes.size(); ++i) {
			const auto& folder = probes[i].folder;
			if (!ActsLater(folder)) {
				continue;
			}
			ReferenceExample example;
			example.settings = SettingsFor({ folder }, true);
			if (!laterControls.contains(folder)) {
				example.files = { File(folder, 0, Control(folder)) };
				const auto run = game.Play(example, true);
				laterControls[folder] = Lines(run, 0, run.lines.size());
			}
			example.files = { File(folder, i + 1, ProbeText(probes[i])) };
			const auto run = game.Play(example, true);
			out[i] = Beyond(Lines(run, 0, run.lines.size()), laterControls[folder]);
			// The file's own name differs from the control's.
			const std::string name = FileName(i + 1);
			std::erase_if(out[i], [&](const ProbeLine& line) { return line.message.find(name) != std::string::npos; });
		}
		return out;
	}
}
