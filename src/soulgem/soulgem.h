/*
 * Declares the parsed form of a soul gem config line and the functions that read a folder, parse a
 * line, process a batch and patch one gem.
 */
#pragma once
// The soul-gem patcher.
#include <string>
#include <vector>

#include "RE/Items.h"
#include "utility/parsing/instruction.h"

namespace SOULGEM
{
	// One line of a soul-gem config file; one member per key.
	struct patch_instruction
	{
		ValueList filterBySoulGems;
		ValueList filterBySoulGemsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		std::string fullName;
		std::string weight;
		std::string weightMult;
		std::string value;
		std::string valueMult;
		std::string pickUpSound;
		std::string putDownSound;
		// One of petty, lesser, common, greater, grand or null, where null stands for level 0.
		// currentSoul takes the same words.
		std::string soulCapacity;
		std::string currentSoul;
		// Parsed with a Replacing key, unlike the List keys of the other filters here.
		ValueList filterByModNames;
		TupleList alternateTexturesToAdd;
		ValueList alternateTexturesToRemove;
		ValueList filterByAlternateTextures;
		std::string alternateTexturesClear;
		std::string model;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void* patch(const patch_instruction& line, RE::TESSoulGem* curobj);
}
