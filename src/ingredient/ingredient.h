/*
 * Holds the parsed form of one ingredient config line and declares the path from a config folder
 * to a changed ingredient.
 */
#pragma once
// The ingredient patcher.
#include <string>
#include <vector>

#include "RE/Alchemy.h"
#include "utility/parsing/instruction.h"

namespace INGR
{
	// One line of an ingredient config file; one member per key.
	struct line_content
	{
		ValueList filterByIngs;
		ValueList filterByIngsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByMgefs;
		ValueList filterByMgefsOr;
		ValueList filterByMgefsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		// The plain value and its factor are separate members, so one line can give both; they
		// stay text until patch passes them on.
		std::string value;
		std::string valueMult;
		std::string weight;
		std::string weightMult;
		std::string clear;
		std::string fullName;
		TupleList mgefsToAdd;
		ValueList mgefsToRemove;
		TupleList mgefsToChange;
		TupleList mgefsToChangeAdd;
		ValueList filterByModNames;
		TupleList alternateTexturesToAdd;
		ValueList alternateTexturesToRemove;
		ValueList filterByAlternateTextures;
		std::string alternateTexturesClear;
		std::string model;
	};

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
	// The line is copied for the call, while the ingredient is changed through the pointer and is
	// used without a null check.
	void patch(line_content line, RE::IngredientItem* curobj);
}
