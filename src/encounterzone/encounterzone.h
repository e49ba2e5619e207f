/*
 * Holds the parsed form of one encounter-zone config line and declares the steps that read the
 * lines, select the zones and change them.
 */
#pragma once
// The encounter-zone patcher.
#include <string>
#include <vector>

#include "RE/Actors.h"
#include "utility/parsing/instruction.h"

namespace ENCOUNTERZONE
{
	// One line of an encounter-zone config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByEncounterZones;
		ValueList filterByEncounterZonesExcluded;
		// The level keys stay text until patch reads them; an unset member is an empty string,
		// which differs from a given 0.
		std::string minLevel;
		std::string minLevelAdd;
		std::string minLevelMult;
		std::string maxLevel;
		std::string maxLevelAdd;
		std::string maxLevelMult;
		std::string location;
		ValueList filterByModNames;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	// Always returns null, so the result tells nothing about what was changed.
	void* patch(const patch_instruction& line, RE::BGSEncounterZone* curobj);
}
