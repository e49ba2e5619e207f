/*
 * Reads enchantment config lines and edits the enchantments each one selects. ReadConfigFolder
 * gets create_patch_instruction to turn text into a line_content and process_patch_instructions to
 * handle the resulting batch, which goes to ProcessInstructions with the selection rules and patch
 * as the edit to run. The parser and the rules are function-local statics, built on first use and
 * shared from then on. patch changes the record in place, from keywords and effects through costs
 * and name to casting type, charge time and flags, mostly through shared helpers that take the
 * word "enchantment" for their log lines.
 */
#include "enchantment/enchantment.h"

#include <cstdint>

#include <spdlog/spdlog.h>

#include "utility/changing/effect_edits.h"
#include "utility/changing/patch_blocks.h"
#include "utility/parsing/magic_names.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/magic_filters.h"
#include "utility/selecting/selection.h"

namespace ENCH
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		const InstructionParser<line_content>& Parser()
		{
			// Most patterns stop at the next colon, so those values cannot contain one. `fullName`
			// is delimited by tildes instead, which lets a name hold a colon: `fullName=~Fire:
			// Greater~` captures `Fire: Greater`. A name without both tildes does not match and
			// leaves the member unset. The equals sign right after the key keeps `mgefsToChange`
			// from matching `mgefsToChangeAdd=` or `mgefsToChangeFirst=`.
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterByEnchs, "filterByEnchs\\s*=([^:]+)"),
				Key::List(&line_content::filterByEnchsExcluded, "filterByEnchsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefs, "filterByMgefs\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefsOr, "filterByMgefsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefsExcluded, "filterByMgefsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&line_content::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Tuples(&line_content::mgefsToAdd, "mgefsToAdd\\s*=([^:]+)"),
				Key::List(&line_content::mgefsToRemove, "mgefsToRemove\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChange, "mgefsToChange\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeAdd, "mgefsToChangeAdd\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeFirst, "mgefsToChangeFirst\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeDamageHealthEffects, "mgefsToChangeDamageHealthEffects\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Single(&line_content::baseCost, "baseCost\\s*=([^:]+)"),
				Key::Single(&line_content::enchantmentAmount, "enchantmentAmount\\s*=([^:]+)"),
				Key::Single(&line_content::chargeTime, "chargeTime\\s*=([^:]+)"),
				Key::Single(&line_content::castType, "castType\\s*=([^:]+)"),
				Key::Single(&line_content::clear, "clear\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Replacing(&line_content::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&line_content::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByMinimumSkillLevel, "filterByMinimumSkillLevel\\s*=([^:]+)"),
				Key::List(&line_content::restrictToSchool, "restrictToSchool\\s*=([^:]+)"),
				Key::List(&line_content::restrictToCastingType, "restrictToCastingType\\s*=([^:]+)"),
				Key::List(&line_content::restrictToSpellType, "restrictToSpellType\\s*=([^:]+)"),
			};
			return parser;
		}

		// The skill level runs on every enchantment past the gate, also one the
		// editor ID selected, so each of them logs its unreadable levels.
		const Selection<line_content, RE::EnchantmentItem>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::EnchantmentItem;
			// `scan` is not given, so Selection's default applies. The `restrictTo` keys sit under
			// `deselect` beside the exclusions: they take enchantments out of the selection and do
			// not bring any in.
			static const Selection<R, F> rules{
				.directList = &R::filterByEnchs,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					SkillLevelGroup<R, F>(&R::filterByMinimumSkillLevel, "ERROR - enchantment patcher - {:08X} - filterByMinimumSkillLevel"),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), EffectGroup<R, F>(&R::filterByMgefs, &R::filterByMgefsOr) },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), EffectExclusion<R, F>(&R::filterByMgefsExcluded),
					ItemExclusion<R, F>(&R::filterByEnchsExcluded, "enchantment {:08X} {} excluded."),
					EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded), SchoolRestriction<R, F>(&R::restrictToSchool),
					CastingTypeRestriction<R, F>(&R::restrictToCastingType), SpellTypeRestriction<R, F>(&R::restrictToSpellType) },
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
		ProcessInstructions(tokens, Rules(), patch);
	}

	// `line` is taken by value, so each call works on its own copy. `curobj` is dereferenced at
	// once and must not be null.
	void patch(line_content line, RE::EnchantmentItem* curobj)
	{
		auto* ench = curobj;
		const auto id = ench->formID;
		// A lambda rather than a stored pointer, because the name can change halfway through:
		// PatchFullName runs before PatchFlags, so the flag step asks again and logs the new name,
		// while the steps above it log the old one.
		auto name = [ench] { return ench->fullName.c_str(); };

		PatchKeywords("enchantment", id, *ench, line.keywordsToAdd, line.keywordsToRemove, name(), KeywordAddLine::WhenHeld);
		// The lists are matched by position, not by name. `mgefsToAdd`, `mgefsToChange` and
		// `mgefsToChangeAdd` are all parsed as tuples, so swapping two of them could go unnoticed
		// and run the wrong edit. The last two entries are addresses inside the local copy `line`
		// and are valid only until this function returns.
		PatchEffectList({ .word = "enchantment" }, *ench,
			{ line.clear, line.mgefsToRemove, line.mgefsToAdd, line.mgefsToChange, line.mgefsToChangeAdd, &line.mgefsToChangeFirst,
				&line.mgefsToChangeDamageHealthEffects });
		// WithInt turns the text into `n` and hands it to the lambda. The `baseCost` key writes
		// `costOverride`, and the log reads the field back after the assignment, so it shows what
		// was stored.
		WithInt(line.baseCost, [&](std::int32_t n) {
			ench->data.costOverride = n;
			spdlog::debug("enchantment formid: {:08X} {} changed baseCost to {}", id, name(), ench->data.costOverride);
		});
		WithInt(line.enchantmentAmount, [&](std::int32_t n) {
			ench->data.enchantmentAmount = n;
			spdlog::debug("enchantment formid: {:08X} {} changed enchantmentAmount to {}", id, name(), ench->data.enchantmentAmount);
		});
		// Has to stay below the effect and cost edits if their log lines are to show the name the
		// enchantment came with.
		PatchFullName("enchantment", id, *ench, line.fullName);
		PatchCastingType("enchantment", *ench, line.castType);
		// The charge time field is passed beside the record, so this call decides which member is
		// written.
		PatchChargeTime("enchantment", *ench, ench->data.chargeTime, line.chargeTime);
		// Works on the flags field directly, with `kEnchantmentFlagNames` as the table of names
		// that the set and remove lists are looked up in.
		PatchFlags({ .record = "enchantment" }, id, name(), ench->data.flags, kEnchantmentFlagNames, line.setFlags, line.removeFlags);
	}
}
