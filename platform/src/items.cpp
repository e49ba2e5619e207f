/*
 * Defines the destructors of three item form classes out of line.
 */
#include "RE/Items.h"

namespace RE
{
	TESObjectBOOK::~TESObjectBOOK() = default;
	TESObjectMISC::~TESObjectMISC() = default;
	TESSoulGem::~TESSoulGem() = default;
}
