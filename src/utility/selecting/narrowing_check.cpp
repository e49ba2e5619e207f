#include "utility/selecting/narrowing_check.h"

#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace selection
{
	namespace
	{
		// Lines of the shadow evaluation open on this thread; null when none is open.
		thread_local std::vector<std::string>* t_shadowLines = nullptr;

		// Sends every line to the logger it stands in for, except the lines of
		// a shadow evaluation, which it keeps.
		class ShadowSink final : public spdlog::sinks::base_sink<std::mutex>
		{
		public:
			explicit ShadowSink(std::shared_ptr<spdlog::logger> target) : target_(std::move(target)) {}

		protected:
			void sink_it_(const spdlog::details::log_msg& msg) override
			{
				if (t_shadowLines) {
					t_shadowLines->emplace_back(msg.payload.begin(), msg.payload.end());
				} else if (target_) {
					target_->log(msg.time, msg.source, msg.level, msg.payload);
				}
			}
			void flush_() override
			{
				if (target_) {
					target_->flush();
				}
			}

		private:
			std::shared_ptr<spdlog::logger> target_;
		};

		thread_local std::vector<std::string> t_lines;
	}

	struct ShadowLog::State
	{
		std::shared_ptr<spdlog::logger> previous;
	};

	ShadowLog::ShadowLog() : state_(new State{ spdlog::default_logger() })
	{
		auto standIn = std::make_shared<spdlog::logger>("narrowing check", std::make_shared<ShadowSink>(state_->previous));
		// Every line reaches the sink, so a shadow evaluation sees debug lines
		// too; the logger stood in for applies its own level.
		standIn->set_level(spdlog::level::trace);
		spdlog::set_default_logger(std::move(standIn));
	}

	ShadowLog::~ShadowLog()
	{
		spdlog::set_default_logger(state_->previous);
		delete state_;
	}

	ShadowEvaluation::ShadowEvaluation() noexcept
	{
		t_lines.clear();
		t_shadowLines = &t_lines;
	}

	ShadowEvaluation::~ShadowEvaluation()
	{
		t_shadowLines = nullptr;
	}

	const std::string* ShadowEvaluation::FirstLine() const noexcept
	{
		return t_lines.empty() ? nullptr : &t_lines.front();
	}

	std::string DescribeDifference(const RE::GameForm* form, std::size_t position, bool selected, const std::string* line)
	{
		std::string report = fmt::format("the narrowed scan skips the form at {} ({:08X})", position, form ? form->formID : 0U);
		if (selected) {
			report += ", which the full scan selects";
		}
		if (line) {
			report += fmt::format(", for which the full scan logs \"{}\"", *line);
		}
		return report;
	}
}
