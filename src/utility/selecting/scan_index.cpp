#include "utility/selecting/scan_index.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "RE/Components.h"
#include "RE/Forms.h"

namespace selection
{
	namespace
	{
		thread_local std::unordered_map<RE::FormType, ScanIndex> t_indexes;

		// The keywords of a form's own list, in order.
		template <class Visit>
		void ForEachKeyword(const RE::GameForm* form, Visit&& visit)
		{
			if (!form) {
				return;
			}
			// The index reads keyword lists only; the form itself is not changed.
			const auto* list = const_cast<RE::GameForm*>(form)->GetKeywordList();
			if (list && list->keywords) {
				for (std::uint32_t k = 0; k < list->numKeywords; ++k) {
					visit(list->keywords[k]);
				}
			}
		}

		void AddPosition(std::unordered_map<const RE::GameForm*, Positions>& map, const RE::GameForm* keyword, std::uint32_t at)
		{
			auto& positions = map[keyword];
			if (positions.empty() || positions.back() != at) {
				positions.push_back(at);
			}
		}

		// Into an unsorted list of positions, once.
		void AddGained(std::unordered_map<const RE::GameForm*, Positions>& gained, const RE::GameForm* keyword, std::uint32_t at)
		{
			auto& positions = gained[keyword];
			if (std::find(positions.begin(), positions.end(), at) == positions.end()) {
				positions.push_back(at);
			}
		}

		Positions Sorted(Positions positions)
		{
			std::sort(positions.begin(), positions.end());
			return positions;
		}

		const Positions* Find(const std::unordered_map<const RE::GameForm*, Positions>& map, const RE::GameForm* keyword)
		{
			const auto it = map.find(keyword);
			return it == map.end() ? nullptr : &it->second;
		}
	}

	Positions Union(const Positions& a, const Positions& b)
	{
		assert(Ascending(a) && Ascending(b) && "positions are ascending");
		Positions out;
		out.reserve(a.size() + b.size());
		std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
		return out;
	}

	Positions Intersection(const Positions& a, const Positions& b)
	{
		assert(Ascending(a) && Ascending(b) && "positions are ascending");
		Positions out;
		std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
		return out;
	}

	bool Ascending(const Positions& positions) noexcept
	{
		return std::adjacent_find(positions.begin(), positions.end(), [](std::uint32_t a, std::uint32_t b) { return a >= b; }) ==
		       positions.end();
	}

	ScanIndex& ScanIndex::For(RE::FormType type, const std::vector<RE::GameForm*>& forms)
	{
		ScanIndex& index = t_indexes[type];
		index.Attach(forms);
		return index;
	}

	ScanIndex& ScanIndex::Of(RE::FormType type)
	{
		return t_indexes[type];
	}

	void ForgetScanIndexes()
	{
		t_indexes.clear();
	}

	void ScanIndex::Attach(const std::vector<RE::GameForm*>& forms)
	{
		scanned_ = forms.size();
		if (attached_ && forms.size() >= indexed_.size() && std::equal(indexed_.begin(), indexed_.end(), forms.begin())) {
			return;
		}
		*this = ScanIndex();
		attached_ = true;
		indexed_ = forms;
		scanned_ = forms.size();
	}

	Positions ScanIndex::WithTail(Positions positions) const
	{
		assert(Ascending(positions) && "an answer is ascending before the tail");
		assert((positions.empty() || positions.back() < indexed_.size()) && "answers of the index lie within it");
		for (std::size_t at = indexed_.size(); at < scanned_; ++at) {
			positions.push_back(static_cast<std::uint32_t>(at));
		}
		return positions;
	}

	Positions ScanIndex::DefinedBy(const std::vector<std::string>& names)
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
			if (file && std::find(names.begin(), names.end(), file->fileName) != names.end()) {
				out.insert(out.end(), positions.begin(), positions.end());
			}
		}
		return WithTail(Sorted(std::move(out)));
	}

	Positions ScanIndex::WithFormIDs(const std::vector<RE::FormID>& ids)
	{
		if (!byFormIDBuilt_) {
			for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
				if (indexed_[at]) {
					byFormID_[indexed_[at]->formID].push_back(at);
				}
			}
			byFormIDBuilt_ = true;
		}
		Positions out;
		for (const auto id : ids) {
			if (const auto it = byFormID_.find(id); it != byFormID_.end()) {
				out = Union(out, it->second);
			}
		}
		return WithTail(std::move(out));
	}

	Positions ScanIndex::Nulls()
	{
		Positions out;
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			if (!indexed_[at]) {
				out.push_back(at);
			}
		}
		return WithTail(std::move(out));
	}

	void ScanIndex::BuildKeywordIndex()
	{
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			const auto* form = indexed_[at];
			if (!form) {
				continue;
			}
			positionOf_.emplace(form, at);
			ForEachKeyword(form, [&](const RE::GameForm* keyword) { AddPosition(byKeyword_, keyword, at); });
		}
		byKeywordBuilt_ = true;
		CheckInvariants();
	}

	ScanIndex::Borrowed& ScanIndex::BorrowedFor(KeywordsAlsoOf also)
	{
		if (!byKeywordBuilt_) {
			BuildKeywordIndex();
		}
		if (const auto it = borrowed_.find(also); it != borrowed_.end()) {
			return it->second;
		}
		Borrowed& borrowed = borrowed_[also];
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			if (const auto* form = indexed_[at]) {
				ForEachKeyword(also(*form), [&](const RE::GameForm* keyword) { AddPosition(borrowed.byKeyword, keyword, at); });
			}
		}
		return borrowed;
	}

	Positions ScanIndex::Holding(const RE::GameForm* keyword, KeywordsAlsoOf also)
	{
		if (!byKeywordBuilt_) {
			BuildKeywordIndex();
		}
		Positions out;
		if (const auto* held = Find(byKeyword_, keyword)) {
			out = *held;
		}
		if (const auto* gained = Find(gained_, keyword)) {
			out = Union(out, Sorted(*gained));
		}
		if (also) {
			Borrowed& borrowed = BorrowedFor(also);
			if (const auto* held = Find(borrowed.byKeyword, keyword)) {
				out = Union(out, *held);
			}
			if (const auto* gained = Find(borrowed.gained, keyword)) {
				out = Union(out, Sorted(*gained));
			}
		}
		return WithTail(std::move(out));
	}

	void ScanIndex::Patching(const RE::GameForm* form)
	{
		before_.clear();
		otherBefore_.clear();
		if (!byKeywordBuilt_) {
			return;
		}
		ForEachKeyword(form, [&](const RE::GameForm* keyword) { before_.push_back(keyword); });
		for (const auto& [also, borrowed] : borrowed_) {
			otherBefore_.emplace_back(also, also(*form));
		}
	}

	void ScanIndex::Patched(const RE::GameForm* form)
	{
		if (!byKeywordBuilt_) {
			return;  // built later from the forms as they are then
		}
		const auto it = positionOf_.find(form);
		if (it == positionOf_.end()) {
			return;  // beyond the index: always a candidate
		}
		const std::uint32_t at = it->second;
		// Most patches leave the keywords as they were.
		std::vector<const RE::GameForm*> now;
		ForEachKeyword(form, [&](const RE::GameForm* keyword) { now.push_back(keyword); });
		if (now != before_) {
			for (const auto* keyword : now) {
				if (const auto* held = Find(byKeyword_, keyword); held && std::binary_search(held->begin(), held->end(), at)) {
					continue;
				}
				AddGained(gained_, keyword, at);
			}
		}
		// A form that now borrows from another form holds that form's keywords.
		for (const auto& [also, before] : otherBefore_) {
			const RE::GameForm* other = also(*form);
			if (other == before) {
				continue;
			}
			auto& gained = borrowed_[also].gained;
			ForEachKeyword(other, [&](const RE::GameForm* keyword) { AddGained(gained, keyword, at); });
		}
	}

	void ScanIndex::CheckInvariants() const
	{
#ifndef NDEBUG
		assert(scanned_ >= indexed_.size() && "the scanned array begins with the indexed one");
		for (const auto& [keyword, positions] : byKeyword_) {
			assert(Ascending(positions) && "keyword positions are ascending");
			assert((positions.empty() || positions.back() < indexed_.size()) && "keyword positions lie within the index");
		}
		for (const auto& [form, at] : positionOf_) {
			assert(at < indexed_.size() && indexed_[at] == form && "a form's position names the form");
		}
#endif
	}
}
