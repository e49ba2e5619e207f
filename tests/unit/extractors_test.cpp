// Clause extractors and text functions on hand-picked lines. Every extractor
// is run through both its text overload and its compiled-pattern overload.
#include "utility/parsing/extractors.h"
#include "utility/reading/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unit_extractors_test
{
namespace
{

namespace
{
	using Strings = std::vector<std::string>;
	using Tuples = std::vector<Strings>;

	// The value needs at least one character before the ':', so an empty clause doesn't match and
	// the search moves on. Nothing anchors the start of the key, so it can also match at the end
	// of a longer word.
	const std::string kWeight = R"(weight\s*=([^:]+))";
	const std::string kValue = R"(value\s*=([^:]+))";
	const std::string kKeywords = R"(keywordsToAdd\s*=([^:]+))";
	const std::string kEquipSound = R"(equipSound\s*=([^:]+))";
	const std::string kFullName = R"(fullName\s*=\s*~([^~]+)~)";
	// The space after the equals sign is part of the pattern, so "startingHealthMult=5" does not
	// match.
	const std::string kHealthMult = R"(startingHealthMult\s*= ([^:]+))";
	const std::string kTextures = R"(alternateTexturesToAdd\s*=([^:]+))";
	const std::string kRanged = R"(skills\s*=([^:]+))";

	// Both results start as "stale", so the test also shows that an extractor writes "none" when
	// nothing matches instead of leaving the old text. The key is matched case-sensitively here,
	// unlike in the list helpers below.
	std::string Single(const std::string& line, const std::string& pattern)
	{
		std::string viaText = "stale";
		std::string viaIndex = "stale";
		ExtractSingleValue(line, pattern, viaText);
		ExtractSingleValue(LineIndex(line), KeyPattern::Get(pattern, KeyCase::Sensitive), viaIndex);
		EXPECT_EQ(viaText, viaIndex) << line;
		return viaText;
	}

	// The list a clause gives when appended after `before`, and when replacing it.
	std::pair<Strings, Strings> Lists(const std::string& line, const std::string& pattern, const Strings& before)
	{
		const KeyPattern& key = KeyPattern::Get(pattern, KeyCase::Ignored);
		// Each of the four calls gets its own copy of before, since the extractors change the list
		// they are given.
		Strings appended = before;
		Strings replaced = before;
		ExtractValueList(line, pattern, appended);
		ExtractValueListReplacing(line, pattern, replaced);
		Strings appendedViaIndex = before;
		Strings replacedViaIndex = before;
		ExtractValueList(LineIndex(line), key, appendedViaIndex);
		ExtractValueListReplacing(LineIndex(line), key, replacedViaIndex);
		EXPECT_EQ(appended, appendedViaIndex) << line;
		EXPECT_EQ(replaced, replacedViaIndex) << line;
		return { appended, replaced };
	}

	Tuples TupleList(const std::string& line, const std::string& pattern, const Tuples& before)
	{
		Tuples viaText = before;
		Tuples viaIndex = before;
		ExtractTupleList(line, pattern, viaText);
		ExtractTupleList(LineIndex(line), KeyPattern::Get(pattern, KeyCase::Ignored), viaIndex);
		EXPECT_EQ(viaText, viaIndex) << line;
		return viaText;
	}
}

TEST(ExtractSingleValue, Cases)
{
	struct Case
	{
		std::string line;
		// A reference, so it has to name a string that outlives the table, like the constants
		// above. A literal would make a temporary that is gone before the loop reads it.
		const std::string& pattern;
		std::string expected;
	};
	// In "weight=:weight=7" the first clause has nothing before the ':', so the second supplies 7.
	// A tab alone does count as a value and is trimmed to an empty string, which differs from the
	// "none" of a missing one. In "startingHealthMult=  5" the pattern uses up one space and
	// trimming removes the other. "unequipSound=A" answers a search for equipSound because the key
	// may match inside a word.
	const std::vector<Case> cases{
		{ "weight = 5 :value=3", kWeight, "5" },
		{ "weight = 5 :value=3", kValue, "3" },
		{ "weight=\t:value=3", kWeight, "" },
		{ "weight=   ", kWeight, "" },
		{ "weight=:value=3", kWeight, "none" },
		{ "value=3:weight=", kWeight, "none" },
		{ "weight=:weight=7", kWeight, "7" },
		{ "weight=1:weight=2", kWeight, "1" },
		{ "Weight=5", kWeight, "none" },
		{ "weight=none", kWeight, "none" },
		{ "weight=Iron Sword", kWeight, "Iron Sword" },
		{ "weight\v\t =\f5\r", kWeight, "5" },
		{ "unequipSound=A:equipSound=B", kEquipSound, "A" },
		{ "", kWeight, "none" },
		{ "fullName = ~Iron: Sword~:weight=1", kFullName, "Iron: Sword" },
		{ "fullName=~~:fullName=~B~", kFullName, "B" },
		{ "fullName=~A", kFullName, "none" },
		{ "fullName=A~B~", kFullName, "none" },
		{ "startingHealthMult=5", kHealthMult, "none" },
		{ "startingHealthMult = 5", kHealthMult, "5" },
		{ "startingHealthMult=  5", kHealthMult, "5" },
		{ "startingHealthMult= :startingHealthMult= 2", kHealthMult, "2" },
	};
	for (const Case& c : cases) EXPECT_EQ(Single(c.line, c.pattern), c.expected) << c.line;
}

TEST(ExtractValueList, Cases)
{
	struct Case
	{
		std::string line;
		Strings before;
		Strings appended;
		Strings replaced;
	};
	// An item of no characters is dropped, while one made of spaces is trimmed and kept as an
	// empty string: ",X," gives X, but " ,X" gives an empty item and X. Only the exact lower-case
	// "none" is skipped. Of two clauses with the same key the first counts. When no clause
	// matches, appending leaves the list alone and replacing empties it.
	const std::vector<Case> cases{
		{ "keywordsToAdd= A , B ,,C", {}, { "A", "B", "C" }, { "A", "B", "C" } },
		{ "keywordsToAdd=A,none,B", {}, { "A", "B" }, { "A", "B" } },
		{ "keywordsToAdd=None", {}, { "None" }, { "None" } },
		{ "keywordsToAdd= ,X", {}, { "", "X" }, { "", "X" } },
		{ "keywordsToAdd=,X,", {}, { "X" }, { "X" } },
		{ "keywordsToAdd=   ", {}, { "" }, { "" } },
		{ "KEYWORDSTOADD=A", {}, { "A" }, { "A" } },
		{ "keywordsToAdd=B:keywordsToAdd=C", { "A" }, { "A", "B" }, { "B" } },
		{ "keywordsToAdd=none", { "A" }, { "A" }, {} },
		{ "weight=1", { "A" }, { "A" }, {} },
		{ "keywordsToAdd=:weight=1", { "A" }, { "A" }, {} },
	};
	for (const Case& c : cases) {
		const auto [appended, replaced] = Lists(c.line, kKeywords, c.before);
		EXPECT_EQ(appended, c.appended) << c.line;
		EXPECT_EQ(replaced, c.replaced) << c.line;
	}
}

TEST(ExtractTupleList, Cases)
{
	struct Case
	{
		std::string line;
		Tuples expected;
	};
	// Comes back only when no clause matches; any match replaces it.
	const Tuples before{ { "old" } };
	// Unlike the value lists, a trailing comma adds a tuple with one empty part, and "none" is
	// kept as ordinary text. In "a=b,c" the part before the equals sign is lost. The blanks behave
	// as if the item were trimmed first and then its parts: "  ~  " becomes "~" with two empty
	// parts, whereas three spaces alone stay as they are.
	const std::vector<Case> cases{
		{ "alternateTexturesToAdd=A~b~1, C ~ d ~ 2,", { { "A", "b", "1" }, { "C", "d", "2" }, { "" } } },
		{ "alternateTexturesToAdd=a=b,c", { { "b" }, { "c" } } },
		{ "alternateTexturesToAdd=none", { { "none" } } },
		{ "alternateTexturesToAdd=   ", { { "   " } } },
		{ "alternateTexturesToAdd= A ~   ~\tb\t", { { "A", "   ", "\tb\t" } } },
		{ "alternateTexturesToAdd=  ~  ", { { "", "" } } },
		{ "ALTERNATETEXTURESTOADD=x~~y", { { "x", "", "y" } } },
		{ "weight=1", before },
	};
	for (const Case& c : cases) EXPECT_EQ(TupleList(c.line, kTextures, before), c.expected) << c.line;
}

TEST(ExtractRangedList, Cases)
{
	struct Case
	{
		std::string line;
		Strings names;
		// Minima and maxima run parallel to the names, so an item that is left out must be missing
		// from all three lists.
		std::vector<std::int32_t> intMinima;
		std::vector<std::int32_t> intMaxima;
		Strings floatNames;
		std::vector<float> floatMinima;
		std::vector<float> floatMaxima;
	};
	// A single number serves as both minimum and maximum, and so does one whose upper end can't be
	// read, as in "b=4~x". The name "none" ends the list, so b=3 after it is not read. Whole
	// numbers drop the fraction: 1.9 gives 1. The two forms can keep different items: 3000000000
	// is too big for 32 bits, so b is left out there with its valid minimum, but it fits a float.
	// The 1 with 40 zeros overflows both, and the tiny fraction is 0 as an integer but out of a
	// float's range.
	const std::vector<Case> cases{
		{ "skills=health=10~20,stamina=5", { "health", "stamina" }, { 10, 5 }, { 20, 5 }, { "health", "stamina" },
			{ 10, 5 }, { 20, 5 } },
		{ "skills=a=1,none=2,b=3", { "a" }, { 1 }, { 1 }, { "a" }, { 1 }, { 1 } },
		{ "Skills=health=1.9", { "health" }, { 1 }, { 1 }, { "health" }, { 1.9F }, { 1.9F } },
		{ "skills=   ", {}, {}, {}, {}, {}, {} },
		{ "skills=a = 2 ~ 3 junk b=4~x;c=5", { "a", "b", "c" }, { 2, 4, 5 }, { 3, 4, 5 }, { "a", "b", "c" }, { 2, 4, 5 },
			{ 3, 4, 5 } },
		{ "skills=a=1.5.3", { "a" }, { 1 }, { 1 }, { "a" }, { 1.5F }, { 1.5F } },
		// An unreadable number leaves its item out and the list goes on.
		{ "skills=a=.5,b=.,c=7", { "c" }, { 7 }, { 7 }, { "a", "c" }, { 0.5F, 7 }, { 0.5F, 7 } },
		{ "skills=a=99999999999~1,b=1~3000000000,c=2", { "c" }, { 2 }, { 2 }, { "a", "b", "c" }, { 99999999999.0F, 1, 2 },
			{ 1, 3000000000.0F, 2 } },
		{ "skills=a=1" + std::string(40, '0') + ",b=0." + std::string(50, '0') + "1,c=1", { "b", "c" }, { 0, 1 }, { 0, 1 },
			{ "c" }, { 1 }, { 1 } },
		// A float of 64 characters or more is read from a copy of its own; 63 is the longest the buffer holds.
		{ "skills=a=55." + std::string(70, '0') + ",b=1~2." + std::string(62, '0') + ",c=3." + std::string(61, '0'), { "a", "b", "c" },
			{ 55, 1, 3 }, { 55, 2, 3 }, { "a", "b", "c" }, { 55, 1, 3 }, { 55, 2, 3 } },
	};
	for (const Case& c : cases) {
		// The lists start with one entry each, to show that the ranged extractors append to what
		// is there.
		Strings names{ "kept" };
		std::vector<std::int32_t> intMinima{ -1 };
		std::vector<std::int32_t> intMaxima{ -1 };
		ExtractRangedIntList(c.line, kRanged, names, intMinima, intMaxima);
		Strings floatNames{ "kept" };
		std::vector<float> floatMinima{ -1 };
		std::vector<float> floatMaxima{ -1 };
		ExtractRangedFloatList(c.line, kRanged, floatNames, floatMinima, floatMaxima);

		// Takes the expected list by value, so the extra entry goes into a copy and the table
		// stays unchanged. The auto parameters let it serve strings, integers and floats.
		const auto withKept = [](auto expected, auto kept) {
			expected.insert(expected.begin(), kept);
			return expected;
		};
		EXPECT_EQ(names, withKept(c.names, std::string("kept"))) << c.line;
		EXPECT_EQ(intMinima, withKept(c.intMinima, -1)) << c.line;
		EXPECT_EQ(intMaxima, withKept(c.intMaxima, -1)) << c.line;
		EXPECT_EQ(floatNames, withKept(c.floatNames, std::string("kept"))) << c.line;
		EXPECT_EQ(floatMinima, withKept(c.floatMinima, -1.0F)) << c.line;
		EXPECT_EQ(floatMaxima, withKept(c.floatMaxima, -1.0F)) << c.line;
	}
}

TEST(ParseComparison, Cases)
{
	// A match gives the number first and the operator second. It may sit anywhere in the text, so
	// "x>3y" gives 3 and ">", and "=>5" drops the leading equals sign. Whitespace may stand
	// between the two, but a minus sign may not: "> -5" comes back whole, like "12". The cases
	// without a digit give "none".
	const std::vector<std::pair<std::string, Strings>> cases{
		{ "<5", { "5", "<" } },
		{ "< 5", { "5", "<" } },
		{ "<=5", { "5", "<=" } },
		{ ">= 10", { "10", ">=" } },
		{ "x>3y", { "3", ">" } },
		{ "<\v\t7", { "7", "<" } },
		{ "=>5", { "5", ">" } },
		{ "> -5", { "> -5" } },
		{ "12", { "12" } },
		{ "=5", { "=5" } },
		{ "abc", { "none" } },
		{ ">", { "none" } },
		{ "", { "none" } },
	};
	for (const auto& [value, expected] : cases) EXPECT_EQ(ParseComparison(value), expected) << value;
}

TEST(TextFunctions, TrimSpaces)
{
	// Only the space character is trimmed, so tabs stay, and a text of nothing but spaces comes
	// back unchanged.
	const std::vector<std::pair<std::string, std::string>> cases{
		{ "  a b  ", "a b" }, { "   ", "   " }, { "", "" }, { "\ta\t", "\ta\t" }, { " \tx ", "\tx" },
	};
	for (const auto& [text, expected] : cases) EXPECT_EQ(TrimSpaces(text), expected) << '"' << text << '"';
}

TEST(TextFunctions, TrimWhitespaceInPlace)
{
	// All six ASCII whitespace characters go, but the byte 0xA0 stays. Blank text becomes empty
	// here, the opposite of TrimSpaces.
	const std::vector<std::pair<std::string, std::string>> cases{
		{ " \t\n\v\f\ra b\r\f\v\n\t ", "a b" }, { " \t ", "" }, { "", "" }, { "\xA0x\xA0", "\xA0x\xA0" },
	};
	// Copies the pair instead of referring to it, because the function changes its argument and
	// the table is const.
	for (auto [text, expected] : cases) {
		TrimWhitespaceInPlace(text);
		EXPECT_EQ(text, expected);
	}
	const std::string blanks = "  ";
	// With only blanks in the range, the search from the front stops at the end and the search
	// from the back stops at the beginning.
	EXPECT_EQ(FirstNonSpace(blanks.data(), blanks.data() + 2), blanks.data() + 2);
	EXPECT_EQ(EndOfNonSpace(blanks.data(), blanks.data() + 2), blanks.data());
}

TEST(TextFunctions, LowercaseAndSlashes)
{
	EXPECT_EQ(LowercaseCopy("Iron Sword"), "iron sword");
	// The characters @ and [ stand just outside A to Z in ASCII, so they catch a range check that
	// is off by one. Bytes above 0x7F are left alone.
	EXPECT_EQ(LowercaseCopy("\xC9\xDE[@Z]"), "\xC9\xDE[@z]");

	std::string text = "ABC\xC0";
	// The third argument is where the output goes; passing the start of the input converts the
	// text in place.
	LowercaseInPlace(text.begin(), text.end(), text.begin());
	EXPECT_EQ(text, "abc\xC0");
	char raw[] = "MiXeD";
	// The length of 5 leaves out the terminating NUL, which EXPECT_STREQ still needs.
	LowercaseInPlace(raw, raw + 5, raw);
	EXPECT_STREQ(raw, "mixed");

	// In a raw string each backslash is a character of its own, so the doubled one becomes two
	// slashes and is not merged into one.
	EXPECT_EQ(BackslashesToSlashes(R"(meshes\weapons\\x.nif)"), "meshes/weapons//x.nif");
}
}
}
