// The race patch's random stat draws at the ends of the range, and the
// race-data hook on the game's loads: a load the game reports as failed, a
// deleted race, repeated loads, and loads on several threads while the NPC
// patcher edits the attack data an NPC shares with its race.
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/AttackData.h"
#include "RE/NPC.h"
#include "RE/Race.h"
#include "npc/npc.h"
#include "platform/game.h"
#include "race/race.h"
#include "race_load.h"
#include "support/game_fixture.h"
#include "utility/seams.h"

namespace unit_race_test
{
namespace
{

using ::testing::ElementsAre;

namespace
{
	class RaceTest : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			// A failed ASSERT in SetUp keeps the test body from running, so no test goes on
			// without this file.
			ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
			nord_ = Add<RE::TESRace>("Skyrim.esm", 0x200, "NordRace");
			elf_ = Add<RE::TESRace>("Skyrim.esm", 0x201, "ElfRace");
			for (auto* race : { nord_, elf_ }) {
				race->attackDataMap = platform::MakeAttackDataMap();
				// This reference ends with the loop pass; from then on the race's map keeps the
				// record alive.
				RE::NiPointer<RE::BGSAttackData> record(platform::NewAttackData());
				record->event = "bashStart";
				race->attackDataMap->insert("bashStart", record);
			}
			npc_ = Add<RE::TESNPC>("Skyrim.esm", 0x1000, "Shares");
			npc_->race = nord_;
			// Both point to one map, not to two equal ones: an edit made through the NPC is an
			// edit of the Nord race's attack data.
			npc_->attackDataMap = nord_->attackDataMap;
		}
		void TearDown() override
		{
			// Takes out the draw function a test has set, so that its fixed number cannot reach a
			// later test. TearDown runs even when the test failed halfway.
			SetRandomDraws(nullptr);
			GameTest::TearDown();
		}

		// Starts the plugin with the hook and these hook lines.
		void StartWithHook(const std::string& lines)
		{
			// The setting and the hook lines have to be on disk before LoadPlugin starts the
			// plugin.
			WriteSettings("[Patcher]\niEnableRaceHookPatching=1\n");
			WriteConfig("raceHook/a.ini", lines);
			LoadPlugin();
		}

		static std::vector<std::string> Keys(const RE::TESRace* race)
		{
			// The keys are copied into strings, so the result stays valid when a later load
			// removes entries from the map. The race must have a map, as it is dereferenced
			// unchecked.
			std::vector<std::string> keys;
			for (const auto& [key, record] : *race->attackDataMap) {
				keys.emplace_back(key.c_str());
			}
			return keys;
		}

		RE::TESRace* nord_ = nullptr;
		RE::TESRace* elf_ = nullptr;
		RE::TESNPC* npc_ = nullptr;
	};
}

TEST_F(RaceTest, ChangeStatsStaysWithinTheRangeAtBothEndsOfTheDraw)
{
	struct Case
	{
		std::uint32_t draw;
		const char* items;
		float health;
	};
	constexpr auto kTop = std::numeric_limits<std::uint32_t>::max();
	// With f as the draw scaled to a fraction from 0 to just below 1, the formula is floor((max -
	// min + 1) * f + min): 50~100 gives 50 at f = 0 and floor(100.99...) = 100 at the top.
	// 16777216 is 2^24, beyond which a float cannot hold every whole number, so there the sum can
	// round upwards.
	const Case cases[] = {
		{ 0, "health=50~100", 50.0F },
		{ kTop, "health=50~100", 100.0F },
		// A draw just below 1 must not carry past the maximum.
		{ kTop, "health=16777215~16777216", 16777216.0F },
		{ kTop, "health=80", 80.0F },
		// A minimum above the maximum keeps the formula: floor(-4 * f + 10).
		{ 0, "health=10~5", 10.0F },
		{ kTop, "health=10~5", 6.0F },
	};
	for (const auto& c : cases) {
		// Captures a copy of the draw, because the function stays installed after the loop pass,
		// until TearDown or the next case replaces it.
		SetRandomDraws([d = c.draw] { return d; });
		// Zero is not the expected result of any case, so a line that changes nothing fails.
		nord_->data.startingHealth = 0.0F;
		RACE::patch(RACE::create_patch_instruction(std::string("changeStats=") + c.items), nord_);
		EXPECT_EQ(nord_->data.startingHealth, c.health) << c.items << " draw " << c.draw;
	}
}

TEST_F(RaceTest, TheHookAppliesOnlyAfterASuccessfulLoadOfALiveRace)
{
	// The line has no race filter, so only the failed load and the deleted flag can keep a race
	// from being patched.
	StartWithHook("attackDataToRemove=bashStart\n");
	platform::FailRaceLoadData(elf_);
	EXPECT_FALSE(platform::RaceLoadData(elf_, nullptr, nullptr, nullptr));
	EXPECT_THAT(Keys(elf_), ElementsAre("bashStart"));
	// The load itself still reports success for a deleted race; it is the hook that leaves the
	// race alone.
	nord_->formFlags |= RE::GameForm::kDeleted;
	EXPECT_TRUE(platform::RaceLoadData(nord_, nullptr, nullptr, nullptr));
	EXPECT_THAT(Keys(nord_), ElementsAre("bashStart"));
	nord_->formFlags &= ~RE::GameForm::kDeleted;
	EXPECT_TRUE(platform::RaceLoadData(nord_, nullptr, nullptr, nullptr));
	// ElementsAre without arguments matches an empty list: the same race loses its entry once the
	// deleted flag is gone.
	EXPECT_THAT(Keys(nord_), ElementsAre());
}

TEST_F(RaceTest, EachLoadAddsARecordOnlyWhileTheEmptyKeyIsFree)
{
	StartWithHook("filterByRaces=NordRace:attackDataToAdd=key=kick~damagemult=2\n");
	// Counted after the plugin has started, so that only blocks taken by the loads make a
	// difference.
	const auto live = platform::heap::LiveBlocks();
	// One race on one thread, loaded three times.
	EXPECT_EQ(host::LoadRaces({ nord_ }, 1, 3), 3U);
	EXPECT_THAT(Keys(nord_), ElementsAre("bashStart", ""));
	// The records of the later loads found the key taken and went with their last reference.
	EXPECT_EQ(platform::heap::LiveBlocks(), live + 1);
}

TEST_F(RaceTest, LoadsOnSeveralThreadsWhileTheNpcPatcherEditsTheSharedMap)
{
	// The first line fits both races and adds, changes and removes in each load; the second
	// touches the Elf race alone. The changes set values rather than multiply them, so 200 loads
	// leave the same numbers as one, in whatever order the threads run.
	StartWithHook(
		"attackDataToAdd=key=hook~damagemult=2:attackDataToChange=key=bashStart~staminamult=0.5~setflags=powerattack:attackDataToRemove=hook\n"
		"filterByRaces=ElfRace:attackDataToChange=key=bashStart~damagemult=3\n");
	std::atomic<bool> done{ false };
	std::thread npcPatcher([&] {
		// Edits knockdown of the same bashStart record, a field the checks below do not read, so
		// the expected values hold whichever thread writes last.
		const std::vector<NPC::patch_instruction> lines = { NPC::create_patch_instruction(
			"filterByNpcs=Skyrim.esm|1000:attackDataToAdd=key=npc:attackDataToChange=key=bashStart~knockdown=1:attackDataToRemove=npc") };
		while (!done) {
			NPC::process_patch_instructions(lines);
		}
	});
	// The loads are counted over all threads: 2 races * 200 = 400. This has to be EXPECT: an
	// ASSERT would return with the thread still joinable, and destroying such a thread ends the
	// program.
	EXPECT_EQ(host::LoadRaces({ nord_, elf_ }, 4, 200), 400U);
	done = true;
	// Joining comes before the checks, so nothing edits the maps while they are read.
	npcPatcher.join();
	for (auto* race : { nord_, elf_ }) {
		// The next line dereferences begin(), which an empty map does not allow.
		ASSERT_FALSE(race->attackDataMap->empty());
		const auto& bash = race->attackDataMap->begin()->second;
		EXPECT_EQ(bash->data.staminaMult, 0.5F);
		EXPECT_EQ(bash->data.flags, RE::BGSAttackData::kPowerAttack);
	}
	EXPECT_EQ(elf_->attackDataMap->begin()->second->data.damageMult, 3.0F);
}

TEST_F(RaceTest, AHeapWithoutBlocksStopsTheGameForNewSpellListsAndIdlesTheAddSection)
{
	Add<RE::SpellItem>("Skyrim.esm", 0x500);
	StartWithHook("attackDataToAdd=key=kick~damagemult=2:attackDataToChange=key=bashStart~damagemult=3\n");
	const auto live = platform::heap::LiveBlocks();
	platform::heap::SetExhausted(true);
	EXPECT_TRUE(platform::RaceLoadData(nord_, nullptr, nullptr, nullptr));
	// No record to add; the change section still runs.
	EXPECT_THAT(Keys(nord_), ElementsAre("bashStart"));
	// Changing a record already in the map needs no new block.
	EXPECT_EQ(nord_->attackDataMap->begin()->second->data.damageMult, 3.0F);
	EXPECT_EQ(platform::heap::LiveBlocks(), live);
	try {
		// The race has no spell list yet, so this patch must create one. The tests see the fatal
		// error as an exception; reaching the next line means the patch returned normally.
		RACE::patch(RACE::create_patch_instruction("spellsToAdd=Skyrim.esm|500"), nord_);
		ADD_FAILURE() << "no fatal error";
	} catch (const testing_support::FatalError& e) {
		EXPECT_STREQ(e.what(), "out of memory");
	}
	platform::heap::SetExhausted(false);
	EXPECT_EQ(nord_->actorEffects, nullptr);
}

TEST(RaceInstruction, KeysAsTheLineWritesThem)
{
	using RACE::create_patch_instruction;
	// List keys match inside longer keys and in any letter case; single values only as written.
	auto lev = create_patch_instruction("levSpellsToAdd=X:SPELLSTOREMOVE=Y");
	EXPECT_THAT(lev.spellsToAdd, ElementsAre("X"));
	EXPECT_THAT(lev.levSpellsToAdd, ElementsAre("X"));
	EXPECT_THAT(lev.spellsToRemove, ElementsAre("Y"));
	auto singles = create_patch_instruction("BaseMass=2:heightFemale=1:heightFemale=2:startingHealthMult=1.5:startingStaminaMult= 1.5");
	EXPECT_EQ(singles.baseMass, "none");
	// When a single-value key is repeated, the first clause wins.
	EXPECT_EQ(singles.heightFemale, "1");
	// The starting-value multipliers need a blank after the equals sign: =1.5 is not found, = 1.5
	// is.
	EXPECT_EQ(singles.startingHealthMult, "none");
	EXPECT_EQ(singles.startingStaminaMult, "1.5");
	auto tuples = create_patch_instruction("keywordToAddIfKeywordsEIDDoesNotContain=Vampire~Example.esp|801,~Example.esp|802:filterByRaces=none");
	// Commas separate the tuples and tildes their parts; an empty first part is kept as an empty
	// string, so the form stays in second place.
	EXPECT_THAT(tuples.keywordToAddIfKeywordsEIDDoesNotContain,
		ElementsAre(ElementsAre("Vampire", "Example.esp|801"), ElementsAre("", "Example.esp|802")));
	EXPECT_TRUE(tuples.filterByRaces.empty());
	// The race patcher's parser leaves the hook's members alone.
	EXPECT_TRUE(create_patch_instruction("attackDataToAdd=key=a:attackDataToRemove=b").attackDataToAdd.empty());
	auto hook = RACE::create_patch_instruction_hook("attackDataToAdd=key=bash~damagemult=2 , key=power:attackDataToRemove=b:startingHealth=5");
	EXPECT_EQ(hook.attackDataToAdd.size(), 2U);
	EXPECT_THAT(hook.attackDataToRemove, ElementsAre("b"));
	// Empty rather than "none", the value the race patcher's parser gives a missing key: the
	// hook's parser does not handle this key at all.
	EXPECT_EQ(hook.startingHealth, "");
}
}
}
