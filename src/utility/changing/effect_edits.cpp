/*
 * Applies the effect edits of a config line to a magic item's effect list, and sets a spell's cost
 * and perk, the casting type and the charge time. PatchEffectList wraps the style and the item in
 * a Context and runs its steps in a fixed order, each working on the list the one before left. The
 * change steps read their text through ReadChange into a ChangeValues before touching an effect,
 * so an item with an unreadable number changes nothing. SetValues and AddToValue then write the
 * values and log them.
 */
#include "utility/changing/effect_edits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/changing/record_edits.h"
#include "utility/parsing/magic_names.h"
#include "utility/selecting/identifiers.h"

namespace
{
	constexpr std::int32_t kHealth = 24;

	using Item = std::vector<std::string>;

	// The values of a change item; none where the part is "null" or missing.
	struct ChangeValues
	{
		std::optional<float> magnitude;
		std::optional<std::int32_t> duration;
		std::optional<std::int32_t> area;
		std::optional<float> multiplier;
		// The magnitude and the multiplier as written, for a line that refuses them.
		std::string_view magnitudeText;
		// Both texts are views into the item's strings, so a ChangeValues must not outlive the
		// item it was read from.
		std::string_view multiplierText;
	};

	// Reads magnitude, duration, area and (with `withMultiplier`) multiplier
	// from the parts at `first` on. A missing part counts as "null"; false
	// when a given part is no number.
	bool ReadChange(const Item& item, std::size_t first, bool withMultiplier, ChangeValues& out)
	{
		// Parts are counted from first. With first = 1, an item of identifier, 20, null, 5 gives
		// magnitude 20, no duration and area 5; the multiplier would be at index 4, past the end,
		// and counts as not given.
		auto part = [&](std::size_t i) -> const std::string* {
			const std::size_t at = first + i;
			return at < item.size() && item[at] != "null" ? &item[at] : nullptr;
		};
		auto readFloat = [&](std::size_t i, std::optional<float>& to, std::string_view& written) {
			if (const auto* text = part(i)) {
				written = *text;
				to = ReadFloat(*text);
				return to.has_value();
			}
			return true;
		};
		auto readInt = [&](std::size_t i, std::optional<std::int32_t>& to) {
			if (const auto* text = part(i)) {
				to = ReadInt(*text);
				return to.has_value();
			}
			return true;
		};
		// Reading stops at the first part that fails and may leave out half filled, so callers
		// drop it on false. Without withMultiplier a fourth value is not looked at, even if it is
		// no number.
		return readFloat(0, out.magnitude, out.magnitudeText) && readInt(1, out.duration) && readInt(2, out.area) &&
		       (!withMultiplier || readFloat(3, out.multiplier, out.multiplierText));
	}

	bool SameBase(const RE::Effect* effect, RE::FormID base)
	{
		return effect && effect->baseEffect && effect->baseEffect->formID == base;
	}

	struct Context
	{
		const EffectListStyle& style;
		RE::MagicItem& item;

		[[nodiscard]] const char* Name() const { return item.fullName.c_str(); }
	};

	// value := the given one, logged with the effect's new value. `which`
	// names the effect in the line ("first", "damage effect") with the value
	// read; null for mgefsToChange.
	template <class T>
	void SetValue(const Context& c, const RE::Effect& effect, T& field, const std::optional<T>& value, const char* what, const char* which)
	{
		if (!value) {
			return;
		}
		field = *value;
		const auto* base = effect.baseEffect;
		if (which) {
			spdlog::debug("{} {:08X} {} changed {} {} to {} of {:08X} {} to {}", c.style.word, c.item.formID, c.Name(), which, *value, what,
				base->formID, base->fullName.c_str(), field);
		} else {
			spdlog::debug("{} {:08X} {} changed {} of {:08X} {} to {}", c.style.word, c.item.formID, c.Name(), what, base->formID,
				base->fullName.c_str(), field);
		}
	}

	// Sets the given values, then multiplies the magnitude; `key` is the
	// config key of the change.
	void SetValues(const Context& c, RE::Effect& effect, const ChangeValues& v, const char* which, const char* key)
	{
		auto& values = effect.effectItem;
		SetValue(c, effect, values.magnitude, v.magnitude, "magnitude", which);
		SetValue(c, effect, values.duration, v.duration, "duration", which);
		SetValue(c, effect, values.area, v.area, "area", which);
		// Runs after the magnitude was set, so both apply: 20 with multiplier 1.5 ends at 30,
		// while null with 1.5 turns an effect's 10 into 15. When StoreFloat returns false, the
		// values set above stay and only the log line for the multiplication is skipped.
		if (!v.multiplier ||
			!StoreFloat(values.magnitude, FloatChange::Multiply, *v.multiplier, { c.style.word, c.item.formID, c.Name(), key }, v.multiplierText)) {
			return;
		}
		const auto* base = effect.baseEffect;
		if (which) {
			spdlog::debug("{} {:08X} {} changed(multiplied) {} magnitude of {:08X} {} to {}", c.style.word, c.item.formID, c.Name(), which,
				base->formID, base->fullName.c_str(), values.magnitude);
		} else {
			spdlog::debug("{} {:08X} {} {} magnitude of {:08X} {} to {}", c.style.word, c.item.formID, c.Name(), c.style.changeMultiplied,
				base->formID, base->fullName.c_str(), values.magnitude);
		}
	}

	void Clear(const Context& c, const std::string& value)
	{
		if (IsGiven(value)) {
			c.item.effects.clear();
			spdlog::debug("{} formid: {:08X} {} cleared all mgefs", c.style.word, c.item.formID, c.Name());
		}
	}

	void Remove(const Context& c, const ValueList& identifiers)
	{
		auto& effects = c.item.effects;
		for (const auto& identifier : identifiers) {
			const auto* form = ResolveIdentifierToForm(identifier);
			if (!form) {
				continue;
			}
			// After an erase the next effect sits at i, so i moves on only when nothing was
			// removed; otherwise the second of two neighbours with the same base would be skipped.
			for (std::uint32_t i = 0; i < effects.size();) {
				if (!SameBase(effects[i], form->formID)) {
					++i;
					continue;
				}
				effects.erase(i);
				spdlog::debug("{} {:08X} {}, {:08X} effect removed, effects left {}", c.style.word, c.item.formID, c.Name(), form->formID,
					effects.size());
			}
		}
	}

	void Add(const Context& c, const TupleList& items)
	{
		for (const auto& item : items) {
			if (item.size() < 4) {
				continue;
			}
			const auto magnitude = ReadFloat(item[1]);
			const auto duration = ReadInt(item[2]);
			const auto area = ReadInt(item[3]);
			// The base is looked up only once all three numbers have been read, and a form of
			// another type gives null, so a bad part skips the item before anything is allocated.
			auto* base = magnitude && duration && area ? ResolveAs<RE::EffectSetting>(item[0]) : nullptr;
			if (!base) {
				continue;
			}
			auto* effect = new RE::Effect;
			RE::EffectClear(effect);
			effect->baseEffect = base;
			// The order here is magnitude, area, duration, unlike the item's parts, where duration
			// comes before area. Both are integers, so swapping them would still compile.
			effect->effectItem = { *magnitude, *area, *duration };
			effect->cost = NewEffectCost(*magnitude, *duration, base->data.baseCost);
			if (!c.item.effects.push_back(effect)) {
				// No block for a longer list: the list stays as it was.
				delete effect;
				continue;
			}
			spdlog::debug("{} {:08X} {} added effect {:08X} {} magitude {} duration {} area {} cost {}", c.style.word, c.item.formID, c.Name(),
				base->formID, base->fullName.c_str(), item[1], item[2], item[3], effect->cost);
			// Exactly five parts ask for the move, and the fifth is not read. Such items go to the
			// front in turn, so of two of them the later one ends up first.
			if (c.style.fivePartAddMoves && item.size() == 5) {
				MoveEffectToFront(c.item.effects, effect);
				spdlog::debug("{} {:08X} {} added effect {:08X} {} moved to first position", c.style.word, c.item.formID, c.Name(), base->formID,
					base->fullName.c_str());
			}
		}
	}

	void Change(const Context& c, const TupleList& items)
	{
		for (const auto& item : items) {
			const auto* form = item.empty() ? nullptr : ResolveIdentifierToForm(item[0]);
			ChangeValues values;
			if (!form || !ReadChange(item, 1, true, values)) {
				continue;
			}
			// One item changes every effect with this base, and two items for the same base apply
			// in turn, so two multipliers of 2 make 4.
			for (auto* effect : c.item.effects) {
				if (SameBase(effect, form->formID)) {
					SetValues(c, *effect, values, nullptr, "mgefsToChange");
				}
			}
		}
	}

	// a + b; none when the sum leaves 32 bits.
	std::optional<std::int32_t> Sum(std::int32_t a, std::int32_t b)
	{
		// Added in 64 bits, where two 32-bit values cannot overflow: 2147483647 + 1 gives
		// 2147483648, which is above the limit and yields none.
		const std::int64_t sum = std::int64_t{ a } + b;
		if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max()) {
			return std::nullopt;
		}
		return static_cast<std::int32_t>(sum);
	}

	// value := value + amount, logged with the amount and the new value; a
	// sum beyond 32 bits, or a float sum that is not finite, leaves the value
	// as it was.
	template <class T>
	void AddToValue(const Context& c, const RE::Effect& effect, T& field, const std::optional<T>& amount, const char* what,
		std::string_view written = {})
	{
		if (!amount) {
			return;
		}
		if constexpr (std::is_same_v<T, float>) {
			if (!StoreFloat(field, FloatChange::Add, *amount, { c.style.word, c.item.formID, c.Name(), "mgefsToChangeAdd" }, written)) {
				return;
			}
		} else {
			const auto sum = Sum(field, *amount);
			if (!sum) {
				return;
			}
			field = *sum;
		}
		spdlog::debug("{} {:08X} {} added {} to {} of {:08X} {} to {}", c.style.word, c.item.formID, c.Name(), *amount, what,
			effect.baseEffect->formID, effect.baseEffect->fullName.c_str(), field);
	}

	void ChangeAdd(const Context& c, const TupleList& items)
	{
		for (const auto& item : items) {
			const auto* form = item.empty() ? nullptr : ResolveIdentifierToForm(item[0]);
			ChangeValues amounts;
			if (!form || !ReadChange(item, 1, false, amounts)) {
				continue;
			}
			for (auto* effect : c.item.effects) {
				if (SameBase(effect, form->formID)) {
					AddToValue(c, *effect, effect->effectItem.magnitude, amounts.magnitude, "magnitude", amounts.magnitudeText);
					AddToValue(c, *effect, effect->effectItem.duration, amounts.duration, "duration");
					AddToValue(c, *effect, effect->effectItem.area, amounts.area, "area");
				}
			}
		}
	}

	void ChangeFirst(const Context& c, const TupleList& items)
	{
		auto& effects = c.item.effects;
		for (const auto& item : items) {
			ChangeValues values;
			// first is 0 because these items carry no identifier. An empty item reads as all parts
			// missing, which succeeds and sets nothing.
			if (!ReadChange(item, 0, true, values)) {
				continue;
			}
			// The first slot is looked up after the earlier steps, so it may hold an effect that
			// Add just moved there. If it is empty, no later effect is tried instead.
			if (!effects.empty() && effects[0] && effects[0]->baseEffect) {
				SetValues(c, *effects[0], values, "first", "mgefsToChangeFirst");
			}
		}
	}

	void ChangeDamageHealth(const Context& c, const TupleList& items)
	{
		for (const auto& item : items) {
			ChangeValues values;
			if (!ReadChange(item, 0, true, values)) {
				continue;
			}
			for (auto* effect : c.item.effects) {
				if (effect && effect->baseEffect && IsDamageHealthEffect(*effect)) {
					SetValues(c, *effect, values, "damage effect", "mgefsToChangeDamageHealthEffects");
				}
			}
		}
	}
}

float NewEffectCost(float magnitude, std::int32_t duration, float baseCost) noexcept
{
	// A duration of 0 counts as 10. Magnitude 10 with duration 0 and base cost 1 gives 10 x 10 =
	// 100, times 0.1 is 10, and 10 to the power 1.1 is about 12.59.
	const float d = duration == 0 ? 10.0F : static_cast<float>(duration);
	const auto x = static_cast<double>(d * magnitude);
	const auto cost = static_cast<float>(std::pow(x * 0.1, 1.1) * static_cast<double>(baseCost));
	// A negative product makes pow return NaN, as 1.1 is not a whole number; that and an overflow
	// to infinity give cost 0.
	return std::isfinite(cost) ? cost : 0.0F;
}

bool IsDamageHealthEffect(const RE::Effect& effect) noexcept
{
	const auto* base = effect.baseEffect;
	return base && (base->data.flags & RE::EffectSetting::kDetrimental) != 0 &&
	       (base->data.primaryAV == kHealth || base->data.secondaryAV == kHealth);
}

void PatchEffectList(const EffectListStyle& style, RE::MagicItem& item, const EffectListEdits& edits)
{
	const Context c{ style, item };
	// The order matters: clearing before adding lets a line replace the whole list, and removing
	// before adding keeps the line from taking out its own new effects. A magnitude changed to 20
	// and then raised by 5 ends at 25.
	Clear(c, edits.clear);
	Remove(c, edits.remove);
	Add(c, edits.add);
	Change(c, edits.change);
	ChangeAdd(c, edits.changeAdd);
	if (edits.changeFirst) {
		ChangeFirst(c, *edits.changeFirst);
	}
	if (edits.changeDamageHealth) {
		ChangeDamageHealth(c, *edits.changeDamageHealth);
	}
}

void PatchSpellCost(const char* word, RE::SpellItem& spell, const std::string& baseCost, const std::string& halfCostPerk)
{
	WithInt(baseCost, [&](std::int32_t n) {
		spell.data.costOverride = n;
		spdlog::debug("{} {:08X} {} changed base cost to {}", word, spell.formID, spell.fullName.c_str(), spell.data.costOverride);
	});
	WithForm<RE::BGSPerk>(halfCostPerk, [&](RE::BGSPerk* perk) {
		spell.data.castingPerk = perk;
		spdlog::debug("{} formid: {:08X} {} changed halfCostPerk {:08X}", word, spell.formID, spell.fullName.c_str(), perk->formID);
	});
}

void PatchCastingType(const char* word, RE::MagicItem& item, const std::string& castType)
{
	PatchNamedValue(word, item.formID, item.fullName.c_str(), "changed castingType to",
		[&item](const auto& type) { RE::MagicItemSetCastingType(item, type); }, kCastingTypeNames, castType);
}

void PatchChargeTime(const char* word, RE::MagicItem& item, float& field, const std::string& chargeTime)
{
	// item only supplies the FormID and name for the log; the value goes to field, which the
	// caller picks.
	WithFloat(chargeTime, [&](float n) {
		field = n;
		spdlog::debug("{} formid: {:08X} {} changed chargeTime to {}", word, item.formID, item.fullName.c_str(), chargeTime);
	});
}
