#pragma once
// The one selection loop every patcher runs with its declared policy
// (policy.h): per instruction the direct list, then, when the policy says so,
// the scan of a private copy of the form array. Identifiers are resolved once
// per instruction, filters prepared once per instruction, and the scan visits
// only the forms its filters and policy can select, when they can tell without
// skipping a log line; the narrowing check (seams.h) proves it on every scan.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "RE/GameForm.h"
#include "utility/seams.h"
#include "utility/selecting/decision.h"
#include "utility/selecting/form_text.h"
#include "utility/selecting/identifiers.h"
#include "utility/selecting/narrowing_check.h"
#include "utility/selecting/policy.h"
#include "utility/selecting/scan_index.h"

// One policy's selection over the instructions of one config file: made once
// per file (it copies the form array), then applied to each instruction.
template <class Record, class Form>
class SelectionRun
{
public:
	explicit SelectionRun(const Selection<Record, Form>& rules) :
		rules_(rules), index_(Attach(rules, forms_)), decision_(rules)
	{
		if (rules_.countLine) {
			spdlog::debug("{}", fmt::format(fmt::runtime(rules_.countLine), forms_.size()));
		}
	}
	SelectionRun(const SelectionRun&) = delete;
	SelectionRun& operator=(const SelectionRun&) = delete;

	// The instruction's direct list, then its scan when it runs: `patch`
	// (instruction, form) for every form selected, in order.
	template <class Patch>
	void Apply(const Record& instruction, Patch&& patch)
	{
		const selection::Baseline baseline = selection::CurrentBaseline();
		const bool perForm = baseline == selection::Baseline::PreparePerForm;
		const ResolutionScope resolution(!perForm);
		const ValueList* direct = rules_.directList ? &(instruction.*(rules_.directList)) : nullptr;
		const bool hasDirect = direct && !direct->empty();
		const bool gatedDirect = hasDirect && rules_.direct == selection::Direct::Gated;
		if (gatedDirect) {
			decision_.PrepareDeciding(instruction);
		}
		if (hasDirect) {
			for (const auto& identifier : *direct) {
				if (auto* form = ResolveAs<Form>(identifier)) {
					if (!gatedDirect || decision_.PassesDirectTests(form)) {
						PatchForm(patch, instruction, form, selection::ScanIndex::kUnknown);
					}
				}
			}
		}

		if (!Scans(hasDirect, GivenOwnGroups(instruction))) {
			return;
		}
		decision_.PrepareGroups(instruction);
		if (!gatedDirect) {
			decision_.PrepareDeciding(instruction);
		}
		if (baseline != selection::Baseline::Off) {
			for (std::size_t at = 0; at < forms_.size(); ++at) {
				Visit(instruction, at, perForm, patch);
			}
			return;
		}
		std::optional<selection::Positions> candidates = Candidates(instruction, decision_.NoGroup());
		if (candidates && selection::NarrowingCheck()) {
			CheckedScan(instruction, *candidates, patch);
			return;
		}
		if (candidates) {
			for (const auto at : *candidates) {
				Visit(instruction, at, false, patch);
			}
			return;
		}
		// Every form the policy may not pass over unread, then those beyond the index.
		for (const auto at : index_.Scanned(rules_.nullEntryLine != nullptr, !rules_.skipDeleted)) {
			Visit(instruction, at, false, patch);
		}
		for (std::size_t at = index_.Indexed(); at < forms_.size(); ++at) {
			Visit(instruction, at, false, patch);
		}
	}

private:
	static selection::ScanIndex& Attach(const Selection<Record, Form>& rules, std::vector<RE::GameForm*>& forms)
	{
		// A private copy of the form array (a patch may add forms of the type).
		// It is the system's own list, not a game record's, so it does not
		// depend on the game heap: a heap without a block must not leave the
		// file's filtered lines applied to nothing.
		if (rules.scan == selection::Scan::Never) {
			// No scan to narrow; the patches are still followed for the scans
			// of other selections of the type.
			return selection::ScanIndex::Of(Form::kType);
		}
		if (auto* registry = RE::FormRegistryInstance()) {
			const auto& all = RE::FormRegistryFormsOfType(*registry, Form::kType);
			forms.assign(all.begin(), all.end());
		}
		return selection::ScanIndex::For(Form::kType, forms);
	}

	// Given groups other than the direct list's.
	bool GivenOwnGroups(const Record& r) const
	{
		for (const auto& group : rules_.groups) {
			if (group.given(r)) {
				return true;
			}
		}
		return false;
	}

	bool Scans(bool hasDirect, bool ownGroups) const
	{
		switch (rules_.scan) {
		case selection::Scan::UnlessOnlyDirect: return !hasDirect || ownGroups;
		case selection::Scan::UnlessDirect: return !hasDirect;
		case selection::Scan::Always: return true;
		case selection::Scan::Never: return false;
		}
		return false;
	}

	template <class Patch>
	void Visit(const Record& instruction, std::size_t at, bool perForm, Patch& patch)
	{
		auto* entry = forms_[at];
		if (!entry) {
			if (rules_.nullEntryLine) {
				spdlog::debug("{}", rules_.nullEntryLine);
			}
			return;
		}
		if (rules_.skipDeleted && entry->IsDeleted()) {
			return;
		}
		if (perForm) {
			decision_.Prepare(instruction);
		}
		auto* form = static_cast<Form*>(entry);
		selection::scanCursor = { entry, at };
		const bool selected = decision_.Selects(form);
		selection::scanCursor = {};
		if (selected) {
			PatchForm(patch, instruction, form, at);
		}
	}

	// `at`: the form's place in the scanned array, when known.
	template <class Patch>
	void PatchForm(Patch& patch, const Record& instruction, Form* form, std::size_t at)
	{
		index_.Patching(form, at);
		if (const auto clock = selection::CurrentPatchClock()) {
			const double start = clock();
			patch(instruction, form);
			selection::AddPatchSeconds(clock() - start);
		} else {
			patch(instruction, form);
		}
		index_.Patched(form);
	}

	// Every form in order: the candidates as the narrowed scan visits them,
	// the others evaluated aside, where each must be left unselected without
	// a log line.
	template <class Patch>
	void CheckedScan(const Record& instruction, const selection::Positions& candidates, Patch& patch)
	{
		const selection::ShadowLog shadow;
		std::size_t next = 0;
		for (std::size_t at = 0; at < forms_.size(); ++at) {
			if (next < candidates.size() && candidates[next] == at) {
				++next;
				Visit(instruction, at, false, patch);
				continue;
			}
			auto* entry = forms_[at];
			const selection::ShadowEvaluation evaluation;
			bool selected = false;
			if (!entry) {
				if (rules_.nullEntryLine) {
					spdlog::debug("{}", rules_.nullEntryLine);
				}
			} else if (!rules_.skipDeleted || !entry->IsDeleted()) {
				selection::scanCursor = { entry, at };
				selected = decision_.Selects(static_cast<Form*>(entry));
				selection::scanCursor = {};
			}
			if (selected || evaluation.FirstLine()) {
				selection::ReportNarrowingDifference(selection::DescribeDifference(entry, at, selected, evaluation.FirstLine()));
			}
		}
	}

	// The only forms the scan needs to visit, when the filters and the policy
	// can tell: those the narrowing gates let through, up to the first gate
	// that logs; and, unless a given group or a deselecting filter that runs
	// on every form logs, those the given groups may select (none when no
	// group is given and the policy then selects none). Null entries stay
	// when the policy logs them. Nothing: every form.
	std::optional<selection::Positions> Candidates(const Record& r, bool noGroup)
	{
		std::optional<selection::Positions> out;
		auto narrowTo = [&out](selection::Positions positions) {
			out = out ? selection::Intersection(*out, positions) : std::move(positions);
		};
		bool quiet = true;
		for (const auto& gate : rules_.gates) {
			if (!gate.given(r)) {
				continue;
			}
			if (gate.logs) {
				quiet = false;
				break;
			}
			if (gate.narrow) {
				if (auto positions = gate.narrow(r, index_, rules_.reading)) {
					narrowTo(std::move(*positions));
				}
			}
		}
		for (const auto& filter : rules_.deselect) {
			quiet = quiet && !(filter.everyForm && filter.logs && filter.given(r));
		}
		for (const auto& group : decision_.GroupFilters()) {
			quiet = quiet && !(group.logs && group.given(r));
		}
		if (quiet && noGroup && rules_.noGroup == selection::NoGroup::SelectsNone) {
			narrowTo({});
		} else if (quiet && !noGroup) {
			if (auto positions = GroupCandidates(r)) {
				narrowTo(std::move(*positions));
			}
		}
		if (out && rules_.nullEntryLine) {
			out = selection::Union(*out, index_.Nulls());
		}
		return out;
	}

	// The forms one of the given groups may select; every form when a given group cannot tell.
	std::optional<selection::Positions> GroupCandidates(const Record& r)
	{
		std::optional<selection::Positions> out;
		for (const auto& group : decision_.GroupFilters()) {
			if (!group.given(r)) {
				continue;
			}
			std::optional<selection::Positions> positions;
			if (group.narrow) {
				positions = group.narrow(r, index_, rules_.reading);
			}
			if (!positions) {
				return std::nullopt;
			}
			out = out ? selection::Union(*out, *positions) : std::move(*positions);
		}
		return out;
	}

	const Selection<Record, Form>& rules_;
	std::vector<RE::GameForm*> forms_;
	selection::ScanEnd scanEnd_;
	selection::ScanIndex& index_;
	selection::Decision<Record, Form> decision_;
};

namespace selection
{
	// One selection of a composed process step and what it does with each form it selects.
	template <class Record, class Form, class Patch>
	struct Step
	{
		const Selection<Record, Form>& rules;
		Patch patch;
	};
	template <class Record, class Form, class Patch>
	Step(const Selection<Record, Form>&, Patch) -> Step<Record, Form, Patch>;
}

// Processes one config file's instructions: each instruction runs every step,
// in order, before the next instruction. `patch` takes the instruction and the form.
template <class Record, class... Forms, class... Patches>
void ProcessInstructions(const std::vector<Record>& instructions, const selection::Step<Record, Forms, Patches>&... steps)
{
	spdlog::debug("processing patch instructions");
	std::tuple<SelectionRun<Record, Forms>...> runs(steps.rules...);
	const auto patches = std::forward_as_tuple(steps.patch...);
	[&]<std::size_t... I>(std::index_sequence<I...>) {
		for (const auto& instruction : instructions) {
			(std::get<I>(runs).Apply(instruction, std::get<I>(patches)), ...);
		}
	}(std::index_sequence_for<Forms...>());
}

template <class Record, class Form, class Patch>
void ProcessInstructions(const std::vector<Record>& instructions, const Selection<Record, Form>& rules, Patch&& patch)
{
	ProcessInstructions(instructions, selection::Step{ rules, std::forward<Patch>(patch) });
}
