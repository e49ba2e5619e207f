/*
 * Declares the parsed form of a book config line and the functions that read a folder, parse a
 * line, process a batch and patch one book.
 */
#pragma once
// The book patcher.
#include <string>
#include <vector>

#include "RE/Items.h"
#include "utility/parsing/instruction.h"

namespace BOOK
{
	// One line of a book config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByBooks;
		ValueList filterByBooksExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterBySpellKeywordsOr;
		ValueList filterByCastingPerk;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		// Any one of these flags is enough for a book to match.
		ValueList filterByFlags;
		std::string fullName;
		// Of teachSpell and teachSkill only one can take effect on a given book: the spell if its
		// flags say it teaches one after setFlags and removeFlags are applied, otherwise the
		// skill.
		std::string teachSpell;
		std::string teachSkill;
		ValueList setFlags;
		ValueList removeFlags;
		std::string pickUpSound;
		std::string putDownSound;
		std::string type;
		std::string inventoryArt;
		std::string weight;
		std::string weightMult;
		std::string value;
		std::string valueMult;
		TupleList alternateTexturesToAdd;
		ValueList alternateTexturesToRemove;
		ValueList filterByAlternateTextures;
		std::string alternateTexturesClear;
		std::string model;
		ValueList filterByModNames;
		std::string minX;
		std::string minY;
		std::string minZ;
		std::string maxX;
		std::string maxY;
		std::string maxZ;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	// Changes curobj in place and returns null; curobj must not be null.
	void* patch(const patch_instruction& line, RE::TESObjectBOOK* curobj);
}
