#pragma once
// The inventory list of containers, NPCs and recipes.
#include <cstdint>

#include "RE/Components.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	// The stand-in does not separate the objects the game can place from other
	// forms: an inventory entry names a form.
	using TESBoundObject = GameForm;

	// Owner and condition of the items of one entry; a game-heap block.
	struct ContainerItemExtra
	{
		GameForm* owner = nullptr;  // a faction or an NPC
		float health = 0.0F;
	};

	// One inventory entry; a game-heap block.
	struct ContainerObject
	{
		std::int32_t count = 0;
		TESBoundObject* obj = nullptr;
		ContainerItemExtra* itemExtra = nullptr;
	};

	// A game-heap array of entry pointers and its number of slots; a slot may
	// hold no entry. Arrays the list replaces stay allocated.
	struct PLATFORM_API TESContainer
	{
		ContainerObject** containerObjects = nullptr;
		std::uint32_t numContainerObjects = 0;

		// The summed count of the entries holding the object (empty slots
		// skipped), held within the range of the count type.
		[[nodiscard]] std::int32_t CountObjectsInContainer(const TESBoundObject* object) const noexcept;
	};

	// A new entry of `count` objects with a new extra (no owner, health 100);
	// null when the heap has no block for either.
	PLATFORM_API ContainerObject* ContainerEntryMake(TESBoundObject* object, std::int32_t count) noexcept;

	// Adds `count` to the first entry of the object, else appends a new entry
	// (ContainerEntryMake) and rebuilds the array one slot longer. True; false
	// only when the heap has no block, and then the list is as it was.
	PLATFORM_API bool ContainerAddCount(TESContainer& container, TESBoundObject* object, std::int32_t count) noexcept;

	// The form as an object; null when FormBoundObjectCheck fails.
	PLATFORM_API TESBoundObject* FormAsBoundObject(GameForm* form) noexcept;

	// A container placed in the world: its name and its inventory.
	class PLATFORM_API TESObjectCONT : public GameForm, public FullNameComponent, public TESContainer
	{
	public:
		static constexpr FormType kType = FormType::Container;
		TESObjectCONT() noexcept :
			GameForm(kType) {}
		~TESObjectCONT() override;
		FullNameComponent* GetFullName() noexcept override { return this; }
	};
}
