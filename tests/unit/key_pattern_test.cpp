// Compiled key patterns: grammar patterns through FindGroups, the process-wide
// cache, patterns the translation refuses, and lines of a megabyte.
#include "utility/parsing/extractors.h"
#include "utility/parsing/key_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace unit_key_pattern_test
{
namespace
{

namespace
{
	// Both numbers are required, so a lone "levelRange=5" is no match.
	const std::string kLevelRange = R"(levelRange\s*=\s*(\d+)\s*~\s*(\d+))";
	// The last group is optional and may be absent from a match. The part after the bar takes one
	// to eight letters or digits, and [\d.]+ also accepts a bare dot.
	const std::string kFactionItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)";
	const std::string kObjectItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+))";
	const std::string kRangedItem = R"((\w+)\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)";

	// Every successive match from the start, without overlap, as texts; a
	// group that did not take part is "<absent>".
	std::vector<std::vector<std::string>> AllMatches(const std::string& pattern, KeyCase keyCase, const std::string& text)
	{
		const KeyPattern& key = KeyPattern::Get(pattern, keyCase);
		std::vector<std::vector<std::string>> matches;
		std::vector<std::string_view> groups;
		// FindGroups refills groups on each round and returns false when nothing is left. The loop
		// ends only because these patterns cannot match empty text: an empty match would leave
		// from where it was.
		for (std::size_t from = 0; key.FindGroups(text, from, groups);) {
			std::vector<std::string>& match = matches.emplace_back();
			// Group 0 is the whole match, so the texts start at 1. A null data pointer marks a
			// group that took no part, which an empty view alone would not tell.
			for (std::size_t i = 1; i < groups.size(); ++i)
				match.push_back(groups[i].data() ? std::string(groups[i]) : "<absent>");
			// The views point into text, so pointer difference gives the offset. In "a=1~2,b = 3"
			// the first match starts at 0 with size 5, and the next search begins at the comma.
			from = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
		}
		return matches;
	}
}

TEST(KeyPattern, GrammarsThroughFindGroups)
{
	using Matches = std::vector<std::vector<std::string>>;
	struct Case
	{
		// A reference is enough because the pattern strings live at namespace scope and outlast
		// the table.
		const std::string& pattern;
		std::string text;
		Matches expected;
	};
	// "\v" counts as white space for \s, so "5 ~\v10" still matches. A candidate that fails, such
	// as "levelRange=5~x", does not stop the search for a later one. For kObjectItem, [^,]+ also
	// takes "=", so the first item carries the key "objectsToAdd=" in its group, and the value "2
	// " keeps its blank.
	const std::vector<Case> cases{
		{ kLevelRange, "x:LEVELRANGE = 5 ~\v10:levelRange=1~2", { { "5", "10" }, { "1", "2" } } },
		{ kLevelRange, "levelRange=5:levelRange=-1~5:levelRange=5~x", {} },
		{ kLevelRange, "levelRange=5~x:levelRange=3~4", { { "3", "4" } } },
		{ kRangedItem, "a=1~2,b = 3 x=.", { { "a", "1", "2" }, { "b", "3", "<absent>" }, { "x", ".", "<absent>" } } },
		// An ID part of ten characters, an editor ID and an item without rank
		// are passed over; an identifier after ", " keeps its blank.
		{ kFactionItem, "Skyrim.esm|12EB7=2~3,Skyrim.esm|0x00012EB7=1,Keyword=4,a.esp|FF,a.esp | ff = 0.5, b.esp|1=.",
			{ { "Skyrim.esm|12EB7", "2", "3" }, { "a.esp | ff", "0.5", "<absent>" }, { " b.esp|1", ".", "<absent>" } } },
		{ kObjectItem, "objectsToAdd=  Skyrim.esm|F=2 ,x.esp|A=1",
			{ { "objectsToAdd=  Skyrim.esm|F", "2 " }, { "x.esp|A", "1" } } },
	};
	for (const Case& c : cases) EXPECT_EQ(AllMatches(c.pattern, KeyCase::Ignored, c.text), c.expected) << c.text;

	std::vector<std::string_view> groups;
	EXPECT_FALSE(KeyPattern::Get(kLevelRange, KeyCase::Sensitive).FindGroups("LevelRange=1~2", 0, groups));
	// The only match begins at offset 0; from offset 1 the key has already lost its first letter.
	EXPECT_FALSE(KeyPattern::Get(kLevelRange, KeyCase::Ignored).FindGroups("levelRange=1~2", 1, groups));
	// The text has 14 characters. A start beyond its end is a plain miss.
	EXPECT_FALSE(KeyPattern::Get(kLevelRange, KeyCase::Ignored).FindGroups("levelRange=1~2", 99, groups));
}

TEST(KeyPattern, CommonShapesThroughFindGroups)
{
	const KeyPattern& key = KeyPattern::Get(R"(fullName\s*=\s*~([^~]+)~)", KeyCase::Ignored);
	const std::string line = "fullName=~A~:FULLNAME \t= ~B: c~:x";
	std::vector<std::string_view> groups;
	// Starting at 1 cuts into the first fullName, so the second clause must be the one found.
	ASSERT_TRUE(key.FindGroups(line, 1, groups));
	ASSERT_EQ(groups.size(), 2U);
	EXPECT_EQ(groups[0], "FULLNAME \t= ~B: c~");
	// The view must point into the line itself: "fullName=~A~:" takes 13 characters, so the match
	// starts at offset 13.
	EXPECT_EQ(groups[0].data(), line.data() + 13);
	EXPECT_EQ(groups[1], "B: c");
}

TEST(KeyPattern, GetCompilesOncePerTextAndCase)
{
	const std::string pattern = R"(cacheProbe\s*=([^:]+))";
	const KeyPattern& sensitive = KeyPattern::Get(pattern, KeyCase::Sensitive);
	// Addresses are compared, since equal contents would not show that the cache returned the same
	// object.
	EXPECT_EQ(&KeyPattern::Get(pattern, KeyCase::Sensitive), &sensitive);
	// Letter case is part of the cache key, so one text can have two compiled patterns.
	EXPECT_NE(&KeyPattern::Get(pattern, KeyCase::Ignored), &sensitive);
	EXPECT_EQ(sensitive.pattern(), pattern);
	EXPECT_EQ(sensitive.keyCase(), KeyCase::Sensitive);

	// Concurrent first use of the same texts hands every caller the same
	// pattern, and the shared patterns search concurrently.
	constexpr int kThreads = 8;
	// Each thread writes only its own two slots here and its own counter in found, so no lock is
	// needed.
	std::vector<const KeyPattern*> seen(kThreads * 2);
	std::vector<int> found(kThreads);
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&seen, &found, t] {
			// In this file these two texts are used only inside the threads, so their first lookup
			// happens under contention.
			const KeyPattern& shape = KeyPattern::Get(R"(racedProbe\s*=([^:]+))", KeyCase::Ignored);
			const KeyPattern& engine = KeyPattern::Get(R"((racedProbe)\s*~(\d+))", KeyCase::Ignored);
			seen[2 * t] = &shape;
			seen[2 * t + 1] = &engine;
			// The number at the end differs per thread, so a result leaking from another thread's
			// search would fail the comparison with groups[2].
			const std::string line = "RacedProbe=x:racedprobe~" + std::to_string(t);
			std::string_view value;
			std::vector<std::string_view> groups;
			// A pass adds 1 only if both searches succeed with the right texts, so a full run
			// counts 100.
			for (int i = 0; i < 100; ++i)
				found[t] += shape.Find(line, value) && value == "x" && engine.FindGroups(line, 0, groups) &&
				            groups[2] == std::to_string(t);
		});
	// Joining comes before the checks: it makes the threads' writes visible to the main thread and
	// ends all access to the shared vectors.
	for (std::thread& thread : threads) thread.join();
	for (int t = 0; t < kThreads; ++t) {
		EXPECT_EQ(seen[2 * t], seen[0]);
		EXPECT_EQ(seen[2 * t + 1], seen[1]);
		EXPECT_EQ(found[t], 100);
	}
}

TEST(KeyPatternDeathTest, RefusesConstructsItCannotTranslate)
{
	const std::string style = GTEST_FLAG_GET(death_test_style);
	// The threadsafe style runs the binary again for each death check instead of continuing in a
	// bare fork, which is unreliable once threads exist. The flag is global, so the old value is
	// put back at the end.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The refused constructs are an anchor, a lookahead, a word boundary, a doubled quantifier, a
	// capture inside a repeated group, \S inside a class, an unclosed group and an exact count.
	// The range {1,8} in kFactionItem is accepted, unlike x{2}.
	for (const char* pattern : { R"(^key\s*=([^:]+))", R"(key(?=x))", R"(key\b)", R"(a**)", R"((?:(a)|b)+)", R"([\S])",
		     R"((a)", R"(x{2)" })
		EXPECT_DEATH((KeyPattern(pattern, KeyCase::Ignored)), "KeyPattern: .*") << pattern;
	GTEST_FLAG_SET(death_test_style, style);
}

TEST(KeyPattern, LineIndexHoldsEveryEqualsSign)
{
	const LineIndex index("a=b==c=");
	// Offsets are zero-based and ascending, and adjacent signs are listed separately.
	EXPECT_EQ(index.equals(), (std::vector<std::uint32_t>{ 1, 3, 4, 6 }));
	EXPECT_TRUE(LineIndex("").equals().empty());
}

// Lines of a megabyte: no recursion along the line and no quadratic search,
// on the common shapes and on the engine patterns alike.
TEST(KeyPattern, MegabyteLines)
{
	constexpr std::size_t kMegabyte = std::size_t{ 1 } << 20;
	// Whole pieces are appended until the size is reached, so the line may run past a megabyte by
	// less than one piece. Counts below are therefore taken from the line's real size.
	const auto repeat = [](const std::string& piece) {
		std::string line;
		while (line.size() < kMegabyte) line += piece;
		return line;
	};
	const std::string weight = R"(weight\s*=([^:]+))";
	const std::string fullName = R"(fullName\s*=\s*~([^~]+)~)";
	// The blank after "=" is literal here: "startingHealthMult=x" fails on it, and
	// "startingHealthMult= :" fails because no value character follows it.
	const std::string healthMult = R"(startingHealthMult\s*= ([^:]+))";

	const std::string longValue = "weight=" + std::string(kMegabyte, 'x') + ":fullName=~" + std::string(kMegabyte, 'y') + "~";
	std::string single;
	ExtractSingleValue(longValue, weight, single);
	EXPECT_EQ(single.size(), kMegabyte);
	// This overload takes a prepared index and a compiled pattern, where the call above takes
	// plain texts.
	ExtractSingleValue(LineIndex(longValue), KeyPattern::Get(fullName, KeyCase::Sensitive), single);
	EXPECT_EQ(single.size(), kMegabyte);

	const std::string items = "weight=" + repeat("a=1~2,");
	std::vector<std::string> names;
	std::vector<float> minima;
	std::vector<float> maxima;
	ExtractRangedFloatList(items, weight, names, minima, maxima);
	// "weight=" takes 7 characters and each "a=1~2," takes 6. The 174763 pieces needed to pass a
	// megabyte give as many names.
	EXPECT_EQ(names.size(), (items.size() - 7) / 6);
	std::vector<std::vector<std::string>> tuples;
	ExtractTupleList(items, weight, tuples);
	// The list ends in a comma, and what follows it counts as one more tuple, while the ranged
	// list skips it.
	EXPECT_EQ(tuples.size(), names.size() + 1);

	// Lines where every '=' is a candidate that fails late.
	for (const std::string& line : { std::string(kMegabyte, '='), repeat("weight=:"), repeat("fullName=~~"),
		     repeat("fullName= \t"), repeat("startingHealthMult= :"), repeat("startingHealthMult=x"), repeat("weight   "),
		     repeat("levelRange=5~"), repeat("a|b"), std::string(kMegabyte, 'a'), repeat("<"), repeat("9"),
		     std::string(kMegabyte, ' ') }) {
		// One index serves all three patterns, so the line is scanned for "=" once.
		const LineIndex index(line);
		std::string value;
		for (const std::string* pattern : { &weight, &fullName, &healthMult }) {
			ExtractSingleValue(index, KeyPattern::Get(*pattern, KeyCase::Sensitive), value);
			EXPECT_EQ(value, "none") << *pattern << " on " << line.substr(0, 24);
		}
		std::vector<std::string_view> groups;
		for (const std::string* pattern : { &kLevelRange, &kFactionItem, &kObjectItem })
			EXPECT_FALSE(KeyPattern::Get(*pattern, KeyCase::Ignored).FindGroups(line, 0, groups)) << line.substr(0, 24);
		// Only the levelRange line matches: "levelRange=5" is a name with a minimum, and the
		// maximum is optional. No other line here starts with "l".
		EXPECT_EQ(KeyPattern::Get(kRangedItem, KeyCase::Ignored).FindGroups(line, 0, groups), line[0] == 'l');
		// No comparison in any of them: a line with a digit comes back whole.
		const bool digit = line.find_first_of("0123456789") != std::string::npos;
		EXPECT_TRUE(ParseComparison(line) == (digit ? std::vector<std::string>{ line } : std::vector<std::string>{ "none" }))
			<< line.substr(0, 24);
	}
	const std::string digits(kMegabyte, '9');
	// The operand comes first and the operator second.
	EXPECT_EQ(ParseComparison("<" + digits), (std::vector<std::string>{ digits, "<" }));
	// Out of range for both: nothing appended.
	names.clear();
	std::vector<std::int32_t> intMinima;
	std::vector<std::int32_t> intMaxima;
	// The value of k is itself an item, "a=999...", whose number fits neither a 32-bit integer nor
	// a float.
	ExtractRangedIntList("k=a=" + digits, R"(k\s*=([^:]+))", names, intMinima, intMaxima);
	ExtractRangedFloatList("k=a=" + digits, R"(k\s*=([^:]+))", names, minima, maxima);
	// Only names was emptied beforehand; minima and maxima were filled by the earlier call, so
	// their sizes would prove nothing.
	EXPECT_TRUE(names.empty());
}
}
}
