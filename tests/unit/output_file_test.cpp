// Files written whole or not at all: the files of one commit are all put in
// their targets' places or none, and nothing is left beside them.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/output_file.h"
#include "support/game_fixture.h"

namespace unit_output_file_test
{
namespace
{

using namespace testing_support;
namespace fs = std::filesystem;

// What stands in the folder: each name with its text; the files whose names
// start with a dot (the new files not yet in place) only when asked for.
std::map<std::string, std::string> Contents(const fs::path& folder, bool hidden = true)
{
	std::map<std::string, std::string> entries;
	for (const auto& entry : fs::directory_iterator(folder)) {
		const auto name = entry.path().filename().string();
		if (hidden || !name.starts_with(".")) {
			entries[name] = ReadText(entry.path());
		}
	}
	return entries;
}

// A rename the system refuses in the middle of a commit: the files already
// in place are put back, a target that did not exist is gone again, and no
// new or kept file stays once the files have ended.
TEST(OutputFileTest, ACommitThatFailsOnTheWayPutsBackWhatStood)
{
	struct Case
	{
		const char* what;
		std::vector<bool> existed;  // one per file: a file stood at its target
		std::size_t failing;        // the placing that fails, 1 for the first; 0 none
	};
	const Case cases[] = {
		{ "the second of two fails", { true, true }, 2 },
		{ "the second of two fails, the first target new", { false, true }, 2 },
		{ "the third of three fails", { true, false, true }, 3 },
		{ "the second of three fails", { true, true, false }, 2 },
		{ "the first fails", { true, true }, 1 },
		{ "none fails", { true, false, true }, 0 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto folder = MakeTempDir("output-file");
		std::map<std::string, std::string> before;
		std::vector<std::unique_ptr<platform::OutputFile>> files;
		std::vector<platform::OutputFile*> commit;
		std::map<std::string, std::string> written;
		for (std::size_t i = 0; i < c.existed.size(); ++i) {
			const auto name = "file" + std::to_string(i) + ".json";
			if (c.existed[i]) {
				WriteText(folder / name, "earlier " + name);
				before[name] = "earlier " + name;
			}
			const std::string text = "new " + name;
			files.push_back(std::make_unique<platform::OutputFile>(folder / name));
			ASSERT_TRUE(files.back()->Write(text.data(), text.size()));
			commit.push_back(files.back().get());
			written[name] = text;
		}
		platform::FailPlacingOutputFile(c.failing);
		const auto* failed = platform::OutputFile::CommitAll(commit);
		platform::FailPlacingOutputFile(0);
		if (c.failing == 0) {
			EXPECT_EQ(failed, nullptr);
			EXPECT_EQ(Contents(folder), written);
		} else {
			ASSERT_EQ(failed, commit[c.failing - 1]);
			// By value: on Windows the platform library has a category object of its own.
			EXPECT_EQ(failed->Error().value(), static_cast<int>(std::errc::io_error));
			// The files after the failed one wait, not in place, for their end.
			EXPECT_EQ(Contents(folder, false), before);
		}
		files.clear();
		EXPECT_EQ(Contents(folder), c.failing == 0 ? written : before);
		fs::remove_all(folder);
	}
}

}
}
