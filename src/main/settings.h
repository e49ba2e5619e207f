#pragma once
// Settings of the settings file and the process-wide values kept from them.
#include <atomic>
#include <string>

#include "utility/patcher_settings.h"

inline constexpr const char* kPluginName = "Tarnwick";
inline constexpr const char* kPluginVersionText = "6.3.3.0";
inline constexpr const char* kSettingsPath = ".\\Data\\SKSE\\Plugins\\Tarnwick.ini";
// The patch root; patcher folders are appended to it as written.
inline constexpr const char* kPatchRoot = ".\\Data\\SKSE\\Plugins\\Tarnwick\\";

// An integer of the settings file; the default when the file, section or key is absent.
int ReadSettingInt(const char* section, const char* key, int defaultValue);

// Read at plugin load (iAllowLeveledListsAddedToContainers too, which patchers read).
extern bool iUpdateNPC;
extern bool iRefreshNPCStats;
extern bool iUpdateRefs;
// Read by the 3D-load hooks on model-loading threads while the data-load run may clear it.
extern std::atomic<bool> iUpdateNPCExclude;
extern int iUpdateNPCVisualsOnLoad;
// The settings line that begins with iUpdateNPCExcludeList, read at plugin load.
extern std::string npcExcludeLine;

// Back to the values at library load (tests start each game fresh).
void ResetSettings();
