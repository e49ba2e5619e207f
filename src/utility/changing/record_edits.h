#pragma once
// Small edits several patchers make on game records. Arrays that change size
// are rebuilt on the game heap; the replaced ones are left to the game.
#include <array>
#include <cstdint>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/Magic.h"

// Adds an entry, keeping the list sorted by 3D index (stable). False, and the
// list unchanged, when the heap has no block.
bool AddAlternateTexture(RE::ModelComponent* model, RE::AlternateTextureEntry entry);
void ClearAlternateTextures(RE::ModelComponent* model);
// True when at least one entry of the texture set was removed.
bool RemoveAlternateTextures(RE::ModelComponent* model, const RE::GameForm* textureSet);
bool HasAlternateTexture(const RE::ModelComponent* model, const RE::GameForm* textureSet);

// Gives `to` its own array holding the keywords of `from`, in order, so that a
// later edit of either list leaves the other intact (the replaced array is left
// to the game). False, and `to` unchanged, when the heap has no block.
bool CopyKeywordList(RE::KeywordList& to, const RE::KeywordList& from);

// Copies a model: the path shared through the string pool, the addon data
// taken over, and with `alternateTextures` the alternate-texture list too
// (both models then use the same array, which no edit changes in place).
void CopyModel(RE::ModelComponent& to, const RE::ModelComponent& from, bool alternateTextures);

// Moves the first effect with the given effect's base effect to the front.
void MoveEffectToFront(RE::BSTArray<RE::Effect*>& effects, const RE::Effect* effect);

// A new class form holding a copy of the source class; null when the game makes no form.
RE::TESClass* CloneClass(const RE::TESClass* source);

// 1 << index for 0 to 31, else 0.
std::uint32_t SlotMaskFromIndex(std::uint32_t index);

// Level-up points split by three weights; the middle share takes the rest.
std::array<std::int32_t, 3> SplitLevelUpPoints(std::int32_t level, std::int32_t w0, std::int32_t w1, std::int32_t w2, std::int32_t pointsPerLevel);
