#pragma once
// The event script: what the game does around and after the loading of its
// data, as a JSON list of steps (docs/host-events.md). Each step is a row of a
// table of name, handler and keys; a new step is one more row.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "RE/GameForm.h"
#include "run_files.h"

namespace host::events
{
	// A script that cannot be read or run: one line that says which step and why.
	class Error : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// What a script's play keeps from step to step.
	struct Play
	{
		// The folder the script's relative file names are taken from (empty:
		// the current one).
		std::filesystem::path folder;
		// The forms the script deleted, by their FormIDs: a form's memory lives
		// on after its deletion, so a later step still tells what it was.
		std::unordered_map<RE::FormID, RE::GameForm*> deleted;
		// The run's files: each step's file lands at its place resolved before
		// the run, checked again just before; null: a place resolved at the step.
		const RunFiles* files = nullptr;
	};

	// What a key of a step takes.
	enum class Kind
	{
		Identifier,   // a text (the form is looked up when the step runs)
		Identifiers,  // a list of texts
		File,         // a text that is not empty
		Count,        // a whole number from `least` to `most`
		Flag,         // true or false
		Object        // a JSON object
	};

	struct Key
	{
		std::string_view name;  // empty: an unused slot of the row
		Kind kind = Kind::Identifier;
		bool required = false;
		std::uint64_t least = 0;
		std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
		std::uint64_t byDefault = 0;  // of an absent Count or Flag (1: true)
	};

	struct Step;

	struct StepRow
	{
		const char* name;
		void (*run)(const Step& step);
		// The step's keys beside `step`; any other key stops the script
		// before its first step runs, so that a misspelled key is never ignored.
		std::array<Key, 3> keys{};
	};
	std::span<const StepRow> StepTable();

	// One step of a script as written: its object, and where it stands for messages.
	struct Step
	{
		const nlohmann::json& json;
		std::size_t number;  // 1-based
		std::string name;
		const StepRow& row;
		Play& play;

		// The values of the step's own keys, which the script's check found
		// of their kind and range; an absent key gives its default.
		[[nodiscard]] bool Has(std::string_view key) const;
		[[nodiscard]] std::string Text(std::string_view key) const;
		// A file name, a relative one taken from the play's folder.
		[[nodiscard]] std::filesystem::path File(std::string_view key) const;
		[[nodiscard]] std::uint64_t Count(std::string_view key) const;
		[[nodiscard]] bool Flag(std::string_view key) const;
		[[nodiscard]] std::vector<std::string> Texts(std::string_view key) const;
		[[noreturn]] void Fail(const std::string& why) const;
	};

	// A script read and checked whole: every step known, with only its own
	// keys, each once, of its kind and range. What needs the game (the form an
	// identifier names) is checked when its step runs.
	struct Script
	{
		nlohmann::json steps;
		std::vector<const StepRow*> rows;  // of each step
	};

	// Reads and checks the script of the file; Error names the file or the
	// first bad step.
	Script ReadScript(const std::filesystem::path& file);
	// The same for the script's text; `source` names it in messages.
	Script ParseScript(std::string_view text, std::string_view source);

	// Adds the files of the script's steps to the run's files, in their
	// order: the file each `dump` or `save` step writes, and the co-saves the
	// `load` steps read. Relative file names are taken from `folder`.
	void AddScriptFiles(const Script& script, const std::filesystem::path& folder, RunFiles& files);

	// Runs the queued tasks on this thread, the main thread, until no task is
	// queued and no refresh worker runs. On the manual clock, time moves on to
	// each wake a worker waits for, as far as the workers need.
	void Pump();

	// The FormID of a Plugin.esp|1A2B identifier of the loaded game; Error when
	// the identifier is malformed or its plugin is not loaded.
	std::uint32_t FormIDOf(const Step& step, const std::string& identifier);

	// Sends the data-loaded message (the plugin's data-load run) and runs what
	// it queued, as Pump does.
	void SendDataLoaded();

	// Why a relative path cannot be taken from the current folder, which was
	// removed under the host (`why`), in the line that ends the run.
	std::string CurrentFolderGone(const std::filesystem::path& relative, const std::error_code& why);

	// Runs the script's steps in order, on the manual clock. The data-loaded
	// message is sent by the script's dataLoaded step, or before its first
	// step (and before the clock is the manual one) when it has none. Relative
	// file names are taken from `folder` (empty: the current folder).
	// Each step's file lands at its place among `files`.
	void RunScript(const Script& script, const std::filesystem::path& folder = {}, const RunFiles* files = nullptr);

	// The game from its plugins' entries on: the races' data loaded on
	// `loaderThreads` threads, then the script (null: the data-loaded message
	// alone), then the tasks it left. Throws what RunScript throws.
	void PlayGame(const Script* script, unsigned loaderThreads, const std::filesystem::path& folder, const RunFiles* files = nullptr);
}
