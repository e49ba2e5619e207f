#pragma once
// Keyword tests of the selection: the keywords an instruction names, whether
// a form holds them, and which forms may hold them.
#include <vector>

#include "RE/Components.h"
#include "RE/GameForm.h"
#include "utility/parsing/values.h"
#include "utility/selecting/scan_index.h"

namespace selection
{
	// How a selection reads a form: with `keywordsAlsoOf`, a keyword the other
	// form holds counts as the form's own (an NPC has its race's keywords).
	struct Reading
	{
		KeywordsAlsoOf keywordsAlsoOf = nullptr;
	};

	// The keyword lists a form's keywords are found in; either may be null.
	struct HeldKeywords
	{
		const RE::KeywordList* own = nullptr;
		const RE::KeywordList* also = nullptr;
		[[nodiscard]] bool Contains(const RE::GameForm* keyword) const noexcept;
	};
	HeldKeywords KeywordsHeldBy(RE::GameForm* form, const Reading& reading) noexcept;

	// The entries that name keywords, in order; entries that name nothing or a
	// form of another type are passed over, as the keyword tests do.
	std::vector<const RE::GameForm*> KeywordsOf(const ValueList& identifiers);
	// Every one of `all` held and, when `any` is not empty, one of `any`.
	bool HasKeywords(const HeldKeywords& held, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any) noexcept;
	// One of the keywords held (none when the list is empty).
	bool HasAnyOf(const HeldKeywords& held, const std::vector<const RE::GameForm*>& any) noexcept;
	// Forms that may pass a keyword group with these resolved lists (the
	// flags: whether each list was given).
	Positions KeywordCandidates(ScanIndex& index, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any, bool allGiven, bool anyGiven, KeywordsAlsoOf also);
}
