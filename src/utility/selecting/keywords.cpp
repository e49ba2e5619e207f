/*
 * Resolves the keywords an instruction names and tests them against up to two lists of a form: its
 * own and, when the reading supplies another form, that form's. The same resolved lists can be put
 * to the scan index, which answers with the positions worth testing. Those positions may include
 * forms that fail, so the answer narrows a scan but does not replace the per-form test.
 */
#include "utility/selecting/keywords.h"

#include "utility/selecting/identifiers.h"

namespace selection
{
	bool HeldKeywords::Contains(const RE::GameForm* keyword) const noexcept
	{
		return (own && RE::KeywordListContains(*own, keyword)) || (also && RE::KeywordListContains(*also, keyword));
	}

	HeldKeywords KeywordsHeldBy(RE::GameForm* form, const Reading& reading) noexcept
	{
		HeldKeywords held{ form->GetKeywordList(), nullptr };
		if (reading.keywordsAlsoOf) {
			if (const auto* other = reading.keywordsAlsoOf(*form)) {
				held.also = const_cast<RE::GameForm*>(other)->GetKeywordList();
			}
		}
		return held;
	}

	std::vector<const RE::GameForm*> KeywordsOf(const ValueList& identifiers)
	{
		std::vector<const RE::GameForm*> keywords;
		for (const auto& id : identifiers) {
			const auto* form = ResolveIdentifierToForm(id);
			if (form && form->Is(RE::FormType::Keyword)) {
				keywords.push_back(form);
			}
		}
		return keywords;
	}

	bool HasKeywords(const HeldKeywords& held, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any) noexcept
	{
		for (const auto* keyword : all) {
			if (!held.Contains(keyword)) {
				return false;
			}
		}
		return any.empty() || HasAnyOf(held, any);
	}

	bool HasAnyOf(const HeldKeywords& held, const std::vector<const RE::GameForm*>& any) noexcept
	{
		for (const auto* keyword : any) {
			if (held.Contains(keyword)) {
				return true;
			}
		}
		return false;
	}

	Positions KeywordCandidates(ScanIndex& index, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any, bool allGiven, bool anyGiven, KeywordsAlsoOf also)
	{
		if ((allGiven && all.empty()) || (anyGiven && any.empty())) {
			return {};  // the group never holds
		}
		Positions out;
		// When both lists name keywords, only `all` narrows. A form with none of the `any`
		// keywords can still be in the answer, and telling it apart is left to HasKeywords.
		if (!all.empty()) {
			out = index.Holding(all.front(), also);
			for (std::size_t k = 1; k < all.size() && !out.empty(); ++k) {
				out = Intersection(out, index.Holding(all[k], also));
			}
		} else {
			for (const auto* keyword : any) {
				out = Union(out, index.Holding(keyword, also));
			}
		}
		return out;
	}
}
