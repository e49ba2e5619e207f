// The host's game-data loader on fuzzed text: bad data ends with a
// gamedata::Error (any other exception or a crash is a failure), and what
// loads, with a keyword the game makes afterwards as the plugin's data load
// does, is written back out by the dump so that it loads again to the same
// dump: the format loses nothing of what it accepts, and a form made at run
// time takes no FormID a loaded form holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "RE/GameForm.h"
#include "fuzz_support.h"
#include "gamedata.h"
#include "platform/game.h"
#include "utility/selecting/identifiers.h"

namespace
{
	std::string Text(const nlohmann::ordered_json& document)
	{
		return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
	}

	void FreshGame()
	{
		platform::ResetGame();
		ResetEditorIDProvider();
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzzing::InstallQuietLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// Each run ends with a fresh game, so that everything it allocated is
	// released within it and the fuzzer looks for leaks only where a run
	// really loses memory.
	struct Fresh
	{
		~Fresh() { FreshGame(); }
	} fresh;
	try {
		gamedata::LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
	} catch (const gamedata::Error&) {
		return 0;
	}
	RE::CreateFormOfType(RE::FormType::Keyword);
	const auto dumped = gamedata::Dump();
	FreshGame();
	try {
		gamedata::Load(dumped);
	} catch (const gamedata::Error& e) {
		fuzzing::Fail(std::string("the dump of loaded game data does not load: ") + e.what() + "\n" + Text(dumped));
	}
	if (gamedata::Dump() != dumped) {
		fuzzing::Fail("the dump of loaded game data loads to another dump:\n" + Text(dumped) + "\n" + Text(gamedata::Dump()));
	}
	return 0;
}
