#pragma once
// Shared between the platform's own sources.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::internal
{
	void ResetHeap();
	void ResetStrings();
	void ResetWorld();
	void ResetScriptExtender();
	void ResetImage();
	void ResetWindows();

	std::optional<std::filesystem::path> DocumentsFolder();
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
