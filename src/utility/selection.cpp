/*
 * Turns the identifiers and texts of a selection's filters into forms, FormIDs and lower-cased
 * needles, tests forms against them, and keeps the per-thread caches that make repeated scans
 * cheap. ScanIndex answers with candidate positions from parts built on first use, and Patching
 * and Patched must bracket each patch so that gained keywords reach later answers. Lower-cased
 * editor IDs are kept by scan position and found through scanCursor. Both caches live until
 * EndScan runs with no WalkScope open on the thread.
 */
#include "utility/selection.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "RE/Forms.h"
#include "utility/extractors.h"

namespace selection
{
	// Nothing is dropped: the result lines up with the identifiers by position, and an unresolved
	// one stays as a null entry.
	std::vector<RE::GameForm*> ResolveAll(const ValueList& identifiers)
	{
		std::vector<RE::GameForm*> out;
		out.reserve(identifiers.size());
		for (const auto& id : identifiers) {
			out.push_back(ResolveIdentifierToForm(id));
		}
		return out;
	}

	// Unlike ResolveAll, this drops identifiers that resolve to nothing or to another type, so the
	// result may be shorter than the input, or empty.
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

	// Compares bytes as they are, so both arguments must already be lower-cased. An empty needle
	// is found in every text.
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
		// A slot is trusted only while its `form` matches the form asked for, since scans of
		// different arrays share the same positions.
		thread_local std::vector<Kept> t_kept;
		// Counts nested WalkScopes; the caches may be dropped only at zero.
		thread_local int t_openWalks = 0;
		thread_local std::unordered_map<RE::FormType, ScanIndex> t_indexes;

		// The result lives in one buffer per thread, and the next call overwrites it. A caller
		// that needs two such texts at once must copy the first.
		const std::string& Lowered(std::string text)
		{
			thread_local std::string lowered;
			lowered = std::move(text);
			LowercaseInPlace(lowered.begin(), lowered.end(), lowered.begin());
			return lowered;
		}
	}

	// Only the form under the scan cursor uses the kept text; any other form is read and lowered
	// anew. Use the reference before the next call, which may move the slots or overwrite the
	// shared buffer.
	const std::string& LowerEditorID(const RE::GameForm* form)
	{
		const ScanCursor at = scanCursor;
		if (form && form == at.form) {
			// With no slots yet, position 9 makes ten; the nine before it hold a null form and are
			// filled when their own turn comes.
			if (at.position >= t_kept.size()) {
				t_kept.resize(at.position + 1);
			}
			Kept& kept = t_kept[at.position];
			if (kept.form != form) {
				kept.form = form;
				// For a type whose forms keep their own editor ID, nothing is stored and the text
				// is read again at each call.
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
			// Swapping with an empty vector gives the memory back, which clear() would not do.
			std::vector<Kept>().swap(t_kept);
			// Destroys the indexes, so a reference obtained from For must not be used after this.
			t_indexes.clear();
		}
	}

	WalkScope::WalkScope() noexcept
	{
		++t_openWalks;
	}

	WalkScope::~WalkScope()
	{
		// The count drops before the call because EndScan itself checks that it is zero.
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

	// Every keyword of `all` and, unless `any` is empty, at least one of `any`. A form without a
	// keyword list passes only when both are empty.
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

	// An empty `any` gives false here, whereas HasKeywords treats it as no condition.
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

	// False for an empty list, while AllPluginsLoaded is true for one.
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

	// Both inputs must be ascending, as std::set_union requires: {1, 4} and {4, 7} give {1, 4, 7}.
	Positions Union(const Positions& a, const Positions& b)
	{
		Positions out;
		out.reserve(a.size() + b.size());
		std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
		return out;
	}

	Positions Intersection(const Positions& a, const Positions& b)
	{
		Positions out;
		std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
		return out;
	}

	ScanIndex& ScanIndex::For(RE::FormType type, const std::vector<RE::GameForm*>& forms)
	{
		ScanIndex& index = t_indexes[type];
		index.Attach(forms);
		return index;
	}

	void ScanIndex::Attach(const std::vector<RE::GameForm*>& forms)
	{
		scanned_ = forms.size();
		// The size test must come first, because std::equal reads as many entries of `forms` as
		// are indexed. With 100 indexed and 103 scanned, an equal beginning keeps the index and
		// leaves positions 100 to 102 as the tail.
		if (attached_ && forms.size() >= indexed_.size() && std::equal(indexed_.begin(), indexed_.end(), forms.begin())) {
			return;
		}
		*this = ScanIndex();
		attached_ = true;
		indexed_ = forms;
		// Set again because the reset above cleared it.
		scanned_ = forms.size();
	}

	// Tail positions exceed every indexed one, so appending them keeps the order ascending.
	Positions ScanIndex::WithTail(Positions positions) const
	{
		for (std::size_t at = indexed_.size(); at < scanned_; ++at) {
			positions.push_back(static_cast<std::uint32_t>(at));
		}
		return positions;
	}

	Positions ScanIndex::DefinedBy(const ValueList& names)
	{
		if (!byPluginBuilt_) {
			for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
				if (indexed_[at]) {
					byPlugin_[RE::FormSourceFile(indexed_[at], 0)].push_back(at);
				}
			}
			byPluginBuilt_ = true;
		}
		Positions out;
		for (const auto& [file, positions] : byPlugin_) {
			if (!file) {
				continue;
			}
			const auto& fileName = file->fileName;
			if (std::find(names.begin(), names.end(), fileName) != names.end()) {
				out.insert(out.end(), positions.begin(), positions.end());
			}
		}
		// The map yields plugins in no fixed order. Each position stands under one plugin, so
		// sorting is enough to restore the order without repeats.
		std::sort(out.begin(), out.end());
		return WithTail(std::move(out));
	}

	void ScanIndex::BuildKeywordIndex()
	{
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			auto* form = indexed_[at];
			if (!form) {
				continue;
			}
			positionOf_.emplace(form, at);
			if (const auto* list = form->GetKeywordList(); list && list->keywords) {
				for (std::uint32_t k = 0; k < list->numKeywords; ++k) {
					auto& positions = byKeyword_[list->keywords[k]];
					// Positions are visited in ascending order, so a keyword listed twice by one
					// form can only repeat the last entry.
					if (positions.empty() || positions.back() != at) {
						positions.push_back(at);
					}
				}
			}
		}
		byKeywordBuilt_ = true;
	}

	Positions ScanIndex::Holding(const RE::GameForm* keyword)
	{
		if (!byKeywordBuilt_) {
			BuildKeywordIndex();
		}
		Positions out;
		if (const auto it = byKeyword_.find(keyword); it != byKeyword_.end()) {
			out = it->second;
		}
		if (const auto it = gained_.find(keyword); it != gained_.end()) {
			Positions gained = it->second;
			std::sort(gained.begin(), gained.end());
			out = Union(out, gained);
		}
		return WithTail(std::move(out));
	}

	// Copies the keywords, since a patch may change the list in place and leave Patched nothing to
	// compare with.
	void ScanIndex::Patching(RE::GameForm* form)
	{
		before_.clear();
		if (!byKeywordBuilt_) {
			return;
		}
		if (const auto* list = form->GetKeywordList(); list && list->keywords) {
			before_.assign(list->keywords, list->keywords + list->numKeywords);
		}
	}

	void ScanIndex::Patched(RE::GameForm* form)
	{
		if (!byKeywordBuilt_) {
			return;  // built later from the forms as they are then
		}
		const auto* list = form->GetKeywordList();
		if (!list || !list->keywords) {
			return;
		}
		// Most patches leave the keywords as they were.
		if (list->numKeywords == before_.size() && std::equal(before_.begin(), before_.end(), list->keywords)) {
			return;
		}
		const auto it = positionOf_.find(form);
		if (it == positionOf_.end()) {
			return;  // beyond the index: always a candidate
		}
		const std::uint32_t at = it->second;
		for (std::uint32_t k = 0; k < list->numKeywords; ++k) {
			const auto* keyword = list->keywords[k];
			// These lists are never changed after the build, so they stay sorted for the binary
			// search. A keyword removed and later added back is found here and not recorded twice.
			if (const auto held = byKeyword_.find(keyword);
				held != byKeyword_.end() && std::binary_search(held->second.begin(), held->second.end(), at)) {
				continue;
			}
			auto& gained = gained_[keyword];
			if (std::find(gained.begin(), gained.end(), at) == gained.end()) {
				gained.push_back(at);
			}
		}
	}

	Positions KeywordCandidates(ScanIndex& index, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any, bool allGiven, bool anyGiven)
	{
		if ((allGiven && all.empty()) || (anyGiven && any.empty())) {
			return {};  // the group never holds
		}
		Positions out;
		// When `all` has keywords, `any` is ignored: the answer may be too wide, never too narrow,
		// and the filter still tests `any`.
		if (!all.empty()) {
			out = index.Holding(all.front());
			for (std::size_t k = 1; k < all.size() && !out.empty(); ++k) {
				out = Intersection(out, index.Holding(all[k]));
			}
		} else {
			for (const auto* keyword : any) {
				out = Union(out, index.Holding(keyword));
			}
		}
		return out;
	}
}
