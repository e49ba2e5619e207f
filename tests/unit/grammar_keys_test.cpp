// Keys with grammars of their own and ranged lists, through a record's line
// parser as the patchers use them: one record holding every kind.
#include <gtest/gtest.h>

#include "utility/parsing/grammar_keys.h"
#include "utility/parsing/instruction.h"

namespace unit_grammar_keys_test
{
namespace
{

namespace
{
	// Target of one parsed line. The lists filled by one key run in parallel: index i of factions,
	// factionMinima and factionMaxima describes the same item, so a rejected item has to be
	// missing from all of them.
	struct Record
	{
		ValueList factions;
		std::vector<float> factionMinima;
		std::vector<float> factionMaxima;
		ValueList objects;
		ValueList objectCounts;
		ValueList replaced;
		ValueList replacements;
		// Level bounds stay text, and both read "none" when the line holds no complete range.
		std::string levelMinimum;
		std::string levelMaximum;
		AttackDataList attackData;
		ValueList skills;
		std::vector<std::int32_t> skillMinima;
		std::vector<std::int32_t> skillMaxima;
		ValueList stats;
		std::vector<float> statMinima;
		std::vector<float> statMaxima;
	};

	// Returns a new Record for each line, so nothing from an earlier case carries over into the
	// next.
	Record Parse(const std::string& line)
	{
		using R = Record;
		using Key = InstructionKey<R>;
		// Built on the first call and reused afterwards. The [^:]+ captures end a key's value at
		// the next colon and need at least one character, so a key with nothing after its equals
		// sign does not match.
		static const InstructionParser<R> parser{
			grammar::RankedForms(&R::factions, &R::factionMinima, &R::factionMaxima, "factionsToAdd\\s*=([^:]+)"),
			grammar::ItemPairs(&R::objects, &R::objectCounts, "objectsToAdd\\s*=([^:]+)", kFormCountItem),
			grammar::ItemPairs(&R::replaced, &R::replacements, "formsToReplace\\s*=([^:]+)", kFormPairItem),
			grammar::LevelRange(&R::levelMinimum, &R::levelMaximum, "levelRange\\s*=\\s*(\\d+)\\s*~\\s*(\\d+)"),
			grammar::AttackData(&R::attackData, "attackDataToAdd\\s*=([^:]+)"),
			Key::RangedInts(&R::skills, &R::skillMinima, &R::skillMaxima, "changeSkills\\s*=([^:]+)"),
			Key::RangedFloats(&R::stats, &R::statMinima, &R::statMaxima, "changeStats\\s*=([^:]+)"),
		};
		return parser.Parse(line);
	}

	using Texts = std::vector<std::string>;
	using Floats = std::vector<float>;
	using Ints = std::vector<std::int32_t>;
}

// A single rank fills both bounds: 2~5 gives 2 and 5, while 1 gives 1 and 1. Spaces around the bar
// stay in the identifier, those before the equals sign do not.
TEST(GrammarKeys, RankedFormsTakeOnlyPluginIdentifiersWithAReadableRank)
{
	const struct
	{
		const char* line;
		Texts factions;
		Floats minima;
		Floats maxima;
	} cases[] = {
		{ "factionsToAdd=Skyrim.esm|1BCC0=2~5, Skyrim.esm|1BCC1=1", { "Skyrim.esm|1BCC0", "Skyrim.esm|1BCC1" }, { 2, 1 }, { 5, 1 } },
		{ "FACTIONSTOADD = Skyrim.esm | 1BCC0 = 1.5 : weight=2", { "Skyrim.esm | 1BCC0" }, { 1.5F }, { 1.5F } },
		{ "factionsToAdd=CrimeFactionWhiterun=1", {}, {}, {} },
		{ "factionsToAdd=Skyrim.esm|0x0001BCC0=1", {}, {}, {} },
		// A rank that is no finite float leaves its item out of all three lists.
		{ "factionsToAdd=A.esp|1=.,B.esp|2=3~.,C.esp|3=4", { "C.esp|3" }, { 4 }, { 4 } },
		{ "factionsToAdd=A.esp|1=99999999999999999999999999999999999999999,B.esp|2=1", { "B.esp|2" }, { 1 }, { 1 } },
	};
	for (const auto& c : cases) {
		const Record r = Parse(c.line);
		// The rows share these assertions, so the line is printed to tell which one failed.
		EXPECT_EQ(r.factions, c.factions) << c.line;
		EXPECT_EQ(r.factionMinima, c.minima) << c.line;
		EXPECT_EQ(r.factionMaxima, c.maxima) << c.line;
	}
}

TEST(GrammarKeys, PairsKeepTheirTextAsMatched)
{
	Record r = Parse("objectsToAdd=Skyrim.esm|F=100,Skyrim.esm|A=3");
	EXPECT_EQ(r.objects, (Texts{ "Skyrim.esm|F", "Skyrim.esm|A" }));
	EXPECT_EQ(r.objectCounts, (Texts{ "100", "3" }));
	// Spaces beside a comma are kept, in the object's text as well as in the count ("100 ").
	r = Parse("objectsToAdd=  Skyrim.esm|F=100 , Skyrim.esm|A=3");
	EXPECT_EQ(r.objects, (Texts{ "  Skyrim.esm|F", " Skyrim.esm|A" }));
	EXPECT_EQ(r.objectCounts, (Texts{ "100 ", "3" }));

	// At most eight characters of the second ID are taken, so 123456789 becomes 12345678 and the 9
	// is dropped.
	r = Parse("formsToReplace=A.esp|1=B.esp|2,A.esp|3 = B.esp|123456789:objectsToAdd=");
	EXPECT_EQ(r.replaced, (Texts{ "A.esp|1", "A.esp|3" }));
	EXPECT_EQ(r.replacements, (Texts{ "B.esp|2", "B.esp|12345678" }));
	EXPECT_TRUE(r.objects.empty());
	// A first side whose ID part is longer than eight characters yields no pair;
	// an editor ID neither.
	r = Parse("formsToReplace=A.esp|0x00000001=B.esp|2,IronSword=B.esp|3");
	EXPECT_TRUE(r.replaced.empty());
	EXPECT_TRUE(r.replacements.empty());
}

// Digits must follow the equals sign directly or after spaces, so -1~5 fails. A failed match does
// not end the search: 5~x is passed over and the later 6~7 is taken.
TEST(GrammarKeys, LevelRangeIsTwoNumbersOrNone)
{
	const struct
	{
		const char* line;
		const char* minimum;
		const char* maximum;
	} cases[] = {
		{ "levelRange=10~20", "10", "20" },
		{ "levelRange = 10 ~ 20:level=3", "10", "20" },
		{ "LEVELRANGE=3~4", "3", "4" },
		{ "levelRange=10", "none", "none" },
		{ "levelRange=-1~5", "none", "none" },
		{ "levelRange=5~x:levelRange=6~7", "6", "7" },
		{ "", "none", "none" },
	};
	for (const auto& c : cases) {
		const Record r = Parse(c.line);
		EXPECT_EQ(r.levelMinimum, c.minimum) << c.line;
		EXPECT_EQ(r.levelMaximum, c.maximum) << c.line;
	}
}

// Commas separate items, tildes parts and equals signs texts. A lone comma therefore gives two
// items, each with one part holding one empty text. Texts around an equals sign are trimmed, but a
// part of blanks alone keeps them.
TEST(GrammarKeys, AttackDataSplitsItemsPartsAndTexts)
{
	using Items = AttackDataList;
	const struct
	{
		const char* line;
		Items items;
	} cases[] = {
		{ "attackDataToAdd=key=bash~damagemult=2 , key=power", { { { "key", "bash" }, { "damagemult", "2" } }, { { "key", "power" } } } },
		{ "attackDataToAdd=setflags=bashattack=powerattack", { { { "setflags", "bashattack", "powerattack" } } } },
		{ "attackDataToAdd=,", { { { "" } }, { { "" } } } },
		{ "attackDataToAdd=:weight=1", {} },
		{ "attackDataToAdd= key =  ~  ", { { { "key", "" }, { "  " } } } },
	};
	for (const auto& c : cases) {
		EXPECT_EQ(Parse(c.line).attackData, c.items) << c.line;
	}
}

// A single value sets both bounds, so block=5 gives 5 and 5. The skills end after block: x=.5 and
// none=1 are not taken, and neither is the well-formed sneak=3 behind them. The colon then starts
// the stats, whose fractions are kept.
TEST(GrammarKeys, RangedListsAreAKeyKind)
{
	const Record r = Parse("changeSkills=onehanded=10~20,block=5,x=.5,none=1,sneak=3:changeStats=health=1.9, magicka = 2 ~ 3.5");
	EXPECT_EQ(r.skills, (Texts{ "onehanded", "block" }));
	EXPECT_EQ(r.skillMinima, (Ints{ 10, 5 }));
	EXPECT_EQ(r.skillMaxima, (Ints{ 20, 5 }));
	EXPECT_EQ(r.stats, (Texts{ "health", "magicka" }));
	EXPECT_EQ(r.statMinima, (Floats{ 1.9F, 2.0F }));
	EXPECT_EQ(r.statMaxima, (Floats{ 1.9F, 3.5F }));
}
}
}
