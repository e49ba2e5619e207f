#include "RE/Weapon.h"
#include "platform/game.h"

namespace RE
{
	TESObjectWEAP::~TESObjectWEAP() = default;
}

static const bool registered = platform::RegisterFormType<RE::TESObjectWEAP>();
