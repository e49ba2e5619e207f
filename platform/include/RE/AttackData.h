#pragma once
// Attack data: reference-counted records keyed by their attack event, in maps
// that races and NPCs point at (an NPC may share its race's map).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "RE/BSFixedString.h"
#include "RE/NiPointer.h"
#include "platform/api.h"

namespace RE
{
	class BGSKeyword;
	class SpellItem;

	// An 80-byte game-heap block, made by AttackDataConstruct; the block is
	// released with the last reference.
	class PLATFORM_API BGSAttackData
	{
	public:
		static constexpr std::size_t kBlockSize = 80;
		enum Flag : std::uint32_t
		{
			kIgnoreWeapon = 0x1,
			kBashAttack = 0x2,
			kPowerAttack = 0x4,
			kChargeAttack = 0x8,
			kRotatingAttack = 0x10,
			kContinuousAttack = 0x20,
			kOverrideData = 0x80000000
		};

		struct AttackData
		{
			float damageMult = 0.0F;
			float attackChance = 0.0F;
			SpellItem* attackSpell = nullptr;
			std::uint32_t flags = 0;
			float attackAngle = 0.0F;
			float strikeAngle = 0.0F;
			float staggerOffset = 0.0F;
			BGSKeyword* attackType = nullptr;
			float knockDown = 0.0F;
			float recoveryTime = 0.0F;
			float staminaMult = 0.0F;
		};

		BGSAttackData() noexcept = default;
		BGSAttackData(const BGSAttackData&) = delete;
		BGSAttackData& operator=(const BGSAttackData&) = delete;

		void IncRef() noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }
		// Destroys the record and releases its block when this was the last reference.
		void DecRef() noexcept;
		[[nodiscard]] std::uint32_t RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }

	private:
		[[maybe_unused]] std::uintptr_t gameTable_ = 0;  // the game's table pointer; unused here
		std::atomic<std::uint32_t> refCount_{ 0 };

	public:
		BSFixedString event;
		AttackData data;
	};
	static_assert(sizeof(BGSAttackData) == BGSAttackData::kBlockSize);

	// The game's attack-data constructor (address-library ID 27397): a record
	// without references in a zeroed block of kBlockSize bytes.
	PLATFORM_API BGSAttackData* AttackDataConstruct(void* block);

	// The game's table of an actor's attack data: attack event to record. Entries
	// keep their insertion order; an entry may hold no record. Find and erase
	// cost a walk of the entries (tables hold a few dozen).
	class PLATFORM_API BGSAttackDataMap
	{
	public:
		using value_type = std::pair<BSFixedString, NiPointer<BGSAttackData>>;
		using iterator = std::vector<value_type>::iterator;

		BGSAttackDataMap() = default;
		BGSAttackDataMap(const BGSAttackDataMap&) = delete;
		BGSAttackDataMap& operator=(const BGSAttackDataMap&) = delete;
		~BGSAttackDataMap();

		[[nodiscard]] iterator begin() noexcept { return entries_.begin(); }
		[[nodiscard]] iterator end() noexcept { return entries_.end(); }
		[[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
		[[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

		[[nodiscard]] iterator find(const BSFixedString& key) noexcept;
		// Enters the pair unless the key is present; the entry of the key and
		// whether it was entered.
		std::pair<iterator, bool> insert(const BSFixedString& key, NiPointer<BGSAttackData> record);
		// Removes the entry of the key (its reference released); 1 when there was one.
		std::size_t erase(const BSFixedString& key);

	private:
		std::vector<value_type> entries_;
	};
}
