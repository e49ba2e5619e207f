// The data-load run around the patchers: the listener, the stats of the player
// and of the loaded actors, and the NPC exclusion list.
#include <algorithm>
#include <cstring>
#include <iterator>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "main/patchers.h"
#include "main/plugin.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "platform/game.h"
#include "platform/services.h"
#include "support/game_fixture.h"
#include "utility/seams.h"

namespace unit_data_load_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{
	// Forms, placed actors and their data have to be in place before RunDataLoad, since the
	// data-loaded message it sends is what sets off the run that reads them.
	class DataLoadTest : public GameTest
	{
	protected:
		// The three floats fill race->data by position, so the arguments have to stay in the order
		// health, magicka, stamina.
		RE::TESRace* Race(std::uint32_t local, float health, float magicka, float stamina)
		{
			auto* race = Add<RE::TESRace>("Skyrim.esm", local);
			race->data = { health, magicka, stamina };
			return race;
		}

		// The offsets are signed 16-bit values and may be negative, as with the player's magicka
		// of -5. The race may be null, which gives a base with no starting values to add the
		// offsets to.
		RE::TESNPC* Npc(std::uint32_t local, RE::TESRace* race, std::int16_t health, std::int16_t magicka, std::int16_t stamina)
		{
			auto* npc = Add<RE::TESNPC>("Skyrim.esm", local);
			npc->race = race;
			npc->actorData.healthOffset = health;
			npc->actorData.magickaOffset = magicka;
			npc->actorData.staminaOffset = stamina;
			return npc;
		}

		// A placed actor in a process list; its base gets NPC data when asked.
		RE::Character* Placed(std::uint32_t local, RE::TESNPC* base, bool withNPCData = true, std::size_t list = 0)
		{
			auto* actor = Add<RE::Character>("Skyrim.esm", local);
			actor->baseObject = base;
			// This helper returns a value, so it can't use ASSERT_TRUE, which needs a void
			// function. A failed insertion is recorded and the test carries on.
			EXPECT_TRUE(platform::AddToProcessList(actor, list));
			if (withNPCData) {
				// Indexing the map is enough to create a default entry under the base's form ID.
				// The tests vary only whether that entry is there, not what it holds.
				npcActorData.npcData[base->formID];
			}
			return actor;
		}

		// Starts the plugin and sends the data-loaded message; the messages the run logged.
		std::vector<std::string> RunDataLoad(const std::string& settings)
		{
			WriteSettings(settings);
			LoadPlugin();
			// The count is taken after LoadPlugin, so whatever the plugin logs while starting is
			// cut off and only the lines of the data-loaded message are returned.
			const auto before = LogLines().size();
			SendDataLoaded();
			const auto lines = LogLines();
			return { lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end() };
		}
	};

	// What an actor was asked to do, as text.
	std::vector<std::string> CallsOf(const RE::Actor* actor)
	{
		std::vector<std::string> out;
		for (const auto& call : actor->Calls()) {
			// A virtual call keeps only its number, as in "entry 280". Other calls show number and
			// value, so call 24 with 110 becomes "24=110". The order of the calls is kept, which
			// lets the tests check sequence as well as content.
			out.push_back(call.kind == RE::Actor::Call::Kind::Virtual ? fmt::format("entry {}", call.number)
			                                                          : fmt::format("{}={}", call.number, call.value));
		}
		return out;
	}
}

TEST_F(DataLoadTest, WithEveryPatcherOffOnlyTheListenerAndTotalLinesAreLogged)
{
	struct Case
	{
		const char* name;
		bool hub;
		const char* features;
		// Level and message are joined by one space. The closing total line is not listed here,
		// which is why the size check adds one.
		std::vector<std::string> levelsAndFirstLines;
		// The value iUpdateNPCExclude should hold after the run. In the third case the setting
		// turns it on, yet false is expected because there is no list to work from.
		bool excludeAfter;
	};
	const Case cases[] = {
		{ "hub", true, "", { "debug Registered TESFormDeleteEvent listener." }, false },
		{ "no hub", false, "", { "error Failed to register TESFormDeleteEvent listener! Event source is null." }, false },
		{ "exclusion without a line", true, "iUpdateNPCExclude=1\n",
			{ "debug Registered TESFormDeleteEvent listener.", "debug No mods found to exclude. Shutting down exclusion function." },
			false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The cases share one test body, so plugin and game are reset by hand for each pass. The
		// "no hub" case comes right after one that made a hub and depends on the reset having
		// dropped it.
		ResetPluginState();
		platform::ResetGame();
		if (c.hub) {
			platform::MakeScriptEventHub();
		}
		// The case's text is appended last so that its keys fall under [Features].
		const auto lines = RunDataLoad(std::string("[Log]\niEnablelog=1\n[Patcher]\niEnableAmmoPatching=0\n[Features]\n") + c.features);
		// This has to be an ASSERT: the loop below indexes lines by the expected count, and back()
		// needs at least one line.
		ASSERT_EQ(lines.size(), c.levelsAndFirstLines.size() + 1);
		for (std::size_t i = 0; i < c.levelsAndFirstLines.size(); ++i) {
			EXPECT_EQ(LogLevel(lines[i]) + " " + LogMessage(lines[i]), c.levelsAndFirstLines[i]);
		}
		EXPECT_EQ(LogLevel(lines.back()), "info");
		// Only the prefix is compared, because the seconds after it vary from run to run.
		EXPECT_THAT(LogMessage(lines.back()), StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> Game load finished in "));
		EXPECT_EQ(iUpdateNPCExclude.load(), c.excludeAfter);
		if (c.hub) {
			EXPECT_EQ(RE::ScriptEventHubInstance()->formDeleteEventSource.SinkCount(), 1U);
		}
	}
}

TEST_F(DataLoadTest, PlayerAndLoadedActorsGetOffsetPlusRaceStartingValue)
{
	auto* nord = Race(0x100, 100.0F, 50.5F, 80.0F);
	auto* player = Add<RE::Character>("Skyrim.esm", 0x14);
	// Added to the race's values, these offsets give 100+10=110, 50.5-5=45.5 and 80+0=80. The
	// player's base gets no npcActorData entry, yet the three values are still expected.
	player->baseObject = Npc(0x7, nord, 10, -5, 0);
	platform::SetPlayerActor(player);

	// The actors are spread over lists 2, 1 and 3, and the unresolvable handle goes into list 0,
	// so the run must both visit several lists and get past a bad handle.
	auto* withData = Placed(0x800, Npc(0x200, nord, 1, 2, 3), true, 2);
	auto* withoutData = Placed(0x801, Npc(0x201, nord, 1, 2, 3), false, 1);
	auto* noRace = Placed(0x802, Npc(0x202, nullptr, 1, 2, 3), true, 3);
	RE::ActorProcessLists()->lists[0].push_back(0xDEAD);  // a handle that names no reference

	RunDataLoad("");

	EXPECT_THAT(CallsOf(player), ElementsAre("24=110", "25=45.5", "26=80"));
	// 100+1, 50.5+2 and 80+3, followed by the two virtual entries. ElementsAre also checks that
	// the values are set before the entries run, and that 280 comes before 257.
	EXPECT_THAT(CallsOf(withData), ElementsAre("24=101", "25=52.5", "26=83", "entry 280", "entry 257"));
	EXPECT_THAT(CallsOf(withoutData), IsEmpty());
	// Nothing to add the offsets to, but the game's entries still run.
	EXPECT_THAT(CallsOf(noRace), ElementsAre("entry 280", "entry 257"));
	// The actor without NPC data is included, so the path that skips an actor has to give its
	// reference back too.
	for (const auto* actor : { withData, withoutData, noRace }) {
		EXPECT_EQ(actor->refCount.load(), 0U) << "a resolved handle was not released";
	}
}

TEST_F(DataLoadTest, LeveledActorTakesTheTemplateData)
{
	struct Case
	{
		const char* name;
		bool levModifier;
		bool original;
		bool templateBase;
		// True only when both the modifier and the template are present. A missing original does
		// not prevent the copy to the actor's base.
		bool copied;
	};
	const Case cases[] = {
		{ "all present", true, true, true, true },
		{ "no modifier", false, true, true, false },
		{ "no template", true, true, false, false },
		{ "no original", true, false, true, true },
	};
	auto* race = Race(0x100, 100.0F, 100.0F, 100.0F);
	struct Placement
	{
		// Points into the cases array, so the loop that fills it must take each case by reference,
		// not by copy.
		const Case* c;
		RE::Character* actor;
		RE::TESNPC* base;
		RE::TESNPC* original;
		RE::TESNPC* templateBase;
	};
	std::vector<Placement> placements;
	std::uint32_t local = 0x1000;
	for (const auto& c : cases) {
		// Every case uses four local IDs of its own, 0x1000 to 0x1003 for the first, so no base is
		// shared and one case can't change another's result. Braced initializers are evaluated
		// left to right, which keeps the numbering fixed.
		Placement p{ &c, nullptr, Npc(local++, race, 1, 1, 1), Npc(local++, race, 2, 2, 2), Npc(local++, race, 30, 40, 50) };
		// Fields besides the offsets are set too, so a run that copied only the three offsets
		// would fail the byte comparison.
		p.templateBase->actorData.actorBaseFlags = 0x8;
		p.templateBase->actorData.level = 12;
		p.templateBase->actorData.calcLevelMax = 40;
		p.templateBase->actorData.templateFlags = 0x3;
		p.actor = Placed(local++, p.base);
		if (c.levModifier) {
			RE::ExtraDataAdd(p.actor->extraList, std::make_unique<RE::LevModifierExtra>());
		}
		auto leveled = std::make_unique<RE::LeveledBaseExtra>();
		// The original form exists even when it isn't linked here, so the test can check that it
		// kept its own offset of 2.
		leveled->originalBase = c.original ? p.original : nullptr;
		leveled->templateBase = c.templateBase ? p.templateBase : nullptr;
		RE::ExtraDataAdd(p.actor->extraList, std::move(leveled));
		placements.push_back(p);
	}

	RunDataLoad("");

	// Matches what Npc builds with offsets of 1: default data with just the three offsets changed.
	// It is the expected content of a base that receives no copy.
	RE::TESNPC::ActorBaseData untouched;
	untouched.healthOffset = untouched.magickaOffset = untouched.staminaOffset = 1;
	for (const auto& p : placements) {
		SCOPED_TRACE(p.c->name);
		const auto& expected = p.c->copied ? p.templateBase->actorData : untouched;
		// Compares the whole struct byte by byte, so a field added later is covered without a
		// change here.
		EXPECT_EQ(std::memcmp(&p.base->actorData, &expected, sizeof(expected)), 0);
		// The original takes the template's 30 only if the copy happened and the original was
		// linked. In "no original" the base is overwritten while the unlinked form stays at 2.
		const std::int16_t originalOffset = p.c->copied && p.c->original ? 30 : 2;
		EXPECT_EQ(p.original->actorData.healthOffset, originalOffset);
		if (p.c->copied) {
			// 100+30, 100+40 and 100+50: the stats come from the copied offsets, so the copy must
			// happen before they are worked out. The base's own offsets would have given 101 three
			// times.
			EXPECT_THAT(CallsOf(p.actor), ElementsAre("24=130", "25=140", "26=150", "entry 280", "entry 257"));
		}
	}
}

TEST_F(DataLoadTest, ExclusionListKeepsNPCsOfLoadedPluginsOnly)
{
	constexpr RE::FormID kNpc = 0x0001A66B;     // Skyrim.esm|1A66B
	// The top byte is the plugin's place in the load order, 01 here because MyMod.esp is added
	// second.
	constexpr RE::FormID kModNpc = 0x01000D62;  // MyMod.esp|D62
	struct Case
	{
		const char* line;
		std::vector<RE::FormID> excluded;
		std::vector<std::string> lines;
	};
	const std::string off = "No mods found to exclude. Shutting down exclusion function.";
	// Commas separate entries, and '~' separates a mod name from the forms after it. The race and
	// the leveled character in the first line are dropped because they aren't NPCs. An unloaded or
	// empty mod name gives nothing. The third line matches the mod regardless of case and logs the
	// name as written, but ends with no NPC and so shuts the function down. After the ':' in the
	// fourth, MyMod.esp is neither logged nor excluded.
	const Case cases[] = {
		{ "iUpdateNPCExcludeList = Skyrim.esm~Skyrim.esm|0001A66B~NordRace~Skyrim.esm|600, MyMod.esp~MyMod.esp|000D62",
			{ kNpc, kModNpc }, { "Excluded mod found: Skyrim.esm", "Excluded mod found: MyMod.esp" } },
		{ "iUpdateNPCExcludeList=Gone.esp~Skyrim.esm|1A66B, ~Skyrim.esm|1A66B", {}, { off } },
		{ "iUpdateNPCExcludeList=skyrim.ESM~NordRace~Skyrim.esm|600~NoSuchNpc", {}, { "Excluded mod found: skyrim.ESM", off } },
		{ "iUpdateNPCExcludeList=Skyrim.esm~Skyrim.esm|1A66B : MyMod.esp~MyMod.esp|D62", { kNpc }, { "Excluded mod found: Skyrim.esm" } },
		{ "", {}, { off } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		ResetPluginState();
		platform::ResetGame();
		// The order of these calls matters: kNpc and kModNpc rely on Skyrim.esm being first and
		// MyMod.esp second.
		Plugin("Skyrim.esm");
		Plugin("MyMod.esp");
		Plugin("Gone.esp", false, false);
		Add<RE::TESNPC>("Skyrim.esm", 0x1A66B);
		Add<RE::TESNPC>("MyMod.esp", 0xD62);
		// The race and the leveled character really exist, so their entries name forms of the
		// wrong type, unlike NoSuchNpc, which names nothing.
		Add<RE::TESRace>("Skyrim.esm", 0x13746, "NordRace");
		Add<RE::TESLevCharacter>("Skyrim.esm", 0x600);

		RunDataLoad(std::string("[Log]\niEnablelog=1\n[Features]\niRefreshNPCStats=1\niUpdateNPCExclude=1\n") + c.line + "\n");
		std::vector<std::string> exclusionLines;
		for (const auto& m : LogMessages()) {
			if (m.starts_with("Excluded mod found") || m.starts_with("No mods found")) {
				exclusionLines.push_back(m);
			}
		}
		EXPECT_THAT(exclusionLines, ElementsAreArray(c.lines));
		EXPECT_THAT(npcExclusionList, ElementsAreArray(c.excluded));
		// The setting is 1 in all cases, so a false value here was set by the run itself after it
		// found nothing to exclude.
		EXPECT_EQ(iUpdateNPCExclude.load(), !c.excluded.empty());
	}
}

// The run's rows stand in the fixed order of the patchers, and each patcher
// switched on logs its timing line, in that order.
TEST_F(DataLoadTest, EveryPatcherLogsItsTimingLineInTheFixedOrder)
{
	struct Row
	{
		std::string key, folder, name;
	};
	// The npc and reference folders have no trailing backslash, unlike the rest, and the
	// comparison below is exact.
	const Row fixed[] = {
		{ "iEnableMagicEffectPatching", "magicEffect\\", "Magic Effect" },
		{ "iEnableAmmoPatching", "ammo\\", "Ammo" },
		{ "iEnableWeaponPatching", "weapon\\", "Weapon" },
		{ "iEnableArmorPatching", "armor\\", "Armor" },
		{ "iEnableRacePatching", "race\\", "Race" },
		{ "iEnableNPCPatching", "npc", "NPC" },
		{ "iEnableIngestiblePatching", "ingestible\\", "Ingestible" },
		{ "iEnableIngredientPatching", "ingredient\\", "Ingredient" },
		{ "iEnableSpellPatching", "spell\\", "Spell" },
		{ "iEnableEnchantmentPatching", "enchantment\\", "Enchantment" },
		{ "iEnableProjectilePatching", "projectile\\", "Projectile" },
		{ "iEnableOutfitPatching", "outfit\\", "Outfit" },
		{ "iEnableScrollPatching", "scroll\\", "Scroll" },
		{ "iEnableMiscPatching", "misc\\", "Misc" },
		{ "iEnableSoulGemPatching", "soulGem\\", "Soul Gem" },
		{ "iEnableFactionPatching", "faction\\", "Faction" },
		{ "iEnableConstructibleObjectPatching", "constructibleObject\\", "Constructible Object" },
		{ "iEnableBookPatching", "book\\", "Book" },
		{ "iEnableMovementTypePatching", "movementType\\", "Movement Type" },
		{ "iEnableLeveledListPatching", "leveledList\\", "Leveled List" },
		{ "iEnableContainerPatching", "container\\", "Container" },
		{ "iEnableFormListPatching", "formList\\", "FormList" },
		{ "iEnableReferencePatching", "reference", "Reference" },
		{ "iEnableCellPatching", "cell\\", "Cell" },
		{ "iEnableLocationPatching", "location\\", "Location" },
		{ "iEnableEncounterZonePatching", "encounterzone\\", "Encounterzone" },
	};
	std::string settings = "[Patcher]\n";
	for (const auto& row : fixed) {
		settings += row.key + "=1\n";
	}
	std::vector<std::string> expected;
	const Row* next = std::begin(fixed);
	for (const auto& row : PatcherTable()) {
		// The search resumes at next instead of the beginning, so a row that comes too early or
		// too late isn't found. If Ammo came before Magic Effect, the search for Magic Effect
		// would start after Ammo and reach the end. Fixed rows missing from the table are simply
		// passed over.
		next = std::find_if(next, std::end(fixed), [&](const Row& f) { return f.key == row.key; });
		ASSERT_NE(next, std::end(fixed)) << row.key << " is not in the fixed order, or out of it";
		EXPECT_EQ(next->folder, row.folder);
		EXPECT_EQ(next->name, row.name);
		expected.push_back(fmt::format(">>>>>>>>>>>>>>>>>>>>>>>>>>> {} Patcher finished in ", row.name));
		// Stepping past the match makes a second row with the same key fail as well.
		++next;
	}
	std::vector<std::string> timing;
	for (const auto& line : RunDataLoad(settings)) {
		const auto message = LogMessage(line);
		// The total line and the NPC segment lines don't contain this text, so they are left out.
		// The message is cut right after it to drop the seconds.
		if (const auto at = message.find("Patcher finished in "); at != std::string::npos) {
			EXPECT_EQ(LogLevel(line), "info");
			timing.push_back(message.substr(0, at + std::strlen("Patcher finished in ")));
		}
	}
	EXPECT_EQ(timing, expected);
}

// The timing lines print the seconds the game's clock moved within their span:
// the run's seed moves it once for the whole load, a draw of the Race patcher
// once more inside that patcher's span.
TEST_F(DataLoadTest, TimingLinesPrintTheSecondsTheClockMovedWithinTheirSpan)
{
	using namespace std::chrono_literals;
	// With a manual clock the printed seconds come from the AdvanceClock calls below and not from
	// the speed of the machine.
	platform::SetClockMode(platform::ClockMode::Manual);
	platform::SetRandomSource([] {
		platform::AdvanceClock(1000ms);
		return 7U;
	});
	SetRandomDraws([] {
		platform::AdvanceClock(234ms);
		return 0U;
	});
	auto* race = Add<RE::TESRace>("Skyrim.esm", 0x200, "NordRace");
	Npc(0x300, race, 0, 0, 0);
	WriteConfig("race/a.ini", "filterByRaces=Skyrim.esm|200:changeStats=health=80\n");
	// Each NPC file is a segment of its own: one draw here, two there.
	WriteConfig("npc/a.ini", "filterByNpcs=Skyrim.esm|300:changeStats=health=50~60\n");
	// Two ranges mean two draws, so this segment takes 2 x 0.234 = 0.468 seconds, against 0.234
	// for a.ini.
	WriteConfig("npc/b.ini", "filterByNpcs=Skyrim.esm|300:changeStats=health=50~60,magicka=50~60\n");
	std::vector<std::string> timing;
	for (const auto& line : RunDataLoad("[Patcher]\niEnableRacePatching=1\niEnableNPCPatching=1\n")) {
		if (const auto message = LogMessage(line); message.find(" finished in ") != std::string::npos) {
			timing.push_back(message);
		}
	}
	// Takes the draw function out again, so later draws no longer move the clock.
	SetRandomDraws(nullptr);
	// The NPC total is 0.234+0.468=0.702. The whole load is 1.000 for the seed, 0.234 for Race and
	// 0.702 for NPC, which makes 1.936.
	EXPECT_THAT(timing, ElementsAre(">>>>>>>>>>>>>>>>>>>>>>>>>>> Race Patcher finished in 0.234 seconds",
		">>>>>>>>>>>>>>>>>>>>>>>>>>> NPC Patching (segment) finished in 0.234 seconds",
		">>>>>>>>>>>>>>>>>>>>>>>>>>> NPC Patching (segment) finished in 0.468 seconds",
		">>>>>>>>>>>>>>>>>>>>>>>>>>> NPC Patcher finished in 0.702 seconds",
		">>>>>>>>>>>>>>>>>>>>>>>>>>> Game load finished in 1.936 seconds"));
}
}
}
