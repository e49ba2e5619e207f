#pragma once
// The event script: what the game does around and after the loading of its
// data, as a JSON list of steps (docs/host-events.md). Each step is a row of a
// table of name, handler and keys; a new step is one more row.
#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
		// Sends the data-loaded message and runs what it queued.
		std::function<void()> sendDataLoaded;
		bool dataLoaded = false;
	};

	// One step of a script as written: its object, and where it stands for messages.
	struct Step
	{
		const nlohmann::json& json;
		std::size_t number;  // 1-based
		std::string name;
		Play& play;

		// The step's own keys; an absent key gives the default (or, without
		// one, throws Error), a key of the wrong kind throws Error.
		[[nodiscard]] std::string Text(const char* key) const;
		[[nodiscard]] std::uint64_t Count(const char* key, std::uint64_t defaultValue) const;
		[[nodiscard]] std::uint64_t Count(const char* key) const;
		[[nodiscard]] bool Flag(const char* key, bool defaultValue) const;
		[[nodiscard]] std::vector<std::string> Texts(const char* key) const;
		[[noreturn]] void Fail(const std::string& why) const;
	};

	struct StepRow
	{
		const char* name;
		void (*run)(const Step& step);
		// The step's keys beside `step`; any other key stops the script
		// before the step runs, so that a misspelled key is never ignored.
		std::array<std::string_view, 3> keys{};
	};
	std::span<const StepRow> StepTable();

	// Runs the queued tasks on this thread, the main thread, until no task is
	// queued and no refresh worker runs. On the manual clock, time moves on to
	// each wake a worker waits for, as far as the workers need.
	void Pump();

	// The FormID of a Plugin.esp|1A2B identifier of the loaded game; Error when
	// the identifier is malformed or its plugin is not loaded.
	std::uint32_t FormIDOf(const Step& step, const std::string& identifier);

	// Reads the script and runs its steps in order, on the manual clock. The
	// data-loaded message is sent by the script's dataLoaded step, or before
	// its first step (and before the clock is the manual one) when it has none.
	void RunScript(const std::filesystem::path& file, std::function<void()> sendDataLoaded);
}
