/*
 * Edits the keyword arrays of forms and reaches their name, model, equip slot and list parts. A
 * keyword list is a bare pointer with a count: inserting hands both to a heap helper, while
 * erasing closes the gap in place and keeps the order of the rest. The form accessors accept a
 * null form and answer null.
 */
#include <cstring>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "internal.h"

namespace RE
{
	bool KeywordListContains(const KeywordList& list, const GameForm* keyword) noexcept
	{
		// Null is never reported as contained, even if the array holds an empty entry.
		if (!keyword) {
			return false;
		}
		for (std::uint32_t i = 0; i < list.numKeywords; ++i) {
			if (list.keywords[i] == keyword) {
				return true;
			}
		}
		return false;
	}

	bool KeywordListInsert(KeywordList& list, BGSKeyword* keyword) noexcept
	{
		return platform::internal::HeapArrayAppendUnlessPresent(&list.keywords, &list.numKeywords, keyword);
	}

	// An index past the end is ignored. The block keeps its size; only the count drops.
	void KeywordListEraseAt(KeywordList& list, std::uint32_t index) noexcept
	{
		if (index >= list.numKeywords) {
			return;
		}
		// With 5 keywords and index 1, the 3 pointers behind it move down one place. For the last
		// index the size is 0 and nothing moves. The ranges overlap, hence memmove.
		std::memmove(static_cast<void*>(list.keywords + index), list.keywords + index + 1, sizeof(BGSKeyword*) * (list.numKeywords - index - 1));
		--list.numKeywords;
	}

	bool KeywordListErase(KeywordList& list, const GameForm* keyword) noexcept
	{
		for (std::uint32_t i = 0; i < list.numKeywords; ++i) {
			if (list.keywords[i] == keyword) {
				KeywordListEraseAt(list, i);
				return true;
			}
		}
		return false;
	}

	void AlternateTextureRelease(AlternateTextureEntry& entry) noexcept
	{
		entry.name3D.release();
	}

	void ModelPathSet(ModelComponent& model, const char* path)
	{
		model.model = BSFixedString(path);
	}

	const char* ModelPathGet(const ModelComponent& model) noexcept
	{
		return model.model.c_str();
	}

	KeywordList* FormKeywordList(GameForm* form) noexcept { return form ? form->GetKeywordList() : nullptr; }
	FullNameComponent* FormFullName(GameForm* form) noexcept { return form ? form->GetFullName() : nullptr; }
	ModelComponent* FormModel(GameForm* form) noexcept { return form ? form->GetModel() : nullptr; }

	void BoundObjectModelChanged(GameForm* form) noexcept
	{
		if (form) {
			++form->modelChangedCount;
		}
	}

	// False for a null list or when the array cannot take the entry.
	bool FormListAppend(BGSListForm* list, GameForm* form) noexcept
	{
		return list && list->forms.push_back(form);
	}

	BGSEquipSlot* EquipSlotGet(const EquipTypeComponent& component) noexcept { return component.equipSlot; }
	void EquipSlotSet(EquipTypeComponent& component, BGSEquipSlot* slot) noexcept { component.equipSlot = slot; }

	KeywordForm::~KeywordForm() = default;
	BGSProjectile::~BGSProjectile() = default;
	TESAmmo::~TESAmmo() = default;
	BGSListForm::~BGSListForm() = default;
	TESClass::~TESClass() = default;
	TESFaction::~TESFaction() = default;
	BGSPerk::~BGSPerk() = default;
	BGSOutfit::~BGSOutfit() = default;
	BGSHeadPart::~BGSHeadPart() = default;
	BGSColorForm::~BGSColorForm() = default;
}
