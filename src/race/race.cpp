/*
 * Turns lines of race config files into instructions and carries them out on the game's race
 * forms. readConfig hands the parsing and processing functions to the shared folder reader; the
 * parser fills one instruction per line, the selection rules decide which races it applies to, and
 * patch edits each race handed to it. The edits run in a fixed order: random stats, keywords,
 * spell lists, numbers, skin, then the remaining numbers. That order matters, because later steps
 * work on what earlier ones wrote. The parser and rules are built once and shared by all
 * instructions, and the plain number edits are driven by two tables.
 */
#include "race/race.h"

#include <algorithm>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "RE/Armor.h"
#include "RE/Forms.h"
#include "RE/Magic.h"
#include "SKSE/SKSE.h"
#include "utility/changing/patch_blocks.h"
#include "utility/changing/run_random.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace RACE
{
	namespace
	{
		using R = patch_instruction;
		using F = RE::TESRace;
		using Key = InstructionKey<R>;
		using RaceFilter = Filter<R, F>;

		// Binds each key's pattern to the member it fills. A value needs at least one character
		// after the '=' and runs up to the next ':', so it cannot hold a colon itself. Only blanks
		// may stand between name and '=', which keeps filterByKeywords from matching a
		// filterByKeywordsOr key, and baseMass from matching baseMassMult.
		const InstructionParser<R>& Parser()
		{
			// Built on the first call and kept until the program ends, so the patterns are set up
			// once and the returned reference stays valid.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByRaces, "filterByRaces\\s*=([^:]+)"),
				Key::List(&R::filterByRacesExcluded, "filterByRacesExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByVoiceTypeOr, "filterByVoiceTypeOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::RangedFloats(&R::changeStats, &R::changeStatsMins, &R::changeStatsMaxs, "changeStats\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Replacing(&R::filterByMaleModelContains, "filterByMaleModelContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByFemaleModelContains, "filterByFemaleModelContains\\s*=([^:]+)"),
				Key::Tuples(&R::keywordToAddIfKeywordsEIDDoesNotContain, "keywordToAddIfKeywordsEIDDoesNotContain\\s*=([^:]+)"),
				Key::List(&R::spellsToAdd, "spellsToAdd\\s*=([^:]+)"),
				Key::List(&R::spellsToRemove, "spellsToRemove\\s*=([^:]+)"),
				Key::List(&R::shoutsToAdd, "shoutsToAdd\\s*=([^:]+)"),
				Key::List(&R::shoutsToRemove, "shoutsToRemove\\s*=([^:]+)"),
				Key::List(&R::levSpellsToAdd, "levSpellsToAdd\\s*=([^:]+)"),
				Key::List(&R::levSpellsToRemove, "levSpellsToRemove\\s*=([^:]+)"),
				Key::Single(&R::baseMass, "baseMass\\s*=([^:]+)"),
				Key::Single(&R::baseCarryweight, "baseCarryweight\\s*=([^:]+)"),
				Key::Single(&R::skin, "skin\\s*=([^:]+)"),
				Key::Single(&R::startingHealth, "startingHealth\\s*=([^:]+)"),
				Key::Single(&R::startingStamina, "startingStamina\\s*=([^:]+)"),
				Key::Single(&R::startingMagicka, "startingMagicka\\s*=([^:]+)"),
				Key::Single(&R::regenHealth, "regenHealth\\s*=([^:]+)"),
				Key::Single(&R::regenStamina, "regenStamina\\s*=([^:]+)"),
				Key::Single(&R::regenMagicka, "regenMagicka\\s*=([^:]+)"),
				Key::Single(&R::damageUnarmed, "damageUnarmed\\s*=([^:]+)"),
				Key::Single(&R::reachUnarmed, "reachUnarmed\\s*=([^:]+)"),
				Key::Single(&R::baseMassMult, "baseMassMult\\s*=([^:]+)"),
				Key::Single(&R::baseCarryweightMult, "baseCarryweightMult\\s*=([^:]+)"),
				// The three starting multipliers take their value only after a blank.
				Key::Single(&R::startingHealthMult, "startingHealthMult\\s*= ([^:]+)"),
				Key::Single(&R::startingStaminaMult, "startingStaminaMult\\s*= ([^:]+)"),
				Key::Single(&R::startingMagickaMult, "startingMagickaMult\\s*= ([^:]+)"),
				Key::Single(&R::regenHealthMult, "regenHealthMult\\s*=([^:]+)"),
				Key::Single(&R::regenStaminaMult, "regenStaminaMult\\s*=([^:]+)"),
				Key::Single(&R::regenMagickaMult, "regenMagickaMult\\s*=([^:]+)"),
				Key::Single(&R::damageUnarmedMult, "damageUnarmedMult\\s*=([^:]+)"),
				Key::Single(&R::reachUnarmedMult, "reachUnarmedMult\\s*=([^:]+)"),
				Key::Single(&R::weightMale, "weightMale\\s*=([^:]+)"),
				Key::Single(&R::weightFemale, "weightFemale\\s*=([^:]+)"),
				Key::Single(&R::heightMale, "heightMale\\s*=([^:]+)"),
				Key::Single(&R::heightFemale, "heightFemale\\s*=([^:]+)"),
				Key::Single(&R::accelerationRate, "accelerationRate\\s*=([^:]+)"),
				Key::Single(&R::decelerationRate, "decelerationRate\\s*=([^:]+)"),
				Key::Single(&R::accelerationAngularRate, "accelerationAngularRate\\s*=([^:]+)"),
				Key::Single(&R::aimAngleTolerance, "aimAngleTolerance\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
			};
			return parser;
		}

		// Model paths and their needles are compared lower-cased, trimmed, with '/' for '\'.
		std::string ModelPathNeedle(const std::string& text)
		{
			// Both sides of a comparison go through here, so "Actors\Wolf " in a config and
			// "actors/wolf" in a path become the same text.
			return BackslashesToSlashes(TrimSpaces(LowercaseCopy(text)));
		}

		// A needle of the list occurs in the race's model path of that sex.
		RaceFilter ModelGroup(ValueList R::*member, F::Sex sex)
		{
			// The first function tells whether an instruction uses this group, the second builds
			// the test for one instruction. The member pointer lets the male and female keys share
			// this code.
			return { [member](const R& r) { return !(r.*member).empty(); },
				[member, sex](const R& r) -> FormTest<F> {
					// The needles are normalised once per instruction and kept in the test, rather
					// than once for each race tested.
					std::vector<std::string> needles;
					for (const auto& needle : r.*member) {
						needles.push_back(ModelPathNeedle(needle));
					}
					return [needles = std::move(needles), sex](F* race) {
						// The path is read from the race when the test runs, with the sex as index
						// into the skeleton models.
						const auto path = ModelPathNeedle(RE::FixedStringText(race->skeletonModels[sex].model));
						// One needle found anywhere in the path is enough. A needle left empty by
						// trimming is found in every path, even an empty one.
						return std::any_of(needles.begin(), needles.end(), [&](const std::string& n) { return path.find(n) != std::string::npos; });
					};
				} };
		}

		// A listed voice type is the race's default for males or for females.
		RaceFilter VoiceTypeGroup()
		{
			return { [](const R& r) { return !r.filterByVoiceTypeOr.empty(); },
				[](const R& r) -> FormTest<F> {
					// The identifiers are resolved once, when the test is built, and only voice
					// type forms are asked for. After that a race is compared by form ID alone.
					return [ids = selection::FormIDsOfType(r.filterByVoiceTypeOr, RE::FormType::VoiceType)](F* race) {
						// Either sex's default may be null, so the pointer is checked before its
						// form ID is read.
						return std::any_of(std::begin(race->defaultVoiceTypes), std::end(race->defaultVoiceTypes),
							[&](const RE::BGSVoiceType* voice) { return voice && selection::ContainsID(ids, voice->formID); });
					};
				} };
		}

		const Selection<R, F>& Rules()
		{
			using namespace selection;
			// Holds only which members feed which test, no values of an instruction, so one object
			// serves all instructions.
			static const Selection<R, F> rules{
				.directList = &R::filterByRaces,
				.directListInScan = true,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { ModelGroup(&R::filterByMaleModelContains, F::kMale), ModelGroup(&R::filterByFemaleModelContains, F::kFemale),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), VoiceTypeGroup() },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), FormExclusion<R, F>(&R::filterByRacesExcluded),
					EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded) },
			};
			return rules;
		}

		// A number block: the race field it sets or multiplies, and the word of its line.
		struct NumberBlock
		{
			// The instruction member holding the written value, still as text.
			std::string R::*value;
			// Returns a reference into the race, so setting and multiplying both write in place.
			// The table's lambdas capture nothing and therefore convert to this plain function
			// pointer.
			float& (*field)(F& race);
			// False replaces the field with the value, true multiplies the field by it.
			bool multiply;
			// In a multiplier row this must be the key without "Mult", since the key is rebuilt
			// from it. In a setting row it only appears in the log and may differ from the key:
			// accelerationRate is logged as rateAcceleration.
			const char* word;
		};

		// Blocks 1 to 20, before the skin.
		const NumberBlock kNumbers[] = {
			{ &R::baseMass, [](F& r) -> float& { return r.data.baseMass; }, false, "baseMass" },
			{ &R::baseCarryweight, [](F& r) -> float& { return r.data.baseCarryWeight; }, false, "baseCarryweight" },
			{ &R::startingHealth, [](F& r) -> float& { return r.data.startingHealth; }, false, "startingHealth" },
			{ &R::startingStamina, [](F& r) -> float& { return r.data.startingStamina; }, false, "startingStamina" },
			{ &R::startingMagicka, [](F& r) -> float& { return r.data.startingMagicka; }, false, "startingMagicka" },
			{ &R::regenHealth, [](F& r) -> float& { return r.data.healthRegen; }, false, "regenHealth" },
			{ &R::regenStamina, [](F& r) -> float& { return r.data.staminaRegen; }, false, "regenStamina" },
			{ &R::regenMagicka, [](F& r) -> float& { return r.data.magickaRegen; }, false, "regenMagicka" },
			{ &R::damageUnarmed, [](F& r) -> float& { return r.data.unarmedDamage; }, false, "damageUnarmed" },
			{ &R::reachUnarmed, [](F& r) -> float& { return r.data.unarmedReach; }, false, "reachUnarmed" },
			{ &R::baseMassMult, [](F& r) -> float& { return r.data.baseMass; }, true, "baseMass" },
			{ &R::baseCarryweightMult, [](F& r) -> float& { return r.data.baseCarryWeight; }, true, "baseCarryweight" },
			{ &R::startingHealthMult, [](F& r) -> float& { return r.data.startingHealth; }, true, "startingHealth" },
			{ &R::startingStaminaMult, [](F& r) -> float& { return r.data.startingStamina; }, true, "startingStamina" },
			{ &R::startingMagickaMult, [](F& r) -> float& { return r.data.startingMagicka; }, true, "startingMagicka" },
			{ &R::regenHealthMult, [](F& r) -> float& { return r.data.healthRegen; }, true, "regenHealth" },
			{ &R::regenStaminaMult, [](F& r) -> float& { return r.data.staminaRegen; }, true, "regenStamina" },
			{ &R::regenMagickaMult, [](F& r) -> float& { return r.data.magickaRegen; }, true, "regenMagicka" },
			{ &R::damageUnarmedMult, [](F& r) -> float& { return r.data.unarmedDamage; }, true, "damageUnarmed" },
			{ &R::reachUnarmedMult, [](F& r) -> float& { return r.data.unarmedReach; }, true, "reachUnarmed" },
		};

		// Blocks 21 to 28, after the skin.
		const NumberBlock kLaterNumbers[] = {
			{ &R::heightMale, [](F& r) -> float& { return r.data.height[F::kMale]; }, false, "heightMale" },
			{ &R::heightFemale, [](F& r) -> float& { return r.data.height[F::kFemale]; }, false, "heightFemale" },
			{ &R::weightMale, [](F& r) -> float& { return r.data.weight[F::kMale]; }, false, "weightMale" },
			{ &R::weightFemale, [](F& r) -> float& { return r.data.weight[F::kFemale]; }, false, "weightFemale" },
			{ &R::accelerationRate, [](F& r) -> float& { return r.data.accelerationRate; }, false, "rateAcceleration" },
			{ &R::decelerationRate, [](F& r) -> float& { return r.data.decelerationRate; }, false, "rateDeceleration" },
			{ &R::accelerationAngularRate, [](F& r) -> float& { return r.data.angularAccelerationRate; }, false, "angularAccelerationRate" },
			{ &R::aimAngleTolerance, [](F& r) -> float& { return r.data.aimAngleTolerance; }, false, "aimAngleTolerance" },
		};

		// The array length is deduced, so both tables run through the same code and rows can be
		// added without keeping a count.
		template <std::size_t N>
		void PatchNumbers(const R& line, F& race, const NumberBlock (&blocks)[N])
		{
			// Table order is the order of effect. The sets stand before the multipliers, so on a
			// line with baseMass=2 and baseMassMult=1.5 the mass is first set to 2 and then
			// multiplied to 3.
			for (const auto& block : blocks) {
				const std::string& value = line.*block.value;
				// A key that was not given leaves the race's own value alone.
				if (!IsGiven(value)) {
					continue;
				}
				float& field = block.field(race);
				// Captures the field by reference, so it logs the new value as long as it is
				// called after the write.
				const auto changed = [&] {
					spdlog::debug("race formid: {:08X} {} {} {} {}", race.formID, race.fullName.c_str(), block.multiply ? "multiplied" : "changed",
						block.word, field);
				};
				if (block.multiply) {
					// The key of a multiplier is its word and "Mult".
					ChangeFloat(field, FloatChange::Multiply, value, { "race", race.formID, race.fullName.c_str(), std::string(block.word) + "Mult" },
						changed);
				} else {
					// A number read is finite: a set is never refused.
					WithFloat(value, [&](float n) {
						field = n;
						changed();
					});
				}
			}
		}

		// Sets starting health, stamina or magicka to a number drawn between the bounds of each
		// entry.
		void ChangeStats(const R& line, F& race)
		{
			const auto id = race.formID;
			// Name, minimum and maximum share one index, so the three lists must stay equally
			// long; the ranged key in the parser fills them together.
			for (std::size_t i = 0; i < line.changeStats.size(); ++i) {
				const auto& name = line.changeStats[i];
				// Drawn anew for each entry and each race, so two races selected by the same line
				// can end up with different values. The draw comes before the name is checked, so
				// an unknown name uses one up too.
				const float v = run_random::WholeBetween(line.changeStatsMins[i], line.changeStatsMaxs[i]);
				const auto lower = LowercaseCopy(name);
				// Names match in any letter case; any other name gives null and changes no field.
				float* field = lower == "health" ? &race.data.startingHealth :
				               lower == "stamina" ? &race.data.startingStamina :
				               lower == "magicka" ? &race.data.startingMagicka :
				                                    nullptr;
				if (field) {
					*field = v;
					spdlog::debug("npc formid: {:08X} {} changed {} to {}", id, race.fullName.c_str(), name, v);
				}
				// Written for each entry with the number drawn, even when the name matched no
				// stat.
				spdlog::debug("race formid: {:08X} {} changed {:08X} {} {}", id, EditorIDOfForm(&race), id, race.fullName.c_str(), v);
			}
		}

		// Each keyword is added unless one of the race's keywords has an editor ID
		// holding the text (any letter case).
		void AddKeywordsUnlessTextFound(const R& line, F& race, const std::string& raceEditorID)
		{
			// The race's keywords are searched afresh for each tuple, so a keyword added by one
			// tuple can block a later one.
			for (const auto& tuple : line.keywordToAddIfKeywordsEIDDoesNotContain) {
				// Part 0 is the text to look for and part 1 the keyword to add; further parts are
				// ignored.
				if (tuple.size() < 2) {
					continue;
				}
				auto* keyword = ResolveAs<RE::BGSKeyword>(tuple[1]);
				if (!keyword) {
					continue;
				}
				const auto text = LowercaseCopy(tuple[0]);
				// A race without keywords is never blocked. An empty text is found in every editor
				// ID, so it blocks any race that has at least one keyword.
				const bool blocked = std::any_of(race.begin(), race.end(),
					[&](const RE::BGSKeyword* held) { return LowercaseCopy(EditorIDOfForm(held)).find(text) != std::string::npos; });
				if (blocked) {
					continue;
				}
				// Logged also when it was there; not when the heap had no block for it.
				if (!RE::KeywordListContains(race, keyword) && !RE::KeywordListInsert(race, keyword)) {
					continue;
				}
				spdlog::debug("race formid: {:08X} {} added keyword {:08X} {} (keywordToAddIfKeywordsEIDDoNotContain)", race.formID, raceEditorID,
					keyword->formID, EditorIDOfForm(keyword));
			}
		}

		// The race's spell lists, made when it has none; the game cannot go on
		// without the block.
		RE::TESSpellList::SpellData* SpellLists(F& race)
		{
			// Calling this can give the race a new block, so it is meant for additions only;
			// removals read actorEffects directly.
			auto* data = RE::SpellListObtain(race);
			if (!data) {
				// AddToSpellLists passes the result on untested, so execution must not carry on
				// from here with a null block.
				SKSE::FatalErrorBox("out of memory");
			}
			return data;
		}

		// One spell-list block: its line is written for every form of its type,
		// whether or not the list changed.
		template <class T>
		void AddToSpellLists(F& race, const ValueList& items, bool (*add)(RE::TESSpellList::SpellData*, T*, bool*) noexcept, const char* line)
		{
			// The lists are obtained inside the loop, so a race without any gets them only once
			// there is a form of type T to add.
			ForEachFormOf<T>(items, [&](T* form) {
				add(SpellLists(race), form, nullptr);
				// The format text is only known at run time and so is not checked by the compiler.
				// It must take exactly two values, the race's form ID and then the added form's.
				spdlog::debug(fmt::runtime(line), race.formID, form->formID);
			});
		}

		template <class T>
		void RemoveFromSpellLists(F& race, const ValueList& items, bool (*remove)(RE::TESSpellList::SpellData*, const T*) noexcept,
			const char* line)
		{
			ForEachFormOf<T>(items, [&](T* form) {
				// A race without spell lists has nothing to remove, and none are made for it.
				if (race.actorEffects) {
					remove(race.actorEffects, form);
				}
				spdlog::debug(fmt::runtime(line), race.formID, form->formID);
			});
		}
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		auto instruction = Parser().Parse(line);
		// Counts of what was parsed, to check a config line against; "avifs" is the number of
		// changeStats entries.
		spdlog::debug("races: {}  keywords: {}  avifs: {} keywordsToAdd: {} spellsToAdd {}", instruction.filterByRaces.size(),
			instruction.filterByKeywords.size(), instruction.changeStats.size(), instruction.keywordsToAdd.size(),
			instruction.spellsToAdd.size());
		return instruction;
	}

	void readConfig(const std::string& folder)
	{
		// Each config line goes through create_patch_instruction, and the instructions gathered go
		// on to process_patch_instructions.
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		// The rules pick the races and patch is the callback that edits them.
		ProcessInstructions(tokens, Rules(), patch);
	}

	void patch(patch_instruction line, RE::TESRace* curobj)
	{
		auto& race = *curobj;
		const auto id = race.formID;
		const auto editorID = EditorIDOfForm(&race);

		// Runs before the number tables, so a fixed value wins over a drawn one. If changeStats
		// gives health 100 and the line also has startingHealth=150, the race ends with 150, and a
		// startingHealthMult of 2 then makes it 300.
		ChangeStats(line, race);
		ForEachFormOf<RE::BGSKeyword>(line.keywordsToAdd, [&](RE::BGSKeyword* keyword) {
			// Logged only when the insert reports success.
			if (RE::KeywordListInsert(race, keyword)) {
				spdlog::debug("race formid: {:08X} {} added keyword {:08X} {} ", id, editorID, keyword->formID, EditorIDOfForm(keyword));
			}
		});
		// Comes after keywordsToAdd, so the keywords just added count when the text is looked for.
		AddKeywordsUnlessTextFound(line, race, editorID);
		// The list of additions is empty because both kinds of addition were made above. Removing
		// last means a keyword that is both added and removed by one line ends up gone.
		PatchKeywords("race", id, race, {}, line.keywordsToRemove);

		// Each kind of form is added before it is removed, so a spell, leveled spell or shout
		// named in both lists of a line does not stay on the race.
		AddToSpellLists<RE::SpellItem>(race, line.spellsToAdd, RE::SpellListAddSpell, "race formid: {:08X} added spell {:08X} ");
		RemoveFromSpellLists<RE::SpellItem>(race, line.spellsToRemove, RE::SpellListRemoveSpell, "race formid: {:08X} removed spell {:08X} ");
		AddToSpellLists<RE::TESLevSpell>(race, line.levSpellsToAdd, RE::SpellListAddLeveledSpell, "race formid: {:08X} added levSpell {:08X} ");
		RemoveFromSpellLists<RE::TESLevSpell>(race, line.levSpellsToRemove, RE::SpellListRemoveLeveledSpell,
			"race formid: {:08X} removed levSpell {:08X} ");
		AddToSpellLists<RE::TESShout>(race, line.shoutsToAdd, RE::SpellListAddShout, "race formid: {:08X} added shout {:08X} ");
		RemoveFromSpellLists<RE::TESShout>(race, line.shoutsToRemove, RE::SpellListRemoveShout, "race formid: {:08X} removed shout {:08X} ");

		PatchNumbers(line, race, kNumbers);
		// The skin is a form reference rather than a float, so it cannot be a table row; it is
		// handled between the two tables, which keeps the order of the blocks.
		PatchFormField("race", id, race.fullName.c_str(), race.skin, line.skin, "skin");
		PatchNumbers(line, race, kLaterNumbers);
	}
}
