// The private-profile reader on a fuzzed settings file: every key the plugin
// reads at start-up and data load, and the exclusion line.
#include <cstdint>
#include <iterator>

#include "fuzz_support.h"
#include "main/plugin.h"
#include "main/settings.h"
#include "platform/win32.h"

namespace
{
	struct Setting
	{
		const char* section;
		const char* key;
		int defaultValue;
	};

	// Sections and keys in their own letter case and in others; the default of
	// an absent key shows through.
	constexpr Setting kSettings[] = {
		{ "Log", "iEnablelog", 0 },
		{ "Features", "iAllowLeveledListsAddedToContainers", 0 },
		{ "Features", "iUpdateNPCVisualsOnLoad", 1 },
		{ "Features", "iUpdateNPCExclude", 0 },
		{ "Patcher", "iEnableAmmoPatching", 0 },
		{ "Patcher", "iEnableRaceHookPatching", 0 },
		{ "PATCHER", "ienableweaponpatching", -1 },
		{ "features", "IENABLEUNLEVELNPCS", 7 },
	};
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzzing::InstallQuietLog();
	std::filesystem::create_directories(fuzzing::GameFolder() / "Data/SKSE/Plugins");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	fuzzing::WriteFile(fuzzing::GameFolder() / "Data/SKSE/Plugins/Tarnwick.ini", data, size);
	// One key a run, picked by the file's length: every read opens the file.
	const auto& s = kSettings[size % std::size(kSettings)];
	(void)ReadSettingInt(s.section, s.key, s.defaultValue);
	ReadNPCExcludeLine();
	npcExcludeLine.clear();
	return 0;
}
