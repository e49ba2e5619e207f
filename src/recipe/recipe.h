/*
 * Declares how a recipe config line is held once parsed, and the calls that carry it to a game
 * record. create_patch_instruction turns the text of a line into a patch_instruction,
 * process_patch_instructions takes a batch of them, and patch pairs one instruction with one
 * recipe. Scalar members stay as text in the struct.
 */
#pragma once
// The constructible-object (crafting recipe) patcher.
#include <string>
#include <vector>

#include "RE/ConstructibleObject.h"
#include "utility/parsing/instruction.h"

namespace COBJ
{
	// One line of a recipe config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByCobjs;
		ValueList filterByCobjsExcluded;
		ValueList filterByIngredients;
		ValueList filterByIngredientsOr;
		ValueList filterByKeywords;  // on the created object
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList keywordsToAdd;  // to the created object
		ValueList keywordsToRemove;
		ValueList restrictToKeywords;
		ValueList filterByWorkBenchKeywords;
		ValueList filterWorkbenchKeywordsExcluded;
		ValueList filterByIngredientsExcluded;
		ValueList removeFromCobjs;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		std::string clear;
		std::string workbenchKeyword;
		std::string createdObject;
		std::string countMult;
		std::string count;
		TupleList changeCobjsCountByMult;
		TupleList changeCobjsCount;
		ValueList filterByModNames;
		TupleList addToCobjs;
		TupleList addToCobjsAdjusted;
		TupleList removeFromCobjsByCount;
		TupleList replaceInCobjs;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	// The instruction is const, so one instruction can serve several recipes unchanged; the recipe
	// pointer is mutable.
	void patch(const patch_instruction& line, RE::BGSConstructibleObject* recipe);
}
