/*
 * Changes potions, poisons and food from lines of config text: keywords, magic effects, weight,
 * value, name and model. readConfig feeds lines to create_patch_instruction and the parsed result
 * to process_patch_instructions, with Parser() deciding which keys are read and Rules() which
 * items are taken. patch hands the item and the matching members of the line to shared helpers,
 * one for each kind of change. They work in place on the same item, so their order counts: the
 * name step comes before the model step.
 */
#include "ingestible/ingestible.h"

#include "utility/changing/effect_edits.h"
#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/magic_filters.h"
#include "utility/selecting/selection.h"

namespace ALCH
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		// No valueMult or weightMult: a line's factors change nothing here.
		const InstructionParser<line_content>& Parser()
		{
			// A full name stands between tildes instead of ending at a colon, so fullName=~Elixir:
			// Strong~ gives Elixir: Strong with its colon. At least one character is needed, so ~~
			// does not match. The kind of a row has to fit its member: Single for a string, Tuples
			// for a TupleList, List or Replacing for a ValueList.
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterByAlchs, "filterByAlchs\\s*=([^:]+)"),
				Key::List(&line_content::filterByAlchsExcluded, "filterByAlchsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefs, "filterByMgefs\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefsOr, "filterByMgefsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByMgefsExcluded, "filterByMgefsExcluded\\s*=([^:]+)"),
				Key::List(&line_content::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&line_content::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToAdd, "mgefsToAdd\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChange, "mgefsToChange\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeAdd, "mgefsToChangeAdd\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeFirst, "mgefsToChangeFirst\\s*=([^:]+)"),
				Key::Tuples(&line_content::mgefsToChangeDamageHealthEffects, "mgefsToChangeDamageHealthEffects\\s*=([^:]+)"),
				Key::List(&line_content::mgefsToRemove, "mgefsToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::weight, "weight\\s*=([^:]+)"),
				Key::Single(&line_content::value, "value\\s*=([^:]+)"),
				Key::Single(&line_content::clear, "clear\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&line_content::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&line_content::model, "model\\s*=([^:]+)"),
				Key::Tuples(&line_content::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&line_content::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&line_content::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<line_content, RE::AlchemyItem>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::AlchemyItem;
			// The editor-ID, keyword and effect filters each join a plain and an Or list in one
			// group; the texture filter has no Or key, so its group has one list. The four
			// Excluded lists are deselections of their own, and the one for items also carries the
			// text to log.
			static const Selection<R, F> rules{
				.directList = &R::filterByAlchs,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { AlternateTextureGroup<R, F>(&R::filterByAlternateTextures),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), EffectGroup<R, F>(&R::filterByMgefs, &R::filterByMgefsOr) },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), EffectExclusion<R, F>(&R::filterByMgefsExcluded),
					ItemExclusion<R, F>(&R::filterByAlchsExcluded, "ingestible {:08X} {} excluded."),
					EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded) },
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

	// The line is a copy, so the pointers to its lists taken below hold only until this function
	// returns.
	void patch(line_content line, RE::AlchemyItem* curobj)
	{
		auto* alch = curobj;
		const auto id = alch->formID;
		// Reads the name anew at each call instead of keeping one pointer. The keyword and weight
		// steps get the name from before PatchFullName, and PatchModel gets the one that stands
		// after it.
		auto name = [alch] { return alch->fullName.c_str(); };

		// Keywords to add are passed before those to remove. Both lists have the same type, so the
		// compiler would not notice a swap.
		PatchKeywords("ingestible", id, *alch, line.keywordsToAdd, line.keywordsToRemove, name());
		// A five-part item adds its effect at the end like a four-part one.
		PatchEffectList({ .word = "ingestible", .fivePartAddMoves = false, .changeMultiplied = "multiplied" }, *alch,
			{ line.clear, line.mgefsToRemove, line.mgefsToAdd, line.mgefsToChange, line.mgefsToChangeAdd, &line.mgefsToChangeFirst,
				&line.mgefsToChangeDamageHealthEffects });
		// Weight comes before value, and both are strings. The two empty places are for the
		// factors, which this line type has no members for.
		PatchWeightAndValue("ingestible", id, name(), *alch, *alch, { line.weight, line.value, {}, {} });
		PatchFullName("ingestible", id, *alch, line.fullName);
		// The model path and the alternate textures go in one call, since the textures belong to
		// the model.
		PatchModel("ingestible", alch, name(), *alch,
			{ line.model, line.alternateTexturesClear, line.alternateTexturesToRemove, line.alternateTexturesToAdd });
	}
}
