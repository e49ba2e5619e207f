/*
 * Brings the plugin up when the script extender loads it, and can return it to its initial state.
 * Start-up opens the log, registers the co-save and message handlers, reads the feature switches
 * and installs the hooks those switches ask for. The patchers do not run here; they wait for the
 * data-loaded message. The remaining functions list the .ini files for the log and fetch the
 * exclusion line from the settings.
 */
#include "main/plugin.h"

#include <cstring>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "main/cosave.h"
#include "main/hooks.h"
#include "main/log.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "platform/win32.h"
#include "race/race.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/identifiers.h"

namespace
{
	constexpr std::uint64_t kCharacterVtbl = 207886;
	constexpr std::uint64_t kReferenceVtbl = 190259;
	constexpr std::size_t kLoad3DEntry = 106;

	const char* TrueFalse(bool value) { return value ? "true" : "false"; }

	bool EndsWithIniNoCase(const char* name)
	{
		const std::size_t n = std::strlen(name);
		// Requires at least one character before the extension: `a.ini` has 5 and passes, a bare
		// `.ini` has 4 and does not.
		if (n < 5) {
			return false;
		}
		const char* tail = name + n - 4;
		// Setting bit 0x20 turns an ASCII capital into its small letter, so 'I' (0x49) becomes 'i'
		// (0x69).
		return tail[0] == '.' && (tail[1] | 0x20) == 'i' && (tail[2] | 0x20) == 'n' && (tail[3] | 0x20) == 'i';
	}
}

bool PluginLoad(const SKSE::LoadInterface* loadInterface)
{
	// Comes first because the steps below write to the log.
	InitializeLog();

	const std::uint32_t v = loadInterface->RuntimeVersion();
	// The version is packed as 8, 8, 12 and 4 bits: 0x01050610 is logged as 1-5-97-0.
	spdlog::info("Game version : {}-{}-{}-{}", v >> 24, (v >> 16) & 0xFF, (v >> 4) & 0xFFF, v & 0xF);

	// Has to precede the calls below that use the extender's interfaces.
	SKSE::Init(loadInterface);

	SKSE::SerializationSetTag(kStylesRecord);
	SKSE::SerializationSetSaveHandler(SaveCallback);
	SKSE::SerializationSetLoadHandler(LoadCallback);

	if (!SKSE::GetMessagingInterface()->RegisterListener("SKSE", MessageHandler)) {
		spdlog::error("Failed to register messaging listener for {}", "SKSE");
	}

	iAllowLeveledListsAddedToContainers = ReadSettingInt("Features", "iAllowLeveledListsAddedToContainers", 0);
	spdlog::info("Enabled Features *******");
	if (iAllowLeveledListsAddedToContainers == 0 || iAllowLeveledListsAddedToContainers == 1) {
		spdlog::info("iAllowLeveledListsAddedToContainers {}", TrueFalse(iAllowLeveledListsAddedToContainers == 1));
	}

	iUpdateNPC = ReadSettingInt("Features", "iUpdateNPC", 0) != 0;
	iRefreshNPCStats = ReadSettingInt("Features", "iRefreshNPCStats", 0) != 0;
	iUpdateRefs = ReadSettingInt("Features", "iUpdateRefs", 0) != 0;
	iUpdateNPCExclude = ReadSettingInt("Features", "iUpdateNPCExclude", 0) != 0;
	// Kept as a number, unlike the switches above, because 1 and 2 choose different ways to
	// refresh; a missing setting means 1.
	iUpdateNPCVisualsOnLoad = ReadSettingInt("Features", "iUpdateNPCVisualsOnLoad", 1);

	spdlog::info("iUpdateRefs {}", TrueFalse(iUpdateRefs));
	spdlog::info("iUpdateNPC {}", TrueFalse(iUpdateNPC));
	spdlog::info("iRefreshNPCStats {}", TrueFalse(iRefreshNPCStats));
	spdlog::info("iUpdateNPCExclude {}", TrueFalse(iUpdateNPCExclude));
	spdlog::info("iUpdateNPCVisualsOnLoad {}", iUpdateNPCVisualsOnLoad);
	spdlog::info("************************");

	LoadIniFilesRecursive(kPatchRoot);
	spdlog::info("************************");

	if (ReadSettingInt("Patcher", "iEnableRaceHookPatching", 0) != 0) {
		// The instructions are read before the hook goes in, so its first call already finds them.
		RACE::readConfigHook(std::string(kPatchRoot) + "raceHook\\");
		RACE::LoadRaceDataHook::InstallHook();
	}
	if (iUpdateNPC) {
		Load3D::previous = WriteVtableSlot(kCharacterVtbl, kLoad3DEntry, reinterpret_cast<std::uintptr_t>(&Load3D::thunk));
	}
	if (iUpdateRefs) {
		Load3DREFR::previous = WriteVtableSlot(kReferenceVtbl, kLoad3DEntry, reinterpret_cast<std::uintptr_t>(&Load3DREFR::thunk));
	}
	// Only the raw line is kept now. Its plugins and forms are resolved at data load, in
	// BuildNPCExclusionList.
	if (iRefreshNPCStats && iUpdateNPCExclude) {
		ReadNPCExcludeLine();
	}
	return true;
}

// The listing below one folder, depth first; folders reached again through a link are not listed twice.
static void ListIniFiles(const std::string& folder, WalkedFolders& walked)
{
	const std::string root = kPatchRoot;
	const bool listed = ListFolder(folder, [&](const FolderEntry& entry) {
		if (!entry.hasStatus) {
			return;
		}
		if (entry.status.isDirectory) {
			if (walked.Enter(entry.status)) {
				ListIniFiles(entry.path, walked);
			}
		} else if (entry.status.isRegular && EndsWithIniNoCase(entry.name.c_str())) {
			// Paths under the patch root are logged without it, others in full.
			const bool underRoot = entry.path.compare(0, root.size(), root) == 0;
			spdlog::info("Loaded ini files: {}", underRoot ? entry.path.substr(root.size()) : entry.path);
		}
	});
	if (!listed) {
		spdlog::error("Failed to open directory: {}", folder);
	}
}

void LoadIniFilesRecursive(const std::string& folder)
{
	WalkedFolders walked(folder);
	ListIniFiles(folder, walked);
}

std::unique_ptr<std::istream> OpenSettingsFile()
{
	return win::OpenTextFile(kSettingsPath);
}

void ReadNPCExcludeLine()
{
	constexpr std::string_view kKey = "iUpdateNPCExcludeList";
	auto file = OpenSettingsFile();
	std::string line;
	while (*file && std::getline(*file, line)) {
		// A length above 20 leaves room for the 21-character key. The key must start the line, and
		// the first match wins.
		if (line.size() > 20 && line.compare(0, kKey.size(), kKey) == 0) {
			npcExcludeLine = line;
			break;
		}
	}
}

void ResetPluginState()
{
	ResetSettings();
	ResetHooks();
	RACE::ResetHookInstructions();
	ResetRuntimeState();
	ResetEditorIDProvider();
	spdlog::drop_all();
	// drop_all also removes the default logger, so an empty one takes its place to keep later log
	// calls valid.
	spdlog::set_default_logger(std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::null_sink_mt>()));
}
