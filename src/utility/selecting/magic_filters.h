#pragma once
// The filters of the magic selections (spells, scrolls, enchantments,
// ingestibles, ingredients, magic effects): by the base effects of the effect
// list, the first effect's minimum skill level, the casting type, the spell
// type and the school.
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "RE/Magic.h"
#include "utility/parsing/magic_names.h"
#include "utility/selecting/filters.h"

namespace selection
{
	// Some effect of the list has the base effect.
	inline bool HasEffectOf(const RE::MagicItem& item, const RE::EffectSetting* base)
	{
		for (const auto* effect : item.effects) {
			if (effect && effect->baseEffect && effect->baseEffect->formID == base->formID) {
				return true;
			}
		}
		return false;
	}

	// The base effect of the first effect; null when there is none.
	inline const RE::EffectSetting* FirstBaseEffect(const RE::MagicItem& item)
	{
		return !item.effects.empty() && item.effects[0] ? item.effects[0]->baseEffect : nullptr;
	}

	// An AND list and an OR list of base effects. The AND list fails at the
	// first listed effect the item lacks; else it holds when empty or when its
	// last entry names an effect the item has (a last entry that names none
	// fails it). The OR list holds when empty or when the item has one of the
	// effects it names: a given list that names none (a typo, a plugin not
	// loaded) holds for no item.
	template <class Record, class Form>
	Filter<Record, Form> EffectGroup(ValueList Record::*all, ValueList Record::*any)
	{
		return { [all, any](const Record& r) { return NonEmpty(r.*all) || NonEmpty(r.*any); },
			[all, any](const Record& r) -> FormTest<Form> {
				std::vector<const RE::EffectSetting*> allEffects;
				for (const auto& identifier : r.*all) {
					allEffects.push_back(ResolveAs<RE::EffectSetting>(identifier));
				}
				return [allEffects = std::move(allEffects), anyGiven = NonEmpty(r.*any), anyEffects = FormsOfType<RE::EffectSetting>(r.*any)](
						   Form* form) {
					bool lastHeld = allEffects.empty();
					for (const auto* base : allEffects) {
						lastHeld = base && HasEffectOf(*form, base);
						if (base && !lastHeld) {
							return false;
						}
					}
					if (!lastHeld) {
						return false;
					}
					if (!anyGiven) {
						return true;
					}
					for (const auto* base : anyEffects) {
						if (HasEffectOf(*form, base)) {
							return true;
						}
					}
					return false;
				};
			} };
	}

	// A listed level equals the minimum skill level (one signed 32-bit field)
	// of the first effect's base effect; only the first effect counts. Runs on
	// every scanned item, also one an earlier group selected: an unreadable
	// level writes `unreadableLine` (the item's FormID) at warning level for
	// each item that reaches it, and the next level is read.
	template <class Record, class Form>
	Filter<Record, Form> SkillLevelGroup(ValueList Record::*member, const char* unreadableLine)
	{
		return Filter<Record, Form>{ [member](const Record& r) { return NonEmpty(r.*member); },
			[member, unreadableLine](const Record& r) -> FormTest<Form> {
				return [&levels = r.*member, unreadableLine](Form* form) {
					const auto* base = FirstBaseEffect(*form);
					for (const auto& text : levels) {
						const auto level = ReadInt(text);
						if (!level) {
							spdlog::warn(fmt::runtime(unreadableLine), form->formID);
							continue;
						}
						if (base && static_cast<std::int32_t>(base->data.minimumSkill) == *level) {
							return true;
						}
					}
					return false;
				};
			} }
			.Logging()
			.OnEveryForm();
	}

	// Exclusion: the item has an effect of one of the listed base effects.
	template <class Record, class Form>
	Filter<Record, Form> EffectExclusion(ValueList Record::*member)
	{
		return HeldFormsExclusion<Record, Form, RE::EffectSetting>(member,
			[](const Form& form, const RE::EffectSetting* base) { return HasEffectOf(form, base); });
	}

	// A magic item's casting type.
	struct ItemCastingType
	{
		std::uint32_t operator()(const RE::MagicItem& item) const noexcept { return RE::MagicItemCastingType(item); }
	};

	// Restriction: a listed casting type name stands for the form's casting
	// type, as `get` reads it (a magic item's by default); other names match nothing.
	template <class Record, class Form, class Get = ItemCastingType>
	Filter<Record, Form> CastingTypeRestriction(ValueList Record::*member, Get get = {})
	{
		return Negated(NamedValueGroup<Record, Form>(member, kCastingTypeNames, get));
	}

	// Restriction: a listed spell type name (or one of its aliases) stands for
	// the item's spell type; other names match nothing.
	template <class Record, class Form>
	Filter<Record, Form> SpellTypeRestriction(ValueList Record::*member)
	{
		return Negated(NamedValueGroup<Record, Form>(member, kSpellTypeNames, [](const Form& form) { return RE::MagicItemSpellType(form); }));
	}

	// Restriction: a listed school stands for the magic skill of the first
	// effect's base effect. An item without one passes.
	template <class Record, class Form>
	Filter<Record, Form> SchoolRestriction(ValueList Record::*member)
	{
		return { [member](const Record& r) { return NonEmpty(r.*member); },
			[member](const Record& r) -> FormTest<Form> {
				std::vector<std::int32_t> skills;
				for (const auto& item : r.*member) {
					if (const auto* named = FindNamed(kMagicSchoolNames, item)) {
						skills.push_back(named->value);
					}
				}
				return [skills = std::move(skills)](Form* form) {
					const auto* base = FirstBaseEffect(*form);
					if (!base) {
						return false;
					}
					for (const auto skill : skills) {
						if (skill == base->data.magicSkill) {
							return false;
						}
					}
					return true;
				};
			} };
	}
}

namespace selection
{
	// Exclusion: the item is one of the listed forms of its own type; each
	// exclusion logs `line` (FormID, name) at debug level.
	template <class Record, class Form>
	Filter<Record, Form> ItemExclusion(ValueList Record::*member, const char* line)
	{
		return Filter<Record, Form>{ [member](const Record& r) { return NonEmpty(r.*member); },
			[member, line](const Record& r) -> FormTest<Form> {
				return [ids = FormIDsOfType(r.*member, Form::kType), line](Form* form) {
					if (!ContainsID(ids, form->formID)) {
						return false;
					}
					spdlog::debug(fmt::runtime(line), form->formID, form->fullName.c_str());
					return true;
				};
			} }
			.Logging();
	}
}
