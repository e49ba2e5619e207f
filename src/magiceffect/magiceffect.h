#pragma once
// The magic effect patcher: the first patcher of the data-load run, so every
// magic item patcher after it sees the changed effects.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RE/Magic.h"
#include "utility/parsing/instruction.h"

namespace MGEF
{
	// One line of a magic effect config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByMgefs;
		ValueList filterByMgefsExcluded;
		ValueList effectShadersExcluded;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByKeywordsExcluded;
		ValueList restrictToDeliveryType;
		ValueList restrictToActorValue;
		ValueList restrictToMagicSkill;
		ValueList restrictToCastingType;
		ValueList filterByArchetypes;
		TupleList soundsToChange;
		ValueList filterBySounds;
		std::string magicItemDescription;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
		std::string filterByDamageHealthMgefs;
		ValueList restrictToResistType;
		std::string restrictToAreaEffects;
		std::string restrictToDetrimentalEffects;
		ValueList keywordsToAdd;
		ValueList keywordsToRemove;
		std::string fullName;
		std::string impactDataSet;
		std::string enchantArt;
		std::string enchantShader;
		ValueList setFlags;
		ValueList removeFlags;
		ValueList filterByModNames;
		ValueList modNamesLastOverriddenExcluded;
		ValueList modNamesExcluded;
		std::string baseCost;
		std::string minimumSkillLevel;
		std::string spellmakingCastingTime;
		std::string spellmakingArea;
		std::string projectile;
		std::string castingType;
		std::string castingArt;
		std::string skillUsageMult;
		std::string perkToApply;
		std::string hitShader;
		std::string removeEdgeGlow;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void* patch(patch_instruction line, RE::EffectSetting* curobj);

	// The sound id a lower-case sound name stands for; none for other names.
	std::optional<std::uint32_t> getSoundId(const std::string& name);
}
