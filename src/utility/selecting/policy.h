#pragma once
// A patcher's selection as a declared policy: its filters, each with what it
// may do to the scan, and the named variation points of the one selection
// loop (selection.h), each defaulting to the procedure most patchers share:
//
//   direct list  patched at once, with no other test (or through the gates and
//                deselecting filters: `direct`), before the scan
//   scan         of a private copy of the form array, unless the direct list
//                is the only selection (`scan`); per form:
//     null entry    skipped (or logged: `nullEntryLine`)
//     deleted form  skipped (or kept: `skipDeleted`)
//     gates         each must pass
//     groups        one given group must pass, tried in order until one does
//                   (the direct list may be one: `directListInScan`); with
//                   none given every form passes (or none: `noGroup`)
//     deselect      exclusions and restrictions in order, on selected forms
//                   (a group or a deselecting filter may run on every form:
//                   Filter::OnEveryForm)
//   patch        the form, with the instruction
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "RE/GameForm.h"
#include "utility/parsing/values.h"
#include "utility/selecting/keywords.h"
#include "utility/selecting/scan_index.h"

template <class Form>
using FormTest = std::function<bool(Form* form)>;

// One filter key (or pair of keys) of an instruction. `given` says whether
// the instruction uses it; `prepare` turns the instruction into the per-form
// test, once per instruction. What it may do to the scan is declared:
// `narrow` names the forms it may let through (nothing: it cannot tell), from
// data the scan index follows; `logs` marks a filter that writes a log line
// for some form it looks at, so no scan is narrowed past it.
template <class Record, class Form>
struct Filter
{
	using Given = std::function<bool(const Record&)>;
	using Prepare = std::function<FormTest<Form>(const Record&, const selection::Reading&)>;
	using Narrow = std::function<std::optional<selection::Positions>(const Record&, selection::ScanIndex&, const selection::Reading&)>;

	// `prepare` and `narrow` may leave out the reading when they do not use it.
	template <class G, class P>
	Filter(G g, P p) :
		given(std::move(g)), prepare(AdaptPrepare(std::move(p)))
	{}
	template <class G, class P, class N>
	Filter(G g, P p, N n) :
		given(std::move(g)), prepare(AdaptPrepare(std::move(p))), narrow(AdaptNarrow(std::move(n)))
	{}

	// Writes a log line for some form it looks at.
	[[nodiscard]] Filter Logging() const& { return Filter(*this).Logging(); }
	[[nodiscard]] Filter Logging() &&
	{
		logs = true;
		return std::move(*this);
	}
	// Never holds for a form the selection exempts (Selection::exempt).
	[[nodiscard]] Filter Exempt() const& { return Filter(*this).Exempt(); }
	[[nodiscard]] Filter Exempt() &&
	{
		exempt = true;
		return std::move(*this);
	}
	// Runs on every scanned form that passed the gates: a group also when an
	// earlier group selected the form, a deselecting filter whether or not the
	// form is selected.
	[[nodiscard]] Filter OnEveryForm() const& { return Filter(*this).OnEveryForm(); }
	[[nodiscard]] Filter OnEveryForm() &&
	{
		everyForm = true;
		return std::move(*this);
	}

	Given given;
	Prepare prepare;
	Narrow narrow = {};
	bool logs = false;
	bool exempt = false;
	bool everyForm = false;

private:
	template <class P>
	static Prepare AdaptPrepare(P p)
	{
		if constexpr (std::is_invocable_v<P&, const Record&, const selection::Reading&>) {
			return Prepare(std::move(p));
		} else if constexpr (std::is_empty_v<P> && std::is_default_constructible_v<P>) {
			// Nothing to keep of a function without state (and no empty object for
			// the compiler to think uninitialised when the filter is copied).
			return [](const Record& r, const selection::Reading&) { return P{}(r); };
		} else {
			return [p = std::move(p)](const Record& r, const selection::Reading&) { return p(r); };
		}
	}
	template <class N>
	static Narrow AdaptNarrow(N n)
	{
		if constexpr (std::is_invocable_v<N&, const Record&, selection::ScanIndex&, const selection::Reading&>) {
			return Narrow(std::move(n));
		} else if constexpr (std::is_empty_v<N> && std::is_default_constructible_v<N>) {
			return [](const Record& r, selection::ScanIndex& index, const selection::Reading&) { return N{}(r, index); };
		} else {
			return [n = std::move(n)](const Record& r, selection::ScanIndex& index, const selection::Reading&) { return n(r, index); };
		}
	}
};

namespace selection
{
	// When the scan runs.
	enum class Scan
	{
		UnlessOnlyDirect,  // unless the direct list has an entry and no group is given
		UnlessDirect,      // unless the direct list has an entry
		Always,            // the direct list never ends an instruction
		Never              // the direct list is the only selection
	};

	// What a scan selects when the instruction gives no group.
	enum class NoGroup
	{
		SelectsAll,  // every form that passed the gates
		SelectsNone
	};

	// What the forms of the direct list pass through.
	enum class Direct
	{
		Ungated,  // nothing
		Gated     // the gates and the deselecting filters
	};
}

template <class Record, class Form>
struct Selection
{
	// Forms patched at once, before the scan; null for none.
	ValueList Record::*directList = nullptr;
	selection::Direct direct = selection::Direct::Ungated;
	selection::Scan scan = selection::Scan::UnlessOnlyDirect;
	// The direct list is also the first group of the scan; it does not count
	// for the early exit.
	bool directListInScan = false;
	bool skipDeleted = true;
	selection::NoGroup noGroup = selection::NoGroup::SelectsAll;
	// Logged at debug: once per scan, with the size of the scanned array
	// (null for none); once for each null entry a scan meets (null: skipped silently).
	const char* countLine = nullptr;
	const char* nullEntryLine = nullptr;
	// A form that the Exempt filters never hold for and the no-group rule
	// never selects (the player's NPC); null: no form is exempt.
	bool (*exempt)(const Form& form) = nullptr;
	selection::Reading reading = {};

	// Each must pass (true: the form passes).
	std::vector<Filter<Record, Form>> gates = {};
	// A form is selected when one given group passes.
	std::vector<Filter<Record, Form>> groups = {};
	// Exclusions and restrictions, in order (true: the form is deselected).
	std::vector<Filter<Record, Form>> deselect = {};
};
