#pragma once
// The walk every patcher's readConfig performs: its folder tree breadth-first,
// each config file read whole into a list of instructions, which goes to the
// patcher's process step before the next file is read.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

// The folders a walk has entered, by their identity on disk: a folder reached
// again through a link (one that links to itself or to a folder above it) is
// not walked again, so no config file is applied twice and a tree of links
// cannot make the walk endless.
class WalkedFolders
{
public:
	// The walk starts in `root`, which counts as entered.
	explicit WalkedFolders(const std::string& root);
	// True the first time a folder is met; a folder without a readable
	// identity counts as new.
	bool Enter(const win::FileStatus& status);

private:
	std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

// An entry of a folder: its name, its path (the folder, one '\' and the
// name, whatever the folder ends with) and its status when it can be read.
struct FolderEntry
{
	std::string name;
	std::string path;
	bool hasStatus = false;
	win::FileStatus status{};
};

// Calls onEntry for every entry of the folder but "." and "..", in the
// platform's listing order. False when the folder cannot be opened.
bool ListFolder(const std::string& folder, const std::function<void(const FolderEntry& entry)>& onEntry);

// What a walk does with a config file named after a plugin that is not loaded.
enum class PluginNamedFiles
{
	SkippedUnlessLoaded,  // skipped with its own banner
	Read                  // read like any other
};

// Calls onConfigFile with the path of every config file under the folder, in
// walk order, after the banner lines.
void WalkConfigFolder(const std::string& folder, const std::function<void(const std::string& path)>& onConfigFile,
	PluginNamedFiles pluginNamed = PluginNamedFiles::SkippedUnlessLoaded);

// Calls onLine with every instruction line of a file (text mode; empty lines
// and lines that begin with ';' skipped). A file that cannot be opened has no
// lines and logs an error.
void ReadInstructionLines(const std::string& path, const std::function<void(const std::string& line)>& onLine);

// The whole walk with a patcher's two steps: its line parser (line in, record
// out) and its process step (one file's records in).
template <class Record, class Parse, class Process>
void ReadConfigFolder(const std::string& folder, Parse&& parseLine, Process&& processFile)
{
	WalkConfigFolder(folder, [&](const std::string& path) {
		std::vector<Record> instructions;
		ReadInstructionLines(path, [&](const std::string& line) { instructions.push_back(parseLine(line)); });
		processFile(instructions);
	});
}
