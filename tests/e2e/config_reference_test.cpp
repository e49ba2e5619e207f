// Every example of the config reference (docs/config) does what its page
// says: its config files run on the example game as the host runs them (in
// this process, which saves a process and a module load per example), and
// the changes they make (beyond what the same run makes without them) are the
// page's changes block, its log block's lines in the log, and the log names
// each of its config files as read, or not, as the page marks it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "support/config_reference.h"
#include "support/game_fixture.h"
#include "support/reference_run.h"

namespace e2e_config_reference_test
{
namespace
{
	namespace fs = std::filesystem;
	using nlohmann::json;
	using testing_support::ExampleGame;
	using testing_support::HostRun;
	using testing_support::ReferenceExample;

	// A path as the config walk's lines compare: folders found in any letter
	// case, one backslash between names (the walk writes two after most
	// patchers' folders).
	std::string WalkPath(std::string_view path)
	{
		std::string out;
		for (const char c : path) {
			if (c == '\\' || c == '/') {
				if (!out.ends_with('\\')) {
					out += '\\';
				}
			} else {
				out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
		}
		return out;
	}

	// The files the config walk names as read: "Processing config file <path>... ".
	std::set<std::string> FilesRead(const std::vector<std::string>& log)
	{
		constexpr std::string_view kRead = "Processing config file ";
		std::set<std::string> read;
		for (const auto& message : log) {
			const auto end = message.rfind("...");
			if (message.starts_with(kRead) && end != std::string::npos && end >= kRead.size()) {
				read.insert(WalkPath(std::string_view(message).substr(kRead.size(), end - kRead.size())));
			}
		}
		return read;
	}

	// An example is refused when one of its files stands in a folder no
	// patcher reads: its run could not fail.
	bool InPatcherFolders(const ReferenceExample& example)
	{
		static const auto folders = [] {
			std::set<std::string> lowered;
			for (const auto& folder : testing_support::ConfigFolders()) {
				lowered.insert(WalkPath(folder));
			}
			return lowered;
		}();
		bool all = true;
		for (const auto& file : example.files) {
			if (!folders.contains(WalkPath(file.folder))) {
				ADD_FAILURE() << "Tarnwick/" << file.relative << ": no patcher reads the folder " << file.folder << "/";
				all = false;
			}
		}
		return all;
	}


}

class ReferenceExamples : public ::testing::TestWithParam<std::string>
{};

TEST_P(ReferenceExamples, DoWhatTheirPageSays)
{
	const auto page = testing_support::ReadReferencePage(GetParam());
	for (const auto& error : page.errors) {
		ADD_FAILURE() << error;
	}
	ExampleGame game;
	for (const auto& example : page.examples) {
		SCOPED_TRACE("the example at " + example.where.Text());
		const json expected = json::parse(example.changes, nullptr, false);
		ASSERT_FALSE(expected.is_discarded()) << "its changes block is not JSON";
		if (!InPatcherFolders(example)) {
			continue;
		}
		const HostRun& baseline = game.Baseline(example);
		const HostRun run = game.Play(example, true);
		if (!baseline.ran || !run.ran) {
			continue;
		}
		// A file never read makes an example that cannot fail: each is read
		// unless the page marks it "(not read)".
		const auto read = FilesRead(run.log);
		for (const auto& file : example.files) {
			const bool wasRead = read.contains(WalkPath(".\\" + file.Path()));
			EXPECT_EQ(wasRead, file.read) << "Tarnwick/" << file.relative << (file.read ? " is not read" : " is read, though marked (not read)");
		}
		const json changed = testing_support::ChangesBeyond(run.changes, baseline.changes);
		EXPECT_TRUE(changed == expected) << "the run changes:\n" << changed.dump(1) << "\nthe page says:\n" << expected.dump(1);
		for (const auto& wanted : example.logLines) {
			const bool found = std::any_of(run.log.begin(), run.log.end(), [&](const std::string& m) { return m.find(wanted) != std::string::npos; });
			EXPECT_TRUE(found) << "no log line holds \"" << wanted << "\"";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Pages, ReferenceExamples, ::testing::ValuesIn(testing_support::ReferencePageNames()),
	[](const ::testing::TestParamInfo<std::string>& page) {
		std::string name;
		for (const char c : page.param.substr(0, page.param.find('.'))) {
			name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
		}
		return name;
	});
}
