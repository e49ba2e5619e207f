#pragma once
// The walk every patcher's readConfig performs: its folder tree breadth-first,
// each config file read whole into a list of instructions, which goes to the
// patcher's process step before the next file is read.
#include <functional>
#include <string>
#include <vector>

#include "utility/reading/folder_walk.h"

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
