#pragma once
// The clause extractors of the config-file language: a key's clause found in
// a line and its value stored in one of the value kinds. Pure functions: no
// state between calls (compiled key patterns are cached), no log lines, any
// thread. Each takes the whole line and the key pattern; the overloads taking
// a line index and a compiled pattern are the ones the record parsers use.
#include <cstdint>
#include <string>
#include <vector>

#include "utility/parsing/key_pattern.h"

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
// and maxima appended in parallel. An item named "none" ends the list; an item
// whose number cannot be read is left out.
void ExtractRangedIntList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
	std::vector<std::int32_t>& minima, std::vector<std::int32_t>& maxima);
void ExtractRangedIntList(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& names,
	std::vector<std::int32_t>& minima, std::vector<std::int32_t>& maxima);
void ExtractRangedFloatList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
	std::vector<float>& minima, std::vector<float>& maxima);
void ExtractRangedFloatList(const LineIndex& line, const KeyPattern& key, std::vector<std::string>& names,
	std::vector<float>& minima, std::vector<float>& maxima);

// [digits, operator] for a comparison, [value] when it holds a digit, else ["none"].
std::vector<std::string> ParseComparison(const std::string& value);
