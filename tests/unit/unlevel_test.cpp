// The unlevel feature and the parallel for-each under it.
#include <algorithm>
#include <atomic>
#include <mutex>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "main/unlevel.h"
#include "platform/game.h"
#include "support/game_fixture.h"

namespace unit_unlevel_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

namespace
{
	// The first settings after the name shape the run, while poolUsed and inArrayOrder are what it
	// has to show. inArrayOrder matters only when the feature is enabled, because a disabled run
	// must log none of these lines at all.
	struct UnlevelCase
	{
		const char* name;
		bool enabled;
		unsigned hardwareThreads;
		bool poolFails;
		bool poolUsed;
		bool inArrayOrder;
	};

	class UnlevelTest : public GameTest, public ::testing::WithParamInterface<UnlevelCase>
	{};

	RE::LEVELED_OBJECT Entry(RE::GameForm* form, std::uint16_t count, std::uint16_t level)
	{
		RE::LEVELED_OBJECT e;
		e.form = form;
		e.count = count;
		e.level = level;
		return e;
	}
}

TEST_P(UnlevelTest, ZonesAndLeveledNPCListsLoseTheirLevels)
{
	const auto& c = GetParam();
	platform::SetHardwareThreadCount(c.hardwareThreads);
	platform::FailThreadPool(c.poolFails);

	// Enough forms that the ranges are cut into many chunks.
	constexpr std::uint32_t kZones = 150;
	constexpr std::uint32_t kLists = 90;
	// Both tables are cycled with i % 4, so zones and lists already at their final value (127 and
	// 2) are mixed in with the rest. Those still get an expected log line, which means a line is
	// logged per form visited and not per value changed.
	const std::int8_t maxLevels[] = { 0, 5, -3, 127 };
	const std::uint8_t flags[] = { 1, 5, 2, 0 };
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x100);
	// This is a leveled list itself, so it is visited as well as being an entry of the others. It
	// has no entries, so it adds a header line and no entry lines.
	auto* nested = Add<RE::TESLevCharacter>("Skyrim.esm", 0x101);
	std::vector<RE::BGSEncounterZone*> zones;
	std::vector<RE::TESLevCharacter*> lists;
	std::vector<std::string> expected;
	for (std::uint32_t i = 0; i < kZones; ++i) {
		auto* zone = Add<RE::BGSEncounterZone>("Skyrim.esm", 0x1000 + i);
		zone->data.minLevel = 3;
		zone->data.maxLevel = maxLevels[i % 4];
		zones.push_back(zone);
		// The expected lines are built in the order of a run on one thread: zones first, then each
		// list's header followed by its entries.
		expected.push_back(fmt::format("Encounterzone {:08X} unleveled.", zone->formID));
	}
	for (std::uint32_t i = 0; i < kLists; ++i) {
		auto* list = Add<RE::TESLevCharacter>("Skyrim.esm", 0x2000 + i);
		list->llFlags = flags[i % 4];
		list->entries = RE::LeveledEntriesAllocate(3);
		list->numEntries = 3;
		list->entries[0] = Entry(npc, 2, 10);
		list->entries[1] = Entry(nullptr, 1, 7);
		list->entries[2] = Entry(nested, 1, 30);
		lists.push_back(list);
		expected.push_back(fmt::format("Changed TESLevCharacterList {:08X}", list->formID));
		// The entry with a null form has no line here, since it is passed over.
		for (const auto* form : { static_cast<RE::GameForm*>(npc), static_cast<RE::GameForm*>(nested) }) {
			expected.push_back(fmt::format("-> NPC {:08X} unleveled in LevCharList to level 1 ", form->formID));
		}
	}
	// The list with nothing in it comes first in its array.
	expected.insert(expected.begin() + kZones, fmt::format("Changed TESLevCharacterList {:08X}", nested->formID));

	// Forms and settings are all in place before the plugin loads and gets the data-loaded
	// message; the checks below read what that message left behind.
	WriteSettings(fmt::format("[Log]\niEnablelog=1\n[Features]\niEnableUnlevelNPCs={}\n", c.enabled ? 1 : 0));
	LoadPlugin();
	SendDataLoaded();

	for (std::size_t i = 0; i < zones.size(); ++i) {
		// 127 is the largest value an int8_t holds. Zone 2 starts at -3, for example, and must end
		// at 127 when enabled and stay at -3 when disabled.
		EXPECT_EQ(zones[i]->data.maxLevel, c.enabled ? 127 : maxLevels[i % 4]);
		EXPECT_EQ(zones[i]->data.minLevel, 3);
	}
	for (std::size_t i = 0; i < lists.size(); ++i) {
		const auto entries = lists[i]->Entries();
		// This stops the test before the indexing below could run past a shorter list.
		ASSERT_EQ(entries.size(), 3U);
		// All four starting values end at 2: from 5, bits 1 and 4 are cleared and bit 2 is set,
		// and from 0 bit 2 is just set.
		EXPECT_EQ(lists[i]->llFlags, c.enabled ? 2 : flags[i % 4]);
		EXPECT_EQ(entries[0].level, c.enabled ? 1 : 10);
		EXPECT_EQ(entries[1].level, 7) << "an entry without a form is skipped";
		EXPECT_EQ(entries[2].level, c.enabled ? 1 : 30);
		EXPECT_EQ(entries[0].count, 2);
	}

	// Other log lines are dropped, so only the lines of this feature are compared, in the order
	// they were logged.
	std::vector<std::string> lines;
	for (const auto& m : LogMessages()) {
		if (m.starts_with("Encounterzone ") || m.starts_with("Changed TESLevCharacterList") || m.starts_with("-> NPC ")) {
			lines.push_back(m);
		}
	}
	if (!c.enabled) {
		EXPECT_TRUE(lines.empty());
	} else if (c.inArrayOrder) {
		EXPECT_THAT(lines, ElementsAreArray(expected));
	} else {
		// Chunks on several threads may log in any order, so only the set of lines is compared.
		// Duplicates still count, so a form handled twice fails here.
		EXPECT_THAT(lines, UnorderedElementsAreArray(expected));
	}
	// When the pool takes no work, the forms must still be changed, with no pool thread used and
	// the lines in array order.
	EXPECT_EQ(platform::ThreadPoolThreadsUsed() > 0, c.poolUsed);
}

// The last argument makes each case's name the suffix of its test name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Machines, UnlevelTest,
	::testing::Values(UnlevelCase{ "MultiCore", true, 4, false, true, false },
		UnlevelCase{ "OneHardwareThread", true, 1, false, false, true },
		UnlevelCase{ "PoolTakesNoWork", true, 4, true, false, true },
		UnlevelCase{ "SwitchedOff", false, 4, false, false, true }),
	[](const auto& param) { return std::string(param.param.name); });

namespace
{
	// Sub-ranges handed to the handler, as (offset, size) against a base array.
	std::mutex g_chunkLock;
	// The test points this at the current array before each run; a chunk's offset is its data
	// pointer minus this one.
	RE::GameForm** g_base = nullptr;
	std::vector<std::pair<std::size_t, std::size_t>> g_chunks;

	// Chunks can arrive from several threads at once, so the shared vector is only appended to
	// under the lock. An empty chunk is recorded at offset 0 without subtracting pointers, as its
	// data pointer need not belong to the array.
	void RecordChunk(FormRange chunk)
	{
		std::lock_guard guard(g_chunkLock);
		g_chunks.emplace_back(chunk.empty() ? 0 : static_cast<std::size_t>(chunk.data() - g_base), chunk.size());
	}
}

TEST(ParallelForEachChunk, CoversEveryFormOnceInBalancedChunks)
{
	struct Case
	{
		std::size_t forms;
		unsigned threads;
		// Above one form and one thread this is the smaller of the form count and 32 times the
		// threads: 1000 forms on 3 threads give 96.
		std::size_t chunks;
	};
	const Case cases[] = {
		{ 0, 4, 1 },      // in order: one call with the empty range
		{ 1, 4, 1 },
		{ 2, 4, 2 },
		{ 70, 2, 64 },    // 32 a thread: six chunks of two, then ones
		{ 129, 4, 128 },
		{ 1000, 3, 96 },
		{ 50, 1, 1 },     // one hardware thread: the whole range at once
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(fmt::format("{} forms on {} threads", c.forms, c.threads));
		platform::ResetGame();
		platform::SetHardwareThreadCount(c.threads);
		// The elements are null pointers, which is enough because the handler looks only at
		// addresses and sizes.
		std::vector<RE::GameForm*> forms(c.forms);
		g_base = forms.data();
		g_chunks.clear();

		ParallelForEachChunk(forms, &RecordChunk);

		// Arrival order depends on the threads, so chunks are sorted by offset before they are
		// checked as neighbours.
		std::sort(g_chunks.begin(), g_chunks.end());
		ASSERT_EQ(g_chunks.size(), c.chunks);
		std::size_t next = 0;
		for (std::size_t i = 0; i < g_chunks.size(); ++i) {
			EXPECT_EQ(g_chunks[i].first, next) << "a gap or an overlap";
			next += g_chunks[i].second;
			if (i > 0) {
				EXPECT_LE(g_chunks[i].second, g_chunks[i - 1].second) << "the larger chunks come first";
				// Sizes may differ by one at most: 1000 forms in 96 chunks are 40 chunks of 11 and
				// 56 of 10.
				EXPECT_LE(g_chunks[0].second - g_chunks[i].second, 1U);
			}
		}
		// The loop finds gaps between chunks; this finds a missing tail.
		EXPECT_EQ(next, c.forms);
	}
	platform::ResetGame();
}
}
}
