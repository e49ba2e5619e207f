/*
 * Turns config text into numbers and floats into integers, giving an empty optional on failure.
 * The text readers check where parsing stopped, then errno and the range. The float converters
 * test the range before the cast, because casting an out-of-range float is undefined behaviour.
 */
#include "utility/parsing/values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

std::optional<float> ReadFloat(const std::string& text) noexcept
{
	const char* begin = text.c_str();
	char* end = nullptr;
	// strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
	// reject a good number.
	errno = 0;
	const float n = std::strtof(begin, &end);
	if (end == begin || errno == ERANGE || !std::isfinite(n)) {
		return std::nullopt;
	}
	return n;
}

std::optional<std::int32_t> ReadInt(const std::string& text) noexcept
{
	return ReadInt(text, nullptr);
}

std::optional<std::int32_t> ReadInt(const std::string& text, const char** failure) noexcept
{
	const char* begin = text.c_str();
	char* end = nullptr;
	errno = 0;
	// Parsed in 64 bits, so 3000000000 is read intact and then refused by the 32-bit limits.
	const long long n = std::strtoll(begin, &end, 10);
	const char* why = nullptr;
	if (end == begin) {
		why = "invalid stoi argument";
	} else if (errno == ERANGE || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
		why = "stoi argument out of range";
	}
	if (failure) {
		*failure = why;
	}
	if (why) {
		return std::nullopt;
	}
	return static_cast<std::int32_t>(n);
}

std::optional<std::int32_t> FloatToInt32(float value) noexcept
{
	// 2^31 is exactly representable; every float below it truncates into range.
	if (!std::isfinite(value) || value >= 2147483648.0F || value < -2147483648.0F) {
		return std::nullopt;
	}
	return static_cast<std::int32_t>(value);
}

std::optional<std::uint32_t> FloatToUInt32(float value) noexcept
{
	// The cast truncates toward zero: -0.5 becomes 0 and passes, while -1.0 and 2^32 are refused.
	if (!std::isfinite(value) || value >= 4294967296.0F || value <= -1.0F) {
		return std::nullopt;
	}
	return static_cast<std::uint32_t>(value);
}
