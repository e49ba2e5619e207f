#pragma once
// The per-change shape shared by every patch: values that act only when
// given, numbers read when the change runs, identifiers resolved when used;
// and the change blocks several patchers share.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "utility/parsing/values.h"
#include "utility/selecting/identifiers.h"

// Calls change(n) when the value is given and reads as a number.
template <class Change>
void WithFloat(const std::string& value, Change&& change)
{
	if (IsGiven(value)) {
		if (const auto n = ReadFloat(value)) {
			change(*n);
		}
	}
}

// ---- float fields -------------------------------------------------------------

// How a change puts the number read into a float field.
enum class FloatChange
{
	Set,
	Add,
	Multiply
};

// Where a float change comes from, for the line that refuses it.
struct FloatKey
{
	const char* record;  // the patcher's word, as its lines begin
	RE::FormID id;
	std::string_view name;
	std::string_view key;  // the config key
};

// field := n, field + n or field * n, as `how` says. A float field never takes
// a value that is not finite (the game data and the dump hold none): such a
// result leaves the field as it was, and one warning "<record> formid:
// <FormID> <name> <key>=<value> refused: the result is not a finite float"
// says so, the value as written. True when the field took the result.
bool StoreFloat(float& field, FloatChange how, float n, const FloatKey& at, std::string_view written);

// StoreFloat with the number a given value reads as; changed() then writes
// the change's line.
template <class Changed>
void ChangeFloat(float& field, FloatChange how, const std::string& value, const FloatKey& at, Changed&& changed)
{
	WithFloat(value, [&](float n) {
		if (StoreFloat(field, how, n, at, value)) {
			changed();
		}
	});
}

template <class Change>
void WithInt(const std::string& value, Change&& change)
{
	if (IsGiven(value)) {
		if (const auto n = ReadInt(value)) {
			change(*n);
		}
	}
}

// Calls change(form) when the value is given and names a form of type T.
template <class T, class Change>
void WithForm(const std::string& value, Change&& change)
{
	if (IsGiven(value)) {
		if (auto* form = ResolveAs<T>(value)) {
			change(form);
		}
	}
}

// The words that, in place of an identifier, take a reference away.
struct NullWords
{
	// "clear" as well as "null".
	bool clearToo = false;
	// In any letter case (else exactly as written).
	bool anyCase = false;
	// Tested before the value is resolved, so a form whose editor ID is the
	// word is not reached (else the word counts only when the value names no
	// form that fits, and such a form is set, not cleared).
	bool beforeResolving = false;
};

bool IsNullWord(const std::string& value, const NullWords& words);

// What else a form must be to be set, beyond its type.
using FormAccepts = bool (*)(const RE::GameForm*);

// What a value comes to in place of a form: nothing to change (not given, or
// neither a form that fits nor a null word), a null pointer (a null word), or
// the form it names when of `type` (without one: of any type) and accepted by
// `accepts` (when given).
std::optional<RE::GameForm*> FormOrNull(const std::string& value, const NullWords& words, std::optional<RE::FormType> type,
	FormAccepts accepts = nullptr);

// change(form) or change(nullptr) as FormOrNull comes out; nothing otherwise.
template <class Change>
void WithFormOrNull(const std::string& value, RE::FormType type, const NullWords& words, Change&& change)
{
	if (const auto form = FormOrNull(value, words, type)) {
		change(*form);
	}
}

// The same for a form of type T (RE::GameForm: of any type).
template <class T, class Change>
void WithFormOrNull(const std::string& value, const NullWords& words, Change&& change, FormAccepts accepts = nullptr)
{
	std::optional<RE::FormType> type;
	if constexpr (!std::is_same_v<T, RE::GameForm>) {
		type = T::kType;
	}
	if (const auto form = FormOrNull(value, words, type, accepts)) {
		change(static_cast<T*>(*form));
	}
}

// Calls change(form) for every item of a list that names a form of type T.
template <class T, class List, class Change>
void ForEachFormOf(const List& items, Change&& change)
{
	for (const auto& item : items) {
		if (auto* form = ResolveAs<T>(item)) {
			change(form);
		}
	}
}

// ---- blocks several patchers share ----------------------------------------
// Their lines begin "<record> formid: <FormID>", the record being the
// patcher's word ("ammo", "weapon", ...).

// ---- flags ------------------------------------------------------------------

// The words a flag's lines end with, one per row of its table.
struct FlagWord
{
	const char* set;
	const char* cleared = nullptr;  // null: as when set
};

enum class FlagOrder
{
	SetThenClear,  // a flag named by both lists ends clear
	ClearThenSet   // ... ends set
};

// How a flag block writes its lines: "<record> formid: <FormID> <name> <what>
// enabled <word>" for each bit it sets and "... disabled <word>" for each it
// clears, also when the bit already was so.
struct FlagLines
{
	const char* record;
	const char* what = "flag";
	FlagOrder order = FlagOrder::SetThenClear;
	// One per row of the table; empty: the rows' names.
	std::span<const FlagWord> words = {};
	// The set line shows the item as written, not the row's word.
	bool setShowsItem = false;
	// Whole lines in place of the composed ones (placeholders: the record's
	// FormID, its name, the word); null: composed.
	const char* setLine = nullptr;
	const char* clearLine = nullptr;
	// For an item the table does not hold (placeholders: the record's FormID,
	// its name, the item lower-cased or as written), at `unknownLevel`; null: no line.
	const char* unknownSet = nullptr;
	const char* unknownCleared = nullptr;
	spdlog::level::level_enum unknownLevel = spdlog::level::debug;
	bool unknownAsWritten = false;
};

struct NoChangeHook
{
	void operator()() const noexcept {}
};

// setFlags and removeFlags, in the order the lines say: each item that names a
// row of the table sets (clears) its bit, writes its line and calls changed().
template <class Bits, class Changed = NoChangeHook>
void PatchFlags(const FlagLines& lines, RE::FormID id, const char* name, Bits& bits, std::span<const NamedValue<Bits>> table,
	const ValueList& set, const ValueList& clear, Changed&& changed = {})
{
	assert((lines.words.empty() || lines.words.size() == table.size()) && "one word per row of the flag table");
	const auto pass = [&](const ValueList& items, bool on) {
		for (const auto& item : items) {
			const auto* row = FindNamed(table, item);
			if (!row) {
				if (const char* text = on ? lines.unknownSet : lines.unknownCleared) {
					spdlog::log(lines.unknownLevel, fmt::runtime(text), id, name, lines.unknownAsWritten ? item : LowercaseCopy(item));
				}
				continue;
			}
			bits = static_cast<Bits>(on ? bits | row->value : bits & ~row->value);
			const FlagWord* word = lines.words.empty() ? nullptr : &lines.words[static_cast<std::size_t>(row - table.data())];
			if (on) {
				const std::string_view shown = lines.setShowsItem ? std::string_view(item) : word ? word->set : row->name;
				if (lines.setLine) {
					spdlog::debug(fmt::runtime(lines.setLine), id, name, shown);
				} else {
					spdlog::debug("{} formid: {:08X} {} {} enabled {}", lines.record, id, name, lines.what, shown);
				}
			} else {
				const char* shown = !word ? row->name : word->cleared ? word->cleared : word->set;
				if (lines.clearLine) {
					spdlog::debug(fmt::runtime(lines.clearLine), id, name, shown);
				} else {
					spdlog::debug("{} formid: {:08X} {} {} disabled {}", lines.record, id, name, lines.what, shown);
				}
			}
			changed();
		}
	};
	if (lines.order == FlagOrder::SetThenClear) {
		pass(set, true);
		pass(clear, false);
	} else {
		pass(clear, false);
		pass(set, true);
	}
}

template <class Bits, std::size_t N, class Changed = NoChangeHook>
void PatchFlags(const FlagLines& lines, RE::FormID id, const char* name, Bits& bits, const NamedValue<Bits> (&table)[N],
	const ValueList& set, const ValueList& clear, Changed&& changed = {})
{
	PatchFlags(lines, id, name, bits, std::span<const NamedValue<Bits>>(table), set, clear, std::forward<Changed>(changed));
}

// ---- values set by name --------------------------------------------------------

struct RowName
{
	template <class T>
	const char* operator()(const NamedValue<T>& row) const noexcept
	{
		return row.name;
	}
};

// When the value is given and names a row of the table (any letter case), the
// field takes the row's value (a callable field is called with it) and
// "<record> formid: <FormID> <name> <what> <word>" is written at debug level,
// the word as `word` (row) gives it.
template <class Field, class T, std::size_t N, class Word = RowName>
void PatchNamedValue(const char* record, RE::FormID id, const char* name, const char* what, Field&& field,
	const NamedValue<T> (&table)[N], const std::string& value, Word word = {})
{
	if (!IsGiven(value)) {
		return;
	}
	const auto* row = FindNamed(table, value);
	if (!row) {
		return;
	}
	if constexpr (std::is_invocable_v<Field&, const T&>) {
		field(row->value);
	} else {
		field = static_cast<std::remove_cvref_t<Field>>(row->value);
	}
	spdlog::debug("{} formid: {:08X} {} {} {}", record, id, name, what, word(*row));
}

// The lines of a reference set to a form or taken away, and the words that
// take it away.
struct FormOrNullLines
{
	// Placeholders: the record's FormID, its name, `what`, the form's FormID,
	// its editor ID (looked up only when the line shows it).
	const char* set;
	// Placeholders: the record's FormID, its name, `what`.
	const char* cleared;
	NullWords words = {};
};

// Writes the line for a reference set to `form`, or taken away when it is null.
void LogFormOrNull(const FormOrNullLines& lines, RE::FormID id, std::string_view name, const RE::GameForm* form, std::string_view what = {});

// A reference set to the form the value names (of type T, accepted by
// `accepts` when given), or taken away by a null word.
template <class T>
void PatchFormOrNull(const FormOrNullLines& lines, RE::FormID id, std::string_view name, T*& field, const std::string& value,
	std::string_view what = {}, FormAccepts accepts = nullptr)
{
	WithFormOrNull<T>(
		value, lines.words,
		[&](T* form) {
			field = form;
			LogFormOrNull(lines, id, name, form, what);
		},
		accepts);
}

// A reference set to the form the value names: "changed <what> <FormID>".
template <class T>
void PatchFormField(const char* record, RE::FormID id, const char* name, T*& field, const std::string& value, const char* what)
{
	WithForm<T>(value, [&](T* form) {
		field = form;
		spdlog::debug("{} formid: {:08X} {} changed {} {:08X}", record, id, name, what, form->formID);
	});
}

// When keywordsToAdd logs a keyword.
enum class KeywordAddLine
{
	WhenAdded,  // only when it was not there yet
	WhenHeld    // also when it already was there (not when the heap had no block)
};

// Which keyword lines show the name.
enum class KeywordNameIn
{
	Added,  // the added line only
	Both
};

// Which keyword list goes first.
enum class KeywordOrder
{
	AddThenRemove,  // a keyword named by both lists ends removed
	RemoveThenAdd   // ... ends held
};

// keywordsToAdd and keywordsToRemove, in `order`: an added keyword is logged
// as `line` says, a removed one whether or not it was there. With a name, the
// added line (or both, as `nameIn` says) shows it after the FormID.
void PatchKeywords(const char* record, RE::FormID id, RE::KeywordList& keywords, const std::vector<std::string>& add,
	const std::vector<std::string>& remove, const char* name = nullptr, KeywordAddLine line = KeywordAddLine::WhenAdded,
	KeywordNameIn nameIn = KeywordNameIn::Added, KeywordOrder order = KeywordOrder::AddThenRemove);

// The values of a model's blocks, in the order they run.
struct ModelChanges
{
	const std::string& model;
	const std::string& alternateTexturesClear;
	const ValueList& alternateTexturesToRemove;
	const TupleList& alternateTexturesToAdd;
};

// model (then the form's model-changed call), then the alternate textures:
// cleared, removed by texture set (a removal that finds nothing is logged at
// critical level), added (texture set~3D name~3D index, kept sorted by index;
// an entry without three parts or a readable index is passed over, and one
// the heap had no block for is not logged).
void PatchModel(const char* record, RE::GameForm* form, const char* name, RE::ModelComponent& model, const ModelChanges& changes);

// fullName: the line (with the name before the change) comes first.
void PatchFullName(const char* record, RE::FormID id, RE::FullNameComponent& name, const std::string& value);

// equipSlot: set through the component; the line names the slot it then holds.
void PatchEquipSlot(const char* record, RE::FormID id, const char* name, RE::EquipTypeComponent& component, const std::string& value);

// enchantAmount: the integer's low 16 bits.
void PatchEnchantAmount(const char* record, RE::FormID id, const char* name, RE::EnchantableComponent& component, const std::string& value);

// The values of an item's weight and value blocks, in the order they run.
struct WeightAndValue
{
	const std::string& weight;
	const std::string& value;
	const std::string& weightMult;
	const std::string& valueMult;
};

// The order of the weight and value blocks.
enum class WeightValueOrder
{
	SetsFirst,   // weight, value, weightMult, valueMult
	WeightFirst  // weight, weightMult, value, valueMult
};

// weight := n, value := n, weight := weight * n, value := ceil(value * n); a
// value product that is not finite or leaves 32 bits changes nothing.
void PatchWeightAndValue(const char* record, RE::FormID id, const char* name, RE::WeightComponent& weight, RE::ValueComponent& value,
	const WeightAndValue& changes, WeightValueOrder order = WeightValueOrder::SetsFirst);

// The values of a projectile's speed, range and gravity blocks.
struct ProjectileMotion
{
	const std::string& speed;
	const std::string& speedMult;
	const std::string& range;
	const std::string& rangeMult;
	const std::string& gravity;
	const std::string& gravityMult;
};

// Speed, range and gravity, in that order, each set and then multiplied; the
// lines give the value after the change.
void PatchProjectileMotion(const char* record, RE::FormID id, const char* name, RE::BGSProjectile& projectile, const ProjectileMotion& changes);

// The values of the six bound blocks, in the order they run.
struct BoundValues
{
	const std::string& minX;
	const std::string& minY;
	const std::string& minZ;
	const std::string& maxX;
	const std::string& maxY;
	const std::string& maxZ;
};

// Each bound's line (with the form's editor ID and the value as written) is
// logged before its number is read; a readable integer's low 16 bits become
// the bound.
void PatchBounds(const char* record, const RE::GameForm* form, RE::ObjectBounds& bounds, const BoundValues& changes);
