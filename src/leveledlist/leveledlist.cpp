/*
 * Turns config lines into instructions and changes the leveled item lists and leveled NPC lists
 * that they select. readConfig supplies the parser and process_patch_instructions, which pairs
 * five selections with patch. There the helpers work on the component both list kinds share: an
 * entry change reads the entries into a vector, edits it and writes it back, so the next helper
 * starts from the stored result. Log lines of entry changes wait in ChangeLines until the write is
 * known to have worked. The order of the calls in patch is therefore part of the behaviour.
 */
#include "leveledlist/leveledlist.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "RE/Forms.h"

#include "leveledlist/entries.h"
#include "utility/changing/patch_blocks.h"
#include "utility/parsing/extractors.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace LEVELEDLIST
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		// A single value whose key is matched in any letter case.
		Key AnyCaseSingle(std::string line_content::*member, const char* pattern)
		{
			return Key::Grammar(pattern, KeyCase::Ignored,
				[member](const LineIndex& line, const KeyPattern& key, line_content& r) { ExtractSingleValue(line, key, r.*member); });
		}

		const InstructionParser<line_content>& Parser()
		{
			// Built on the first call and kept, so the patterns are set up once. A value runs up
			// to the next colon, which is what separates one key from the next on a line; a value
			// here can't contain a colon itself.
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterByLLs, "filterByLLs\\s*=([^:]+)"),
				AnyCaseSingle(&line_content::noFilterLL, "noFilterLL\\s*=([^:]+)"),
				AnyCaseSingle(&line_content::noFilterLLNPC, "noFilterLLNPC\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByLLNPCs, "filterByLLNPCs\\s*=([^:]+)"),
				Key::Tuples(&line_content::addToLLs, "addToLLs\\s*=([^:]+)"),
				Key::Tuples(&line_content::addOnceToLLs, "addOnceToLLs\\s*=([^:]+)"),
				Key::Tuples(&line_content::removeFromLLs, "removeFromLLs\\s*=([^:]+)"),
				Key::Single(&line_content::clear, "clear\\s*=([^:]+)"),
				Key::Single(&line_content::calcForLevel, "calcForLevel\\s*=([^:]+)"),
				Key::Single(&line_content::calcEachItem, "calcEachItem\\s*=([^:]+)"),
				Key::Single(&line_content::calcLevelAndEachItem, "calcLevelAndEachItem\\s*=([^:]+)"),
				Key::Single(&line_content::calcUseAll, "calcUseAll\\s*=([^:]+)"),
				Key::Single(&line_content::clearFlags, "clearFlags\\s*=([^:]+)"),
				Key::List(&line_content::removeObjectsByKeyword, "removeObjectsByKeyword\\s*=([^:]+)"),
				Key::Single(&line_content::chanceGlobal, "chanceGlobal\\s*=([^:]+)"),
				Key::Single(&line_content::chanceNone, "chanceNone\\s*=([^:]+)"),
				Key::Tuples(&line_content::formsToReplace, "formsToReplace\\s*=([^:]+)"),
				Key::Tuples(&line_content::objectMultCount, "objectMultCount\\s*=([^:]+)"),
			};
			return parser;
		}

		// ---- selection ---------------------------------------------------------------

		bool Always(const line_content&) { return true; }
		// Accepts "true" in any letter case, but not "yes". IsYes below differs on both points: it
		// takes "yes" or "true", in lower case only.
		bool IsTrue(const std::string& value) { return !value.empty() && LowercaseCopy(value) == "true"; }
		bool AllItems(const line_content& l) { return IsTrue(l.noFilterLL); }
		bool AllNPCLists(const line_content& l) { return IsTrue(l.noFilterLLNPC); }
		// Any one of the three lists is enough to turn the editor ID selection on, the exclusion
		// list included.
		bool ByEditorID(const line_content& l)
		{
			return !l.filterByEditorIdContains.empty() || !l.filterByEditorIdContainsOr.empty() || !l.filterByEditorIdContainsExcluded.empty();
		}

		constexpr std::size_t kLargestPatched = 120;

		// Lists above 120 entries are skipped with a line, whether or not a later
		// test would select them.
		template <class List>
		Filter<line_content, List> SizeGuard()
		{
			return Filter<line_content, List>{ Always,
				[](const line_content&) -> FormTest<List> {
					return [](List* list) {
						// The limit itself passes: a list with 120 entries is patched, one with
						// 121 is not.
						if (list->numEntries <= kLargestPatched) {
							return true;
						}
						spdlog::debug(
							"leveled lists {:08X} skipped. Too huge progress. This Leveled List also may provide performance issues ingame.",
							list->formID);
						return false;
					};
				} }
				.Logging();
		}

		// A test of the instruction alone: when it fails no list passes, and the
		// scan visits none.
		template <class List>
		Filter<line_content, List> Switch(bool (*on)(const line_content&))
		{
			// The instruction is tested once, when the list test is made, and the answer is
			// captured; the test then costs nothing per list.
			return { Always, [on](const line_content& l) -> FormTest<List> { return [pass = on(l)](List*) { return pass; }; },
				[on](const line_content& l, selection::ScanIndex&) -> std::optional<selection::Positions> {
					// The two results mean different things: nullopt sets no limit on the
					// positions to scan, while an empty set of positions leaves nothing to scan.
					return on(l) ? std::nullopt : std::optional<selection::Positions>(selection::Positions{});
				} };
		}

		// One selection per way of choosing lists, since a line can name lists, ask for all of
		// them or go by editor ID. Each is tied to one list type, so the item and NPC kinds need
		// their own.
		struct Rules
		{
			using L = line_content;
			Selection<L, RE::TESLevItem> named{ .directList = &L::filterByLLs,
				.direct = selection::Direct::Gated,
				.scan = selection::Scan::Never,
				.gates = { SizeGuard<RE::TESLevItem>() } };
			// The only one of the five without a size guard: an NPC list named in filterByLLNPCs
			// is patched even with more than 120 entries.
			Selection<L, RE::TESLevCharacter> namedNPCLists{ .directList = &L::filterByLLNPCs, .scan = selection::Scan::Never };
			Selection<L, RE::TESLevItem> all{ .scan = selection::Scan::Always,
				.skipDeleted = false,
				.gates = { Switch<RE::TESLevItem>(AllItems), SizeGuard<RE::TESLevItem>() } };
			// A line that gives only filterByEditorIdContainsExcluded turns the switch on but
			// leaves the group without words; noGroup settles that case, so that the exclusion
			// alone doesn't select lists.
			Selection<L, RE::TESLevItem> byEditorID{ .scan = selection::Scan::Always,
				.skipDeleted = false,
				.noGroup = selection::NoGroup::SelectsNone,
				.gates = { Switch<RE::TESLevItem>(ByEditorID), SizeGuard<RE::TESLevItem>() },
				.groups = { selection::EditorIDGroup<L, RE::TESLevItem>(&L::filterByEditorIdContains, &L::filterByEditorIdContainsOr) },
				.deselect = { selection::EditorIDExclusion<L, RE::TESLevItem>(&L::filterByEditorIdContainsExcluded) } };
			Selection<L, RE::TESLevCharacter> allNPCLists{ .scan = selection::Scan::Always,
				.skipDeleted = false,
				.gates = { Switch<RE::TESLevCharacter>(AllNPCLists), SizeGuard<RE::TESLevCharacter>() } };
		};

		const Rules& SelectionRules()
		{
			// The rules hold member pointers and functions that are handed the instruction, not
			// data of one instruction, so a single object serves every call.
			static const Rules rules;
			return rules;
		}

		// ---- changes -----------------------------------------------------------------

		bool IsYes(const std::string& value) { return value == "yes" || value == "true"; }

		// Compares form IDs, not pointers. An entry without a form matches nothing; the form
		// argument is dereferenced unchecked, so callers must rule out null first.
		bool SameForm(const RE::LEVELED_OBJECT& entry, const RE::GameForm* form)
		{
			return entry.form && entry.form->formID == form->formID;
		}

		// The lines of one entry change, held until the change is written back:
		// a change the list could not take is not reported as made.
		class ChangeLines
		{
		public:
			template <class... Args>
			void Change(fmt::format_string<Args...> text, Args&&... args)
			{
				// The text is formatted now, not at the flush, so it shows the values as they were
				// when the change was made.
				lines_.push_back({ spdlog::level::debug, fmt::format(text, std::forward<Args>(args)...), true });
			}
			template <class... Args>
			void Note(spdlog::level::level_enum level, fmt::format_string<Args...> text, Args&&... args)
			{
				// Marked as no change: a note, such as a form that was not found, is logged even
				// when the write fails.
				lines_.push_back({ level, fmt::format(text, std::forward<Args>(args)...), false });
			}
			// Logs the lines in order, those of changes only when they were written.
			void Flush(bool written)
			{
				for (const auto& line : lines_) {
					if (written || !line.change) {
						spdlog::log(line.level, "{}", line.text);
					}
				}
				// Emptied so that the same object can collect the lines of the next write, as
				// ReplaceForms does for each tuple, without logging the old ones twice.
				lines_.clear();
			}

		private:
			struct Line
			{
				spdlog::level::level_enum level;
				std::string text;
				bool change;
			};
			std::vector<Line> lines_;
		};

		// Writes the vector back; a list that cannot take it keeps its entries.
		bool Write(RE::FormID id, RE::LeveledListComponent& list, const Entries& entries, ChangeLines& lines)
		{
			// The length is tested before the call, so a vector of 256 entries never reaches
			// writeEntries. The test is repeated below because only this cause of failure gets the
			// warning; a missing heap block just returns false.
			const bool written = entries.size() <= kMaxEntries && writeEntries(&list, entries);
			lines.Flush(written);
			if (entries.size() > kMaxEntries) {
				spdlog::warn("leveled Lists {:08X} would hold {} entries, more than the {} a list can hold: entries left unchanged", id,
					entries.size(), kMaxEntries);
			}
			return written;
		}

		// The end of most entry changes: the vector written back, or the list emptied.
		bool WriteBack(RE::FormID id, RE::LeveledListComponent& list, const Entries& entries, ChangeLines& lines)
		{
			// writeEntries takes an empty vector as "leave the list alone", so a change that
			// removed the last entry has to go through clearEntries or the old entries would stay.
			if (!entries.empty()) {
				return Write(id, list, entries, lines);
			}
			clearEntries(&list);
			lines.Change("leveled Lists {:08X} is now empty", id);
			lines.Flush(true);
			return true;
		}

		void ReplaceForms(RE::FormID id, RE::LeveledListComponent& list, const TupleList& tuples)
		{
			if (tuples.empty()) {
				return;
			}
			auto entries = readEntries(&list);
			ChangeLines lines;
			// Each tuple is applied and written on its own, in order, and the next works on its
			// result. With the tuples A~B and B~C, an entry of A becomes B in the first round and
			// C in the second.
			for (const auto& tuple : tuples) {
				if (tuple.size() < 2) {
					continue;
				}
				auto* replaced = ResolveIdentifierToForm(tuple[0]);
				auto* replacement = ResolveIdentifierToForm(tuple[1]);
				if (!replaced || !replacement) {
					continue;
				}
				std::size_t changed = 0;
				for (auto& entry : entries) {
					if (SameForm(entry, replaced)) {
						entry.form = replacement;
						++changed;
					}
				}
				// Runs for a tuple without a match too: a list with entries is then still sorted
				// and written, and its line reports 0 replaced.
				sortEntriesByLevel(entries);
				if (!entries.empty()) {
					lines.Change("leveled Lists {:08X} all forms of {:08X} have been replaced by {:08X}. Total replaced: {}", id, replaced->formID,
						replacement->formID, changed);
				}
				if (!WriteBack(id, list, entries, lines)) {
					// After a refused write the list holds the entries from before this tuple.
					// Reading them again keeps the next tuple from building on an edit that was
					// never stored.
					entries = readEntries(&list);
				}
			}
		}

		// One condition of a removal: an operator ("" for equality) and a number.
		struct Condition
		{
			enum class State
			{
				Absent,      // no part, or neither a comparison nor all digits
				Unreadable,  // a number the conversion cannot read (out of range): removes nothing
				Given
			} state = State::Absent;
			std::string op;
			std::uint16_t number = 0;
		};

		// Reads one part of a removal tuple: 1 is the level, 2 the count. From ParseComparison the
		// number comes first and the operator second, so ">=10" gives the number 10 with the
		// operator ">=", and "10" gives the number alone, which means equality.
		Condition ReadCondition(const std::vector<std::string>& tuple, std::size_t part)
		{
			if (tuple.size() <= part) {
				return {};
			}
			// A part that is neither a comparison nor all digits (=5, x5, 5abc,
			// -5) is no condition: the form's entries go whole.
			const auto parsed = ParseComparison(tuple[part]);
			const auto allDigits = [](const std::string& text) {
				return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
			};
			// Only a part without an operator is tested for digits. "5abc" is thus Absent, as if
			// it had not been written.
			if (parsed.size() == 1 && !allDigits(parsed.front())) {
				return {};
			}
			// A part such as 99999999999 is all digits but too large to read. It must not count as
			// Absent, because the caller would then remove the form's entries whole.
			const auto n = ReadInt(parsed.front());
			if (!n) {
				return { .state = Condition::State::Unreadable, .op = {} };
			}
			return { .state = Condition::State::Given, .op = parsed.size() > 1 ? parsed[1] : "", .number = static_cast<std::uint16_t>(*n) };
		}

		bool Meets(std::uint16_t value, const Condition& c)
		{
			if (c.op == "<") return value < c.number;
			if (c.op == ">") return value > c.number;
			if (c.op == ">=") return value >= c.number;
			if (c.op == "<=") return value <= c.number;
			// Reached by the empty operator and by one that is none of the four above; both mean
			// equality.
			return value == c.number;
		}

		// Removes the form's entries whose field meets the condition, with the condition's line.
		void RemoveWhere(RE::FormID id, Entries& entries, const RE::GameForm* form, const Condition& c, std::uint16_t RE::LEVELED_OBJECT::*field,
			const char* what, ChangeLines& lines)
		{
			// The field comes in as a member pointer, so level and count share this code. Entries
			// of other forms stay whatever their numbers.
			std::erase_if(entries, [&](const RE::LEVELED_OBJECT& e) { return SameForm(e, form) && Meets(e.*field, c); });
			lines.Change("leveled Lists {:08X} {} {} {} removed Form {:08X}", id, what, c.op.empty() ? "==" : c.op, c.number, form->formID);
		}

		// Tuples have the form form~level~count, the last two optional. All of them edit one
		// vector that is written once at the end, so a failed write undoes the whole key and not
		// just one tuple.
		void RemoveForms(RE::FormID id, RE::LeveledListComponent& list, const TupleList& tuples)
		{
			if (tuples.empty()) {
				return;
			}
			auto entries = readEntries(&list);
			ChangeLines lines;
			for (const auto& tuple : tuples) {
				auto* form = tuple.empty() ? nullptr : ResolveIdentifierToForm(tuple[0]);
				if (!form) {
					lines.Note(spdlog::level::debug, "Form not found {}, skipping.", tuple.empty() ? std::string() : tuple[0]);
					continue;
				}
				const auto level = ReadCondition(tuple, 1);
				const auto count = ReadCondition(tuple, 2);
				using State = Condition::State;
				// Level and count are applied one after the other, so an entry goes when it meets
				// either. With "<10" and ">1", level 5 count 1 goes by its level and level 20
				// count 3 by its count, while level 20 count 1 stays.
				if (level.state == State::Given) {
					RemoveWhere(id, entries, form, level, &RE::LEVELED_OBJECT::level, "level", lines);
				}
				if (count.state == State::Given) {
					RemoveWhere(id, entries, form, count, &RE::LEVELED_OBJECT::count, "count", lines);
				}
				// Both parts must be Absent. If one is Unreadable and the other missing, nothing
				// is removed.
				if (level.state == State::Absent && count.state == State::Absent) {
					std::erase_if(entries, [&](const RE::LEVELED_OBJECT& e) { return SameForm(e, form); });
					lines.Change("leveled Lists {:08X} removed all Forms {:08X}", id, form->formID);
				}
			}
			sortEntriesByLevel(entries);
			WriteBack(id, list, entries, lines);
		}

		void RemoveByKeyword(RE::FormID id, RE::LeveledListComponent& list, const ValueList& identifiers)
		{
			if (identifiers.empty()) {
				return;
			}
			auto entries = readEntries(&list);
			ChangeLines lines;
			for (const auto& identifier : identifiers) {
				auto* keyword = ResolveAs<RE::BGSKeyword>(identifier);
				if (!keyword) {
					continue;
				}
				// The predicate also records the log line. std::erase_if asks it once per entry,
				// so each removed entry gets exactly one line; an entry without a form, or whose
				// form has no keyword list, stays.
				std::erase_if(entries, [&](const RE::LEVELED_OBJECT& e) {
					const auto* keywords = e.form ? RE::FormKeywordList(e.form) : nullptr;
					if (!keywords || !RE::KeywordListContains(*keywords, keyword)) {
						return false;
					}
					lines.Change("leveled Lists {:08X} removed item {:08X} with keyword {:08X} {} ", id, e.form->formID, keyword->formID,
						RE::FormEditorIDText(keyword));
					return true;
				});
			}
			// No sort before this write, unlike in the other entry changes: the remaining entries
			// keep their order.
			WriteBack(id, list, entries, lines);
		}

		void SetFlags(RE::FormID id, RE::LeveledListComponent& list, const line_content& line)
		{
			struct FlagKey
			{
				const std::string& value;
				bool (*applies)(const std::string&);
				std::uint8_t flags;
				const char* line;
			};
			// Tried from top to bottom, and each key that applies overwrites the whole flag byte
			// instead of adding to it. A line with both calcForLevel=yes and calcUseAll ends at 4,
			// not 5, and clearFlags, being last, brings the byte to 0 whatever came before.
			const FlagKey keys[] = {
				{ line.calcForLevel, IsYes, 1, "leveled lists {:08X} set to Calculate from all levels <= players level" },
				{ line.calcEachItem, IsYes, 2, "leveled lists {:08X} set to Calculate for each item in count" },
				{ line.calcLevelAndEachItem, IsYes, 3,
					"leveled lists {:08X} set to  Calculate from all levels <= players level and for each item in count" },
				{ line.calcUseAll, IsGiven, 4, "leveled lists {:08X} set to Use All" },
				{ line.clearFlags, IsGiven, 0, "leveled lists {:08X} cleared all flags" },
			};
			for (const auto& key : keys) {
				if (key.applies(key.value)) {
					list.llFlags = key.flags;
					// The text comes from the table at run time, so fmt can't check it while
					// compiling; a new row needs exactly one placeholder that suits a form ID.
					spdlog::debug(fmt::runtime(key.line), id);
				}
			}
		}

		// addToLLs (once: addOnceToLLs): level and count default to 1.
		void AddForms(RE::FormID id, RE::LeveledListComponent& list, const TupleList& tuples, bool once)
		{
			if (tuples.empty()) {
				return;
			}
			auto entries = readEntries(&list);
			ChangeLines lines;
			for (const auto& tuple : tuples) {
				std::optional<std::int32_t> level = 1;
				std::optional<std::int32_t> count = 1;
				if (tuple.size() > 1) {
					level = ReadInt(tuple[1]);
				}
				if (tuple.size() > 2) {
					count = ReadInt(tuple[2]);
				}
				// A number that is given but can't be read skips the tuple; the default of 1
				// stands only for a part left out. The empty test also protects tuple[0] below.
				if (!level || !count || tuple.empty()) {
					continue;
				}
				auto* form = ResolveIdentifierToForm(tuple[0]);
				if (!form) {
					lines.Note(spdlog::level::critical, "leveled Lists {:08X} Form not found: {}", id, tuple[0]);
					continue;
				}
				// Looks in the working vector, so a form listed twice in addOnceToLLs is added
				// once, and one that addToLLs has just stored counts as present. Level and count
				// play no part in the comparison.
				if (once && std::ranges::any_of(entries, [&](const RE::LEVELED_OBJECT& e) { return SameForm(e, form); })) {
					lines.Note(spdlog::level::debug, "leveled Lists {:08X} Form {:08X} already exists", id, form->formID);
					continue;
				}
				entries.push_back({ .form = form, .count = static_cast<std::uint16_t>(*count), .level = static_cast<std::uint16_t>(*level) });
				if (once) {
					lines.Change("leveled Lists {:08X} added once Form {:08X}", id, form->formID);
				} else {
					lines.Change("leveled Lists {:08X} added Form {:08X}", id, form->formID);
				}
			}
			sortEntriesByLevel(entries);
			// The list was empty and no tuple added to it, so the lines held can only be notes.
			// They are logged and the write is skipped.
			if (entries.empty()) {
				lines.Flush(true);
				return;
			}
			Write(id, list, entries, lines);
		}

		void SetChanceGlobal(RE::FormID id, RE::LeveledListComponent& list, const std::string& value)
		{
			// In these texts {0} is the list's form ID and {3} that of the global. The options
			// accept "null" in any letter case and look for it before trying the value as an
			// identifier.
			constexpr FormOrNullLines kGlobalLines{ "leveled lists {0:08X} added global variable chance {3:08X}",
				"leveled lists {0:08X} removed global variable chance", { .anyCase = true, .beforeResolving = true } };
			WithFormOrNull(value, RE::FormType::Global, kGlobalLines.words, [&](RE::GameForm* global) {
				// Null here means the line asked to remove the global, and storing it does just
				// that.
				list.chanceGlobal = global;
				LogFormOrNull(kGlobalLines, id, {}, global);
			});
		}

		void SetChanceNone(RE::FormID id, RE::LeveledListComponent& list, const std::string& value)
		{
			if (!IsGiven(value)) {
				return;
			}
			// Text that is not a number leaves the chance as it was, with no log line.
			if (const auto n = ReadInt(value)) {
				list.chanceNone = static_cast<std::int8_t>(*n);
				spdlog::debug("leveled Lists {:08X} set chance of none to {}", id, list.chanceNone);
			}
		}

		void MultiplyCounts(RE::FormID id, RE::LeveledListComponent& list, const TupleList& tuples)
		{
			if (tuples.empty() || list.numEntries == 0) {
				return;
			}
			auto entries = readEntries(&list);
			for (const auto& tuple : tuples) {
				if (tuple.size() < 2) {
					continue;
				}
				// The factor is read first, and the form is looked up only when there is a usable
				// one.
				const auto factor = ReadFloat(tuple[1]);
				auto* form = factor ? ResolveIdentifierToForm(tuple[0]) : nullptr;
				if (!form) {
					continue;
				}
				std::size_t changed = 0;
				for (auto& entry : entries) {
					if (!SameForm(entry, form)) {
						continue;
					}
					// A product beyond an integer leaves that entry's count as it was.
					if (const auto n = FloatToInt32(std::ceil(static_cast<float>(entry.count) * *factor))) {
						// Rounded up: a count of 3 times 1.5 is 4.5 and becomes 5, and a count of
						// 1 times 0.25 becomes 1, not 0.
						entry.count = static_cast<std::uint16_t>(*n);
						++changed;
					}
				}
				sortEntriesByLevel(entries);
				// Without a changed count nothing is written, so the sort above stays in the
				// vector and the list keeps its order.
				if (!entries.empty() && changed > 0) {
					ChangeLines lines;
					lines.Change("leveled Lists {:08X} all matching forms of {:08X} have their count multiplied by {}. Total changes: {}", id,
						form->formID, *factor, changed);
					if (!Write(id, list, entries, lines)) {
						// As in ReplaceForms, the next tuple has to start from what the list
						// really holds.
						entries = readEntries(&list);
					}
				}
			}
		}
	}

	line_content create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<line_content>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<line_content>& tokens)
	{
		const auto& rules = SelectionRules();
		// patch is a template and can't be passed by its bare name; these lambdas pick the
		// instance for each list kind.
		auto items = [](const line_content& line, RE::TESLevItem* list) { patch(line, list); };
		auto npcLists = [](const line_content& line, RE::TESLevCharacter* list) { patch(line, list); };
		ProcessInstructions(tokens, selection::Step{ rules.named, items }, selection::Step{ rules.namedNPCLists, npcLists },
			selection::Step{ rules.all, items }, selection::Step{ rules.byEditorID, items }, selection::Step{ rules.allNPCLists, npcLists });
	}

	template <class List>
	void patch(line_content line, List* list)
	{
		const auto id = list->formID;
		RE::LeveledListComponent& component = *list;
		// The order decides the result. Replacement comes first, so removals see the new forms.
		// Clearing precedes the additions, so a line with clear and addToLLs swaps the content for
		// the added forms. Multiplying comes last and covers entries added by the same line.
		ReplaceForms(id, component, line.formsToReplace);
		RemoveForms(id, component, line.removeFromLLs);
		RemoveByKeyword(id, component, line.removeObjectsByKeyword);
		if (IsYes(line.clear)) {
			spdlog::debug("leveled lists {:08X} cleared", id);
			clearEntries(&component);
		}
		SetFlags(id, component, line);
		AddForms(id, component, line.addToLLs, false);
		AddForms(id, component, line.addOnceToLLs, true);
		SetChanceGlobal(id, component, line.chanceGlobal);
		SetChanceNone(id, component, line.chanceNone);
		MultiplyCounts(id, component, line.objectMultCount);
	}

	// The header declares these two instances extern, so their code must be produced here. Another
	// list kind needs a line in both places.
	template void patch<RE::TESLevItem>(line_content line, RE::TESLevItem* list);
	template void patch<RE::TESLevCharacter>(line_content line, RE::TESLevCharacter* list);
}
