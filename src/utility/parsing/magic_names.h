#pragma once
// Names that magic config values use: casting types, spell types, magic
// schools and the flags of spells, scrolls and enchantments. Items are
// lower-cased before they are looked up (FindNamed).
#include <cstdint>
#include <span>

#include "utility/parsing/values.h"

// The casting type numbers of magic items and magic effects.
inline constexpr NamedValue<std::uint32_t> kCastingTypeNames[] = {
	{ "concentration", 2 },
	{ "constanteffect", 0 },
	{ "fireandforget", 1 },
	{ "scroll", 3 },
};

// The spell type numbers of magic items, several with more than one name.
inline constexpr NamedValue<std::uint32_t> kSpellTypeNames[] = {
	{ "spell", 0 },
	{ "disease", 1 },
	{ "power", 2 },
	{ "lesserpower", 3 },
	{ "lesser_power", 3 },
	{ "ability", 4 },
	{ "poison", 5 },
	{ "enchantment", 6 },
	{ "potion", 7 },
	{ "alchemy", 7 },
	{ "wordcraft", 8 },
	{ "wortcraft", 8 },
	{ "ingredient", 8 },
	{ "leveledspell", 9 },
	{ "leveled_spell", 9 },
	{ "addiction", 10 },
	{ "voicepower", 11 },
	{ "voice_power", 11 },
	{ "shout", 11 },
	{ "staffenchantment", 12 },
	{ "staff_enchantment", 12 },
	{ "staff", 12 },
	{ "scroll", 13 },
};

// The actor value of each school's magic skill; "none" stands for no school.
inline constexpr NamedValue<std::int32_t> kMagicSchoolNames[] = {
	{ "alteration", 18 },
	{ "conjuration", 19 },
	{ "destruction", 20 },
	{ "illusion", 21 },
	{ "restoration", 22 },
	{ "none", -1 },
};

// The bits of the flags word of a spell's (or scroll's) data; an
// enchantment's data names the first three.
inline constexpr NamedValue<std::uint32_t> kSpellFlagNames[] = {
	{ "costoverride", 0x1 },
	{ "fooditem", 0x2 },
	{ "extendduration", 0x8 },
	{ "pcstartspell", 0x20000 },
	{ "instantcast", 0x40000 },
	{ "ignoreloscheck", 0x80000 },
	{ "ignoreresistance", 0x100000 },
	{ "noabsorb", 0x200000 },
	{ "nodualcastmods", 0x800000 },
};

inline constexpr std::span<const NamedValue<std::uint32_t>> kEnchantmentFlagNames = std::span(kSpellFlagNames).first(3);
