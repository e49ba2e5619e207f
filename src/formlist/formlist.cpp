/*
 * Edits the members of form lists from config text: clearing a list and removing, adding or
 * replacing forms. A line goes from readConfig through Parser() into a line_content;
 * process_patch_instructions then picks the lists by Rules() and has Change edit them. Change is
 * local to this file and takes the place of a public patch function.
 */
#include "formlist/formlist.h"

#include "RE/Forms.h"
#include "utility/changing/form_array_blocks.h"
#include "utility/parsing/grammar_keys.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace FORMLIST
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		const InstructionParser<line_content>& Parser()
		{
			// formsToReplace is one key that fills two lists, so its row comes from a helper that
			// takes both members.
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterByFormLists, "filterByFormLists\\s*=([^:]+)"),
				Key::List(&line_content::formsToAdd, "formsToAdd\\s*=([^:]+)"),
				grammar::FormsToReplace(&line_content::formsToReplace, &line_content::formsToReplaceWith),
				Key::List(&line_content::formsToRemove, "formsToRemove\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&line_content::clear, "clear\\s*=([^:]+)"),
			};
			return parser;
		}

		// No direct list: the named lists are a filter of the scan, so the
		// gate and the deleted-form skip apply to them too.
		const Selection<line_content, RE::BGSListForm>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::BGSListForm;
			static const Selection<R, F> rules{
				.scan = Scan::Always,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { FormGroup<R, F>(&R::filterByFormLists) },
			};
			return rules;
		}

		// The count is a named field, so it has no place in the order of the two form IDs around
		// it.
		const FormArrayLines kLines{
			.removed = "formlist formid: {:08X} removed form {:08X} ",
			.added = "formlist formid: {:08X} with count({count}) added form {:08X} ",
		};

		void Change(const line_content& line, RE::BGSListForm* list)
		{
			// The four lists share one type and are passed by position, so a swap would compile
			// and edit the wrong forms.
			PatchFormArray({ list->formID, list->forms },
				{ line.clear, line.formsToRemove, line.formsToAdd, line.formsToReplace, line.formsToReplaceWith }, kLines);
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
		ProcessInstructions(tokens, Rules(), Change);
	}
}
