// Loader threads load the 3D of overlapping actors while the main thread
// pumps tasks, loads saved games and saves, another thread deletes
// references and another loads the race's data through the race-data hook. Run under ThreadSanitizer in the tsan stage; everywhere it
// checks what must hold whatever the interleaving.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "RE/AttackData.h"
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

namespace
{
	constexpr int kLoaders = 6;
	constexpr int kActors = 24;
	constexpr int kRounds = 30;
	constexpr std::size_t kStyles = 3;

	class ActorStressTest : public ActorGame
	{};
}

TEST_F(ActorStressTest, LoadsSavesLoadsAndDeletionsAtOnce)
{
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
		data.perks = { perk, perk };
		data.spells = { spell };
	}
	std::vector<RE::FormID> actors;
	for (int i = 0; i < kActors; ++i) {
		auto* actor = Character(0x1000 + static_cast<std::uint32_t>(i), Npc(0x2000 + static_cast<std::uint32_t>(i)), original, templ);
		actor->SetProcessLevel(static_cast<std::uint8_t>(i % 2));
		ASSERT_TRUE(platform::AddToProcessList(actor, static_cast<std::size_t>(i % 4)));
		actors.push_back(actor->formID);
	}

	std::atomic<int> running{ kLoaders + 2 };
	std::vector<std::thread> threads;
	for (int t = 0; t < kLoaders; ++t) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < kRounds; ++round) {
				for (int i = 0; i < kActors; ++i) {
					const auto id = actors[static_cast<std::size_t>((i + t * 5) % kActors)];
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
		for (int i = 0; i < kActors; i += 4) {
			platform::DeleteForm(actors[static_cast<std::size_t>(i)]);
			std::this_thread::sleep_for(1ms);
		}
		--running;
	});
	std::atomic<std::size_t> raceLoads{ 0 };
	threads.emplace_back([&] {
		for (int i = 0; i < 100; ++i) {
			raceLoads += host::LoadRaces({ race_ }, 1, 2);
			std::this_thread::sleep_for(100us);
		}
		--running;
	});

	std::vector<std::uint8_t> saved = SavedStyles();
	auto checkSave = [&] {
		saved = SavedStyles();
		for (const auto& [id, index] : Pairs(saved)) {
			EXPECT_TRUE(index == -1 || (index >= 0 && static_cast<std::size_t>(index) < kStyles)) << index;
		}
	};
	for (int step = 0; running > 0; ++step) {
		platform::skse::RunPendingTasks();
		switch (step % 3) {
		case 0:
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
			break;
		case 1:
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPreLoadGame);
			platform::skse::LoadCoSave(saved);
			platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
			break;
		default:
			checkSave();
		}
	}
	for (auto& t : threads) {
		t.join();
	}
	PumpUntilIdle();
	checkSave();
	EXPECT_EQ(raceLoads, 200U);
	// The first load added the record, every load changed it.
	ASSERT_EQ(race_->attackDataMap->size(), 1U) << "the race-data hook ran";
	EXPECT_EQ(race_->attackDataMap->begin()->second->data.staminaMult, 0.5F);

	{
		std::lock_guard guard(runtimeLock);
		for (const auto& [id, index] : npcStyles) {
			EXPECT_TRUE(index == -1 || (index >= 0 && static_cast<std::size_t>(index) < kStyles)) << index;
		}
	}
	for (auto* npc : { original, templ }) {
		std::set<RE::BGSPerk*> perks;
		for (const auto& p : npc->perks) {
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
			if (call.kind == Kind::Reset3D || call.kind == Kind::RefreshSkinTint || call.kind == Kind::Disable || call.kind == Kind::Reenable) {
				++refreshes;
				EXPECT_EQ(call.thread, std::this_thread::get_id()) << "a game-changing call off the main thread";
			}
		}
	}
	EXPECT_GT(refreshes, 0U);
}
}
}
