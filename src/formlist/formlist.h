#pragma once
// The form-list patcher: its changes are made by the selection itself.
#include <string>
#include <vector>

#include "utility/parsing/instruction.h"

namespace FORMLIST
{
	// One line of a form-list config file; one member per key.
	struct line_content
	{
		ValueList filterByFormLists;
		ValueList formsToAdd;
		ValueList formsToRemove;
		ValueList formsToReplace;      // the forms replaced ...
		ValueList formsToReplaceWith;  // ... and, at the same place, their replacements
		ValueList filterByModNames;
		std::string clear;
	};

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
}
