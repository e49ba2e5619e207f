/*
 * Defines the settings globals with their starting values, reads integers through the Windows
 * profile API, and restores the starting values on reset.
 */
#include "main/settings.h"

#include "platform/win32.h"

bool iUpdateNPC = false;
bool iRefreshNPCStats = false;
bool iUpdateRefs = false;
std::atomic<bool> iUpdateNPCExclude{ false };
int iUpdateNPCVisualsOnLoad = 1;
std::string npcExcludeLine;

int ReadSettingInt(const char* section, const char* key, int defaultValue)
{
	return static_cast<int>(win::GetPrivateProfileIntA(section, key, defaultValue, kSettingsPath));
}

// For the globals defined above, these values repeat the initializers, so a new default must be
// changed in both places.
void ResetSettings()
{
	iAllowLeveledListsAddedToContainers = 0;
	iUpdateNPC = false;
	iRefreshNPCStats = false;
	iUpdateRefs = false;
	iUpdateNPCExclude = false;
	iUpdateNPCVisualsOnLoad = 1;
	setLevelDirectlyByPCMult = false;
	npcExcludeLine.clear();
}
