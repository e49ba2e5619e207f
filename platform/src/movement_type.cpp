#include "RE/MovementType.h"
#include "platform/game.h"

namespace RE
{
	BGSMovementType::~BGSMovementType() = default;
}

static const bool registered = platform::RegisterFormType<RE::BGSMovementType>();
