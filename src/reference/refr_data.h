#pragma once
// What the reference patcher records per placed reference for the reference hook.
#include <unordered_map>

#include "RE/GameForm.h"

namespace REFERENCE
{
	struct RefrEntry
	{
		bool disable = false;
		RE::GameForm* replaceBaseObject = nullptr;  // a bound object or null
	};

	// Keyed by the FormID of the reference.
	struct RefrData
	{
		std::unordered_map<RE::FormID, RefrEntry> refrs;
	};
}
