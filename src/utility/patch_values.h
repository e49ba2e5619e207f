#pragma once
// The per-change shape shared by every patch: values that act only when
// given, numbers read when the change runs, identifiers resolved when used.
#include <cstdint>
#include <optional>
#include <string>

#include "RE/GameForm.h"
#include "utility/identifiers.h"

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
// The integer part of a float; none when it is NaN or beyond the target's range.
std::optional<std::int32_t> FloatToInt32(float value) noexcept;
std::optional<std::uint32_t> FloatToUInt32(float value) noexcept;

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

// The form an identifier names when it is of type T; null otherwise.
template <class T>
T* ResolveAs(const std::string& identifier)
{
	auto* form = ResolveIdentifierToForm(identifier);
	return form ? form->As<T>() : nullptr;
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
