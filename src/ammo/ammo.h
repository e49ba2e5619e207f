/*
 * Declares the parsed form of an ammo config line and the functions that carry it from text to
 * record. readConfig is the entry point for a folder: it has create_patch_instruction fill a
 * line_content and process_patch_instructions_ammo apply a batch of them. Numbers and form
 * identifiers stay as text in the struct and are converted when a filter or patch reads them.
 */
#pragma once
// The ammunition patcher.
#include <string>
#include <vector>

#include "RE/Forms.h"
#include "utility/parsing/instruction.h"

namespace AMMO
{
	// One line of an ammo config file; one member per key.
	struct line_content
	{
		ValueList filterByAmmos;
		std::string attackDamage;
		std::string attackDamageMult;
		std::string attackDamageToAdd;
		ValueList filterByAmmosExcluded;
		std::string setNewProjectile;
		ValueList addToFormList;
		std::string fullName;
		ValueList keywordsToAdd;
		// Exclusive upper bound; the text "none" switches the filter off.
		std::string filterByWeightLessThan;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByModNames;
		std::string weight;
		std::string weightMult;
		std::string value;
		std::string valueMult;
		ValueList hasPlugins;
		ValueList hasPluginsOr;
		std::string restrictToBolts;
		std::string speed;
		std::string speedMult;
		std::string range;
		std::string rangeMult;
		std::string gravity;
		std::string gravityMult;
		TupleList alternateTexturesToAdd;
		ValueList alternateTexturesToRemove;
		ValueList filterByAlternateTextures;
		std::string alternateTexturesClear;
		std::string model;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList setFlags;
		ValueList removeFlags;
	};

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions_ammo(const std::vector<line_content>& tokens);
	void* patch(const line_content& line, RE::TESAmmo* curobj);
}
