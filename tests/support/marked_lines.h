#pragma once
// Selection tables in one run: each config line ends in a change whose log
// line carries a number of its own (the line's mark), so the change lines
// tell which forms each line patched, in order.
#include <map>
#include <regex>
#include <string>
#include <vector>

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
	// whole change line with two groups, the FormID and the mark.
	inline std::map<int, std::vector<std::string>> PatchedByMark(const std::vector<std::string>& changeLines, const std::string& pattern)
	{
		const std::regex re(pattern);
		std::map<int, std::vector<std::string>> out;
		for (const auto& line : changeLines) {
			std::smatch m;
			if (std::regex_match(line, m, re)) {
				out[std::stoi(m[2].str())].push_back(m[1].str());
			}
		}
		return out;
	}
}
