#include "main/log.h"

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "SKSE/SKSE.h"
#include "main/settings.h"

#if !defined(_WIN32)
#	include <fcntl.h>

#	include <cstdio>
#endif

void InitializeLog()
{
	auto folder = SKSE::log::log_directory();
	if (!folder) {
		SKSE::FatalErrorBox("Failed to find standard logging directory");
	}
	const auto path = *folder / fmt::format("{}.log", kPluginName);

	spdlog::file_event_handlers handlers;
#if !defined(_WIN32)
	// Close-on-exec, as every descriptor the process opens itself: a program
	// it starts gets no hold on the log, and the host tells the log from a
	// descriptor it was handed.
	handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC); };
#endif
	std::shared_ptr<spdlog::sinks::sink> sink;
	try {
		sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), true, handlers);
	} catch (const spdlog::spdlog_ex&) {
		// A log file that cannot be created must not take the game down.
		sink = std::make_shared<spdlog::sinks::null_sink_mt>();
	}
	auto log = std::make_shared<spdlog::logger>("global log", std::move(sink));

	if (ReadSettingInt("Log", "iEnablelog", 0) != 0) {
		log->set_level(spdlog::level::debug);
		log->flush_on(spdlog::level::debug);
	} else {
		log->set_level(spdlog::level::info);
		log->flush_on(spdlog::level::info);
	}

	spdlog::set_default_logger(std::move(log));
	spdlog::set_pattern("[%H:%M:%S:%e][%^%l%$] %v");

	spdlog::info("{} v{}", kPluginName, kPluginVersionText);
}
