/*
 * Declares a patcher for movement types in which each config line becomes one patch_instruction,
 * batches of them go to process_patch_instructions, and patch takes one instruction together with
 * one game record.
 */
#pragma once
// The movement-type patcher.
#include <string>
#include <vector>

#include "RE/MovementType.h"
#include "utility/parsing/instruction.h"

namespace MOVETYPE
{
	// One line of a movement-type config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByMovementTypes;
		ValueList filterByMovementTypesExcluded;
		// The speeds are held as text, so parsing alone does not tell whether they are numbers.
		std::string walkLeft;
		std::string runLeft;
		std::string walkRight;
		std::string runRight;
		std::string walkForward;
		std::string runForward;
		std::string walkBack;
		std::string runBack;
		std::string rotateInPlaceWalk;
		std::string rotateInPlaceRun;
		std::string rotateWhileMovingRun;
		ValueList filterByModNames;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void* patch(const patch_instruction& line, RE::BGSMovementType* curobj);
}
