#pragma once
// The faction patcher.
#include <string>
#include <vector>

#include "RE/Forms.h"
#include "utility/parsing/instruction.h"

namespace FACTION
{
	// One line of a faction config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByFactions;
		ValueList filterByFactionsExcluded;
		ValueList setFlags;
		ValueList removeFlags;
		ValueList filterByModNames;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void* patch(const patch_instruction& line, RE::TESFaction* curobj);
}
