/*
 * Turns lines of encounter-zone config text into changes of a zone's minimum level, maximum level
 * and location. readConfig passes two callbacks to the folder reader: create_patch_instruction
 * fills an instruction by way of Parser(), and process_patch_instructions matches instructions to
 * zones through Rules() and has patch change the selected ones. patch walks kLevelSteps in order
 * and then handles the location. The parser and the rules are built on first use and shared by
 * later calls. The zone is changed in place, so a step sees what the earlier ones left.
 */
#include "encounterzone/encounterzone.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <spdlog/spdlog.h>

#include "RE/Cells.h"
#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace ENCOUNTERZONE
{
	namespace
	{
		using R = patch_instruction;
		using Key = InstructionKey<R>;
		using Zone = RE::BGSEncounterZone;

		const InstructionParser<R>& Parser()
		{
			// Each pattern takes the text after the equals sign up to the next colon, so
			// minLevel=10:maxLevel=40 yields 10 and 40. Only whitespace may stand between a name
			// and its equals sign, which keeps the minLevel pattern from matching minLevelAdd=5.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByEncounterZones, "filterByEncounterZones\\s*=([^:]+)"),
				Key::List(&R::filterByEncounterZonesExcluded, "filterByEncounterZonesExcluded\\s*=([^:]+)"),
				Key::Single(&R::minLevel, "minLevel\\s*=([^:]+)"),
				Key::Single(&R::minLevelAdd, "minLevelAdd\\s*=([^:]+)"),
				Key::Single(&R::minLevelMult, "minLevelMult\\s*=([^:]+)"),
				Key::Single(&R::maxLevel, "maxLevel\\s*=([^:]+)"),
				Key::Single(&R::maxLevelAdd, "maxLevelAdd\\s*=([^:]+)"),
				Key::Single(&R::maxLevelMult, "maxLevelMult\\s*=([^:]+)"),
				Key::Single(&R::location, "location\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<R, Zone>& Rules()
		{
			using namespace selection;
			// The plain and the Or list of editor IDs share one group, while the two Excluded
			// lists are separate deselections. Designated initializers must keep the member order
			// of Selection, or this does not compile.
			static const Selection<R, Zone> rules{
				.directList = &R::filterByEncounterZones,
				.gates = { ModNamesGate<R, Zone>(&R::filterByModNames) },
				.groups = { EditorIDGroup<R, Zone>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr) },
				.deselect = { FormExclusion<R, Zone>(&R::filterByEncounterZonesExcluded),
					EditorIDExclusion<R, Zone>(&R::filterByEditorIdContainsExcluded) },
			};
			return rules;
		}

		enum class LevelChange
		{
			Set,
			Add,
			Mult
		};

		// One level key: the level it changes, how, and its two lines (the
		// zone's FormID and editor ID, then the level stored).
		struct LevelStep
		{
			// Pointers to members let one PatchLevel serve all six keys: this one picks the text
			// in the instruction, the next the level in the zone.
			std::string R::*value;
			std::int8_t Zone::Data::*level;
			LevelChange change;
			const char* done;
			const char* refused;
		};

		// The row order is the order of the changes: minLevel=10, minLevelAdd=5 and minLevelMult=2
		// take a zone to 10, then 15, then 30. With the Mult row before the Add row the result
		// would be 25.
		constexpr LevelStep kLevelSteps[] = {
			{ &R::minLevel, &Zone::Data::minLevel, LevelChange::Set, "encounterzone formid: {:08X} {} changed minLevel {}",
				"encounterzone formid: {:08X} {} minLevel out of bound" },
			{ &R::minLevelAdd, &Zone::Data::minLevel, LevelChange::Add, "encounterzone formid: {:08X} {} changed(added) minLevel {}",
				"encounterzone formid: {:08X} {} minLevelAdd value out of bounds" },
			{ &R::minLevelMult, &Zone::Data::minLevel, LevelChange::Mult, "encounterzone formid: {:08X} {} changed(mult) minLevel {}",
				"encounterzone formid: {:08X} {} minLevelMult out of bound" },
			{ &R::maxLevel, &Zone::Data::maxLevel, LevelChange::Set, "encounterzone formid: {:08X} {} changed maxLevel {}",
				"encounterzone formid: {:08X} {} maxLevel out of bound" },
			{ &R::maxLevelAdd, &Zone::Data::maxLevel, LevelChange::Add, "encounterzone formid: {:08X} {} changed(added) maxLevel {}",
				"encounterzone formid: {:08X} {} maxLevelAdd value out of bounds" },
			{ &R::maxLevelMult, &Zone::Data::maxLevel, LevelChange::Mult, "encounterzone formid: {:08X} {} changed(mult) maxLevel {}",
				"encounterzone formid: {:08X} {} maxLevelMult out of bound" },
		};

		// The range of the std::int8_t a zone stores. Sums and products are worked out in int, so
		// they can be clamped before they are narrowed.
		constexpr int kLowest = -128;
		constexpr int kHighest = 127;

		// The operand, not the result, must be a level: an add of 200 is refused
		// even where the sum would fit. A number beyond 32 bits is out of bounds
		// like any other; text that is no number changes nothing, without a line.
		void PatchLevel(Zone& zone, const std::string& editorID, const LevelStep& step, const std::string& value)
		{
			if (!IsGiven(value)) {
				return;
			}
			const char* failure = nullptr;
			const auto n = ReadInt(value, &failure);
			// Only the failure text tells text that is no number from a number too large, so this
			// test depends on the exact wording. failure is read only when n is empty.
			if (!n && std::string_view(failure) == "invalid stoi argument") {
				return;
			}
			if (!n || *n < kLowest || *n > kHighest) {
				// The format text comes from the table, hence fmt::runtime; a row with the wrong
				// fields shows up only at run time. refused takes two arguments, done takes three.
				spdlog::debug(fmt::runtime(step.refused), zone.formID, editorID);
				return;
			}
			auto& level = zone.data.*(step.level);
			int result = *n;
			if (step.change == LevelChange::Add) {
				// A level of 100 with an add of 50 makes 150 and is stored as 127.
				result = std::clamp(level + *n, kLowest, kHighest);
			} else if (step.change == LevelChange::Mult) {
				// A level of 40 times 5 makes 200 and is stored as 127. Both factors are within
				// the level range here, so the product cannot overflow an int.
				result = std::clamp(level * *n, kLowest, kHighest);
			}
			level = static_cast<std::int8_t>(result);
			spdlog::debug(fmt::runtime(step.done), zone.formID, editorID, static_cast<int>(level));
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

	void* patch(const patch_instruction& line, RE::BGSEncounterZone* curobj)
	{
		const std::string editorID = EditorIDOfForm(curobj);
		for (const auto& step : kLevelSteps) {
			PatchLevel(*curobj, editorID, step, line.*(step.value));
		}
		// The location is a form, not a number, so it has no row in kLevelSteps. The first text is
		// for a location set, the second for one removed.
		PatchFormOrNull({ "encounterzone formid: {0:08X} {1} set location {3:08X} {4}", "encounterzone formid: {0:08X} {1} removed location" },
			curobj->formID, editorID, curobj->data.location, line.location);
		return nullptr;
	}
}
