#pragma once
// The patchers the data-load run calls, in their fixed order.
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "main/runtime.h"

struct PatcherRow
{
	const char* key;     // switch in section Patcher
	const char* folder;  // under the patch root, exactly as written
	const char* name;    // display name of the timing line
	void (*entry)(const std::string& folder);
};

std::span<const PatcherRow> PatcherTable();

// The entry of a row whose readConfig returns data the runtime keeps
// (`npcActorData`, `refrData`): the result replaces the global's content,
// moved in while the run holds the lock that guards that global, and the
// hooks' copy of it is published under the same lock.
template <auto ReadConfig, auto& Global, auto& Lock>
void KeepResult(const std::string& folder)
{
	auto result = ReadConfig(folder);
	const std::unique_lock guard(Lock);
	Global = std::move(result);
	PublishForHooks(Global);
}
