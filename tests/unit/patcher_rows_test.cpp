// Rows of the patcher table whose readConfig returns data: the run keeps the
// result in the runtime's global, replacing what it held, under that global's
// lock, and publishes the copy the hooks read without a lock, so readers on
// other threads see one whole result or the other (the tsan stage runs the
// tests with a reader thread under ThreadSanitizer).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>

#include "main/patchers.h"
#include "main/runtime.h"

namespace unit_patcher_rows_test
{
namespace
{

namespace
{
	// Stand-ins of the NPC and reference patchers' readConfig: the folder names the result.
	NPC::ActorData NpcData(const std::string& folder)
	{
		NPC::ActorData data;
		for (RE::FormID id = 1; id <= folder.size(); ++id) {
			data.npcData[id].calcLevelMin = static_cast<std::int32_t>(folder.size());
		}
		return data;
	}

	REFERENCE::RefrData RefrData(const std::string& folder)
	{
		REFERENCE::RefrData data;
		data.refrs[static_cast<RE::FormID>(folder.size())].disable = true;
		return data;
	}

	class PatcherRows : public ::testing::Test
	{
	protected:
		void SetUp() override { ResetRuntimeState(); }
		void TearDown() override { ResetRuntimeState(); }
	};
}

TEST_F(PatcherRows, TheResultReplacesTheGlobal)
{
	npcActorData.npcData[0xABC].skinSet = true;
	refrData.refrs[0xDEF].disable = true;

	KeepResult<NpcData, npcActorData, runtimeLock>("npc");
	KeepResult<RefrData, refrData, runtimeDataLock>("reference");

	ASSERT_EQ(npcActorData.npcData.size(), 3U);
	EXPECT_FALSE(npcActorData.npcData.contains(0xABC));
	EXPECT_EQ(npcActorData.npcData.at(3).calcLevelMin, 3);
	ASSERT_EQ(refrData.refrs.size(), 1U);
	EXPECT_TRUE(refrData.refrs.at(9).disable);
}

TEST_F(PatcherRows, ReadersUnderTheLockSeeWholeResults)
{
	std::thread reader([] {
		for (int i = 0; i < 500; ++i) {
			const std::lock_guard guard(runtimeLock);
			const auto size = npcActorData.npcData.size();
			// Every entry of one result carries that result's size.
			for (const auto& [id, data] : npcActorData.npcData) {
				EXPECT_EQ(data.calcLevelMin, static_cast<std::int32_t>(size)) << id;
			}
		}
	});
	for (int i = 0; i < 500; ++i) {
		KeepResult<NpcData, npcActorData, runtimeLock>(std::string(1 + static_cast<std::size_t>(i % 7), 'x'));
	}
	reader.join();
	EXPECT_EQ(npcActorData.npcData.size(), 3U);  // the last result: 499 % 7 + 1 entries
}

TEST_F(PatcherRows, TheHooksCopyComesWithTheResultAndAHeldCopyStays)
{
	using Keys = std::unordered_set<RE::FormID>;
	KeepResult<NpcData, npcActorData, runtimeLock>("abc");
	KeepResult<RefrData, refrData, runtimeDataLock>("ab");
	const Keys& keys = npcDataKeys.Get();
	const REFERENCE::RefrData& refrs = hookRefrData.Get();
	EXPECT_EQ(keys, (Keys{ 1, 2, 3 }));
	ASSERT_EQ(refrs.refrs.size(), 1U);
	EXPECT_TRUE(refrs.refrs.at(2).disable);

	KeepResult<NpcData, npcActorData, runtimeLock>("x");
	KeepResult<RefrData, refrData, runtimeDataLock>("xyz");
	EXPECT_EQ(npcDataKeys.Get(), (Keys{ 1 }));
	EXPECT_TRUE(hookRefrData.Get().refrs.contains(3));
	// A load that took the earlier copies finishes with them, unchanged.
	EXPECT_EQ(keys, (Keys{ 1, 2, 3 }));
	EXPECT_TRUE(refrs.refrs.contains(2));
	EXPECT_EQ(refrs.refrs.size(), 1U);

	ResetRuntimeState();
	EXPECT_TRUE(npcDataKeys.Get().empty());
	EXPECT_TRUE(hookRefrData.Get().refrs.empty());
}

TEST_F(PatcherRows, ReadersOfTheHooksCopySeeWholeResultsWithoutALock)
{
	std::thread reader([] {
		for (int i = 0; i < 2000; ++i) {
			const auto& keys = npcDataKeys.Get();
			// A result of n entries holds the FormIDs 1 to n.
			for (RE::FormID id = 1; id <= keys.size(); ++id) {
				EXPECT_TRUE(keys.contains(id)) << id << " of " << keys.size();
			}
			const auto& refrs = hookRefrData.Get().refrs;
			EXPECT_LE(refrs.size(), 1U);
			for (const auto& [id, entry] : refrs) {
				EXPECT_TRUE(entry.disable) << id;
			}
		}
	});
	for (int i = 0; i < 500; ++i) {
		const std::string folder(1 + static_cast<std::size_t>(i % 7), 'x');
		KeepResult<NpcData, npcActorData, runtimeLock>(folder);
		KeepResult<RefrData, refrData, runtimeDataLock>(folder);
	}
	reader.join();
	EXPECT_EQ(npcDataKeys.Get().size(), 3U);
}
}
}
