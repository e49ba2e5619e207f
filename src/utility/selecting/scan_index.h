#pragma once
// Where the forms of a scanned array stand, by defining plugin, by keyword,
// by FormID and by the three-letter runs of their lower-cased texts, and which
// of them a policy may pass over without a line (null entries, deleted forms),
// so that a scan visits only the forms its filters can pass.
// Answers are supersets of the forms that can pass (a keyword a patch removed
// stays listed): the filters still decide. Whether a scan may use an answer
// at all is the selection's to decide (scan.h), and the narrowing check runs
// every narrowed scan beside the full one.
//
// Cost: each part is built on first use, in one pass over the array; the
// keyword parts follow each patch in time proportional to the form's keywords,
// a text part that patches may change reads the patched form's text again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "RE/GameForm.h"
#include "utility/selecting/form_text.h"

namespace selection
{
	// The bits of a bucket of three-letter runs: few enough that the index's
	// tables stay small (a type has some thousands of distinct runs).
	constexpr unsigned kRunBits = 14;

	// Positions in a scanned array, ascending, without repeats.
	using Positions = std::vector<std::uint32_t>;

	Positions Union(const Positions& a, const Positions& b);
	Positions Intersection(const Positions& a, const Positions& b);
	// Ascending and without repeats: what every Positions holds.
	bool Ascending(const Positions& positions) noexcept;

	// Another form whose keywords count as a form's own (an NPC's race); null
	// when the form has none.
	using KeywordsAlsoOf = const RE::GameForm* (*)(const RE::GameForm& form);

	class ScanIndex
	{
	public:
		// The index of this scan's array of forms of the type. Kept while a
		// config walk is open on the thread (forms cannot go away meanwhile)
		// and while each scanned array begins with the one indexed; forms
		// beyond it are always candidates.
		static ScanIndex& For(RE::FormType type, const std::vector<RE::GameForm*>& forms);
		// The index of the type as it stands, for a selection that patches
		// without scanning: it follows the patches, and attaches to nothing.
		static ScanIndex& Of(RE::FormType type);

		// Forms whose defining plugin's file name is one of these (letter case counting).
		[[nodiscard]] Positions DefinedBy(const std::vector<std::string>& names);
		// Forms that may hold the keyword: in their own list or, with `also`,
		// in the list of the other form. A patched form's own keywords and its
		// other form are read again after its patch; the other form's own
		// keywords are read when this part is built (a patch changes only the
		// form it patches, which the narrowing check holds it to).
		[[nodiscard]] Positions Holding(const RE::GameForm* keyword, KeywordsAlsoOf also = nullptr);
		// Forms with one of these FormIDs.
		[[nodiscard]] Positions WithFormIDs(const std::vector<RE::FormID>& ids);
		// Forms whose lower-cased text may hold every needle of `all` and, when
		// `any` is not empty, one of `any` (needles lower-cased); none when the
		// needles cannot tell (one of `any` shorter than three letters, or no
		// needle of three letters or more). `changes` says that a patch may
		// change the text (a full name): the text of each patched form is read
		// again after its patch, and a form whose text changed is a candidate of
		// every later answer.
		[[nodiscard]] std::optional<Positions> Containing(FormText text, bool changes, const std::vector<std::string>& all,
			const std::vector<std::string>& any);
		// Null entries.
		[[nodiscard]] Positions Nulls();
		// The indexed forms a scan must look at: every entry but the null ones
		// (unless `nulls`) and the deleted forms (unless `deleted`). A form a
		// patch deleted stays listed; one a patch restored is listed again.
		// The forms beyond the index are looked at too. Valid until the next call.
		[[nodiscard]] const Positions& Scanned(bool nulls, bool deleted);
		// How many forms of the scanned array the index covers.
		[[nodiscard]] std::size_t Indexed() const noexcept { return indexed_.size(); }
		// Around each patch: what the form's keywords were before it, and what
		// it gained; `at`, the form's place in the scanned array when the caller
		// knows it (a scan), spares the look-up.
		void Patching(const RE::GameForm* form, std::size_t at = kUnknown);
		void Patched(const RE::GameForm* form);

		static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

	private:
		// The lower-cased texts of the indexed forms, one after the other, and
		// where each three-letter run occurs: the positions of the forms holding
		// a run that hashes to a bucket, ascending, in the bucket's span.
		struct TextPart
		{
			static constexpr std::uint32_t kBuckets = 1U << kRunBits;
			bool changes = false;
			std::string chars;
			std::vector<std::uint32_t> begins;  // of each position's text; one more at the end
			std::vector<std::uint32_t> bucketBegin;  // kBuckets + 1
			std::vector<std::uint32_t> bucketEnd;  // kBuckets
			std::vector<std::uint32_t> postings;
			Positions changed;  // texts a patch changed, ascending
			// Forms that may hold the needle (three letters or more).
			[[nodiscard]] Positions Holding(const std::string& needle) const;
		};
		// The keywords held through another form, for one way of finding it.
		struct Borrowed
		{
			std::unordered_map<const RE::GameForm*, Positions> byKeyword;
			std::unordered_map<const RE::GameForm*, Positions> gained;  // unsorted
		};

		void Attach(const std::vector<RE::GameForm*>& forms);
		TextPart& TextPartFor(FormText text, bool changes);
		std::size_t PositionOf(const RE::GameForm* form, std::size_t hint);
		void BuildKeywordIndex();
		Borrowed& BorrowedFor(KeywordsAlsoOf also);
		Positions WithTail(Positions positions) const;
		void CheckInvariants() const;

		bool attached_ = false;
		std::vector<RE::GameForm*> indexed_;
		std::size_t scanned_ = 0;  // size of the array of the current scan
		bool byPluginBuilt_ = false;
		std::unordered_map<const RE::PluginFile*, Positions> byPlugin_;
		bool byFormIDBuilt_ = false;
		std::unordered_map<RE::FormID, Positions> byFormID_;
		bool byKeywordBuilt_ = false;
		std::unordered_map<const RE::GameForm*, Positions> byKeyword_;
		// Forms that gained the keyword since the index was built; unsorted.
		std::unordered_map<const RE::GameForm*, Positions> gained_;
		std::unordered_map<const RE::GameForm*, std::uint32_t> positionOf_;
		bool positionOfBuilt_ = false;
		std::unordered_map<FormText, std::unique_ptr<TextPart>> texts_;
		bool nullsBuilt_ = false;
		Positions nulls_;
		// The scanned forms, by [nulls][deleted]; rebuilt when a patch restores a deleted form.
		std::array<std::optional<Positions>, 4> scannedForms_;
		bool scannedStale_ = false;
		std::uint32_t patchedAt_ = 0;  // the place of the form being patched
		bool patchedKnown_ = false;
		bool patchedWasDeleted_ = false;
		std::unordered_map<KeywordsAlsoOf, Borrowed> borrowed_;
		// The patched form's keywords and other forms before its patch.
		std::vector<const RE::GameForm*> before_;
		std::vector<std::pair<KeywordsAlsoOf, const RE::GameForm*>> otherBefore_;
	};

	// Forgets every index of the thread unless a config walk is open on it.
	void ForgetScanIndexes();
}
