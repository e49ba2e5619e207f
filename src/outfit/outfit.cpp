#include "outfit/outfit.h"

#include <spdlog/spdlog.h>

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
			for (const auto* item : outfit.outfitItems) {
				if (item && item->formID == form->formID) {
					return true;
				}
			}
			return false;
		}

		// Every held form of the list drops the outfit with a line of its own.
		Filter<patch_instruction, RE::BGSOutfit> HeldFormExclusion()
		{
			return Filter<patch_instruction, RE::BGSOutfit>{ [](const patch_instruction& l) { return !l.filterByFormsExclude.empty(); },
				[](const patch_instruction& l) -> FormTest<RE::BGSOutfit> {
					return [forms = selection::FormsOfType<RE::GameForm>(l.filterByFormsExclude)](RE::BGSOutfit* outfit) {
						bool excluded = false;
						for (const auto* form : forms) {
							if (Holds(*outfit, form)) {
								spdlog::debug("outfit exlucded {:08X} by form {:08X}", outfit->formID, form->formID);
								excluded = true;
							}
						}
						return excluded;
					};
				} }
				.Logging();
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
				.deselect = { HeldFormExclusion() },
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
		PatchFormArray({ outfit->formID, outfit->outfitItems },
			{ line.clear, line.formsToRemove, line.formsToAdd, line.formsToReplace, line.formsToReplaceWith }, kLines);
	}
}
