// Loader threads load the 3D of placed references through the reference hook
// while the main thread runs the data-load run (which replaces the map the
// hook reads) and the queued tasks, and another thread deletes references.
// Run under ThreadSanitizer in the tsan stage; everywhere it checks what must
// hold whatever the interleaving.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "SKSE/SKSE.h"
#include "platform/game.h"
#include "support/game_fixture.h"

namespace unit_reference_stress_test
{
namespace
{

using namespace testing_support;
using namespace std::chrono_literals;
using Kind = RE::TESObjectREFR::Call::Kind;

namespace
{
	constexpr int kLoaders = 6;
	constexpr std::uint32_t kRefs = 24;
	constexpr int kRounds = 40;
	// Deleted meanwhile: one to disable, one to swap, one to do both, one without an entry.
	constexpr std::uint32_t kDeleted[] = { 3, 4, 6, 11 };

	class ReferenceStressTest : public GameTest
	{};
}

TEST_F(ReferenceStressTest, LoadsDuringDataLoadTasksAndDeletions)
{
	// Every third reference is disabled, every other one given base B; the
	// others have no entry.
	std::string config;
	for (std::uint32_t i = 0; i < kRefs; ++i) {
		const auto id = fmt::format("Skyrim.esm|{:X}", 0x500 + i);
		if (i % 3 == 0) {
			config += "filterByRefs=" + id + ":disable=true\n";
		}
		if (i % 2 == 0) {
			config += "filterByRefs=" + id + ":replaceBaseObject=Skyrim.esm|101\n";
		}
	}
	ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
	WriteSettings("[Features]\niUpdateRefs=1\n[Patcher]\niEnableReferencePatching=1\n");
	WriteConfig("reference/Skyrim.esm.ini", config);
	Plugin("Update.esm");
	Plugin("Skyrim.esm");
	platform::MakeScriptEventHub();
	auto* a = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x100, "");
	auto* b = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x101, "");
	std::vector<RE::FormID> ids;
	for (std::uint32_t i = 0; i < kRefs; ++i) {
		auto* ref = Add<RE::TESObjectREFR>("Skyrim.esm", 0x500 + i);
		ref->baseObject = a;
		ids.push_back(ref->formID);
	}
	LoadPlugin();

	std::atomic<int> running{ kLoaders + 1 };
	std::vector<std::thread> threads;
	for (int t = 0; t < kLoaders; ++t) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < kRounds; ++round) {
				for (std::uint32_t i = 0; i < kRefs; ++i) {
					auto* form = RE::FindFormByFormID(ids[(i + static_cast<std::uint32_t>(t) * 5) % kRefs]);
					if (auto* ref = form ? form->As<RE::TESObjectREFR>() : nullptr) {
						platform::LoadReference3D(ref, true);
					}
				}
			}
			--running;
		});
	}
	threads.emplace_back([&] {
		for (const auto i : kDeleted) {
			std::this_thread::sleep_for(1ms);
			platform::DeleteForm(ids[i]);
		}
		--running;
	});
	platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kDataLoaded);
	while (running > 0) {
		platform::skse::RunPendingTasks();
	}
	for (auto& t : threads) {
		t.join();
	}
	// One more load of each reference left, after the map was in place.
	for (std::uint32_t i = 0; i < kRefs; ++i) {
		if (auto* form = RE::FindFormByFormID(ids[i])) {
			platform::LoadReference3D(static_cast<RE::TESObjectREFR*>(form), false);
		}
	}
	platform::skse::RunPendingTasks();

	for (std::uint32_t i = 0; i < kRefs; ++i) {
		SCOPED_TRACE(i);
		const bool deleted = std::find(std::begin(kDeleted), std::end(kDeleted), i) != std::end(kDeleted);
		const bool disable = i % 3 == 0;
		const bool swap = i % 2 == 0;
		const auto* ref = static_cast<const RE::TESObjectREFR*>(deleted ? nullptr : RE::FindFormByFormID(ids[i]));
		ASSERT_EQ(ref == nullptr, deleted);
		if (deleted) {
			continue;
		}
		EXPECT_EQ(ref->disabled.load(), disable);
		EXPECT_EQ(ref->baseObject, swap ? b : a);
		const auto calls = ref->Calls();
		for (std::size_t c = 0; c < calls.size(); ++c) {
			EXPECT_EQ(calls[c].thread, std::this_thread::get_id()) << "a game-changing call off the main thread";
			if (calls[c].kind == Kind::SetBaseObject) {
				ASSERT_LT(c + 1, calls.size());
				EXPECT_EQ(calls[c + 1].kind, Kind::AfterBaseSwap);
			}
		}
		if (!disable && !swap) {
			EXPECT_TRUE(calls.empty());
		}
	}
}
}
}
