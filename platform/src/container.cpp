// Inventory lists: entries made and counted by the game.
#include "RE/Container.h"

#include <cstring>
#include <limits>

#include "RE/GameHeap.h"
#include "platform/game.h"

namespace
{
	constexpr float kNewEntryHealth = 100.0F;

	// The count type's sum, held within its range.
	std::int32_t SaturatedCount(std::int64_t sum) noexcept
	{
		constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
		constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
		return static_cast<std::int32_t>(sum < lo ? lo : sum > hi ? hi : sum);
	}

	const bool g_registeredContainer = platform::RegisterFormType<RE::TESObjectCONT>();
}

namespace RE
{
	// Several entries may name the same object, so all of them are summed before the result is
	// limited. Empty entries are skipped.
	std::int32_t TESContainer::CountObjectsInContainer(const TESBoundObject* object) const noexcept
	{
		std::int64_t sum = 0;
		for (std::uint32_t i = 0; i < numContainerObjects; ++i) {
			if (const auto* entry = containerObjects[i]; entry && entry->obj == object) {
				sum += entry->count;
			}
		}
		return SaturatedCount(sum);
	}

	// Makes an entry together with its extra block, or nothing at all.
	ContainerObject* ContainerEntryMake(TESBoundObject* object, std::int32_t count) noexcept
	{
		auto* extra = static_cast<ContainerItemExtra*>(GameHeapAllocate(sizeof(ContainerItemExtra)));
		auto* entry = static_cast<ContainerObject*>(GameHeapAllocate(sizeof(ContainerObject)));
		// Both allocations are tried before the check. Releasing null does nothing, so the one
		// that succeeded is freed without asking which it was.
		if (!extra || !entry) {
			GameHeapRelease(extra);
			GameHeapRelease(entry);
			return nullptr;
		}
		*extra = { nullptr, kNewEntryHealth };
		*entry = { count, object, extra };
		return entry;
	}

	// Raises the first entry for the object, or appends a new one. An entry whose count falls to 0
	// or below stays in the list. On false the container is unchanged.
	bool ContainerAddCount(TESContainer& container, TESBoundObject* object, std::int32_t count) noexcept
	{
		const auto n = container.numContainerObjects;
		for (std::uint32_t i = 0; i < n; ++i) {
			if (auto* entry = container.containerObjects[i]; entry && entry->obj == object) {
				entry->count = SaturatedCount(static_cast<std::int64_t>(entry->count) + count);
				return true;
			}
		}
		// One more entry would wrap the 32-bit count to 0.
		if (n == std::numeric_limits<std::uint32_t>::max()) {
			return false;
		}
		// The larger array and the new entry are both in hand before the container is touched, so
		// a failure of either only has to release the array.
		auto* block = static_cast<ContainerObject**>(GameHeapAllocateZeroed(sizeof(ContainerObject*) * (static_cast<std::size_t>(n) + 1)));
		auto* entry = block ? ContainerEntryMake(object, count) : nullptr;
		if (!entry) {
			GameHeapRelease(block);
			return false;
		}
		// An empty container may have no array, and memcpy must not be given a null source even
		// for 0 bytes.
		if (n) {
			std::memcpy(static_cast<void*>(block), container.containerObjects, sizeof(ContainerObject*) * n);
		}
		block[n] = entry;
		// The previous array stays allocated, as the game leaves it.
		container.containerObjects = block;
		container.numContainerObjects = n + 1;
		return true;
	}

	bool FormBoundObjectCheck(const GameForm* form) noexcept
	{
		if (!form) {
			return false;
		}
		const auto code = ToCode(form->formType);
		// Texture sets, sounds, acoustic spaces, the magic items and the
		// placeable objects from activators to leveled item lists, leveled
		// spells and explosions; recipes (49) are not.
		return code == ToCode(FormType::TextureSet) || code == ToCode(FormType::SoundMarker) || code == ToCode(FormType::AcousticSpace) ||
		       (code >= ToCode(FormType::Enchantment) && code <= ToCode(FormType::LeveledItem) && code != ToCode(FormType::ConstructibleObject)) ||
		       code == ToCode(FormType::LeveledSpell) || code == ToCode(FormType::Explosion);
	}

	// Null and forms of other types both give null; otherwise the same pointer comes back.
	TESBoundObject* FormAsBoundObject(GameForm* form) noexcept
	{
		return FormBoundObjectCheck(form) ? form : nullptr;
	}

	TESObjectCONT::~TESObjectCONT() = default;
}
