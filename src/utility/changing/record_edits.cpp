/*
 * Edits the arrays and fields of model, keyword, effect and class records. A texture or keyword
 * list that gets new contents is built as a fresh block on the game heap and swapped in only once
 * it is filled, so a failed allocation leaves the record as it was, and a model that shares the
 * old array through CopyModel sees no change. The last two functions are plain arithmetic and
 * touch no record.
 */
#include "utility/changing/record_edits.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace
{
	using Entry = RE::AlternateTextureEntry;

	// Truncation toward zero; shares outside the 32-bit range (only with weights
	// no record holds) saturate instead of being undefined.
	std::int32_t SaturatingTruncate(float v)
	{
		// Only NaN differs from itself. Both range tests below are false for it, so without this
		// it would reach the cast, which is undefined for NaN.
		if (!(v == v)) {
			return 0;
		}
		// INT32_MAX has no exact float, so the upper bound is 2^31 itself; -2^31 is exact and
		// still casts, hence the strict test below.
		if (v >= 2147483648.0F) {
			return INT32_MAX;
		}
		if (v < -2147483648.0F) {
			return INT32_MIN;
		}
		return static_cast<std::int32_t>(v);
	}

	Entry* AllocateEntries(std::size_t n)
	{
		// Raw storage: callers construct each entry with placement new.
		return static_cast<Entry*>(RE::GameHeapAllocate(sizeof(Entry) * n));
	}
}

bool AddAlternateTexture(RE::ModelComponent* model, RE::AlternateTextureEntry entry)
{
	if (!model) {
		return false;
	}
	const std::uint32_t n = model->numAlternateTextures;
	Entry* block = AllocateEntries(n + 1);
	if (!block) {
		return false;
	}
	// Copies share the names with the old array, which keeps its references.
	for (std::uint32_t i = 0; i < n; ++i) {
		new (&block[i]) Entry(model->alternateTextures[i]);
	}
	new (&block[n]) Entry(entry);
	// Stability puts the new entry after those of equal index: 0, 2, 5 plus a new 2 gives 0, 2, 2,
	// 5 with the new one third.
	std::stable_sort(block, block + n + 1, [](const Entry& a, const Entry& b) { return a.index3D < b.index3D; });
	model->alternateTextures = block;
	model->numAlternateTextures = n + 1;
	return true;
}

void ClearAlternateTextures(RE::ModelComponent* model)
{
	if (model && model->numAlternateTextures != 0) {
		model->alternateTextures = nullptr;
		model->numAlternateTextures = 0;
	}
}

bool RemoveAlternateTextures(RE::ModelComponent* model, const RE::GameForm* textureSet)
{
	if (!model || !model->alternateTextures || model->numAlternateTextures == 0) {
		return false;
	}
	const auto* begin = model->alternateTextures;
	const auto* end = begin + model->numAlternateTextures;
	// Counting first sizes the block exactly and lets a call without a match return before
	// allocating.
	const auto kept = static_cast<std::uint32_t>(std::count_if(begin, end, [textureSet](const Entry& e) { return e.textureSet != textureSet; }));
	if (kept == model->numAlternateTextures) {
		return false;
	}
	// An emptied list needs no block, so this removal cannot fail for lack of memory.
	if (kept == 0) {
		model->alternateTextures = nullptr;
		model->numAlternateTextures = 0;
		return true;
	}
	Entry* block = AllocateEntries(kept);
	if (!block) {
		return false;
	}
	std::uint32_t n = 0;
	for (const auto* e = begin; e != end; ++e) {
		if (e->textureSet != textureSet) {
			new (&block[n++]) Entry(*e);
		}
	}
	model->alternateTextures = block;
	model->numAlternateTextures = kept;
	return true;
}

bool HasAlternateTexture(const RE::ModelComponent* model, const RE::GameForm* textureSet)
{
	if (!model || !model->alternateTextures || model->numAlternateTextures == 0) {
		return false;
	}
	const auto* begin = model->alternateTextures;
	return std::any_of(begin, begin + model->numAlternateTextures, [textureSet](const Entry& e) { return e.textureSet == textureSet; });
}

bool CopyKeywordList(RE::KeywordList& to, const RE::KeywordList& from)
{
	const std::uint32_t n = from.numKeywords;
	RE::BGSKeyword** block = nullptr;
	if (n != 0) {
		block = static_cast<RE::BGSKeyword**>(RE::GameHeapAllocate(sizeof(RE::BGSKeyword*) * n));
		if (!block) {
			return false;
		}
		// Only the pointers are copied; both lists refer to the same keyword forms.
		std::copy_n(from.keywords, n, block);
	}
	to.keywords = block;
	to.numKeywords = n;
	return true;
}

void CopyModel(RE::ModelComponent& to, const RE::ModelComponent& from, bool alternateTextures)
{
	RE::FixedStringCopy(to.model, from.model);
	to.addons = from.addons;
	to.numAddons = from.numAddons;
	if (alternateTextures) {
		to.alternateTextures = from.alternateTextures;
		to.numAlternateTextures = from.numAlternateTextures;
	}
}

void MoveEffectToFront(RE::BSTArray<RE::Effect*>& effects, const RE::Effect* effect)
{
	if (!effect || !effect->baseEffect) {
		return;
	}
	// Matching goes by the base effect's form ID, so the entry moved need not be `effect` itself.
	const RE::FormID base = effect->baseEffect->formID;
	for (std::uint32_t i = 0; i < effects.size(); ++i) {
		if (effects[i] && effects[i]->baseEffect && effects[i]->baseEffect->formID == base) {
			// The entries before it shift back by one and keep their order: A, B, C, D with i = 2
			// becomes C, A, B, D.
			std::rotate(effects.begin(), effects.begin() + i, effects.begin() + i + 1);
			return;
		}
	}
}

RE::TESClass* CloneClass(const RE::TESClass* source)
{
	if (!source) {
		return nullptr;
	}
	auto* clone = static_cast<RE::TESClass*>(RE::CreateFormOfType(RE::FormType::Class));
	if (!clone) {
		return nullptr;
	}
	// The whole copy below brings the source's form ID along, so the clone's own is kept here and
	// put back afterwards.
	const RE::FormID id = clone->formID;
	// A whole copy; the strings are shared through the pool's counts, so either
	// class can later release its own.
	*clone = *source;
	clone->formID = id;
	return clone;
}

std::uint32_t SlotMaskFromIndex(std::uint32_t index)
{
	// Shifting a 32-bit value by 32 or more is undefined, hence the test.
	return index < 32 ? (1U << index) : 0U;
}

std::array<std::int32_t, 3> SplitLevelUpPoints(std::int32_t level, std::int32_t w0, std::int32_t w1, std::int32_t w2, std::int32_t pointsPerLevel)
{
	// 32-bit wrap-around as the game's arithmetic has it, without signed overflow.
	const auto total = static_cast<std::int32_t>((static_cast<std::uint32_t>(level) - 1U) * static_cast<std::uint32_t>(pointsPerLevel));
	float sum = static_cast<float>(w1) + static_cast<float>(w0);
	sum = sum + static_cast<float>(w2);
	float f0 = static_cast<float>(w0);
	float f2 = static_cast<float>(w2);
	// Weights that sum to zero would divide by zero; equal thirds are used instead.
	if (sum == 0.0F) {
		f0 = 1.0F;
		f2 = 1.0F;
		sum = 3.0F;
	}
	const float t = static_cast<float>(total);
	const float share2 = (t * f2) / sum;
	const float share0 = (t * f0) / sum;
	const std::int32_t r2 = SaturatingTruncate(share2);
	const std::int32_t r0 = SaturatingTruncate(share0);
	// Taking the remainder keeps the points lost to truncation: level 5 at 2 points with equal
	// weights gives a total of 8, outer shares of 2 and a middle of 4.
	const auto r1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) - static_cast<std::uint32_t>(r2) - static_cast<std::uint32_t>(r0));
	return { r0, r1, r2 };
}
