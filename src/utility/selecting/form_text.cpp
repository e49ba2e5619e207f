/*
 * Lower-cases the form texts that filters search and tests needles against them. LowerEditorID
 * keeps provider-served IDs in a per-thread table indexed by scan position, but only for the form
 * under scanCursor; other texts are read anew on each call. EndScan resets the cursor, and drops
 * the table once no WalkScope is open.
 */
#include "utility/selecting/form_text.h"

#include "utility/reading/text.h"
#include "utility/selecting/identifiers.h"
#include "utility/selecting/scan_index.h"

namespace selection
{
	namespace
	{
		// What a scan keeps of a form, by the form's place in the scanned array.
		struct Kept
		{
			const RE::GameForm* form = nullptr;
			bool fixed = false;  // the editor ID is the provider's
			std::string lowerEditorID;
		};
		thread_local std::vector<Kept> t_kept;
		thread_local int t_openWalks = 0;

		const std::string& Lowered(std::string text)
		{
			// LowerEditorID and LowerFullName can both return this buffer, so a caller needing
			// both texts at once must copy the first.
			thread_local std::string lowered;
			lowered = std::move(text);
			LowercaseInPlace(lowered.begin(), lowered.end(), lowered.begin());
			return lowered;
		}
	}

	const std::string& LowerEditorID(const RE::GameForm* form)
	{
		const ScanCursor at = scanCursor;
		if (form && form == at.form) {
			if (at.position >= t_kept.size()) {
				t_kept.resize(at.position + 1);
			}
			Kept& kept = t_kept[at.position];
			// Another array scanned during the same walk can put a different form at this place,
			// so the position alone does not prove a hit.
			if (kept.form != form) {
				kept.form = form;
				kept.fixed = !RE::FormTypeKeepsEditorID(form->formType);
				kept.lowerEditorID = kept.fixed ? LowercaseCopy(EditorIDOfForm(form)) : std::string();
			}
			if (kept.fixed) {
				return kept.lowerEditorID;
			}
		}
		return Lowered(EditorIDOfForm(form));
	}

	const std::string& LowerFullName(const RE::GameForm* form)
	{
		return Lowered(RE::FormDisplayName(form));
	}

	std::vector<std::string> LowerAll(const std::vector<std::string>& needles)
	{
		std::vector<std::string> out;
		out.reserve(needles.size());
		for (const auto& n : needles) {
			out.push_back(LowercaseCopy(n));
		}
		return out;
	}

	bool ContainsNeedle(const std::string& lowerText, const std::string& lowerNeedle)
	{
		return lowerText.find(lowerNeedle) != std::string::npos;
	}

	bool NeedlesFound(const std::string& lowerText, const std::vector<std::string>& all, const std::vector<std::string>& any)
	{
		for (const auto& needle : all) {
			if (!ContainsNeedle(lowerText, needle)) {
				return false;
			}
		}
		// AnyNeedleFound is false for an empty list, so an empty `any` must pass here.
		return any.empty() || AnyNeedleFound(lowerText, any);
	}

	bool AnyNeedleFound(const std::string& lowerText, const std::vector<std::string>& needles)
	{
		for (const auto& needle : needles) {
			if (ContainsNeedle(lowerText, needle)) {
				return true;
			}
		}
		return false;
	}

	void EndScan()
	{
		scanCursor = {};
		if (t_openWalks == 0) {
			// The swap releases the capacity, which clear() would keep.
			std::vector<Kept>().swap(t_kept);
			ForgetScanIndexes();
		}
	}

	WalkScope::WalkScope() noexcept
	{
		++t_openWalks;
	}

	WalkScope::~WalkScope()
	{
		// With nested scopes, only the outermost (1 to 0) forgets.
		if (--t_openWalks == 0) {
			EndScan();
		}
	}
}
