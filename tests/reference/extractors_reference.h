#pragma once
// The clause extractors written directly on std::regex (ECMAScript): the
// oracle of the differential tests and the baseline of the benchmarks.
// std::regex recurses once per character it matches, so long lines need a
// thread with a large stack (RunWithLargeStack).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reference
{
	// Compile the key pattern on every call, or once per pattern text (cached,
	// safe for concurrent callers).
	enum class Compile
	{
		EveryCall,
		Once
	};

	void ExtractSingleValue(const std::string& line, const std::string& keyPattern, std::string& out,
		Compile compile = Compile::Once);
	// As ExtractSingleValue, the key matched in any letter case.
	void ExtractSingleValueAnyCase(const std::string& line, const std::string& keyPattern, std::string& out);
	void ExtractValueList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out,
		Compile compile = Compile::Once);
	void ExtractValueListReplacing(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out,
		Compile compile = Compile::Once);
	void ExtractTupleList(const std::string& line, const std::string& keyPattern,
		std::vector<std::vector<std::string>>& out, Compile compile = Compile::Once);
	void ExtractRangedIntList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
		std::vector<std::int32_t>& minima, std::vector<std::int32_t>& maxima, Compile compile = Compile::Once);
	void ExtractRangedFloatList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
		std::vector<float>& minima, std::vector<float>& maxima, Compile compile = Compile::Once);
	std::vector<std::string> ParseComparison(const std::string& value, Compile compile = Compile::Once);

	// The item patterns of the faction ranks, the object counts and the form
	// pairs, written out here as the config language defines them, limits
	// included: never the system's own constants, so a changed limit there shows.
	inline constexpr const char* kRankedFormItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)";
	inline constexpr const char* kFormCountItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+))";
	inline constexpr const char* kFormPairItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8}))";

	// The grammars of their own (the system's grammars.h), on std::regex.
	void ExtractLevelRange(const std::string& line, const std::string& pattern, std::string& minimum, std::string& maximum);
	void ExtractRankedForms(const std::string& line, const std::string& keyPattern, const std::string& itemPattern,
		std::vector<std::string>& forms, std::vector<float>& minima, std::vector<float>& maxima);
	void ExtractItemPairs(const std::string& line, const std::string& keyPattern, const std::string& itemPattern,
		std::vector<std::string>& firsts, std::vector<std::string>& seconds);
	void ExtractAttackDataList(const std::string& line, const std::string& keyPattern,
		std::vector<std::vector<std::vector<std::string>>>& out);

	// One capture group of a match: its offset in the searched text (npos when
	// the group did not take part) and its text.
	struct Group
	{
		std::size_t offset;
		std::string text;
		bool operator==(const Group&) const = default;
	};

	// All capture groups of the leftmost match at or after `from` (group 0 the
	// whole match); false when there is none.
	bool SearchGroups(const std::string& text, std::size_t from, const std::string& pattern, bool ignoreCase,
		std::vector<Group>& groups);

	// Whether the whole text matches the pattern: the tests' pattern matcher
	// (MatchesPattern), here so that every std::regex of the test program is
	// built alike (tests/CMakeLists.txt says why).
	bool MatchesWhole(const std::string& text, const std::string& pattern);

	constexpr std::size_t kLargeStack = std::size_t{ 512 } << 20;

	// Runs `work` on a new thread with a stack of `stackBytes` and waits for
	// it; an exception thrown by `work` is thrown again here.
	void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes = kLargeStack);
}
