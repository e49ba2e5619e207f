#pragma once
// The filters several selections share: gates, groups, exclusions and
// restrictions, each built from the record members that hold its keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "RE/Components.h"
#include "RE/GameForm.h"
#include "utility/changing/record_edits.h"
#include "utility/parsing/actor_values.h"
#include "utility/parsing/values.h"
#include "utility/selecting/form_text.h"
#include "utility/selecting/identifiers.h"
#include "utility/selecting/keywords.h"
#include "utility/selecting/policy.h"

namespace selection
{
	inline bool NonEmpty(const ValueList& list) { return !list.empty(); }

	// Resolved entries; null where an entry names nothing.
	std::vector<RE::GameForm*> ResolveAll(const ValueList& identifiers);
	// The FormIDs of the entries that name a form of the type, in order.
	std::vector<RE::FormID> FormIDsOfType(const ValueList& identifiers, RE::FormType type);
	bool ContainsID(const std::vector<RE::FormID>& ids, RE::FormID id);
	// A test a form must pass beyond its type (RE::FormBoundObjectCheck).
	using FormCheck = bool (*)(const RE::GameForm* form);
	// The entries that name a form of type T (and that `accepts` accepts,
	// when given), in order; the others passed over.
	template <class T>
	std::vector<const T*> FormsOfType(const ValueList& identifiers, FormCheck accepts = nullptr)
	{
		std::vector<const T*> forms;
		for (const auto& identifier : identifiers) {
			if (const auto* form = ResolveAs<T>(identifier); form && (!accepts || accepts(form))) {
				forms.push_back(form);
			}
		}
		return forms;
	}
	// Every listed plugin loaded (`all`), or at least one.
	bool PluginsLoaded(const ValueList& plugins, bool all);

	// ---- gates -------------------------------------------------------------

	// The last plugin that changes the form: its last overriding plugin, or its
	// defining one when none overrides it; null when it has no source file.
	inline const RE::PluginFile* LastOverridingPlugin(const RE::GameForm* form) noexcept
	{
		return RE::FormSourceFile(form, -1);
	}

	// A gate on the file name of one of the form's source files (`index` 0:
	// the defining plugin, -1: the last one that overrides the form), compared
	// with the listed names letter case counting. `listed`: the form passes
	// when that name is listed, else when it is not. A form without source
	// files names nothing.
	template <class Record, class Form>
	Filter<Record, Form> SourceFileGate(ValueList Record::*member, int index, bool listed)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member, index, listed](const Record& r) -> FormTest<Form> {
				// Forms of one plugin stand together: the last plugin's answer is kept.
				return [&names = r.*member, index, listed, lastFile = static_cast<const RE::PluginFile*>(nullptr), lastNamed = false](
						   Form* form) mutable {
					const auto* file = RE::FormSourceFile(form, index);
					if (!file) {
						return !listed;
					}
					if (file != lastFile) {
						lastFile = file;
						lastNamed = std::find(names.begin(), names.end(), file->fileName) != names.end();
					}
					return lastNamed == listed;
				};
			} };
	}

	// filterByModNames: the defining plugin's name equals one listed, letter case counting.
	template <class Record, class Form>
	Filter<Record, Form> ModNamesGate(ValueList Record::*member)
	{
		auto gate = SourceFileGate<Record, Form>(member, 0, true);
		gate.narrow = [member](const Record& r, ScanIndex& index, const Reading&) -> std::optional<Positions> { return index.DefinedBy(r.*member); };
		return gate;
	}

	// modNamesExcluded: the defining plugin's name is none of those listed.
	template <class Record, class Form>
	Filter<Record, Form> ModNamesExcludedGate(ValueList Record::*member)
	{
		return SourceFileGate<Record, Form>(member, 0, false);
	}

	// modNamesLastOverriddenExcluded: the name of the last plugin that
	// overrides the form (the defining one when none does) is none of those listed.
	template <class Record, class Form>
	Filter<Record, Form> ModNamesLastOverriddenExcludedGate(ValueList Record::*member)
	{
		return SourceFileGate<Record, Form>(member, -1, false);
	}

	// hasPlugins (`all`: every listed plugin loaded) or hasPluginsOr (one of
	// them). It does not depend on the form: when it fails, no form passes.
	template <class Record, class Form>
	Filter<Record, Form> PluginsGate(ValueList Record::*member, bool all)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member, all](const Record& r) -> FormTest<Form> {
				const bool pass = PluginsLoaded(r.*member, all);
				return [pass](Form*) { return pass; };
			},
			[member, all](const Record& r, ScanIndex&) -> std::optional<Positions> {
				return PluginsLoaded(r.*member, all) ? std::nullopt : std::optional<Positions>(Positions{});
			} };
	}

	template <class Record, class Form>
	std::vector<Filter<Record, Form>> StandardGates(ValueList Record::*modNames, ValueList Record::*hasPlugins, ValueList Record::*hasPluginsOr)
	{
		return { ModNamesGate<Record, Form>(modNames), PluginsGate<Record, Form>(hasPlugins, true),
			PluginsGate<Record, Form>(hasPluginsOr, false) };
	}

	// ---- groups --------------------------------------------------------------

	// What a keyword group makes of a form without a keyword list to read
	// (none of its own, none through the reading).
	enum class WithoutKeywords
	{
		Fails,
		Passes  // both lists pass (a recipe without created object)
	};

	// A keyword group: an AND list and an OR list over the keywords the
	// selection reads for the form.
	template <class Record, class Form>
	Filter<Record, Form> KeywordGroup(ValueList Record::*all, ValueList Record::*any, WithoutKeywords without = WithoutKeywords::Fails)
	{
		const bool passes = without == WithoutKeywords::Passes;
		Filter<Record, Form> group{ [all, any](const Record& r) { return NonEmpty(r.*all) || NonEmpty(r.*any); },
			[all, any, passes](const Record& r, const Reading& reading) -> FormTest<Form> {
				auto allKeywords = KeywordsOf(r.*all);
				auto anyKeywords = KeywordsOf(r.*any);
				// A list that is given but names no keyword never holds.
				const bool never = (NonEmpty(r.*all) && allKeywords.empty()) || (NonEmpty(r.*any) && anyKeywords.empty());
				if (never && !passes) {
					return [](Form*) { return false; };
				}
				return [allKeywords = std::move(allKeywords), anyKeywords = std::move(anyKeywords), reading, never, passes](Form* form) {
					const auto held = KeywordsHeldBy(form, reading);
					if (!held.own && !held.also) {
						return passes;
					}
					return !never && HasKeywords(held, allKeywords, anyKeywords);
				};
			} };
		// The index does not list the forms without keywords that pass.
		if (!passes) {
			group.narrow = [all, any](const Record& r, ScanIndex& index, const Reading& reading) -> std::optional<Positions> {
				return KeywordCandidates(index, KeywordsOf(r.*all), KeywordsOf(r.*any), NonEmpty(r.*all), NonEmpty(r.*any),
					reading.keywordsAlsoOf);
			};
		}
		return group;
	}

	// A text group: needles that must all occur in the form's text, and needles
	// of which one must. `changes`: a patch may change the text (a full name).
	template <class Record, class Form>
	Filter<Record, Form> NeedleGroup(ValueList Record::*all, ValueList Record::*any, FormText text, bool changes = true)
	{
		return { [all, any](const Record& r) { return NonEmpty(r.*all) || NonEmpty(r.*any); },
			[all, any, text](const Record& r) -> FormTest<Form> {
				return [allNeedles = LowerAll(r.*all), anyNeedles = LowerAll(r.*any), text](Form* form) {
					return NeedlesFound(text(form), allNeedles, anyNeedles);
				};
			},
			[all, any, text, changes](const Record& r, ScanIndex& index) -> std::optional<Positions> {
				return index.Containing(text, changes, LowerAll(r.*all), LowerAll(r.*any));
			} };
	}

	// Editor IDs never change while the game runs (a patch sets none).
	template <class Record, class Form>
	Filter<Record, Form> EditorIDGroup(ValueList Record::*all, ValueList Record::*any)
	{
		return NeedleGroup<Record, Form>(all, any, &LowerEditorID, false);
	}

	template <class Record, class Form>
	Filter<Record, Form> NameGroup(ValueList Record::*all, ValueList Record::*any)
	{
		return NeedleGroup<Record, Form>(all, any, &LowerFullName, true);
	}

	// The form is one of the listed forms of its own type.
	template <class Record, class Form>
	Filter<Record, Form> FormGroup(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				return [ids = FormIDsOfType(r.*member, Form::kType)](Form* form) { return ContainsID(ids, form->formID); };
			},
			[member](const Record& r, ScanIndex& index) -> std::optional<Positions> {
				return index.WithFormIDs(FormIDsOfType(r.*member, Form::kType));
			} };
	}

	// A group of texture sets: passes when one that a listed identifier names
	// stands in the form's alternate textures. A form of another type matches
	// only an entry without a texture set; identifiers that name nothing are
	// passed over.
	template <class Record, class Form>
	Filter<Record, Form> AlternateTextureGroup(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				return [sets = ResolveAll(r.*member)](Form* form) {
					const RE::ModelComponent* model = form;
					return std::any_of(sets.begin(), sets.end(), [model](const RE::GameForm* set) {
						return set && HasAlternateTexture(model, set->Is(RE::FormType::TextureSet) ? set : nullptr);
					});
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

	// Exclusion: the form refers (as `get` reads it) to one of the listed forms
	// of type Ref. A form that refers to none is never excluded.
	template <class Record, class Form, class Ref, class Get>
	Filter<Record, Form> ReferenceExclusion(ValueList Record::*member, Get get)
	{
		return ReferenceGroup<Record, Form, Ref>(member, get);
	}

	// A group of an AND list and an OR list of forms of type Ref that a form
	// may hold, as `holds` (form, ref) reads it (an NPC's factions): every
	// listed Ref held and, when the OR list is given, one of it. Entries that
	// name no Ref (or none that `accepts` accepts) are passed over; a given
	// list that names none never holds.
	template <class Record, class Form, class Ref, class Holds>
	Filter<Record, Form> HeldFormsGroup(ValueList Record::*all, ValueList Record::*any, Holds holds, FormCheck accepts = nullptr)
	{
		return { [all, any](const Record& r) { return NonEmpty(r.*all) || NonEmpty(r.*any); },
			[all, any, holds, accepts](const Record& r) -> FormTest<Form> {
				auto allForms = FormsOfType<Ref>(r.*all, accepts);
				auto anyForms = FormsOfType<Ref>(r.*any, accepts);
				if ((NonEmpty(r.*all) && allForms.empty()) || (NonEmpty(r.*any) && anyForms.empty())) {
					return [](Form*) { return false; };
				}
				return [allForms = std::move(allForms), anyForms = std::move(anyForms), holds](Form* form) {
					const auto held = [&](const Ref* ref) { return holds(*form, ref); };
					return std::all_of(allForms.begin(), allForms.end(), held) &&
					       (anyForms.empty() || std::any_of(anyForms.begin(), anyForms.end(), held));
				};
			} };
	}

	// ---- exclusions and restrictions ----------------------------------------

	// Exclusion: the form holds one of the listed forms of type Ref (that
	// `accepts` accepts, when given), as `holds` reads it. With an each-held
	// line, every listed form is tried and each one held writes the line at
	// debug level (the form's FormID, the held one's).
	template <class Record, class Form, class Ref, class Holds>
	Filter<Record, Form> HeldFormsExclusion(ValueList Record::*member, Holds holds, const char* eachHeldLine = nullptr, FormCheck accepts = nullptr)
	{
		Filter<Record, Form> exclusion{ [member](const Record& r) { return NonEmpty(r.*member); },
			[member, holds, eachHeldLine, accepts](const Record& r) -> FormTest<Form> {
				return [refs = FormsOfType<Ref>(r.*member, accepts), holds, eachHeldLine](Form* form) {
					if (!eachHeldLine) {
						return std::any_of(refs.begin(), refs.end(), [&](const Ref* ref) { return holds(*form, ref); });
					}
					bool held = false;
					for (const auto* ref : refs) {
						if (holds(*form, ref)) {
							spdlog::debug(fmt::runtime(eachHeldLine), form->formID, ref->formID);
							held = true;
						}
					}
					return held;
				};
			} };
		exclusion.logs = eachHeldLine != nullptr;
		return exclusion;
	}

	// Exclusion: the form holds one of the listed keywords.
	template <class Record, class Form>
	Filter<Record, Form> KeywordExclusion(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r, const Reading& reading) -> FormTest<Form> {
				return [keywords = KeywordsOf(r.*member), reading](Form* form) { return HasAnyOf(KeywordsHeldBy(form, reading), keywords); };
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
	// restriction from its exclusion).
	template <class Record, class Form>
	Filter<Record, Form> Negated(const Filter<Record, Form>& filter)
	{
		Filter<Record, Form> negated{ filter.given, [prepare = filter.prepare](const Record& r, const Reading& reading) -> FormTest<Form> {
										 return [test = prepare(r, reading)](Form* form) { return !test(form); };
									 } };
		negated.logs = filter.logs;
		negated.exempt = filter.exempt;
		negated.everyForm = filter.everyForm;
		return negated;
	}

	// Restriction: the form must hold one of the listed keywords (entries that
	// name no keyword are passed over).
	template <class Record, class Form>
	Filter<Record, Form> KeywordRestriction(ValueList Record::*member)
	{
		return Negated(KeywordExclusion<Record, Form>(member));
	}

	// Restriction: a listed actor-value name (any letter case; a name the
	// table lacks stands for -1) stands for a value the form has, as `has`
	// (form, actor value) reads it.
	template <class Record, class Form, class Has>
	Filter<Record, Form> ActorValueRestriction(ValueList Record::*member, Has has)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member, has](const Record& r) -> FormTest<Form> {
				std::vector<std::int32_t> values;
				for (const auto& item : r.*member) {
					values.push_back(ActorValueFromName(LowercaseCopy(item)));
				}
				return [values = std::move(values), has](Form* form) {
					return std::none_of(values.begin(), values.end(), [&](std::int32_t value) { return has(*form, value); });
				};
			} };
	}

	// Restriction by a single value: lower-cased to `on` it keeps only the
	// forms that `has` holds for, lower-cased to `off` only the others; any
	// other value restricts nothing.
	template <class Record, class Form, class Has>
	Filter<Record, Form> WordRestriction(std::string Record::*member, Has has, const char* on, const char* off)
	{
		return { [member](const Record& r) { return IsGiven(r.*member); },
			[member, has, on, off](const Record& r) -> FormTest<Form> {
				const auto value = LowercaseCopy(r.*member);
				if (value != on && value != off) {
					return [](Form*) { return false; };
				}
				return [has, wanted = value == on](Form* form) { return has(*form) != wanted; };
			} };
	}

	// Exclusion: the form is one of the listed forms of its own type. With an
	// excluded line, each exclusion logs it at info level.
	template <class Record, class Form>
	Filter<Record, Form> FormExclusion(ValueList Record::*member, const char* excludedLine = nullptr)
	{
		Filter<Record, Form> exclusion{ [member](const Record& r) { return NonEmpty(r.*member); },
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
		exclusion.logs = excludedLine != nullptr;
		return exclusion;
	}

	// The selection of a patcher whose scan has no filter group: a direct list,
	// the mod-name gate and an exclusion list of its own forms.
	template <class Record, class Form>
	Selection<Record, Form> DirectGateExclusion(ValueList Record::*direct, ValueList Record::*modNames, ValueList Record::*excluded)
	{
		return { .directList = direct, .gates = { ModNamesGate<Record, Form>(modNames) }, .deselect = { FormExclusion<Record, Form>(excluded) } };
	}
}
