#pragma once
// Key patterns compiled once, the per-line index of '=' positions that every
// key search of a record shares, and the trie of a record's literal keys.
// Implemented in key_pattern.cpp.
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
	void CheckInvariants() const;

	std::vector<Node> nodes_;                 // nodes_[0] is the root
	std::array<std::int32_t, 256> rootChild_{};  // by byte; filled with -1 where none
	std::vector<std::int32_t> keyChain_;      // slot, next, slot, next, ...
	std::vector<const KeyPattern*> slots_;
	std::vector<std::pair<const KeyPattern*, std::int32_t>> bySlot_;  // open addressing
};
