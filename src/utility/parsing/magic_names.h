#pragma once
// Names that magic config values use: casting types, magic schools and the
// flags of spells and scrolls. Items are lower-cased before they are looked
// up (FindNamed).
#include <cstdint>

#include "utility/parsing/values.h"

// The casting type numbers of magic items and magic effects.
inline constexpr NamedValue<std::uint32_t> kCastingTypeNames[] = {
	{ "concentration", 2 },
	{ "constanteffect", 0 },
	{ "fireandforget", 1 },
	{ "scroll", 3 },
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

// The bits of the flags word of a spell's (or scroll's) data.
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
