/*
 * Changes letter case, separators and surrounding space in config text, byte by byte and without
 * regard to the locale. TrimSpaces and TrimBlanks remove only the space character, while
 * TrimWhiteSpace and TrimWhitespaceInPlace share FirstNonSpace and EndOfNonSpace. The functions
 * that return a string_view point into the caller's text, which must outlive the result.
 */
#include "utility/reading/text.h"

#include <algorithm>

std::string LowercaseCopy(std::string text)
{
	LowercaseInPlace(text.begin(), text.end(), text.begin());
	return text;
}

void LowercaseInPlace(char* begin, char* end, char* destination)
{
	std::transform(begin, end, destination, AsciiLower);
}

void LowercaseInPlace(std::string::iterator begin, std::string::iterator end, std::string::iterator destination)
{
	std::transform(begin, end, destination, AsciiLower);
}

std::string BackslashesToSlashes(std::string text)
{
	std::replace(text.begin(), text.end(), '\\', '/');
	return text;
}

std::string TrimSpaces(const std::string& text)
{
	return std::string(TrimBlanks(text));
}

std::string_view TrimBlanks(std::string_view text) noexcept
{
	const std::size_t first = text.find_first_not_of(' ');
	if (first == std::string_view::npos) return text;
	// For "  ab " first is 2 and the last non-blank is at 3, so the length is 3 - 2 + 1 = 2.
	return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string_view TrimWhiteSpace(std::string_view text) noexcept
{
	const char* begin = FirstNonSpace(text.data(), text.data() + text.size());
	// The backward search stops at begin, so for white space alone both pointers meet at the end
	// of the text and the view is empty.
	const char* end = EndOfNonSpace(begin, text.data() + text.size());
	return { begin, static_cast<std::size_t>(end - begin) };
}

void TrimWhitespaceInPlace(std::string& text)
{
	text.erase(0, static_cast<std::size_t>(FirstNonSpace(text.data(), text.data() + text.size()) - text.data()));
	// The pointers are taken afresh, because the first erase has shifted the text.
	text.erase(static_cast<std::size_t>(EndOfNonSpace(text.data(), text.data() + text.size()) - text.data()));
}

const char* FirstNonSpace(const char* begin, const char* end)
{
	return std::find_if_not(begin, end, IsWhiteSpace);
}

const char* EndOfNonSpace(const char* begin, const char* end)
{
	while (end != begin && IsWhiteSpace(end[-1])) --end;
	return end;
}
