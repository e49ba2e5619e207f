/*
 * Defines the weapon form's destructor and registers its type during static initialization.
 */
#include "RE/Weapon.h"
#include "platform/game.h"

namespace RE
{
	TESObjectWEAP::~TESObjectWEAP() = default;
}

static const bool weaponRegistered = platform::RegisterFormType<RE::TESObjectWEAP>();
