// The game heap failing at every allocation of a data-load run, one at a time:
// each edit that needs a block and gets none leaves its list as it was and
// logs no change, every other change is made whole, and every form's arrays
// stay valid.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gamedata.h"
#include "main/plugin.h"
#include "platform/game.h"
#include "support/form_invariants.h"
#include "support/game_fixture.h"

using namespace testing_support;
using json = nlohmann::ordered_json;
using ::testing::IsEmpty;

namespace
{
	// Each allocating edit of the scenario changes one array of one form, and
	// no other edit touches that array, so a failed edit shows as exactly that
	// array left as it was before the run.
	constexpr const char* kGame = R"({
		"plugins": [ { "name": "Skyrim.esm" } ],
		"forms": [
			{ "type": "KYWD", "id": "Skyrim.esm|100", "editorId": "KwA" },
			{ "type": "KYWD", "id": "Skyrim.esm|101", "editorId": "KwB" },
			{ "type": "TXST", "id": "Skyrim.esm|200" },
			{ "type": "TXST", "id": "Skyrim.esm|201" },
			{ "type": "FLST", "id": "Skyrim.esm|400", "forms": [ "Skyrim.esm|100", "Skyrim.esm|101", "Skyrim.esm|200", "Skyrim.esm|201" ] },
			{ "type": "AMMO", "id": "Skyrim.esm|500", "keywords": [] },
			{ "type": "AMMO", "id": "Skyrim.esm|501", "keywords": [] },
			{ "type": "AMMO", "id": "Skyrim.esm|502", "keywords": [],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 } ] },
			{ "type": "AMMO", "id": "Skyrim.esm|503", "keywords": [],
			  "alternateTextures": [ { "textureSet": "Skyrim.esm|200", "name3D": "a", "index3D": 2 },
			                         { "textureSet": "Skyrim.esm|201", "name3D": "b", "index3D": 3 } ] },
			{ "type": "AMMO", "id": "Skyrim.esm|504", "keywords": [ "Skyrim.esm|100" ] },
			{ "type": "AMMO", "id": "Skyrim.esm|505", "keywords": [ "Skyrim.esm|100" ] }
		]
	})";

	// One line per edit that needs a block: a keyword inserted, a form list
	// grown past its capacity, an entry added, an entry removed from two, and
	// keywords inserted into the forms a scan selects.
	constexpr const char* kConfig =
		"filterByAmmos=Skyrim.esm|500:keywordsToAdd=KwB\n"
		"filterByAmmos=Skyrim.esm|501:addToFormList=Skyrim.esm|400\n"
		"filterByAmmos=Skyrim.esm|502:alternateTexturesToAdd=Skyrim.esm|201~c~1\n"
		"filterByAmmos=Skyrim.esm|503:alternateTexturesToRemove=Skyrim.esm|200\n"
		"filterByKeywords=KwA:keywordsToAdd=KwB\n";

	// The arrays an edit can change: which form, which field of its dump.
	using Array = std::pair<std::string, std::string>;
	const std::vector<Array> kEditedArrays{ { "Skyrim.esm|500", "keywords" }, { "Skyrim.esm|400", "forms" },
		{ "Skyrim.esm|502", "alternateTextures" }, { "Skyrim.esm|503", "alternateTextures" }, { "Skyrim.esm|504", "keywords" },
		{ "Skyrim.esm|505", "keywords" } };

	struct RunResult
	{
		json before;
		json after;
		std::vector<std::string> lines;  // the log's messages with their level
		std::uint64_t allocations = 0;
		std::vector<std::string> problems;
	};

	class HeapFailureTest : public GameTest
	{
	protected:
		// A fresh game with the scenario, run with the k-th allocation of the
		// data-load run failing (0: none fails).
		RunResult RunWithFailure(std::uint64_t k)
		{
			platform::ResetGame();
			ResetPluginState();
			gamedata::LoadText(kGame);
			RunResult run;
			run.before = gamedata::Dump();
			LoadPlugin();
			const auto start = platform::heap::AllocationCount();
			platform::heap::FailAllocation(k);
			EXPECT_NO_THROW(SendDataLoaded()) << "failing allocation " << k;
			platform::heap::FailAllocation(0);
			run.allocations = platform::heap::AllocationCount() - start;
			run.after = gamedata::Dump();
			for (const auto& line : LogLines()) {
				const auto message = LogMessage(line);
				if (message.find("finished in") == std::string::npos) {
					run.lines.push_back(LogLevel(line) + ": " + message);
				}
			}
			run.problems = FormArrayProblems();
			return run;
		}

		void SetUp() override
		{
			GameTest::SetUp();
			WriteSettings("[Log]\niEnablelog=1\n[Patcher]\niEnableAmmoPatching=1\n");
			WriteConfig("ammo/a.ini", kConfig);
		}
	};

	const json& Field(const json& dump, const Array& array)
	{
		for (const auto& form : dump["forms"]) {
			if (form["id"] == array.first) {
				return form[array.second];
			}
		}
		static const json none;
		return none;
	}
}

TEST_F(HeapFailureTest, EveryAllocationOfTheRunFailsOnce)
{
	const RunResult clean = RunWithFailure(0);
	ASSERT_THAT(clean.problems, IsEmpty());
	for (const auto& array : kEditedArrays) {
		ASSERT_NE(Field(clean.after, array), Field(clean.before, array)) << array.first << " " << array.second << " is not edited";
	}
	ASSERT_GE(clean.allocations, kEditedArrays.size());

	std::set<Array> failedEdits;
	for (std::uint64_t k = 1; k <= clean.allocations; ++k) {
		SCOPED_TRACE(fmt::format("allocation {} of {} fails", k, clean.allocations));
		const RunResult run = RunWithFailure(k);
		EXPECT_THAT(run.problems, IsEmpty());

		// The forms as the clean run left them, but for the arrays whose edit
		// had no block: those are as they were before the run, not half-built.
		std::vector<Array> failed;
		json expected = clean.after;
		for (const auto& array : kEditedArrays) {
			if (Field(run.after, array) != Field(clean.after, array)) {
				failed.push_back(array);
				EXPECT_EQ(Field(run.after, array), Field(run.before, array)) << array.first << " " << array.second;
			}
		}
		for (auto& form : expected["forms"]) {
			for (const auto& array : failed) {
				if (form["id"] == array.first) {
					form[array.second] = Field(run.before, array);
				}
			}
		}
		EXPECT_EQ(run.after, expected);
		// A heap without one block costs at most the one edit that needed it.
		EXPECT_LE(failed.size(), 1U);
		failedEdits.insert(failed.begin(), failed.end());

		// No change is logged that was not made: the run's lines are the clean
		// run's without the failed edits' lines, and a removal that could not
		// be made says so.
		std::vector<std::string> missing;
		std::vector<std::string> extra;
		std::multiset<std::string> remaining(clean.lines.begin(), clean.lines.end());
		for (const auto& line : run.lines) {
			if (const auto it = remaining.find(line); it != remaining.end()) {
				remaining.erase(it);
			} else {
				extra.push_back(line);
			}
		}
		missing.assign(remaining.begin(), remaining.end());
		EXPECT_EQ(missing.size(), failed.size()) << ::testing::PrintToString(missing);
		const bool removalFailed = !failed.empty() && failed.front() == Array{ "Skyrim.esm|503", "alternateTextures" };
		if (removalFailed) {
			EXPECT_THAT(extra, ::testing::ElementsAre("critical: ammo formid: 00000503  alternateTexture not removed 00000200"));
		} else {
			EXPECT_THAT(extra, IsEmpty());
		}
	}
	// Every edit met a heap without a block once.
	EXPECT_EQ(failedEdits, std::set<Array>(kEditedArrays.begin(), kEditedArrays.end()));
}
