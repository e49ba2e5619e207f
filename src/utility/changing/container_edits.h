#pragma once
// Edits of an inventory list (containers, NPCs, recipes' required items).
// The edits but replace give the list a new game-heap array of exactly the
// resulting slots, also when nothing matched (remove by count only when it
// removes); the replaced array and the entries taken out stay allocated, left
// to the game. Empty slots and entries without an object are never matched
// and stay where they are.
//
// When the heap has no block for the new array the list is left exactly as it
// was, the result says what was done (nothing), and *noBlock is set; callers
// tell that apart from "nothing matched" by it. *noBlock is cleared otherwise.
#include <cstdint>

#include "RE/Container.h"

// Every entry whose object has the object's FormID gets the ceiling of
// count x multiplier (single precision); a product that is NaN or outside the
// count's range leaves that entry. The number of entries changed.
std::int32_t ContainerMultiplyCount(RE::TESContainer& container, const RE::TESBoundObject* object, float multiplier, bool* noBlock = nullptr);

// Removes the first entry holding exactly this object with exactly this count.
// Only then is the list rebuilt.
bool ContainerRemoveByCount(RE::TESContainer& container, const RE::GameForm* object, std::int32_t count, bool* noBlock = nullptr);

// Removes every slot; true also when the heap had no block.
bool ContainerClear(RE::TESContainer& container, bool* noBlock = nullptr);

// Removes every entry of the object: 1 when any went, else 0.
std::int32_t ContainerRemoveObject(RE::TESContainer& container, const RE::GameForm* object, bool* noBlock = nullptr);

// Removes every entry whose object carries the keyword: 1 when any went, else 0.
std::int32_t ContainerRemoveByKeyword(RE::TESContainer& container, const RE::GameForm* keyword, bool* noBlock = nullptr);

// Whether the entry's object carries the keyword in the keyword list of its
// form type. A form that is not a keyword is carried by nothing.
bool ContainerEntryHasKeyword(const RE::GameForm* keyword, const RE::ContainerObject* entry);

// Every entry of the old object now holds the new one, count and extra kept;
// entries are not merged and the array is kept. False when old or new is null,
// both are the same form, or no entry held the old one.
bool ContainerReplaceObject(RE::TESContainer& container, const RE::GameForm* oldObject, RE::TESBoundObject* newObject);
