/*
 * Answers which positions of a form array may hold a keyword, a text, a FormID or a plugin's
 * forms, so that a scan can pass over the rest. Each thread keeps one index per form type, and
 * each part of it is built at the first question that needs it. Answers may name too many
 * positions: keywords a form loses are not taken out, and positions added to the array after
 * indexing are candidates for every question. Around a change to a form, Patching must run first
 * and Patched afterwards, so that what the form gained can be recorded.
 */
#include "utility/selecting/scan_index.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string_view>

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
			// The functions that supply another form to borrow keywords from may return null.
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
			// Callers add positions in ascending order, so looking at the last one is enough to
			// drop repeats: a form at 7 that lists a keyword twice is entered once.
			if (positions.empty() || positions.back() != at) {
				positions.push_back(at);
			}
		}

		// Into an unsorted list of positions, once.
		void AddGained(std::unordered_map<const RE::GameForm*, Positions>& gained, const RE::GameForm* keyword, std::uint32_t at)
		{
			// Gained positions arrive in the order forms are patched, not in array order, so the
			// whole list is searched here and sorted when it is read.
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
		// Equal neighbours fail as well: {2, 5, 5} is not ascending. The set operations above rely
		// on this to return each position once.
		return std::adjacent_find(positions.begin(), positions.end(), [](std::uint32_t a, std::uint32_t b) { return a >= b; }) ==
		       positions.end();
	}

	ScanIndex& ScanIndex::For(RE::FormType type, const std::vector<RE::GameForm*>& forms)
	{
		// The reference stays good while other types are added to the map, but not past
		// ForgetScanIndexes on this thread.
		ScanIndex& index = t_indexes[type];
		index.Attach(forms);
		return index;
	}

	ScanIndex& ScanIndex::Of(RE::FormType type)
	{
		// Does not attach an array. For a type not scanned yet this makes an empty index, in which
		// Patching finds nothing to follow.
		return t_indexes[type];
	}

	void ForgetScanIndexes()
	{
		t_indexes.clear();
	}

	void ScanIndex::Attach(const std::vector<RE::GameForm*>& forms)
	{
		scanned_ = forms.size();
		// An array that only grew at its end keeps the index: with 100 forms indexed and 103 now
		// scanned, positions 100 to 102 become the tail. Any other difference drops everything
		// built. The attached_ flag matters for a new index, whose empty array would otherwise
		// count as the beginning of every array and leave all forms in the tail.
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
		// Positions of different files interleave, such as {0, 3} and {1, 2}, so the joined list
		// has to be sorted before the tail is added.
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
				// Union keeps the answer ascending and free of repeats even when an ID is listed
				// twice.
				out = Union(out, it->second);
			}
		}
		return WithTail(std::move(out));
	}

	Positions ScanIndex::Nulls()
	{
		if (!nullsBuilt_) {
			for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
				if (!indexed_[at]) {
					nulls_.push_back(at);
				}
			}
			nullsBuilt_ = true;
		}
		return WithTail(nulls_);
	}

	const Positions& ScanIndex::Scanned(bool nulls, bool deleted)
	{
		// Slots 0 and 2 leave deleted forms out, so a restored form would be missing from them.
		// Slots 1 and 3 include deleted forms and stay valid.
		if (scannedStale_) {
			scannedForms_[0].reset();
			scannedForms_[2].reset();
			scannedStale_ = false;
		}
		auto& kept = scannedForms_[(nulls ? 2 : 0) + (deleted ? 1 : 0)];
		if (!kept) {
			Positions out;
			out.reserve(indexed_.size());
			for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
				const auto* form = indexed_[at];
				// A form is listed unless it is deleted and `deleted` is false; a null entry is
				// listed only with `nulls`. The tail is not part of this answer.
				if (form ? deleted || !form->IsDeleted() : nulls) {
					out.push_back(at);
				}
			}
			kept = std::move(out);
		}
		return *kept;
	}

	namespace
	{
		// The bucket of the three-letter run starting at `text`.
		std::uint32_t RunBucket(const char* text) noexcept
		{
			// The casts to unsigned char keep bytes above 127 from being sign-extended over the
			// other letters of the run.
			const std::uint32_t run = static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
			                          static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
			                          static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16;
			// The product's top kRunBits bits pick the bucket. Different runs can share one, which
			// adds candidates but loses none.
			return (run * 2654435761U) >> (32 - kRunBits);
		}
	}

	ScanIndex::TextPart& ScanIndex::TextPartFor(FormText text, bool changes)
	{
		auto& slot = texts_[text];
		// `changes` counts only when the part is first built; later calls get the part as it was
		// made.
		if (slot) {
			return *slot;
		}
		slot = std::make_unique<TextPart>();
		TextPart& part = *slot;
		part.changes = changes;
		part.begins.reserve(indexed_.size() + 1);
		part.chars.reserve(indexed_.size() * 24);
		std::vector<std::uint32_t> counts(TextPart::kBuckets + 1, 0);
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			const auto* form = indexed_[at];
			// Null entries get an empty range too, so begins[at] and begins[at + 1] enclose the
			// text of each position.
			part.begins.push_back(static_cast<std::uint32_t>(part.chars.size()));
			if (!form) {
				continue;
			}
			// Read as a scan reads it, so that what the scans keep of the form is kept now.
			scanCursor = { form, at };
			const std::string& lower = text(form);
			scanCursor = {};
			// A text of five letters has three runs: "sword" gives swo, wor and ord. Repeats are
			// counted too, so each bucket gets at least the room it needs.
			for (std::size_t i = 0; i + 3 <= lower.size(); ++i) {
				++counts[RunBucket(lower.data() + i)];
			}
			part.chars += lower;
		}
		part.begins.push_back(static_cast<std::uint32_t>(part.chars.size()));
		// Counting sort of (bucket, position): positions come ascending.
		part.bucketBegin.resize(TextPart::kBuckets + 1);
		std::uint32_t sum = 0;
		// Running sums turn counts into start offsets: 2, 0, 3 become 0, 2, 2, and the extra last
		// entry holds the total, 5.
		for (std::uint32_t b = 0; b <= TextPart::kBuckets; ++b) {
			part.bucketBegin[b] = sum;
			sum += counts[b];
		}
		part.bucketEnd.assign(part.bucketBegin.begin(), part.bucketBegin.end() - 1);
		part.postings.resize(sum);
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			const char* chars = part.chars.data();
			// Runs stay within one form's range, so none is made of the end of one text and the
			// start of the next.
			for (std::uint32_t i = part.begins[at]; i + 3 <= part.begins[at + 1]; ++i) {
				const std::uint32_t b = RunBucket(chars + i);
				std::uint32_t& end = part.bucketEnd[b];
				// A form is entered once per bucket, however many of its runs fall there. A bucket
				// may therefore end before the next begins, and readers must stop at bucketEnd.
				if (end == part.bucketBegin[b] || part.postings[end - 1] != at) {
					part.postings[end++] = at;
				}
			}
		}
		return part;
	}

	Positions ScanIndex::TextPart::Holding(const std::string& needle) const
	{
		// The runs' lists, shortest first: each form holding the needle holds every run.
		std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
		// The needle needs at least three letters, or there is no first span to start from;
		// Containing passes no shorter one.
		for (std::size_t i = 0; i + 3 <= needle.size(); ++i) {
			const std::uint32_t b = RunBucket(needle.data() + i);
			spans.emplace_back(bucketBegin[b], bucketEnd[b]);
		}
		std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
		Positions out(postings.begin() + spans.front().first, postings.begin() + spans.front().second);
		for (std::size_t k = 1; k < spans.size() && !out.empty(); ++k) {
			if (spans[k] == spans[k - 1]) {
				continue;
			}
			Positions narrowed;
			std::set_intersection(out.begin(), out.end(), postings.begin() + spans[k].first, postings.begin() + spans[k].second,
				std::back_inserter(narrowed));
			out = std::move(narrowed);
		}
		// Holding every run is not holding the needle: "abcd cde" has abc, bcd and cde but not
		// "abcde". The text itself must still be tested.
		return out;
	}

	std::optional<Positions> ScanIndex::Containing(FormText text, bool changes, const std::vector<std::string>& all,
		const std::vector<std::string>& any)
	{
		auto tells = [](const std::string& needle) { return needle.size() >= 3; };
		// One short entry makes the whole `any` list useless, since a form may match by that entry
		// alone. A short entry of `all` is merely left out: with `all` {"iron", "ax"} and `any`
		// {"of"}, only "iron" narrows.
		const bool anyTells = !any.empty() && std::all_of(any.begin(), any.end(), tells);
		if (!anyTells && std::none_of(all.begin(), all.end(), tells)) {
			return std::nullopt;
		}
		const TextPart& part = TextPartFor(text, changes);
		std::optional<Positions> out;
		for (const auto& needle : all) {
			if (tells(needle)) {
				out = out ? Intersection(*out, part.Holding(needle)) : part.Holding(needle);
			}
		}
		if (anyTells) {
			Positions either;
			for (const auto& needle : any) {
				either = Union(either, part.Holding(needle));
			}
			out = out ? Intersection(*out, either) : std::move(either);
		}
		// The runs are not rebuilt after a patch, so forms whose text changed are candidates for
		// every needle.
		if (!part.changed.empty()) {
			out = Union(*out, part.changed);
		}
		return WithTail(std::move(*out));
	}

	void ScanIndex::BuildKeywordIndex()
	{
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			const auto* form = indexed_[at];
			if (!form) {
				continue;
			}
			ForEachKeyword(form, [&](const RE::GameForm* keyword) { AddPosition(byKeyword_, keyword, at); });
		}
		byKeywordBuilt_ = true;
		CheckInvariants();
	}

	ScanIndex::Borrowed& ScanIndex::BorrowedFor(KeywordsAlsoOf also)
	{
		// Patching notes the forms borrowed from only once the keyword index exists, so it must be
		// built before any borrowed list.
		if (!byKeywordBuilt_) {
			BuildKeywordIndex();
		}
		if (const auto it = borrowed_.find(also); it != borrowed_.end()) {
			return it->second;
		}
		Borrowed& borrowed = borrowed_[also];
		for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
			if (const auto* form = indexed_[at]) {
				// The other form's keywords are entered under the borrowing form's position, since
				// that is the form a scan visits.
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

	std::size_t ScanIndex::PositionOf(const RE::GameForm* form, std::size_t hint)
	{
		if (hint < indexed_.size() && indexed_[hint] == form) {
			return hint;
		}
		if (!positionOfBuilt_) {
			for (std::uint32_t at = 0; at < indexed_.size(); ++at) {
				if (indexed_[at]) {
					// emplace keeps the first position of a form that occurs more than once.
					positionOf_.emplace(indexed_[at], at);
				}
			}
			positionOfBuilt_ = true;
		}
		const auto it = positionOf_.find(form);
		return it == positionOf_.end() ? kUnknown : it->second;
	}

	void ScanIndex::Patching(const RE::GameForm* form, std::size_t at)
	{
		before_.clear();
		otherBefore_.clear();
		// Only keywords, texts and the lists without deleted forms are followed through a patch.
		// When none of them is built, there is nothing to compare afterwards.
		const bool follows = byKeywordBuilt_ || !texts_.empty() || scannedForms_[0] || scannedForms_[2];
		patchedKnown_ = false;
		if (!follows || !form) {
			return;
		}
		const std::size_t position = PositionOf(form, at);
		if (position == kUnknown) {
			return;  // beyond the index: always a candidate
		}
		patchedKnown_ = true;
		patchedAt_ = static_cast<std::uint32_t>(position);
		patchedWasDeleted_ = form->IsDeleted();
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
		if (!patchedKnown_) {
			return;  // nothing built yet (built later from the forms as they are then), or beyond the index
		}
		// Each Patching serves one Patched; a second call without it does nothing.
		patchedKnown_ = false;
		const std::uint32_t at = patchedAt_;
		// Only a restored form calls for new lists. One that the patch deletes stays in them as a
		// needless candidate.
		if (patchedWasDeleted_ && !form->IsDeleted()) {
			// Restored: the lists that left it out are made again before the next scan.
			scannedStale_ = true;
		}
		for (auto& [text, part] : texts_) {
			// A position already marked as changed stays marked, even if its text later returns to
			// what was indexed.
			if (!part->changes || std::binary_search(part->changed.begin(), part->changed.end(), at)) {
				continue;
			}
			const std::string& now = text(form);
			if (std::string_view(part->chars).substr(part->begins[at], part->begins[at + 1] - part->begins[at]) != now) {
				// Inserting in order keeps the list fit for the binary search above and for the
				// Union in Containing.
				part->changed.insert(std::upper_bound(part->changed.begin(), part->changed.end(), at), at);
			}
		}
		if (!byKeywordBuilt_) {
			return;  // built later from the forms as they are then
		}
		// Most patches leave the keywords as they were.
		thread_local std::vector<const RE::GameForm*> now;
		now.clear();
		ForEachKeyword(form, [&](const RE::GameForm* keyword) { now.push_back(keyword); });
		// Only gains are recorded: from {A, B} to {B, C}, with B indexed here, the position is
		// added under C and also stays under A. A mere change of order enters this branch but adds
		// no position to an answer.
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
			// The forms are compared by address, so this notices a switch to another form, not a
			// change in that form's own keywords.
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
