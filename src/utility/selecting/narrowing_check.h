#pragma once
// What the narrowing check (seams.h) needs while it runs a scan beside the
// narrowed one: the log lines of a form the narrowed scan skips, kept aside.
#include <cstddef>
#include <string>

#include "RE/GameForm.h"

namespace selection
{
	// While it lives, log lines written on this thread during a shadow
	// evaluation are kept instead of written; every other line goes to the
	// log as before. Made by a scan that the narrowing check runs.
	class ShadowLog
	{
	public:
		ShadowLog();
		~ShadowLog();
		ShadowLog(const ShadowLog&) = delete;
		ShadowLog& operator=(const ShadowLog&) = delete;

	private:
		struct State;
		State* state_;
	};

	// A shadow evaluation on this thread: the lines it would write, kept.
	class ShadowEvaluation
	{
	public:
		ShadowEvaluation() noexcept;
		~ShadowEvaluation();
		ShadowEvaluation(const ShadowEvaluation&) = delete;
		ShadowEvaluation& operator=(const ShadowEvaluation&) = delete;
		// The first line kept; null when none.
		[[nodiscard]] const std::string* FirstLine() const noexcept;
	};

	// The report of a form the narrowed scan skips although the full scan
	// selects it (`selected`) or logs a line for it.
	std::string DescribeDifference(const RE::GameForm* form, std::size_t position, bool selected, const std::string* line);
}
