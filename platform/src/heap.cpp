/*
 * Serves the game heap from calloc and keeps a table of the live blocks with their requested
 * sizes. A release is checked against that table, so an unknown pointer is counted and not freed.
 * Requests can be made to fail, one chosen in advance or all of them while the exhausted flag is
 * set. One mutex guards the whole state, and ResetHeap frees what is left and zeroes the counters.
 */
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "RE/GameHeap.h"
#include "internal.h"
#include "platform/game.h"

namespace
{
	struct Heap
	{
		std::mutex lock;
		std::unordered_map<void*, std::size_t> live;
		std::uint64_t allocations = 0;
		std::uint64_t failAt = 0;
		bool exhausted = false;
		std::size_t invalidReleases = 0;
	};

	// Never destroyed: forms and arrays may be released during static destruction.
	Heap& TheHeap()
	{
		static auto* heap = new Heap;
		return *heap;
	}
}

namespace RE
{
	void* GameHeapAllocate(std::size_t bytes) noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		// Counted before the failure check, so failed requests have numbers too.
		++heap.allocations;
		if (heap.exhausted || (heap.failAt != 0 && heap.allocations == heap.failAt)) {
			return nullptr;
		}
		// A request for 0 bytes still gets a block of its own, with 0 recorded as its size.
		void* block = std::calloc(1, bytes ? bytes : 1);
		if (block) {
			heap.live.emplace(block, bytes);
		}
		return block;
	}

	void* GameHeapAllocateZeroed(std::size_t bytes) noexcept
	{
		// Nothing more to do, since calloc already clears each block.
		return GameHeapAllocate(bytes);
	}

	void GameHeapRelease(void* block) noexcept
	{
		if (!block) {
			return;
		}
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		auto it = heap.live.find(block);
		if (it == heap.live.end()) {
			++heap.invalidReleases;
			return;
		}
		heap.live.erase(it);
		std::free(block);
	}
}

namespace platform::heap
{
	void FailAllocation(std::uint64_t k) noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		// Counts from now: after 10 requests, k = 3 makes number 13 fail and number 14 succeed
		// again. With k = 0 a planned failure is cancelled.
		heap.failAt = k == 0 ? 0 : heap.allocations + k;
	}

	void SetExhausted(bool exhausted) noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		heap.exhausted = exhausted;
	}

	std::uint64_t AllocationCount() noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		return heap.allocations;
	}

	std::size_t LiveBlocks() noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		return heap.live.size();
	}

	std::size_t InvalidReleases() noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		return heap.invalidReleases;
	}

	bool IsLiveBlock(const void* block) noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		return heap.live.contains(const_cast<void*>(block));
	}

	std::size_t BlockSize(const void* block) noexcept
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		const auto it = heap.live.find(const_cast<void*>(block));
		// 0 means either an unknown block or one requested with 0 bytes; IsLiveBlock tells them
		// apart.
		return it == heap.live.end() ? 0 : it->second;
	}
}

namespace platform::internal
{
	// Pointers from before the reset are dead afterwards.
	void ResetHeap()
	{
		auto& heap = TheHeap();
		std::lock_guard guard(heap.lock);
		for (auto& [block, size] : heap.live) {
			std::free(block);
		}
		heap.live.clear();
		heap.allocations = 0;
		heap.failAt = 0;
		heap.exhausted = false;
		heap.invalidReleases = 0;
	}
}
