#pragma once
// A patch instruction record described as a table of keys: member(s), value
// kind and key pattern. One parser serves every patcher; the patterns are
// compiled once and one pass over the line finds the clauses of all literal
// keys of the record.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "utility/parsing/key_pattern.h"
#include "utility/parsing/values.h"
#include "utility/seams.h"

template <class Record>
class InstructionKey
{
public:
	enum class Kind
	{
		Single,
		List,
		ListReplacing,
		Tuples,
		RangedInts,
		RangedFloats,
		Grammar
	};
	// Reads the line with the key's compiled pattern and writes the members it fills.
	using Fill = std::function<void(const LineIndex& line, const KeyPattern& key, Record& record)>;

	// The single value: key matched with its letter case; "none" when absent.
	static InstructionKey Single(std::string Record::*member, const char* pattern)
	{
		return With<&InstructionKey::single_>(Kind::Single, pattern, KeyCase::Sensitive, member);
	}
	// A value list appended to the member; key in any letter case.
	static InstructionKey List(ValueList Record::*member, const char* pattern)
	{
		return With<&InstructionKey::list_>(Kind::List, pattern, KeyCase::Ignored, member);
	}
	// A value list that replaces the member; key in any letter case.
	static InstructionKey Replacing(ValueList Record::*member, const char* pattern)
	{
		return With<&InstructionKey::list_>(Kind::ListReplacing, pattern, KeyCase::Ignored, member);
	}
	// A tuple list; key in any letter case.
	static InstructionKey Tuples(TupleList Record::*member, const char* pattern)
	{
		return With<&InstructionKey::tuples_>(Kind::Tuples, pattern, KeyCase::Ignored, member);
	}
	// A ranged list (name=min or name=min~max) appended to three parallel
	// members; key in any letter case.
	static InstructionKey RangedInts(ValueList Record::*names, std::vector<std::int32_t> Record::*minima,
		std::vector<std::int32_t> Record::*maxima, const char* pattern)
	{
		InstructionKey key(Kind::RangedInts, pattern, KeyCase::Ignored);
		key.list_ = names;
		key.intMinima_ = minima;
		key.intMaxima_ = maxima;
		return key;
	}
	static InstructionKey RangedFloats(ValueList Record::*names, std::vector<float> Record::*minima, std::vector<float> Record::*maxima,
		const char* pattern)
	{
		InstructionKey key(Kind::RangedFloats, pattern, KeyCase::Ignored);
		key.list_ = names;
		key.floatMinima_ = minima;
		key.floatMaxima_ = maxima;
		return key;
	}
	// A key with a grammar of its own (grammar_keys.h builds them): the
	// pattern is compiled once, and `fill` writes several members.
	static InstructionKey Grammar(const char* pattern, KeyCase keyCase, Fill fill)
	{
		InstructionKey key(Kind::Grammar, pattern, keyCase);
		key.fill_ = std::move(fill);
		return key;
	}

	[[nodiscard]] const KeyPattern& pattern() const noexcept { return *pattern_; }
	[[nodiscard]] Kind kind() const noexcept { return kind_; }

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
		case Kind::RangedInts:
			extractors.rangedInts(line, *pattern_, record.*list_, record.*intMinima_, record.*intMaxima_);
			break;
		case Kind::RangedFloats:
			extractors.rangedFloats(line, *pattern_, record.*list_, record.*floatMinima_, record.*floatMaxima_);
			break;
		case Kind::Grammar:
			if (extractors.grammar) {
				extractors.grammar(line, *pattern_);
			}
			fill_(line, *pattern_, record);
			break;
		}
	}

private:
	InstructionKey(Kind kind, const char* pattern, KeyCase keyCase) :
		kind_(kind), pattern_(&KeyPattern::Get(pattern, keyCase))
	{}

	// A key of one member.
	template <auto Field, class Member>
	static InstructionKey With(Kind kind, const char* pattern, KeyCase keyCase, Member member)
	{
		InstructionKey key(kind, pattern, keyCase);
		key.*Field = member;
		return key;
	}

	Kind kind_;
	const KeyPattern* pattern_;
	std::string Record::*single_ = nullptr;
	ValueList Record::*list_ = nullptr;  // also the names of a ranged list
	TupleList Record::*tuples_ = nullptr;
	std::vector<std::int32_t> Record::*intMinima_ = nullptr;
	std::vector<std::int32_t> Record::*intMaxima_ = nullptr;
	std::vector<float> Record::*floatMinima_ = nullptr;
	std::vector<float> Record::*floatMaxima_ = nullptr;
	Fill fill_;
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
		patterns.reserve(keys.size());
		for (const auto& key : keys) {
			patterns.push_back(&key.pattern());
		}
		return patterns;
	}

	std::vector<Key> keys_;
	KeyTable table_;
};
