#pragma once
// The small text functions every stage uses on config text: letter case,
// white space and blanks, separators. Pure functions of their arguments.
#include <string>
#include <string_view>

// The six white-space characters of the C locale; bytes above 127 are not white space.
constexpr bool IsWhiteSpace(char c) noexcept
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr char AsciiLower(char c) noexcept
{
	return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A to Z lowered; every other byte unchanged.
std::string LowercaseCopy(std::string text);
void LowercaseInPlace(char* begin, char* end, char* destination);
void LowercaseInPlace(std::string::iterator begin, std::string::iterator end, std::string::iterator destination);
std::string BackslashesToSlashes(std::string text);
// Without leading and trailing blanks (spaces only); an all-blank text unchanged.
std::string TrimSpaces(const std::string& text);
std::string_view TrimBlanks(std::string_view text) noexcept;
// Without leading and trailing white space; a text of white space only becomes empty.
std::string_view TrimWhiteSpace(std::string_view text) noexcept;
// Without leading, then trailing white space (the six C-locale characters).
void TrimWhitespaceInPlace(std::string& text);
const char* FirstNonSpace(const char* begin, const char* end);

// Calls `piece` for each piece of `text` between separators, left to right,
// empty pieces included: n separators give n + 1 pieces.
template <class Piece>
void ForEachPiece(std::string_view text, char separator, Piece&& piece)
{
	for (;;) {
		const std::size_t at = text.find(separator);
		piece(text.substr(0, at));
		if (at == std::string_view::npos) return;
		text.remove_prefix(at + 1);
	}
}
const char* EndOfNonSpace(const char* begin, const char* end);
