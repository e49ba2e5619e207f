// The host's files compared by identity: two names are one file only where
// the file system takes them for one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/game.h"
#include "run_files.h"
#include "support/game_fixture.h"

namespace unit_run_files_test
{
namespace
{

using namespace testing_support;
namespace fs = std::filesystem;

// Two outputs of the run: one file when the names reach one, however the path
// is spelled; names that differ in letter case alone are two files where the
// folder tells them apart (here, on Linux), one on Windows. Two steps' files
// are each step's own name, also two links to one file.
TEST(RunFiles, TwoNamesAreOneFileOnlyWhereTheFileSystemTakesThemForOne)
{
	const auto folder = MakeTempDir("run-files");
	fs::create_directory(folder / "sub");
	WriteText(folder / "h1.cosave", "");
	fs::create_hard_link(folder / "h1.cosave", folder / "h2.cosave");
#if defined(_WIN32)
	const bool cased = true;
#else
	const bool cased = false;
#endif
	struct Case
	{
		fs::path first;
		fs::path second;
		bool same;
		bool sameName;  // as a rename onto it sees it: hard links are two names
	};
	const Case cases[] = {
		{ "x.json", "X.JSON", cased, cased },
		{ "new/x.json", "NEW/x.json", cased, cased },
		{ "sub/x.json", "sub/../sub/./x.json", true, true },
		{ "x.json", "y.json", false, false },
		{ "sub/x.json", "x.json", false, false },
		{ "h1.cosave", "h2.cosave", true, false },
#if defined(_WIN32)
		{ L"\u00e9.json", L"\u00c9.json", true, true },
		{ L"\u03c3.json", L"\u03a3.json", true, true },
		{ L"e.json", L"\u00e9.json", false, false },
#endif
	};
	for (const auto& c : cases) {
		SCOPED_TRACE((folder / c.second).string());
		// As --dump and --changes: refused when they are one file.
		host::RunFiles outputs;
		outputs.AddOutput(folder / c.first, platform::OutputWay::ReplacedInNewFolders, { .named = "first", .what = "the first file" });
		outputs.AddOutput(folder / c.second, platform::OutputWay::ReplacedInNewFolders, { .named = "second", .what = "the second file" });
		EXPECT_EQ(outputs.FirstRefusal(), c.same ? std::optional<std::string>("second is the first file") : std::nullopt);
		// As two steps' files: each step writes its own name.
		host::RunFiles steps;
		steps.AddOutput(folder / c.first, platform::OutputWay::ReplacedInNewFolders, { .named = "first", .what = "step 1's file", .step = 1 });
		steps.AddOutput(folder / c.second, platform::OutputWay::ReplacedInNewFolders, { .named = "second", .what = "step 2's file", .step = 2 });
		EXPECT_NE(steps.OutputOfStep(1), steps.OutputOfStep(2));
		EXPECT_EQ(steps.FirstRefusal(), std::nullopt);
		// A load of the second name after a save of the first reads the
		// script's own file only where the save wrote that name; otherwise
		// the user's, which no step may then write.
		host::RunFiles reads;
		reads.AddOutput(folder / c.first, platform::OutputWay::ReplacedInNewFolders, { .named = "first", .what = "step 1's file", .step = 1 });
		reads.AddStepRead(2, "load", folder / c.second, "second");
		reads.AddOutput(folder / c.second, platform::OutputWay::ReplacedInNewFolders, { .named = "second", .what = "step 3's file", .step = 3 });
		EXPECT_EQ(reads.FirstRefusal().has_value(), !c.sameName) << reads.FirstRefusal().value_or("");
	}
	fs::remove_all(folder);
}

// Two outputs in the game folder whose names differ in letter case alone get
// one answer whatever stands there: the game's way of finding names holds for
// the files it reads, not between the run's own.
TEST(RunFiles, TheGameFolderGivesOneAnswerWhateverStandsThere)
{
	const auto folder = MakeTempDir("run-files");
	const auto game = platform::GameFolder();
	platform::SetGameFolder(folder);
#if defined(_WIN32)
	const std::optional<std::string> answer = "second is the first file";
#else
	const std::optional<std::string> answer = std::nullopt;
#endif
	for (const auto& standing : std::vector<std::vector<const char*>>{ {}, { "out.json" }, { "OUT.json" }, { "out.json", "OUT.json" } }) {
		SCOPED_TRACE(standing.size() == 1 ? standing[0] : standing.empty() ? "none" : "both");
		for (const auto* name : standing) {
			WriteText(folder / name, "");
		}
		host::RunFiles outputs;
		outputs.AddOutput(folder / "out.json", platform::OutputWay::Replaced, { .named = "first", .what = "the first file" });
		outputs.AddOutput(folder / "OUT.json", platform::OutputWay::Replaced, { .named = "second", .what = "the second file" });
		EXPECT_EQ(outputs.FirstRefusal(), answer);
		for (const auto* name : standing) {
			fs::remove(folder / name);
		}
	}
	platform::SetGameFolder(game);
	fs::remove_all(folder);
}

}
}
