#pragma once
// A config value's text read as what it stands for: given or not, a number,
// a name from a table. Numbers are read when the step that uses them runs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "utility/reading/text.h"

// The value kinds a record member holds: a single value is a std::string.
using ValueList = std::vector<std::string>;
using TupleList = std::vector<std::vector<std::string>>;
// Items of parts of texts (item,item; part~part; text=text).
using AttackDataList = std::vector<std::vector<std::vector<std::string>>>;

// A single value acts only when it is neither empty nor "none".
inline bool IsGiven(const std::string& value) noexcept
{
	return !value.empty() && value != "none";
}

// The standard string-to-float conversion: leading white space skipped,
// trailing text ignored. None when no number starts the text or it is out of
// range, NaN or infinite.
std::optional<float> ReadFloat(const std::string& text) noexcept;
// The standard base-10 string-to-int conversion (12.9 reads as 12); none when
// no number starts the text or it is beyond 32 bits.
std::optional<std::int32_t> ReadInt(const std::string& text) noexcept;
// As ReadInt; *failure gets the conversion's message when it reads nothing
// ("invalid stoi argument" or "stoi argument out of range"), else null.
std::optional<std::int32_t> ReadInt(const std::string& text, const char** failure) noexcept;
// The integer part of a float; none when it is NaN or beyond the target's range.
std::optional<std::int32_t> FloatToInt32(float value) noexcept;
std::optional<std::uint32_t> FloatToUInt32(float value) noexcept;

// A name that config values use and the number it stands for.
template <class T>
struct NamedValue
{
	const char* name;
	T value;
};

// The entry whose name equals the item lower-cased; null when the table has none.
template <class T>
const NamedValue<T>* FindNamed(std::span<const NamedValue<T>> table, const std::string& item)
{
	const auto name = LowercaseCopy(item);
	for (const auto& entry : table) {
		if (name == entry.name) {
			return &entry;
		}
	}
	return nullptr;
}

template <class T, std::size_t N>
const NamedValue<T>* FindNamed(const NamedValue<T> (&table)[N], const std::string& item)
{
	return FindNamed(std::span<const NamedValue<T>>(table), item);
}
