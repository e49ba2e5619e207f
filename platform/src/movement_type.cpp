/*
 * Registers BGSMovementType with the platform during static initialization.
 */
#include "RE/MovementType.h"
#include "platform/game.h"

namespace RE
{
	BGSMovementType::~BGSMovementType() = default;
}

static const bool movementTypeRegistered = platform::RegisterFormType<RE::BGSMovementType>();
