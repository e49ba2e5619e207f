/*
 * Reads spell config lines, picks the spells they apply to and changes those records. Lines become
 * line_content through the Parser table, then process_patch_instructions hands them over with the
 * Rules table and patch as the action. Besides the shared selection rules there are two local ones
 * on spell flags, both resting on FlagHolds. The flag names used for filtering come from the same
 * table that patch uses to set and remove flags.
 */
#include "spell/spell.h"

#include <spdlog/spdlog.h>

#include "utility/changing/effect_edits.h"
#include "utility/changing/patch_blocks.h"
#include "utility/parsing/magic_names.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/magic_filters.h"
#include "utility/selecting/selection.h"

namespace SPELL
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		const InstructionParser<line_content>& Parser()
		{
			// Built once, on first use. Because the equals sign must follow the name, apart from
			// spaces, filterByFlags does not match filterByFlagsOr or filterByFlagsExcluded. Each
			// capture ends at the next colon, while fullName reads up to the closing tilde.
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterBySpells, "filterBySpells\\s*=([^:]+)"),
				Key::List(&line_content::filterByFlags, "filterByFlags\\s*=([^:]+)"),
				Key::List(&line_content::filterByFlagsOr, "filterByFlagsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByFlagsExcluded, "filterByFlagsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByCastingPerk, "filterByCastingPerk\\s*=([^:]+)"),
				Key::List(&line_content::filterBySpellsExcluded, "filterBySpellsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefs, "filterByMgefs\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefsOr, "filterByMgefsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefsExcluded, "filterByMgefsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&line_content::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToAdd, "mgefsToAdd\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChange, "mgefsToChange\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeAdd, "mgefsToChangeAdd\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeFirst, "mgefsToChangeFirst\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeDamageHealthEffects, "mgefsToChangeDamageHealthEffects\\s*=([^:]+)"),
				Key::List(&line_content::mgefsToRemove, "mgefsToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::baseCost, "baseCost\\s*=([^:]+)"),
				Key::Single(&line_content::halfCostPerk, "halfCostPerk\\s*=([^:]+)"),
				Key::Single(&line_content::chargeTime, "chargeTime\\s*=([^:]+)"),
				Key::Single(&line_content::castType, "castType\\s*=([^:]+)"),
				Key::Single(&line_content::equipSlot, "equipSlot\\s*=([^:]+)"),
				Key::Replacing(&line_content::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&line_content::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Single(&line_content::clear, "clear\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&line_content::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::List(&line_content::restrictToCastingType, "restrictToCastingType\\s*=([^:]+)"),
				Key::List(&line_content::restrictToSchool, "restrictToSchool\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
			};
			return parser;
		}

		using SpellFilter = Filter<line_content, RE::SpellItem>;

		// A flag name holds when all its bits are set; unknown names are logged
		// for every spell tested and count for nothing.
		std::optional<bool> FlagHolds(const RE::SpellItem& spell, const std::string& item, const char* unknownLine)
		{
			const auto* flag = FindNamed(spellFlagNames, item);
			if (!flag) {
				// fmt::runtime is needed because the format string arrives as a parameter and
				// cannot be checked at compile time. The caller's text should therefore hold
				// exactly one placeholder, for the flag name.
				spdlog::debug(fmt::runtime(unknownLine), LowercaseCopy(item));
				// An empty result keeps "unknown" apart from "not set", so each caller picks its
				// own default: true in the AND list, false in the OR and excluded lists.
				return std::nullopt;
			}
			// Comparing with the whole mask matters for a value of several bits: with flags 1 and
			// a mask of 3, the AND gives 1, which is not 3, so the flag does not hold. A plain
			// non-zero test would accept it.
			return (spell.data.flags & flag->value) == flag->value;
		}

		// Every known flag of the AND list set, and one of the OR list when it
		// names any; a list of unknown names only holds.
		SpellFilter FlagGroup()
		{
			// The first lambda tells whether the line uses this filter at all; the second builds
			// the test that is run on a spell.
			return SpellFilter{ [](const line_content& l) { return !l.filterByFlags.empty() || !l.filterByFlagsOr.empty(); },
				[](const line_content& l) -> FormTest<RE::SpellItem> {
					// Both lists are captured by reference, so the test must not outlive the
					// instruction it was built from.
					return [&all = l.filterByFlags, &any = l.filterByFlagsOr](RE::SpellItem* spell) {
						bool allHold = true;
						for (const auto& item : all) {
							// FlagHolds stands to the left of &&, so it runs for every item even
							// after one has failed, and each unknown name gets logged. Swapping
							// the operands would cut the loop's logging short.
							allHold = FlagHolds(*spell, item, "Unknown flag in AND filter: {}").value_or(true) && allHold;
						}
						// True at the start only for an empty OR list, which then asks for
						// nothing. With entries it starts false, and one flag that is set turns it
						// true.
						bool anyHolds = any.empty();
						for (const auto& item : any) {
							anyHolds = FlagHolds(*spell, item, "Unknown flag in OR filter: {}").value_or(false) || anyHolds;
						}
						return allHold && anyHolds;
					};
				} }
				.Logging()
				.OnEveryForm();
		}

		// The first known flag whose bits are all set excludes the spell.
		SpellFilter FlagExclusion()
		{
			return SpellFilter{ [](const line_content& l) { return !l.filterByFlagsExcluded.empty(); },
				[](const line_content& l) -> FormTest<RE::SpellItem> {
					return [&items = l.filterByFlagsExcluded](RE::SpellItem* spell) {
						// Stops at the first match, so names after it are neither tested nor
						// logged. An unknown name counts as false and cannot exclude a spell by
						// itself.
						for (const auto& item : items) {
							if (FlagHolds(*spell, item, "Unknown flag in excluded filter: {}").value_or(false)) {
								spdlog::debug("Spell {:08X} {} has excluded flag '{}', skipping", spell->formID, spell->fullName.c_str(),
									LowercaseCopy(item));
								return true;
							}
						}
						return false;
					};
				} }
				.Logging();
		}

		const Selection<line_content, RE::SpellItem>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::SpellItem;
			// FlagGroup and FlagExclusion are the local filters; the others come from the shared
			// selection helpers. The casting perk group is given a getter, as the perk sits inside
			// the spell's data. The order of the initialisers is bound to the declaration order in
			// Selection.
			static const Selection<R, F> rules{
				.directList = &R::filterBySpells,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { ReferenceGroup<R, F, RE::BGSPerk>(&R::filterByCastingPerk, [](const F& spell) { return spell.data.castingPerk; }),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr), FlagGroup(),
					EffectGroup<R, F>(&R::filterByMgefs, &R::filterByMgefsOr) },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded),
					FlagExclusion(), EffectExclusion<R, F>(&R::filterByMgefsExcluded),
					ItemExclusion<R, F>(&R::filterBySpellsExcluded, "spell {:08X} {} excluded."), CastingTypeRestriction<R, F>(&R::restrictToCastingType),
					SchoolRestriction<R, F>(&R::restrictToSchool) },
			};
			return rules;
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
		// patch is passed as the action, so its parameters must go on matching what
		// ProcessInstructions calls it with.
		ProcessInstructions(tokens, Rules(), patch);
	}

	void patch(line_content line, RE::SpellItem* curobj)
	{
		auto* spell = curobj;
		const auto id = spell->formID;
		// Read afresh at each use, since PatchFullName below may replace the name; the equip slot
		// and flag messages then show the new one.
		auto name = [spell] { return spell->fullName.c_str(); };

		PatchKeywords("spell", id, *spell, line.keywordsToAdd, line.keywordsToRemove, name());
		PatchEffectList({ .word = "spell" }, *spell,
			{ line.clear, line.mgefsToRemove, line.mgefsToAdd, line.mgefsToChange, line.mgefsToChangeAdd, &line.mgefsToChangeFirst,
				&line.mgefsToChangeDamageHealthEffects });
		PatchFullName("spell", id, *spell, line.fullName);
		PatchSpellCost("spell", *spell, line.baseCost, line.halfCostPerk);
		PatchCastingType("spell", *spell, line.castType);
		// The callback needs a non-null slot, as it reads slot->formID for the log.
		WithForm<RE::BGSEquipSlot>(line.equipSlot, [&](RE::BGSEquipSlot* slot) {
			RE::EquipSlotSet(*spell, slot);
			spdlog::debug("spell formid: {:08X} {} changed equipslot to {:08X}", id, name(), slot->formID);
		});
		PatchChargeTime("spell", *spell, spell->data.chargeTime, line.chargeTime);
		// Overrides the two messages for unknown flags, which the scroll patcher leaves at their
		// defaults. Each has three placeholders, for FormID, name and flag, in that order. The
		// edit changes the same field that FlagHolds tests, so a flag filter evaluated afterwards
		// sees the new flags.
		PatchFlags({ .record = "spell",
					   .unknownSet = "spell formid: {:08X} {} unknown flag '{}', skipping",
					   .unknownCleared = "spell formid: {:08X} {} unknown flag '{}' for removal, skipping" },
			id, name(), spell->data.flags, spellFlagNames, line.setFlags, line.removeFlags);
	}
}
