// A plugin module whose version record lists only an older runtime; a loader
// that reads the record must refuse it before calling its entry.
#include "main/version.h"
#include "platform/api.h"

namespace
{
	constexpr PluginVersionRecord OlderRuntimeRecord()
	{
		auto r = MakePluginVersionRecord();
		r.compatibleVersions[0] = SKSE::PackVersion(1, 5, 97, 0);
		return r;
	}
}

PLUGIN_EXPORT constinit const PluginVersionRecord SKSEPlugin_Version = OlderRuntimeRecord();

// A call shows as a failed load, which the refusal must never reach.
PLUGIN_EXPORT bool SKSEPlugin_Load(const SKSE::LoadInterface* /*loadInterface*/)
{
	return false;
}
