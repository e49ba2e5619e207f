// The two symbols the script extender looks up in the module.
#include "main/plugin.h"
#include "main/version.h"

#define TARNWICK_EXPORT extern "C" __attribute__((visibility("default")))

TARNWICK_EXPORT constinit const PluginVersionRecord SKSEPlugin_Version = MakePluginVersionRecord();

TARNWICK_EXPORT bool SKSEPlugin_Load(const SKSE::LoadInterface* loadInterface)
{
	return PluginLoad(loadInterface);
}
