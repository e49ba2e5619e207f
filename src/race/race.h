#pragma once
// The race patcher, and the race-data load hook that edits a race's attack
// data each time the game loads it.
#include <cstdint>
#include <string>
#include <vector>

#include "RE/Race.h"
#include "utility/parsing/instruction.h"

namespace RACE
{
	// One line of a race or raceHook config file; one member per key (three for
	// the ranged list). The attack-data members are filled only by the hook's parser.
	struct patch_instruction
	{
		ValueList filterByRaces;
		ValueList filterByRacesExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList filterByVoiceTypeOr;
		ValueList changeStats;
		std::vector<float> changeStatsMins;
		std::vector<float> changeStatsMaxs;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		ValueList spellsToAdd;
		ValueList spellsToRemove;
		ValueList levSpellsToAdd;
		ValueList levSpellsToRemove;
		ValueList shoutsToAdd;
		ValueList shoutsToRemove;
		ValueList filterByMaleModelContains;
		ValueList filterByFemaleModelContains;
		TupleList keywordToAddIfKeywordsEIDDoesNotContain;
		AttackDataList attackDataToAdd;
		AttackDataList attackDataToChange;
		std::string skin;
		std::string baseMass;
		std::string baseMassMult;
		std::string baseCarryweight;
		std::string baseCarryweightMult;
		std::string startingHealth;
		std::string startingStamina;
		std::string startingMagicka;
		std::string startingHealthMult;
		std::string startingStaminaMult;
		std::string startingMagickaMult;
		std::string regenHealth;
		std::string regenStamina;
		std::string regenMagicka;
		std::string regenHealthMult;
		std::string regenStaminaMult;
		std::string regenMagickaMult;
		std::string damageUnarmed;
		std::string damageUnarmedMult;
		std::string reachUnarmed;
		std::string reachUnarmedMult;
		std::string accelerationRate;
		std::string decelerationRate;
		std::string accelerationAngularRate;
		std::string aimAngleTolerance;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		std::string heightMale;
		std::string heightFemale;
		std::string weightMale;
		std::string weightFemale;
		ValueList filterByModNames;
		ValueList attackDataToRemove;
	};

	// ---- the patcher, at data load ---------------------------------------

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void patch(patch_instruction line, RE::TESRace* curobj);

	// ---- the race-data load hook -----------------------------------------

	// Every instruction of the raceHook folder, in reading order: filled once at
	// plugin load (before the hook is installed), then only read, from any thread.
	extern std::vector<patch_instruction> hookInstructions;

	patch_instruction create_patch_instruction_hook(const std::string& line);
	// Appends the instructions of every config file under the folder, plugin-named ones included.
	void readConfigHook(const std::string& folder);
	// The attack-data edits of one instruction on one race.
	void hookpatch(patch_instruction line, RE::TESRace* race);
	// Runs every hook instruction that selects the race (the thunk's work after
	// the game's own load succeeded).
	void ApplyHookInstructions(RE::TESRace* race);

	// Forgets the hook instructions (tests start each game fresh).
	void ResetHookInstructions();

	// The replacement of the race-data load entry: the displaced entry first,
	// then the hook instructions on a race it loaded.
	struct LoadRaceDataHook
	{
		static bool thunk(RE::TESRace* race, void* a1, void* a2, void* a3);
		static void InstallHook();
		static inline std::uintptr_t previous = 0;
	};
}
