/*
 * Keeps one process-wide pointer to the extractor set that record parsers fetch for each line.
 */
#include "utility/instruction.h"

#include <atomic>

namespace
{
	// The casts pick the overloads that take a line index.
	constexpr ExtractorSet kOwnExtractors{
		static_cast<void (*)(const LineIndex&, const KeyPattern&, std::string&)>(ExtractSingleValue),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, ValueList&)>(ExtractValueList),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, ValueList&)>(ExtractValueListReplacing),
		static_cast<void (*)(const LineIndex&, const KeyPattern&, TupleList&)>(ExtractTupleList),
	};

	std::atomic<const ExtractorSet*> g_extractors{ &kOwnExtractors };
}

const ExtractorSet& InstructionExtractors() noexcept
{
	return *g_extractors.load(std::memory_order_acquire);
}

void SetInstructionExtractors(const ExtractorSet* extractors) noexcept
{
	// Only the pointer is stored, so an installed set must outlive its use.
	g_extractors.store(extractors ? extractors : &kOwnExtractors, std::memory_order_release);
}
