// One patcher's line parser, selection and patch on the lines of a fuzzed
// config file, run on the example game (for the race-data hook: its parser,
// selection and edits on every example race); afterwards every form's arrays must
// still be whole, and every narrowed scan must have matched the full one.
// Compiled once and linked into one target per patcher, whose patcher_name.cpp
// names its folder; a patcher is fuzzed once it has a row in the table below.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ammo/ammo.h"
#include "armor/armor.h"
#include "book/book.h"
#include "cell/cell.h"
#include "container/container.h"
#include "enchantment/enchantment.h"
#include "encounterzone/encounterzone.h"
#include "faction/faction.h"
#include "formlist/formlist.h"
#include "fuzz_support.h"
#include "gamedata.h"
#include "ingestible/ingestible.h"
#include "ingredient/ingredient.h"
#include "leveledlist/leveledlist.h"
#include "location/location.h"
#include "magiceffect/magiceffect.h"
#include "main/runtime.h"
#include "misc/misc.h"
#include "movetype/movetype.h"
#include "npc/npc.h"
#include "outfit/outfit.h"
#include "platform/game.h"
#include "projectile/projectile.h"
#include "race/race.h"
#include "recipe/recipe.h"
#include "reference/reference.h"
#include "scroll/scroll.h"
#include "soulgem/soulgem.h"
#include "spell/spell.h"
#include "utility/changing/run_random.h"
#include "utility/reading/config_walk.h"
#include "utility/seams.h"
#include "utility/selecting/identifiers.h"
#include "weapon/weapon.h"

extern const char kFuzzedPatcher[];

namespace
{
	// The patcher's two steps on one file's lines: each line parsed, then the
	// file's records processed, as the config walk does.
	template <auto Parse, auto Process>
	void Steps(const std::string& file)
	{
		std::vector<decltype(Parse(std::string()))> records;
		ReadInstructionLines(file, [&](const std::string& line) { records.push_back(Parse(line)); });
		Process(records);
	}

	// The race-data hook's parser and edits: the file's lines as the hook's
	// instructions, then one load of every race's data.
	void HookSteps(const std::string& file)
	{
		RACE::ResetHookInstructions();
		ReadInstructionLines(file, [](const std::string& line) { RACE::hookInstructions.push_back(RACE::create_patch_instruction_hook(line)); });
		if (auto* registry = RE::FormRegistryInstance()) {
			for (auto* form : RE::FormRegistryFormsOfType(*registry, RE::FormType::Race)) {
				if (auto* race = form ? form->As<RE::TESRace>() : nullptr; race && !race->IsDeleted()) {
					RACE::ApplyHookInstructions(race);
				}
			}
		}
		RACE::ResetHookInstructions();
	}

	struct FuzzedPatcher
	{
		std::string_view folder;
		void (*run)(const std::string& file);
	};

	constexpr FuzzedPatcher kPatchers[] = {
		{ "magicEffect", Steps<MGEF::create_patch_instruction, MGEF::process_patch_instructions> },
		{ "ammo", Steps<AMMO::create_patch_instruction, AMMO::process_patch_instructions_ammo> },
		{ "weapon", Steps<WEAPON::create_patch_instruction, WEAPON::process_patch_instructions> },
		{ "armor", Steps<ARMOR::create_patch_instruction, ARMOR::process_patch_instructions_armor> },
		{ "misc", Steps<MISC::create_patch_instruction, MISC::process_patch_instructions> },
		{ "soulGem", Steps<SOULGEM::create_patch_instruction, SOULGEM::process_patch_instructions> },
		{ "book", Steps<BOOK::create_patch_instruction, BOOK::process_patch_instructions> },
		{ "npc", Steps<NPC::create_patch_instruction, NPC::process_patch_instructions> },
		{ "race", Steps<RACE::create_patch_instruction, RACE::process_patch_instructions> },
		{ "raceHook", HookSteps },
		{ "reference", Steps<REFERENCE::create_patch_instruction, REFERENCE::process_patch_instructions> },
		{ "spell", Steps<SPELL::create_patch_instruction, SPELL::process_patch_instructions> },
		{ "scroll", Steps<SCROLL::create_patch_instruction, SCROLL::process_patch_instructions> },
		{ "outfit", Steps<OUTFIT::create_patch_instruction, OUTFIT::process_patch_instructions> },
		{ "container", Steps<CONTAINER::create_patch_instruction, CONTAINER::process_patch_instructions> },
		{ "formList", Steps<FORMLIST::create_patch_instruction, FORMLIST::process_patch_instructions> },
		{ "leveledList", Steps<LEVELEDLIST::create_patch_instruction, LEVELEDLIST::process_patch_instructions> },
		{ "projectile", Steps<PROJECTILE::create_patch_instruction, PROJECTILE::process_patch_instructions> },
		{ "faction", Steps<FACTION::create_patch_instruction, FACTION::process_patch_instructions> },
		{ "constructibleObject", Steps<COBJ::create_patch_instruction, COBJ::process_patch_instructions> },
		{ "movementType", Steps<MOVETYPE::create_patch_instruction, MOVETYPE::process_patch_instructions> },
		{ "enchantment", Steps<ENCH::create_patch_instruction, ENCH::process_patch_instructions> },
		{ "ingestible", Steps<ALCH::create_patch_instruction, ALCH::process_patch_instructions> },
		{ "ingredient", Steps<INGR::create_patch_instruction, INGR::process_patch_instructions> },
		{ "cell", Steps<CELL::create_patch_instruction, CELL::process_patch_instructions> },
		{ "location", Steps<LOCATION::create_patch_instruction, LOCATION::process_patch_instructions> },
		{ "encounterzone", Steps<ENCOUNTERZONE::create_patch_instruction, ENCOUNTERZONE::process_patch_instructions> },
	};

	struct Setup
	{
		const FuzzedPatcher* patcher = nullptr;
		std::string game;  // the example game's text, loaded afresh for every input
		std::string configFile;  // a Windows path, relative to the game folder
	};

	const Setup& TheSetup()
	{
		static const Setup setup = [] {
			Setup s;
			for (const auto& p : kPatchers) {
				if (p.folder == kFuzzedPatcher) {
					s.patcher = &p;
				}
			}
			if (!s.patcher) {
				fuzzing::Fail(std::string("no row for the patcher ") + kFuzzedPatcher + " in the fuzz target's table");
			}
			std::ifstream in(TARNWICK_SOURCE_DIR "/examples/gamedata.json", std::ios::binary);
			std::stringstream text;
			text << in.rdbuf();
			// Written once: the loader reads the same text the document would dump to.
			s.game = nlohmann::ordered_json::parse(text.str()).dump();
			// Some changes call the game through the address library.
			if (!platform::WriteAddressLibrary(fuzzing::GameFolder() / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin")) {
				fuzzing::Fail("cannot write the address-library file");
			}
			s.configFile = "fuzz.ini";
			return s;
		}();
		return setup;
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzzing::InstallQuietLog();
	selection::SetNarrowingCheck(true, [](const std::string& report) { fuzzing::Fail("narrowing check: " + report); });
	TheSetup();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const Setup& setup = TheSetup();
	static gamedata::TextLoader loader;
	loader.Load(setup.game);
	fuzzing::WriteFile(fuzzing::GameFolder() / setup.configFile, data, size);
	// The same draws for the same input.
	run_random::Seed(0);
	setup.patcher->run(setup.configFile);
	fuzzing::CheckFormArrays();
	// Everything a run allocates is released within it, so the fuzzer looks
	// for leaks only where a run really loses memory.
	platform::ResetGame();
	ResetEditorIDProvider();
	// The runtime data names forms of this run's game.
	ResetRuntimeState();
	return 0;
}
