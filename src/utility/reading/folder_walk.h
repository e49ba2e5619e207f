#pragma once
// A walk of a folder tree as the plugin walks its config folders: through the
// platform's listing, folder links followed, each folder entered once. Built
// on its own so that the host walks the same tree to know the files the
// plugin reads.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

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

// Calls onEntry for every entry under the folder that is not a folder,
// breadth-first, each folder's in listing order, with no bound on the depth;
// onUnlisted with each folder that cannot be opened, onFolder with each folder
// entered (the first one too).
void WalkFolderTree(const std::string& folder, const std::function<void(const FolderEntry& entry)>& onEntry,
	const std::function<void(const std::string& folder)>& onUnlisted = {}, const std::function<void(const std::string& folder)>& onFolder = {});
