#pragma once
// What the NPC patcher records per patched NPC for the actor runtime.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "RE/GameForm.h"

namespace RE
{
	class BGSColorForm;
	class BGSListForm;
	class BGSPerk;
	class BGSVoiceType;
	class SpellItem;
	class TESClass;
	class TESNPC;
	class TESObjectARMO;
}

namespace NPC
{
	// Pointers name game forms and own nothing; -1 offsets, -99 calc levels with
	// their flag false, null pointers and empty lists mean "nothing recorded".
	struct NPCData
	{
		RE::TESNPC* changeBaseObject = nullptr;
		RE::TESNPC* copyVisualStyle = nullptr;
		RE::BGSColorForm* hairColor = nullptr;
		RE::BGSVoiceType* voiceType = nullptr;
		RE::TESObjectARMO* skin = nullptr;
		bool skinSet = false;
		bool rvsRestrictToTraits = false;
		RE::TESClass* classCopy = nullptr;
		std::int32_t visualStyleChance = 100;
		std::int32_t calcLevelMin = -99;
		bool calcLevelMinSet = false;
		std::int32_t calcLevelMax = -99;
		bool calcLevelMaxSet = false;
		bool copyVoiceType = false;
		bool flagsChanged = false;
		bool templateFlagsChanged = false;
		RE::BGSListForm* combatStyleList = nullptr;
		std::int32_t combatStyleChance = 100;
		RE::BGSListForm* visualStyleList = nullptr;
		std::vector<RE::SpellItem*> spells;
		std::vector<RE::BGSPerk*> perks;
		std::int16_t healthOffset = -1;
		std::int16_t staminaOffset = -1;
		std::int16_t magickaOffset = -1;
	};

	// Keyed by the FormID of the patched NPC.
	struct ActorData
	{
		std::unordered_map<RE::FormID, NPCData> npcData;
	};
}
