#pragma once
// The per-change shape shared by every patch: values that act only when
// given, numbers read when the change runs, identifiers resolved when used;
// and the change blocks several patchers share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Each item that names a flag of the table sets (on) or clears its bit, also
// when the bit already was so, then calls switched(item, flag); every other
// item calls unknown(item).
template <class Bits, std::size_t N, class Switched, class Unknown>
void SwitchFlags(Bits& bits, const NamedValue<Bits> (&table)[N], const std::vector<std::string>& items, bool on, Switched&& switched,
	Unknown&& unknown)
{
	for (const auto& item : items) {
		if (const auto* flag = FindNamed(table, item)) {
			bits = static_cast<Bits>(on ? bits | flag->value : bits & ~flag->value);
			switched(item, *flag);
		} else {
			unknown(item);
		}
	}
}

// setFlags, then removeFlags: each item that names a flag sets (clears) its
// bit and logs, also when the bit already was so; other items are passed over.
template <class Bits, std::size_t N>
void PatchFlags(const char* record, RE::FormID id, const char* name, Bits& bits, const NamedValue<Bits> (&table)[N],
	const std::vector<std::string>& set, const std::vector<std::string>& remove)
{
	const auto ignore = [](const std::string&) {};
	SwitchFlags(bits, table, set, true, [&](const std::string&, const NamedValue<Bits>& flag) {
		spdlog::debug("{} formid: {:08X} {} flag enabled {}", record, id, name, flag.name);
	}, ignore);
	SwitchFlags(bits, table, remove, false, [&](const std::string&, const NamedValue<Bits>& flag) {
		spdlog::debug("{} formid: {:08X} {} flag disabled {}", record, id, name, flag.name);
	}, ignore);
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

// keywordsToAdd, then keywordsToRemove: an added keyword is logged as `line`
// says, a removed one whether or not it was there. With a name, the added
// line shows it after the FormID.
void PatchKeywords(const char* record, RE::FormID id, RE::KeywordList& keywords, const std::vector<std::string>& add,
	const std::vector<std::string>& remove, const char* name = nullptr, KeywordAddLine line = KeywordAddLine::WhenAdded);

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

// weight := n, value := n, weight := weight * n, value := ceil(value * n).
void PatchWeightAndValue(const char* record, RE::FormID id, const char* name, RE::WeightComponent& weight, RE::ValueComponent& value,
	const WeightAndValue& changes);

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
