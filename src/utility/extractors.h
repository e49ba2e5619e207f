#pragma once
// The clause extractors of the config-file language and the small text
// functions the patchers use on extracted values. Pure functions: no state
// between calls (compiled key patterns are cached), no log lines, any thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Letter case rule of a key search.
enum class KeyCase
{
	Sensitive,
	Ignored
};

class KeyPattern;
class KeyTable;

// The positions of a line that every key search of a record shares, computed
// once per line so that a record's keys cost one pass over the line.
class LineIndex
{
public:
	explicit LineIndex(std::string_view line);
	[[nodiscard]] std::string_view line() const noexcept { return line_; }
	// Offsets of every '=' in the line, ascending.
	[[nodiscard]] const std::vector<std::uint32_t>& equals() const noexcept { return equals_; }

	// Finds the leftmost clause of every literal key of the table in one pass
	// over the '=' positions; the searches of those keys then read it here.
	void Locate(const KeyTable& table);

private:
	friend class KeyPattern;
	friend class KeyTable;
	// The value of a located key; `found` false when the line holds no clause of it.
	struct Located
	{
		std::uint32_t valueBegin = 0;
		std::uint32_t valueEnd = 0;
		bool found = false;
		bool settled = false;  // found, or known to be absent
	};

	std::string_view line_;
	std::vector<std::uint32_t> equals_;
	const KeyTable* table_ = nullptr;
	std::vector<Located> located_;  // one per slot of table_
	mutable std::size_t nextSlot_ = 0;  // the slot the next search most likely asks for
};

// A key pattern (an ECMAScript regular expression whose first capture group is
// the value) compiled once. The common shapes (key\s*=([^:]+), key\s*= ([^:]+)
// and key\s*=\s*~([^~]+)~) use a matcher of their own; every other pattern a
// linear-time engine. Both give the leftmost match as ECMAScript would.
class KeyPattern
{
public:
	KeyPattern(std::string pattern, KeyCase keyCase);
	~KeyPattern();
	KeyPattern(const KeyPattern&) = delete;
	KeyPattern& operator=(const KeyPattern&) = delete;

	// The first capture group of the leftmost match; false when there is none
	// (or the group is empty).
	bool Find(const LineIndex& index, std::string_view& value) const;
	bool Find(std::string_view line, std::string_view& value) const;

	// All capture groups of the leftmost match at or after `from` (group 0 the
	// whole match); groups that did not take part are empty views with a null
	// data pointer. For patterns with several groups (ranged lists, grammars of
	// their own). False when there is no match.
	bool FindGroups(std::string_view text, std::size_t from, std::vector<std::string_view>& groups) const;

	[[nodiscard]] const std::string& pattern() const noexcept { return pattern_; }
	[[nodiscard]] KeyCase keyCase() const noexcept { return case_; }

	// The compiled pattern of a text, built on first use and kept for the process.
	static const KeyPattern& Get(const std::string& pattern, KeyCase keyCase);

private:
	friend class KeyTable;
	struct Impl;
	[[gnu::noinline]] bool FindUnlocated(const LineIndex& index, std::string_view& value) const;
	std::string pattern_;
	KeyCase case_;
	std::unique_ptr<Impl> impl_;
};

// The literal keys of a record (the common shapes), looked up together: their
// texts reversed in a trie, so each '=' of a line is matched against every key
// at once by reading the word before it backwards.
class KeyTable
{
public:
	explicit KeyTable(const std::vector<const KeyPattern*>& keys);

private:
	friend class LineIndex;
	friend class KeyPattern;

	struct Node
	{
		char c = 0;             // lower-cased byte that leads here from the parent
		std::int32_t child = -1;    // first child
		std::int32_t sibling = -1;  // next child of the parent
		std::int32_t keys = -1;     // first entry in keyChain_ of the keys that end here
	};

	// The slot of a pattern; -1 when the table does not hold it.
	[[nodiscard]] int SlotOf(const KeyPattern* key) const noexcept;
	void Locate(std::string_view line, const std::vector<std::uint32_t>& equals, std::vector<LineIndex::Located>& located) const;

	static std::size_t Bucket(const KeyPattern* key, std::size_t capacity) noexcept;

	std::vector<Node> nodes_;                 // nodes_[0] is the root
	std::array<std::int32_t, 256> rootChild_{};  // by byte; filled with -1 where none
	std::vector<std::int32_t> keyChain_;      // slot, next, slot, next, ...
	std::vector<const KeyPattern*> slots_;
	std::vector<std::pair<const KeyPattern*, std::int32_t>> bySlot_;  // open addressing
};

// ---- extractors ----------------------------------------------------------
// Each takes the whole line and the key pattern; the overloads taking a
// compiled pattern and a line index are the ones the record parsers use.

// Case-sensitive key. Trimmed of white space; "none" when the key is absent.
void ExtractSingleValue(const std::string& line, const std::string& keyPattern, std::string& out);
void ExtractSingleValue(const LineIndex& line, const KeyPattern& key, std::string& out);

// Letter case ignored. Items split at ',', trimmed, "none" items dropped,
// appended to out (out unchanged when the key is absent).
void ExtractValueList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out);
void ExtractValueList(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& out);

// As ExtractValueList, but the items replace out (emptied when the key is absent).
void ExtractValueListReplacing(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out);
void ExtractValueListReplacing(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& out);

// Letter case ignored. The value after its first '=', split at ',' and then '~',
// parts trimmed of blanks; replaces out when the key is found.
void ExtractTupleList(const std::string& line, const std::string& keyPattern, std::vector<std::vector<std::string>>& out);
void ExtractTupleList(const LineIndex& line, const KeyPattern& key, std::vector<std::vector<std::string>>& out);

// Letter case ignored. name=number or name=number~number items; names, minima
// and maxima appended in parallel.
void ExtractRangedIntList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
	std::vector<std::int32_t>& minima, std::vector<std::int32_t>& maxima);
void ExtractRangedFloatList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
	std::vector<float>& minima, std::vector<float>& maxima);

// ---- text functions ------------------------------------------------------

// [digits, operator] for a comparison, [value] when it holds a digit, else ["none"].
std::vector<std::string> ParseComparison(const std::string& value);
// A to Z lowered; every other byte unchanged.
std::string LowercaseCopy(std::string text);
std::string BackslashesToSlashes(std::string text);
// Without leading and trailing blanks (spaces only); an all-blank text unchanged.
std::string TrimSpaces(const std::string& text);
void LowercaseInPlace(char* begin, char* end, char* destination);
void LowercaseInPlace(std::string::iterator begin, std::string::iterator end, std::string::iterator destination);
// Without leading, then trailing white space (the six C-locale characters).
void TrimWhitespaceInPlace(std::string& text);
const char* FirstNonSpace(const char* begin, const char* end);
const char* EndOfNonSpace(const char* begin, const char* end);

// The six white-space characters of the C locale; bytes above 127 are not white space.
constexpr bool IsWhiteSpace(char c) noexcept
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr char AsciiLower(char c) noexcept
{
	return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
