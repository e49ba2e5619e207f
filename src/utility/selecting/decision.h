#pragma once
// One instruction's filters of a policy, prepared once, and the decisions a
// scan takes with them on a form. The selection loop (selection.h) keeps one
// per run; a hook that meets one form at a time can keep one per instruction
// (prepared tests may keep state: one thread at a time).
#include <vector>

#include "utility/selecting/filters.h"
#include "utility/selecting/policy.h"

namespace selection
{
	template <class Record, class Form>
	class Decision
	{
	public:
		explicit Decision(const Selection<Record, Form>& rules) : rules_(rules)
		{
			if (rules_.directListInScan && rules_.directList) {
				groupFilters_.push_back(FormGroup<Record, Form>(rules_.directList));
			}
			groupFilters_.insert(groupFilters_.end(), rules_.groups.begin(), rules_.groups.end());
		}

		// The groups a scan tries, the direct list's first when it is one.
		[[nodiscard]] const std::vector<Filter<Record, Form>>& GroupFilters() const noexcept { return groupFilters_; }

		void Prepare(const Record& r)
		{
			PrepareGroups(r);
			PrepareDeciding(r);
		}
		void PrepareGroups(const Record& r) { Prepare(r, groupFilters_, groups_); }
		// The gates and the deselecting filters.
		void PrepareDeciding(const Record& r)
		{
			Prepare(r, rules_.gates, gates_);
			Prepare(r, rules_.deselect, deselect_);
		}

		// No group is given: the policy's no-group rule decides.
		[[nodiscard]] bool NoGroup() const noexcept { return groups_.empty(); }

		// The scan's decision on one form that is neither null nor skipped as deleted.
		bool Selects(Form* form) const
		{
			const bool exempt = IsExempt(form);
			for (const auto& gate : gates_) {
				if (!Holds(gate, form, exempt)) {
					return false;
				}
			}
			bool selected = NoGroup() && rules_.noGroup == NoGroup::SelectsAll && !exempt;
			for (const auto& group : groups_) {
				if (!selected || group.everyForm) {
					selected = Holds(group, form, exempt) || selected;
				}
			}
			for (const auto& d : deselect_) {
				if ((selected || d.everyForm) && Holds(d, form, exempt)) {
					selected = false;
				}
			}
			return selected;
		}

		// A form of the gated direct list: the gates pass and nothing deselects it.
		bool PassesDirectTests(Form* form) const
		{
			const bool exempt = IsExempt(form);
			for (const auto& gate : gates_) {
				if (!Holds(gate, form, exempt)) {
					return false;
				}
			}
			for (const auto& d : deselect_) {
				if (Holds(d, form, exempt)) {
					return false;
				}
			}
			return true;
		}

	private:
		struct Prepared
		{
			FormTest<Form> test;
			bool exempt = false;
			bool everyForm = false;
		};

		void Prepare(const Record& r, const std::vector<Filter<Record, Form>>& filters, std::vector<Prepared>& out) const
		{
			out.clear();
			for (const auto& f : filters) {
				if (f.given(r)) {
					out.push_back({ f.prepare(r, rules_.reading), f.exempt, f.everyForm });
				}
			}
		}

		bool IsExempt(const Form* form) const { return rules_.exempt && rules_.exempt(*form); }
		static bool Holds(const Prepared& p, Form* form, bool exempt) { return !(exempt && p.exempt) && p.test(form); }

		const Selection<Record, Form>& rules_;
		std::vector<Filter<Record, Form>> groupFilters_;
		std::vector<Prepared> gates_;
		std::vector<Prepared> groups_;
		std::vector<Prepared> deselect_;
	};
}
