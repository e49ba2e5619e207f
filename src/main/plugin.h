#pragma once
#include <istream>
#include <memory>
#include <string>

#include "SKSE/SKSE.h"

// The plugin's start-up, called once by the script extender.
bool PluginLoad(const SKSE::LoadInterface* loadInterface);

// Logs every .ini file found under a folder (a diagnostic listing only).
void LoadIniFilesRecursive(const std::string& folder);

// The settings file as a text stream, in the failed state when it cannot be opened.
std::unique_ptr<std::istream> OpenSettingsFile();

// Keeps the settings line that begins with iUpdateNPCExcludeList.
void ReadNPCExcludeLine();

// The script extender's messages.
void MessageHandler(SKSE::MessagingInterface::Message* message);

// Co-save handlers of the visual-style record.
void SaveCallback(SKSE::SerializationInterface* intfc);
void LoadCallback(SKSE::SerializationInterface* intfc);

// Back to the state at library load: settings, hooks, data, logger.
void ResetPluginState();
