#pragma once
// A patch instruction record described as a table of keys: member, extractor
// and key pattern. One parser serves every patcher; the patterns are compiled
// once and the line is indexed once for all keys of the record.
#include <initializer_list>
#include <string>
#include <vector>

#include "utility/extractors.h"

using ValueList = std::vector<std::string>;
using TupleList = std::vector<std::vector<std::string>>;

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

	void Extract(const LineIndex& line, Record& record) const
	{
		switch (kind_) {
		case Kind::Single:
			ExtractSingleValue(line, *pattern_, record.*single_);
			break;
		case Kind::List:
			ExtractValueList(line, *pattern_, record.*list_);
			break;
		case Kind::ListReplacing:
			ExtractValueListReplacing(line, *pattern_, record.*list_);
			break;
		case Kind::Tuples:
			ExtractTupleList(line, *pattern_, record.*tuples_);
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
		keys_(keys) {}

	[[nodiscard]] Record Parse(const std::string& line) const
	{
		const LineIndex index(line);
		Record record{};
		for (const auto& key : keys_) {
			key.Extract(index, record);
		}
		return record;
	}

private:
	std::vector<Key> keys_;
};
