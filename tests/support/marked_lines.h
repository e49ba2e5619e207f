#pragma once
// Selection tables in one run: each config line ends in a change whose log
// line carries a number of its own (the line's mark), so the change lines
// tell which forms each line patched, in order.
#include <map>
#include <string>
#include <vector>

#include "reference/extractors_reference.h"

namespace testing_support
{
	// The lines, one per line of the file, each followed by ":<key>=<first + i>".
	inline std::string WithMarks(const std::vector<std::string>& lines, const std::string& key, int first)
	{
		std::string file;
		for (std::size_t i = 0; i < lines.size(); ++i) {
			file += lines[i] + (lines[i].empty() ? "" : ":") + key + "=" + std::to_string(first + static_cast<int>(i)) + "\n";
		}
		return file;
	}

	// The FormIDs each mark's change lines name, in log order: `pattern` is a
	// whole change line with two groups, the FormID and the mark. The match is
	// the reference's, where every std::regex of the tests lives.
	inline std::map<int, std::vector<std::string>> PatchedByMark(const std::vector<std::string>& changeLines, const std::string& pattern)
	{
		const std::string whole = "^(?:" + pattern + ")$";
		std::map<int, std::vector<std::string>> out;
		std::vector<reference::Group> groups;
		for (const auto& line : changeLines) {
			if (reference::SearchGroups(line, 0, whole, false, groups)) {
				out[std::stoi(groups[2].text)].push_back(groups[1].text);
			}
		}
		return out;
	}
}
