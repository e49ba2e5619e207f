#pragma once
// Shared between the platform's own sources.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

#include "RE/GameHeap.h"
#include "REL/Relocation.h"

namespace RE
{
	class TESObjectREFR;
}

namespace platform::internal
{
	void ResetHeap();
	void ResetStrings();
	void ResetWorld();
	void ResetScriptExtender();
	// Drops the queued tasks without running them.
	void DropTasks();
	void ResetImage();
	void ResetWindows();
	void ResetServices();
	void ResetActors();
	void ResetRaces();

	std::optional<std::filesystem::path> DocumentsFolder();
	// Handles of a deleted reference resolve to nothing from now on.
	void ForgetReference(const RE::TESObjectREFR* reference);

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
	// Starts a thread that runs `run(context)` and that nobody waits for;
	// false when the system cannot start one. (On Windows a thread of the
	// system's own: the threads library's detach there can lose a thread
	// that has not started yet, so that its work never runs.)
	bool StartNativeThread(void (*run)(void*), void* context);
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
	// The game function at an address-library ID (one the image has an entry for).
	void SetGameFunction(std::uint64_t id, std::uintptr_t function);
	// Game data at an address-library ID: the pointer the game keeps there, or
	// none (0) while absent.
	void SetDefaultData(std::uint64_t id, std::uintptr_t value);
	void SetDataPresent(std::uint64_t id, bool present);

	// A game function through its address-library entry, as the kit calls it:
	// the database must hold the ID (else FatalErrorBox).
	template <class Fn>
	Fn GameFunction(std::uint64_t id)
	{
		return reinterpret_cast<Fn>(*reinterpret_cast<const std::uintptr_t*>(REL::IDToAddress(id)));
	}
	template <class T>
	T* GameData(std::uint64_t id)
	{
		return reinterpret_cast<T*>(std::atomic_ref(*reinterpret_cast<std::uintptr_t*>(REL::IDToAddress(id))).load());
	}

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

	// A game-heap array of pointers and its count, as keyword and spell lists
	// keep them: appends the item into a new block one longer (the old one
	// released) unless it is listed. False when listed, without a list, or when
	// the heap has no block (*noBlock, the list unchanged).
	template <class T, class Count>
	bool HeapArrayAppendUnlessPresent(T*** array, Count* count, T* item, bool* noBlock = nullptr) noexcept
	{
		if (noBlock) {
			*noBlock = false;
		}
		if (!array || !count || !item || std::find(*array, *array + *count, item) != *array + *count) {
			return false;
		}
		const auto n = static_cast<std::size_t>(*count);
		auto* block = static_cast<T**>(RE::GameHeapAllocate(sizeof(T*) * (n + 1)));
		if (!block) {
			if (noBlock) {
				*noBlock = true;
			}
			return false;
		}
		if (n) {
			std::memcpy(static_cast<void*>(block), *array, sizeof(T*) * n);
		}
		block[n] = item;
		RE::GameHeapRelease(*array);
		*array = block;
		*count = static_cast<Count>(n + 1);
		return true;
	}

	// Removes every occurrence in place, order kept; the block stays.
	template <class T, class Count>
	bool HeapArrayRemoveAll(T** array, Count& count, const T* item) noexcept
	{
		if (!array || !item) {
			return false;
		}
		const auto kept = static_cast<Count>(std::remove(array, array + count, item) - array);
		const bool removed = kept != count;
		count = kept;
		return removed;
	}
}
