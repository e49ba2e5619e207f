// Rows of the patcher table whose readConfig returns data: the run keeps the
// result in the runtime's global, replacing what it held, under that global's
// lock, so the hooks reading it on other threads see one whole result or the
// other (the tsan stage runs the second test under ThreadSanitizer).
#include <gtest/gtest.h>

#include <thread>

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
}
}
