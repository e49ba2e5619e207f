/*
 * Carries armour patching from config text to game records: a line's text becomes one
 * patch_instruction_armor, a batch of those is processed together, and patch takes one instruction
 * with one armour record. The struct is what links the steps, so a new key needs a member here
 * before it can be parsed or applied.
 */
#pragma once
// The armour patcher.
#include <string>
#include <vector>

#include "RE/Armor.h"
#include "utility/parsing/instruction.h"

namespace ARMOR
{
	// One line of an armor config file; one member per key.
	struct patch_instruction_armor
	{
		ValueList filterByArmors;
		ValueList filterByArmorsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByArmorTypes;
		ValueList filterByArmorTypesExcluded;
		// Numbers such as this one are held as text, so a key the line leaves out can stay
		// distinct from a given "0".
		std::string damageResist;
		std::string damageResistMultiply;
		std::string damageResistMatch;
		std::string altBlockMaterialType;
		std::string mirrorArmor;
		std::string blockBashImpactDataSet;
		std::string equipSlot;
		std::string enchantAmount;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList filterByNameContains;
		ValueList filterByNameContainsOr;
		ValueList filterByNameContainsExcluded;
		std::string weight;
		std::string weightMult;
		std::string value;
		std::string valueMult;
		std::string templateArmor;
		std::string dwMatch;
		std::string modelMatch;
		std::string objectEffect;
		ValueList bipedSlotsToAdd;
		ValueList bipedSlotsToRemove;
		ValueList filterByBipedSlots;
		ValueList filterByBipedSlotsOr;
		ValueList filterByBipedSlotsExcluded;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		ValueList armorAddonsToAdd;
		ValueList armorAddonsToRemove;
		std::string clearArmorAddons;
		ValueList filterByArmorAddons;
		ValueList filterByArmorAddonsOr;
		ValueList filterByArmorAddonsExcluded;
		// The tuple lists hold rows of values where a ValueList holds single ones.
		TupleList reCalcArmorRating;
		TupleList reCalcArmorRatingv2;
		TupleList armaRaceToAdd;
		std::string fullName;
		std::string armorType;
		std::string modelFemale;
		std::string modelMale;
		std::string pickUpSound;
		std::string putDownSound;
		ValueList filterByModNames;
		ValueList hasPlugins;
		ValueList hasPluginsOr;
		ValueList setFlags;
		ValueList removeFlags;
		std::string minX;
		std::string minY;
		std::string minZ;
		std::string maxX;
		std::string maxY;
		std::string maxZ;
		ValueList restrictToKeywords;
		ValueList restrictToBipedSlots;
	};

	patch_instruction_armor create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions_armor(const std::vector<patch_instruction_armor>& tokens);
	// The instruction is const and the record is not: one line can serve many armours, and the
	// changes land in curobj itself.
	void* patch(const patch_instruction_armor& line, RE::TESObjectARMO* curobj);
}
