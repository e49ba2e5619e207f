#pragma once
// The leveled list patcher: leveled item lists and leveled NPC lists.
#include <string>
#include <vector>

#include "RE/LeveledLists.h"
#include "utility/parsing/instruction.h"

namespace LEVELEDLIST
{
	// One line of a leveled list config file; one member per key.
	struct line_content
	{
		std::string clear;
		std::string clearFlags;
		std::string calcForLevel;
		std::string calcEachItem;
		std::string calcLevelAndEachItem;
		std::string calcUseAll;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList filterByLLs;
		ValueList filterByLLNPCs;
		TupleList addToLLs;
		TupleList objectMultCount;
		TupleList formsToReplace;
		TupleList addOnceToLLs;
		TupleList removeFromLLs;
		ValueList removeObjectsByKeyword;
		std::string noFilterLL;
		std::string noFilterLLNPC;
		std::string chanceGlobal;
		std::string chanceNone;
	};

	line_content create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<line_content>& tokens);
	// One instance per list kind; both change a list the same way.
	template <class List>
	void patch(line_content line, List* list);

	extern template void patch<RE::TESLevItem>(line_content line, RE::TESLevItem* list);
	extern template void patch<RE::TESLevCharacter>(line_content line, RE::TESLevCharacter* list);
}
