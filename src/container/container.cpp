/*
 * Reads container config lines and applies each one to the containers it selects. readConfig hands
 * ReadConfigFolder two callbacks: create_patch_instruction, which parses a line with the shared
 * parser, and process_patch_instructions, which passes the batch on with the selection rules and
 * patchContainer as the edit to run. The parser and the rules are built on first use and then
 * kept. patchContainer makes its edits in a fixed order, each working on what the earlier ones
 * left in the container.
 */
#include "container/container.h"

#include "utility/changing/inventory_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/patcher_settings.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace CONTAINER
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		const InstructionParser<line_content>& Parser()
		{
			using R = line_content;
			// Each pattern captures from the equals sign to the next colon, so a colon ends a
			// value and an empty value does not match: in `clear=a:filterByModNames=b` the first
			// capture is `a`. Only whitespace may stand between key and equals sign, which keeps
			// `filterByEditorIdContains` from matching a `filterByEditorIdContainsOr=` entry. The
			// reader must suit the member: Single for a string, Tuples for a TupleList, List or
			// Replacing for a ValueList.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByContainers, "filterByContainers\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Tuples(&R::addToContainers, "addToContainers\\s*=([^:]+)"),
				Key::Tuples(&R::replaceInContainers, "replaceInContainers\\s*=([^:]+)"),
				Key::Tuples(&R::addOnceToContainers, "addOnceToContainers\\s*=([^:]+)"),
				Key::List(&R::removeFromContainers, "removeFromContainers\\s*=([^:]+)"),
				Key::Tuples(&R::removeContainerObjectsByCount, "removeContainerObjectsByCount\\s*=([^:]+)"),
				Key::Single(&R::clear, "clear\\s*=([^:]+)"),
				Key::List(&R::removeContainerObjectsByKeywords, "removeContainerObjectsByKeywords\\s*=([^:]+)"),
				Key::Tuples(&R::objectMultCount, "objectMultCount\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
			};
			return parser;
		}

		// A line with a direct list is patched through it only.
		const Selection<line_content, RE::TESObjectCONT>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::TESObjectCONT;
			// Designated initialisers have to follow the order in which Selection declares its
			// members, so a new entry cannot go just anywhere.
			static const Selection<R, F> rules{
				.directList = &R::filterByContainers,
				.scan = Scan::UnlessDirect,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr) },
				.deselect = { EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded) },
			};
			return rules;
		}

		// In these texts the placeholders fill by position, with the container's form ID first.
		// `{:08X}` pads to eight hex digits, so 0x1A2B prints as 00001A2B.
		const InventoryLines kClearLines{ .changed = "container formid: {:08X} cleared all objects" };
		// An identifier whose ID part is not hexadecimal skips its item without a line.
		const InventoryLines kRemoveLines{ .changed = "container {:08X} removed Form {:08X}",
			.notFound = "container {:08X} Form not found: {}",
			.unreadableIDQuiet = true };
		const InventoryLines kRemoveByCountLines{ .changed = "container formid: {:08X} removed by count Form {:08X}",
			.notFound = "container formid: {:08X} Form not found: {} (removeContainerObjectsByCount)",
			.unreadableIDQuiet = true };
		const InventoryLines kRemoveByKeywordLines{ .changed = "container formid: {:08X} removed by keyword Form {:08X}",
			.notFound = "container formid: {:08X} Form not found: {} (remove by keyword)",
			.unreadableIDQuiet = true };
		const InventoryLines kReplaceLines{ .changed = "container formid: {:08X} replaced Form {:08X} with Form {:08X} " };
		const InventoryLines kMultiplyLines{ .changed = "container {:08X} all matching forms of {:08X} have their count multiplied by {}" };
		// An item without a count adds one.
		const CountRule kAddCount{ .whenAbsent = 1 };

		// Leveled item lists are added only when the settings allow them.
		InventoryLines AddLines(const char* skipped)
		{
			// The setting is read on each call, so the texts follow its current value, which a
			// constant built at startup would not. A nonzero setting leaves the skip text null,
			// which lets leveled lists through; zero passes `skipped` on.
			return { .changed = "container {:08X} added Form {:08X}",
				.notFound = "container {:08X} Form not found: {}",
				.skippedLeveledList = iAllowLeveledListsAddedToContainers != 0 ? nullptr : skipped,
				.unreadableIDQuiet = true };
		}
		InventoryLines AddOnceLines()
		{
			// Starting from AddLines keeps the not-found text and the leveled list rule the same
			// for both kinds of add.
			auto lines = AddLines("container {:08X} add container objects once skipped Leveled Item {:08X}");
			lines.changed = "container {:08X} added once Form  {:08X}";
			lines.alreadyHeld = "container {:08X} Form {:08X} already exists";
			return lines;
		}
	}

	line_content create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<line_content>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<line_content>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patchContainer);
	}

	void patchContainer(const line_content& line, RE::TESObjectCONT* container)
	{
		// `container` is dereferenced without a test, so it must not be null.
		const InventoryTarget target{ container->formID, *container };
		// Clearing comes first: run later, it would also throw away what this line adds.
		InventoryClear(target, line.clear, kClearLines);
		InventoryRemoveObjects(target, line.removeFromContainers, kRemoveLines);
		InventoryRemoveByCount(target, line.removeContainerObjectsByCount, {}, kRemoveByCountLines);
		InventoryRemoveByKeywords(target, line.removeContainerObjectsByKeywords, kRemoveByKeywordLines);
		InventoryAdd(target, line.addToContainers, kAddCount, AddLines("container {:08X} add container objects skipped Leveled Item {:08X}"));
		// Follows the plain add, so an object named in both lists is already held when this step
		// looks for it.
		InventoryAddOnce(target, line.addOnceToContainers, kAddCount, AddOnceLines());
		// Multiplying follows both adds and so reaches their counts too: 2 added here with a
		// factor of 3 ends as 6. Replacing comes last and can swap out objects added above.
		InventoryMultiplyCounts(target, line.objectMultCount, kMultiplyLines);
		InventoryReplace(target, line.replaceInContainers, kReplaceLines);
	}
}
