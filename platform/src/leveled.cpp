// Leveled lists and their entry blocks.
#include "RE/LeveledLists.h"

#include <cstdint>

namespace
{
	// The count word before the first entry.
	std::uint64_t* CountWord(RE::LEVELED_OBJECT* entries) noexcept
	{
		return reinterpret_cast<std::uint64_t*>(entries) - 1;
	}
}

namespace RE
{
	TESLevCharacter::~TESLevCharacter() = default;
	TESLevItem::~TESLevItem() = default;
	TESLevSpell::~TESLevSpell() = default;

	LEVELED_OBJECT* LeveledEntriesAllocate(std::uint64_t count) noexcept
	{
		// Dividing keeps the size computed below from wrapping round to a small block; a count of
		// zero gets no block either.
		if (count == 0 || count > (SIZE_MAX - sizeof(std::uint64_t)) / sizeof(LEVELED_OBJECT)) {
			return nullptr;
		}
		auto* block = static_cast<std::uint64_t*>(GameHeapAllocate(sizeof(std::uint64_t) + sizeof(LEVELED_OBJECT) * count));
		if (!block) {
			return nullptr;
		}
		*block = count;
		// The caller's pointer lies one count word into the block, so it must be freed through
		// LeveledEntriesRelease, which steps back to the real start. Only the count is written
		// here; filling the entries is left to the caller.
		return reinterpret_cast<LEVELED_OBJECT*>(block + 1);
	}

	void LeveledEntriesRelease(LEVELED_OBJECT* entries) noexcept
	{
		if (entries) {
			GameHeapRelease(CountWord(entries));
		}
	}

	std::uint64_t LeveledEntriesCount(const LEVELED_OBJECT* entries) noexcept
	{
		return entries ? *CountWord(const_cast<LEVELED_OBJECT*>(entries)) : 0;
	}
}
