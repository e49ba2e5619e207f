#pragma once
#include <cstddef>
#include <cstdint>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "RE/Magic.h"
#include "platform/api.h"

namespace RE
{
	class BGSAttackDataMap;
	class TESObjectARMO;

	class PLATFORM_API TESRace : public GameForm, public FullNameComponent, public KeywordList, public TESSpellList
	{
	public:
		static constexpr FormType kType = FormType::Race;
		// Entry of the race's virtual table through which the game loads its data.
		static constexpr std::size_t kLoadDataEntry = 19;
		enum Sex : std::size_t
		{
			kMale = 0,
			kFemale = 1
		};

		TESRace() noexcept;
		~TESRace() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		// The game's virtual table of races, which hooks may change.
		const std::uintptr_t* vtable;

		struct Data
		{
			float startingHealth = 0.0F;
			float startingMagicka = 0.0F;
			float startingStamina = 0.0F;
			float baseCarryWeight = 0.0F;
			float baseMass = 0.0F;
			float accelerationRate = 0.0F;
			float decelerationRate = 0.0F;
			float healthRegen = 0.0F;
			float magickaRegen = 0.0F;
			float staminaRegen = 0.0F;
			float unarmedDamage = 0.0F;
			float unarmedReach = 0.0F;
			float aimAngleTolerance = 0.0F;
			float angularAccelerationRate = 0.0F;
			float height[2]{};  // male, female
			float weight[2]{};
		} data;

		TESObjectARMO* skin = nullptr;
		// The skeleton models by sex; their paths are "the race's model paths".
		ModelComponent skeletonModels[2];
		BGSVoiceType* defaultVoiceTypes[2]{};
		// Not owned; NPCs of the race may point at the same map. Null: no attack data.
		BGSAttackDataMap* attackDataMap = nullptr;
	};
}
