/*
 * Declares the parsed form of a scroll config line and the steps that use it: readConfig starts
 * the folder walk, create_patch_instruction parses a line, process_patch_instructions matches a
 * batch against scrolls, and patch edits one scroll.
 */
#pragma once
// The scroll patcher.
#include <string>
#include <vector>

#include "RE/Magic.h"
#include "utility/parsing/instruction.h"

namespace SCROLL
{
	// One line of a scroll config file; one member per key.
	struct line_content
	{
		ValueList filterByScrolls;
		ValueList filterByScrollsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByMgefs;
		ValueList filterByMgefsOr;
		ValueList filterByMgefsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		std::string weight;
		// Written between tildes in the config, so the name may contain a colon but not a tilde.
		std::string fullName;
		TupleList mgefsToAdd;
		ValueList mgefsToRemove;
		TupleList mgefsToChange;
		TupleList mgefsToChangeAdd;
		TupleList mgefsToChangeFirst;
		TupleList mgefsToChangeDamageHealthEffects;
		std::string baseCost;
		std::string halfCostPerk;
		std::string chargeTime;
		std::string castType;
		std::string clear;
		ValueList setFlags;
		ValueList removeFlags;
		std::string weightMult;
		std::string value;
		std::string valueMult;
		ValueList filterByModNames;
		TupleList alternateTexturesToAdd;
		ValueList alternateTexturesToRemove;
		ValueList filterByAlternateTextures;
		std::string alternateTexturesClear;
		std::string model;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		// A list like the other filters, though it is parsed with a Replacing key, as are the mod
		// name and editor ID filters.
		ValueList filterByMinimumSkillLevel;
		ValueList restrictToSchool;
		ValueList restrictToCastingType;
	};

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
	// Takes the instruction by value, so each call pays for a copy of all these lists and strings.
	void patch(line_content line, RE::ScrollItem* curobj);
}
