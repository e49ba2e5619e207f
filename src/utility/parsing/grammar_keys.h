#pragma once
// Keys of the instruction table with grammars of their own (grammars.h):
// each compiles its patterns once and fills several members of the record.
#include <string>
#include <vector>

#include "utility/parsing/grammars.h"
#include "utility/parsing/instruction.h"

namespace grammar
{
	// min~max anywhere in the line into two texts ("none" and "none" without one).
	template <class Record>
	InstructionKey<Record> LevelRange(std::string Record::*minimum, std::string Record::*maximum, const char* pattern)
	{
		return InstructionKey<Record>::Grammar(pattern, KeyCase::Ignored, [minimum, maximum](const LineIndex& line, const KeyPattern& key, Record& r) {
			ExtractLevelRange(line, key, r.*minimum, r.*maximum);
		});
	}

	// Plugin|ID=min~max items of the key's value into three parallel members.
	template <class Record>
	InstructionKey<Record> RankedForms(ValueList Record::*forms, std::vector<float> Record::*minima, std::vector<float> Record::*maxima,
		const char* keyPattern)
	{
		const KeyPattern* item = &KeyPattern::Get(kRankedFormItem, KeyCase::Ignored);
		return InstructionKey<Record>::Grammar(keyPattern, KeyCase::Ignored,
			[forms, minima, maxima, item](const LineIndex& line, const KeyPattern& key, Record& r) {
				ExtractRankedForms(line, key, *item, r.*forms, r.*minima, r.*maxima);
			});
	}

	// Items of the key's value that match an item pattern of two groups, into
	// two parallel members, untrimmed: Plugin|ID=count (kFormCountItem) or
	// Plugin|ID=Plugin|ID (kFormPairItem).
	template <class Record>
	InstructionKey<Record> ItemPairs(ValueList Record::*firsts, ValueList Record::*seconds, const char* keyPattern, const char* itemPattern)
	{
		const KeyPattern* item = &KeyPattern::Get(itemPattern, KeyCase::Ignored);
		return InstructionKey<Record>::Grammar(keyPattern, KeyCase::Ignored,
			[firsts, seconds, item](const LineIndex& line, const KeyPattern& key, Record& r) {
				ExtractItemPairs(line, key, *item, r.*firsts, r.*seconds);
			});
	}

	// formsToReplace: Plugin|ID=Plugin|ID pairs into the forms to replace and
	// their replacements (the form-list and outfit patchers read it alike).
	template <class Record>
	InstructionKey<Record> FormsToReplace(ValueList Record::*replaced, ValueList Record::*replacements)
	{
		return ItemPairs(replaced, replacements, "formsToReplace\\s*=([^:]+)", kFormPairItem);
	}

	// item,item of part~part of text=text.
	template <class Record>
	InstructionKey<Record> AttackData(AttackDataList Record::*member, const char* keyPattern)
	{
		return InstructionKey<Record>::Grammar(keyPattern, KeyCase::Ignored,
			[member](const LineIndex& line, const KeyPattern& key, Record& r) { ExtractAttackDataList(line, key, r.*member); });
	}
}
