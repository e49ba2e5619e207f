#pragma once
// Shared between the platform's own sources.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace platform::internal
{
	void ResetHeap();
	void ResetStrings();
	void ResetWorld();
	void ResetScriptExtender();
	void ResetImage();
	void ResetWindows();

	std::optional<std::filesystem::path> DocumentsFolder();

	// ---- the two sides of the Windows calls (win32_windows.cpp, win32_posix.cpp)

	// The user's Documents known folder as the system reports it; none when it
	// has none.
	std::optional<std::filesystem::path> KnownDocumentsFolder();
	// Makes the folder the one relative Windows paths resolve against.
	void EnterGameFolder(const std::filesystem::path& folder);
	// A path text the 8-bit Windows calls take: not empty, at most MAX_PATH characters.
	bool FitsWindowsPath(const char* path) noexcept;
	// The names of a folder's entries as 8-bit texts, unsorted; false when it
	// cannot be listed.
	bool ListFolder(const char* path, std::vector<std::string>& names);
	// An entry's 8-bit name: the name itself when 8-bit text can hold it, else its
	// short name when the file system keeps one, else "?".
	std::string EntryName(std::string name, bool representable, std::string shortName);
	// Hands work to the pool, which calls RunPoolWork on one of its threads.
	bool SubmitPoolWork(win::PTP_SIMPLE_CALLBACK callback, void* context, void* environment);
	void RunPoolWork(win::PTP_SIMPLE_CALLBACK callback, void* instance, void* context);
	// Unloads the modules the platform made present.
	void ResetModules();
	// Pages for the game image, read-write; real page protection on them with a
	// Windows PAGE_ value (false when refused).
	std::uint8_t* AllocatePages(std::size_t bytes);
	bool ProtectPages(void* address, std::size_t bytes, win::DWORD protect) noexcept;
	// Default entry of a game virtual table slot.
	void SetDefaultSlot(std::uint64_t tableID, std::size_t index, std::uintptr_t function);

	// ASCII letter-case folding, as the game's file system and string maps compare.
	inline char FoldUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
	inline char FoldLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
	inline bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
	{
		if (a.size() != b.size()) {
			return false;
		}
		for (std::size_t i = 0; i < a.size(); ++i) {
			if (FoldLower(a[i]) != FoldLower(b[i])) {
				return false;
			}
		}
		return true;
	}
	inline std::string LowerCopy(std::string_view s)
	{
		std::string out(s);
		for (auto& c : out) {
			c = FoldLower(c);
		}
		return out;
	}
}
