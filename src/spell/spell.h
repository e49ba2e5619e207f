/*
 * Holds the parsed form of a spell config line and declares the steps that carry it to a spell.
 * create_patch_instruction turns one line of text into a line_content, and patch takes such a line
 * together with the spell to work on. The members keep their values as text, so numbers, forms and
 * flags still have to be read from them when they are used.
 */
#pragma once
// The spell patcher.
#include <cstdint>
#include <string>
#include <vector>

#include "RE/Magic.h"
#include "utility/parsing/instruction.h"
#include "utility/parsing/magic_names.h"

namespace SPELL
{
	// One line of a spell config file; one member per key.
	struct line_content
	{
		ValueList filterBySpells;
		ValueList filterByCastingPerk;
		ValueList filterBySpellsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByMgefs;
		ValueList filterByMgefsOr;
		ValueList filterByMgefsExcluded;
		ValueList filterByFlags;
		ValueList filterByFlagsOr;
		ValueList filterByFlagsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		ValueList restrictToCastingType;
		std::string fullName;
		// A tuple is one item's parts in order, so a part's position decides what it means.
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
		std::string equipSlot;
		std::string clear;
		ValueList setFlags;
		ValueList removeFlags;
		ValueList filterByModNames;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList restrictToSchool;
	};

	// The spell flag names, lower case, and their bits.
	inline constexpr const auto& spellFlagNames = kSpellFlagNames;

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
	void patch(line_content line, RE::SpellItem* curobj);
}
