/*
 * Sets up the process-wide logger and game folder a fuzz target runs with, and turns detected
 * problems into crashes. The folder is made on the first GameFolder call; failed writes and broken
 * form arrays both end in Fail, which prints to stderr and aborts.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "platform/game.h"
#include "support/form_invariants.h"

namespace fs = std::filesystem;

namespace fuzzing
{
	void InstallQuietLog()
	{
		auto logger = std::make_shared<spdlog::logger>("global log", std::make_shared<spdlog::sinks::null_sink_mt>());
		logger->set_level(spdlog::level::debug);
		spdlog::set_default_logger(std::move(logger));
	}

	const fs::path& GameFolder()
	{
		// Never destroyed: the exit handler removes the folder after static destruction.
		static const fs::path* const folder = [] {
			// Memory-backed where the machine has it: every run writes a file.
			std::error_code ec;
			const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
			auto* dir = new fs::path(base / ("tarnwick-fuzz-" + std::to_string(::getpid())));
			// Process IDs are reused, so a folder left by an earlier process may already have this
			// name.
			fs::remove_all(*dir, ec);
			fs::create_directories(*dir);
			platform::SetGameFolder(*dir);
			// atexit takes a plain function, so the lambda captures nothing and asks GameFolder
			// again.
			std::atexit([] {
				std::error_code ignored;
				fs::remove_all(GameFolder(), ignored);
			});
			return dir;
		}();
		return *folder;
	}

	void WriteFile(const fs::path& file, const std::uint8_t* data, std::size_t size)
	{
		std::ofstream out(file, std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
		// A failed open shows here too.
		if (!out) {
			Fail("cannot write " + file.string());
		}
	}

	void CheckFormArrays()
	{
		const auto problems = testing_support::FormArrayProblems();
		if (problems.empty()) {
			return;
		}
		for (const auto& p : problems) {
			std::fprintf(stderr, "%s\n", p.c_str());
		}
		Fail("broken form arrays");
	}

	void Fail(std::string_view what)
	{
		// A string_view need not end in a null, so the precision bounds the read.
		std::fprintf(stderr, "==fuzz== %.*s\n", static_cast<int>(what.size()), what.data());
		std::fflush(stderr);
		// abort skips the atexit handlers, so the game folder stays on disk.
		std::abort();
	}
}
