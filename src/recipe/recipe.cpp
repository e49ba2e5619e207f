#include "recipe/recipe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "utility/changing/inventory_blocks.h"
#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace COBJ
{
	namespace
	{
		using Key = InstructionKey<patch_instruction>;

		// Single values are found anywhere in the line with their letter case,
		// so "count" also matches the end of a key written in lower case
		// (changecobjscount=...), whose value then fills it.
		const InstructionParser<patch_instruction>& Parser()
		{
			using R = patch_instruction;
			static const InstructionParser<R> parser{
				Key::List(&R::filterByCobjs, "filterByCobjs\\s*=([^:]+)"),
				Key::List(&R::filterByCobjsExcluded, "filterByCobjsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByIngredients, "filterByIngredients\\s*=([^:]+)"),
				Key::List(&R::filterByIngredientsOr, "filterByIngredientsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::List(&R::restrictToKeywords, "restrictToKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByWorkBenchKeywords, "filterByWorkBenchKeywords\\s*=([^:]+)"),
				Key::List(&R::filterWorkbenchKeywordsExcluded, "filterWorkbenchKeywordsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByIngredientsExcluded, "filterByIngredientsExcluded\\s*=([^:]+)"),
				Key::List(&R::removeFromCobjs, "removeFromCobjs\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Single(&R::clear, "clear\\s*=([^:]+)"),
				Key::Single(&R::workbenchKeyword, "workbenchKeyword\\s*=([^:]+)"),
				Key::Single(&R::createdObject, "createdObject\\s*=([^:]+)"),
				Key::Single(&R::countMult, "countMult\\s*=([^:]+)"),
				Key::Single(&R::count, "count\\s*=([^:]+)"),
				Key::Tuples(&R::changeCobjsCountByMult, "changeCobjsCountByMult\\s*=([^:]+)"),
				Key::Tuples(&R::changeCobjsCount, "changeCobjsCount\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Tuples(&R::addToCobjs, "addToCobjs\\s*=([^:]+)"),
				Key::Tuples(&R::addToCobjsAdjusted, "addToCobjsAdjusted\\s*=([^:]+)"),
				Key::Tuples(&R::removeFromCobjsByCount, "removeFromCobjsByCount\\s*=([^:]+)"),
				Key::Tuples(&R::replaceInCobjs, "replaceInCobjs\\s*=([^:]+)"),
			};
			return parser;
		}

		using Recipe = RE::BGSConstructibleObject;

		// The keyword filters read the created object's keywords.
		const RE::GameForm* CreatedObjectOf(const RE::GameForm& form)
		{
			return static_cast<const Recipe&>(form).createdObject;
		}

		const RE::GameForm* WorkbenchOf(const Recipe& recipe)
		{
			return recipe.workbenchKeyword;
		}

		// An object counts as required only while its entries sum above 0.
		bool Requires(const Recipe& recipe, const RE::GameForm* object)
		{
			return recipe.requiredItems.CountObjectsInContainer(object) > 0;
		}

		bool IsBoundObject(const RE::GameForm* form)
		{
			return RE::FormBoundObjectCheck(form);
		}

		// The four groups select together; a recipe without created object (or
		// whose created object keeps no keywords) passes both keyword lists, yet
		// never the keyword restriction.
		const Selection<patch_instruction, Recipe>& Rules()
		{
			using namespace selection;
			using R = patch_instruction;
			using F = Recipe;
			static const Selection<R, F> rules{
				.directList = &R::filterByCobjs,
				.reading = { .keywordsAlsoOf = CreatedObjectOf },
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr, WithoutKeywords::Passes),
					ReferenceGroup<R, F, RE::BGSKeyword>(&R::filterByWorkBenchKeywords, WorkbenchOf),
					HeldFormsGroup<R, F, RE::GameForm>(&R::filterByIngredients, &R::filterByIngredientsOr, Requires, IsBoundObject),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr) },
				.deselect = { KeywordRestriction<R, F>(&R::restrictToKeywords), EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded),
					KeywordExclusion<R, F>(&R::filterByKeywordsExcluded),
					ReferenceGroup<R, F, RE::BGSKeyword>(&R::filterWorkbenchKeywordsExcluded, WorkbenchOf),
					HeldFormsExclusion<R, F, RE::GameForm>(&R::filterByIngredientsExcluded, Requires, nullptr, IsBoundObject),
					FormExclusion<R, F>(&R::filterByCobjsExcluded) },
			};
			return rules;
		}

		// Identifiers of these keys that name nothing are reported, also those
		// whose ID part is not hexadecimal.
		constexpr const char* kNotFound = "cobj formid: {:08X} Form not found: {}";
		const InventoryLines kClearLines{ .changed = "cobj formid: {:08X} cleared all ingredients" };
		const InventoryLines kRemoveByCountLines{ .changed = "cobj formid: {:08X} removed Form {:08X}", .notFound = kNotFound };
		const InventoryLines kRemoveLines{ .changed = "cobj formid: {:08X} removed Form {:08X} count {result}", .notFound = kNotFound };
		const InventoryLines kAddLines{ .changed = "cobj formid: {:08X} added Form {:08X}", .notFound = kNotFound };
		const InventoryLines kAddAdjustedLines{ .changed = "cobj formid: {:08X} added Form {:08X} with amount {count} of {per}", .notFound = kNotFound };
		const InventoryLines kReplaceLines{ .changed = "cobj formid: {:08X} replaced Form {:08X} with Form {:08X} " };

		// identifier~amount~per: amount x (created count / per), rounded up.
		// Both numbers are taken as unsigned 32-bit (a negative amount is a
		// large one); a per-count of 0 or a result beyond the count's range
		// skips the item.
		CountRule AdjustedCount(std::uint16_t createdCount)
		{
			return { .read = [createdCount](const std::vector<std::string>& item) -> std::optional<ItemCount> {
				if (item.size() < 3) {
					return std::nullopt;
				}
				const auto amount = ReadInt(item[1]);
				const auto per = ReadInt(item[2]);
				if (!amount || !per || *per == 0) {
					return std::nullopt;
				}
				const auto perCount = static_cast<std::uint32_t>(*per);
				const double added = std::ceil(static_cast<double>(static_cast<std::uint32_t>(*amount)) *
											   (static_cast<double>(createdCount) / static_cast<double>(perCount)));
				if (!(added <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
					return std::nullopt;
				}
				const auto count = static_cast<std::int32_t>(added);
				return ItemCount{ count, std::to_string(count), std::to_string(perCount) };
			} };
		}

		// Part `at` of an item; an item without it counts it as "null".
		const std::string& PartOf(const std::vector<std::string>& item, std::size_t at)
		{
			static const std::string null = "null";
			return at < item.size() ? item[at] : null;
		}

		// The entries a count change applies to: every one (null) when the
		// object part is empty or "null", else those of the form it names.
		std::optional<const RE::GameForm*> CountTarget(const std::string& object)
		{
			if (object.empty() || object == "null") {
				return nullptr;
			}
			if (const auto* form = ResolveIdentifierToForm(object)) {
				return form;
			}
			spdlog::warn("Invalid object identifier: {}", object);
			return std::nullopt;
		}

		struct CountChangeLines
		{
			const char* forObject;  // recipe, object, number
			const char* forAll;     // recipe, number, the recipe's editor ID
		};

		// Each item (object~number) in order: the target, then the number as
		// `read` takes it (warning of what it cannot take), then every entry
		// of the target whose count is above 0 gets what `next` (count, number)
		// makes of it, written in place. An entry whose new count would leave
		// the count's range keeps its count. The line once any entry changed.
		template <class Read, class Next>
		void ChangeCounts(Recipe& recipe, const TupleList& items, const CountChangeLines& lines, Read read, Next next)
		{
			auto& required = recipe.requiredItems;
			for (const auto& item : items) {
				const auto target = CountTarget(PartOf(item, 0));
				if (!target) {
					continue;
				}
				const auto number = read(PartOf(item, 1));
				if (!number) {
					continue;
				}
				bool changed = false;
				for (std::uint32_t i = 0; i < required.numContainerObjects; ++i) {
					auto* entry = required.containerObjects[i];
					if (!entry || entry->count <= 0 || (*target && entry->obj != *target)) {
						continue;
					}
					if (const std::optional<std::int32_t> count = next(entry->count, *number)) {
						entry->count = *count;
						changed = true;
					}
				}
				if (!changed) {
					continue;
				}
				if (*target) {
					spdlog::debug(fmt::runtime(lines.forObject), recipe.formID, (*target)->formID, *number);
				} else {
					spdlog::debug(fmt::runtime(lines.forAll), recipe.formID, *number, EditorIDOfForm(&recipe));
				}
			}
		}

		std::optional<std::int32_t> ReadNewCount(const std::string& written)
		{
			const auto count = ReadInt(written);
			if (!count) {
				spdlog::warn("Invalid count for cobj change: {}", written);
			}
			return count;
		}

		std::optional<float> ReadCountFactor(const std::string& written)
		{
			const auto factor = ReadFloat(written);
			if (!factor) {
				spdlog::warn("Invalid multiplier: {}", written);
			} else if (*factor <= 0.0F) {
				spdlog::warn("Multiplier must be > 0: {}", written);
				return std::nullopt;
			}
			return factor;
		}

		// The count times the factor, rounded up in single precision, at least 1.
		std::optional<std::int32_t> MultipliedCount(std::int32_t count, float factor)
		{
			const auto product = FloatToInt32(std::ceil(static_cast<float>(count) * factor));
			return product ? std::optional(std::max(*product, 1)) : std::nullopt;
		}
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patch);
	}

	void patch(const patch_instruction& line, RE::BGSConstructibleObject* recipe)
	{
		const auto id = recipe->formID;
		const InventoryTarget target{ id, recipe->requiredItems };
		InventoryClear(target, line.clear, kClearLines);
		InventoryRemoveByCount(target, line.removeFromCobjsByCount, {}, kRemoveByCountLines);
		InventoryRemoveObjects(target, line.removeFromCobjs, kRemoveLines);
		InventoryAdd(target, line.addToCobjs, {}, kAddLines);
		// With the created count as it is before count and countMult below.
		InventoryAdd(target, line.addToCobjsAdjusted, AdjustedCount(recipe->createdCount), kAddAdjustedLines);
		InventoryReplace(target, line.replaceInCobjs, kReplaceLines);
		ChangeCounts(*recipe, line.changeCobjsCount,
			{ "cobj formid: {:08X} changed count for {:08X} to {}", "cobj formid: {:08X} changed count for ALL objects by {} {}" }, ReadNewCount,
			[](std::int32_t, std::int32_t count) { return std::optional(count); });
		ChangeCounts(*recipe, line.changeCobjsCountByMult,
			{ "cobj formid: {:08X} changed/multiplied count for {:08X} by {}",
				"cobj formid: {:08X} changed/multiplied count for ALL objects to {} {}" },
			ReadCountFactor, MultipliedCount);

		// A keyword whose editor ID is "null" is set, not taken for none.
		PatchFormOrNull({ "cobj formid: {0:08X} changed workbench keyword to {3:08X} {4} ", "cobj formid: {0:08X} changed workbench keyword to null (none)" },
			id, {}, recipe->workbenchKeyword, line.workbenchKeyword);
		PatchFormOrNull({ "cobj formid: {0:08X} changed createdObject {3:08X} ", "cobj formid: {0:08X} changed createdObject null (none)" }, id, {},
			recipe->createdObject, line.createdObject, {}, IsBoundObject);
		// The created count keeps the low 16 bits (-1 stores 65535).
		WithInt(line.count, [&](std::int32_t n) {
			recipe->createdCount = static_cast<std::uint16_t>(n);
			spdlog::debug("cobj formid: {:08X} changed count {}", id, recipe->createdCount);
		});
		WithFloat(line.countMult, [&](float factor) {
			if (const auto n = FloatToInt32(static_cast<float>(recipe->createdCount) * factor)) {
				recipe->createdCount = static_cast<std::uint16_t>(*n);
				spdlog::debug("cobj formid: {:08X} multiplied count {}", id, recipe->createdCount);
			}
		});

		auto* object = recipe->createdObject;
		auto* keywords = RE::FormKeywordList(object);
		if (keywords && (!line.keywordsToAdd.empty() || !line.keywordsToRemove.empty())) {
			const auto name = fmt::format("{} object {}", EditorIDOfForm(recipe), EditorIDOfForm(object));
			PatchKeywords("cobj", id, *keywords, line.keywordsToAdd, line.keywordsToRemove, name.c_str(), KeywordAddLine::WhenHeld,
				KeywordNameIn::Both);
		}
	}
}
