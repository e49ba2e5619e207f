// The host's event script as outside input: the fuzzed text is read and
// checked as the host reads a script, then played on a small game with the
// plugin loaded (its 3D-load hooks, refreshes, co-save handlers and deletion
// listener) as the host plays it. A bad script ends with the script's own
// error; any other exception, a crash, a sanitizer report or a fatal error of
// the plugin is a failure.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "SKSE/SKSE.h"
#include "events.h"
#include "fuzz_support.h"
#include "gamedata.h"
#include "main/plugin.h"
#include "platform/game.h"

namespace fs = std::filesystem;

namespace
{
	using json = nlohmann::ordered_json;

	// The example game's actors, references and race under their identifiers
	// there, so that the example's scripts play here: a guard, two leveled
	// bandits whose original base has styles, the player, three references.
	std::string GameText()
	{
		json g = { { "plugins", json::array({ { { "name", "Skyrim.esm" } } }) }, { "forms", json::array() } };
		auto& forms = g["forms"];
		forms.push_back({ { "type", "RACE" }, { "id", "Skyrim.esm|13746" }, { "startingHealth", 100 } });
		for (const char* id : { "Skyrim.esm|7", "Skyrim.esm|A00", "Skyrim.esm|A01", "Skyrim.esm|A02", "Skyrim.esm|A03", "Skyrim.esm|A10", "Skyrim.esm|A11" }) {
			forms.push_back({ { "type", "NPC_" }, { "id", id }, { "race", "Skyrim.esm|13746" } });
		}
		forms.push_back({ { "type", "FLST" }, { "id", "Skyrim.esm|C00" }, { "forms", { "Skyrim.esm|A10", "Skyrim.esm|A11" } } });
		forms.push_back({ { "type", "ACHR" }, { "id", "Skyrim.esm|14" }, { "base", "Skyrim.esm|7" }, { "player", true } });
		const json leveled = { { "leveledBase", { { "originalBase", "Skyrim.esm|A01" }, { "templateBase", "Skyrim.esm|A02" } } } };
		for (const auto& [id, base, extra] : { std::tuple{ "Skyrim.esm|1A6B0", "Skyrim.esm|A00", json::object() }, std::tuple{ "Skyrim.esm|1A6C4", "Skyrim.esm|A03", leveled },
				 std::tuple{ "Skyrim.esm|1A6C5", "Skyrim.esm|A03", leveled }, std::tuple{ "Skyrim.esm|1A6C6", "Skyrim.esm|A00", json::object() } }) {
			forms.push_back({ { "type", "ACHR" }, { "id", id }, { "base", base }, { "processList", "high" }, { "extraData", extra } });
		}
		forms.push_back({ { "type", "AMMO" }, { "id", "Skyrim.esm|1397D" }, { "damage", 8 } });
		forms.push_back({ { "type", "AMMO" }, { "id", "Skyrim.esm|1397F" }, { "damage", 10 } });
		for (const char* id : { "Skyrim.esm|4B6E0", "Skyrim.esm|4B6E1", "Skyrim.esm|4B6E2" }) {
			forms.push_back({ { "type", "REFR" }, { "id", id }, { "base", "Skyrim.esm|1397D" } });
		}
		return g.dump();
	}

	void WriteText(const fs::path& file, std::string_view text)
	{
		fs::create_directories(file.parent_path());
		fuzzing::WriteFile(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
	}

	// Where the script's files go: emptied after every input.
	const fs::path& Files()
	{
		static const fs::path files = fuzzing::GameFolder() / "files";
		return files;
	}

	// Whether the script stays within what an input may cost and where it may
	// write: files under Files() (each relative name moved there), few threads
	// and repeats, little game time. Others are passed over, not failures.
	bool Playable(host::events::Script& script)
	{
		std::uint64_t ms = 0;
		for (auto& step : script.steps) {
			if (const auto file = step.find("file"); file != step.end()) {
				const fs::path path = file->get<std::string>();
				for (const auto& part : path) {
					if (part == "..") {
						return false;
					}
				}
				if (path.has_root_path()) {
					return false;
				}
				*file = (Files() / path).string();
			}
			for (const char* key : { "threads", "repeat" }) {
				if (step.value(key, std::uint64_t{ 1 }) > 4) {
					return false;
				}
			}
			ms += step.value("ms", std::uint64_t{ 0 });
		}
		return script.steps.size() <= 64 && ms <= 10'000;
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	const auto& game = fuzzing::GameFolder();
	WriteText(game / "Data/SKSE/Plugins/Tarnwick.ini",
		"[Log]\niEnablelog=1\n[Features]\niUpdateNPC=1\niRefreshNPCStats=1\niUpdateRefs=1\niUpdateNPCVisualsOnLoad=1\n"
		"[Patcher]\niEnableNPCPatching=1\niEnableReferencePatching=1\n");
	WriteText(game / "Data/SKSE/Plugins/Tarnwick/npc/runtime.ini",
		"filterByNpcs=Skyrim.esm|A00:changeStats=health=40,stamina=30:calcLevelMin=3\n"
		"filterByNpcs=Skyrim.esm|A01:setRandomVisualStyle=Skyrim.esm|C00\n"
		"filterByNpcs=Skyrim.esm|A02:changeStats=health=10\n");
	WriteText(game / "Data/SKSE/Plugins/Tarnwick/reference/refs.ini",
		"filterByRefs=Skyrim.esm|4B6E0:disable=true\nfilterByRefs=Skyrim.esm|4B6E1:replaceBaseObject=Skyrim.esm|1397F\n");
	if (!platform::WriteAddressLibrary(game / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin")) {
		fuzzing::Fail("cannot write the address-library file");
	}
	platform::SetDocumentsFolder(game / "Documents");
	platform::SetFatalErrorHandler([](std::string_view message) { fuzzing::Fail(fmt::format("fatal error: {}", message)); });
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	std::optional<host::events::Script> script;
	try {
		script = host::events::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
	} catch (const host::events::Error&) {
		return 0;
	}
	if (!Playable(*script)) {
		return 0;
	}
	static const std::string game = GameText();
	static gamedata::TextLoader loader;
	loader.Load(game);
	platform::MakeScriptEventHub();
	SKSE::LoadInterface load;
	if (!PluginLoad(&load)) {
		fuzzing::Fail("the plugin did not load");
	}
	try {
		host::events::PlayGame(&*script, 1, {});
	} catch (const host::events::Error&) {
		// The host ends there; here what the script started runs out on its
		// clock before the game is reset.
		host::events::Pump();
	}
	// Everything a run allocates is released within it, so the fuzzer looks
	// for leaks only where a run really loses memory.
	ResetPluginState();
	platform::ResetGame();
	std::error_code ec;
	fs::remove_all(Files(), ec);
	return 0;
}
