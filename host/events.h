#pragma once
// The event script: what the game does after its data has loaded, as a JSON
// list of steps (docs/host-events.md). Each step is a row of a table of name
// and handler; a new step is one more row.
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace host::events
{
	// A script that cannot be read or run: one line that says which step and why.
	class Error : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// One step of a script as written: its object, and where it stands for messages.
	struct Step
	{
		const nlohmann::json& json;
		std::size_t number;  // 1-based
		std::string name;

		// The step's own keys; an absent key gives the default, a key of the
		// wrong kind throws Error.
		[[nodiscard]] std::string Text(const char* key) const;
		[[nodiscard]] std::uint64_t Count(const char* key, std::uint64_t defaultValue) const;
		[[nodiscard]] std::vector<std::string> Texts(const char* key) const;
		[[noreturn]] void Fail(const std::string& why) const;
	};

	struct StepRow
	{
		const char* name;
		void (*run)(const Step& step);
	};
	std::span<const StepRow> StepTable();

	// Runs the queued tasks on this thread, the main thread, until no task is
	// queued and no refresh worker runs.
	void Pump();

	// The FormID of a Plugin.esp|1A2B identifier of the loaded game; Error when
	// the identifier is malformed or its plugin is not loaded.
	std::uint32_t FormIDOf(const Step& step, const std::string& identifier);

	// Reads the script and runs its steps in order.
	void RunScript(const std::filesystem::path& file);
}
