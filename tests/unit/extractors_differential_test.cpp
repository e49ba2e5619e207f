// Every extractor against the std::regex oracle on generated lines: the
// matcher of the common shapes and the translated engine patterns must give
// exactly what an ECMAScript search gives.
#include "reference/differential.h"
#include "reference/extractors_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace unit_extractors_differential_test
{
namespace
{

namespace
{
	// Several keys contain others: weight is in weightMult, equipSound in unequipSound, and Mult
	// and Or stand alone. A search for one key therefore often meets another that begins or ends
	// the same way.
	const std::vector<std::string> kKeys{ "weight", "weightMult", "value", "speed", "keywordsToAdd", "filterByKeywords",
		"filterByKeywordsOr", "alternateTexturesToAdd", "equipSound", "unequipSound", "fullName", "startingHealthMult",
		"levelRange", "Mult", "Or", "health", "none", "factionsToAdd", "objectsToAdd", "formsToReplace", "attackDataToAdd" };

	// Bytes from 0x80 up, a NUL and numbers too large for 32 bits are mixed with the separators.
	// "\xC0" "b" is split because the b would otherwise be read as part of the hex escape, and the
	// NUL needs the counted constructor because a plain literal would end at it.
	const std::vector<std::string> kPieces{ ":", "=", "~", ",", " ", "  ", "\t", "\n", "\v", "\f", "\r", "|", "<",
		">", "<=", ">=", ".", "-", "_", "none", "None", "NONE", "5", "10", "1.9", ".5", "0", "99999999999",
		"3000000000", "12EB7", "Iron Sword", "A", "b", "x", "Skyrim.esm", "\xC9", "\xE9", "\xFF", "\x80", "\xA0",
		"\x85", "\xB5", "\xC0" "b", std::string(1, '\0') };

	// The seed alone decides the lines. std::mt19937 gives the same sequence on every standard
	// library, and the values are reduced with % instead of a distribution, whose results may
	// differ. Adding or removing a draw changes all the text that follows it.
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
		// n must not be zero, so the lists passed to Pick may not be empty.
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
			// Can turn one key into another, as equipSound into unequipSound, or make an unknown
			// word that ends in a known key.
			if (Chance(1, 8)) key = "un" + key;
			if (Chance(1, 3))
				for (char& c : key)
					if (Chance(1, 4)) c = static_cast<char>(c ^ 0x20);
			// Leaves a near miss such as "weigh". The shortest key has two characters, so the
			// result is not empty.
			if (Chance(1, 20)) key.pop_back();
			return key;
		}

		void Space(std::string& line, std::size_t most)
		{
			// The repeated plain space doubles its share of the picks; the commas in Separator are
			// weighted the same way.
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
			// One clause in twelve has no equals sign and must not be taken for a key with a
			// value.
			line += Chance(1, 12) ? "" : "=";
			Space(line, 2);
			// Values 4 and 5 both reach the default branch, so plain lists come up twice as often
			// as each other kind.
			switch (Below(7)) {
			case 6: // no value
				break;
			case 0: // tilde-quoted text, sometimes unclosed or empty
				line += '~';
				// The ':' inside "Iron: Sword" would end an ordinary value but belongs to a quoted
				// one.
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
					// Local IDs of 8 and 9 characters stand on either side of the grammars' limit.
					static const std::vector<std::string> localIDs{ "0x00012EB7", "12eB7", "12eB7", "12eB7", "0012EB7A", "00012EB7A" };
					line += Pick(localIDs);
					Space(line, 1);
					if (Chance(3, 4)) {
						line += '=';
						Space(line, 1);
						if (Chance(1, 3))
							line += Chance(1, 2) ? "Skyrim.esm|A" : "Dawnguard.esm | 0x12345678";
						else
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
			// Without the ':' the next clause runs on into this value.
			if (Chance(3, 4)) line += ':';
		}

		std::mt19937 random_;
	};

	// Every extractor and grammar on one line against the oracle; the first
	// differences become test failures with the line.
	class Comparer
	{
	public:
		void Line(const std::string& line)
		{
			reference::Differential([&](const std::string& what, const std::string& actual, const std::string& expected) {
				// Every difference is counted, but only the first ten across this object's lines
				// are printed, so one broken extractor can't flood the output.
				if (++failures_ > 10) return;
				ADD_FAILURE() << what << "\n  line: \"" << reference::Printable(line) << '"' << "\n  actual:   " << actual
				              << "\n  expected: " << expected;
			}).Line(line);
		}

		[[nodiscard]] std::size_t failures() const { return failures_; }

	private:
		std::size_t failures_ = 0;
	};
}

TEST(ExtractorsDifferential, GeneratedLinesMatchTheRegexOracle)
{
	LineMaker maker(20240611);
	Comparer comparer;
	// Lines have 1 to 12 clauses, fifty of each length, and the loop stops after the first line
	// that differs.
	for (int i = 0; i < 600 && comparer.failures() == 0; ++i)
		comparer.Line(maker.Line(1 + static_cast<std::size_t>(i % 12)));
	EXPECT_EQ(comparer.failures(), 0U);
}

TEST(ExtractorsDifferential, LongLinesMatchTheRegexOracle)
{
	LineMaker maker(7);
	Comparer comparer;
	// std::regex implementations may recurse in step with the length of the input, which an
	// ordinary stack might not hold for lines of 2000 to 4000 clauses.
	reference::RunWithLargeStack([&] {
		for (int i = 0; i < 3; ++i) comparer.Line(maker.Line(2000 + 1000 * static_cast<std::size_t>(i)));
		// Values of tens of kilobytes: no ':' ends them.
		std::string line = maker.Line(2000);
		// The value patterns read up to the next ':', so without any the first matching clause
		// takes the rest of the line.
		std::replace(line.begin(), line.end(), ':', ',');
		comparer.Line(line);
	});
	EXPECT_EQ(comparer.failures(), 0U);
}
}
}
