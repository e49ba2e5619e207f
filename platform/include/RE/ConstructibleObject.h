#pragma once
// Crafting recipes: what a crafting station consumes and what it makes.
#include <cstdint>

#include "RE/Container.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	class PLATFORM_API BGSConstructibleObject : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::ConstructibleObject;
		BGSConstructibleObject() noexcept :
			GameForm(kType) {}
		~BGSConstructibleObject() override;

		// What one crafting consumes.
		TESContainer requiredItems;
		// What it makes (a bound object), and how many; null for nothing.
		TESBoundObject* createdObject = nullptr;
		std::uint16_t createdCount = 1;
		// The crafting station's keyword; null for none.
		BGSKeyword* workbenchKeyword = nullptr;
	};
}
