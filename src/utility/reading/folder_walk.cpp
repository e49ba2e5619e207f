/*
 * Walks a folder tree breadth-first with a queue instead of recursion. ListFolder reports the
 * entries of one folder; WalkFolderTree queues the subfolders and passes the other entries to its
 * caller. WalkedFolders refuses a folder whose disk identity it has already recorded.
 */
#include "utility/reading/folder_walk.h"

#include <deque>

WalkedFolders::WalkedFolders(const std::string& root)
{
	if (win::FileStatus status; win::stat(root.c_str(), &status)) {
		Enter(status);
	}
}

bool WalkedFolders::Enter(const win::FileStatus& status)
{
	// Two zeros mean that no identity is known. Recording them would make the second such folder
	// look like a repeat.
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
	// One entry object serves the whole listing, so a callback must copy what it wants to keep.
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

void WalkFolderTree(const std::string& folder, const std::function<void(const FolderEntry& entry)>& onEntry,
	const std::function<void(const std::string& folder)>& onUnlisted, const std::function<void(const std::string& folder)>& onFolder)
{
	std::deque<std::string> queue{ folder };
	WalkedFolders walked(folder);
	while (!queue.empty()) {
		// Moved out before the pop, since the listing below appends to the queue while dirPath is
		// still in use.
		const std::string dirPath = std::move(queue.front());
		queue.pop_front();
		if (onFolder) {
			onFolder(dirPath);
		}
		const bool listed = ListFolder(dirPath, [&](const FolderEntry& entry) {
			// An entry whose status cannot be read goes to onEntry, even if it is a folder.
			if (entry.hasStatus && entry.status.isDirectory) {
				if (walked.Enter(entry.status)) {
					queue.push_back(entry.path);
				}
				return;
			}
			onEntry(entry);
		});
		if (!listed && onUnlisted) {
			onUnlisted(dirPath);
		}
	}
}
