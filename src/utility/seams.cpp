/*
 * Keeps the process-wide switches in atomics, each behind a setter and a getter. The parsers fetch
 * their extractor functions through InstructionExtractors, and the selection code reads the
 * narrowing check, the baseline and the patch clock in the same way. Where two values belong
 * together, the setter stores the dependent one first and then publishes the other with release
 * order.
 */
#include "utility/seams.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "utility/parsing/extractors.h"

namespace
{
	// Each cast spells out the signature wanted, which picks that overload where a name has
	// several. The last member is null, so grammar keys are not reported by default.
	constexpr ExtractorSet kOwnExtractors{
		static_cast<void (*)(const LineIndex&, const KeyPattern&, std::string&)>(ExtractSingleValue),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, ValueList&)>(ExtractValueList),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, ValueList&)>(ExtractValueListReplacing),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, TupleList&)>(ExtractTupleList),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, ValueList&, std::vector<std::int32_t>&, std::vector<std::int32_t>&)>(
			ExtractRangedIntList),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, ValueList&, std::vector<float>&, std::vector<float>&)>(ExtractRangedFloatList),
		nullptr,
	};

	// Holds a pointer and not a copy: an installed set must stay alive until another replaces it
	// and no caller still uses a reference to it.
	std::atomic<const ExtractorSet*> g_extractors{ &kOwnExtractors };

#ifdef NDEBUG
	constexpr bool kCheckByDefault = false;
#else
	constexpr bool kCheckByDefault = true;
#endif
	std::atomic<bool> g_narrowingCheck{ kCheckByDefault };
	std::atomic<void (*)(const std::string&)> g_onDifference{ nullptr };
	std::atomic<selection::Baseline> g_baseline{ selection::Baseline::Off };
	std::atomic<selection::PatchClock> g_patchClock{ nullptr };
	std::atomic<double> g_patchSeconds{ 0 };
}

const ExtractorSet& InstructionExtractors() noexcept
{
	// Acquire pairs with the release in SetInstructionExtractors, so a thread that sees a new
	// pointer also sees the set filled in before it was installed.
	return *g_extractors.load(std::memory_order_acquire);
}

void SetInstructionExtractors(const ExtractorSet* extractors) noexcept
{
	g_extractors.store(extractors ? extractors : &kOwnExtractors, std::memory_order_release);
}

namespace selection
{
	void SetNarrowingCheck(bool on, void (*onDifference)(const std::string& report)) noexcept
	{
		// The callback goes first: a thread that then reads the flag through NarrowingCheck also
		// sees the callback stored with it.
		g_onDifference.store(onDifference, std::memory_order_relaxed);
		g_narrowingCheck.store(on, std::memory_order_release);
	}

	bool NarrowingCheck() noexcept
	{
		return g_narrowingCheck.load(std::memory_order_acquire);
	}

	void ReportNarrowingDifference(const std::string& report)
	{
		// Loaded once into a local, so the pointer tested is the pointer called. When the callback
		// returns, the run continues; without one the process aborts.
		if (auto* onDifference = g_onDifference.load(std::memory_order_relaxed)) {
			onDifference(report);
			return;
		}
		std::fprintf(stderr, "narrowing check: %s\n", report.c_str());
		std::abort();
	}

	void SetBaseline(Baseline baseline) noexcept
	{
		g_baseline.store(baseline, std::memory_order_release);
	}

	Baseline CurrentBaseline() noexcept
	{
		return g_baseline.load(std::memory_order_acquire);
	}

	void SetPatchClock(PatchClock clock) noexcept
	{
		// Cleared before the clock is published, so time measured with the new clock is not added
		// to the old sum.
		g_patchSeconds.store(0, std::memory_order_relaxed);
		g_patchClock.store(clock, std::memory_order_release);
	}

	PatchClock CurrentPatchClock() noexcept
	{
		return g_patchClock.load(std::memory_order_relaxed);
	}

	void AddPatchSeconds(double seconds) noexcept
	{
		// The load and the store are separate steps, so additions must come from one thread at a
		// time, or one could overwrite another.
		g_patchSeconds.store(g_patchSeconds.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
	}

	double PatchSeconds() noexcept
	{
		return g_patchSeconds.load(std::memory_order_relaxed);
	}
}
