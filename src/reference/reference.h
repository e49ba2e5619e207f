#pragma once
// The reference patcher: it changes nothing at data load; it records, per
// placed reference, what the reference hook does each time that reference's
// 3D loads.
#include <string>
#include <vector>

#include "reference/refr_data.h"
#include "utility/parsing/instruction.h"

namespace REFERENCE
{
	// One line of a reference config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByRefs;
		ValueList filterByRefsExcluded;  // read, acted on by nothing
		std::string replaceBaseObject;
		std::string disable;
	};

	// Everything recorded over the run, all files merged.
	extern RefrData refrData;

	patch_instruction create_patch_instruction(const std::string& line);
	// Walks the folder and returns a copy of refrData.
	RefrData readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void* patch(patch_instruction line, RE::FormID formID);
}
