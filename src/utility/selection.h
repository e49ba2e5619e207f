#pragma once
// The selection every patcher shares: its direct list, the early exit, the
// scan of a private copy of the form array (null and deleted forms skipped),
// the gates, the filter groups combined by OR, the no-filter rule, the
// exclusions and restrictions, and a copy of the instruction per patch call.
// A patcher describes only its own keys; identifiers are resolved once per
// instruction, not per form.
#include <functional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "RE/Components.h"
#include "RE/GameForm.h"
#include "utility/instruction.h"
#include "utility/patch_values.h"

template <class Form>
using FormTest = std::function<bool(Form* form)>;

// One filter key (or pair of keys) of an instruction. `given` says whether the
// instruction uses it; `prepare` turns the instruction into the per-form test,
// once per instruction.
template <class Record, class Form>
struct Filter
{
	std::function<bool(const Record&)> given;
	std::function<FormTest<Form>(const Record&)> prepare;
};

template <class Record, class Form>
struct Selection
{
	// Logged at debug when a file's instructions are processed.
	const char* processingLine = "processing patch instructions";
	// Forms patched at once, with no other test.
	ValueList Record::*directList = nullptr;
	// Rejects a form before any group is looked at (true: the form passes).
	std::vector<Filter<Record, Form>> gates;
	// A form is selected when one given group passes; with none given, every
	// form that passed the gates is selected. Groups also decide the early exit.
	std::vector<Filter<Record, Form>> groups;
	// Exclusions and restrictions, in order (true: the form is deselected).
	std::vector<Filter<Record, Form>> deselect;
};

// ---- building blocks shared by the patchers ------------------------------

namespace selection
{
	inline bool NonEmpty(const ValueList& list) { return !list.empty(); }

	// Resolved entries; null where an entry names nothing.
	std::vector<RE::GameForm*> ResolveAll(const ValueList& identifiers);
	// Lower-cased needles.
	std::vector<std::string> LowerAll(const ValueList& needles);
	// A needle, lower-cased, occurs in the lower-cased editor ID.
	bool ContainsNeedle(const std::string& lowerEditorID, const std::string& lowerNeedle);
	std::string LowerEditorID(const RE::GameForm* form);
	// The defining plugin's file name; null when the form has no source file.
	const std::string* ModName(const RE::GameForm* form);

	// The AND and OR flags of a keyword group over a form's keyword list.
	bool KeywordsPass(const RE::KeywordList* keywords, const std::vector<RE::GameForm*>& all, const std::vector<RE::GameForm*>& any);
	// The first entry that is a keyword the form has.
	bool HasAnyKeyword(const RE::KeywordList* keywords, const std::vector<RE::GameForm*>& entries);
	// Every needle found (stops at the first one not found) and, when given, one of `any`.
	bool EditorIDPasses(const std::string& lowerEditorID, const std::vector<std::string>& all, const std::vector<std::string>& any);
	bool AnyNeedleFound(const std::string& lowerEditorID, const std::vector<std::string>& needles);
	bool AnyPluginLoaded(const ValueList& plugins);
	bool AllPluginsLoaded(const ValueList& plugins);

	// filterByModNames: the defining plugin's name equals one listed, letter case counting.
	template <class Record, class Form>
	Filter<Record, Form> ModNamesGate(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				return [&names = r.*member](Form* form) {
					const auto* mod = ModName(form);
					if (!mod) {
						return false;
					}
					for (const auto& name : names) {
						if (name == *mod) {
							return true;
						}
					}
					return false;
				};
			} };
	}

	// hasPlugins: every listed plugin loaded. It does not depend on the form.
	template <class Record, class Form>
	Filter<Record, Form> HasPluginsGate(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				const bool pass = AllPluginsLoaded(r.*member);
				return [pass](Form*) { return pass; };
			} };
	}

	// hasPluginsOr: at least one listed plugin loaded.
	template <class Record, class Form>
	Filter<Record, Form> HasPluginsOrGate(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				const bool pass = AnyPluginLoaded(r.*member);
				return [pass](Form*) { return pass; };
			} };
	}

	template <class Record, class Form>
	std::vector<Filter<Record, Form>> StandardGates(ValueList Record::*modNames, ValueList Record::*hasPlugins, ValueList Record::*hasPluginsOr)
	{
		return { ModNamesGate<Record, Form>(modNames), HasPluginsGate<Record, Form>(hasPlugins), HasPluginsOrGate<Record, Form>(hasPluginsOr) };
	}

	// A keyword group: an AND list and an OR list over the form's keywords.
	template <class Record, class Form>
	Filter<Record, Form> KeywordGroup(ValueList Record::*all, ValueList Record::*any)
	{
		return { [all, any](const Record& r) { return NonEmpty(r.*all) || NonEmpty(r.*any); },
			[all, any](const Record& r) -> FormTest<Form> {
				return [allForms = ResolveAll(r.*all), anyForms = ResolveAll(r.*any)](Form* form) {
					return KeywordsPass(form->GetKeywordList(), allForms, anyForms);
				};
			} };
	}

	// An editor-ID group: needles that must all occur, and needles of which one must.
	template <class Record, class Form>
	Filter<Record, Form> EditorIDGroup(ValueList Record::*all, ValueList Record::*any)
	{
		return { [all, any](const Record& r) { return NonEmpty(r.*all) || NonEmpty(r.*any); },
			[all, any](const Record& r) -> FormTest<Form> {
				return [allNeedles = LowerAll(r.*all), anyNeedles = LowerAll(r.*any)](Form* form) {
					return EditorIDPasses(LowerEditorID(form), allNeedles, anyNeedles);
				};
			} };
	}

	// Exclusion: the form has one of the listed keywords.
	template <class Record, class Form>
	Filter<Record, Form> KeywordExclusion(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				return [forms = ResolveAll(r.*member)](Form* form) { return HasAnyKeyword(form->GetKeywordList(), forms); };
			} };
	}

	// Exclusion: one of the needles occurs in the form's editor ID.
	template <class Record, class Form>
	Filter<Record, Form> EditorIDExclusion(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				return [needles = LowerAll(r.*member)](Form* form) { return AnyNeedleFound(LowerEditorID(form), needles); };
			} };
	}

	// Exclusion: the form is one of the listed forms of its own type.
	template <class Record, class Form>
	Filter<Record, Form> FormExclusion(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				std::vector<RE::FormID> ids;
				for (auto* f : ResolveAll(r.*member)) {
					if (f && f->formType == Form::kType) {
						ids.push_back(f->formID);
					}
				}
				return [ids = std::move(ids)](Form* form) {
					for (auto id : ids) {
						if (id == form->formID) {
							return true;
						}
					}
					return false;
				};
			} };
	}
}

// Processes one config file's instructions: for each, the direct list, then
// (unless it is the only selection) the scan. `patch` takes the instruction by
// value and the form.
template <class Record, class Form, class Patch>
void ProcessInstructions(const std::vector<Record>& instructions, const Selection<Record, Form>& rules, Patch&& patch)
{
	spdlog::debug("{}", rules.processingLine);
	auto* registry = RE::FormRegistryInstance();
	RE::BSTArray<RE::GameForm*> forms;
	if (registry) {
		forms = RE::GameArrayCopy(RE::FormRegistryFormsOfType(*registry, Form::kType));
	}

	std::vector<FormTest<Form>> gates;
	std::vector<FormTest<Form>> groups;
	std::vector<FormTest<Form>> deselect;
	auto prepare = [](const Record& r, const std::vector<Filter<Record, Form>>& filters, std::vector<FormTest<Form>>& out) {
		out.clear();
		for (const auto& f : filters) {
			if (f.given(r)) {
				out.push_back(f.prepare(r));
			}
		}
	};

	for (const auto& instruction : instructions) {
		const auto& direct = instruction.*(rules.directList);
		for (const auto& identifier : direct) {
			if (auto* form = ResolveAs<Form>(identifier)) {
				patch(Record(instruction), form);
			}
		}

		prepare(instruction, rules.groups, groups);
		if (!direct.empty() && groups.empty()) {
			continue;
		}
		prepare(instruction, rules.gates, gates);
		prepare(instruction, rules.deselect, deselect);
		const bool noFilter = groups.empty();

		for (auto* entry : forms) {
			if (!entry || entry->IsDeleted()) {
				continue;
			}
			auto* form = static_cast<Form*>(entry);
			bool pass = true;
			for (const auto& gate : gates) {
				if (!gate(form)) {
					pass = false;
					break;
				}
			}
			if (!pass) {
				continue;
			}
			bool selected = noFilter;
			for (std::size_t i = 0; !selected && i < groups.size(); ++i) {
				selected = groups[i](form);
			}
			for (std::size_t i = 0; selected && i < deselect.size(); ++i) {
				selected = !deselect[i](form);
			}
			if (selected) {
				patch(Record(instruction), form);
			}
		}
	}
	RE::GameArrayFree(forms);
}
