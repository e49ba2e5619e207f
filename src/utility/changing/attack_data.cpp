#include "utility/changing/attack_data.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "RE/AttackData.h"
#include "RE/Forms.h"
#include "RE/GameHeap.h"
#include "RE/Magic.h"
#include "utility/changing/patch_blocks.h"
#include "utility/reading/text.h"
#include "utility/selecting/identifiers.h"

namespace
{
	// Every attack-data edit, through either record word, holds it.
	std::mutex g_attackDataLock;

	using Part = std::vector<std::string>;
	using Fields = RE::BGSAttackData::AttackData;

	constexpr NamedValue<float Fields::*> kFloatFields[] = {
		{ "damagemult", &Fields::damageMult },
		{ "attackchance", &Fields::attackChance },
		{ "attackangle", &Fields::attackAngle },
		{ "strikeangle", &Fields::strikeAngle },
		{ "staggeroffset", &Fields::staggerOffset },
		{ "knockdown", &Fields::knockDown },
		{ "recoverytime", &Fields::recoveryTime },
		{ "staminamult", &Fields::staminaMult },
	};

	struct Flag
	{
		const char* logName;
		std::uint32_t bit;
	};
	constexpr NamedValue<Flag> kFlags[] = {
		{ "ignoreweapon", { "IgnoreWeapon", RE::BGSAttackData::kIgnoreWeapon } },
		{ "bashattack", { "BashAttack", RE::BGSAttackData::kBashAttack } },
		{ "powerattack", { "PowerAttack", RE::BGSAttackData::kPowerAttack } },
		{ "chargeattack", { "ChargeAttack", RE::BGSAttackData::kChargeAttack } },
		{ "rotatingattack", { "RotatingAttack", RE::BGSAttackData::kRotatingAttack } },
		{ "continuousattack", { "ContinuousAttack", RE::BGSAttackData::kContinuousAttack } },
		{ "overridedata", { "OverrideData", RE::BGSAttackData::kOverrideData } },
	};

	// The values a record gets when the add section makes it.
	constexpr Fields kNewRecord{ .damageMult = 1.0F,
		.attackChance = 1.0F,
		.attackSpell = nullptr,
		.flags = 0,
		.attackAngle = 0.0F,
		.strikeAngle = 50.0F,
		.staggerOffset = 0.0F,
		.attackType = nullptr,
		.knockDown = 0.0F,
		.recoveryTime = 0.0F,
		.staminaMult = 1.0F };

	// Who is edited, and the words of the section's value lines.
	struct Target
	{
		const char* record;
		RE::FormID id;
		const char* section;  // "attackData -" or "attackData changed -"
	};

	bool HasValue(const Part& part) noexcept
	{
		return part.size() > 1;
	}

	// "null" clears the field; otherwise only a form of the field's type sets
	// it (another type would leave a wrong-typed pointer in the record).
	template <class T>
	void SetFormField(const Target& at, const char* name, T*& field, const std::string& value)
	{
		if (value == "null") {
			field = nullptr;
			spdlog::debug("{} formid: {:08X} {} {} nullptr", at.record, at.id, at.section, name);
		} else if (auto* form = ResolveAs<T>(value)) {
			field = form;
			spdlog::debug("{} formid: {:08X} {} {} {:08X}", at.record, at.id, at.section, name, form->formID);
		}
	}

	void SetFlags(const Target& at, std::uint32_t& flags, const Part& part, bool set)
	{
		for (std::size_t i = 1; i < part.size(); ++i) {
			if (const auto* flag = FindNamed(kFlags, part[i])) {
				flags = set ? (flags | flag->value.bit) : (flags & ~flag->value.bit);
				spdlog::debug("{} formid: {:08X} attackData - flag {} {}", at.record, at.id, set ? "enabled" : "disabled", flag->value.logName);
			}
		}
	}

	// One part of the add or the change section on a record. A part that
	// needs a value and has none changes nothing.
	void ApplyPart(const Target& at, RE::BGSAttackData& record, const Part& part)
	{
		auto& data = record.data;
		const auto name = LowercaseCopy(part[0]);
		if (const auto* field = FindNamed(kFloatFields, name)) {
			if (HasValue(part)) {
				WithFloat(part[1], [&](float n) {
					data.*field->value = n;
					spdlog::debug("{} formid: {:08X} {} {} {}", at.record, at.id, at.section, field->name, n);
				});
			}
		} else if (name == "attackspell") {
			if (HasValue(part)) {
				SetFormField(at, "attackspell", data.attackSpell, part[1]);
			}
		} else if (name == "attacktype") {
			if (HasValue(part)) {
				SetFormField(at, "attacktype", data.attackType, part[1]);
			}
		} else if (name == "resetflags") {
			data.flags = 0;
			spdlog::debug("{} formid: {:08X} attackData - all flags reset", at.record, at.id);
		} else if (name == "setflags" || name == "removeflags") {
			SetFlags(at, data.flags, part, name == "setflags");
		} else {
			spdlog::debug("Unrecognized keyword: {}", part[0]);
		}
	}

	// One new record for the whole list, entered under the event it has when
	// made (empty) unless that key is taken, then every part applied to it.
	// A record not entered is released with the last reference.
	void AddRecord(const Target& at, RE::BGSAttackDataMap& map, const AttackDataList& items)
	{
		RE::NiPointer<RE::BGSAttackData> record(AttackDataCreate());
		if (!record) {
			return;
		}
		record->data = kNewRecord;
		map.insert(record->event, record);
		for (const auto& item : items) {
			for (const auto& part : item) {
				if (part.empty()) {
					continue;
				}
				if (LowercaseCopy(part[0]) != "key") {
					ApplyPart(at, *record, part);
				} else if (HasValue(part)) {
					RE::FixedStringAssign(record->event, part[1]);
					spdlog::debug("added event: {}", part[1]);
				}
			}
		}
	}

	// Every entry whose record's event is the name, letter case ignored: all
	// found first, then erased, so that no erase runs under the walk.
	void RemoveRecords(const Target& at, RE::BGSAttackDataMap& map, const ValueList& names)
	{
		std::vector<RE::BSFixedString> found;
		for (const auto& name : names) {
			const auto wanted = LowercaseCopy(name);
			found.clear();
			for (const auto& [key, record] : map) {
				if (record && LowercaseCopy(record->event.c_str()) == wanted) {
					spdlog::debug("{} formid: {:08X} removing attackData with event {} ", at.record, at.id, record->event.c_str());
					found.push_back(key);
				}
			}
			for (const auto& key : found) {
				map.erase(key);
			}
		}
	}

	// An item applies to a record whose event is exactly the value of its
	// first part with a value, whatever that part's name; its later parts with
	// a value are applied.
	void ChangeRecords(const Target& at, RE::BGSAttackDataMap& map, const AttackDataList& items)
	{
		for (const auto& [key, record] : map) {
			if (!record) {
				continue;
			}
			for (const auto& item : items) {
				auto part = item.begin();
				while (part != item.end() && !HasValue(*part)) {
					++part;
				}
				if (part == item.end() || (*part)[1] != record->event.view()) {
					continue;
				}
				spdlog::debug("{} formid: {:08X} attackData change - entry found {}", at.record, at.id, record->event.c_str());
				for (++part; part != item.end(); ++part) {
					if (HasValue(*part)) {
						ApplyPart(at, *record, *part);
					}
				}
			}
		}
	}
}

RE::BGSAttackData* AttackDataCreate()
{
	void* block = RE::GameHeapAllocate(RE::BGSAttackData::kBlockSize);
	if (!block) {
		return nullptr;
	}
	std::memset(block, 0, RE::BGSAttackData::kBlockSize);
	auto* record = RE::AttackDataConstruct(block);
	if (!record) {
		RE::GameHeapRelease(block);
	}
	return record;
}

void PatchAttackData(const char* record, RE::FormID id, RE::BGSAttackDataMap* map, const AttackDataEdits& edits)
{
	if (!map) {
		return;
	}
	std::lock_guard guard(g_attackDataLock);
	if (!edits.toAdd.empty()) {
		AddRecord({ record, id, "attackData -" }, *map, edits.toAdd);
	}
	RemoveRecords({ record, id, "attackData -" }, *map, edits.toRemove);
	if (!edits.toChange.empty()) {
		ChangeRecords({ record, id, "attackData changed -" }, *map, edits.toChange);
	}
}
