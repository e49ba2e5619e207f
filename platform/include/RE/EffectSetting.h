#pragma once
// Base magic effects, and the effect shaders and art objects they show.
#include <cstdint>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	// A model the game attaches to an actor while an effect works (casting and
	// enchantment art).
	class BGSArtObject : public SimpleForm<FormType::ArtObject>
	{};

	// A shader the game draws over what an effect hits: a fill and an edge
	// glow. One shader is shared by every effect and object that names it.
	class PLATFORM_API TESEffectShader : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::EffectShader;
		TESEffectShader() noexcept :
			GameForm(kType) {}
		~TESEffectShader() override;

		struct Data
		{
			Color fillColor;
			float fillAlphaPercent = 0.0F;
			// The edge glow.
			Color edgeColor;
			float edgeExponent = 0.0F;
			float edgeAlphaPercent = 0.0F;
			float edgeFullAlphaRatio = 0.0F;
		} data;
	};

	// Turns the shader's edge glow off: its colour, exponent, alpha and
	// full-alpha ratio become zero; the fill stays. Null is ignored.
	PLATFORM_API void EffectShaderClearEdgeGlow(TESEffectShader* shader) noexcept;

	// One sound of a magic effect: which moment of the effect plays it (the
	// sound id: 0 draw/sheathe, 1 charge, 2 ready loop, 3 release, 4 cast loop,
	// 5 hit) and the sound descriptor.
	struct EffectSoundEntry
	{
		std::uint32_t id = 0;
		BGSSoundDescriptorForm* sound = nullptr;
	};

	// A base magic effect.
	class PLATFORM_API EffectSetting : public GameForm, public FullNameComponent, public KeywordList
	{
	public:
		static constexpr FormType kType = FormType::MagicEffect;
		// Flag bits.
		static constexpr std::uint32_t kHostile = 0x1;
		static constexpr std::uint32_t kDetrimental = 0x4;

		EffectSetting() noexcept :
			GameForm(kType) {}
		~EffectSetting() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		struct Data
		{
			std::uint32_t flags = 0;
			float baseCost = 0.0F;
			std::int32_t primaryAV = -1;    // actor value numbers; -1 none
			std::int32_t secondaryAV = -1;
			std::int32_t magicSkill = -1;   // the school's skill; -1 none
			std::int32_t resistVariable = -1;  // the actor value that resists it; -1 none
			std::int32_t minimumSkill = 0;
			std::uint32_t castingType = 0;  // as a magic item's
			std::uint32_t archetype = 0;    // 0 value modifier, 5 dual value modifier, ...
			std::uint32_t delivery = 0;     // 0 self, 1 touch, 2 aimed, 3 target actor, 4 target location
			// The area of the effect: what spellmaking gives a new effect.
			std::int32_t spellmakingArea = 0;
			float spellmakingChargeTime = 0.0F;
			float skillUsageMult = 0.0F;
			BGSArtObject* castingArt = nullptr;
			BGSArtObject* enchantEffectArt = nullptr;
			TESEffectShader* hitShader = nullptr;
			TESEffectShader* enchantShader = nullptr;
			BGSImpactDataSet* impactDataSet = nullptr;
			BGSProjectile* projectileBase = nullptr;
			BGSPerk* perk = nullptr;
		} data;
		// Storage on the game heap.
		BSTArray<EffectSoundEntry> effectSounds;
		BSFixedString magicItemDescription;
	};
}
