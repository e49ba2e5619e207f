#pragma once
// What the reference patcher records per placed reference for the reference hook.
#include <unordered_map>

#include "RE/Container.h"
#include "RE/GameForm.h"

namespace REFERENCE
{
	// An entry exists only once one of its two fields was recorded.
	struct RefrEntry
	{
		bool disable = false;                               // once true, stays true
		RE::TESBoundObject* replaceBaseObject = nullptr;  // owned by the game; null keeps the base
	};

	// Keyed by the FormID of the reference.
	struct RefrData
	{
		std::unordered_map<RE::FormID, RefrEntry> refrs;
	};
}
