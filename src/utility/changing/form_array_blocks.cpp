/*
 * Edits an array of forms in place through the caller's reference, one instruction at a time. Each
 * step works on what the step before left: a form that is both removed and added ends up once, at
 * the back, and a form just added can still be replaced. Identifiers are resolved here, while
 * matching goes by FormID.
 */
#include "utility/changing/form_array_blocks.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "utility/selecting/identifiers.h"

namespace
{
	// The texts are the patchers' constants: spdlog reports one that does not
	// fit its values instead of writing it.
	template <class... Values>
	void Write(const char* text, const FormArrayTarget& target, const Values&... values)
	{
		if (text) {
			spdlog::debug(fmt::runtime(text), target.id, values..., fmt::arg("count", target.forms.size()));
		}
	}

	bool HasID(const RE::GameForm* entry, RE::FormID id) { return entry && entry->formID == id; }

	// Every entry of the form goes, the others keep their order.
	void RemoveEvery(const FormArrayTarget& target, const RE::GameForm* form, const FormArrayLines& lines)
	{
		auto& forms = target.forms;
		const auto size = forms.size();
		RE::BSTArray<RE::GameForm*>::size_type kept = 0;
		std::size_t removed = 0;
		// Kept entries slide down over removed ones in a single pass: taking A out of A, B, A, C
		// writes B to slot 0 and C to slot 1, and kept ends at 2.
		for (RE::BSTArray<RE::GameForm*>::size_type i = 0; i < size; ++i) {
			auto* entry = forms[i];
			if (!HasID(entry, form->formID)) {
				forms[kept++] = entry;
				continue;
			}
			++removed;
			if (lines.removedEach) {
				// The array is not shortened until the loop ends, so the count is worked out here
				// instead of read from it.
				spdlog::debug(fmt::runtime(lines.removedEach), target.id, form->formID, fmt::arg("count", size - removed));
			}
		}
		while (forms.size() > kept) {
			forms.erase(forms.size() - 1);
		}
	}
}

void PatchFormArray(const FormArrayTarget& target, const FormArrayChanges& changes, const FormArrayLines& lines)
{
	if (IsGiven(changes.clear)) {
		target.forms.clear();
		Write(lines.cleared, target);
	}
	for (const auto& identifier : changes.remove) {
		if (const auto* form = ResolveIdentifierToForm(identifier)) {
			RemoveEvery(target, form, lines);
			Write(lines.removed, target, form->formID);
		}
	}
	for (const auto& identifier : changes.add) {
		auto* form = ResolveIdentifierToForm(identifier);
		if (form && target.forms.push_back(form)) {
			Write(lines.added, target, form->formID);
		}
	}
	const auto pairs = std::min(changes.replaceFrom.size(), changes.replaceWith.size());
	// Pairs run in order over the same array, so A to B followed by B to C turns A into C.
	// Identifiers without a partner in the other list are ignored.
	for (std::size_t p = 0; p < pairs; ++p) {
		const auto* from = ResolveIdentifierToForm(changes.replaceFrom[p]);
		auto* with = ResolveIdentifierToForm(changes.replaceWith[p]);
		if (!from || !with) {
			continue;
		}
		for (auto& entry : target.forms) {
			if (HasID(entry, from->formID)) {
				entry = with;
				Write(lines.replacedEach, target, from->formID, with->formID);
			}
		}
	}
}
