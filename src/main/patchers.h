#pragma once
// The patchers the data-load run calls, in their fixed order.
#include <span>
#include <string>

struct PatcherRow
{
	const char* key;     // switch in section Patcher
	const char* folder;  // under the patch root, exactly as written
	const char* name;    // display name of the timing line
	void (*entry)(const std::string& folder);
};

std::span<const PatcherRow> PatcherTable();
