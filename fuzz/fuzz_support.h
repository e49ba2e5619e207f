#pragma once
// What the fuzz targets share: a quiet log that still formats every line, a
// game folder of their own, and the checks that end a run with a report.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzzing
{
	// A logger at debug level whose lines go nowhere, as the process's default
	// logger: every log line of the system is still formatted.
	void InstallQuietLog();

	// A game folder for this process (removed at exit), set as the game's working folder.
	const std::filesystem::path& GameFolder();

	void WriteFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);

	// Reports and aborts (a crash for the fuzzer) when a form's arrays are broken.
	void CheckFormArrays();

	// Reports the problem and aborts.
	[[noreturn]] void Fail(std::string_view what);
}
