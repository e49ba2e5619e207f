// The co-save of a saved game as outside input: the fuzzed bytes go to the
// plugin's load handler on a small game, then the game saves; the record
// written must be well formed (count equal to its pairs, every FormID one of
// the game's references) whatever the input was.
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "SKSE/SKSE.h"
#include "fuzz_support.h"
#include "gamedata.h"
#include "main/plugin.h"
#include "main/runtime.h"
#include "platform/game.h"

namespace
{
	using json = nlohmann::ordered_json;

	// A plugin, a race, three NPCs and four actors: FormIDs 0x100 to 0x103
	// stand for references a co-save may name.
	const json& Game()
	{
		static const json game = [] {
			json g = { { "plugins", json::array({ { { "name", "Skyrim.esm" } } }) }, { "forms", json::array() } };
			auto& forms = g["forms"];
			forms.push_back({ { "type", "RACE" }, { "id", "Skyrim.esm|10" } });
			for (int i = 0; i < 3; ++i) {
				forms.push_back({ { "type", "NPC_" }, { "id", fmt::format("Skyrim.esm|{:X}", 0x20 + i) }, { "race", "Skyrim.esm|10" } });
			}
			for (int i = 0; i < 4; ++i) {
				forms.push_back({ { "type", "ACHR" }, { "id", fmt::format("Skyrim.esm|{:X}", 0x100 + i) }, { "base", "Skyrim.esm|20" } });
			}
			return g;
		}();
		return game;
	}

	std::uint64_t GetLE(const std::vector<std::uint8_t>& in, std::size_t at, int bytes)
	{
		std::uint64_t value = 0;
		for (int i = 0; i < bytes; ++i) {
			value |= static_cast<std::uint64_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
		}
		return value;
	}

	void CheckSaved(const std::vector<std::uint8_t>& saved)
	{
		if (saved.size() < 20 || GetLE(saved, 0, 4) != 0x5354594C || GetLE(saved, 4, 4) != 1) {
			fuzzing::Fail("the save holds no styles record first");
		}
		const auto length = GetLE(saved, 8, 4);
		const auto count = GetLE(saved, 12, 8);
		if (length < 8 || saved.size() != 12 + length || (length - 8) / 8 != count || (length - 8) % 8 != 0) {
			fuzzing::Fail("the saved count does not match the saved pairs");
		}
		std::unordered_set<std::uint32_t> ids;
		for (std::uint64_t i = 0; i < count; ++i) {
			const auto id = static_cast<std::uint32_t>(GetLE(saved, 20 + 8 * i, 4));
			if (!RE::FindFormByFormID(id) || !ids.insert(id).second) {
				fuzzing::Fail("a saved FormID names no form, or stands twice");
			}
		}
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzzing::InstallQuietLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	gamedata::Load(Game());
	SKSE::SerializationSetSaveHandler(SaveCallback);
	SKSE::SerializationSetLoadHandler(LoadCallback);
	{
		// A choice made before the load: kept unless the co-save names it.
		std::lock_guard guard(runtimeLock);
		npcStyles = { { 0x103, 1 } };
	}
	platform::skse::LoadCoSave(std::vector<std::uint8_t>(data, data + size));
	CheckSaved(platform::skse::SaveCoSave());
	platform::ResetGame();
	ResetRuntimeState();
	return 0;
}
