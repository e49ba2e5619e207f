// Loader threads load the 3D of overlapping actors while the main thread
// pumps tasks, loads saved games and saves, another thread deletes
// references and another loads the race's data through the race-data hook;
// or while the main thread runs the data load, which replaces what the
// hooks read. Run under ThreadSanitizer in the tsan stage; everywhere it
// checks what must hold whatever the interleaving.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "RE/AttackData.h"
#include "RE/Magic.h"
#include "SKSE/SKSE.h"
#include "main/runtime.h"
#include "platform/game.h"
#include "platform/services.h"
#include "race_load.h"
#include "support/actor_game.h"

namespace unit_actor_stress_test
{
namespace
{

using namespace testing_support;
using namespace std::chrono_literals;
using Kind = RE::Actor::Call::Kind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	// Loader t starts t * 5 places along the list of 24, so the six loaders start at actors 0, 5,
	// 10, 15, 20 and 1. They load different actors at one moment and the same actors over a round.
	constexpr int kLoaders = 6;
	constexpr int kActors = 24;
	constexpr int kRounds = 30;
	// Must equal the number of NPCs given to StyleList in the first test. A stored style index is
	// then -1 or 0 to 2.
	constexpr std::size_t kStyles = 3;

	class ActorStressTest : public ActorGame
	{};
}

TEST_F(ActorStressTest, LoadsSavesLoadsAndDeletionsAtOnce)
{
	// The add enters one record under the empty key and the change sets that record's staminamult,
	// so loading the race again and again still leaves one entry with the value 0.5.
	WriteConfig("raceHook/stress.ini", "attackDataToAdd=key=hook~damagemult=2:attackDataToChange=key=hook~staminamult=0.5\n");
	Start("iRefreshNPCStats=1\niUpdateNPCVisualsOnLoad=1\n[Patcher]\niEnableRaceHookPatching=1\n");
	platform::SetClockMode(platform::ClockMode::Auto);
	auto* original = Npc(0x300);
	auto* templ = Npc(0x301);
	// The NPCs share their race's attack data, as the game's NPCs do.
	race_->attackDataMap = platform::MakeAttackDataMap();
	original->attackDataMap = race_->attackDataMap;
	templ->attackDataMap = race_->attackDataMap;
	auto* perk = Add<RE::BGSPerk>("Skyrim.esm", 0x400);
	auto* spell = Add<RE::SpellItem>("Skyrim.esm", 0x401);
	auto* list = StyleList(0x600, { Npc(0x310), Npc(0x311), Npc(0x312) });
	{
		auto& data = Entry(original);
		data.visualStyleList = list;
		data.visualStyleChance = 70;
		data.perks = { perk };
		data.skinSet = true;
	}
	{
		auto& data = Entry(templ);
		data.healthOffset = 20;
		// The perk is listed twice here and once for the original, so a second copy on either NPC
		// at the end means the check for a perk already held went wrong.
		data.perks = { perk, perk };
		data.spells = { spell };
	}
	std::vector<RE::FormID> actors;
	for (int i = 0; i < kActors; ++i) {
		auto* actor = Character(0x1000 + static_cast<std::uint32_t>(i), Npc(0x2000 + static_cast<std::uint32_t>(i)), original, templ);
		// Levels alternate 0 and 1 while the list number runs 0 to 3: actor 5 gets level 1 and
		// list 1, actor 6 level 0 and list 2.
		actor->SetProcessLevel(static_cast<std::uint8_t>(i % 2));
		ASSERT_TRUE(platform::AddToProcessList(actor, static_cast<std::size_t>(i % 4)));
		actors.push_back(actor->formID);
	}

	// Counts the six loaders, the deleting thread and the race-loading thread. Each lowers it as
	// its last step, so the main loop goes on until all eight have finished their work.
	std::atomic<int> running{ kLoaders + 2 };
	std::vector<std::thread> threads;
	for (int t = 0; t < kLoaders; ++t) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < kRounds; ++round) {
				for (int i = 0; i < kActors; ++i) {
					const auto id = actors[static_cast<std::size_t>((i + t * 5) % kActors)];
					// The ID is looked up afresh for each load instead of keeping the pointer,
					// because the deleting thread takes away every fourth actor. A lookup that
					// finds nothing skips the load.
					auto* form = RE::FindFormByFormID(id);
					if (auto* actor = form ? form->As<RE::Character>() : nullptr) {
						platform::LoadReference3D(actor, true);
					}
				}
			}
			--running;
		});
	}
	threads.emplace_back([&] {
		// Deletes actors 0, 4, 8, 12, 16 and 20. The pause after each one spreads the deletions
		// over the loaders' rounds.
		for (int i = 0; i < kActors; i += 4) {
			platform::DeleteForm(actors[static_cast<std::size_t>(i)]);
			std::this_thread::sleep_for(1ms);
		}
		--running;
	});
	std::atomic<std::size_t> raceLoads{ 0 };
	threads.emplace_back([&] {
		for (int i = 0; i < 100; ++i) {
			// One call is expected to add 2 to the count, so the 100 calls give the 200 checked
			// after the join.
			raceLoads += host::LoadRaces({ race_ }, 1, 2);
			std::this_thread::sleep_for(100us);
		}
		--running;
	});

	// A first save is taken here because step 1 of the loop loads one before step 2 has made a new
	// one.
	std::vector<std::uint8_t> saved = SavedStyles();
	// Replaces the save that the next load step reads back, so styles go round through saving and
	// loading while the loaders still run.
	auto checkSave = [&] {
		saved = SavedStyles();
		for (const auto& [id, index] : Pairs(saved)) {
			EXPECT_TRUE(index == -1 || (index >= 0 && static_cast<std::size_t>(index) < kStyles)) << index;
		}
	};
	// The tasks are pumped at every step, whatever the step then does, because the game-changing
	// calls have to run on this thread.
	for (int step = 0; running > 0; ++step) {
		platform::skse::RunPendingTasks();
		switch (step % 3) {
		case 0:
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
			break;
		case 1:
			// The order follows a real load: the message before it, the plug-in's own saved data,
			// then the message after it.
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPreLoadGame);
			platform::skse::LoadCoSave(saved);
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
			break;
		default:
			checkSave();
		}
	}
	// The counter reaches zero slightly before the threads return, so they still need joining;
	// destroying a joinable std::thread ends the program.
	for (auto& t : threads) {
		t.join();
	}
	// Loads may have queued tasks after the loop's last pump. They have to run before the final
	// state is checked.
	PumpUntilIdle();
	checkSave();
	EXPECT_EQ(raceLoads, 200U);
	// The first load added the record, every load changed it.
	ASSERT_EQ(race_->attackDataMap->size(), 1U) << "the race-data hook ran";
	// The part sets the value and does not multiply by it: a new record starts at 1, and it is 0.5
	// after one load as after 200.
	EXPECT_EQ(race_->attackDataMap->begin()->second->data.staminaMult, 0.5F);

	{
		// The block gives the lock a short life: it is held while npcStyles is walked and let go
		// before the checks below.
		std::lock_guard guard(runtimeLock);
		for (const auto& [id, index] : npcStyles) {
			EXPECT_TRUE(index == -1 || (index >= 0 && static_cast<std::size_t>(index) < kStyles)) << index;
		}
	}
	for (auto* npc : { original, templ }) {
		std::set<RE::BGSPerk*> perks;
		for (const auto& p : npc->perks) {
			// insert reports false for a perk already in the set, so a duplicate on the NPC fails
			// here.
			EXPECT_TRUE(perks.insert(p.perk).second) << "a perk given twice";
		}
	}
	std::size_t refreshes = 0;
	for (auto* form : platform::AllForms()) {
		auto* actor = form->As<RE::Actor>();
		if (!actor) {
			continue;
		}
		for (const auto& call : actor->Calls()) {
			// These four kinds must come from the main thread. Other kinds, such as LearnSpell,
			// are not held to that here.
			if (call.kind == Kind::Reset3D || call.kind == Kind::RefreshSkinTint || call.kind == Kind::Disable || call.kind == Kind::Reenable) {
				++refreshes;
				EXPECT_EQ(call.thread, std::this_thread::get_id()) << "a game-changing call off the main thread";
			}
		}
	}
	// Without this the thread check above would also pass when no refresh had been recorded at
	// all.
	EXPECT_GT(refreshes, 0U);
}

// The data-load run replaces what the hooks read (the NPC data, the references'
// entries, the exclusion list) while loader threads load characters and
// references; every load sees the data before or after, whole.
TEST_F(ActorStressTest, DataLoadWhileCharactersAndReferencesLoad)
{
	constexpr std::uint32_t kRefs = 24;
	ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
	WriteSettings("[Features]\niUpdateNPC=1\niUpdateRefs=1\niRefreshNPCStats=1\niUpdateNPCExclude=1\n"
				  "iUpdateNPCExcludeList = Skyrim.esm~Skyrim.esm|2FF\n"
				  "[Patcher]\niEnableNPCPatching=1\niEnableReferencePatching=1\n");
	Plugin("Update.esm");
	Plugin("Skyrim.esm");
	platform::MakeScriptEventHub();
	race_ = Add<RE::TESRace>("Skyrim.esm", 0x200);
	auto* spell = Add<RE::SpellItem>("Skyrim.esm", 0x401);
	auto* a = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x100, "");
	auto* b = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x101, "");

	// Characters: every third with NPC data of its own, every third leveled
	// from a template with data, the others without; one more excluded.
	auto* templ = Npc(0x2FE);
	auto* excludedNpc = Npc(0x2FF);
	// The excluded NPC is named in the filter too, so it has a spell to give and the exclusion
	// list alone can hold it back.
	std::string npcs = "Skyrim.esm|2FE,Skyrim.esm|2FF";
	std::vector<RE::Character*> characters;
	for (int i = 0; i < kActors; ++i) {
		const auto local = 0x2000 + static_cast<std::uint32_t>(i);
		auto* base = Npc(local);
		if (i % 3 == 0) {
			npcs += fmt::format(",Skyrim.esm|{:X}", local);
		}
		// For i = 1 the base is 0x2001, which the filter does not name, so the spell can reach the
		// character through the template 0x2FE alone.
		characters.push_back(i % 3 == 1 ? Character(0x1000 + static_cast<std::uint32_t>(i), base, Npc(0x3000 + local), templ)
										: Character(0x1000 + static_cast<std::uint32_t>(i), base));
	}
	auto* excluded = Character(0x1FFF, excludedNpc);
	WriteConfig("npc/stress.ini", "filterByNpcs=" + npcs + ":spellsToAdd=Skyrim.esm|401\n");

	// References: every third disabled, every other one given base B.
	std::string refConfig;
	std::vector<RE::TESObjectREFR*> refs;
	for (std::uint32_t i = 0; i < kRefs; ++i) {
		auto* ref = Add<RE::TESObjectREFR>("Skyrim.esm", 0x500 + i);
		ref->baseObject = a;
		refs.push_back(ref);
		const auto id = fmt::format("Skyrim.esm|{:X}", 0x500 + i);
		if (i % 3 == 0) {
			refConfig += "filterByRefs=" + id + ":disable=true\n";
		}
		if (i % 2 == 0) {
			refConfig += "filterByRefs=" + id + ":replaceBaseObject=Skyrim.esm|101\n";
		}
	}
	WriteConfig("reference/stress.ini", refConfig);
	LoadPlugin();

	std::atomic<bool> dataLoaded{ false };
	std::atomic<int> started{ 0 };
	std::atomic<int> running{ kLoaders };
	std::vector<std::thread> threads;
	for (int t = 0; t < kLoaders; ++t) {
		threads.emplace_back([&, t] {
			// Loads before, during and after the run, a few rounds after it at least.
			bool counted = false;
			// Rounds count only once dataLoaded is set, so a loader keeps going for as long as the
			// data load takes and then does 30 more.
			for (int after = 0; after < kRounds; after += dataLoaded ? 1 : 0) {
				for (int i = 0; i < kActors; ++i) {
					platform::LoadReference3D(characters[static_cast<std::size_t>((i + t * 5) % kActors)], true);
					// One round reaches all references because kRefs equals kActors; with more
					// references than actors a loader would leave some out.
					platform::LoadReference3D(refs[(static_cast<std::uint32_t>(i + t * 5)) % kRefs], true);
				}
				platform::LoadReference3D(excluded, true);
				// Reported once, after the loader's first full round, so the data load starts when
				// all six loaders are known to be loading.
				if (!counted) {
					counted = true;
					++started;
				}
			}
			--running;
		});
	}
	while (started < kLoaders) {
		std::this_thread::yield();
	}
	platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kDataLoaded);
	// Set after the message has been handled, so the rounds counted from here on run with the new
	// data in place.
	dataLoaded = true;
	while (running > 0) {
		platform::skse::RunPendingTasks();
	}
	for (auto& t : threads) {
		t.join();
	}
	// Loads that ran before the exclusion list was in place may have left calls, in a number that
	// depends on timing. What matters is that the next load adds none.
	const auto excludedCalls = excluded->Calls().size();
	for (auto* character : characters) {
		// One more load of everything, with the data in place and the other threads gone, so the
		// checks below do not depend on how the threads interleaved.
		platform::LoadReference3D(character, false);
	}
	for (auto* ref : refs) {
		platform::LoadReference3D(ref, false);
	}
	platform::LoadReference3D(excluded, false);
	platform::skse::RunPendingTasks();

	for (int i = 0; i < kActors; ++i) {
		SCOPED_TRACE(i);
		const auto* character = characters[static_cast<std::size_t>(i)];
		if (i % 3 == 2) {
			EXPECT_THAT(character->Calls(), IsEmpty()) << "no NPC data, nothing done";
			EXPECT_THAT(character->KnownSpells(), IsEmpty());
		} else {
			EXPECT_THAT(character->KnownSpells(), ElementsAre(spell));
			// Many loads from six threads must still teach the spell once, so a single call is
			// expected.
			ASSERT_EQ(character->Calls().size(), 1U) << "the spell learnt once";
			EXPECT_EQ(character->Calls()[0].kind, Kind::LearnSpell);
		}
	}
	EXPECT_EQ(excluded->Calls().size(), excludedCalls) << "excluded once the list is in place";
	for (std::uint32_t i = 0; i < kRefs; ++i) {
		SCOPED_TRACE(i);
		const auto* ref = refs[i];
		// Reference 0 is both disabled and given base B, 2 has the new base alone, 3 is disabled
		// alone, and 1 keeps its state and has no calls.
		EXPECT_EQ(ref->disabled.load(), i % 3 == 0);
		EXPECT_EQ(ref->baseObject, i % 2 == 0 ? b : a);
		for (const auto& call : ref->Calls()) {
			EXPECT_EQ(call.thread, std::this_thread::get_id()) << "a game-changing call off the main thread";
		}
		if (i % 3 != 0 && i % 2 != 0) {
			EXPECT_THAT(ref->Calls(), IsEmpty());
		}
	}
}
}
}
