// Every extractor against the std::regex oracle on generated lines: the
// matcher of the common shapes and the translated engine patterns must give
// exactly what an ECMAScript search gives.
#include "reference/extractors_reference.h"
#include "utility/extractors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
	// Key patterns as the patchers write them, and a few forced through the
	// engine by a non-capturing group or a class, so both paths meet the oracle.
	const std::vector<std::string> kKeyPatterns{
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

	// Grammars of their own, searched for all their groups.
	struct Grammar
	{
		std::string pattern;
		bool ignoreCase;
	};
	const std::vector<Grammar> kGrammars{
		{ R"(levelRange\s*=\s*(\d+)\s*~\s*(\d+))", true },
		{ R"((\w+)\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)", true },
		{ R"(([<>]=?|[<>])\s*(\d+))", false },
		{ R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)", true },
		{ R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+))", true },
		{ R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8}))", true },
		{ R"(weight\s*=([^:]+))", false },
		{ R"(fullName\s*=\s*~([^~]+)~)", true },
	};

	const std::vector<std::string> kKeys{ "weight", "weightMult", "value", "speed", "keywordsToAdd", "filterByKeywords",
		"filterByKeywordsOr", "alternateTexturesToAdd", "equipSound", "unequipSound", "fullName", "startingHealthMult",
		"levelRange", "Mult", "Or", "health", "none" };

	const std::vector<std::string> kPieces{ ":", "=", "~", ",", " ", "  ", "\t", "\n", "\v", "\f", "\r", "|", "<",
		">", "<=", ">=", ".", "-", "_", "none", "None", "NONE", "5", "10", "1.9", ".5", "0", "99999999999",
		"3000000000", "12EB7", "Iron Sword", "A", "b", "x", "Skyrim.esm", "\xC9", "\xE9", "\xFF", "\x80", "\xA0",
		"\x85", "\xB5", "\xC0" "b", std::string(1, '\0') };

	class LineMaker
	{
	public:
		explicit LineMaker(std::uint32_t seed) : random_(seed) {}

		std::string Line(std::size_t clauses)
		{
			std::string line;
			for (std::size_t i = 0; i < clauses; ++i) {
				if (Chance(3, 5))
					Clause(line);
				else
					line += Pick(kPieces);
			}
			return line;
		}

	private:
		std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
		bool Chance(std::size_t in, std::size_t of) { return Below(of) < in; }
		template <class T>
		const T& Pick(const std::vector<T>& from)
		{
			return from[Below(from.size())];
		}

		std::string Key()
		{
			std::string key = Pick(kKeys);
			if (Chance(1, 8)) key = "un" + key;
			if (Chance(1, 3))
				for (char& c : key)
					if (Chance(1, 4)) c = static_cast<char>(c ^ 0x20);
			if (Chance(1, 20)) key.pop_back();
			return key;
		}

		void Space(std::string& line, std::size_t most)
		{
			static const std::vector<std::string> spaces{ " ", " ", "\t", "\n", "\v", "\f", "\r", "\xA0" };
			for (std::size_t n = Below(most + 1); n > 0; --n) line += Pick(spaces);
		}

		void Number(std::string& line)
		{
			static const std::vector<std::string> numbers{ "5", "10", "20", "1.9", ".5", ".", "1.5.3", "007",
				"99999999999", "3000000000", "0.000000000000000000000000000000000000000000000001", "2" };
			line += Pick(numbers);
		}

		void Separator(std::string& line)
		{
			static const std::vector<std::string> separators{ ",", ",", ",", ", ", "", " ", "x", "_" };
			line += Chance(4, 5) ? Pick(separators) : Pick(kPieces);
		}

		void Clause(std::string& line)
		{
			line += Key();
			Space(line, 2);
			line += Chance(1, 12) ? "" : "=";
			Space(line, 2);
			switch (Below(7)) {
			case 6: // no value
				break;
			case 0: // tilde-quoted text, sometimes unclosed or empty
				line += '~';
				if (!Chance(1, 6)) line += Chance(1, 2) ? "Iron: Sword" : Pick(kPieces);
				if (!Chance(1, 5)) line += '~';
				break;
			case 1: // a ranged list
				for (std::size_t n = 1 + Below(3); n > 0; --n) {
					line += Chance(1, 6) ? "none" : Pick(kKeys);
					Space(line, 1);
					line += '=';
					Space(line, 1);
					Number(line);
					if (Chance(1, 2)) {
						Space(line, 1);
						line += '~';
						Space(line, 1);
						Number(line);
					}
					Separator(line);
				}
				break;
			case 2: // identifiers, as the object and faction grammars read them
				for (std::size_t n = 1 + Below(3); n > 0; --n) {
					Space(line, 1);
					line += "Skyrim.esm";
					Space(line, 1);
					line += '|';
					Space(line, 1);
					line += Chance(1, 5) ? "0x00012EB7" : "12eB7";
					Space(line, 1);
					if (Chance(3, 4)) {
						line += '=';
						Space(line, 1);
						Number(line);
					}
					Separator(line);
				}
				break;
			case 3: // a comparison
				line += Chance(1, 2) ? "<" : ">=";
				Space(line, 1);
				Number(line);
				break;
			default: // list or tuple items
				for (std::size_t n = Below(4); n > 0; --n) {
					Space(line, 1);
					line += Pick(kPieces);
					line += Chance(1, 3) ? "~" : ",";
				}
				line += Pick(kPieces);
				break;
			}
			if (Chance(3, 4)) line += ':';
		}

		std::mt19937 random_;
	};

	std::string Printable(const std::string& text)
	{
		std::string out;
		for (const char c : text) {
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

	// Compares every extractor and every grammar on one line with the oracle,
	// reporting the first differences with the line.
	class Comparer
	{
	public:
		void Line(const std::string& line)
		{
			const LineIndex index(line);
			for (const std::string& pattern : kKeyPatterns) KeyExtractors(line, index, pattern);
			for (const Grammar& grammar : kGrammars) {
				Groups(line, 0, grammar);
				Groups(line, line.size() / 3, grammar);
			}
			Same(ParseComparison(line), reference::ParseComparison(line), line, "ParseComparison");
		}

		[[nodiscard]] std::size_t failures() const { return failures_; }

	private:
		template <class T>
		void Same(const T& actual, const T& expected, const std::string& line, const std::string& what)
		{
			if (actual == expected) return;
			if (++failures_ > 10) return;
			ADD_FAILURE() << what << "\n  line: \"" << Printable(line) << '"'
			              << "\n  actual:   " << Printable(::testing::PrintToString(actual))
			              << "\n  expected: " << Printable(::testing::PrintToString(expected));
		}

		void KeyExtractors(const std::string& line, const LineIndex& index, const std::string& pattern)
		{
			const KeyPattern& sensitive = KeyPattern::Get(pattern, KeyCase::Sensitive);
			const KeyPattern& ignored = KeyPattern::Get(pattern, KeyCase::Ignored);
			const std::string what = " of " + pattern;

			std::string single;
			std::string singleViaIndex;
			std::string expectedSingle;
			ExtractSingleValue(line, pattern, single);
			ExtractSingleValue(index, sensitive, singleViaIndex);
			reference::ExtractSingleValue(line, pattern, expectedSingle);
			Same(single, expectedSingle, line, "ExtractSingleValue" + what);
			Same(singleViaIndex, expectedSingle, line, "ExtractSingleValue (index)" + what);

			const std::vector<std::string> before{ "before" };
			std::vector<std::string> list = before;
			std::vector<std::string> listViaIndex = before;
			std::vector<std::string> expectedList = before;
			ExtractValueList(line, pattern, list);
			ExtractValueList(index, ignored, listViaIndex);
			reference::ExtractValueList(line, pattern, expectedList);
			Same(list, expectedList, line, "ExtractValueList" + what);
			Same(listViaIndex, expectedList, line, "ExtractValueList (index)" + what);

			std::vector<std::string> replaced = before;
			std::vector<std::string> expectedReplaced = before;
			ExtractValueListReplacing(index, ignored, replaced);
			reference::ExtractValueListReplacing(line, pattern, expectedReplaced);
			Same(replaced, expectedReplaced, line, "ExtractValueListReplacing" + what);

			const std::vector<std::vector<std::string>> beforeTuples{ { "before" } };
			auto tuples = beforeTuples;
			auto expectedTuples = beforeTuples;
			ExtractTupleList(index, ignored, tuples);
			reference::ExtractTupleList(line, pattern, expectedTuples);
			Same(tuples, expectedTuples, line, "ExtractTupleList" + what);

			Ranged<std::int32_t>(line, pattern, ExtractRangedIntList, reference::ExtractRangedIntList,
				"ExtractRangedIntList" + what);
			Ranged<float>(line, pattern, ExtractRangedFloatList, reference::ExtractRangedFloatList,
				"ExtractRangedFloatList" + what);
		}

		template <class Number, class Actual, class Expected>
		void Ranged(const std::string& line, const std::string& pattern, Actual actual, Expected expected,
			const std::string& what)
		{
			std::vector<std::string> names;
			std::vector<Number> minima;
			std::vector<Number> maxima;
			actual(line, pattern, names, minima, maxima);
			std::vector<std::string> expectedNames;
			std::vector<Number> expectedMinima;
			std::vector<Number> expectedMaxima;
			expected(line, pattern, expectedNames, expectedMinima, expectedMaxima, reference::Compile::Once);
			Same(names, expectedNames, line, what + " names");
			Same(minima, expectedMinima, line, what + " minima");
			Same(maxima, expectedMaxima, line, what + " maxima");
		}

		void Groups(const std::string& line, std::size_t from, const Grammar& grammar)
		{
			std::vector<std::string_view> views;
			const bool found = KeyPattern::Get(grammar.pattern, grammar.ignoreCase ? KeyCase::Ignored : KeyCase::Sensitive)
			                       .FindGroups(line, from, views);
			// Offsets too: the same text elsewhere in the line is still a wrong group.
			std::vector<reference::Group> groups;
			for (const std::string_view view : views) {
				const auto offset = view.data() ? static_cast<std::size_t>(view.data() - line.data()) : std::string::npos;
				groups.push_back({ offset, std::string(view) });
			}
			std::vector<reference::Group> expected;
			const bool expectedFound = reference::SearchGroups(line, from, grammar.pattern, grammar.ignoreCase, expected);
			const std::string what = "FindGroups from " + std::to_string(from) + " of " + grammar.pattern;
			Same(found, expectedFound, line, what);
			if (found && expectedFound) Same(groups, expected, line, what);
		}

		std::size_t failures_ = 0;
	};
}

TEST(ExtractorsDifferential, GeneratedLinesMatchTheRegexOracle)
{
	LineMaker maker(20240611);
	Comparer comparer;
	for (int i = 0; i < 600 && comparer.failures() == 0; ++i)
		comparer.Line(maker.Line(1 + static_cast<std::size_t>(i % 12)));
	EXPECT_EQ(comparer.failures(), 0U);
}

TEST(ExtractorsDifferential, LongLinesMatchTheRegexOracle)
{
	LineMaker maker(7);
	Comparer comparer;
	reference::RunWithLargeStack([&] {
		for (int i = 0; i < 3; ++i) comparer.Line(maker.Line(2000 + 1000 * static_cast<std::size_t>(i)));
		// Values of tens of kilobytes: no ':' ends them.
		std::string line = maker.Line(2000);
		std::replace(line.begin(), line.end(), ':', ',');
		comparer.Line(line);
	});
	EXPECT_EQ(comparer.failures(), 0U);
}
