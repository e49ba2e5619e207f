#include "utility/reading/config_walk.h"

#include <deque>
#include <sstream>

#include <spdlog/spdlog.h>

#include "utility/selecting/form_text.h"
#include "utility/selecting/identifiers.h"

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

WalkedFolders::WalkedFolders(const std::string& root)
{
	if (win::FileStatus status; win::stat(root.c_str(), &status)) {
		Enter(status);
	}
}

bool WalkedFolders::Enter(const win::FileStatus& status)
{
	if (status.volume == 0 && status.fileIndex == 0) {
		return true;
	}
	return seen_.emplace(status.volume, status.fileIndex).second;
}

bool ListFolder(const std::string& folder, const std::function<void(const FolderEntry& entry)>& onEntry)
{
	win::DIR* dir = folder.empty() ? nullptr : win::opendir(folder.c_str());
	if (!dir) {
		return false;
	}
	FolderEntry entry;
	while (const win::dirent* listed = win::readdir(dir)) {
		entry.name = listed->d_name;
		if (entry.name == "." || entry.name == "..") {
			continue;
		}
		entry.path = folder + "\\" + entry.name;
		entry.hasStatus = win::stat(entry.path.c_str(), &entry.status);
		onEntry(entry);
	}
	win::closedir(dir);
	return true;
}

void WalkConfigFolder(const std::string& folder, const std::function<void(const std::string& path)>& onConfigFile, PluginNamedFiles pluginNamed)
{
	const selection::WalkScope walk;
	const PluginNamesScope pluginNames;
	std::deque<std::string> queue{ folder };
	WalkedFolders walked(folder);
	while (!queue.empty()) {
		const std::string dirPath = std::move(queue.front());
		queue.pop_front();
		const bool listed = ListFolder(dirPath, [&](const FolderEntry& entry) {
			if (entry.hasStatus && entry.status.isDirectory) {
				if (walked.Enter(entry.status)) {
					queue.push_back(entry.path);
				}
				return;
			}
			const auto ini = entry.name.find(".ini");
			if (ini == std::string::npos) {
				return;
			}
			const std::string prefix = entry.name.substr(0, ini);
			if (pluginNamed == PluginNamedFiles::SkippedUnlessLoaded && IsPluginGated(prefix) && !IsPluginLoaded(prefix)) {
				Banner(fmt::format("{} not found or is not a valid plugin file, skipping config file {}.", prefix, entry.path));
				return;
			}
			Banner(fmt::format("Processing config file {}... ", entry.path));
			onConfigFile(entry.path);
		});
		if (!listed) {
			spdlog::info("Couldn't open directory {}.", dirPath);
		}
	}
}

void ReadInstructionLines(const std::string& path, const std::function<void(const std::string& line)>& onLine)
{
	// Read whole before its first line counts: a file past the bound changes nothing.
	std::string text;
	switch (win::ReadTextFile(path.c_str(), text)) {
	case win::TextFileRead::Read:
		break;
	case win::TextFileRead::NotOpened:
		// Its changes are lost: that must show in the log.
		spdlog::error("Couldn't open config file {}.", path);
		return;
	case win::TextFileRead::TooLarge:
		spdlog::error("Couldn't read config file {}: larger than {} MiB.", path, win::kTextFileMost >> 20);
		return;
	}
	std::istringstream lines(std::move(text));
	std::string line;
	while (std::getline(lines, line)) {
		if (line.empty() || line.front() == ';') {
			continue;
		}
		onLine(line);
	}
}
