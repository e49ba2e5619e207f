// Whole records against the std::regex oracle: every patcher's line parser
// (its key table, the one pass that finds all its keys, the extractors as the
// parser calls them) must give each member exactly what the reference
// extractor gives for that key, on lines made from the record's own keys.
#include "reference/differential.h"
#include "reference/extractors_reference.h"
#include "utility/parsing/instruction.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ammo/ammo.h"
#include "armor/armor.h"
#include "book/book.h"
#include "cell/cell.h"
#include "container/container.h"
#include "enchantment/enchantment.h"
#include "encounterzone/encounterzone.h"
#include "faction/faction.h"
#include "formlist/formlist.h"
#include "ingestible/ingestible.h"
#include "ingredient/ingredient.h"
#include "leveledlist/leveledlist.h"
#include "location/location.h"
#include "magiceffect/magiceffect.h"
#include "misc/misc.h"
#include "movetype/movetype.h"
#include "npc/npc.h"
#include "outfit/outfit.h"
#include "projectile/projectile.h"
#include "race/race.h"
#include "recipe/recipe.h"
#include "reference/reference.h"
#include "scroll/scroll.h"
#include "soulgem/soulgem.h"
#include "spell/spell.h"
#include "weapon/weapon.h"

namespace unit_record_parser_differential_test
{
namespace
{

namespace
{
	void CompareGrammarKeys(const NPC::patch_instruction& record, const std::string& line);
	template <class Record>
	void CompareAttackDataKeys(const Record& record, const std::string& line);
	template <class Record>
	void CompareFormPairs(const Record& record, const std::string& line);
	void CompareAnyCaseSingles(const LEVELEDLIST::line_content& record, const std::string& line);

	struct RecordRow
	{
		const char* name;
		// Parses the line; a record with keys of grammars of their own also
		// compares their members with the reference grammars.
		void (*parse)(const std::string& line);
		// The keys of those grammars, for the generated lines.
		std::vector<std::string> grammarKeys = {};
	};

	const RecordRow kRecords[] = {
		{ "ammo", [](const std::string& line) { static_cast<void>(AMMO::create_patch_instruction(line)); } },
		{ "weapon", [](const std::string& line) { static_cast<void>(WEAPON::create_patch_instruction(line)); } },
		{ "armor", [](const std::string& line) { static_cast<void>(ARMOR::create_patch_instruction(line)); } },
		{ "npc", [](const std::string& line) { CompareGrammarKeys(NPC::create_patch_instruction(line), line); },
			{ "levelRange", "factionsToAdd", "objectsToAdd", "attackDataToAdd", "attackDataToChange" } },
		{ "race", [](const std::string& line) { static_cast<void>(RACE::create_patch_instruction(line)); } },
		{ "misc", [](const std::string& line) { static_cast<void>(MISC::create_patch_instruction(line)); } },
		{ "soulGem", [](const std::string& line) { static_cast<void>(SOULGEM::create_patch_instruction(line)); } },
		{ "book", [](const std::string& line) { static_cast<void>(BOOK::create_patch_instruction(line)); } },
		{ "raceHook", [](const std::string& line) { CompareAttackDataKeys(RACE::create_patch_instruction_hook(line), line); },
			{ "attackDataToAdd", "attackDataToChange" } },
		{ "reference", [](const std::string& line) { static_cast<void>(REFERENCE::create_patch_instruction(line)); } },
		{ "spell", [](const std::string& line) { static_cast<void>(SPELL::create_patch_instruction(line)); } },
		{ "scroll", [](const std::string& line) { static_cast<void>(SCROLL::create_patch_instruction(line)); } },
		{ "outfit", [](const std::string& line) { CompareFormPairs(OUTFIT::create_patch_instruction(line), line); }, { "formsToReplace" } },
		{ "container", [](const std::string& line) { static_cast<void>(CONTAINER::create_patch_instruction(line)); } },
		{ "formList", [](const std::string& line) { CompareFormPairs(FORMLIST::create_patch_instruction(line), line); }, { "formsToReplace" } },
		{ "leveledList", [](const std::string& line) { CompareAnyCaseSingles(LEVELEDLIST::create_patch_instruction(line), line); },
			{ "noFilterLL", "noFilterLLNPC" } },
		{ "projectile", [](const std::string& line) { static_cast<void>(PROJECTILE::create_patch_instruction(line)); } },
		{ "faction", [](const std::string& line) { static_cast<void>(FACTION::create_patch_instruction(line)); } },
		{ "constructibleObject", [](const std::string& line) { static_cast<void>(COBJ::create_patch_instruction(line)); } },
		{ "movementType", [](const std::string& line) { static_cast<void>(MOVETYPE::create_patch_instruction(line)); } },
		{ "enchantment", [](const std::string& line) { static_cast<void>(ENCH::create_patch_instruction(line)); } },
		{ "ingestible", [](const std::string& line) { static_cast<void>(ALCH::create_patch_instruction(line)); } },
		{ "ingredient", [](const std::string& line) { static_cast<void>(INGR::create_patch_instruction(line)); } },
		{ "magicEffect", [](const std::string& line) { static_cast<void>(MGEF::create_patch_instruction(line)); } },
		{ "cell", [](const std::string& line) { static_cast<void>(CELL::create_patch_instruction(line)); } },
		{ "location", [](const std::string& line) { static_cast<void>(LOCATION::create_patch_instruction(line)); } },
		{ "encounterzone", [](const std::string& line) { static_cast<void>(ENCOUNTERZONE::create_patch_instruction(line)); } },
	};

	// ---- the extractor set the parser calls during a test ----------------------

	// The key patterns of the record, seen by a set that only records what the parser asks for.
	std::vector<std::string> g_keys;
	// The line the parser is parsing and the differences found so far.
	const std::string* g_line = nullptr;
	std::size_t g_failures = 0;
	// The own extractors, as the parser calls them when no other set is installed.
	const ExtractorSet* g_own = nullptr;

	// Long texts are shown by their start.
	std::string Shown(const std::string& text)
	{
		return reference::Printable(text.size() > 400 ? text.substr(0, 400) + "..." : text);
	}

	std::string KeyText(const std::string& pattern);

	// The clause pattern of a key as the config language writes it, not as the
	// parser's table does: the value up to the next ':', a name or a description
	// between tildes, or, for the three starting-value multipliers, after a blank.
	std::string WrittenPattern(const std::string& parserPattern)
	{
		const std::string key = KeyText(parserPattern);
		if (key == "fullName" || key == "magicItemDescription") return key + R"(\s*=\s*~([^~]+)~)";
		if (key == "startingHealthMult" || key == "startingStaminaMult" || key == "startingMagickaMult") return key + R"(\s*= ([^:]+))";
		return key + R"(\s*=([^:]+))";
	}

	// Each key runs the own extractor and the reference on the member as the
	// earlier keys left it, so keys that share a member are compared too.
	template <class Out, void (*Reference)(const std::string&, const std::string&, Out&, reference::Compile),
		void (*ExtractorSet::*Own)(const LineIndex&, const KeyPattern&, Out&)>
	void Compare(const LineIndex& line, const KeyPattern& key, Out& out)
	{
		Out expected = out;
		Reference(*g_line, WrittenPattern(key.pattern()), expected, reference::Compile::Once);
		(g_own->*Own)(line, key, out);
		if (out == expected || ++g_failures > 10) return;
		ADD_FAILURE() << key.pattern() << "\n  line (" << g_line->size() << " bytes): \"" << Shown(*g_line) << '"'
		              << "\n  parser:    " << Shown(::testing::PrintToString(out))
		              << "\n  reference: " << Shown(::testing::PrintToString(expected));
	}

	// The three parallel lists of a ranged key, compared as one.
	template <class Number>
	struct Ranged
	{
		ValueList names;
		std::vector<Number> minima;
		std::vector<Number> maxima;
		bool operator==(const Ranged&) const = default;
	};

	template <class Number, void (*Reference)(const std::string&, const std::string&, ValueList&, std::vector<Number>&, std::vector<Number>&,
								reference::Compile),
		void (*ExtractorSet::*Own)(const LineIndex&, const KeyPattern&, ValueList&, std::vector<Number>&, std::vector<Number>&)>
	void CompareRanged(const LineIndex& line, const KeyPattern& key, ValueList& names, std::vector<Number>& minima, std::vector<Number>& maxima)
	{
		Ranged<Number> expected{ names, minima, maxima };
		Reference(*g_line, WrittenPattern(key.pattern()), expected.names, expected.minima, expected.maxima, reference::Compile::Once);
		(g_own->*Own)(line, key, names, minima, maxima);
		if ((Ranged<Number>{ names, minima, maxima } == expected) || ++g_failures > 10) return;
		ADD_FAILURE() << key.pattern() << "\n  line (" << g_line->size() << " bytes): \"" << Shown(*g_line) << '"'
		              << "\n  parser:    " << Shown(::testing::PrintToString(names))
		              << "\n  reference: " << Shown(::testing::PrintToString(expected.names));
	}

	const ExtractorSet kComparing{
		Compare<std::string, reference::ExtractSingleValue, &ExtractorSet::single>,
		Compare<ValueList, reference::ExtractValueList, &ExtractorSet::list>,
		Compare<ValueList, reference::ExtractValueListReplacing, &ExtractorSet::listReplacing>,
		Compare<TupleList, reference::ExtractTupleList, &ExtractorSet::tuples>,
		CompareRanged<std::int32_t, reference::ExtractRangedIntList, &ExtractorSet::rangedInts>,
		CompareRanged<float, reference::ExtractRangedFloatList, &ExtractorSet::rangedFloats>,
		nullptr,
	};

	// A member of a grammar key against the reference grammar's result.
	template <class T>
	void SameMember(const T& actual, const T& expected, const char* what, const std::string& line)
	{
		if (actual == expected || ++g_failures > 10) return;
		ADD_FAILURE() << what << "\n  line (" << line.size() << " bytes): \"" << Shown(line) << '"'
		              << "\n  parser:    " << Shown(::testing::PrintToString(actual))
		              << "\n  reference: " << Shown(::testing::PrintToString(expected));
	}

	// The members of the NPC record's grammar keys against the reference grammars.
	void CompareGrammarKeys(const NPC::patch_instruction& record, const std::string& line)
	{
		auto same = [&](const auto& actual, const auto& expected, const char* what) { SameMember(actual, expected, what, line); };
		std::vector<std::string> range(2);
		reference::ExtractLevelRange(line, R"(levelRange\s*=\s*(\d+)\s*~\s*(\d+))", range[0], range[1]);
		same(std::vector<std::string>{ record.levelRangeMin, record.levelRangeMax }, range, "levelRange");
		Ranged<float> factions;
		reference::ExtractRankedForms(line, R"(factionsToAdd\s*=([^:]+))", reference::kRankedFormItem, factions.names, factions.minima, factions.maxima);
		same(Ranged<float>{ record.factionsToAdd, record.factionsToAddMinRanks, record.factionsToAddMaxRanks }, factions, "factionsToAdd");
		std::vector<std::string> objects;
		std::vector<std::string> counts;
		reference::ExtractItemPairs(line, R"(objectsToAdd\s*=([^:]+))", reference::kFormCountItem, objects, counts);
		same(record.objectsToAdd, objects, "objectsToAdd");
		same(record.objectsToAddCounts, counts, "objectsToAddCounts");
		CompareAttackDataKeys(record, line);
	}

	// The attack-data members of a record against the reference grammar.
	template <class Record>
	void CompareAttackDataKeys(const Record& record, const std::string& line)
	{
		for (const auto& [key, member] : { std::pair{ R"(attackDataToAdd\s*=([^:]+))", &record.attackDataToAdd },
				 std::pair{ R"(attackDataToChange\s*=([^:]+))", &record.attackDataToChange } }) {
			AttackDataList expected;
			reference::ExtractAttackDataList(line, key, expected);
			if (*member == expected || ++g_failures > 10) continue;
			ADD_FAILURE() << key << "\n  line (" << line.size() << " bytes): \"" << Shown(line) << '"'
			              << "\n  parser:    " << Shown(::testing::PrintToString(*member))
			              << "\n  reference: " << Shown(::testing::PrintToString(expected));
		}
	}

	// The pairs of formsToReplace against the reference grammar.
	template <class Record>
	void CompareFormPairs(const Record& record, const std::string& line)
	{
		ValueList replaced;
		ValueList replacements;
		reference::ExtractItemPairs(line, R"(formsToReplace\s*=([^:]+))", reference::kFormPairItem, replaced, replacements);
		SameMember(record.formsToReplace, replaced, "formsToReplace", line);
		SameMember(record.formsToReplaceWith, replacements, "formsToReplace replacements", line);
	}

	// The leveled list record's single values whose keys match in any letter case.
	void CompareAnyCaseSingles(const LEVELEDLIST::line_content& record, const std::string& line)
	{
		for (const auto& [key, member] : { std::pair{ R"(noFilterLL\s*=([^:]+))", &record.noFilterLL },
				 std::pair{ R"(noFilterLLNPC\s*=([^:]+))", &record.noFilterLLNPC } }) {
			std::string expected;
			reference::ExtractSingleValueAnyCase(line, key, expected);
			if (*member == expected || ++g_failures > 10) continue;
			ADD_FAILURE() << key << "\n  line (" << line.size() << " bytes): \"" << Shown(line) << '"'
			              << "\n  parser:    " << Shown(*member) << "\n  reference: " << Shown(expected);
		}
	}

	template <class Out>
	void Remember(const LineIndex&, const KeyPattern& key, Out&)
	{
		g_keys.push_back(key.pattern());
	}

	template <class Number>
	void RememberRanged(const LineIndex&, const KeyPattern& key, ValueList&, std::vector<Number>&, std::vector<Number>&)
	{
		g_keys.push_back(key.pattern());
	}

	const ExtractorSet kRecording{ Remember<std::string>, Remember<ValueList>, Remember<ValueList>, Remember<TupleList>,
		RememberRanged<std::int32_t>, RememberRanged<float>, nullptr };

	class RecordParserDifferential : public ::testing::TestWithParam<RecordRow>
	{
	protected:
		void SetUp() override
		{
			g_own = &InstructionExtractors();
			g_keys.clear();
			SetInstructionExtractors(&kRecording);
			GetParam().parse("");
			g_keys.insert(g_keys.end(), GetParam().grammarKeys.begin(), GetParam().grammarKeys.end());
			SetInstructionExtractors(&kComparing);
			g_failures = 0;
		}
		void TearDown() override
		{
			SetInstructionExtractors(nullptr);
			g_line = nullptr;
		}

		void Parse(const std::string& line)
		{
			g_line = &line;
			GetParam().parse(line);
		}
	};

	// ---- lines made from the record's keys ----------------------------------------

	// The literal key of a pattern: its leading word characters.
	std::string KeyText(const std::string& pattern)
	{
		std::size_t end = 0;
		while (end < pattern.size() && (std::isalnum(static_cast<unsigned char>(pattern[end])) || pattern[end] == '_')) ++end;
		return pattern.substr(0, end);
	}

	class LineMaker
	{
	public:
		LineMaker(const std::vector<std::string>& patterns, std::uint32_t seed) : random_(seed)
		{
			for (const std::string& pattern : patterns)
				if (const std::string text = KeyText(pattern); !text.empty()) keys_.push_back(text);
		}

		std::string Line(std::size_t clauses)
		{
			std::string line;
			for (std::size_t i = 0; i < clauses; ++i) {
				if (i > 0) line += Pick({ ":", ":", ":", "", " : ", "::", "," });
				Clause(line);
			}
			return line;
		}

		// Nothing but keys, '=', ':', '~', ',' and blanks: the keys' own text.
		std::string KeysOnly(std::size_t pieces)
		{
			std::string line;
			for (std::size_t i = 0; i < pieces; ++i) line += Chance(1, 2) ? Key() : Pick({ "=", ":", "~", ",", " ", "=~", "~:" });
			return line;
		}

	private:
		std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
		bool Chance(std::size_t in, std::size_t of) { return Below(of) < in; }
		std::string Pick(std::initializer_list<const char*> from) { return *(from.begin() + Below(from.size())); }

		// A key of the record, often bent: another letter case, the tail of a
		// longer word, a key glued to another, one byte short.
		std::string Key()
		{
			std::string key = keys_[Below(keys_.size())];
			switch (Below(12)) {
			case 0:
				for (char& c : key)
					if (Chance(1, 3) && std::isalpha(static_cast<unsigned char>(c))) c = static_cast<char>(c ^ 0x20);
				break;
			case 1: key = "un" + key; break;
			case 2: key = keys_[Below(keys_.size())] + key; break;
			case 3: key += keys_[Below(keys_.size())]; break;
			case 4: key.pop_back(); break;
			case 5: key += Pick({ "Mult", "Or", "Excluded", "ToAdd", "s" }); break;
			default: break;
			}
			return key;
		}

		void Blanks(std::string& line)
		{
			for (std::size_t n = Below(3); n > 0; --n) line += Pick({ " ", " ", "\t", "\r", "\v", "\xA0" });
		}

		std::string Item()
		{
			return Pick({ "Skyrim.esm|12EB7", "none", "None", "", " ", "Iron Arrow", "5", "1.5", "-2", ".", "A~b~1", "x=y", "\xC9p\xE9",
				"WeapMaterialIron", "0x00012EB7", "nonplayable", "Skyrim.esm|1BCC0=2~5", "Skyrim.esm | 0x12EB7=.", "10 ~ 20",
				"key=bash~damagemult=2", "Skyrim.esm|0001BCC0=Skyrim.esm|00012EB7", "Skyrim.esm|00001BCC0=Skyrim.esm|000012EB7",
				"Skyrim.esm|0001BCC0=3~4" });
		}

		void Clause(std::string& line)
		{
			line += Key();
			Blanks(line);
			if (!Chance(1, 15)) line += '=';
			if (Chance(1, 2)) Blanks(line);
			switch (Below(6)) {
			case 0:  // tilde-quoted, sometimes unclosed or empty
				line += '~';
				if (!Chance(1, 6)) line += Pick({ "Iron: Sword", "a", "none", " x ", "=" });
				if (!Chance(1, 5)) line += '~';
				break;
			case 1:  // no value at all
				break;
			default:  // list, tuple or single items
				for (std::size_t n = Below(4); n > 0; --n) {
					line += Item();
					line += Pick({ ",", ",", ", ", "~", ",,", " ,", "=" });
				}
				line += Item();
				break;
			}
		}

		std::mt19937 random_;
		std::vector<std::string> keys_;
	};
}

TEST_P(RecordParserDifferential, GeneratedLinesMatchTheOracle)
{
	ASSERT_FALSE(g_keys.empty());
	LineMaker maker(g_keys, 20240611);
	for (int i = 0; i < 1500 && g_failures == 0; ++i) {
		Parse(i % 4 == 3 ? maker.KeysOnly(1 + static_cast<std::size_t>(i % 40)) : maker.Line(1 + static_cast<std::size_t>(i % 25)));
	}
	Parse("");
	Parse("   ");
	EXPECT_EQ(g_failures, 0U);
}

TEST_P(RecordParserDifferential, LongLinesMatchTheOracle)
{
	LineMaker maker(g_keys, 7);
	reference::RunWithLargeStack([&] {
		Parse(maker.Line(3000));
		Parse(maker.KeysOnly(20000));
		// One clause whose value runs for tens of kilobytes.
		std::string line = maker.Line(2) + std::string(50000, ',') + maker.Line(200);
		Parse(line);
	});
	EXPECT_EQ(g_failures, 0U);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordParserDifferential, ::testing::ValuesIn(kRecords),
	[](const ::testing::TestParamInfo<RecordRow>& row) { return std::string(row.param.name); });
}
}
