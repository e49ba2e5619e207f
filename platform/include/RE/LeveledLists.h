#pragma once
// Leveled lists of NPCs, items and spells: one entry block each.
#include <cstddef>
#include <cstdint>
#include <span>

#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	struct LEVELED_OBJECT
	{
		GameForm* form = nullptr;
		std::uint16_t count = 0;
		std::uint16_t level = 0;
		std::uint32_t pad0C = 0;
		void* itemExtra = nullptr;
	};
	static_assert(sizeof(LEVELED_OBJECT) == 24);

	// Entries of a leveled list: one game-heap block that stores the entry count
	// (64 bits) just before the first entry. The list points at the first entry.
	// Zeroed entries; null when the heap has no block or the count is 0.
	PLATFORM_API LEVELED_OBJECT* LeveledEntriesAllocate(std::uint64_t count) noexcept;
	PLATFORM_API void LeveledEntriesRelease(LEVELED_OBJECT* entries) noexcept;
	// The count stored before the first entry; 0 for null.
	PLATFORM_API std::uint64_t LeveledEntriesCount(const LEVELED_OBJECT* entries) noexcept;

	struct LeveledListComponent
	{
		static constexpr std::uint8_t kCalculateFromAllLevels = 0x1;
		static constexpr std::uint8_t kCalculateForEachItem = 0x2;
		static constexpr std::uint8_t kUseAll = 0x4;

		LEVELED_OBJECT* entries = nullptr;
		std::int8_t chanceNone = 0;
		std::uint8_t llFlags = 0;
		std::uint8_t numEntries = 0;
		GameForm* chanceGlobal = nullptr;

		[[nodiscard]] std::span<LEVELED_OBJECT> Entries() const noexcept
		{
			return { entries, static_cast<std::size_t>(LeveledEntriesCount(entries)) };
		}
	};

	class PLATFORM_API TESLevCharacter : public GameForm, public LeveledListComponent
	{
	public:
		static constexpr FormType kType = FormType::LeveledNPC;
		TESLevCharacter() noexcept :
			GameForm(kType) {}
		~TESLevCharacter() override;
	};

	class PLATFORM_API TESLevItem : public GameForm, public LeveledListComponent
	{
	public:
		static constexpr FormType kType = FormType::LeveledItem;
		TESLevItem() noexcept :
			GameForm(kType) {}
		~TESLevItem() override;
	};

	class PLATFORM_API TESLevSpell : public GameForm, public LeveledListComponent
	{
	public:
		static constexpr FormType kType = FormType::LeveledSpell;
		TESLevSpell() noexcept :
			GameForm(kType) {}
		~TESLevSpell() override;
	};
}
