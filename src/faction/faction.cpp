#include "faction/faction.h"

#include <cstdint>
#include <string_view>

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

		// How the log lines name a flag when it is set and when it is cleared.
		struct FlagWords
		{
			std::uint32_t bit;
			std::string_view enabled;
			std::string_view disabled;
		};
		constexpr FlagWords kFlagWords[] = {
			{ 0x1, "HiddenFromNPC", "HiddenFromNPC" },
			{ 0x2, "SpecialCombat", "SpecialCombat" },
			{ 0x4, "PlayerIsExpelled", "PlayerIsExpelled" },
			{ 0x8, "PlayerIsEnemy", "PlayerIsEnemy" },
			{ 0x40, "TrackCrime", "TrackCrime" },
			{ 0x80, "IgnoresCrimes_Murder", "IgnoresCrimes_Murder" },
			{ 0x100, "IgnoresCrimes_Assult", "IgnoresCrimes_Assult" },
			{ 0x200, "IgnoresCrimes_Stealing", "IgnoresCrimes_Stealing" },
			{ 0x400, "IgnoresCrimes_Trespass", "IngoresCrimes_Trespass" },
			{ 0x800, "DoNotReportCrimesAgainstMembers", "DoNotReportCrimesAgainstMembers" },
			{ 0x1000, "CrimeGold_UseDefaults", "CrimeGold_UseDefaults" },
			{ 0x2000, "IgnoresCrimes_Pickpocket", "IgnoresCrimes_Pickpocket" },
			{ 0x4000, "Vendor", "Vendor" },
			{ 0x8000, "CanBeOwner", "CanBeOwner" },
			{ 0x10000, "IgnoresCrimes_Werewolf", "IgnoresCrimes_Werewolf" },
		};

		std::string_view Words(std::uint32_t bit, bool enabled)
		{
			for (const auto& words : kFlagWords) {
				if (words.bit == bit) {
					return enabled ? words.enabled : words.disabled;
				}
			}
			return {};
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

	void* patch(const patch_instruction& line, RE::TESFaction* curobj)
	{
		const auto id = curobj->formID;
		const char* name = curobj->fullName.c_str();
		const auto ignore = [](const std::string&) {};
		// Cleared first, so a flag named in both lists ends set.
		SwitchFlags(curobj->data.flags, kFlags, line.removeFlags, false, [&](const std::string&, const NamedValue<std::uint32_t>& flag) {
			spdlog::debug("faction formid: {:08X} {} flag disabled {}", id, name, Words(flag.value, false));
		}, ignore);
		SwitchFlags(curobj->data.flags, kFlags, line.setFlags, true, [&](const std::string&, const NamedValue<std::uint32_t>& flag) {
			spdlog::debug("faction formid: {:08X} {} flag enabled {}", id, name, Words(flag.value, true));
		}, ignore);
		return nullptr;
	}
}
