/*
 * Declares the instruction a location config line is parsed into and the functions that carry it
 * from the config folder to a changed location.
 */
#pragma once
// The location patcher.
#include <string>
#include <vector>

#include "RE/Cells.h"
#include "utility/parsing/instruction.h"

namespace LOCATION
{
	// One line of a location config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByLocations;
		ValueList filterByLocationsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		// Written between tildes in the config.
		std::string fullName;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		ValueList filterByModNames;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList filterByMusicType;
		ValueList filterByParentLocation;
		ValueList filterByUnreportedCrimeFaction;
		std::string musicType;
		std::string unreportedCrimeFaction;
		// Names the new parent or asks for none; a parent that would make a cycle is refused.
		std::string parentLocation;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	// Changes one location, which must not be null; returns null.
	void* patch(const patch_instruction& line, RE::BGSLocation* curobj);
}
