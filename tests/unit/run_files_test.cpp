// The host's files compared by identity: two names of one file that is not
// there yet are one file where a file system may take them as one.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/output_file.h"
#include "support/game_fixture.h"

namespace unit_run_files_test
{
namespace
{

using namespace testing_support;

// Names are compared in upper case (on Windows every letter, as the system's
// table maps it; elsewhere the ASCII letters, since the file system's rule
// is not known: that refuses more, never less), below the nearest folder
// that exists, reached however the path is spelled.
TEST(RunFiles, NamesNotThereYetAreComparedAsTheFileSystemComparesThem)
{
	const auto folder = MakeTempDir("run-files");
	std::filesystem::create_directory(folder / "sub");
	struct Case
	{
		std::filesystem::path added;
		std::filesystem::path written;
		bool same;
	};
	const Case cases[] = {
		{ "x.json", "X.JSON", true },
		{ "new/x.json", "NEW/x.json", true },
		{ "sub/x.json", "sub/../sub/./x.json", true },
		{ "x.json", "y.json", false },
		{ "sub/x.json", "x.json", false },
#if defined(_WIN32)
		{ L"\u00e9.json", L"\u00c9.json", true },
		{ L"\u03c3.json", L"\u03a3.json", true },
		{ L"e.json", L"\u00e9.json", false },
#endif
	};
	for (const auto& c : cases) {
		std::error_code ec;
		const auto added = platform::IdentityOf(folder / c.added, ec);
		ASSERT_FALSE(ec);
		const auto written = platform::IdentityOf(folder / c.written, ec);
		ASSERT_FALSE(ec);
		EXPECT_EQ(written.Is(added), c.same) << (folder / c.written).string();
	}
	std::filesystem::remove_all(folder);
}

}
}
