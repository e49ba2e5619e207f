#include "utility/changing/inventory_blocks.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "RE/GameForm.h"
#include "utility/changing/container_edits.h"
#include "utility/selecting/identifiers.h"

namespace
{
	using Level = spdlog::level::level_enum;

	// The record's FormID first, then the line's own values; the record's name
	// last, by name. Texts are the patchers' constants: spdlog reports one that
	// does not fit its values instead of writing it.
	template <class... Values>
	void Write(Level level, const char* text, const InventoryTarget& target, const Values&... values)
	{
		if (text) {
			spdlog::log(level, fmt::runtime(text), target.id, values..., fmt::arg("name", target.name));
		}
	}

	// The not-found line of an identifier that names nothing, unless the lines
	// pass over one whose ID part cannot be read.
	void WriteNotFound(const InventoryTarget& target, const std::string& identifier, const InventoryLines& lines)
	{
		if (!lines.unreadableIDQuiet || !HasUnreadableIDPart(identifier)) {
			Write(Level::critical, lines.notFound, target, identifier);
		}
	}

	struct Counted
	{
		RE::GameForm* form;
		ItemCount count;  // shown: the count as written, or the default's digits
	};

	std::optional<ItemCount> ReadItemCount(const std::vector<std::string>& item, const CountRule& rule)
	{
		if (rule.read) {
			return rule.read(item);
		}
		if (item.size() < 2) {
			return ItemCount{ *rule.whenAbsent, std::to_string(*rule.whenAbsent) };
		}
		if (const auto n = ReadInt(item[1])) {
			return ItemCount{ *n, item[1] };
		}
		return std::nullopt;
	}

	// The item's form and count as the rule reads them; nothing when the item
	// is skipped (with the not-found line when its identifier names nothing).
	std::optional<Counted> ReadCounted(const InventoryTarget& target, const std::vector<std::string>& item, const CountRule& rule,
		const InventoryLines& lines)
	{
		if (item.empty() || (!rule.read && item.size() < 2 && !rule.whenAbsent)) {
			return std::nullopt;
		}
		std::optional<ItemCount> count;
		if (rule.readFirst && !(count = ReadItemCount(item, rule))) {
			return std::nullopt;
		}
		auto* form = ResolveIdentifierToForm(item[0]);
		if (!form) {
			WriteNotFound(target, item[0], lines);
			return std::nullopt;
		}
		if (!rule.readFirst && !(count = ReadItemCount(item, rule))) {
			return std::nullopt;
		}
		return Counted{ form, std::move(*count) };
	}

	// A leveled item list that the lines say is not added; its line written.
	bool SkipsLeveledList(const InventoryTarget& target, const RE::GameForm* form, const InventoryLines& lines)
	{
		if (!lines.skippedLeveledList || !form->Is(RE::FormType::LeveledItem)) {
			return false;
		}
		Write(Level::debug, lines.skippedLeveledList, target, form->formID);
		return true;
	}

	// Whether adding to the form's first entry would take its count out of the
	// count's range, which the game's own add does not guard against.
	bool AddLeavesCountRange(const RE::TESContainer& items, const RE::GameForm* form, std::int32_t count)
	{
		for (std::uint32_t i = 0; i < items.numContainerObjects; ++i) {
			if (const auto* entry = items.containerObjects[i]; entry && entry->obj == form) {
				const auto sum = static_cast<std::int64_t>(entry->count) + count;
				return sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max();
			}
		}
		return false;
	}

	void Add(const InventoryTarget& target, const Counted& item, const InventoryLines& lines)
	{
		if (AddLeavesCountRange(target.items, item.form, item.count.count)) {
			return;
		}
		if (RE::ContainerAddCount(target.items, item.form, item.count.count)) {
			Write(Level::debug, lines.changed, target, item.form->formID, fmt::arg("count", item.count.shown), fmt::arg("per", item.count.per));
		}
	}

	using RemoveEdit = std::int32_t (*)(RE::TESContainer&, const RE::GameForm*, bool*);

	void RemoveEach(const InventoryTarget& target, const ValueList& identifiers, RemoveEdit edit, const InventoryLines& lines)
	{
		for (const auto& identifier : identifiers) {
			auto* form = ResolveIdentifierToForm(identifier);
			if (!form) {
				WriteNotFound(target, identifier, lines);
				continue;
			}
			bool noBlock = false;
			const auto result = edit(target.items, form, &noBlock);
			if (!noBlock) {
				Write(Level::debug, lines.changed, target, form->formID, fmt::arg("result", result));
			}
		}
	}
}

void InventoryClear(const InventoryTarget& target, const std::string& value, const InventoryLines& lines)
{
	if (!IsGiven(value)) {
		return;
	}
	bool noBlock = false;
	ContainerClear(target.items, &noBlock);
	if (!noBlock) {
		Write(Level::debug, lines.changed, target);
	}
}

void InventoryRemoveByCount(const InventoryTarget& target, const TupleList& items, const CountRule& rule, const InventoryLines& lines)
{
	for (const auto& item : items) {
		if (const auto counted = ReadCounted(target, item, rule, lines)) {
			bool noBlock = false;
			ContainerRemoveByCount(target.items, counted->form, counted->count.count, &noBlock);
			if (!noBlock) {
				Write(Level::debug, lines.changed, target, counted->form->formID);
			}
		}
	}
}

void InventoryRemoveObjects(const InventoryTarget& target, const ValueList& identifiers, const InventoryLines& lines)
{
	RemoveEach(target, identifiers, ContainerRemoveObject, lines);
}

void InventoryRemoveByKeywords(const InventoryTarget& target, const ValueList& identifiers, const InventoryLines& lines)
{
	RemoveEach(target, identifiers, ContainerRemoveByKeyword, lines);
}

void InventoryAdd(const InventoryTarget& target, const TupleList& items, const CountRule& rule, const InventoryLines& lines)
{
	for (const auto& item : items) {
		if (const auto counted = ReadCounted(target, item, rule, lines); counted && !SkipsLeveledList(target, counted->form, lines)) {
			Add(target, *counted, lines);
		}
	}
}

void InventoryAddOnce(const InventoryTarget& target, const TupleList& items, const CountRule& rule, const InventoryLines& lines)
{
	for (const auto& item : items) {
		const auto counted = ReadCounted(target, item, rule, lines);
		if (!counted || SkipsLeveledList(target, counted->form, lines)) {
			continue;
		}
		if (target.items.CountObjectsInContainer(counted->form) != 0) {
			Write(Level::debug, lines.alreadyHeld, target, counted->form->formID);
		} else {
			Add(target, *counted, lines);
		}
	}
}

void InventoryMultiplyCounts(const InventoryTarget& target, const TupleList& items, const InventoryLines& lines)
{
	for (const auto& item : items) {
		if (item.empty()) {
			continue;
		}
		const auto multiplier = item.size() >= 2 ? ReadFloat(item[1]) : std::optional<float>(1.0F);
		auto* object = multiplier ? RE::FormAsBoundObject(ResolveIdentifierToForm(item[0])) : nullptr;
		if (!object || target.items.CountObjectsInContainer(object) <= 0) {
			continue;
		}
		// Without a block, or with every product beyond the count's range, no
		// entry changed: no line then.
		if (ContainerMultiplyCount(target.items, object, *multiplier) > 0) {
			Write(Level::debug, lines.changed, target, object->formID, *multiplier);
		}
	}
}

void InventoryReplace(const InventoryTarget& target, const TupleList& items, const InventoryLines& lines)
{
	for (const auto& item : items) {
		if (item.size() < 2) {
			continue;
		}
		auto* oldForm = ResolveIdentifierToForm(item[0]);
		auto* newForm = ResolveIdentifierToForm(item[1]);
		if (oldForm && newForm) {
			ContainerReplaceObject(target.items, oldForm, newForm);
			Write(Level::debug, lines.changed, target, oldForm->formID, newForm->formID);
		}
	}
}

TupleList PairItems(const ValueList& identifiers, const ValueList& counts)
{
	TupleList items;
	items.reserve(identifiers.size());
	for (std::size_t i = 0; i < identifiers.size(); ++i) {
		if (i < counts.size()) {
			items.push_back({ identifiers[i], counts[i] });
		} else {
			items.push_back({ identifiers[i] });
		}
	}
	return items;
}
