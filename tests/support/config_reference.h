#pragma once
// The config-file reference for mod authors (docs/config/*.md) as the tests
// read it: each patcher section's key table, and the example runs, each with
// its config files, its event script, the log lines it names and the changes
// it shows.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support
{
	// Where a piece of the reference stands, for messages.
	struct PageLine
	{
		std::string page;
		int line = 0;
		[[nodiscard]] std::string Text() const { return page + ":" + std::to_string(line); }
	};

	struct ReferenceExample
	{
		PageLine where;
		// Path under the game folder (Data/SKSE/Plugins/...) and the file's text.
		std::vector<std::pair<std::string, std::string>> files;
		std::optional<std::string> settings;
		std::optional<std::string> events;
		std::vector<std::string> logLines;
		std::string changes;
	};

	struct ReferencePage
	{
		std::string name;
		// The keys of each patcher section's key tables, by its folder, with
		// where each row stands.
		std::map<std::string, std::multimap<std::string, PageLine>> keys;
		std::vector<ReferenceExample> examples;
		// What the reader could not take: a row that names no single key, an
		// example without its changes, ...
		std::vector<std::string> errors;
	};

	// The reference's folder in the source tree.
	std::filesystem::path ReferenceFolder();
	// Its pages, by file name.
	std::vector<std::string> ReferencePageNames();
	ReferencePage ReadReferencePage(const std::string& name);
}
