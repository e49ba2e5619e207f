// Key patterns: the ECMAScript key patterns of the config-file language,
// compiled once. The three common shapes are matched by hand on the '='
// positions of the line; every other pattern is translated into the syntax of
// a linear-time engine (RE2, Latin-1) so that it matches exactly as an
// ECMAScript search in the "C" locale would.
#include "utility/parsing/key_pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "utility/reading/text.h"

// Named, not file-local: KeyPattern::Impl holds one.
namespace key_pattern_detail
{
	enum class Shape
	{
		ToColon,            // key\s*=([^:]+)
		ToColonAfterBlank,  // key\s*= ([^:]+)
		BetweenTildes,      // key\s*=\s*~([^~]+)~
		Engine              // anything else
	};
}

namespace
{
	using key_pattern_detail::Shape;

	struct ShapeSuffix
	{
		std::string_view text;
		Shape shape;
	};

	constexpr std::array kShapeSuffixes{
		ShapeSuffix{ R"(\s*=([^:]+))", Shape::ToColon },
		ShapeSuffix{ R"(\s*= ([^:]+))", Shape::ToColonAfterBlank },
		ShapeSuffix{ R"(\s*=\s*~([^~]+)~)", Shape::BetweenTildes },
	};

	// One match of a common shape, as offsets into the searched text.
	struct Span
	{
		std::size_t begin = 0;
		std::size_t valueBegin = 0;
		std::size_t valueEnd = 0;
		std::size_t end = 0;
	};

	std::size_t FindByte(std::string_view text, std::size_t from, char c) noexcept
	{
		if (from >= text.size()) return text.size();
		const void* hit = std::memchr(text.data() + from, c, text.size() - from);
		return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
	}

	// Offsets of the index are 32-bit; a longer line is searched without it.
	constexpr std::size_t kMaxIndexedLine = std::numeric_limits<std::uint32_t>::max();

	std::string_view View(const re2::StringPiece& piece) noexcept
	{
		return piece.data() ? std::string_view(piece.data(), piece.size()) : std::string_view();
	}

	// Patterns are fixed texts of the code, so a construct the translation
	// does not know is a programming error, not bad input.
	[[noreturn]] void PatternError(std::string_view pattern, std::string_view what)
	{
		std::fprintf(stderr, "KeyPattern: %.*s in \"%.*s\"\n", static_cast<int>(what.size()), what.data(),
			static_cast<int>(pattern.size()), pattern.data());
		std::abort();
	}

	constexpr bool IsAsciiLetter(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
	constexpr bool IsAsciiDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
	constexpr bool IsWordChar(unsigned char c) noexcept { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

	// A set of bytes; classes, escapes and literals all become one of these,
	// so letter-case folding and negation are done once, on bytes.
	class ByteSet
	{
	public:
		void Add(unsigned lo, unsigned hi)
		{
			for (unsigned c = lo; c <= hi; ++c) bits_.set(c);
		}
		void Add(unsigned c) { bits_.set(c); }
		void Add(const ByteSet& other) { bits_ |= other.bits_; }
		// Letter case ignored: A-Z and a-z only; the "C" locale folds no other byte.
		void FoldCase()
		{
			for (unsigned c = 'a'; c <= 'z'; ++c) {
				const unsigned upper = c - 'a' + 'A';
				if (bits_.test(c) || bits_.test(upper)) {
					bits_.set(c);
					bits_.set(upper);
				}
			}
		}
		void Negate() { bits_.flip(); }
		[[nodiscard]] bool Empty() const { return bits_.none(); }

		// Written as a class of byte ranges, every byte as \x{HH}, so no
		// character of the engine's own syntax can slip through.
		void AppendTo(std::string& out) const
		{
			const bool single = bits_.count() == 1;
			if (!single) out += '[';
			for (unsigned c = 0; c < 256; ++c) {
				if (!bits_.test(c)) continue;
				unsigned last = c;
				while (last + 1 < 256 && bits_.test(last + 1)) ++last;
				AppendByte(out, c);
				if (last != c) {
					out += '-';
					AppendByte(out, last);
				}
				c = last;
			}
			if (!single) out += ']';
		}

		static ByteSet WhiteSpace()
		{
			ByteSet set;
			for (char c : { ' ', '\t', '\n', '\v', '\f', '\r' }) set.Add(static_cast<unsigned char>(c));
			return set;
		}
		static ByteSet Digits()
		{
			ByteSet set;
			set.Add('0', '9');
			return set;
		}
		static ByteSet WordChars()
		{
			ByteSet set = Digits();
			set.Add('A', 'Z');
			set.Add('a', 'z');
			set.Add('_');
			return set;
		}

	private:
		static void AppendByte(std::string& out, unsigned c)
		{
			char text[8];
			std::snprintf(text, sizeof text, "\\x{%02X}", c);
			out += text;
		}

		std::bitset<256> bits_;
	};

	// Translates the ECMAScript subset the key patterns use (literals,
	// escapes, classes, groups, alternation, quantifiers) into RE2 syntax.
	class Translator
	{
	public:
		Translator(std::string_view pattern, bool ignoreCase) : pattern_(pattern), ignoreCase_(ignoreCase) {}

		std::string Run()
		{
			// Whether each open group captures (itself or inside), and what the
			// last atom was: a quantifier needs one, and a capture that repeats
			// is refused (engines differ on what it holds after the last round).
			std::vector<bool> openGroups;
			enum class Last
			{
				Nothing,
				Plain,
				CapturingGroup
			} last = Last::Nothing;
			while (pos_ < pattern_.size()) {
				const char c = pattern_[pos_++];
				switch (c) {
				case '\\':
					AppendSet(Escape(false).set);
					last = Last::Plain;
					break;
				case '[':
					AppendSet(Class());
					last = Last::Plain;
					break;
				case '.':
					{
						ByteSet set;
						set.Add('\n');
						set.Add('\r');
						set.Negate();
						AppendSet(set);
					}
					last = Last::Plain;
					break;
				case '(':
					if (pattern_.substr(pos_, 2) == "?:") {
						pos_ += 2;
						out_ += "(?:";
						openGroups.push_back(false);
					} else if (pos_ < pattern_.size() && pattern_[pos_] == '?') {
						Fail("unsupported group kind");
					} else {
						out_ += '(';
						openGroups.push_back(true);
					}
					last = Last::Nothing;
					break;
				case ')':
					{
						if (openGroups.empty()) Fail("unbalanced ')'");
						const bool captures = openGroups.back();
						openGroups.pop_back();
						if (captures && !openGroups.empty()) openGroups.back() = true;
						out_ += ')';
						last = captures ? Last::CapturingGroup : Last::Plain;
					}
					break;
				case '|':
					out_ += '|';
					last = Last::Nothing;
					break;
				case '?':
				case '*':
				case '+':
				case '{':
					{
						if (last == Last::Nothing) Fail("nothing to repeat");
						const bool repeats = c == '{' ? Bounds() : c != '?';
						if (repeats && last == Last::CapturingGroup) Fail("capture group that repeats");
						if (c != '{') out_ += c;
						Lazy();
						last = Last::Nothing;
					}
					break;
				default:
					if (c == '^' || c == '$' || c == ']' || c == '}' || static_cast<unsigned char>(c) > 127)
						Fail("unsupported character");
					AppendSet(Single(static_cast<unsigned char>(c)).set);
					last = Last::Plain;
					break;
				}
			}
			if (!openGroups.empty()) Fail("unbalanced '('");
			return std::move(out_);
		}

	private:
		[[noreturn]] void Fail(std::string_view what) const { PatternError(pattern_, what); }

		void AppendSet(ByteSet set)
		{
			if (ignoreCase_) set.FoldCase();
			if (set.Empty()) Fail("class that matches nothing");
			set.AppendTo(out_);
		}

		// One byte, or a class escape (then `single` is -1).
		struct Atom
		{
			ByteSet set;
			int single = -1;
		};

		static Atom Single(unsigned char c)
		{
			Atom atom;
			atom.set.Add(c);
			atom.single = c;
			return atom;
		}

		// The escape after a backslash; `inClass` forbids the negated class
		// escapes, which would need a set difference inside a class.
		Atom Escape(bool inClass)
		{
			if (pos_ >= pattern_.size()) Fail("trailing backslash");
			const auto e = static_cast<unsigned char>(pattern_[pos_++]);
			Atom atom;
			switch (e) {
			case 's': atom.set = ByteSet::WhiteSpace(); return atom;
			case 'd': atom.set = ByteSet::Digits(); return atom;
			case 'w': atom.set = ByteSet::WordChars(); return atom;
			case 'S': atom.set = ByteSet::WhiteSpace(); break;
			case 'D': atom.set = ByteSet::Digits(); break;
			case 'W': atom.set = ByteSet::WordChars(); break;
			case 't': return Single('\t');
			case 'n': return Single('\n');
			case 'v': return Single('\v');
			case 'f': return Single('\f');
			case 'r': return Single('\r');
			default:
				if (IsWordChar(e) || e > 127) Fail("unsupported escape");
				return Single(e);
			}
			if (inClass) Fail("negated class escape inside a class");
			atom.set.Negate();
			return atom;
		}

		ByteSet Class()
		{
			const bool negated = pos_ < pattern_.size() && pattern_[pos_] == '^';
			if (negated) ++pos_;
			if (pos_ < pattern_.size() && pattern_[pos_] == ']') Fail("empty class");
			ByteSet set;
			for (;;) {
				if (pos_ >= pattern_.size()) Fail("unterminated class");
				if (pattern_[pos_] == ']') {
					++pos_;
					break;
				}
				const Atom first = ClassAtom();
				const bool range = pos_ + 1 < pattern_.size() && pattern_[pos_] == '-' && pattern_[pos_ + 1] != ']';
				if (!range) {
					set.Add(first.set);
					continue;
				}
				++pos_;
				const Atom last = ClassAtom();
				if (first.single < 0 || last.single < 0 || first.single > last.single) Fail("bad class range");
				set.Add(static_cast<unsigned>(first.single), static_cast<unsigned>(last.single));
			}
			// Letter case applies to the members before negation: [^a] ignoring
			// letter case excludes A as well.
			if (ignoreCase_) set.FoldCase();
			if (negated) set.Negate();
			return set;
		}

		Atom ClassAtom()
		{
			const auto c = static_cast<unsigned char>(pattern_[pos_++]);
			if (c == '\\') return Escape(true);
			if (c > 127 || c == '[') Fail("unsupported character in class");
			return Single(c);
		}

		// {m}, {m,} or {m,n}, copied through; true when it allows more than one round.
		bool Bounds()
		{
			const std::size_t close = pattern_.find('}', pos_);
			if (close == std::string_view::npos) Fail("unterminated repetition");
			const std::string_view inside = pattern_.substr(pos_, close - pos_);
			const std::size_t comma = inside.find(',');
			const auto number = [this](std::string_view digits) {
				unsigned value = 0;
				const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
				if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) Fail("bad repetition");
				return value;
			};
			const unsigned low = number(inside.substr(0, comma));
			const bool unbounded = comma != std::string_view::npos && comma + 1 == inside.size();
			const unsigned high = comma == std::string_view::npos ? low : unbounded ? low : number(inside.substr(comma + 1));
			out_ += '{';
			out_ += inside;
			out_ += '}';
			pos_ = close + 1;
			return unbounded || high > 1;
		}

		void Lazy()
		{
			if (pos_ < pattern_.size() && pattern_[pos_] == '?') {
				out_ += '?';
				++pos_;
			}
		}

		std::string_view pattern_;
		bool ignoreCase_;
		std::size_t pos_ = 0;
		std::string out_;
	};
}

struct KeyPattern::Impl
{
	Shape shape = Shape::Engine;
	bool ignoreCase = false;
	std::string key;  // literal key of a common shape, lower-cased when letter case is ignored
	std::unique_ptr<re2::RE2> engine;
	int groupCount = 1;  // capture groups

	bool Match(std::string_view line, Span& span) const noexcept
	{
		bool exhausted = false;
		for (std::size_t eq = FindByte(line, 0, '='); eq < line.size() && !exhausted; eq = FindByte(line, eq + 1, '='))
			if (MatchAt(line, eq, span, exhausted)) return true;
		return false;
	}

	bool Match(const LineIndex& index, Span& span) const noexcept
	{
		bool exhausted = false;
		for (const std::uint32_t eq : index.equals()) {
			if (MatchAt(index.line(), eq, span, exhausted)) return true;
			if (exhausted) break;
		}
		return false;
	}

	bool KeyEndsAt(std::string_view line, std::size_t end) const noexcept
	{
		const std::size_t n = key.size();
		if (end < n) return false;
		const char* at = line.data() + (end - n);
		if (!ignoreCase) return std::memcmp(at, key.data(), n) == 0;
		// From the last byte: that is where keys differ most.
		for (std::size_t i = n; i-- > 0;)
			if (AsciiLower(at[i]) != key[i]) return false;
		return true;
	}

	// The match whose '=' stands at `eq`. The key's last byte is never white
	// space, so the key must end where the white-space run before '=' begins:
	// one candidate per '=', and the candidates' starts rise with the '='
	// positions, so the first '=' that matches gives the leftmost match.
	// `exhausted` is set when no later '=' can match either (no closing '~'
	// is left).
	bool MatchAt(std::string_view line, std::size_t eq, Span& span, bool& exhausted) const noexcept
	{
		std::size_t keyEnd = eq;
		while (keyEnd > 0 && IsWhiteSpace(line[keyEnd - 1])) --keyEnd;
		if (!KeyEndsAt(line, keyEnd)) return false;
		return ValueAt(line, eq, keyEnd, span, exhausted);
	}

	// The rest of MatchAt, for a key known to end at `keyEnd`.
	bool ValueAt(std::string_view line, std::size_t eq, std::size_t keyEnd, Span& span, bool& exhausted) const noexcept
	{
		const std::size_t size = line.size();
		std::size_t value = eq + 1;
		switch (shape) {
		case Shape::ToColonAfterBlank:
			if (value >= size || line[value] != ' ') return false;
			++value;
			[[fallthrough]];
		case Shape::ToColon:
			if (value >= size || line[value] == ':') return false;
			span.valueEnd = span.end = FindByte(line, value, ':');
			break;
		case Shape::BetweenTildes:
			{
				while (value < size && IsWhiteSpace(line[value])) ++value;
				if (value >= size || line[value] != '~') return false;
				++value;
				const std::size_t close = FindByte(line, value, '~');
				if (close == size) {
					exhausted = true;
					return false;
				}
				if (close == value) return false;
				span.valueEnd = close;
				span.end = close + 1;
			}
			break;
		case Shape::Engine:
			return false;
		}
		span.begin = keyEnd - key.size();
		span.valueBegin = value;
		return true;
	}
};

LineIndex::LineIndex(std::string_view line) : line_(line)
{
	if (line.size() > kMaxIndexedLine) return;
	equals_.reserve(16);
	for (std::size_t at = FindByte(line, 0, '='); at < line.size(); at = FindByte(line, at + 1, '='))
		equals_.push_back(static_cast<std::uint32_t>(at));
	assert(std::is_sorted(equals_.begin(), equals_.end()) && "the '=' positions ascend");
}

void LineIndex::Locate(const KeyTable& table)
{
	// A line too long for the index is searched key by key.
	if (line_.size() > kMaxIndexedLine) return;
	table_ = &table;
	table.Locate(line_, equals_, located_);
	assert(located_.size() == table.slots_.size() && "one located clause per slot of the table");
}

KeyTable::KeyTable(const std::vector<const KeyPattern*>& keys)
{
	nodes_.emplace_back();
	rootChild_.fill(-1);
	for (const KeyPattern* key : keys) {
		if (key->impl_->shape == Shape::Engine || SlotOf(key) >= 0) continue;
		const auto slot = static_cast<std::int32_t>(slots_.size());
		slots_.push_back(key);
		// The texts are matched without letter case here; a key that counts
		// letter case is checked again where a candidate is found.
		std::int32_t node = 0;
		const std::string& text = key->impl_->key;
		for (auto c = text.rbegin(); c != text.rend(); ++c) {
			const char lower = AsciiLower(*c);
			std::int32_t child = nodes_[static_cast<std::size_t>(node)].child;
			while (child >= 0 && nodes_[static_cast<std::size_t>(child)].c != lower) child = nodes_[static_cast<std::size_t>(child)].sibling;
			if (child < 0) {
				child = static_cast<std::int32_t>(nodes_.size());
				Node added;
				added.c = lower;
				added.sibling = nodes_[static_cast<std::size_t>(node)].child;
				nodes_.push_back(added);
				nodes_[static_cast<std::size_t>(node)].child = child;
			}
			node = child;
		}
		keyChain_.push_back(slot);
		keyChain_.push_back(nodes_[static_cast<std::size_t>(node)].keys);
		nodes_[static_cast<std::size_t>(node)].keys = static_cast<std::int32_t>(keyChain_.size() - 2);
	}
	for (std::int32_t child = nodes_[0].child; child >= 0; child = nodes_[static_cast<std::size_t>(child)].sibling)
		rootChild_[static_cast<unsigned char>(nodes_[static_cast<std::size_t>(child)].c)] = child;
	std::size_t capacity = 16;
	while (capacity < 2 * slots_.size()) capacity *= 2;
	bySlot_.assign(capacity, { nullptr, -1 });
	for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
		std::size_t at = Bucket(slots_[slot], capacity);
		while (bySlot_[at].first) at = (at + 1) & (capacity - 1);
		bySlot_[at] = { slots_[slot], static_cast<std::int32_t>(slot) };
	}
	CheckInvariants();
}

void KeyTable::CheckInvariants() const
{
#ifndef NDEBUG
	const std::size_t capacity = bySlot_.size();
	assert(capacity != 0 && (capacity & (capacity - 1)) == 0 && "the slot table's capacity is a power of two");
	assert(capacity >= 2 * slots_.size() && "the slot table is at most half full, so a probe always ends");
	for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
		assert(SlotOf(slots_[slot]) == static_cast<int>(slot) && "each key is found in its own slot");
		assert(slots_[slot]->impl_->shape != Shape::Engine && "the table holds literal keys only");
	}
	for (std::size_t n = 0; n < keyChain_.size(); n += 2) {
		assert(keyChain_[n] >= 0 && static_cast<std::size_t>(keyChain_[n]) < slots_.size() && "a chain entry names a slot");
		assert(keyChain_[n + 1] < static_cast<std::int32_t>(n) && "chains run towards earlier entries and end");
	}
#endif
}

std::size_t KeyTable::Bucket(const KeyPattern* key, std::size_t capacity) noexcept
{
	// Objects are aligned, so the low bits of the address say nothing.
	const auto address = reinterpret_cast<std::uintptr_t>(key);
	return static_cast<std::size_t>((static_cast<std::uint64_t>(address >> 4) * 0x9E3779B97F4A7C15ULL) >> 32) & (capacity - 1);
}

int KeyTable::SlotOf(const KeyPattern* key) const noexcept
{
	if (bySlot_.empty()) {
		for (std::size_t slot = 0; slot < slots_.size(); ++slot)
			if (slots_[slot] == key) return static_cast<int>(slot);
		return -1;
	}
	const std::size_t mask = bySlot_.size() - 1;
	for (std::size_t at = Bucket(key, bySlot_.size());; at = (at + 1) & mask) {
		if (bySlot_[at].first == key) return bySlot_[at].second;
		if (!bySlot_[at].first) return -1;
	}
}

// Every key whose text ends where the white space before an '=' begins is a
// candidate at that '='; the first '=' (from the left) at which a key matches
// gives its leftmost clause, as the key's own search would find it.
void KeyTable::Locate(std::string_view line, const std::vector<std::uint32_t>& equals, std::vector<LineIndex::Located>& located) const
{
	located.assign(slots_.size(), {});
	std::size_t open = slots_.size();
	for (const std::uint32_t eq : equals) {
		if (open == 0) break;
		std::size_t keyEnd = eq;
		while (keyEnd > 0 && IsWhiteSpace(line[keyEnd - 1])) --keyEnd;
		// Bytes before keyEnd matched the keys of the nodes walked, without letter case.
		std::int32_t node = 0;
		for (std::size_t at = keyEnd; at > 0;) {
			const char lower = AsciiLower(line[--at]);
			std::int32_t child = rootChild_[static_cast<unsigned char>(lower)];
			if (node != 0) {
				child = nodes_[static_cast<std::size_t>(node)].child;
				while (child >= 0 && nodes_[static_cast<std::size_t>(child)].c != lower) child = nodes_[static_cast<std::size_t>(child)].sibling;
			}
			if (child < 0) break;
			node = child;
			for (std::int32_t entry = nodes_[static_cast<std::size_t>(node)].keys; entry >= 0;
				 entry = keyChain_[static_cast<std::size_t>(entry) + 1]) {
				LineIndex::Located& slot = located[static_cast<std::size_t>(keyChain_[static_cast<std::size_t>(entry)])];
				if (slot.settled) continue;
				const KeyPattern::Impl& key = *slots_[static_cast<std::size_t>(keyChain_[static_cast<std::size_t>(entry)])]->impl_;
				if (!key.ignoreCase && !key.KeyEndsAt(line, keyEnd)) continue;
				Span span;
				bool exhausted = false;
				if (key.ValueAt(line, eq, keyEnd, span, exhausted)) {
					slot.valueBegin = static_cast<std::uint32_t>(span.valueBegin);
					slot.valueEnd = static_cast<std::uint32_t>(span.valueEnd);
					slot.found = true;
				} else if (!exhausted) {
					continue;
				}
				slot.settled = true;
				--open;
			}
		}
	}
}

KeyPattern::KeyPattern(std::string pattern, KeyCase keyCase) :
	pattern_(std::move(pattern)), case_(keyCase), impl_(std::make_unique<Impl>())
{
	impl_->ignoreCase = keyCase == KeyCase::Ignored;
	for (const ShapeSuffix& suffix : kShapeSuffixes) {
		const std::string_view text(pattern_);
		if (text.size() <= suffix.text.size() || !text.ends_with(suffix.text)) continue;
		const std::string_view key = text.substr(0, text.size() - suffix.text.size());
		bool literal = true;
		for (char c : key) literal = literal && IsWordChar(static_cast<unsigned char>(c));
		if (!literal) continue;
		impl_->shape = suffix.shape;
		impl_->key.assign(key);
		if (impl_->ignoreCase)
			for (char& c : impl_->key) c = AsciiLower(c);
		return;
	}

	re2::RE2::Options options;
	options.set_encoding(re2::RE2::Options::EncodingLatin1);
	options.set_log_errors(false);
	options.set_case_sensitive(true);  // letter case is folded by the translation, on A-Z only
	impl_->engine = std::make_unique<re2::RE2>(Translator(pattern_, impl_->ignoreCase).Run(), options);
	if (!impl_->engine->ok()) PatternError(pattern_, impl_->engine->error());
	impl_->groupCount = impl_->engine->NumberOfCapturingGroups();
}

KeyPattern::~KeyPattern() = default;

bool KeyPattern::Find(const LineIndex& index, std::string_view& value) const
{
	// A record's keys are searched in the order of its table.
	if (const KeyTable* table = index.table_) {
		const auto& slots = table->slots_;
		const std::size_t next = index.nextSlot_;
		if (next < slots.size() && slots[next] == this) {
			index.nextSlot_ = next + 1;
			const LineIndex::Located& located = index.located_[next];
			if (!located.found) return false;
			value = index.line().substr(located.valueBegin, located.valueEnd - located.valueBegin);
			return true;
		}
	}
	return FindUnlocated(index, value);
}

bool KeyPattern::FindUnlocated(const LineIndex& index, std::string_view& value) const
{
	if (impl_->shape == Shape::Engine || index.line().size() > kMaxIndexedLine) return Find(index.line(), value);
	if (index.table_) {
		if (const int slot = index.table_->SlotOf(this); slot >= 0) {
			index.nextSlot_ = static_cast<std::size_t>(slot) + 1;
			const LineIndex::Located& located = index.located_[static_cast<std::size_t>(slot)];
			if (!located.found) return false;
			value = index.line().substr(located.valueBegin, located.valueEnd - located.valueBegin);
			return true;
		}
	}
	Span span;
	if (!impl_->Match(index, span)) return false;
	value = index.line().substr(span.valueBegin, span.valueEnd - span.valueBegin);
	return true;
}

bool KeyPattern::Find(std::string_view line, std::string_view& value) const
{
	if (impl_->shape != Shape::Engine) {
		Span span;
		if (!impl_->Match(line, span)) return false;
		value = line.substr(span.valueBegin, span.valueEnd - span.valueBegin);
		return true;
	}
	if (impl_->groupCount < 1) return false;
	std::array<re2::StringPiece, 2> groups;
	if (!impl_->engine->Match(line, 0, line.size(), re2::RE2::UNANCHORED, groups.data(), 2)) return false;
	if (groups[1].empty()) return false;
	value = View(groups[1]);
	return true;
}

bool KeyPattern::FindGroups(std::string_view text, std::size_t from, std::vector<std::string_view>& groups) const
{
	if (from > text.size()) return false;
	if (impl_->shape != Shape::Engine) {
		// No anchors and no look-behind: a match at or after `from` is a match in the tail.
		const std::string_view tail = text.substr(from);
		Span span;
		if (!impl_->Match(tail, span)) return false;
		groups.assign({ tail.substr(span.begin, span.end - span.begin),
			tail.substr(span.valueBegin, span.valueEnd - span.valueBegin) });
		return true;
	}
	const auto count = static_cast<std::size_t>(impl_->groupCount) + 1;
	constexpr std::size_t kInline = 8;
	std::array<re2::StringPiece, kInline> inlined;
	std::vector<re2::StringPiece> spilled;
	re2::StringPiece* pieces = inlined.data();
	if (count > kInline) {
		spilled.resize(count);
		pieces = spilled.data();
	}
	if (!impl_->engine->Match(text, from, text.size(), re2::RE2::UNANCHORED, pieces, static_cast<int>(count)))
		return false;
	groups.resize(count);
	for (std::size_t i = 0; i < count; ++i) groups[i] = View(pieces[i]);
	return true;
}

const KeyPattern& KeyPattern::Get(const std::string& pattern, KeyCase keyCase)
{
	struct Cache
	{
		std::shared_mutex mutex;
		std::array<std::unordered_map<std::string, std::unique_ptr<KeyPattern>>, 2> byCase;
	};
	// Never destroyed: references handed out must stay valid through static destruction.
	static Cache* const cache = new Cache;
	auto& patterns = cache->byCase[keyCase == KeyCase::Ignored ? 1 : 0];
	{
		const std::shared_lock lock(cache->mutex);
		if (const auto found = patterns.find(pattern); found != patterns.end()) return *found->second;
	}
	auto compiled = std::make_unique<KeyPattern>(pattern, keyCase);
	const std::unique_lock lock(cache->mutex);
	return *patterns.try_emplace(pattern, std::move(compiled)).first->second;
}
