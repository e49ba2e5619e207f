#pragma once
// The selection every patcher shares: its direct list, the early exit, the
// scan of a private copy of the form array (null and deleted forms skipped),
// the gates, the filter groups combined by OR, the no-filter rule, the
// exclusions and restrictions, and a copy of the instruction per patch call.
// A patcher describes only its own keys; identifiers are resolved once per
// instruction, not per form.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include "RE/Components.h"
#include "RE/GameForm.h"
#include "utility/instruction.h"
#include "utility/patch_values.h"

template <class Form>
using FormTest = std::function<bool(Form* form)>;

namespace selection
{
	// Positions in a scanned array, ascending.
	using Positions = std::vector<std::uint32_t>;

	// Where the forms of a scanned array stand, by defining plugin and by
	// keyword, so that a line whose filters name plugins or keywords visits
	// only the forms that can pass. Kept while a config walk is open on the
	// thread (forms cannot go away meanwhile) and while each scanned array
	// begins with the one indexed; forms beyond it are always candidates. A
	// form's plugin never changes and its keywords change only when it is
	// patched, so the keywords of each patched form are read again after the
	// patch. Answers are supersets (a removed keyword stays): the filters
	// still decide.
	class ScanIndex
	{
	public:
		// The index of this scan's array of forms of the type.
		static ScanIndex& For(RE::FormType type, const std::vector<RE::GameForm*>& forms);

		// Forms whose defining plugin's file name is one of these (letter case counting).
		[[nodiscard]] Positions DefinedBy(const ValueList& names);
		// Forms that may hold the keyword.
		[[nodiscard]] Positions Holding(const RE::GameForm* keyword);
		// Around each patch: the form's keywords before it, and what it gained.
		void Patching(RE::GameForm* form);
		void Patched(RE::GameForm* form);

	private:
		void Attach(const std::vector<RE::GameForm*>& forms);
		void BuildKeywordIndex();
		Positions WithTail(Positions positions) const;

		bool attached_ = false;
		std::vector<RE::GameForm*> indexed_;
		std::size_t scanned_ = 0;  // size of the array of the current scan
		bool byPluginBuilt_ = false;
		std::unordered_map<const RE::PluginFile*, Positions> byPlugin_;
		bool byKeywordBuilt_ = false;
		std::unordered_map<const RE::GameForm*, Positions> byKeyword_;
		// Forms that gained the keyword since the index was built; unsorted.
		std::unordered_map<const RE::GameForm*, Positions> gained_;
		std::unordered_map<const RE::GameForm*, std::uint32_t> positionOf_;
		std::vector<const RE::GameForm*> before_;  // the patched form's keywords before its patch
	};

	Positions Union(const Positions& a, const Positions& b);
	Positions Intersection(const Positions& a, const Positions& b);
}

// One filter key (or pair of keys) of an instruction. `given` says whether the
// instruction uses it; `prepare` turns the instruction into the per-form test,
// once per instruction. `narrow`, when a filter has it, names the forms it may
// let through (nothing: it cannot tell); it is used only for filters without
// side effects, so that skipping the other forms changes nothing.
template <class Record, class Form>
struct Filter
{
	std::function<bool(const Record&)> given;
	std::function<FormTest<Form>(const Record&)> prepare;
	std::function<std::optional<selection::Positions>(const Record&, selection::ScanIndex&)> narrow = {};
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
	// Valid until the next call on the thread. The editor IDs the provider
	// serves cannot change while the game runs, so the scan reads each once per
	// config walk (see ScanCursor).
	const std::string& LowerEditorID(const RE::GameForm* form);
	// The full name, lower-cased; "" when the form has none. Valid until the next call on the thread.
	const std::string& LowerFullName(const RE::GameForm* form);
	// A lower-cased text of a form that needles are searched in.
	using FormText = const std::string& (*)(const RE::GameForm* form);

	// The form the scan on this thread is testing and its place in the scanned
	// array (null outside a scan): texts of the form that cannot change are kept
	// by place for as long as a config walk is open on the thread.
	struct ScanCursor
	{
		const RE::GameForm* form = nullptr;
		std::size_t position = 0;
	};
	inline constinit thread_local ScanCursor scanCursor;
	// Forgets what the scans kept, unless a config walk is open on the thread.
	void EndScan();
	struct ScanEnd
	{
		ScanEnd() = default;
		ScanEnd(const ScanEnd&) = delete;
		ScanEnd& operator=(const ScanEnd&) = delete;
		~ScanEnd() { EndScan(); }
	};
	// Open while a config walk runs: forms cannot go away in the meantime.
	class WalkScope
	{
	public:
		WalkScope() noexcept;
		~WalkScope();
		WalkScope(const WalkScope&) = delete;
		WalkScope& operator=(const WalkScope&) = delete;
	};
	// The defining plugin's file name; null when the form has no source file.
	const std::string* ModName(const RE::GameForm* form);

	// The entries that name keywords, in order; entries that name nothing or a
	// form of another type are passed over, as the keyword tests do.
	std::vector<const RE::GameForm*> KeywordsOf(const ValueList& identifiers);
	// Forms that may pass a keyword group with these resolved lists (the
	// flags: whether each list was given).
	Positions KeywordCandidates(ScanIndex& index, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any, bool allGiven, bool anyGiven);
	// The keyword list holds every one of `all` and, when `any` is not empty,
	// one of `any` (both lists of keywords only). A form without a keyword list holds none.
	bool HasKeywords(const RE::KeywordList* keywords, const std::vector<const RE::GameForm*>& all,
		const std::vector<const RE::GameForm*>& any) noexcept;
	// The keyword list holds one of the keywords (none when the list is empty).
	bool HasAnyOf(const RE::KeywordList* keywords, const std::vector<const RE::GameForm*>& any) noexcept;
	// Every needle found (stops at the first one not found) and, when given, one of `any`.
	bool EditorIDPasses(const std::string& lowerEditorID, const std::vector<std::string>& all, const std::vector<std::string>& any);
	bool AnyNeedleFound(const std::string& lowerEditorID, const std::vector<std::string>& needles);
	// The FormIDs of the entries that name a form of the type, in order.
	std::vector<RE::FormID> FormIDsOfType(const ValueList& identifiers, RE::FormType type);
	bool ContainsID(const std::vector<RE::FormID>& ids, RE::FormID id);
	bool AnyPluginLoaded(const ValueList& plugins);
	bool AllPluginsLoaded(const ValueList& plugins);

	// Benchmarks only: every filter prepared again for each form and every
	// identifier resolved where it is used (the baseline the run is measured
	// against).
	void SetPreparePerForm(bool perForm) noexcept;
	bool PreparePerForm() noexcept;

	// filterByModNames: the defining plugin's name equals one listed, letter case counting.
	template <class Record, class Form>
	Filter<Record, Form> ModNamesGate(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				// Forms of one plugin stand together: the last plugin's answer is kept.
				return [&names = r.*member, lastFile = static_cast<const RE::PluginFile*>(nullptr), lastPass = false](Form* form) mutable {
					const auto* file = RE::FormSourceFile(form, 0);
					if (!file) {
						return false;
					}
					if (file != lastFile) {
						lastFile = file;
						lastPass = false;
						for (const auto& name : names) {
							if (name == file->fileName) {
								lastPass = true;
								break;
							}
						}
					}
					return lastPass;
				};
			},
			[member](const Record& r, ScanIndex& index) -> std::optional<Positions> { return index.DefinedBy(r.*member); } };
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
				auto allKeywords = KeywordsOf(r.*all);
				auto anyKeywords = KeywordsOf(r.*any);
				// A list that is given but names no keyword never holds.
				if ((NonEmpty(r.*all) && allKeywords.empty()) || (NonEmpty(r.*any) && anyKeywords.empty())) {
					return [](Form*) { return false; };
				}
				return [allKeywords = std::move(allKeywords), anyKeywords = std::move(anyKeywords)](Form* form) {
					return HasKeywords(form->GetKeywordList(), allKeywords, anyKeywords);
				};
			},
			[all, any](const Record& r, ScanIndex& index) -> std::optional<Positions> {
				return KeywordCandidates(index, KeywordsOf(r.*all), KeywordsOf(r.*any), NonEmpty(r.*all), NonEmpty(r.*any));
			} };
	}

	// A text group: needles that must all occur in the form's text, and needles of which one must.
	template <class Record, class Form>
	Filter<Record, Form> NeedleGroup(ValueList Record::*all, ValueList Record::*any, FormText text)
	{
		return { [all, any](const Record& r) { return NonEmpty(r.*all) || NonEmpty(r.*any); },
			[all, any, text](const Record& r) -> FormTest<Form> {
				return [allNeedles = LowerAll(r.*all), anyNeedles = LowerAll(r.*any), text](Form* form) {
					return EditorIDPasses(text(form), allNeedles, anyNeedles);
				};
			} };
	}

	template <class Record, class Form>
	Filter<Record, Form> EditorIDGroup(ValueList Record::*all, ValueList Record::*any)
	{
		return NeedleGroup<Record, Form>(all, any, &LowerEditorID);
	}

	template <class Record, class Form>
	Filter<Record, Form> NameGroup(ValueList Record::*all, ValueList Record::*any)
	{
		return NeedleGroup<Record, Form>(all, any, &LowerFullName);
	}

	// Exclusion: the form has one of the listed keywords.
	template <class Record, class Form>
	Filter<Record, Form> KeywordExclusion(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				return [keywords = KeywordsOf(r.*member)](Form* form) { return HasAnyOf(form->GetKeywordList(), keywords); };
			} };
	}

	// Exclusion: one of the needles occurs in the form's text.
	template <class Record, class Form>
	Filter<Record, Form> NeedleExclusion(ValueList Record::*member, FormText text)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member, text](const Record& r) -> FormTest<Form> {
				return [needles = LowerAll(r.*member), text](Form* form) { return AnyNeedleFound(text(form), needles); };
			} };
	}

	template <class Record, class Form>
	Filter<Record, Form> EditorIDExclusion(ValueList Record::*member)
	{
		return NeedleExclusion<Record, Form>(member, &LowerEditorID);
	}

	template <class Record, class Form>
	Filter<Record, Form> NameExclusion(ValueList Record::*member)
	{
		return NeedleExclusion<Record, Form>(member, &LowerFullName);
	}

	// The filter that deselects exactly the forms the given one keeps (a
	// restriction from its exclusion). Only for filters that do not log.
	template <class Record, class Form>
	Filter<Record, Form> Negated(Filter<Record, Form> filter)
	{
		return { filter.given, [prepare = filter.prepare](const Record& r) -> FormTest<Form> {
					return [test = prepare(r)](Form* form) { return !test(form); };
				} };
	}

	// Restriction: the form must have one of the listed keywords (entries that
	// name no keyword are passed over).
	template <class Record, class Form>
	Filter<Record, Form> KeywordRestriction(ValueList Record::*member)
	{
		return Negated(KeywordExclusion<Record, Form>(member));
	}

	// Exclusion: the form is one of the listed forms of its own type. With an
	// excluded line, each exclusion logs it at info level.
	template <class Record, class Form>
	Filter<Record, Form> FormExclusion(ValueList Record::*member, const char* excludedLine = nullptr)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member, excludedLine](const Record& r) -> FormTest<Form> {
				return [ids = FormIDsOfType(r.*member, Form::kType), excludedLine](Form* form) {
					if (!ContainsID(ids, form->formID)) {
						return false;
					}
					if (excludedLine) {
						spdlog::info("{}", excludedLine);
					}
					return true;
				};
			} };
	}

	// A group of names from a table (any letter case): passes when a listed
	// name stands for the form's value, as `get` reads it. Names the table
	// does not hold match nothing.
	template <class Record, class Form, class T, std::size_t N, class Get>
	Filter<Record, Form> NamedValueGroup(ValueList Record::*member, const NamedValue<T> (&table)[N], Get get)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member, &table, get](const Record& r) -> FormTest<Form> {
				std::vector<T> values;
				for (const auto& item : r.*member) {
					if (const auto* named = FindNamed(table, item)) {
						values.push_back(named->value);
					}
				}
				return [values = std::move(values), get](Form* form) {
					const auto own = get(*form);
					for (const auto& v : values) {
						if (v == own) {
							return true;
						}
					}
					return false;
				};
			} };
	}

	// A group of forms of type Ref: passes when the form refers (as `get`
	// reads it) to one of them. A form that refers to none never passes.
	template <class Record, class Form, class Ref, class Get>
	Filter<Record, Form> ReferenceGroup(ValueList Record::*member, Get get)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member, get](const Record& r) -> FormTest<Form> {
				return [ids = FormIDsOfType(r.*member, Ref::kType), get](Form* form) {
					const RE::GameForm* ref = get(*form);
					return ref && ContainsID(ids, ref->formID);
				};
			} };
	}
}

namespace selection
{
	// The only forms an instruction's scan needs to visit, when its filters
	// can tell: the narrowing gates' forms, and, when every given group can
	// tell, the forms of one of them. Nothing: every form. Gates have no side
	// effects; a group that cannot tell (or logs) makes every form a candidate.
	template <class Record, class Form>
	std::optional<Positions> Candidates(const Record& r, const Selection<Record, Form>& rules, ScanIndex& index)
	{
		std::optional<Positions> out;
		auto narrowTo = [&out](Positions positions) {
			out = out ? Intersection(*out, positions) : std::move(positions);
		};
		for (const auto& gate : rules.gates) {
			if (gate.narrow && gate.given(r)) {
				if (auto positions = gate.narrow(r, index)) {
					narrowTo(std::move(*positions));
				}
			}
		}
		std::optional<Positions> groups;
		for (const auto& group : rules.groups) {
			if (!group.given(r)) {
				continue;
			}
			std::optional<Positions> positions;
			if (group.narrow) {
				positions = group.narrow(r, index);
			}
			if (!positions) {
				return out;
			}
			groups = groups ? Union(*groups, *positions) : std::move(*positions);
		}
		if (groups) {
			narrowTo(std::move(*groups));
		}
		return out;
	}
}

// Processes one config file's instructions: for each, the direct list, then
// (unless it is the only selection) the scan. `patch` takes the instruction by
// value and the form.
template <class Record, class Form, class Patch>
void ProcessInstructions(const std::vector<Record>& instructions, const Selection<Record, Form>& rules, Patch&& patch)
{
	spdlog::debug("{}", rules.processingLine);
	// The scans walk a private copy of the form array (a patch may add forms of
	// the type). It is the system's own list, not a game record's, so it does
	// not depend on the game heap: a heap without a block must not leave the
	// file's filtered lines applied to nothing.
	std::vector<RE::GameForm*> forms;
	if (auto* registry = RE::FormRegistryInstance()) {
		const auto& all = RE::FormRegistryFormsOfType(*registry, Form::kType);
		forms.assign(all.begin(), all.end());
	}

	const selection::ScanEnd scanEnd;
	selection::ScanIndex& index = selection::ScanIndex::For(Form::kType, forms);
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

	const bool perForm = selection::PreparePerForm();
	for (const auto& instruction : instructions) {
		const ResolutionScope resolution(!perForm);
		const auto& direct = instruction.*(rules.directList);
		for (const auto& identifier : direct) {
			if (auto* form = ResolveAs<Form>(identifier)) {
				index.Patching(form);
				patch(Record(instruction), form);
				index.Patched(form);
			}
		}

		prepare(instruction, rules.groups, groups);
		if (!direct.empty() && groups.empty()) {
			continue;
		}
		prepare(instruction, rules.gates, gates);
		prepare(instruction, rules.deselect, deselect);
		const bool noFilter = groups.empty();

		// Narrowing is left out in the per-form baseline, which prepares
		// everything where it is used.
		std::optional<selection::Positions> candidates;
		if (!perForm) {
			candidates = selection::Candidates(instruction, rules, index);
		}
		const std::size_t count = candidates ? candidates->size() : forms.size();
		for (std::size_t n = 0; n < count; ++n) {
			const std::size_t at = candidates ? (*candidates)[n] : n;
			auto* entry = forms[at];
			if (!entry || entry->IsDeleted()) {
				continue;
			}
			if (perForm) {
				prepare(instruction, rules.gates, gates);
				prepare(instruction, rules.groups, groups);
				prepare(instruction, rules.deselect, deselect);
			}
			auto* form = static_cast<Form*>(entry);
			selection::scanCursor = { entry, at };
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
				selection::scanCursor = {};
				index.Patching(entry);
				patch(Record(instruction), form);
				index.Patched(entry);
			}
		}
		selection::scanCursor = {};
	}
}
