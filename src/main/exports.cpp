// The two symbols the script extender looks up in the module.
#include "main/plugin.h"
#include "main/version.h"
#include "platform/api.h"

PLUGIN_EXPORT constinit const PluginVersionRecord SKSEPlugin_Version = MakePluginVersionRecord();

PLUGIN_EXPORT bool SKSEPlugin_Load(const SKSE::LoadInterface* loadInterface)
{
	return PluginLoad(loadInterface);
}
