#include "utility/selection.h"

#include <algorithm>
#include <atomic>

#include "utility/extractors.h"

namespace selection
{
	std::vector<RE::GameForm*> ResolveAll(const ValueList& identifiers)
	{
		std::vector<RE::GameForm*> out;
		out.reserve(identifiers.size());
		for (const auto& id : identifiers) {
			out.push_back(ResolveIdentifierToForm(id));
		}
		return out;
	}

	std::vector<RE::FormID> FormIDsOfType(const ValueList& identifiers, RE::FormType type)
	{
		std::vector<RE::FormID> ids;
		for (const auto& id : identifiers) {
			const auto* form = ResolveIdentifierToForm(id);
			if (form && form->Is(type)) {
				ids.push_back(form->formID);
			}
		}
		return ids;
	}

	bool ContainsID(const std::vector<RE::FormID>& ids, RE::FormID id)
	{
		return std::find(ids.begin(), ids.end(), id) != ids.end();
	}

	std::vector<std::string> LowerAll(const ValueList& needles)
	{
		std::vector<std::string> out;
		out.reserve(needles.size());
		for (const auto& n : needles) {
			out.push_back(LowercaseCopy(n));
		}
		return out;
	}

	bool ContainsNeedle(const std::string& lowerEditorID, const std::string& lowerNeedle)
	{
		return lowerEditorID.find(lowerNeedle) != std::string::npos;
	}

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

	void EndScan()
	{
		scanCursor = {};
		if (t_openWalks == 0) {
			std::vector<Kept>().swap(t_kept);
		}
	}

	WalkScope::WalkScope() noexcept
	{
		++t_openWalks;
	}

	WalkScope::~WalkScope()
	{
		if (--t_openWalks == 0) {
			EndScan();
		}
	}

	const std::string* ModName(const RE::GameForm* form)
	{
		const auto* file = RE::FormSourceFile(form, 0);
		return file ? &file->fileName : nullptr;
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

	bool HasKeywords(const RE::KeywordList* keywords, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any) noexcept
	{
		if (!keywords) {
			return all.empty() && any.empty();
		}
		for (const auto* keyword : all) {
			if (!RE::KeywordListContains(*keywords, keyword)) {
				return false;
			}
		}
		return any.empty() || HasAnyOf(keywords, any);
	}

	bool HasAnyOf(const RE::KeywordList* keywords, const std::vector<const RE::GameForm*>& any) noexcept
	{
		if (!keywords) {
			return false;
		}
		for (const auto* keyword : any) {
			if (RE::KeywordListContains(*keywords, keyword)) {
				return true;
			}
		}
		return false;
	}

	bool EditorIDPasses(const std::string& lowerEditorID, const std::vector<std::string>& all, const std::vector<std::string>& any)
	{
		for (const auto& needle : all) {
			if (!ContainsNeedle(lowerEditorID, needle)) {
				return false;
			}
		}
		return any.empty() || AnyNeedleFound(lowerEditorID, any);
	}

	bool AnyNeedleFound(const std::string& lowerEditorID, const std::vector<std::string>& needles)
	{
		for (const auto& needle : needles) {
			if (ContainsNeedle(lowerEditorID, needle)) {
				return true;
			}
		}
		return false;
	}

	bool AnyPluginLoaded(const ValueList& plugins)
	{
		for (const auto& p : plugins) {
			if (IsPluginLoaded(p)) {
				return true;
			}
		}
		return false;
	}

	bool AllPluginsLoaded(const ValueList& plugins)
	{
		for (const auto& p : plugins) {
			if (!IsPluginLoaded(p)) {
				return false;
			}
		}
		return true;
	}

	namespace
	{
		std::atomic<bool> g_preparePerForm{ false };
	}

	void SetPreparePerForm(bool perForm) noexcept
	{
		g_preparePerForm.store(perForm, std::memory_order_relaxed);
	}

	bool PreparePerForm() noexcept
	{
		return g_preparePerForm.load(std::memory_order_relaxed);
	}
}
