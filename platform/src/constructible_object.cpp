/*
 * Registers the constructible object form during static initialisation and defines its destructor.
 */
#include "RE/ConstructibleObject.h"
#include "platform/game.h"

namespace RE
{
	BGSConstructibleObject::~BGSConstructibleObject() = default;
}

static const bool constructibleObjectRegistered = platform::RegisterFormType<RE::BGSConstructibleObject>();
