/*
 * Applies an instruction's text values to the parts that several record types have in common, such
 * as weight and value, projectile motion, keywords, bounds and model. A block gets the component
 * by reference, edits it in place and reports the change under the record word and FormID it was
 * given; nothing is kept between calls. StoreFloat keeps results that are not finite out of a
 * float field. FormOrNull decides whether a form field is to be set, cleared or left alone, and
 * LogFormOrNull words the first two outcomes.
 */
#include "utility/changing/patch_blocks.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "RE/Forms.h"
#include "utility/changing/record_edits.h"

// The result is worked out before the field is touched, so a refused change leaves the old value
// in place. A field of 3e38 multiplied by 2 overflows to infinity, for instance: the warning shows
// the value as written, and false tells the caller that nothing was stored.
bool StoreFloat(float& field, FloatChange how, float n, const FloatKey& at, std::string_view written)
{
	const float result = how == FloatChange::Add ? field + n : how == FloatChange::Multiply ? field * n : n;
	if (!std::isfinite(result)) {
		spdlog::warn("{} formid: {:08X} {} {}={} refused: the result is not a finite float", at.record, at.id, at.name, at.key, written);
		return false;
	}
	field = result;
	return true;
}

void PatchWeightAndValue(const char* record, RE::FormID id, const char* name, RE::WeightComponent& weight, RE::ValueComponent& value,
	const WeightAndValue& changes, WeightValueOrder order)
{
	const auto setWeight = [&] {
		ChangeFloat(weight.weight, FloatChange::Set, changes.weight, { record, id, name, "weight" },
			[&] { spdlog::debug("{} formid: {:08X} {} changed weight {}", record, id, name, weight.weight); });
	};
	const auto multiplyWeight = [&] {
		ChangeFloat(weight.weight, FloatChange::Multiply, changes.weightMult, { record, id, name, "weightMult" },
			[&] { spdlog::debug("{} formid: {:08X} {} multiplied weight {}", record, id, name, weight.weight); });
	};
	const auto setValue = [&] {
		WithInt(changes.value, [&](std::int32_t n) {
			value.value = n;
			spdlog::debug("{} formid: {:08X} {} changed value {}", record, id, name, value.value);
		});
	};
	// The product is rounded up, so a value of 25 times 0.5 becomes 13, and -25 times 0.5 becomes
	// -12. When the rounded product has no 32-bit integer, the value stays and no line is written.
	const auto multiplyValue = [&] {
		WithFloat(changes.valueMult, [&](float n) {
			// The product may leave the 32-bit range.
			if (const auto v = FloatToInt32(std::ceil(static_cast<float>(value.value) * n))) {
				value.value = *v;
				spdlog::debug("{} formid: {:08X} {} multiplied value {}", record, id, name, value.value);
			}
		});
	};
	// Each set runs before its own multiply, so weight 10 with weightMult 0.5 ends at 5 whatever
	// the record held. The order parameter only moves the weight multiply before or after the
	// value set; as these touch different fields, it changes the order of the lines and not the
	// results.
	setWeight();
	if (order == WeightValueOrder::SetsFirst) {
		setValue();
		multiplyWeight();
	} else {
		multiplyWeight();
		setValue();
	}
	multiplyValue();
}

void PatchProjectileMotion(const char* record, RE::FormID id, const char* name, RE::BGSProjectile& projectile, const ProjectileMotion& changes)
{
	struct Quantity
	{
		const std::string& set;
		const std::string& mult;
		float& field;
		const char* what;
		const char* multKey;
	};
	auto& data = projectile.data;
	// Each row ties two instruction values to the projectile's own field by reference, so the
	// changes land in its data directly. The set comes first and the multiply works on its result:
	// speed 1000 with speedMult 1.5 gives 1500.
	for (const Quantity& q : { Quantity{ changes.speed, changes.speedMult, data.speed, "speed", "speedMult" },
			 Quantity{ changes.range, changes.rangeMult, data.range, "range", "rangeMult" },
			 Quantity{ changes.gravity, changes.gravityMult, data.gravity, "gravity", "gravityMult" } }) {
		ChangeFloat(q.field, FloatChange::Set, q.set, { record, id, name, q.what },
			[&] { spdlog::debug("{} formid: {:08X} {} changed {} {}", record, id, name, q.what, q.field); });
		ChangeFloat(q.field, FloatChange::Multiply, q.mult, { record, id, name, q.multKey },
			[&] { spdlog::debug("{} formid: {:08X} {} multiplied {} {}", record, id, name, q.what, q.field); });
	}
}

bool IsNullWord(const std::string& value, const NullWords& words)
{
	const std::string word = words.anyCase ? LowercaseCopy(value) : value;
	return word == "null" || (words.clearToo && word == "clear");
}

// The result has three states: an empty optional means leave the field alone, an optional holding
// a null pointer means clear it, and one holding a form means set it. Callers must test the
// optional before the pointer, or the first two look the same.
std::optional<RE::GameForm*> FormOrNull(const std::string& value, const NullWords& words, std::optional<RE::FormType> type,
	FormAccepts accepts)
{
	constexpr std::optional<RE::GameForm*> none{ std::in_place, nullptr };
	if (!IsGiven(value)) {
		return std::nullopt;
	}
	// Tested here, the word wins over a form that the same text would resolve to. Tested after
	// resolving, an acceptable form wins, and the word counts only when the text names no form or
	// one that the type or accepts check turns down.
	if (words.beforeResolving && IsNullWord(value, words)) {
		return none;
	}
	if (auto* form = ResolveIdentifierToForm(value); form && (!type || form->Is(*type)) && (!accepts || accepts(form))) {
		return form;
	}
	if (!words.beforeResolving && IsNullWord(value, words)) {
		return none;
	}
	return std::nullopt;
}

namespace PatchBlocks
{
	// A form's editor ID, looked up only when a line shows it.
	struct FormOrNullEditorID
	{
		const RE::GameForm* form;
	};
}

// Inheriting the string_view formatter lets the patchers' texts use its width and alignment
// options. The lookup sits in format, which spdlog does not reach when the debug level is off.
template <>
struct fmt::formatter<PatchBlocks::FormOrNullEditorID> : fmt::formatter<std::string_view>
{
	auto format(const PatchBlocks::FormOrNullEditorID& text, fmt::format_context& context) const
	{
		return fmt::formatter<std::string_view>::format(EditorIDOfForm(text.form), context);
	}
};

// Both texts take the FormID, name and field word in that order; the set text can also show the
// form's FormID and editor ID.
void LogFormOrNull(const FormOrNullLines& lines, RE::FormID id, std::string_view name, const RE::GameForm* form, std::string_view what)
{
	if (form) {
		spdlog::debug(fmt::runtime(lines.set), id, name, what, form->formID, PatchBlocks::FormOrNullEditorID{ form });
	} else {
		spdlog::debug(fmt::runtime(lines.cleared), id, name, what);
	}
}

void PatchKeywords(const char* record, RE::FormID id, RE::KeywordList& keywords, const std::vector<std::string>& add,
	const std::vector<std::string>& remove, const char* name, KeywordAddLine line, KeywordNameIn nameIn, KeywordOrder order)
{
	// The line is written for each resolved keyword, whether or not the list held it.
	const auto removeAll = [&] {
		ForEachFormOf<RE::BGSKeyword>(remove, [&](RE::BGSKeyword* keyword) {
			RE::KeywordListErase(keywords, keyword);
			if (name && nameIn == KeywordNameIn::Both) {
				spdlog::debug("{} formid: {:08X} {} removed keyword {:08X} {} ", record, id, name, keyword->formID, RE::FormEditorIDText(keyword));
			} else {
				spdlog::debug("{} formid: {:08X} removed keyword {:08X} {} ", record, id, keyword->formID, RE::FormEditorIDText(keyword));
			}
		});
	};
	// The order decides the outcome for a keyword named in both lists: it ends up present when
	// removal runs first and absent when removal runs last.
	if (order == KeywordOrder::RemoveThenAdd) {
		removeAll();
	}
	ForEachFormOf<RE::BGSKeyword>(add, [&](RE::BGSKeyword* keyword) {
		// A false insert does not tell a keyword already held from one that could not be added.
		// Unless lines are wanted only for real additions, the Contains check separates the two: a
		// held keyword still gets its line, a missing one does not.
		if (!RE::KeywordListInsert(keywords, keyword) &&
			(line == KeywordAddLine::WhenAdded || !RE::KeywordListContains(keywords, keyword))) {
			return;
		}
		if (name) {
			spdlog::debug("{} formid: {:08X} {} added keyword {:08X} {} ", record, id, name, keyword->formID, RE::FormEditorIDText(keyword));
		} else {
			spdlog::debug("{} formid: {:08X} added keyword {:08X} {} ", record, id, keyword->formID, RE::FormEditorIDText(keyword));
		}
	});
	if (order == KeywordOrder::AddThenRemove) {
		removeAll();
	}
}

void PatchFullName(const char* record, RE::FormID id, RE::FullNameComponent& name, const std::string& value)
{
	if (IsGiven(value)) {
		// Written before the assignment, because the line shows the old name beside the new one.
		spdlog::debug("{} formid: {:08X} {} changed fullname to {}", record, id, name.fullName.c_str(), value);
		name.fullName = RE::FixedStringFromStd(value);
	}
}

void PatchEquipSlot(const char* record, RE::FormID id, const char* name, RE::EquipTypeComponent& component, const std::string& value)
{
	WithForm<RE::BGSEquipSlot>(value, [&](RE::BGSEquipSlot* slot) {
		RE::EquipSlotSet(component, slot);
		// Read back from the component, so the line shows the slot it holds now, or 0 when it
		// holds none.
		const auto* held = RE::EquipSlotGet(component);
		spdlog::debug("{} formid: {:08X} {} changed equipSlot {:08X}", record, id, name, held ? held->formID : 0U);
	});
}

void PatchEnchantAmount(const char* record, RE::FormID id, const char* name, RE::EnchantableComponent& component, const std::string& value)
{
	WithInt(value, [&](std::int32_t n) {
		// Only the low 16 bits are kept: 70000 is stored as 4464 and -1 as 65535. The line shows
		// the stored number.
		component.amountofEnchantment = static_cast<std::uint16_t>(n);
		spdlog::debug("{} formid: {:08X} {} changed enchantAmount {}", record, id, name, component.amountofEnchantment);
	});
}

void PatchBounds(const char* record, const RE::GameForm* form, RE::ObjectBounds& bounds, const BoundValues& changes)
{
	struct Bound
	{
		const char* key;
		const std::string& value;
		std::int16_t& field;
	};
	// Each row binds a key to its value and its field, so a pair mixed up here would change the
	// wrong side of the box.
	const Bound all[] = { { "minX", changes.minX, bounds.minX }, { "minY", changes.minY, bounds.minY }, { "minZ", changes.minZ, bounds.minZ },
		{ "maxX", changes.maxX, bounds.maxX }, { "maxY", changes.maxY, bounds.maxY }, { "maxZ", changes.maxZ, bounds.maxZ } };
	for (const auto& b : all) {
		if (!IsGiven(b.value)) {
			continue;
		}
		spdlog::debug("{} formid: {:08X} {} changed {} to {}", record, form->formID, EditorIDOfForm(form), b.key, b.value);
		if (const auto n = ReadInt(b.value)) {
			// The low 16 bits are stored as a signed number, so 40000 becomes -25536, while the
			// line shows the value as written.
			b.field = static_cast<std::int16_t>(static_cast<std::uint16_t>(*n));
		}
	}
}

void PatchModel(const char* record, RE::GameForm* form, const char* name, RE::ModelComponent& model, const ModelChanges& changes)
{
	const auto id = form->formID;
	if (IsGiven(changes.model)) {
		RE::ModelPathSet(model, changes.model.c_str());
		RE::BoundObjectModelChanged(form);
		spdlog::debug("{} formid: {:08X} {} changed model path {}", record, id, name, RE::ModelPathGet(model));
	}
	// Clearing runs before the removals and additions, so an instruction that both clears and adds
	// leaves the model with its own additions.
	if (IsGiven(changes.alternateTexturesClear)) {
		ClearAlternateTextures(&model);
		spdlog::debug("{} formid: {:08X} {} cleared all alternate textures", record, id, name);
	}
	ForEachFormOf<RE::BGSTextureSet>(changes.alternateTexturesToRemove, [&](RE::BGSTextureSet* set) {
		if (RemoveAlternateTextures(&model, set)) {
			spdlog::debug("{} formid: {:08X} {} alternateTexture removed {:08X}", record, id, name, set->formID);
		} else {
			spdlog::critical("{} formid: {:08X} {} alternateTexture not removed {:08X}", record, id, name, set->formID);
		}
	});
	for (const auto& tuple : changes.alternateTexturesToAdd) {
		if (tuple.size() < 3) {
			continue;
		}
		// The parts are texture set, 3D name and 3D index. The index is read first, so a tuple
		// whose index is no number is skipped without resolving its set.
		const auto index = ReadInt(tuple[2]);
		auto* set = index ? ResolveAs<RE::BGSTextureSet>(tuple[0]) : nullptr;
		if (!set) {
			continue;
		}
		// The entry takes the index before the name, the reverse of the tuple's order.
		RE::AlternateTextureEntry entry{ set, static_cast<std::uint32_t>(*index), RE::FixedStringFromStd(tuple[1]) };
		if (AddAlternateTexture(&model, entry)) {
			spdlog::debug("{} formid: {:08X} {} changed alternate textures {:08X} name3d {} index3d {}", record, id, name, set->formID,
				tuple[1], entry.index3D);
		}
	}
}
