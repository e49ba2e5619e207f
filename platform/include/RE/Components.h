#pragma once
#include <cstdint>

#include "RE/BSFixedString.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	class BGSKeyword;
	class BGSTextureSet;

	// The keyword component: a game-heap array of keyword pointers and its count.
	struct PLATFORM_API KeywordList
	{
		BGSKeyword** keywords = nullptr;
		std::uint32_t numKeywords = 0;

		[[nodiscard]] BGSKeyword** begin() const noexcept { return keywords; }
		[[nodiscard]] BGSKeyword** end() const noexcept { return keywords + numKeywords; }
	};

	PLATFORM_API bool KeywordListContains(const KeywordList& list, const GameForm* keyword) noexcept;
	// Appends into a new game-heap array; false when present (or when the heap has no block).
	PLATFORM_API bool KeywordListInsert(KeywordList& list, BGSKeyword* keyword) noexcept;
	// Removes the first occurrence; false when absent.
	PLATFORM_API bool KeywordListErase(KeywordList& list, const GameForm* keyword) noexcept;
	PLATFORM_API void KeywordListEraseAt(KeywordList& list, std::uint32_t index) noexcept;

	struct FullNameComponent
	{
		BSFixedString fullName;
	};

	// One texture swap of a model. Copies share name3D (its count rises).
	struct AlternateTextureEntry
	{
		BGSTextureSet* textureSet = nullptr;
		std::uint32_t index3D = 0;
		BSFixedString name3D;
	};
	static_assert(sizeof(AlternateTextureEntry) == 24);

	// Releases the entry's name3D.
	PLATFORM_API void AlternateTextureRelease(AlternateTextureEntry& entry) noexcept;

	// The model of a record: its path and its alternate-texture list (a plain
	// pointer and count; every change of the count replaces the array).
	struct ModelComponent
	{
		BSFixedString model;
		AlternateTextureEntry* alternateTextures = nullptr;
		std::uint32_t numAlternateTextures = 0;
		// Model addon data (weapons): an opaque game list and its count.
		void* addons = nullptr;
		std::uint16_t numAddons = 0;
	};

	PLATFORM_API void ModelPathSet(ModelComponent& model, const char* path);
	PLATFORM_API const char* ModelPathGet(const ModelComponent& model) noexcept;

	struct ValueComponent
	{
		std::int32_t value = 0;
	};

	struct WeightComponent
	{
		float weight = 0.0F;
	};

	// Bounds of a bound object: minimum and maximum corner.
	struct ObjectBounds
	{
		std::int16_t minX = 0;
		std::int16_t minY = 0;
		std::int16_t minZ = 0;
		std::int16_t maxX = 0;
		std::int16_t maxY = 0;
		std::int16_t maxZ = 0;
	};

	class EnchantmentItem;
	class BGSSoundDescriptorForm;
	class BGSImpactDataSet;
	class BGSMaterialType;
	class BGSEquipSlot;

	struct EnchantableComponent
	{
		EnchantmentItem* formEnchanting = nullptr;
		std::uint16_t amountofEnchantment = 0;
		std::uint16_t castingType = 0;
	};

	struct PickupPutdownSounds
	{
		BGSSoundDescriptorForm* pickupSound = nullptr;
		BGSSoundDescriptorForm* putdownSound = nullptr;
	};

	struct BlockBashData
	{
		BGSImpactDataSet* blockBashImpactDataSet = nullptr;
		BGSMaterialType* altBlockMaterialType = nullptr;
	};

	// The equip-type component: which slot an item takes.
	struct EquipTypeComponent
	{
		BGSEquipSlot* equipSlot = nullptr;
	};
	PLATFORM_API BGSEquipSlot* EquipSlotGet(const EquipTypeComponent& component) noexcept;
	PLATFORM_API void EquipSlotSet(EquipTypeComponent& component, BGSEquipSlot* slot) noexcept;

	struct DescriptionComponent
	{
		BSFixedString description;
		// Where the description stands in its plugin; copied with it.
		std::uint32_t descriptionChunkOffset = 0;
	};

	// The component of a form by its type; null when the type has none.
	PLATFORM_API KeywordList* FormKeywordList(GameForm* form) noexcept;
	PLATFORM_API FullNameComponent* FormFullName(GameForm* form) noexcept;
	PLATFORM_API ModelComponent* FormModel(GameForm* form) noexcept;

	// Tells the game that a bound object's model changed.
	PLATFORM_API void BoundObjectModelChanged(GameForm* form) noexcept;
}
