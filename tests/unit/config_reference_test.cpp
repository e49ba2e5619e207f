// The config reference (docs/config) lists, in each patcher's key table,
// exactly the keys that patcher's line parser reads: a key added to, renamed
// in or removed from either side fails here until the two agree.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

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
#include "support/config_reference.h"
#include "utility/seams.h"
#include "weapon/weapon.h"

namespace unit_config_reference_test
{
namespace
{
	using testing_support::ReadReferencePage;
	using testing_support::ReferencePageNames;

	// Each config folder with its line parser.
	struct ParserRow
	{
		const char* folder;
		// Returns nothing, so parsers whose instruction types differ still fit one table.
		void (*parse)(const std::string& line);
	};

	// The parser is a template argument, not a call argument, so each one gets a function of its
	// own whose address has the plain type the table holds.
	template <auto Parse>
	void Parsed(const std::string& line)
	{
		// The instruction is dropped: what counts is which patterns the parser asked for on the
		// way.
		static_cast<void>(Parse(line));
	}

	// Folder names are compared exactly, case included, with the folders of the run and with the
	// sections of the reference. Race has two rows because its hook configs go through a second
	// parser.
	const ParserRow kParsers[] = {
		{ "magicEffect", Parsed<MGEF::create_patch_instruction> },
		{ "ammo", Parsed<AMMO::create_patch_instruction> },
		{ "weapon", Parsed<WEAPON::create_patch_instruction> },
		{ "armor", Parsed<ARMOR::create_patch_instruction> },
		{ "race", Parsed<RACE::create_patch_instruction> },
		{ "raceHook", Parsed<RACE::create_patch_instruction_hook> },
		{ "npc", Parsed<NPC::create_patch_instruction> },
		{ "ingestible", Parsed<ALCH::create_patch_instruction> },
		{ "ingredient", Parsed<INGR::create_patch_instruction> },
		{ "spell", Parsed<SPELL::create_patch_instruction> },
		{ "enchantment", Parsed<ENCH::create_patch_instruction> },
		{ "projectile", Parsed<PROJECTILE::create_patch_instruction> },
		{ "outfit", Parsed<OUTFIT::create_patch_instruction> },
		{ "scroll", Parsed<SCROLL::create_patch_instruction> },
		{ "misc", Parsed<MISC::create_patch_instruction> },
		{ "soulGem", Parsed<SOULGEM::create_patch_instruction> },
		{ "faction", Parsed<FACTION::create_patch_instruction> },
		{ "constructibleObject", Parsed<COBJ::create_patch_instruction> },
		{ "book", Parsed<BOOK::create_patch_instruction> },
		{ "movementType", Parsed<MOVETYPE::create_patch_instruction> },
		{ "leveledList", Parsed<LEVELEDLIST::create_patch_instruction> },
		{ "container", Parsed<CONTAINER::create_patch_instruction> },
		{ "formList", Parsed<FORMLIST::create_patch_instruction> },
		{ "reference", Parsed<REFERENCE::create_patch_instruction> },
		{ "cell", Parsed<CELL::create_patch_instruction> },
		{ "location", Parsed<LOCATION::create_patch_instruction> },
		{ "encounterzone", Parsed<ENCOUNTERZONE::create_patch_instruction> },
	};

	// ---- the keys a parser reads: every pattern it asks an extractor for ------

	std::set<std::string> g_asked;

	// The key a pattern matches: its leading word characters.
	void Asked(const KeyPattern& key)
	{
		const std::string& pattern = key.pattern();
		std::size_t end = 0;
		// The cast keeps isalnum defined for bytes above 127 where char is signed. A pattern that
		// begins "value=" gives "value"; one that begins with any other character would give an
		// empty key, which then shows up as missing from the reference.
		while (end < pattern.size() && (std::isalnum(static_cast<unsigned char>(pattern[end])) || pattern[end] == '_')) {
			++end;
		}
		g_asked.insert(pattern.substr(0, end));
	}

	// Fits every extractor shape through the pack of outputs. The outputs stay untouched, so to
	// the parser no key is ever found on the line.
	template <class... Out>
	void Record(const LineIndex&, const KeyPattern& key, Out&...)
	{
		Asked(key);
	}

	// The entries are matched by position, so their order and output types must follow the members
	// of ExtractorSet. Slots with the same signature share one function.
	const ExtractorSet kRecording{ Record<std::string>, Record<ValueList>, Record<ValueList>, Record<TupleList>,
		Record<ValueList, std::vector<std::int32_t>, std::vector<std::int32_t>>, Record<ValueList, std::vector<float>, std::vector<float>>,
		Record<> };

	// Clears the shared set, puts the recording extractors in place and parses an empty line. This
	// relies on a parser asking for its keys whatever the line holds: a key asked for only after
	// another was found would not be recorded.
	std::set<std::string> ParserKeys(const ParserRow& row)
	{
		g_asked.clear();
		SetInstructionExtractors(&kRecording);
		row.parse("");
		// Taken out again so that later parses in the same process do not record.
		SetInstructionExtractors(nullptr);
		return g_asked;
	}

	std::string Listed(const std::set<std::string>& keys)
	{
		std::string text;
		for (const auto& key : keys) {
			// The separator depends on the text so far, so the first key gets none: a and b give
			// "a, b", and an empty set gives empty text.
			text += (text.empty() ? "" : ", ") + key;
		}
		return text;
	}
}

// A patcher added to the run without a row here would escape the check below.
TEST(ConfigReference, EveryConfigFolderHasItsParserHere)
{
	std::set<std::string> parsed;
	for (const auto& row : kParsers) {
		parsed.insert(row.folder);
	}
	// Compared as sets: the order of the rows is free, and a folder present on one side only
	// fails.
	EXPECT_EQ(parsed, testing_support::ConfigFolders());
}

TEST(ConfigReference, KeyTablesListExactlyTheKeysEachParserReads)
{
	// The keys of every patcher section, over all pages.
	std::map<std::string, std::multimap<std::string, testing_support::PageLine>> documented;
	// The first page each folder was seen on, to name both pages when a second one has tables for
	// it.
	std::map<std::string, std::string> pageOf;
	const auto pages = ReferencePageNames();
	ASSERT_FALSE(pages.empty()) << "no page in " << testing_support::ReferenceFolder();
	for (const auto& name : pages) {
		const auto page = ReadReferencePage(name);
		for (const auto& error : page.errors) {
			ADD_FAILURE() << error;
		}
		for (const auto& [folder, keys] : page.keys) {
			// emplace leaves an existing entry alone, so it->second is still the earlier page. The
			// keys are merged below even then, and the comparison goes on with all of them.
			if (const auto [it, added] = pageOf.emplace(folder, name); !added) {
				ADD_FAILURE() << folder << "/ has key tables on " << it->second << " and on " << name;
			}
			// A multimap keeps both rows of a key listed twice; a map would hide the second from
			// the duplicate check.
			documented[folder].insert(keys.begin(), keys.end());
		}
	}

	for (const auto& row : kParsers) {
		SCOPED_TRACE(std::string(row.folder) + "/");
		const auto read = ParserKeys(row);
		// A parser that asked for nothing would make every documented key look wrong, so the test
		// stops here.
		ASSERT_FALSE(read.empty());
		// The subscript adds an empty entry for a folder without a table, and all its keys are
		// then reported as missing.
		const auto& rows = documented[row.folder];
		std::set<std::string> listed;
		for (const auto& [key, where] : rows) {
			if (!listed.insert(key).second) {
				ADD_FAILURE() << "the reference lists " << key << " twice, again at " << where.Text();
			}
			if (!read.contains(key)) {
				ADD_FAILURE() << "the reference lists " << key << " (" << where.Text() << "), which the parser does not read";
			}
		}
		std::set<std::string> missing;
		for (const auto& key : read) {
			if (!listed.contains(key)) {
				missing.insert(key);
			}
		}
		EXPECT_TRUE(missing.empty()) << "the parser reads keys the reference does not list: " << Listed(missing);
	}
	// An exception to a general rule names a key some folder's table lists.
	for (const auto& name : pages) {
		for (const auto& [rule, exceptions] : ReadReferencePage(name).exceptions) {
			for (const auto& e : exceptions) {
				// Looked up with find, since a subscript would add the misnamed folder to the map
				// and the last loop would report it as a key table.
				const auto it = documented.find(e.folder);
				EXPECT_TRUE(it != documented.end() && it->second.contains(e.key))
					<< e.where.Text() << ": the exception to " << rule << " names " << e.folder << "/" << e.key << ", which no key table lists";
			}
		}
	}
	// The general rules' tests take each key's kind from its value column.
	for (const auto& [folder, rows] : testing_support::AllKeyRows()) {
		for (const auto& row : rows) {
			EXPECT_FALSE(row.value.empty() || row.does.empty()) << row.where.Text() << ": the row of " << row.key << " lacks its value or what it does";
		}
	}
	for (const auto& section : documented) {
		const std::string& folder = section.first;
		// The reverse of the loop over the parsers, which never visits a documented folder that
		// has no row.
		const bool known = std::any_of(std::begin(kParsers), std::end(kParsers), [&](const ParserRow& r) { return folder == r.folder; });
		EXPECT_TRUE(known) << "the reference has a key table for " << folder << "/, which is no config folder";
	}
}
}
