/*
 * Reads the key values that need more than a plain list: number ranges, identifier items with one
 * or two numbers, identifier pairs and three-level splits. Each public function comes in two
 * forms, one taking text and pattern strings, the other a line index and compiled patterns, and
 * both end in the same template. Apart from the level range, which searches the whole line, a
 * template first gets the key's value through ValueOf and then walks its items.
 */
#include "utility/parsing/grammars.h"

#include <optional>
#include <string_view>

#include "utility/reading/text.h"

namespace
{
	constexpr std::string_view kNoneValue = "none";

	// The flag tells an absent key apart from one whose value is empty.
	std::string_view ValueOf(const std::string& line, const KeyPattern& key, bool& found)
	{
		std::string_view value;
		found = key.Find(std::string_view(line), value);
		return value;
	}

	std::string_view ValueOf(const LineIndex& line, const KeyPattern& key, bool& found)
	{
		std::string_view value;
		found = key.Find(line, value);
		return value;
	}

	// Calls `item` with the groups of each successive match in the value, left to right, without overlap.
	template <class Item>
	void ForEachItem(std::string_view value, const KeyPattern& pattern, Item&& item)
	{
		std::vector<std::string_view> groups;
		for (std::size_t from = 0; pattern.FindGroups(value, from, groups);) {
			item(groups);
			// Group 0 is the whole match and points into the value, so pointer subtraction gives
			// the offset just past it. In "A|1=2,B|3=4" the first ranked item ends at 5, where the
			// next search starts.
			const auto end = static_cast<std::size_t>(groups[0].data() + groups[0].size() - value.data());
			// A match that does not move past the search start advances by one, so the loop cannot
			// repeat it forever.
			from = end > from ? end : from + 1;
		}
	}

	std::optional<float> ReadRank(std::string_view digits)
	{
		return digits.empty() ? std::nullopt : ReadFloat(std::string(digits));
	}

	template <class Line>
	void LevelRange(const Line& line, const KeyPattern& pattern, std::string& minimum, std::string& maximum)
	{
		std::vector<std::string_view> groups;
		// Three groups means the whole match plus two captures; a pattern with fewer captures
		// falls through to "none".
		if (pattern.FindGroups(line, 0, groups) && groups.size() >= 3) {
			minimum.assign(groups[1]);
			maximum.assign(groups[2]);
			return;
		}
		minimum.assign(kNoneValue);
		maximum.assign(kNoneValue);
	}

	template <class Line>
	void RankedForms(const Line& line, const KeyPattern& key, const KeyPattern& item, ValueList& forms, std::vector<float>& minima,
		std::vector<float>& maxima)
	{
		bool found = false;
		const std::string_view value = ValueOf(line, key, found);
		if (!found) return;
		ForEachItem(value, item, [&](const std::vector<std::string_view>& groups) {
			const auto minimum = ReadRank(groups[2]);
			// "A|1=2" yields 2 and 2, "A|1=2~5" yields 2 and 5. A maximum that is present but
			// unreadable does not fall back to the minimum; it drops the item.
			const auto maximum = groups.size() > 3 && !groups[3].empty() ? ReadRank(groups[3]) : minimum;
			// Both numbers are checked before the first append, since a later exit would leave the
			// lists with different lengths.
			if (!minimum || !maximum) return;
			forms.emplace_back(TrimWhiteSpace(groups[1]));
			minima.push_back(*minimum);
			maxima.push_back(*maximum);
		});
	}

	template <class Line>
	void ItemPairs(const Line& line, const KeyPattern& key, const KeyPattern& item, ValueList& firsts, ValueList& seconds)
	{
		bool found = false;
		const std::string_view value = ValueOf(line, key, found);
		if (!found) return;
		ForEachItem(value, item, [&](const std::vector<std::string_view>& groups) {
			// Groups 1 and 2 are read without a size check, so the item pattern must have at least
			// two captures.
			firsts.emplace_back(groups[1]);
			seconds.emplace_back(groups[2]);
		});
	}

	template <class Line>
	void AttackData(const Line& line, const KeyPattern& key, AttackDataList& out)
	{
		bool found = false;
		const std::string_view value = ValueOf(line, key, found);
		if (!found) return;
		// Clearing waits until the key is found, so a line without it keeps the earlier content.
		out.clear();
		ForEachPiece(value, ',', [&](std::string_view item) {
			// The reference stays valid because the callback grows only the inner lists, not out.
			// "a=1~b=2,c=3" becomes two items: the first holds the parts {a, 1} and {b, 2}, the
			// second {c, 3}.
			auto& parts = out.emplace_back();
			ForEachPiece(item, '~', [&](std::string_view part) {
				auto& texts = parts.emplace_back();
				ForEachPiece(TrimBlanks(part), '=', [&](std::string_view text) { texts.emplace_back(TrimBlanks(text)); });
			});
		});
	}

	// Gives LevelRange plain text for either line form, as its pattern is searched over the full
	// line and not within a key's value.
	std::string_view View(const LineIndex& line) { return line.line(); }
	std::string_view View(const std::string& line) { return line; }
}

void ExtractLevelRange(const std::string& line, const std::string& pattern, std::string& minimum, std::string& maximum)
{
	LevelRange(View(line), KeyPattern::Get(pattern, KeyCase::Ignored), minimum, maximum);
}

void ExtractLevelRange(const LineIndex& line, const KeyPattern& pattern, std::string& minimum, std::string& maximum)
{
	LevelRange(View(line), pattern, minimum, maximum);
}

void ExtractRankedForms(const std::string& line, const std::string& keyPattern, const std::string& itemPattern, ValueList& forms,
	std::vector<float>& minima, std::vector<float>& maxima)
{
	RankedForms(line, KeyPattern::Get(keyPattern, KeyCase::Ignored), KeyPattern::Get(itemPattern, KeyCase::Ignored), forms, minima, maxima);
}

void ExtractRankedForms(const LineIndex& line, const KeyPattern& key, const KeyPattern& item, ValueList& forms, std::vector<float>& minima,
	std::vector<float>& maxima)
{
	RankedForms(line, key, item, forms, minima, maxima);
}

void ExtractItemPairs(const std::string& line, const std::string& keyPattern, const std::string& itemPattern, ValueList& firsts,
	ValueList& seconds)
{
	ItemPairs(line, KeyPattern::Get(keyPattern, KeyCase::Ignored), KeyPattern::Get(itemPattern, KeyCase::Ignored), firsts, seconds);
}

void ExtractItemPairs(const LineIndex& line, const KeyPattern& key, const KeyPattern& item, ValueList& firsts, ValueList& seconds)
{
	ItemPairs(line, key, item, firsts, seconds);
}

void ExtractAttackDataList(const std::string& line, const std::string& keyPattern, AttackDataList& out)
{
	AttackData(line, KeyPattern::Get(keyPattern, KeyCase::Ignored), out);
}

void ExtractAttackDataList(const LineIndex& line, const KeyPattern& key, AttackDataList& out)
{
	AttackData(line, key, out);
}
