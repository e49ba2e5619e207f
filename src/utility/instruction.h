#pragma once
// A patch instruction record described as a table of keys: member, extractor
// and key pattern. One parser serves every patcher; the patterns are compiled
// once and one pass over the line finds the clauses of all keys of the record.
#include <initializer_list>
#include <string>
#include <vector>

#include "utility/extractors.h"

using ValueList = std::vector<std::string>;
using TupleList = std::vector<std::vector<std::string>>;

// The extractors the record parsers call. The default set is the own matcher;
// benchmarks and tests install another one for the whole process (the
// std::regex baseline, a set that compares the two).
struct ExtractorSet
{
	void (*single)(const LineIndex& line, const KeyPattern& key, std::string& out);
	void (*list)(const LineIndex& line, const KeyPattern& key, ValueList& out);
	void (*listReplacing)(const LineIndex& line, const KeyPattern& key, ValueList& out);
	void (*tuples)(const LineIndex& line, const KeyPattern& key, TupleList& out);
};

// The set in use.
const ExtractorSet& InstructionExtractors() noexcept;
// Null installs the default set again.
void SetInstructionExtractors(const ExtractorSet* extractors) noexcept;

template <class Record>
class InstructionKey
{
public:
	enum class Kind
	{
		Single,
		List,
		ListReplacing,
		Tuples
	};

	// The single value: key matched with its letter case; "none" when absent.
	static InstructionKey Single(std::string Record::*member, const char* pattern)
	{
		return InstructionKey(Kind::Single, pattern, KeyCase::Sensitive, member, nullptr, nullptr);
	}
	// A value list appended to the member; key in any letter case.
	static InstructionKey List(ValueList Record::*member, const char* pattern)
	{
		return InstructionKey(Kind::List, pattern, KeyCase::Ignored, nullptr, member, nullptr);
	}
	// A value list that replaces the member; key in any letter case.
	static InstructionKey Replacing(ValueList Record::*member, const char* pattern)
	{
		return InstructionKey(Kind::ListReplacing, pattern, KeyCase::Ignored, nullptr, member, nullptr);
	}
	// A tuple list; key in any letter case.
	static InstructionKey Tuples(TupleList Record::*member, const char* pattern)
	{
		return InstructionKey(Kind::Tuples, pattern, KeyCase::Ignored, nullptr, nullptr, member);
	}

	[[nodiscard]] const KeyPattern& pattern() const noexcept { return *pattern_; }

	void Extract(const LineIndex& line, Record& record, const ExtractorSet& extractors) const
	{
		switch (kind_) {
		case Kind::Single:
			extractors.single(line, *pattern_, record.*single_);
			break;
		case Kind::List:
			extractors.list(line, *pattern_, record.*list_);
			break;
		case Kind::ListReplacing:
			extractors.listReplacing(line, *pattern_, record.*list_);
			break;
		case Kind::Tuples:
			extractors.tuples(line, *pattern_, record.*tuples_);
			break;
		}
	}

private:
	InstructionKey(Kind kind, const char* pattern, KeyCase keyCase, std::string Record::*single, ValueList Record::*list,
		TupleList Record::*tuples) :
		kind_(kind),
		pattern_(&KeyPattern::Get(pattern, keyCase)),
		single_(single),
		list_(list),
		tuples_(tuples)
	{}

	Kind kind_;
	const KeyPattern* pattern_;
	std::string Record::*single_;
	ValueList Record::*list_;
	TupleList Record::*tuples_;
};

// The line parser of a patcher: one extractor per key, in table order.
template <class Record>
class InstructionParser
{
public:
	using Key = InstructionKey<Record>;

	InstructionParser(std::initializer_list<Key> keys) :
		keys_(keys), table_(Patterns(keys_)) {}

	[[nodiscard]] Record Parse(const std::string& line) const
	{
		LineIndex index(line);
		index.Locate(table_);
		const ExtractorSet& extractors = InstructionExtractors();
		Record record{};
		for (const auto& key : keys_) {
			key.Extract(index, record, extractors);
		}
		return record;
	}

private:
	static std::vector<const KeyPattern*> Patterns(const std::vector<Key>& keys)
	{
		std::vector<const KeyPattern*> patterns;
		for (const auto& key : keys) {
			patterns.push_back(&key.pattern());
		}
		return patterns;
	}

	std::vector<Key> keys_;
	KeyTable table_;
};
