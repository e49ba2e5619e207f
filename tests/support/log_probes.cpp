#include "support/log_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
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
			return std::string("p").append(digits.size() < 5 ? 5 - digits.size() : 0, '0').append(digits).append(".ini");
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
			return (probe.bare ? std::string() : probe.start.value_or(ProbeSelector(probe.folder))) + probe.key + "=" + probe.value;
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

	namespace
	{
		// A config file of a run: its folder, its number and its line.
		struct ProbeFile
		{
			std::string folder;
			std::size_t index;
			std::string line;
		};

		using FileLines = std::map<std::pair<std::string, std::size_t>, std::vector<ProbeLine>>;

		// The lines each file wrote: the files of the folders that act at once
		// in one run, parted by file; each file of a folder that acts later in
		// a run of its own, its whole log but the lines that name the file.
		FileLines RunFiles(ExampleGame& game, const std::vector<ProbeFile>& files)
		{
			FileLines out;
			ReferenceExample shared;
			std::set<std::string> folders;
			for (const auto& file : files) {
				if (ActsLater(file.folder)) {
					ReferenceExample example;
					example.settings = SettingsFor({ file.folder }, true);
					example.files = { File(file.folder, file.index, file.line) };
					const auto run = game.Play(example, true);
					auto lines = Lines(run, 0, run.lines.size());
					const std::string name = FileName(file.index);
					std::erase_if(lines, [&](const ProbeLine& line) { return line.message.find(name) != std::string::npos; });
					out[{ file.folder, file.index }] = std::move(lines);
				} else {
					folders.insert(file.folder);
					shared.files.push_back(File(file.folder, file.index, file.line));
				}
			}
			if (!folders.empty()) {
				shared.settings = SettingsFor(folders, true);
				for (auto& [name, lines] : ByFile(game.Play(shared, true))) {
					const auto slash = name.find('\\');
					out[{ name.substr(0, slash), static_cast<std::size_t>(std::stoul(name.substr(slash + 2))) }] = std::move(lines);
				}
			}
			return out;
		}

		bool Holds(const std::vector<ProbeLine>& lines, const ProbeLine& line)
		{
			return std::any_of(lines.begin(), lines.end(), [&](const ProbeLine& l) { return l.level == line.level && l.message == line.message; });
		}

		// The keys of a folder that could mark its probes: those that set a
		// number, each given 9, then, where a folder has few or none, keys that
		// add or replace, each of whose lines stays the same however often
		// the line runs. The probes use those that log each form they change.
		std::vector<std::string> MarkCandidates(const std::string& folder)
		{
			static const auto rows = AllKeyRows();
			static const std::map<std::string, std::vector<std::string>> kMore{
				{ "container", { "addToContainers=Skyrim.esm|5ACE4~1", "objectMultCount=Skyrim.esm|5ACE4~1" } },
				{ "formList", { "formsToRemove=Skyrim.esm|5ACE4:formsToAdd=Skyrim.esm|5ACE4" } },
				{ "outfit", { "formsToAdd=Skyrim.esm|12E49", "formsToReplace=Skyrim.esm|12E49=Skyrim.esm|12E49" } },
				{ "location", { "keywordsToAdd=Skyrim.esm|917E7", "unreportedCrimeFaction=Skyrim.esm|1BCC0", "musicType=null" } },
				{ "faction", { "setFlags=hiddenfromnpc", "removeFlags=hiddenfromnpc" } },
				{ "leveledList", { "formsToReplace=Skyrim.esm|1397D~Skyrim.esm|1397D", "objectMultCount=Skyrim.esm|1397D~1" } },
				{ "constructibleObject", { "workbenchKeyword=Skyrim.esm|88105", "replaceInCobjs=Skyrim.esm|5ACE4~Skyrim.esm|5ACE4" } },
			};
			std::vector<std::string> marks;
			const auto keys = rows.find(folder);
			for (const auto& row : keys == rows.end() ? std::vector<KeyRow>{} : keys->second) {
				const auto kind = KindOf(row);
				if (!Selects(row) && (kind == ValueKind::Number || kind == ValueKind::WholeNumber) && (row.does.starts_with("sets") || row.does.starts_with("Sets"))) {
					marks.push_back(row.key + "=9");
				}
			}
			if (const auto more = kMore.find(folder); more != kMore.end()) {
				marks.insert(marks.end(), more->second.begin(), more->second.end());
			}
			return marks;
		}

		// A mark none of whose keys the probe's line names already.
		const std::string* MarkFor(const Probe& probe, const std::vector<std::string>& marks)
		{
			for (const auto& mark : marks) {
				bool named = false;
				for (std::size_t at = 0; at < mark.size(); at = mark.find(':', at) == std::string::npos ? mark.size() : mark.find(':', at) + 1) {
					const std::string key = mark.substr(at, mark.find('=', at) - at);
					named = named || key == probe.key || probe.value.find(key + "=") != std::string::npos;
				}
				if (!named) {
					return &mark;
				}
			}
			return nullptr;
		}
	}

	std::vector<ProbeResult> RunProbes(ExampleGame& game, const std::vector<Probe>& probes)
	{
		const std::size_t marksAt = probes.size() + 1;
		// Each marked folder's marks that write a line beyond its selecting
		// start alone: a mark whose lines a probe's log holds shows the probe
		// reached a form.
		std::map<std::string, std::vector<std::string>> candidates;
		for (const auto& probe : probes) {
			if (!probe.bare && !candidates.contains(probe.folder)) {
				candidates[probe.folder] = MarkCandidates(probe.folder);
			}
		}
		std::vector<ProbeFile> trial;
		for (const auto& [folder, marks] : candidates) {
			trial.push_back({ folder, 0, Control(folder) });
			for (std::size_t k = 0; k < marks.size(); ++k) {
				trial.push_back({ folder, marksAt + k, Control(folder) + ":" + marks[k] });
			}
		}
		const auto tried = RunFiles(game, trial);
		std::map<std::string, std::vector<std::string>> marksOf;
		for (const auto& [folder, marks] : candidates) {
			for (std::size_t k = 0; k < marks.size(); ++k) {
				const auto marked = tried.find({ folder, marksAt + k });
				const auto plain = tried.find({ folder, 0 });
				if (marked != tried.end() && plain != tried.end() && !Beyond(marked->second, plain->second).empty()) {
					marksOf[folder].push_back(marks[k]);
				}
			}
			if (!marks.empty() && !marksOf.contains(folder)) {
				ADD_FAILURE() << folder << "/: \"" << ProbeSelector(folder) << "\" with any of its marks (" << marks.size()
							  << " keys tried) writes no line beyond the selecting start alone: it reaches no form, and its probes show nothing";
			}
		}

		// The run: each folder's control, each mark used with its control, each probe.
		std::vector<ProbeFile> files;
		std::set<std::string> controlled;
		std::set<std::pair<std::string, std::size_t>> markControls;
		std::vector<std::optional<std::size_t>> markOf(probes.size());
		for (std::size_t i = 0; i < probes.size(); ++i) {
			const auto& probe = probes[i];
			if (controlled.insert(probe.folder).second) {
				files.push_back({ probe.folder, 0, Control(probe.folder) });
			}
			std::string line = ProbeText(probe);
			if (!probe.bare) {
				const auto& marks = marksOf[probe.folder];
				if (const auto* mark = MarkFor(probe, marks)) {
					const std::size_t k = static_cast<std::size_t>(mark - marks.data());
					markOf[i] = k;
					line += ":" + *mark;
					if (markControls.insert({ probe.folder, k }).second) {
						files.push_back({ probe.folder, marksAt + k, Control(probe.folder) + ":" + *mark });
					}
				}
			}
			files.push_back({ probe.folder, i + 1, line });
		}
		const auto written = RunFiles(game, files);

		std::vector<ProbeResult> out(probes.size());
		for (std::size_t i = 0; i < probes.size(); ++i) {
			const auto& folder = probes[i].folder;
			const auto lines = written.find({ folder, i + 1 });
			const auto control = written.find({ folder, 0 });
			if (lines == written.end() || control == written.end()) {
				ADD_FAILURE() << probes[i].Name() << ": its file was not read";
				continue;
			}
			if (!markOf[i]) {
				out[i].lines = Beyond(lines->second, control->second);
				continue;
			}
			const auto markLines = Beyond(written.at({ folder, marksAt + *markOf[i] }), control->second);
			out[i].reached = std::any_of(markLines.begin(), markLines.end(), [&](const ProbeLine& line) { return Holds(lines->second, line); });
			auto beyond = control->second;
			beyond.insert(beyond.end(), markLines.begin(), markLines.end());
			out[i].lines = Beyond(lines->second, beyond);
		}
		return out;
	}
}
