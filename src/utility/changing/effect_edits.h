#pragma once
// The effect-list edits of the magic items' patchers (spells, scrolls,
// enchantments, ingestibles, ingredients): clear, remove, add, change, add
// to, change the first and change the damage-health effects, in this order;
// and the blocks of the magic items' data that several of them share.
#include <string>

#include "RE/Magic.h"
#include "utility/parsing/values.h"

// The instruction members of the edits, in the order they run.
struct EffectListEdits
{
	const std::string& clear;
	const ValueList& remove;
	const TupleList& add;
	const TupleList& change;
	const TupleList& changeAdd;
	// Null for a patcher without the key.
	const TupleList* changeFirst = nullptr;
	const TupleList* changeDamageHealth = nullptr;
};

// How one patcher's edits differ from the others'.
struct EffectListStyle
{
	// The word that begins every line ("spell", "scroll", ...).
	const char* word;
	// An added item of exactly five parts moves its effect to the front.
	bool fivePartAddMoves = true;
	// What a multiplied magnitude of mgefsToChange is called in its line.
	const char* changeMultiplied = "changed(multiplied)";
};

void PatchEffectList(const EffectListStyle& style, RE::MagicItem& item, const EffectListEdits& edits);

// The cost the game gives a new effect: pow(d * magnitude * 0.1, 1.1) * base
// cost, d being the duration, or 10 when it is 0. A cost that is not finite (a
// negative magnitude or duration under the power) is 0.
float NewEffectCost(float magnitude, std::int32_t duration, float baseCost) noexcept;

// The base effect is detrimental and works on health.
bool IsDamageHealthEffect(const RE::Effect& effect) noexcept;

// baseCost (an integer), then halfCostPerk (a perk; nothing else changes it).
void PatchSpellCost(const char* word, RE::SpellItem& spell, const std::string& baseCost, const std::string& halfCostPerk);
// castType: a casting type name, any letter case; other names change nothing.
void PatchCastingType(const char* word, RE::MagicItem& item, const std::string& castType);
// chargeTime: a float into the item's charge time field; the line shows the
// value as written.
void PatchChargeTime(const char* word, RE::MagicItem& item, float& field, const std::string& chargeTime);
