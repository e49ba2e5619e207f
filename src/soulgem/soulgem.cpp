/*
 * Applies soul gem config lines to soul gem records. The folder walk started by readConfig parses
 * lines through the Parser table and passes them on to process_patch_instructions, which pairs
 * them with the Rules table and patch. Soul levels are written as words in the config; a small
 * table maps them to the stored numbers, and a second one maps the numbers back to words for the
 * log.
 */
#include "soulgem/soulgem.h"

#include <cstdint>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/selection.h"

namespace SOULGEM
{
	namespace
	{
		using Key = InstructionKey<patch_instruction>;

		const InstructionParser<patch_instruction>& Parser()
		{
			using R = patch_instruction;
			// Built on the first call and reused afterwards. Captures need at least one character
			// and end at a colon; only fullName uses tildes instead, so that a name may contain
			// colons.
			static const InstructionParser<R> parser{
				Key::List(&R::filterBySoulGems, "filterBySoulGems\\s*=([^:]+)"),
				Key::List(&R::filterBySoulGemsExcluded, "filterBySoulGemsExcluded\\s*=([^:]+)"),
				Key::Single(&R::value, "value\\s*=([^:]+)"),
				Key::Single(&R::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&R::weight, "weight\\s*=([^:]+)"),
				Key::Single(&R::weightMult, "weightMult\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Single(&R::pickUpSound, "pickUpSound\\s*=([^:]+)"),
				Key::Single(&R::putDownSound, "putDownSound\\s*=([^:]+)"),
				Key::Single(&R::currentSoul, "currentSoul\\s*=([^:]+)"),
				Key::Single(&R::soulCapacity, "soulCapacity\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::model, "model\\s*=([^:]+)"),
				Key::Tuples(&R::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&R::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&R::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&R::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<patch_instruction, RE::TESSoulGem>& Rules()
		{
			using namespace selection;
			using R = patch_instruction;
			using F = RE::TESSoulGem;
			// The only group is the alternate texture one, since this record has no keyword or
			// editor ID filter keys. The initialisers must stay in the declaration order of
			// Selection.
			static const Selection<R, F> rules{
				.directList = &R::filterBySoulGems,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { AlternateTextureGroup<R, F>(&R::filterByAlternateTextures) },
				.deselect = { FormExclusion<R, F>(&R::filterBySoulGemsExcluded, "soulgem Excluded.") },
			};
			return rules;
		}

		// Soul levels and the word their lines end with.
		constexpr NamedValue<std::uint8_t> kSoulLevels[] = {
			{ "petty", 1 }, { "lesser", 2 }, { "common", 3 }, { "greater", 4 }, { "grand", 5 }, { "null", 0 },
		};
		// Indexed by the stored level, not by the position in kSoulLevels, where "null" comes
		// last: "null" has value 0 and gives "none", "grand" has value 5 and gives "Grand". A new
		// level 6 would need a seventh word here, or SoulWord would read past the end.
		constexpr const char* kSoulWords[] = { "none", "Petty", "Lesser", "Common", "Greater", "Grand" };

		const char* SoulWord(const NamedValue<std::uint8_t>& level) { return kSoulWords[level.value]; }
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

	void* patch(const patch_instruction& line, RE::TESSoulGem* curobj)
	{
		auto* gem = curobj;
		const auto id = gem->formID;
		// Evaluated at each use, so a block that runs after the rename gets the current name.
		auto name = [gem] { return gem->fullName.c_str(); };

		PatchWeightAndValue("soulgem", id, name(), *gem, *gem, { line.weight, line.value, line.weightMult, line.valueMult });
		PatchFormField("soulgem", id, name(), gem->pickupSound, line.pickUpSound, "pickUpSound");
		PatchFormField("soulgem", id, name(), gem->putdownSound, line.putDownSound, "putDownSound");
		PatchKeywords("soulgem", id, *gem, line.keywordsToAdd, line.keywordsToRemove);
		// Capacity and current soul have separate keys but share kSoulLevels and SoulWord, so both
		// accept the same words.
		PatchNamedValue("soulgem", id, name(), "changed soul capacity to", gem->soulCapacity, kSoulLevels, line.soulCapacity,
			SoulWord);
		PatchNamedValue("soulgem", id, name(), "changed current soul to", gem->currentSoul, kSoulLevels, line.currentSoul,
			SoulWord);
		// The rename comes late: the blocks above log the old name, and only PatchModel below
		// reads the new one.
		PatchFullName("soulgem", id, *gem, line.fullName);
		PatchModel("soulgem", gem, name(), *gem,
			{ line.model, line.alternateTexturesClear, line.alternateTexturesToRemove, line.alternateTexturesToAdd });
		// The result is null on every path and carries no information.
		return nullptr;
	}
}
