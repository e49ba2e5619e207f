/*
 * Finds config files under a folder and splits them into instruction lines. WalkConfigFolder
 * filters entries by name, logs a banner and hands over the path; ReadInstructionLines, which
 * ReadConfigFolder calls from that callback, loads the file and passes on its lines. Folders that
 * cannot be listed and files that cannot be read are logged and passed over, so the walk goes on.
 */
#include "utility/reading/config_walk.h"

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

void WalkConfigFolder(const std::string& folder, const std::function<void(const std::string& path)>& onConfigFile, PluginNamedFiles pluginNamed)
{
	// Both scope objects live until the walk returns, so they span every callback, including the
	// processing of each file's records.
	const selection::WalkScope walk;
	const PluginNamesScope pluginNames;
	WalkFolderTree(
		folder,
		[&](const FolderEntry& entry) {
			const auto ini = entry.name.find(".ini");
			if (ini == std::string::npos) {
				return;
			}
			// For "Foo.esp.ini" the prefix is "Foo.esp", the name looked up as a plugin;
			// "Weapons.ini" gives "Weapons", which is not gated and so is read without a lookup.
			const std::string prefix = entry.name.substr(0, ini);
			if (pluginNamed == PluginNamedFiles::SkippedUnlessLoaded && IsPluginGated(prefix) && !IsPluginLoaded(prefix)) {
				Banner(fmt::format("{} not found or is not a valid plugin file, skipping config file {}.", prefix, entry.path));
				return;
			}
			Banner(fmt::format("Processing config file {}... ", entry.path));
			onConfigFile(entry.path);
		},
		[](const std::string& unlisted) { spdlog::info("Couldn't open directory {}.", unlisted); });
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
		// The shift by 20 turns the limit from bytes into MiB.
		spdlog::error("Couldn't read config file {}: larger than {} MiB.", path, win::kTextFileMost >> 20);
		return;
	}
	std::istringstream lines(std::move(text));
	std::string line;
	// getline drops the newline and also delivers a last line that has none. A line of blanks
	// alone is not empty, so it reaches onLine.
	while (std::getline(lines, line)) {
		if (line.empty() || line.front() == ';') {
			continue;
		}
		onLine(line);
	}
}
