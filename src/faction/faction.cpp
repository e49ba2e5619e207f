/*
 * Sets and clears flag bits of factions from lines of config text. readConfig gives the folder
 * reader its two callbacks: create_patch_instruction parses a line through Parser(), and
 * process_patch_instructions selects factions by Rules() and has patch change them. patch leaves
 * the bit work to PatchFlags, which gets kFlags for the names and bits and kFlagWords for the
 * logged words. The two tables belong together by position, so a flag must stand at the same index
 * in both.
 */
#include "faction/faction.h"

#include <cstdint>
#include <iterator>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace FACTION
{
	namespace
	{
		using R = patch_instruction;
		using Key = InstructionKey<R>;

		const InstructionParser<R>& Parser()
		{
			static const InstructionParser<R> parser{
				Key::List(&R::filterByFactions, "filterByFactions\\s*=([^:]+)"),
				Key::List(&R::filterByFactionsExcluded, "filterByFactionsExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<R, RE::TESFaction>& Rules()
		{
			// One helper builds the whole rule set from the direct list, the mod-name gate and the
			// exclusion list, in that order. All three members are ValueLists, so swapped
			// arguments would still compile.
			static const auto rules = selection::DirectGateExclusion<R, RE::TESFaction>(&R::filterByFactions, &R::filterByModNames, &R::filterByFactionsExcluded);
			return rules;
		}

		// The names a config value may give a flag; the misspelt trespass name is
		// accepted beside the right one, as config files in use write it.
		constexpr NamedValue<std::uint32_t> kFlags[] = {
			{ "hiddenfromnpc", 0x1 },
			{ "specialcombat", 0x2 },
			{ "playerisexpelled", 0x4 },
			{ "playerisenemy", 0x8 },
			{ "trackcrime", 0x40 },
			{ "ignorescrimes_murder", 0x80 },
			{ "ignorescrimes_assult", 0x100 },
			{ "ignorescrimes_stealing", 0x200 },
			{ "ingorescrimes_trespass", 0x400 },
			{ "ignorescrimes_trespass", 0x400 },
			{ "donotreportcrimesagainstmembers", 0x800 },
			{ "crimegold_usedefaults", 0x1000 },
			{ "ignorescrimes_pickpocket", 0x2000 },
			{ "vendor", 0x4000 },
			{ "canbeowner", 0x8000 },
			{ "ignorescrimes_werewolf", 0x10000 },
		};

		// The words of the lines, row by row; the trespass rows clear with the misspelt word.
		constexpr FlagWord kFlagWords[] = {
			{ "HiddenFromNPC" },
			{ "SpecialCombat" },
			{ "PlayerIsExpelled" },
			{ "PlayerIsEnemy" },
			{ "TrackCrime" },
			{ "IgnoresCrimes_Murder" },
			{ "IgnoresCrimes_Assult" },
			{ "IgnoresCrimes_Stealing" },
			{ "IgnoresCrimes_Trespass", "IngoresCrimes_Trespass" },
			{ "IgnoresCrimes_Trespass", "IngoresCrimes_Trespass" },
			{ "DoNotReportCrimesAgainstMembers" },
			{ "CrimeGold_UseDefaults" },
			{ "IgnoresCrimes_Pickpocket" },
			{ "Vendor" },
			{ "CanBeOwner" },
			{ "IgnoresCrimes_Werewolf" },
		};
		// Catches a row missing from one table, but not rows in a different order. Sixteen names
		// cover fifteen bits, since both trespass spellings give 0x400.
		static_assert(std::size(kFlags) == std::size(kFlagWords));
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

	// With flags at 0x41, trackcrime to remove and vendor to set, 0x40 is cleared first and 0x4000
	// set after it, which leaves 0x4001.
	void* patch(const patch_instruction& line, RE::TESFaction* curobj)
	{
		// Cleared first, so a flag named in both lists ends set.
		PatchFlags({ .record = "faction", .order = FlagOrder::ClearThenSet, .words = kFlagWords }, curobj->formID, curobj->fullName.c_str(),
			curobj->data.flags, kFlags, line.setFlags, line.removeFlags);
		return nullptr;
	}
}
