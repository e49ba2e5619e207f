/*
 * Holds one parsed container line and declares the path it takes, from a config folder through
 * parsing and batch processing to the edit of a single container.
 */
#pragma once
// The container patcher.
#include <string>
#include <vector>

#include "RE/Container.h"
#include "utility/parsing/instruction.h"

namespace CONTAINER
{
	// One line of a container config file; one member per key.
	struct line_content
	{
		std::string clear;
		ValueList filterByContainers;
		// Declaration order is not the order of the edits: patchContainer runs `addToContainers`
		// before this list, and `clear` before both.
		TupleList addOnceToContainers;
		TupleList addToContainers;
		ValueList removeFromContainers;
		TupleList removeContainerObjectsByCount;
		ValueList removeContainerObjectsByKeywords;
		TupleList objectMultCount;
		TupleList replaceInContainers;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList filterByModNames;
	};

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
	void patchContainer(const line_content& line, RE::TESObjectCONT* container);
}
