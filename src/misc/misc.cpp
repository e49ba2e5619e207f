/*
 * Turns misc config lines into changes on miscellaneous items. readConfig hands the folder walk
 * two callbacks: create_patch_instruction, which parses a line with the Parser table, and
 * process_patch_instructions, which pairs the parsed instructions with the Rules table and patch.
 * Both tables refer to instruction fields by member pointer, so a new key needs a struct member, a
 * parser entry and a use in either Rules or patch.
 */
#include "misc/misc.h"

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/selection.h"

namespace MISC
{
	namespace
	{
		using Key = InstructionKey<patch_instruction>;

		const InstructionParser<patch_instruction>& Parser()
		{
			using R = patch_instruction;
			// Built on the first call and shared afterwards. Most patterns capture up to the next
			// colon: in "value=50:weight=2" the value is "50". fullName is captured between tildes
			// instead, so a name may contain a colon, as in "fullName=~Ring: Old~". A key with
			// nothing after its equals sign does not match, and "value" does not match
			// "valueMult=", because the equals sign must follow the key.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByMiscs, "filterByMiscs\\s*=([^:]+)"),
				Key::List(&R::filterByMiscsExcluded, "filterByMiscsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::value, "value\\s*=([^:]+)"),
				Key::Single(&R::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&R::weight, "weight\\s*=([^:]+)"),
				Key::Single(&R::weightMult, "weightMult\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Single(&R::pickUpSound, "pickUpSound\\s*=([^:]+)"),
				Key::Single(&R::putDownSound, "putDownSound\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&R::model, "model\\s*=([^:]+)"),
				Key::Tuples(&R::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&R::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&R::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&R::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<patch_instruction, RE::TESObjectMISC>& Rules()
		{
			using namespace selection;
			using R = patch_instruction;
			using F = RE::TESObjectMISC;
			// Holds member pointers, not values, so one table serves all instructions. Designated
			// initializers must stay in the order in which Selection declares its members.
			static const Selection<R, F> rules{
				.directList = &R::filterByMiscs,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { AlternateTextureGroup<R, F>(&R::filterByAlternateTextures),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr) },
				// A listed item is reported whether or not a group selected it.
				.deselect = { FormExclusion<R, F>(&R::filterByMiscsExcluded, "Misc Excluded.").OnEveryForm(),
					EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded), KeywordExclusion<R, F>(&R::filterByKeywordsExcluded) },
			};
			return rules;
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

	// Reads none of the filter members: which items reach it is settled beforehand through
	// Rules().
	void* patch(const patch_instruction& line, RE::TESObjectMISC* curobj)
	{
		auto* misc = curobj;
		const auto id = misc->formID;
		// Read anew at each use, because PatchFullName may change the string: a pointer kept from
		// the start could be stale by the time PatchModel gets it.
		auto name = [misc] { return misc->fullName.c_str(); };

		// The four texts go by position: both plain values, then both multipliers. This differs
		// from the order in patch_instruction, and since all are strings, a swap would still
		// compile.
		PatchWeightAndValue("misc", id, name(), *misc, *misc, { line.weight, line.value, line.weightMult, line.valueMult });
		PatchFormField("misc", id, name(), misc->pickupSound, line.pickUpSound, "pickUpSound");
		PatchFormField("misc", id, name(), misc->putdownSound, line.putDownSound, "putDownSound");
		PatchKeywords("misc", id, *misc, line.keywordsToAdd, line.keywordsToRemove, nullptr, KeywordAddLine::WhenHeld);
		PatchFullName("misc", id, *misc, line.fullName);
		// Runs after the rename, so the name passed here is the item's current one.
		PatchModel("misc", misc, name(), *misc,
			{ line.model, line.alternateTexturesClear, line.alternateTexturesToRemove, line.alternateTexturesToAdd });
		return nullptr;
	}
}
