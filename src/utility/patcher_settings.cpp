/*
 * Defines the two patcher settings, both switched off until stored otherwise.
 */
#include "utility/patcher_settings.h"

int iAllowLeveledListsAddedToContainers = 0;
bool setLevelDirectlyByPCMult = false;
