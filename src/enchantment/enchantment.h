/*
 * Declares the parsed form of one enchantment config line and the functions that parse a line,
 * read a folder, process a batch of lines and patch one enchantment.
 */
#pragma once
// The enchantment patcher.
#include <string>
#include <vector>

#include "RE/Magic.h"
#include "utility/parsing/instruction.h"

namespace ENCH
{
	// One line of an enchantment config file; one member per key.
	struct line_content
	{
		ValueList filterByEnchs;
		ValueList filterByEnchsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByMgefs;
		ValueList filterByMgefsOr;
		ValueList filterByMgefsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		std::string fullName;
		// A TupleList is used where an effect needs several parts per item; mgefsToRemove is a
		// plain ValueList.
		TupleList mgefsToAdd;
		ValueList mgefsToRemove;
		TupleList mgefsToChange;
		TupleList mgefsToChangeAdd;
		TupleList mgefsToChangeFirst;
		TupleList mgefsToChangeDamageHealthEffects;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		// Kept as text, like the amount and charge time, so conversion and range checks fall to
		// the code that uses them.
		std::string baseCost;
		std::string enchantmentAmount;
		std::string chargeTime;
		std::string castType;
		std::string clear;
		ValueList filterByModNames;
		ValueList setFlags;
		ValueList removeFlags;
		ValueList filterByMinimumSkillLevel;
		ValueList restrictToSchool;
		ValueList restrictToCastingType;
		ValueList restrictToSpellType;
	};

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
	// Takes the line by value, so changes to it do not reach the caller's vector, whereas the
	// enchantment is reached through its pointer.
	void patch(line_content line, RE::EnchantmentItem* curobj);
}
