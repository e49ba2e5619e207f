// Base magic effects, effect shaders and art objects.
#include "RE/EffectSetting.h"
#include "platform/game.h"

namespace RE
{
	EffectSetting::~EffectSetting() = default;
	TESEffectShader::~TESEffectShader() = default;

	// Resets the four edge fields together and leaves the rest of the shader's data alone. A null
	// shader is ignored.
	void EffectShaderClearEdgeGlow(TESEffectShader* shader) noexcept
	{
		if (!shader) {
			return;
		}
		auto& data = shader->data;
		data.edgeColor = {};
		data.edgeExponent = 0.0F;
		data.edgeAlphaPercent = 0.0F;
		data.edgeFullAlphaRatio = 0.0F;
	}
}

// Both bools exist only so that the registrations run during static initialisation.
static const bool effectShaderRegistered = platform::RegisterFormType<RE::TESEffectShader>();
static const bool artObjectRegistered = platform::RegisterFormType<RE::BGSArtObject>();
