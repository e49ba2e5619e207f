/*
 * Runs one line of text through the parsing functions of the global namespace and through their
 * counterparts in reference, and passes each difference to report_ as a label, the actual value
 * and the expected value, both as text. Line is the driver: it walks the key patterns, then the
 * grammars from two start offsets, then the comparison and the keys with a grammar of their own.
 * Results meet in Same, which needs an equality operator and a Show overload for their type. Where
 * a function is called both on the text and on a prebuilt LineIndex, both results are held against
 * the same reference function.
 */
#include "reference/differential.h"

#include <cstdio>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "reference/extractors_reference.h"
#include "utility/parsing/extractors.h"
#include "utility/parsing/grammars.h"
#include "utility/parsing/values.h"

namespace reference
{
	namespace
	{
		std::string Show(const std::string& text) { return '"' + Printable(text) + '"'; }
		std::string Show(bool value) { return value ? "true" : "false"; }
		std::string Show(std::int32_t value) { return fmt::format("{}", value); }
		// Values are compared exactly, without tolerance; fmt prints the shortest text that reads
		// back as the same float, so two values that differ also look different in the report.
		std::string Show(float value) { return fmt::format("{}", value); }
		std::string Show(const Group& group)
		{
			// Doubled braces print one literal brace, so text ab at offset 4 shows as {4, "ab"}.
			return group.offset == std::string::npos ? "{unmatched}" : fmt::format("{{{}, {}}}", group.offset, Show(group.text));
		}
		// Handles nested lists by calling itself for the inner ones. The overloads for single
		// items must stay above it: for std::string or a number, argument-dependent lookup would
		// not find one declared later in this namespace.
		template <class T>
		std::string Show(const std::vector<T>& items)
		{
			std::string out = "[";
			for (const auto& item : items) {
				// The opening bracket counts as one character, so the size passes 1 only after the
				// first item. Even an empty string adds its two quotes, so no separator is lost.
				if (out.size() > 1) out += ", ";
				out += Show(item);
			}
			return out + ']';
		}
	}

	const std::vector<std::string>& DifferentialKeyPatterns()
	{
		// Some entries near the end respell earlier ones: (?:weight) matches what weight does, and
		// [ ] what a plain space does. The last one differs in reach: on "value=1:speed=2" it
		// captures "1:speed=2", where [^:]+ stops at "1".
		static const std::vector<std::string> patterns{
			R"(weight\s*=([^:]+))",
			R"(weightMult\s*=([^:]+))",
			R"(value\s*=([^:]+))",
			R"(speed\s*=([^:]+))",
			R"(keywordsToAdd\s*=([^:]+))",
			R"(filterByKeywords\s*=([^:]+))",
			R"(filterByKeywordsOr\s*=([^:]+))",
			R"(alternateTexturesToAdd\s*=([^:]+))",
			R"(equipSound\s*=([^:]+))",
			R"(unequipSound\s*=([^:]+))",
			R"(fullName\s*=\s*~([^~]+)~)",
			R"(startingHealthMult\s*= ([^:]+))",
			R"((?:weight)\s*=([^:]+))",
			R"(fullName\s*=\s*~((?:[^~])+)~)",
			R"(startingHealthMult\s*=[ ]([^:]+))",
			R"(value\s*=(.*))",
		};
		return patterns;
	}

	const std::vector<Grammar>& DifferentialGrammars()
	{
		// The flag is ignoreCase. The optional ~ part matters for "health=5": it leaves the third
		// group unmatched, which has to stay distinct from a group that matched empty text.
		static const std::vector<Grammar> grammars{
			{ R"(levelRange\s*=\s*(\d+)\s*~\s*(\d+))", true },
			{ R"((\w+)\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)", true },
			{ R"(([<>]=?|[<>])\s*(\d+))", false },
			{ R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)", true },
			{ R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+))", true },
			{ R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8}))", true },
			{ R"(weight\s*=([^:]+))", false },
			{ R"(fullName\s*=\s*~([^~]+)~)", true },
		};
		return grammars;
	}

	// Escapes the backslash as well as unprintable bytes, so a literal backslash comes out as \x5C
	// and cannot be mistaken for the start of an escape.
	std::string Printable(const std::string& text)
	{
		std::string out;
		for (const char c : text) {
			// Where char is signed, a byte such as 0xE9 would be negative and %02X would print it
			// widened to FFFFFFE9.
			const auto byte = static_cast<unsigned char>(c);
			if (byte >= 32 && byte < 127 && c != '\\') {
				out += c;
				continue;
			}
			char code[8];
			std::snprintf(code, sizeof code, "\\x%02X", byte);
			out += code;
		}
		return out;
	}

	template <class T>
	void Differential::Same(const T& actual, const T& expected, const std::string& what)
	{
		if (!(actual == expected)) report_(what, Show(actual), Show(expected));
	}

	void Differential::KeyPattern(const std::string& line, const std::string& pattern)
	{
		const LineIndex index(line);
		// The leading :: is required. Inside this class the bare name is the member function, and
		// for the extractors below a bare name would pick the reference version and compare it
		// with itself.
		const ::KeyPattern& sensitive = ::KeyPattern::Get(pattern, KeyCase::Sensitive);
		const ::KeyPattern& ignored = ::KeyPattern::Get(pattern, KeyCase::Ignored);
		const std::string what = " of " + pattern;

		std::string single;
		std::string singleViaIndex;
		std::string expectedSingle;
		::ExtractSingleValue(line, pattern, single);
		::ExtractSingleValue(index, sensitive, singleViaIndex);
		reference::ExtractSingleValue(line, pattern, expectedSingle);
		Same(single, expectedSingle, "ExtractSingleValue" + what);
		Same(singleViaIndex, expectedSingle, "ExtractSingleValue (index)" + what);

		// A seeded list tells appending from replacing: after finding "a", one leaves [before, a]
		// and the other [a]. With an empty list both would look alike. It also shows whether a
		// line without a match clears the list.
		const std::vector<std::string> before{ "before" };
		std::vector<std::string> list = before;
		std::vector<std::string> listViaIndex = before;
		std::vector<std::string> expectedList = before;
		::ExtractValueList(line, pattern, list);
		::ExtractValueList(index, ignored, listViaIndex);
		reference::ExtractValueList(line, pattern, expectedList);
		Same(list, expectedList, "ExtractValueList" + what);
		Same(listViaIndex, expectedList, "ExtractValueList (index)" + what);

		std::vector<std::string> replaced = before;
		std::vector<std::string> expectedReplaced = before;
		::ExtractValueListReplacing(index, ignored, replaced);
		reference::ExtractValueListReplacing(line, pattern, expectedReplaced);
		Same(replaced, expectedReplaced, "ExtractValueListReplacing" + what);

		const std::vector<std::vector<std::string>> beforeTuples{ { "before" } };
		auto tuples = beforeTuples;
		auto expectedTuples = beforeTuples;
		::ExtractTupleList(index, ignored, tuples);
		reference::ExtractTupleList(line, pattern, expectedTuples);
		Same(tuples, expectedTuples, "ExtractTupleList" + what);

		using Ints = std::vector<std::int32_t>;
		using Floats = std::vector<float>;
		// The lambdas give the text and index forms one call shape. They also settle which
		// overload is meant, since the name of an overloaded function cannot be deduced as a
		// template argument.
		const auto intsByText = [](const std::string& l, const std::string& p, ValueList& n, Ints& lo, Ints& hi) { ::ExtractRangedIntList(l, p, n, lo, hi); };
		// Ignores the line and pattern it is given and uses the captured index and compiled
		// pattern, so Ranged must be passed the same line and pattern those were built from.
		const auto intsByIndex = [&](const std::string&, const std::string&, ValueList& n, Ints& lo, Ints& hi) {
			::ExtractRangedIntList(index, ignored, n, lo, hi);
		};
		const auto floatsByText = [](const std::string& l, const std::string& p, ValueList& n, Floats& lo, Floats& hi) {
			::ExtractRangedFloatList(l, p, n, lo, hi);
		};
		const auto floatsByIndex = [&](const std::string&, const std::string&, ValueList& n, Floats& lo, Floats& hi) {
			::ExtractRangedFloatList(index, ignored, n, lo, hi);
		};
		Ranged<std::int32_t>(line, pattern, intsByText, reference::ExtractRangedIntList, "ExtractRangedIntList" + what);
		Ranged<std::int32_t>(line, pattern, intsByIndex, reference::ExtractRangedIntList, "ExtractRangedIntList (index)" + what);
		Ranged<float>(line, pattern, floatsByText, reference::ExtractRangedFloatList, "ExtractRangedFloatList" + what);
		Ranged<float>(line, pattern, floatsByIndex, reference::ExtractRangedFloatList, "ExtractRangedFloatList (index)" + what);
	}

	// Compares the three output lists separately, so a report names the one that differs. Here the
	// lists start empty on both sides.
	template <class Number, class Actual, class Expected>
	void Differential::Ranged(const std::string& line, const std::string& pattern, Actual actual, Expected expected, const std::string& what)
	{
		std::vector<std::string> names;
		std::vector<Number> minima;
		std::vector<Number> maxima;
		actual(line, pattern, names, minima, maxima);
		std::vector<std::string> expectedNames;
		std::vector<Number> expectedMinima;
		std::vector<Number> expectedMaxima;
		// The reference function arrives as a pointer, through which default arguments do not
		// apply, so the compile mode must be spelled out.
		expected(line, pattern, expectedNames, expectedMinima, expectedMaxima, Compile::Once);
		Same(names, expectedNames, what + " names");
		Same(minima, expectedMinima, what + " minima");
		Same(maxima, expectedMaxima, what + " maxima");
	}

	void Differential::Grammar(const std::string& line, std::size_t from, const reference::Grammar& grammar)
	{
		std::vector<std::string_view> views;
		const bool found =
			::KeyPattern::Get(grammar.pattern, grammar.ignoreCase ? KeyCase::Ignored : KeyCase::Sensitive).FindGroups(line, from, views);
		// Offsets too: the same text elsewhere in the line is still a wrong group.
		std::vector<Group> groups;
		for (const std::string_view view : views) {
			// The subtraction is valid only while the views point into line's own buffer. Offsets
			// count from the start of the line, not from the search start: the 5 in "health=5" is
			// at 7. A null pointer marks an unmatched group, while an empty match keeps its real
			// offset.
			const auto offset = view.data() ? static_cast<std::size_t>(view.data() - line.data()) : std::string::npos;
			groups.push_back({ offset, std::string(view) });
		}
		std::vector<Group> expected;
		const bool expectedFound = SearchGroups(line, from, grammar.pattern, grammar.ignoreCase, expected);
		const std::string what = "FindGroups from " + std::to_string(from) + " of " + grammar.pattern;
		Same(found, expectedFound, what);
		// If only one side matched, the check above has already reported it, and comparing groups
		// would add a second report for the same cause.
		if (found && expectedFound) Same(groups, expected, what);
	}

	void Differential::ParseComparison(const std::string& line)
	{
		Same(::ParseComparison(line), reference::ParseComparison(line), "ParseComparison");
	}

	void Differential::GrammarKeys(const std::string& line)
	{
		const LineIndex index(line);
		// The explicit return type keeps this a reference; a deduced one would return the pattern
		// by value.
		const auto compiled = [](const char* pattern) -> const ::KeyPattern& { return ::KeyPattern::Get(pattern, KeyCase::Ignored); };

		const char* const levelRange = R"(levelRange\s*=\s*(\d+)\s*~\s*(\d+))";
		std::pair<std::string, std::string> range;
		std::pair<std::string, std::string> rangeViaIndex;
		std::pair<std::string, std::string> expectedRange;
		::ExtractLevelRange(line, levelRange, range.first, range.second);
		::ExtractLevelRange(index, compiled(levelRange), rangeViaIndex.first, rangeViaIndex.second);
		reference::ExtractLevelRange(line, levelRange, expectedRange.first, expectedRange.second);
		// Wrapping both ends in a list makes one check of them, so a report shows the whole range,
		// such as ["5", "10"] for "levelRange=5~10".
		Same(std::vector{ range.first, range.second }, std::vector{ expectedRange.first, expectedRange.second }, "ExtractLevelRange");
		Same(std::vector{ rangeViaIndex.first, rangeViaIndex.second }, std::vector{ expectedRange.first, expectedRange.second },
			"ExtractLevelRange (index)");

		const char* const factions = R"(factionsToAdd\s*=([^:]+))";
		for (const bool viaIndex : { false, true }) {
			// Seeds are rebuilt on each pass, so the index call does not start from what the text
			// call left. The expected copies must be taken before the call, which writes to these
			// lists.
			ValueList forms{ "before" };
			std::vector<float> minima{ 1.0F };
			std::vector<float> maxima{ 2.0F };
			auto expectedForms = forms;
			auto expectedMinima = minima;
			auto expectedMaxima = maxima;
			if (viaIndex)
				::ExtractRankedForms(index, compiled(factions), compiled(::kRankedFormItem), forms, minima, maxima);
			else
				::ExtractRankedForms(line, factions, ::kRankedFormItem, forms, minima, maxima);
			reference::ExtractRankedForms(line, factions, reference::kRankedFormItem, expectedForms, expectedMinima, expectedMaxima);
			const std::string what = viaIndex ? "ExtractRankedForms (index)" : "ExtractRankedForms";
			Same(forms, expectedForms, what + " forms");
			Same(minima, expectedMinima, what + " minima");
			Same(maxima, expectedMaxima, what + " maxima");
		}

		// The system's item pattern and the reference's own.
		const std::tuple<const char*, const char*, const char*> pairs[] = {
			{ R"(objectsToAdd\s*=([^:]+))", ::kFormCountItem, reference::kFormCountItem },
			{ R"(formsToReplace\s*=([^:]+))", ::kFormPairItem, reference::kFormPairItem }
		};
		for (const auto& [key, item, expectedItem] : pairs) {
			for (const bool viaIndex : { false, true }) {
				ValueList firsts{ "before" };
				// Left empty while firsts holds one entry, so the two lists enter the call with
				// unequal lengths.
				ValueList seconds;
				auto expectedFirsts = firsts;
				auto expectedSeconds = seconds;
				if (viaIndex)
					::ExtractItemPairs(index, compiled(key), compiled(item), firsts, seconds);
				else
					::ExtractItemPairs(line, key, item, firsts, seconds);
				reference::ExtractItemPairs(line, key, expectedItem, expectedFirsts, expectedSeconds);
				const std::string what = std::string(viaIndex ? "ExtractItemPairs (index) of " : "ExtractItemPairs of ") + key;
				Same(firsts, expectedFirsts, what + " firsts");
				Same(seconds, expectedSeconds, what + " seconds");
			}
		}

		const char* const attackData = R"(attackDataToAdd\s*=([^:]+))";
		for (const bool viaIndex : { false, true }) {
			AttackDataList items{ { { "before" } } };
			auto expected = items;
			if (viaIndex)
				::ExtractAttackDataList(index, compiled(attackData), items);
			else
				::ExtractAttackDataList(line, attackData, items);
			reference::ExtractAttackDataList(line, attackData, expected);
			Same(items, expected, viaIndex ? "ExtractAttackDataList (index)" : "ExtractAttackDataList");
		}
	}

	void Differential::Line(const std::string& line)
	{
		for (const std::string& pattern : DifferentialKeyPatterns()) KeyPattern(line, pattern);
		for (const reference::Grammar& grammar : DifferentialGrammars()) {
			Grammar(line, 0, grammar);
			// Starting a third of the way in often cuts a key: "weight=5" is searched from offset
			// 2, where a word pattern can still match "ight" but the weight grammar cannot match.
			// Lines shorter than three characters start at 0 again.
			Grammar(line, line.size() / 3, grammar);
		}
		ParseComparison(line);
		GrammarKeys(line);
	}
}
