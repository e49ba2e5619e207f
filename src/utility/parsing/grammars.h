#pragma once
// The grammars of their own that some keys use: items found in a key's value
// by a pattern of their own (RE2, compiled once), or a split of the value in
// three levels. Pure functions, as the extractors; the overloads taking a
// line index and compiled patterns are the ones the record parsers use
// (grammar_keys.h).
#include <string>
#include <vector>

#include "utility/parsing/key_pattern.h"
#include "utility/parsing/values.h"

// The item patterns (ECMAScript) of the grammars that take identifiers with a
// plugin and an ID part of one to eight letters or digits.
// Plugin|ID=rank or Plugin|ID=min~max.
inline constexpr const char* kRankedFormItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)";
// Plugin|ID=count, the count any text up to the next ','.
inline constexpr const char* kFormCountItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+))";
// Plugin|ID=Plugin|ID.
inline constexpr const char* kFormPairItem = R"(([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8})\s*=\s*([^,]+[ ]*[|][ ]*[a-zA-Z0-9]{1,8}))";

// Two numbers of one pattern (min~max): its first match anywhere in the line,
// letter case ignored, gives the texts of its two groups; without one both are "none".
void ExtractLevelRange(const std::string& line, const std::string& pattern, std::string& minimum, std::string& maximum);
void ExtractLevelRange(const LineIndex& line, const KeyPattern& pattern, std::string& minimum, std::string& maximum);

// The key's value (letter case ignored) searched left to right for items of
// the item pattern, without overlap: group 1 trimmed of white space is the
// form, group 2 the minimum and group 3 (or group 2 again) the maximum, read
// as floats; an item whose number is not a finite float is left out, so the
// three lists stay parallel. Appended; nothing when the key is absent.
void ExtractRankedForms(const std::string& line, const std::string& keyPattern, const std::string& itemPattern, ValueList& forms,
	std::vector<float>& minima, std::vector<float>& maxima);
void ExtractRankedForms(const LineIndex& line, const KeyPattern& key, const KeyPattern& item, ValueList& forms, std::vector<float>& minima,
	std::vector<float>& maxima);

// As ExtractRankedForms, but groups 1 and 2 are appended exactly as matched.
void ExtractItemPairs(const std::string& line, const std::string& keyPattern, const std::string& itemPattern, ValueList& firsts,
	ValueList& seconds);
void ExtractItemPairs(const LineIndex& line, const KeyPattern& key, const KeyPattern& item, ValueList& firsts, ValueList& seconds);

// The key's value (letter case ignored, not trimmed) split at ',' into items,
// each at '~' into parts and each part at '=' into texts; parts and texts
// trimmed of blanks (all-blank ones stay), empty ones kept. Replaces out when
// the key is found.
void ExtractAttackDataList(const std::string& line, const std::string& keyPattern, AttackDataList& out);
void ExtractAttackDataList(const LineIndex& line, const KeyPattern& key, AttackDataList& out);
