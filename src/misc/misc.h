/*
 * Holds a misc config line as unconverted text and declares the steps from a config folder to
 * patched items: readConfig passes the parsing and processing functions on as callbacks, and
 * processing passes on patch.
 */
#pragma once
// The miscellaneous-item patcher.
#include <string>
#include <vector>

#include "RE/Items.h"
#include "utility/parsing/instruction.h"

namespace MISC
{
	// One line of a misc config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByMiscs;
		ValueList filterByMiscsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		std::string fullName;
		// Numbers stay text until patch hands them on; a member that is not filled in stays empty,
		// which is distinct from "0".
		std::string weight;
		std::string weightMult;
		std::string value;
		std::string valueMult;
		std::string pickUpSound;
		std::string putDownSound;
		ValueList filterByModNames;
		TupleList alternateTexturesToAdd;
		ValueList alternateTexturesToRemove;
		ValueList filterByAlternateTextures;
		std::string alternateTexturesClear;
		std::string model;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	// curobj is dereferenced unchecked and must not be null; the result is null in every case.
	void* patch(const patch_instruction& line, RE::TESObjectMISC* curobj);
}
