#pragma once
// The settings values that patchers read. The plugin's entry layer stores them
// (main/settings) before the patchers run; a patcher only reads them.

// Read at plugin load: non-zero lets the container patcher add leveled item lists.
extern int iAllowLeveledListsAddedToContainers;
// Set at data load, just before the NPC patcher, when iEnableSetLevelDirectlyByPCMult is non-zero.
extern bool setLevelDirectlyByPCMult;
