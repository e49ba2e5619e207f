/*
 * Edits the item arrays of outfit records as config lines direct. readConfig hands the folder walk
 * two functions: create_patch_instruction turns a line of text into an instruction, and
 * process_patch_instructions joins the parsed instructions with Rules and patch. Rules decides
 * which outfits an instruction reaches, and patch passes the instruction's lists on to the shared
 * array code. The parser and the rules are constants built on first use.
 */
#include "outfit/outfit.h"

#include "utility/changing/form_array_blocks.h"
#include "utility/parsing/grammar_keys.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace OUTFIT
{
	namespace
	{
		using Key = InstructionKey<patch_instruction>;

		const InstructionParser<patch_instruction>& Parser()
		{
			using R = patch_instruction;
			// A value runs up to the next colon, so it cannot contain one. Apart from whitespace,
			// the equals sign must follow the key directly, which keeps filterByForms from
			// matching filterByFormsOr=.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByOutfits, "filterByOutfits\\s*=([^:]+)"),
				Key::List(&R::filterByForms, "filterByForms\\s*=([^:]+)"),
				Key::List(&R::filterByFormsOr, "filterByFormsOr\\s*=([^:]+)"),
				Key::List(&R::filterByFormsExclude, "filterByFormsExclude\\s*=([^:]+)"),
				grammar::FormsToReplace(&R::formsToReplace, &R::formsToReplaceWith),
				Key::List(&R::formsToAdd, "formsToAdd\\s*=([^:]+)"),
				Key::List(&R::formsToRemove, "formsToRemove\\s*=([^:]+)"),
				Key::Single(&R::clear, "clear\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
			};
			return parser;
		}

		// An outfit holds a form when one of its items has the form's FormID.
		bool Holds(const RE::BGSOutfit& outfit, const RE::GameForm* form)
		{
			// Null items are skipped, but form is dereferenced unchecked and must not be null. An
			// outfit without items holds nothing.
			for (const auto* item : outfit.outfitItems) {
				if (item && item->formID == form->formID) {
					return true;
				}
			}
			return false;
		}

		const Selection<patch_instruction, RE::BGSOutfit>& Rules()
		{
			using namespace selection;
			using R = patch_instruction;
			using F = RE::BGSOutfit;
			static const Selection<R, F> rules{
				.directList = &R::filterByOutfits,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { HeldFormsGroup<R, F, RE::GameForm>(&R::filterByForms, &R::filterByFormsOr, Holds) },
				// Every held form of the list drops the outfit with a line of its own.
				.deselect = { HeldFormsExclusion<R, F, RE::GameForm>(&R::filterByFormsExclude, Holds, "outfit exlucded {:08X} by form {:08X}") },
			};
			return rules;
		}

		const FormArrayLines kLines{
			.cleared = "outfit formid: {:08X} cleared",
			.removedEach = "outfit {:08X}, {:08X} object removed, objects left {count}",
			.added = "outfit formid: {:08X} added form {:08X} ",
			.replacedEach = "outfit formid: {:08X} replaced {:08X} with {:08X} ",
		};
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
		ProcessInstructions(tokens, Rules(), patch);
	}

	void patch(const patch_instruction& line, RE::BGSOutfit* outfit)
	{
		// The lists are matched by place and share one type, so swapping formsToRemove and
		// formsToAdd here would still compile.
		PatchFormArray({ outfit->formID, outfit->outfitItems },
			{ line.clear, line.formsToRemove, line.formsToAdd, line.formsToReplace, line.formsToReplaceWith }, kLines);
	}
}
