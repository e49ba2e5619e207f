#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "RE/ActorValueOwner.h"
#include "RE/Components.h"
#include "RE/Container.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "RE/LeveledLists.h"
#include "RE/Magic.h"
#include "RE/Race.h"
#include "platform/api.h"

namespace RE
{
	class BGSAttackDataMap;
	class TESObjectARMO;

	struct FACTION_RANK
	{
		TESFaction* faction = nullptr;
		std::int8_t rank = 0;
	};

	struct PerkRankData
	{
		BGSPerk* perk = nullptr;
		std::int8_t currentRank = 0;
	};

	class PLATFORM_API TESNPC :
		public GameForm,
		public FullNameComponent,
		public KeywordList,
		public ActorValueOwner,
		public TESSpellList,
		public TESContainer
	{
	public:
		static constexpr FormType kType = FormType::NPC;
		static constexpr std::size_t kSkillCount = 18;

		TESNPC() noexcept :
			GameForm(kType) {}
		~TESNPC() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		// The actor base data block; the game copies it as a whole.
		struct ActorBaseData
		{
			std::uint32_t actorBaseFlags = 0;
			std::int16_t magickaOffset = 0;
			std::int16_t staminaOffset = 0;
			std::uint16_t level = 0;
			std::uint16_t calcLevelMin = 0;
			std::uint16_t calcLevelMax = 0;
			std::uint16_t speedMult = 0;
			std::uint16_t dispositionBase = 0;
			std::uint16_t templateFlags = 0;
			std::int16_t healthOffset = 0;
			std::uint16_t bleedoutOverride = 0;
		} actorData;

		// The packed AI word (aggression bits 0-1, confidence 2-4, morality
		// 13-14, mood 15-17, assistance 18-19, aggression-radius behaviour 20,
		// other bits the game's), then the three aggression radii.
		struct AIData
		{
			std::uint32_t aiFlags = 0;
			std::uint16_t warnRadius = 0;
			std::uint16_t warnOrAttackRadius = 0;
			std::uint16_t attackRadius = 0;
		} aiData;

		// Skill values, then the stored health, magicka and stamina.
		struct Skills
		{
			std::uint8_t values[kSkillCount]{};
			std::uint16_t health = 0;
			std::uint16_t magicka = 0;
			std::uint16_t stamina = 0;
		} playerSkills;

		// A game-heap block, made by NPCSetHairColor; NPCs may share one.
		struct HeadRelatedData
		{
			BGSColorForm* hairColor = nullptr;
		};

		// The face morphs; a game-heap block NPCs may share.
		struct FaceData
		{
			static constexpr std::size_t kMorphCount = 19;
			float morphs[kMorphCount];
		};

		TESLevItem* deathItem = nullptr;
		BGSVoiceType* voiceType = nullptr;
		BSTArray<FACTION_RANK> factions;
		TESRace* race = nullptr;
		TESClass* npcClass = nullptr;
		TESCombatStyle* combatStyle = nullptr;
		TESObjectARMO* skin = nullptr;
		BGSOutfit* defaultOutfit = nullptr;
		BGSOutfit* sleepOutfit = nullptr;
		BSTArray<PerkRankData> perks;
		// Not owned; the race and other NPCs may point at the same map.
		BGSAttackDataMap* attackDataMap = nullptr;

		TESNPC* faceNPC = nullptr;
		HeadRelatedData* headRelatedData = nullptr;
		FaceData* faceData = nullptr;
		Color bodyTintColor;
		// A game-heap array of numHeadParts entries (null entries possible).
		BGSHeadPart** headParts = nullptr;
		std::int8_t numHeadParts = 0;
		float height = 0.0F;
		float weight = 0.0F;

		// What the NPC's slot-62 test (NPCAutoCalcStatsTest) answers.
		bool autoCalcStatsTest = true;

		// Arguments of the calls through slot 11 of the NPC's table, in order.
		void RecordSlot11Call(std::uint32_t argument);
		[[nodiscard]] std::vector<std::uint32_t> Slot11Calls() const;

	private:
		mutable std::mutex slot11Lock_;
		std::vector<std::uint32_t> slot11Calls_;
	};
	static_assert(sizeof(TESNPC::ActorBaseData) == 24);

	// True when the faction stands in the NPC's faction ranks (any rank).
	PLATFORM_API bool NPCInFaction(const TESNPC* npc, const TESFaction* faction) noexcept;
	// Appends {perk, rank} unless the perk is listed; false when listed, or when
	// the heap has no block (the list is unchanged; *noBlock tells the two apart).
	PLATFORM_API bool NPCAddPerk(TESNPC* npc, BGSPerk* perk, std::int8_t rank, bool* noBlock = nullptr) noexcept;
	// The NPC's spell data, made empty when it has none; null when the heap has no block.
	PLATFORM_API TESSpellList::SpellData* NPCSpellListObtain(TESNPC* npc) noexcept;
	// Makes the head-related data when the NPC has none, then sets the hair
	// colour; false when the heap has no block (nothing changed).
	PLATFORM_API bool NPCSetHairColor(TESNPC* npc, BGSColorForm* color) noexcept;
	// The game's function of address-library ID 24750: puts the head part on the
	// NPC in place of the part of the same kind, else appends it. False when
	// nothing could be put on (no NPC or part, 127 parts, or no heap block).
	PLATFORM_API bool NPCApplyHeadPart(TESNPC* npc, BGSHeadPart* part);
	// Slot 62 of the NPC's table.
	PLATFORM_API bool NPCAutoCalcStatsTest(const TESNPC* npc) noexcept;
	// Slot 11 of the NPC's table: the game notes a change of the record; the
	// stand-in records the argument.
	PLATFORM_API void NPCVirtual11(TESNPC& npc, std::uint32_t argument);

	// The behaviour levels of the packed AI word: each copies the value's low
	// bits (2 or 3 of them) into its field, bit by bit; every other bit of the
	// word stays as it was.
	PLATFORM_API void NPCSetAggression(TESNPC::AIData& ai, std::int32_t value) noexcept;   // bits 0-1
	PLATFORM_API void NPCSetConfidence(TESNPC::AIData& ai, std::int32_t value) noexcept;   // bits 2-4
	PLATFORM_API void NPCSetMorality(TESNPC::AIData& ai, std::int32_t value) noexcept;     // bits 13-14
	PLATFORM_API void NPCSetMood(TESNPC::AIData& ai, std::int32_t value) noexcept;         // bits 15-17
	PLATFORM_API void NPCSetAssistance(TESNPC::AIData& ai, std::int32_t value) noexcept;   // bits 18-19
}
