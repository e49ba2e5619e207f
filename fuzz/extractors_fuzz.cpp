// The clause extractors and key-pattern matchers against the std::regex
// oracle: any difference is a failure. The first byte picks what is compared
// (one key pattern with every extractor, one grammar from the start or from a
// third of the line, ParseComparison, or every grammar key); the rest is the line.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "reference/differential.h"

namespace
{
	// The oracle recurses once per character it matches and backtracks in
	// time that grows faster than the line: longer lines would measure the
	// oracle (long lines have their own differential tests).
	constexpr std::size_t kMaxLine = 256;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size == 0 || size - 1 > kMaxLine) {
		return 0;
	}
	const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
	reference::Differential differential([&](const std::string& what, const std::string& actual, const std::string& expected) {
		fuzzing::Fail(what + "\n  line: \"" + reference::Printable(line) + "\"\n  actual:   " + actual + "\n  expected: " + expected);
	});
	const auto& patterns = reference::DifferentialKeyPatterns();
	const auto& grammars = reference::DifferentialGrammars();
	std::size_t pick = data[0] % (patterns.size() + 2 * grammars.size() + 2);
	if (pick < patterns.size()) {
		differential.KeyPattern(line, patterns[pick]);
		return 0;
	}
	pick -= patterns.size();
	if (pick < 2 * grammars.size()) {
		differential.Grammar(line, pick % 2 == 0 ? 0 : line.size() / 3, grammars[pick / 2]);
		return 0;
	}
	if (pick == 2 * grammars.size()) {
		differential.ParseComparison(line);
		return 0;
	}
	differential.GrammarKeys(line);
	return 0;
}
