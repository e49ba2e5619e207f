/*
 * Holds the parsed form of one ingestible config line and declares the path from a config folder
 * to a changed item.
 */
#pragma once
// The ingestible patcher (potions, poisons, food).
#include <string>
#include <vector>

#include "RE/Alchemy.h"
#include "utility/parsing/instruction.h"

namespace ALCH
{
	// One line of an ingestible config file; one member per key.
	struct line_content
	{
		ValueList filterByAlchs;
		ValueList filterByAlchsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByMgefs;
		ValueList filterByMgefsOr;
		ValueList filterByMgefsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		// Value and weight stay text until patch passes them on, so a parsed line may still hold
		// something that is no number.
		std::string value;
		std::string weight;
		std::string fullName;
		// Effects to add or change need several parts per item, hence TupleList; removal needs
		// only a plain list.
		TupleList mgefsToAdd;
		ValueList mgefsToRemove;
		TupleList mgefsToChange;
		TupleList mgefsToChangeAdd;
		TupleList mgefsToChangeFirst;
		TupleList mgefsToChangeDamageHealthEffects;
		std::string clear;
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

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
	// Works on its own copy of the line and changes the item in place.
	void patch(line_content line, RE::AlchemyItem* curobj);
}
