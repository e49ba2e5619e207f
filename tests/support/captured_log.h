#pragma once
// The process's default logger replaced, for the lifetime of the object, by
// one that keeps every message (all levels, without time; with the level as
// "level|message" when asked).
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace testing_support
{
	class CapturedLog
	{
	public:
		explicit CapturedLog(bool withLevel = false) : previous_(spdlog::default_logger())
		{
			auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
			auto logger = std::make_shared<spdlog::logger>("captured", std::move(sink));
			// A line feed ends each message on every system (the Windows default is a carriage return and a line feed).
			logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(withLevel ? "%l|%v" : "%v", spdlog::pattern_time_type::local, "\n"));
			logger->set_level(spdlog::level::trace);
			spdlog::set_default_logger(std::move(logger));
		}
		~CapturedLog() { spdlog::set_default_logger(previous_); }
		CapturedLog(const CapturedLog&) = delete;
		CapturedLog& operator=(const CapturedLog&) = delete;

		// The messages so far, and forgets them.
		std::vector<std::string> Take()
		{
			std::vector<std::string> lines;
			std::istringstream in(text_.str());
			for (std::string line; std::getline(in, line);) {
				lines.push_back(line);
			}
			text_.str({});
			return lines;
		}

	private:
		std::shared_ptr<spdlog::logger> previous_;
		std::ostringstream text_;
	};
}
