// The host's files compared as the file system compares their names.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "run_files.h"

namespace unit_run_files_test
{
namespace
{

// Two names of a file that is not there yet name one file where Windows takes
// them as one: every letter compared in upper case, not the ASCII letters alone.
TEST(RunFiles, NamesNotThereYetAreComparedAsTheFileSystemComparesThem)
{
#if !defined(_WIN32)
	GTEST_SKIP() << "letter case counts in the names of a Linux file system";
#else
	const auto folder = std::filesystem::temp_directory_path() / L"tarnwick-run-files-no-such-folder";
	struct Case
	{
		const wchar_t* added;
		const wchar_t* written;
		bool same;
	};
	const Case cases[] = {
		{ L"x.json", L"X.JSON", true },
		{ L"\u00e9.json", L"\u00c9.json", true },
		{ L"\u03c3.json", L"\u03a3.json", true },
		{ L"\u0436.json", L"\u0416.json", true },
		{ L"e.json", L"\u00e9.json", false },
		{ L"x.json", L"y.json", false },
	};
	for (const auto& c : cases) {
		host::RunFiles files;
		files.Add(folder / c.added, "the file");
		EXPECT_EQ(files.WrittenOver(folder / c.written) != nullptr, c.same) << (folder / c.written).string();
	}
#endif
}

}
}
