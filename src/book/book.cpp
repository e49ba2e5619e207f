/*
 * Turns book config lines into changes on book records. Parser maps each key's text to a member of
 * patch_instruction, Rules says which books a line selects, and patch applies the line to one
 * selected book. readConfig starts the chain by handing the folder walker both the line parser and
 * the batch processor, which in turn passes Rules and patch to the shared selection code. Parser
 * and Rules are built once and shared by all lines. Inside patch the order matters, because the
 * flags decide whether the taught field is a spell or a skill.
 */
#include "book/book.h"

#include <cstdint>
#include <iterator>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/selection.h"

namespace BOOK
{
	namespace
	{
		using Key = InstructionKey<patch_instruction>;
		using Book = RE::TESObjectBOOK;

		// Builds the key table on the first call and hands out the same object afterwards. A value
		// runs up to the next colon, so it cannot hold one itself; fullName is read between tildes
		// instead, so fullName=~Notes: Part 2~ keeps its colon. The equals sign must follow the
		// key name, apart from spaces, which keeps filterByKeywords from matching the text
		// filterByKeywordsOr=.
		const InstructionParser<patch_instruction>& Parser()
		{
			using R = patch_instruction;
			static const InstructionParser<R> parser{
				Key::List(&R::filterByBooks, "filterByBooks\\s*=([^:]+)"),
				Key::List(&R::filterByBooksExcluded, "filterByBooksExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterBySpellKeywordsOr, "filterBySpellKeywordsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::filterByFlags, "filterByFlags\\s*=([^:]+)"),
				Key::Single(&R::value, "value\\s*=([^:]+)"),
				Key::Single(&R::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&R::weight, "weight\\s*=([^:]+)"),
				Key::Single(&R::weightMult, "weightMult\\s*=([^:]+)"),
				Key::Single(&R::teachSpell, "teachSpell\\s*=([^:]+)"),
				Key::Single(&R::teachSkill, "teachSkill\\s*=([^:]+)"),
				Key::Single(&R::type, "type\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Replacing(&R::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Single(&R::pickUpSound, "pickUpSound\\s*=([^:]+)"),
				Key::Single(&R::putDownSound, "putDownSound\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::inventoryArt, "inventoryArt\\s*=([^:]+)"),
				Key::Single(&R::model, "model\\s*=([^:]+)"),
				Key::Tuples(&R::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&R::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&R::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&R::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
				Key::Single(&R::minX, "minX\\s*=([^:]+)"),
				Key::Single(&R::minY, "minY\\s*=([^:]+)"),
				Key::Single(&R::minZ, "minZ\\s*=([^:]+)"),
				Key::Single(&R::maxX, "maxX\\s*=([^:]+)"),
				Key::Single(&R::maxY, "maxY\\s*=([^:]+)"),
				Key::Single(&R::maxZ, "maxZ\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::List(&R::filterByCastingPerk, "filterByCastingPerk\\s*=([^:]+)"),
			};
			return parser;
		}

		// Book flags: the names config values use, the words the lines use.
		constexpr NamedValue<std::uint8_t> kFlags[] = {
			{ "advancesactorvalue", Book::kAdvancesActorValue },
			{ "canttake", Book::kCantTake },
			{ "teachesspell", Book::kTeachesSpell },
			{ "hasbeenread", Book::kHasBeenRead },
		};
		constexpr FlagWord kFlagWords[] = { { "AdvancesActorValue" }, { "CantTake" }, { "TeachesSpell" }, { "HasBeenRead" } };
		// Only the counts are compared, so a row added or moved in one table must be added or
		// moved in the other by hand.
		static_assert(std::size(kFlags) == std::size(kFlagWords));

		// What a skill name stands for: the number stored in the book and the word shown in the
		// log.
		struct Skill
		{
			std::int32_t number;
			const char* word;
		};
		// The rows cover 6 to 23 once each, plus -1 for "null". For example, teachSkill=heavyarmor
		// stores 11 and logs "heavy armor".
		constexpr NamedValue<Skill> kSkills[] = {
			{ "alchemy", { 16, "alchemy" } },
			{ "alteration", { 18, "alteration" } },
			{ "archery", { 8, "archery" } },
			{ "block", { 9, "block" } },
			{ "conjuration", { 19, "conjuration" } },
			{ "destruction", { 20, "destruction" } },
			{ "enchanting", { 23, "enchanting" } },
			{ "heavyarmor", { 11, "heavy armor" } },
			{ "illusion", { 21, "illusion" } },
			{ "lightarmor", { 12, "light armor" } },
			{ "lockpicking", { 14, "lockpicking" } },
			{ "null", { -1, "none" } },
			{ "onehanded", { 6, "one-handed" } },
			{ "pickpocket", { 13, "pickpocket" } },
			{ "restoration", { 22, "restoration" } },
			{ "smithing", { 10, "smithing" } },
			{ "sneak", { 15, "sneak" } },
			{ "speech", { 17, "speech" } },
			{ "twohanded", { 7, "two-handed" } },
		};

		// The log word in patch is chosen by comparing with kBookTome alone, so a third type here
		// would be logged as "note/scroll" until that lambda learns about it.
		constexpr NamedValue<std::uint8_t> kTypes[] = { { "booktome", Book::kBookTome }, { "notescroll", Book::kNoteScroll } };

		// Reads the flag afresh at each call, so a change made by PatchFlags earlier in the same
		// patch is seen.
		bool TeachesSpell(const Book& book) { return (book.data.flags & Book::kTeachesSpell) != 0; }

		// The spell the book teaches, read only while its flags say it teaches one.
		const RE::SpellItem* TaughtSpell(const Book& book)
		{
			return TeachesSpell(book) ? book.data.teaches.Spell() : nullptr;
		}

		using BookFilter = Filter<patch_instruction, Book>;

		// One of the listed keywords is held by the base effect of one of the taught spell's effects.
		BookFilter SpellKeywordGroup()
		{
			// A filter is a pair: the first function says whether the line uses the group, the
			// second builds the test. Building it once per line lets the keyword lookup be shared
			// by all books tested.
			return { [](const patch_instruction& l) { return !l.filterBySpellKeywordsOr.empty(); },
				[](const patch_instruction& l) -> FormTest<Book> {
					return [keywords = selection::KeywordsOf(l.filterBySpellKeywordsOr)](Book* book) {
						const auto* spell = TaughtSpell(*book);
						// A book that teaches a skill or nothing cannot match this group, though
						// another group may still be asked about it.
						if (!spell) {
							return false;
						}
						for (const auto* keyword : keywords) {
							for (const auto* effect : spell->effects) {
								// Both pointers are tested before the base effect is read, so an
								// empty effect slot is passed over.
								if (effect && effect->baseEffect && RE::KeywordListContains(*effect->baseEffect, keyword)) {
									return true;
								}
							}
						}
						return false;
					};
				} };
		}

		// One listed flag is set: an any-of list, though its key has no "Or".
		BookFilter FlagsGroup()
		{
			return { [](const patch_instruction& l) { return !l.filterByFlags.empty(); },
				[](const patch_instruction& l) -> FormTest<Book> {
					std::uint8_t wanted = 0;
					for (const auto& item : l.filterByFlags) {
						// A name not in the table adds no bit. If none is known, wanted stays 0
						// and the test fails for each book instead of matching all of them.
						if (const auto* flag = FindNamed(kFlags, item)) {
							wanted |= flag->value;
						}
					}
					// With canttake and hasbeenread listed, wanted holds both bits and a book with
					// either one passes. The mask is captured by copy because the local is gone
					// when the test runs.
					return [wanted](Book* book) { return (book->data.flags & wanted) != 0; };
				} };
		}

		const Selection<patch_instruction, Book>& Rules()
		{
			using namespace selection;
			using R = patch_instruction;
			using F = Book;
			// The rules hold pointers to members, not a line's values, which is why one object can
			// serve all lines. Designated initialisers must keep the order in which Selection
			// declares its members.
			static const Selection<R, F> rules{
				.directList = &R::filterByBooks,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { ReferenceGroup<R, F, RE::BGSPerk>(&R::filterByCastingPerk,
								[](const Book& book) -> const RE::BGSPerk* {
									const auto* spell = TaughtSpell(book);
									// A book without a taught spell has no casting perk to
									// compare.
									return spell ? spell->data.castingPerk : nullptr;
								}),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					AlternateTextureGroup<R, F>(&R::filterByAlternateTextures), SpellKeywordGroup(),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), FlagsGroup() },
				// The keyword exclusion excludes, as its name says and as other records' does.
				.deselect = { FormExclusion<R, F>(&R::filterByBooksExcluded), EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded),
					KeywordExclusion<R, F>(&R::filterByKeywordsExcluded) },
			};
			return rules;
		}

		// The taught field is written only where the flags (as this line left
		// them) say it holds that kind: a spell where the book teaches one, a
		// skill where it does not. A book whose field and flags disagree would
		// have the game read a skill number as a spell or a spell as a skill.
		void PatchTaught(Book& book, const char* name, const patch_instruction& line)
		{
			const auto id = book.formID;
			// teachSpell does nothing on a book whose flag is clear. A line that turns a skill
			// book into a spell book must therefore also list teachesspell in setFlags, which
			// patch applies before this call.
			if (TeachesSpell(book)) {
				// The lines number their arguments: {0} is the form ID, {1} the name and {3} the
				// new spell's ID. The null line has no {3}, as there is no spell to print.
				constexpr FormOrNullLines kSpellLines{ "book formid: {0:08X} {1} changed spell teached {3:08X}",
					"book formid: {0:08X} {1} changed spell teached to null", { .anyCase = true, .beforeResolving = true } };
				WithFormOrNull<RE::SpellItem>(line.teachSpell, kSpellLines.words, [&](RE::SpellItem* spell) {
					// For the word "null" the spell is a null pointer, which clears the taught
					// spell but leaves the flag set.
					book.data.teaches.SetSpell(spell);
					LogFormOrNull(kSpellLines, id, name, spell);
				});
			}
			if (!TeachesSpell(book)) {
				// A setter is passed rather than a field, because the skill shares its storage
				// with the spell and is written through SetSkill. The name "null" stores -1.
				PatchNamedValue("book", id, name, "changed taught skill to",
					[&book](const Skill& skill) { book.data.teaches.SetSkill(skill.number); }, kSkills, line.teachSkill,
					[](const NamedValue<Skill>& row) { return row.value.word; });
			}
		}
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		// patch is passed as the function to run on a selected book, so its signature has to stay
		// in step with what ProcessInstructions expects.
		ProcessInstructions(tokens, Rules(), patch);
	}

	void* patch(const patch_instruction& line, RE::TESObjectBOOK* curobj)
	{
		// The pointer is used without a null test, so the caller must pass a real book.
		auto* book = curobj;
		const auto id = book->formID;
		// A function rather than a stored pointer: the name is fetched again for each helper, so
		// no old text pointer is kept across a rename.
		auto name = [book] { return book->fullName.c_str(); };

		PatchWeightAndValue("book", id, name(), *book, *book, { line.weight, line.value, line.weightMult, line.valueMult });
		PatchKeywords("book", id, *book, line.keywordsToAdd, line.keywordsToRemove);
		PatchFormField("book", id, name(), book->inventoryModel, line.inventoryArt, "inventory art");
		// Must come before PatchTaught, which reads these flags to decide between spell and skill.
		PatchFlags({ .record = "book", .words = kFlagWords }, id, name(), book->data.flags, kFlags, line.setFlags, line.removeFlags);
		PatchNamedValue("book", id, name(), "set type to", book->data.type, kTypes, line.type,
			[](const NamedValue<std::uint8_t>& type) { return type.value == Book::kBookTome ? "book/tome" : "note/scroll"; });
		PatchFormField("book", id, name(), book->pickupSound, line.pickUpSound, "pickUpSound");
		PatchFormField("book", id, name(), book->putdownSound, line.putDownSound, "putDownSound");
		PatchTaught(*book, name(), line);
		PatchModel("book", book, name(), *book,
			{ line.model, line.alternateTexturesClear, line.alternateTexturesToRemove, line.alternateTexturesToAdd });
		// Renaming comes after the steps that log the name, so their lines still show the name the
		// book had before.
		PatchFullName("book", id, *book, line.fullName);
		PatchBounds("book", book, *book, { line.minX, line.minY, line.minZ, line.maxX, line.maxY, line.maxZ });
		return nullptr;
	}
}
