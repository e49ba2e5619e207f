#pragma once
// A patcher's process step on the records of some config lines, as the walk
// hands over the lines of one file.
#include <string>
#include <vector>

namespace testing_support
{
	template <auto Parse, auto Process>
	void ProcessLines(const std::vector<std::string>& lines)
	{
		std::vector<decltype(Parse(std::string()))> records;
		for (const auto& line : lines) {
			records.push_back(Parse(line));
		}
		Process(records);
	}
}
