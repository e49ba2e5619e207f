#pragma once
// The process-wide switches that tests, fuzz targets and benchmarks set. The
// system itself never sets one; each is read once per instruction or per
// line, where its stage runs. This header is their one home.
#include <cstdint>
#include <functional>
#include <string>

#include "utility/parsing/key_pattern.h"
#include "utility/parsing/values.h"

// ---- parsing: the extractors the record parsers call ------------------------

// The default set is the own matcher; benchmarks install the std::regex
// baseline and tests a set that compares the two. Grammar keys
// (grammar_keys.h) always use the own matcher; a set may watch them.
struct ExtractorSet
{
	void (*single)(const LineIndex& line, const KeyPattern& key, std::string& out);
	void (*list)(const LineIndex& line, const KeyPattern& key, ValueList& out);
	void (*listReplacing)(const LineIndex& line, const KeyPattern& key, ValueList& out);
	void (*tuples)(const LineIndex& line, const KeyPattern& key, TupleList& out);
	void (*rangedInts)(const LineIndex& line, const KeyPattern& key, ValueList& names, std::vector<std::int32_t>& minima,
		std::vector<std::int32_t>& maxima);
	void (*rangedFloats)(const LineIndex& line, const KeyPattern& key, ValueList& names, std::vector<float>& minima,
		std::vector<float>& maxima);
	// Told of each grammar key before it reads the line (null: not told).
	void (*grammar)(const LineIndex& line, const KeyPattern& key);
};

// The set in use.
const ExtractorSet& InstructionExtractors() noexcept;
// Null installs the own set again.
void SetInstructionExtractors(const ExtractorSet* extractors) noexcept;

namespace selection
{
	// ---- selecting: the narrowing check ---------------------------------------

	// Runs every scan that an index narrows beside the full scan: a form the
	// narrowed scan skips that the full scan would select, or for which it
	// would write a log line, is reported to `onDifference` (null: the report
	// on standard error, then abort). On in debug builds; the test suites and
	// the patcher fuzz targets switch it on.
	void SetNarrowingCheck(bool on, void (*onDifference)(const std::string& report) = nullptr) noexcept;
	bool NarrowingCheck() noexcept;
	void ReportNarrowingDifference(const std::string& report);

	// ---- selecting: the benchmarks' references ---------------------------------

	enum class Baseline
	{
		Off,             // the selection as it ships
		FullScan,        // every form of the array visited, no scan narrowed, no form passed over unread
		PreparePerForm,  // that, with every filter prepared again for each form and every identifier resolved where it is used
	};
	// What the benchmarks measure the run against.
	void SetBaseline(Baseline baseline) noexcept;
	Baseline CurrentBaseline() noexcept;

	// With a clock (seconds, any origin), the time the selections' patches take
	// is summed: what a run spends whatever its selection costs. Setting the
	// clock starts the sum again; null stops it.
	using PatchClock = double (*)() noexcept;
	void SetPatchClock(PatchClock clock) noexcept;
	PatchClock CurrentPatchClock() noexcept;
	void AddPatchSeconds(double seconds) noexcept;
	double PatchSeconds() noexcept;
}

// ---- changing: the run's random draws ------------------------------------------

// Every draw of the data-load run's engine (changing/run_random.h) is the
// source's next value instead (null: the engine's own again), so a test can
// give the values at the ends of the range.
void SetRandomDraws(std::function<std::uint32_t()> source);
