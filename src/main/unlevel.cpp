/*
 * Raises the level cap of encounter zones and opens leveled NPC lists, with the work split over
 * the Windows thread pool. RunUnlevel copies the two form arrays and passes each to
 * ParallelForEachChunk, which keeps one ChunkWork on its stack and lets pool threads and the
 * caller draw chunks from its shared counter. The handlers can therefore run on several threads at
 * once, each on its own chunk, and must not depend on order.
 */
#include "main/unlevel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <spdlog/spdlog.h>

#include "RE/Actors.h"
#include "platform/win32.h"

namespace
{
	constexpr std::size_t kChunksPerThread = 32;
	constexpr std::size_t kWorkItemsPerThread = 4;

	// Chunks handed out by index to whichever thread asks next.
	struct ChunkWork
	{
		// The range must not be empty, or chunks is 0 and the divisions fail. With 1000 forms and
		// 8 threads, chunks = min(1000, 256) = 256, base = 3 and extra = 232: 232 chunks of 4 and
		// 24 of 3 make 1000.
		ChunkWork(FormRange r, void (*h)(FormRange), unsigned threads) :
			range(r), handle(h), chunks(std::min(r.size(), kChunksPerThread * threads)),
			base(r.size() / chunks), extra(r.size() % chunks)
		{}

		// The first `extra` chunks take one form more.
		[[nodiscard]] FormRange Chunk(std::size_t i) const
		{
			return range.subspan(i * base + std::min(i, extra), base + (i < extra ? 1 : 0));
		}

		void TakeChunks()
		{
			for (std::size_t i = next.fetch_add(1); i < chunks; i = next.fetch_add(1)) {
				handle(Chunk(i));
			}
		}

		FormRange range;
		void (*handle)(FormRange);
		const std::size_t chunks;
		const std::size_t base;
		const std::size_t extra;
		std::atomic<std::size_t> next{ 0 };

		// Work items submitted and not yet finished; the caller waits for all of
		// them, since they point at this object on its stack.
		std::mutex lock;
		std::condition_variable finished;
		std::size_t itemsLeft = 0;
	};

	void PoolWork(void* /*instance*/, void* context)
	{
		auto* work = static_cast<ChunkWork*>(context);
		work->TakeChunks();
		std::lock_guard guard(work->lock);
		// Notified under the lock, so the caller cannot wake, return and destroy the condition
		// variable while notify_all still runs.
		if (--work->itemsLeft == 0) {
			work->finished.notify_all();
		}
	}
}

void ParallelForEachChunk(FormRange range, void (*handle)(FormRange))
{
	const unsigned threads = win::HardwareThreadCount();
	if (threads <= 1 || range.size() < 2) {
		handle(range);
		return;
	}
	ChunkWork work(range, handle, threads);
	const std::size_t items = std::min(kWorkItemsPerThread * threads, work.chunks);
	for (std::size_t i = 0; i < items; ++i) {
		{
			// Counted before the submit, because the callback may finish before the submit returns
			// and would otherwise take the count below 0.
			std::lock_guard guard(work.lock);
			++work.itemsLeft;
		}
		if (!win::TrySubmitThreadpoolCallback(PoolWork, &work, nullptr)) {
			std::lock_guard guard(work.lock);
			--work.itemsLeft;
			break;
		}
	}
	work.TakeChunks();
	// An item that starts late finds no chunk left but still touches work, so it is waited for
	// too.
	std::unique_lock guard(work.lock);
	work.finished.wait(guard, [&] { return work.itemsLeft == 0; });
}

void UnlevelEncounterZones(FormRange zones)
{
	for (auto* form : zones) {
		auto* zone = form ? form->As<RE::BGSEncounterZone>() : nullptr;
		if (!zone) {
			continue;
		}
		zone->data.maxLevel = 127;
		spdlog::debug("Encounterzone {:08X} unleveled.", zone->formID);
	}
}

void UnlevelLeveledCharacterLists(FormRange lists)
{
	for (auto* form : lists) {
		auto* list = form ? form->As<RE::TESLevCharacter>() : nullptr;
		if (!list) {
			continue;
		}
		// An assignment, not an added bit: other flags of the list are cleared.
		list->llFlags = RE::LeveledListComponent::kCalculateForEachItem;
		spdlog::debug("Changed TESLevCharacterList {:08X}", list->formID);
		for (auto& entry : list->Entries()) {
			if (!entry.form) {
				continue;
			}
			entry.level = 1;
			spdlog::debug("-> NPC {:08X} unleveled in LevCharList to level 1 ", entry.form->formID);
		}
	}
}

void UnlevelEncounterZonesParallel(FormRange zones)
{
	ParallelForEachChunk(zones, &UnlevelEncounterZones);
}

void UnlevelLeveledCharacterListsParallel(FormRange lists)
{
	ParallelForEachChunk(lists, &UnlevelLeveledCharacterLists);
}

void RunUnlevel()
{
	auto* registry = RE::FormRegistryInstance();
	if (!registry) {
		return;
	}
	auto zones = RE::GameArrayCopy(RE::FormRegistryFormsOfType(*registry, RE::FormType::EncounterZone));
	auto lists = RE::GameArrayCopy(RE::FormRegistryFormsOfType(*registry, RE::FormType::LeveledNPC));
	UnlevelEncounterZonesParallel({ zones.data(), zones.size() });
	UnlevelLeveledCharacterListsParallel({ lists.data(), lists.size() });
	// Freed only here, when both calls have returned and no pool thread reads the copies.
	RE::GameArrayFree(zones);
	RE::GameArrayFree(lists);
}
