/*
 * Parses scroll config lines, selects the scrolls each one applies to and edits those records.
 * readConfig hands the folder walk two callbacks: create_patch_instruction, which uses the Parser
 * table, and process_patch_instructions, which combines the parsed lines with the Rules table and
 * patch. Both tables are built once and then shared by later calls, while patch does the changes
 * for a single scroll.
 */
#include "scroll/scroll.h"

#include "utility/changing/effect_edits.h"
#include "utility/changing/patch_blocks.h"
#include "utility/parsing/magic_names.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/magic_filters.h"
#include "utility/selecting/selection.h"

namespace SCROLL
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		// A new key needs a member in line_content and an entry here; without the entry the member
		// keeps its default. The factory has to suit the member: List and Replacing fill a
		// ValueList, Tuples a TupleList and Single a string.
		const InstructionParser<line_content>& Parser()
		{
			// A function-local static, so the table is built on the first call only. The name must
			// be followed by optional spaces and an equals sign, which keeps value from matching
			// valueMult. Captures stop at the next colon, except for fullName, which is delimited
			// by tildes: fullName=~Scroll: Fire~ captures "Scroll: Fire", colon included.
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterByScrolls, "filterByScrolls\\s*=([^:]+)"),
				Key::List(&line_content::filterByScrollsExcluded, "filterByScrollsExcluded\\s*=([^:]+)"),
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
				Key::Replacing(&line_content::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&line_content::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Single(&line_content::clear, "clear\\s*=([^:]+)"),
				Key::Single(&line_content::value, "value\\s*=([^:]+)"),
				Key::Single(&line_content::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&line_content::weight, "weight\\s*=([^:]+)"),
				Key::Single(&line_content::weightMult, "weightMult\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&line_content::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&line_content::model, "model\\s*=([^:]+)"),
				Key::Tuples(&line_content::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&line_content::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&line_content::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByMinimumSkillLevel, "filterByMinimumSkillLevel\\s*=([^:]+)"),
				Key::List(&line_content::restrictToCastingType, "restrictToCastingType\\s*=([^:]+)"),
				Key::List(&line_content::restrictToSchool, "restrictToSchool\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<line_content, RE::ScrollItem>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::ScrollItem;
			// Designated initialisers must keep the order in which Selection declares its members.
			// The keyword, editor ID and effect groups each bind an AND field together with its Or
			// field, so both are judged in one place. The school and casting type restrictions sit
			// in the deselect list beside the exclusions.
			static const Selection<R, F> rules{
				.directList = &R::filterByScrolls,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { AlternateTextureGroup<R, F>(&R::filterByAlternateTextures),
					SkillLevelGroup<R, F>(&R::filterByMinimumSkillLevel, "ERROR - scroll patcher - {:08X} - filterByMinimumSkillLevel"),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					EffectGroup<R, F>(&R::filterByMgefs, &R::filterByMgefsOr) },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), EffectExclusion<R, F>(&R::filterByMgefsExcluded),
					ItemExclusion<R, F>(&R::filterByScrollsExcluded, "scroll {:08X} {} excluded."),
					EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded), SchoolRestriction<R, F>(&R::restrictToSchool),
					CastingTypeRestriction<R, F>(&R::restrictToCastingType) },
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
		// Parsing and applying are both driven from inside the walk, so the signatures of these
		// two functions have to stay compatible with what it expects.
		ReadConfigFolder<line_content>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<line_content>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patch);
	}

	// Works on its own copy of the instruction, so the one held in tokens is unchanged for the
	// next scroll.
	void patch(line_content line, RE::ScrollItem* curobj)
	{
		auto* scroll = curobj;
		// A spell view of the same scroll. Cost, charge time and flags are edited through it; the
		// other blocks take the scroll itself.
		auto* spell = RE::FormAsSpellOrScroll(scroll);
		const auto id = scroll->formID;
		// Fetches the name anew at every use. PatchFullName can change it midway, and a pointer
		// taken once at the top could then be outdated.
		auto name = [scroll] { return scroll->fullName.c_str(); };

		PatchKeywords("scroll", id, *scroll, line.keywordsToAdd, line.keywordsToRemove, name());
		// The last two lists are passed by address. They belong to the by-value parameter line, so
		// the addresses hold until patch returns.
		PatchEffectList({ .word = "scroll" }, *scroll,
			{ line.clear, line.mgefsToRemove, line.mgefsToAdd, line.mgefsToChange, line.mgefsToChangeAdd, &line.mgefsToChangeFirst,
				&line.mgefsToChangeDamageHealthEffects });
		PatchFullName("scroll", id, *scroll, line.fullName);
		PatchSpellCost("scroll", *spell, line.baseCost, line.halfCostPerk);
		PatchCastingType("scroll", *scroll, line.castType);
		PatchChargeTime("scroll", *scroll, spell->data.chargeTime, line.chargeTime);
		PatchFlags({ .record = "scroll" }, id, name(), spell->data.flags, kSpellFlagNames, line.setFlags, line.removeFlags);
		// Comes after PatchFullName, so name() here yields the name as it stands after any rename.
		// The scroll is passed twice because it fills both record parameters of the call.
		PatchWeightAndValue("scroll", id, name(), *scroll, *scroll, { line.weight, line.value, line.weightMult, line.valueMult });
		PatchModel("scroll", scroll, name(), *scroll,
			{ line.model, line.alternateTexturesClear, line.alternateTexturesToRemove, line.alternateTexturesToAdd });
	}
}
