/*
 * Holds one weapon config line in parsed form and declares the functions that lead from text to a
 * game weapon. create_patch_instruction turns a single line into a patch_instruction,
 * process_patch_instructions takes a list of them, and patch pairs one instruction with one
 * RE::TESObjectWEAP. readConfig starts from a folder name and returns nothing, so a caller gets no
 * parsed lines back from it.
 */
#pragma once
// The weapon patcher.
#include <string>
#include <vector>

#include "RE/Weapon.h"
#include "utility/parsing/instruction.h"

namespace WEAPON
{
	// One line of a weapon config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByWeapons;
		ValueList filterByWeaponsExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByFirstPersonModelOr;
		ValueList setFlags;
		ValueList removeFlags;
		// Single values stay text, numbers included, so a key that was never set is an empty
		// string and can be told from a written 0. Code that needs a number has to convert it
		// first.
		std::string dwMatch;
		std::string attackDamage;
		std::string critDamage;
		std::string critPercentMult;
		std::string mirrorWeapon;
		std::string critDamageToAdd;
		std::string critDamageMult;
		std::string speed;
		std::string speedMult;
		std::string attackDamageToAdd;
		std::string templateWeapon;
		std::string weaponHitType;
		std::string soundLevel;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		std::string fullName;
		ValueList restrictToFlags;
		std::string critDamageSetToBase;
		std::string altBlockMaterialType;
		std::string blockBashImpactDataSet;
		std::string equipSlot;
		std::string impactDataSet;
		std::string equipSound;
		std::string unequipSound;
		std::string attackFailSound;
		std::string reach;
		std::string rangeMin;
		std::string rangeMax;
		std::string stagger;
		std::string attackDamageMult;
		ValueList filterBySkills;
		std::string weight;
		std::string weightMult;
		std::string value;
		std::string valueMult;
		std::string objectEffect;
		std::string model;
		std::string modelFirstPerson;
		std::string enchantAmount;
		std::string attackDamageMatch;
		ValueList filterByAnimationTypeOr;
		ValueList animationType;
		ValueList skillType;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList hasPlugins;
		ValueList hasPluginsOr;
		std::string minX;
		std::string minY;
		std::string minZ;
		std::string maxX;
		std::string maxY;
		std::string maxZ;
		std::string acswMatch;
		ValueList restrictToSkills;
		ValueList filterByModNames;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	// The instruction is const, so the same line can be used for one weapon after another. The
	// result is untyped: a caller must know its real type before casting it.
	void* patch(const patch_instruction& line, RE::TESObjectWEAP* curobj);
}
