#pragma once
// What the benches that time whole processes share: a program run to its end
// (its standard output read, its resource use as the system accounts the
// finished child, its wall time from the start to the reaping) and their
// options, --games DIR and --repetitions N.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace bench
{
	inline double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

	struct Finished
	{
		int status = -1;
		std::string out;
		rusage usage{};
		double wall = 0;

		[[nodiscard]] bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
		// User and system time of the child.
		[[nodiscard]] double Cpu() const { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }
	};

	// Runs a program to its end with its standard output read; its errors go
	// with the output when `withErrors`, else to /dev/null.
	inline Finished Run(const std::vector<std::string>& args, bool withErrors = false)
	{
		int pipe[2];
		if (::pipe(pipe) != 0) throw std::runtime_error("pipe failed");
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
		if (withErrors) {
			posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
		} else {
			posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
		}
		posix_spawn_file_actions_addclose(&actions, pipe[0]);
		std::vector<char*> argv;
		for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
		argv.push_back(nullptr);
		pid_t pid = 0;
		const auto start = std::chrono::steady_clock::now();
		const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		::close(pipe[1]);
		Finished f;
		if (spawned != 0) {
			::close(pipe[0]);
			throw std::runtime_error(fmt::format("cannot run {}: {}", args[0], std::strerror(spawned)));
		}
		char buffer[4096];
		for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) f.out.append(buffer, static_cast<std::size_t>(n));
		::close(pipe[0]);
		::wait4(pid, &f.status, 0, &f.usage);
		f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		return f;
	}

	struct Options
	{
		std::filesystem::path games;  // where the generated games are kept
		int repetitions = 5;
	};

	// The options of `program`; an exit code when they are not to run (--help,
	// or one not known).
	inline std::optional<int> ReadOptions(int argc, char** argv, const char* program, Options& options)
	{
		for (int i = 1; i < argc; ++i) {
			const std::string arg = argv[i];
			if (arg == "--games" && i + 1 < argc) {
				options.games = argv[++i];
			} else if (arg == "--repetitions" && i + 1 < argc) {
				options.repetitions = std::max(1, std::atoi(argv[++i]));
			} else {
				std::printf("usage: %s [--games DIR] [--repetitions N]\n", program);
				return arg == "--help" ? 0 : 2;
			}
		}
		return std::nullopt;
	}
}
