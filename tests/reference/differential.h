#pragma once
// The system's extractors and matchers against the std::regex oracle, one key
// pattern or grammar at a time: shared by the differential tests and the
// differential fuzz target. Each difference goes to a callback with what
// differed and both results as printable text.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace reference
{
	// Key patterns as the patchers write them, and a few forced through the
	// engine by a non-capturing group or a class, so both paths meet the oracle.
	const std::vector<std::string>& DifferentialKeyPatterns();

	// Grammars of their own, searched for all their groups.
	struct Grammar
	{
		std::string pattern;
		bool ignoreCase;
	};
	const std::vector<Grammar>& DifferentialGrammars();

	// Bytes outside printable ASCII (and the backslash) as \xHH.
	std::string Printable(const std::string& text);

	class Differential
	{
	public:
		using Report = std::function<void(const std::string& what, const std::string& actual, const std::string& expected)>;
		explicit Differential(Report report) : report_(std::move(report)) {}

		// Every extractor of one key pattern, through the text and the line-index overloads.
		void KeyPattern(const std::string& line, const std::string& pattern);
		// All capture groups of a grammar's leftmost match at or after `from`, offsets included.
		void Grammar(const std::string& line, std::size_t from, const reference::Grammar& grammar);
		void ParseComparison(const std::string& line);
		// Every grammar key (levelRange, ranked forms, counts, pairs, attack data),
		// through the text and the line-index overloads.
		void GrammarKeys(const std::string& line);
		// All of the above: every key pattern, every grammar from the start and
		// from a third of the line, every grammar key.
		void Line(const std::string& line);

	private:
		template <class T>
		void Same(const T& actual, const T& expected, const std::string& what);

		template <class Number, class Actual, class Expected>
		void Ranged(const std::string& line, const std::string& pattern, Actual actual, Expected expected, const std::string& what);

		Report report_;
	};
}
