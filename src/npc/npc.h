#pragma once
// The NPC patcher: it changes NPC records and records, per patched NPC, the
// data the actor runtime applies to placed actors later.
#include <cstdint>
#include <string>
#include <vector>

#include "RE/NPC.h"
#include "npc/actor_data.h"
#include "utility/parsing/instruction.h"

namespace NPC
{
	// One line of an npc config file; one member per key (several for the
	// ranged lists and the keys with grammars of their own).
	struct patch_instruction
	{
		AttackDataList attackDataToAdd;
		AttackDataList attackDataToChange;
		ValueList attackDataToRemove;
		ValueList restrictToFlags;
		ValueList restrictToTemplateFlags;
		ValueList filterByNpcs;
		ValueList filterByNpcsExcluded;
		ValueList filterByKeywords;
		ValueList filterByCombatStyle;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByRaces;
		ValueList restrictToRaces;
		ValueList filterByFactions;
		ValueList filterByFactionsOr;
		ValueList filterByFactionsExcluded;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		ValueList factionsToRemove;
		ValueList factionsToAdd;
		std::vector<float> factionsToAddMinRanks;
		std::vector<float> factionsToAddMaxRanks;
		TupleList addOnceToInventory;
		TupleList aggressionRadiusRanges;
		TupleList removeInventoryObjectsByCount;
		ValueList removeInventoryObjectsByKeywords;
		std::string setAutoCalcStats;
		std::string weight;
		std::string height;
		std::string setEssential;
		std::string setProtected;
		std::string rvsRestrictToTraits;
		std::string haircolor;
		TupleList setRandomCombatStyle;
		std::string copyVisualStyle;
		TupleList setRandomVisualStyle;
		TupleList addRandomVisualStyle;
		TupleList restrictToSkill;
		ValueList restrictToMaleModelContains;
		std::string filterByGender;
		std::string restrictToGender;
		std::string clearClassFromAttributes;
		ValueList restrictToCombatStyle;
		ValueList restrictToKeywords;
		std::string filterByPCLevelMult;
		std::string filterByAutoCalc;
		std::string filterByEssential;
		std::string filterByProtected;
		std::string levelRangeMin;
		std::string levelRangeMax;
		ValueList changeStats;
		std::vector<float> changeStatsMins;
		std::vector<float> changeStatsMaxs;
		ValueList changeSkills;
		std::vector<std::int32_t> changeSkillsMins;
		std::vector<std::int32_t> changeSkillsMaxs;
		ValueList setPcLevelMult;
		std::vector<std::int32_t> setPcLevelMultMins;
		std::vector<std::int32_t> setPcLevelMultMaxs;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		ValueList perksToAdd;
		ValueList spellsToAdd;
		ValueList spellsToRemove;
		std::string outfitDefault;
		std::string outfitSleep;
		std::string deathItem;
		std::string skin;
		std::string race;
		std::string fullName;
		std::string healthBonus;
		std::string magickaBonus;
		std::string staminaBonus;
		ValueList filterByClass;
		ValueList filterByDefaultOutfits;
		ValueList filterByClassExclude;
		std::string class_;  // the key `class`
		std::string voiceType;
		std::string level;
		std::string calcLevelMin;
		std::string calcLevelMax;
		std::string speedMultiplier;
		std::string clearInventory;
		ValueList setTemplateFlags;
		std::string setAggression;
		std::string setConfidence;
		std::string setAssistance;
		std::string setMorality;
		std::string setMood;
		std::string aggressionRadiusBehavior;
		ValueList removeTemplateFlags;
		ValueList setFlags;
		ValueList removeFlags;
		ValueList restrictToVoiceType;
		ValueList levSpellsToAdd;
		ValueList levSpellsToRemove;
		ValueList shoutsToAdd;
		ValueList shoutsToRemove;
		ValueList objectsToAdd;
		TupleList objectsToReplace;
		ValueList objectsToAddCounts;
		ValueList ObjectsToRemove;
		ValueList objectsToRemove;
		ValueList filterByModNames;
		std::string changeBaseObject;
	};

	// The patcher's own record of runtime data, written only by patch; kept
	// until the library is unloaded (the test reset empties it).
	extern ActorData actorData;

	patch_instruction create_patch_instruction(const std::string& line);
	// Walks the folder and returns a copy of everything patch recorded so far.
	ActorData readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void* patch(const patch_instruction& line, RE::TESNPC* curobj);
}
