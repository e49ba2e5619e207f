#pragma once
// Where the forms of a scanned array stand, by defining plugin, by keyword
// and by FormID, so that a scan visits only the forms its filters can pass.
// Answers are supersets of the forms that can pass (a keyword a patch removed
// stays listed): the filters still decide. Whether a scan may use an answer
// at all is the selection's to decide (scan.h), and the narrowing check runs
// every narrowed scan beside the full one.
//
// Cost: each part is built on first use, in one pass over the array; the
// keyword parts follow each patch in time proportional to the form's keywords.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "RE/GameForm.h"

namespace selection
{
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
		// Null entries.
		[[nodiscard]] Positions Nulls();
		// Around each patch: what the form's keywords were before it, and what it gained.
		void Patching(const RE::GameForm* form);
		void Patched(const RE::GameForm* form);

	private:
		// The keywords held through another form, for one way of finding it.
		struct Borrowed
		{
			std::unordered_map<const RE::GameForm*, Positions> byKeyword;
			std::unordered_map<const RE::GameForm*, Positions> gained;  // unsorted
		};

		void Attach(const std::vector<RE::GameForm*>& forms);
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
		std::unordered_map<KeywordsAlsoOf, Borrowed> borrowed_;
		// The patched form's keywords and other forms before its patch.
		std::vector<const RE::GameForm*> before_;
		std::vector<std::pair<KeywordsAlsoOf, const RE::GameForm*>> otherBefore_;
	};

	// Forgets every index of the thread unless a config walk is open on it.
	void ForgetScanIndexes();
}
