#include "utility/reading/config_walk.h"

#include <cstring>
#include <deque>

#include <spdlog/spdlog.h>

#include "utility/selecting/identifiers.h"
#include "utility/selecting/form_text.h"

namespace
{
	const std::string kStars(60, '*');

	void Banner(const std::string& text)
	{
		spdlog::info("{}", kStars);
		spdlog::info("{}", text);
		spdlog::info("{}", kStars);
	}

	// The plugin a config file is tied to: a prefix naming .esp, .esl or .esm.
	bool IsPluginGated(const std::string& prefix)
	{
		return prefix.find(".esp") != std::string::npos || prefix.find(".esl") != std::string::npos ||
		       prefix.find(".esm") != std::string::npos;
	}
}

bool WalkedFolders::Enter(const win::FileStatus& status)
{
	if (status.volume == 0 && status.fileIndex == 0) {
		return true;
	}
	return seen_.emplace(status.volume, status.fileIndex).second;
}

void WalkConfigFolder(const std::string& folder, const std::function<void(const std::string& path)>& onConfigFile)
{
	const selection::WalkScope walk;
	std::deque<std::string> queue{ folder };
	WalkedFolders walked;
	if (win::FileStatus status; win::stat(folder.c_str(), &status)) {
		walked.Enter(status);
	}
	while (!queue.empty()) {
		const std::string dirPath = std::move(queue.front());
		queue.pop_front();

		win::DIR* dir = dirPath.empty() ? nullptr : win::opendir(dirPath.c_str());
		if (!dir) {
			spdlog::info("Couldn't open directory {}.", dirPath);
			continue;
		}
		while (const win::dirent* entry = win::readdir(dir)) {
			const std::string name = entry->d_name;
			if (name == "." || name == "..") {
				continue;
			}
			std::string path = dirPath + "\\" + name;
			win::FileStatus status;
			if (win::stat(path.c_str(), &status) && status.isDirectory) {
				if (walked.Enter(status)) {
					queue.push_back(std::move(path));
				}
				continue;
			}
			const auto ini = name.find(".ini");
			if (ini == std::string::npos) {
				continue;
			}
			const std::string prefix = name.substr(0, ini);
			if (IsPluginGated(prefix) && !IsPluginLoaded(prefix)) {
				Banner(fmt::format("{} not found or is not a valid plugin file, skipping config file {}.", prefix, path));
				continue;
			}
			Banner(fmt::format("Processing config file {}... ", path));
			onConfigFile(path);
		}
		win::closedir(dir);
	}
}

void ReadInstructionLines(const std::string& path, const std::function<void(const std::string& line)>& onLine)
{
	auto file = win::OpenTextFile(path.c_str());
	std::string line;
	while (*file && std::getline(*file, line)) {
		if (line.empty() || line.front() == ';') {
			continue;
		}
		onLine(line);
	}
}
