#pragma once
// The outfit patcher.
#include <string>
#include <vector>

#include "RE/Forms.h"
#include "utility/parsing/instruction.h"

namespace OUTFIT
{
	// One line of an outfit config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByOutfits;
		ValueList formsToAdd;
		ValueList formsToRemove;
		ValueList formsToReplace;      // the forms replaced ...
		ValueList formsToReplaceWith;  // ... and, at the same place, their replacements
		std::string clear;
		ValueList filterByForms;
		ValueList filterByFormsOr;
		ValueList filterByFormsExclude;
		ValueList filterByModNames;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void patch(const patch_instruction& line, RE::BGSOutfit* outfit);
}
