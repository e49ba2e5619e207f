// The clause extractors.
#include "utility/parsing/extractors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "utility/reading/text.h"

namespace
{
	constexpr std::string_view kNone = "none";

	// Value list items: runs between commas (no item from adjacent commas),
	// trimmed of white space, "none" dropped.
	void AppendItems(std::string_view value, std::vector<std::string>& out)
	{
		ForEachPiece(value, ',', [&](std::string_view run) {
			if (run.empty()) return;
			const std::string_view item = TrimWhiteSpace(run);
			if (item != kNone) out.emplace_back(item);
		});
	}

	template <class Line>
	void SingleValue(const Line& line, const KeyPattern& key, std::string& out)
	{
		std::string_view value;
		if (key.Find(line, value))
			out.assign(TrimWhiteSpace(value));
		else
			out.assign(kNone);
	}

	template <class Line>
	void ListValue(const Line& line, const KeyPattern& key, std::vector<std::string>& out, bool replacing)
	{
		std::string_view value;
		const bool found = key.Find(line, value);
		if (replacing) out.clear();
		if (found) AppendItems(value, out);
	}

	template <class Line>
	void TupleListValue(const Line& line, const KeyPattern& key, std::vector<std::vector<std::string>>& out)
	{
		std::string_view value;
		if (!key.Find(line, value)) return;
		if (const std::size_t eq = value.find('='); eq != std::string_view::npos) value.remove_prefix(eq + 1);
		out.clear();
		ForEachPiece(value, ',', [&](std::string_view item) {
			std::vector<std::string>& tuple = out.emplace_back();
			ForEachPiece(TrimBlanks(item), '~', [&](std::string_view part) { tuple.emplace_back(TrimBlanks(part)); });
		});
	}

	// The standard decimal conversions, without exceptions: false where they
	// would throw (no leading number, or out of range).
	bool ReadNumber(std::string_view text, std::int32_t& number) noexcept
	{
		const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
		return error == std::errc() && end != text.data();
	}

	bool ReadNumber(std::string_view text, float& number)
	{
		// strtof needs a terminated text; a number long enough not to fit
		// the buffer is rare enough to pay for an allocation.
		char buffer[64];
		std::string spilled;
		const char* start = buffer;
		if (text.size() < sizeof buffer) {
			std::memcpy(buffer, text.data(), text.size());
			buffer[text.size()] = '\0';
		} else {
			spilled.assign(text);
			start = spilled.c_str();
		}
		char* end = nullptr;
		errno = 0;
		const float read = std::strtof(start, &end);
		if (end == start || errno == ERANGE) return false;
		number = read;
		return true;
	}

	constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
	constexpr bool IsWordChar(char c) noexcept
	{
		return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
	}
	constexpr bool IsNumberChar(char c) noexcept { return IsDigit(c) || c == '.'; }

	template <class Accept>
	std::size_t SkipWhile(std::string_view text, std::size_t at, Accept accept) noexcept
	{
		while (at < text.size() && accept(text[at])) ++at;
		return at;
	}

	// One item of a ranged list: (\w+)\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?
	struct RangedItem
	{
		std::string_view name;
		std::string_view minimum;
		std::string_view maximum;  // empty when absent
		std::size_t end = 0;
	};

	// The leftmost item at or after `from`, as the regular expression finds it.
	// \w, \s, '=' and '~' are disjoint, so every greedy run must be taken
	// whole: an item starts where a run of word characters starts (or at
	// `from`) and the run's tail decides alone whether it is an item. Each byte
	// is looked at no more than twice, whatever the value holds.
	bool NextRangedItem(std::string_view value, std::size_t from, RangedItem& item) noexcept
	{
		std::size_t start = SkipWhile(value, from, [](char c) { return !IsWordChar(c); });
		while (start < value.size()) {
			const std::size_t nameEnd = SkipWhile(value, start, IsWordChar);
			std::size_t at = SkipWhile(value, nameEnd, IsWhiteSpace);
			if (at < value.size() && value[at] == '=') {
				const std::size_t minimum = SkipWhile(value, at + 1, IsWhiteSpace);
				const std::size_t minimumEnd = SkipWhile(value, minimum, IsNumberChar);
				if (minimumEnd > minimum) {
					item.name = value.substr(start, nameEnd - start);
					item.minimum = value.substr(minimum, minimumEnd - minimum);
					item.maximum = {};
					item.end = minimumEnd;
					at = SkipWhile(value, minimumEnd, IsWhiteSpace);
					if (at < value.size() && value[at] == '~') {
						const std::size_t maximum = SkipWhile(value, at + 1, IsWhiteSpace);
						const std::size_t maximumEnd = SkipWhile(value, maximum, IsNumberChar);
						if (maximumEnd > maximum) {
							item.maximum = value.substr(maximum, maximumEnd - maximum);
							item.end = maximumEnd;
						}
					}
					return true;
				}
			}
			start = SkipWhile(value, nameEnd, [](char c) { return !IsWordChar(c); });
		}
		return false;
	}

	template <class Number, class Line>
	void RangedList(const Line& line, const KeyPattern& key, std::vector<std::string>& names, std::vector<Number>& minima,
		std::vector<Number>& maxima)
	{
		std::string_view value;
		if (!key.Find(line, value)) return;
		RangedItem item;
		for (std::size_t from = 0; NextRangedItem(value, from, item); from = item.end) {
			if (item.name == kNone) return;
			Number minimum{};
			Number maximum{};
			// An unreadable number leaves the item out; the three lists stay parallel.
			if (!ReadNumber(item.minimum, minimum)) continue;
			if (item.maximum.empty())
				maximum = minimum;
			else if (!ReadNumber(item.maximum, maximum))
				continue;
			names.emplace_back(item.name);
			minima.push_back(minimum);
			maxima.push_back(maximum);
		}
	}

	// ([<>]=?|[<>])\s*(\d+): an operator, then digits. Where '=' follows the
	// operator, the digits must follow the '=' (the shorter alternatives would
	// need them right after the operator, where the '=' stands).
	bool FindComparison(std::string_view value, std::string_view& digits, std::string_view& op) noexcept
	{
		for (std::size_t at = 0; at < value.size(); ++at) {
			if (value[at] != '<' && value[at] != '>') continue;
			const std::size_t opEnd = at + 1 < value.size() && value[at + 1] == '=' ? at + 2 : at + 1;
			const std::size_t first = SkipWhile(value, opEnd, IsWhiteSpace);
			const std::size_t last = SkipWhile(value, first, IsDigit);
			if (last == first) continue;
			op = value.substr(at, opEnd - at);
			digits = value.substr(first, last - first);
			return true;
		}
		return false;
	}
}

void ExtractSingleValue(const std::string& line, const std::string& keyPattern, std::string& out)
{
	SingleValue(std::string_view(line), KeyPattern::Get(keyPattern, KeyCase::Sensitive), out);
}

void ExtractSingleValue(const LineIndex& line, const KeyPattern& key, std::string& out)
{
	SingleValue(line, key, out);
}

void ExtractValueList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out)
{
	ListValue(std::string_view(line), KeyPattern::Get(keyPattern, KeyCase::Ignored), out, false);
}

void ExtractValueList(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& out)
{
	ListValue(line, key, out, false);
}

void ExtractValueListReplacing(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out)
{
	ListValue(std::string_view(line), KeyPattern::Get(keyPattern, KeyCase::Ignored), out, true);
}

void ExtractValueListReplacing(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& out)
{
	ListValue(line, key, out, true);
}

void ExtractTupleList(const std::string& line, const std::string& keyPattern, std::vector<std::vector<std::string>>& out)
{
	TupleListValue(std::string_view(line), KeyPattern::Get(keyPattern, KeyCase::Ignored), out);
}

void ExtractTupleList(const LineIndex& line, const KeyPattern& key, std::vector<std::vector<std::string>>& out)
{
	TupleListValue(line, key, out);
}

void ExtractRangedIntList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
	std::vector<std::int32_t>& minima, std::vector<std::int32_t>& maxima)
{
	RangedList(std::string_view(line), KeyPattern::Get(keyPattern, KeyCase::Ignored), names, minima, maxima);
}

void ExtractRangedIntList(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& names,
	std::vector<std::int32_t>& minima, std::vector<std::int32_t>& maxima)
{
	RangedList(line, key, names, minima, maxima);
}

void ExtractRangedFloatList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
	std::vector<float>& minima, std::vector<float>& maxima)
{
	RangedList(std::string_view(line), KeyPattern::Get(keyPattern, KeyCase::Ignored), names, minima, maxima);
}

void ExtractRangedFloatList(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& names,
	std::vector<float>& minima, std::vector<float>& maxima)
{
	RangedList(line, key, names, minima, maxima);
}

std::vector<std::string> ParseComparison(const std::string& value)
{
	std::string_view digits;
	std::string_view op;
	if (FindComparison(value, digits, op)) return { std::string(digits), std::string(op) };
	if (std::any_of(value.begin(), value.end(), IsDigit)) return { value };
	return { std::string(kNone) };
}
