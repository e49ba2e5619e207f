/*
 * Changes ingredients from lines of config text: keywords, magic effects, weight, value, name and
 * model. The folder reader called by readConfig gets create_patch_instruction for the parsing and
 * process_patch_instructions for the applying. The latter selects ingredients by Rules() and has
 * patch run the shared helpers on them one after another. It is built like the ingestible patcher,
 * but reads factors for weight and value and has fewer effect keys. A new key needs a member in
 * line_content, a row in Parser() and a use in Rules() or patch.
 */
#include "ingredient/ingredient.h"

#include "utility/changing/effect_edits.h"
#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/magic_filters.h"
#include "utility/selecting/selection.h"

namespace INGR
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		// No editor-ID keys and no changes of the first or the damage-health
		// effects: a line's clauses of them are not read.
		const InstructionParser<line_content>& Parser()
		{
			// The name must be followed by the equals sign, so in value=10:valueMult=2 the value
			// pattern finds only 10 and the valueMult pattern only 2. The parser is a local
			// static, built at the first call and kept for later ones, so the patterns are not set
			// up again for each line.
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterByIngs, "filterByIngs\\s*=([^:]+)"),
				Key::List(&line_content::filterByIngsExcluded, "filterByIngsExcluded\\s*=([^:]+)"),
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
				Key::List(&line_content::mgefsToRemove, "mgefsToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::value, "value\\s*=([^:]+)"),
				Key::Single(&line_content::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&line_content::weight, "weight\\s*=([^:]+)"),
				Key::Single(&line_content::weightMult, "weightMult\\s*=([^:]+)"),
				Key::Single(&line_content::clear, "clear\\s*=([^:]+)"),
				Key::Single(&line_content::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Replacing(&line_content::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&line_content::model, "model\\s*=([^:]+)"),
				Key::Tuples(&line_content::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&line_content::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&line_content::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<line_content, RE::IngredientItem>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::IngredientItem;
			// Textures, keywords and effects are three separate groups, and the plain and Or lists
			// of one kind stay together in theirs. The exclusions cover keywords, effects and
			// single ingredients; there is none for editor IDs, as the line has no such member.
			static const Selection<R, F> rules{
				.directList = &R::filterByIngs,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { AlternateTextureGroup<R, F>(&R::filterByAlternateTextures),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), EffectGroup<R, F>(&R::filterByMgefs, &R::filterByMgefsOr) },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), EffectExclusion<R, F>(&R::filterByMgefsExcluded),
					ItemExclusion<R, F>(&R::filterByIngsExcluded, "ingredient {:08X} {} excluded.") },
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

	void patch(line_content line, RE::IngredientItem* curobj)
	{
		auto* ingredient = curobj;
		const auto id = ingredient->formID;
		// A lambda, not a stored pointer, because PatchFullName runs between its uses: the last
		// call has to read the name as it is then.
		auto name = [ingredient] { return ingredient->fullName.c_str(); };

		PatchKeywords("ingredient", id, *ingredient, line.keywordsToAdd, line.keywordsToRemove, name());
		// The list ends with mgefsToChangeAdd, as the line has no members for first or
		// damage-health effects. As with ingestibles, a five-part item to add goes to the end of
		// the effects.
		PatchEffectList({ .word = "ingredient", .fivePartAddMoves = false }, *ingredient,
			{ line.clear, line.mgefsToRemove, line.mgefsToAdd, line.mgefsToChange, line.mgefsToChangeAdd });
		// All four are strings passed by position, the plain values before the factors and weight
		// before value in both pairs. A swap would compile and put a value into the weight.
		PatchWeightAndValue("ingredient", id, name(), *ingredient, *ingredient, { line.weight, line.value, line.weightMult, line.valueMult },
			WeightValueOrder::WeightFirst);
		PatchFullName("ingredient", id, *ingredient, line.fullName);
		// Runs after the rename, so the name passed here is the current one and may differ from
		// the one the keyword step got.
		PatchModel("ingredient", ingredient, name(), *ingredient,
			{ line.model, line.alternateTexturesClear, line.alternateTexturesToRemove, line.alternateTexturesToAdd });
	}
}
