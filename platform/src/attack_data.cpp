// Attack-data records and the maps that hold them.
#include "RE/AttackData.h"

#include <new>

#include "RE/GameHeap.h"
#include "internal.h"
#include "platform/game.h"

namespace
{
	constexpr std::uint64_t kConstructID = 27397;

	// Builds the record inside a block the caller already owns. Null passes straight through, so a
	// failed allocation needs no check before the call.
	RE::BGSAttackData* GameConstruct(void* block)
	{
		return block ? new (block) RE::BGSAttackData() : nullptr;
	}

	const bool attackDataRegistered = [] {
		platform::internal::SetGameFunction(kConstructID, reinterpret_cast<std::uintptr_t>(&GameConstruct));
		return true;
	}();
}

namespace RE
{
	void BGSAttackData::DecRef() noexcept
	{
		// The old value is returned, so 1 means this was the last reference; going from 2 to 1
		// destroys nothing.
		if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			// The record was built in a game heap block by placement new, so it is destroyed by
			// hand and the block given back separately.
			this->~BGSAttackData();
			GameHeapRelease(this);
		}
	}

	BGSAttackData* AttackDataConstruct(void* block)
	{
		return platform::internal::GameFunction<BGSAttackData* (*)(void*)>(kConstructID)(block);
	}

	BGSAttackDataMap::~BGSAttackDataMap() = default;

	BGSAttackDataMap::iterator BGSAttackDataMap::find(const BSFixedString& key) noexcept
	{
		for (auto it = entries_.begin(); it != entries_.end(); ++it) {
			if (it->first == key) {
				return it;
			}
		}
		return entries_.end();
	}

	// A key already present keeps its record: the new one is dropped, and the result points at the
	// old entry with false.
	std::pair<BGSAttackDataMap::iterator, bool> BGSAttackDataMap::insert(const BSFixedString& key, NiPointer<BGSAttackData> record)
	{
		if (const auto it = find(key); it != entries_.end()) {
			return { it, false };
		}
		entries_.emplace_back(key, std::move(record));
		return { entries_.end() - 1, true };
	}

	std::size_t BGSAttackDataMap::erase(const BSFixedString& key)
	{
		const auto it = find(key);
		if (it == entries_.end()) {
			return 0;
		}
		entries_.erase(it);
		return 1;
	}
}

namespace platform
{
	RE::BGSAttackData* NewAttackData()
	{
		return GameConstruct(RE::GameHeapAllocate(RE::BGSAttackData::kBlockSize));
	}
}
