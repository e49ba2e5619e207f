// Every log line the config reference's prose quotes (docs/config/*.md, read
// as config_reference.h says) is written by a run: it stands in a log block of
// one of the page's examples, which the examples' test runs, or a probe below
// writes it. A probe is a line of the quote's patcher (any patcher's for the
// general page), all in one run where they can be; a quote no probe writes
// fails, so a line changed on a page, or in the code, fails here until the two
// agree again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/config_reference.h"
#include "support/game_fixture.h"
#include "support/log_probes.h"
#include "support/reference_run.h"

namespace e2e_config_log_quotes_test
{
namespace
{
	using testing_support::ProbeLine;
	using testing_support::QuotedLine;

	// Quoted lines the code writes only on a failure no run of the example
	// game brings about, with that failure.
	const std::map<std::string, std::string> kUnreached{
		{ "race formid: <FormID> race-data hook stopped: <reason>", "an edit of the race hook runs out of memory" },
	};

	// A line of `count` items, `,`-separated.
	std::string Items(const std::string& item, int count)
	{
		std::string items;
		for (int i = 0; i < count; ++i) {
			items += (i == 0 ? "" : ",") + item;
		}
		return items;
	}

	struct QuoteProbe
	{
		const char* folder;
		// The line; "{every}" stands for every form of the example game.
		std::string line;
		// Settings and events of a run of its own, where the probe needs them.
		std::optional<std::string> settings = {};
		std::optional<std::string> events = {};
		// It readies the game for a later probe and writes no quoted line itself.
		bool readies = false;
	};

	const QuoteProbe kProbes[] = {
		{ "container", "filterByContainers=Skyrim.esm|10E7C:addToContainers=Skyrim.esm|139BB~3,,Skyrim.esm|1397F~2" },
		{ "container", "filterByContainers=Skyrim.esm|10E7B:addToContainers=Skyrim.esm|C8FC0~1" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:levelRange=30~10:changeStats=health=50~150" },
		{ "npc", "filterByNpcs=Skyrim.esm|1B08A:attackDataToAdd=none" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:setFlags=nosuchname" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:removeFlags=nosuchname" },
		{ "npc", "restrictToFlags=nosuchname:level=5" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:setConfidence=nosuchname" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:aggressionRadiusRanges=none" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:aggressionRadiusRanges=warn~abc" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:aggressionRadiusRanges=warn~99999999999" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:removeInventoryObjectsByCount=Skyrim.esm|ABCDE~1" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:removeInventoryObjectsByKeywords=Skyrim.esm|ABCDE" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:addOnceToInventory=Skyrim.esm|ABCDE~1" },
		{ "outfit", "filterByOutfits=Skyrim.esm|1A3A0:formsToRemove={every}" },
		{ "outfit", "filterByFormsExclude={every}:formsToAdd=Skyrim.esm|1397D" },
		{ "faction", "filterByFactions=Skyrim.esm|1BCC0:setFlags=TrackCrime" },
		{ "movementType", "filterByMovementTypes=Skyrim.esm|13F25:walkLeft=5" },
		{ "ammo", "filterByAmmos=Skyrim.esm|1397D:alternateTexturesToRemove=Skyrim.esm|5A9F2" },
		{ "projectile", "filterByProjectilesExcluded={every}:speed=5" },
		{ "misc", "filterByMiscsExcluded={every}:value=5" },
		{ "soulGem", "filterBySoulGemsExcluded={every}:value=5" },
		{ "leveledList", "filterByLLs=Skyrim.esm|C8FC0:removeFromLLs=Plugin.esp|1:clear=true" },
		{ "leveledList", "filterByLLs=Skyrim.esm|C8FC0:addToLLs=Plugin.esp|1~1~1" },
		// Emptied above: 256 entries are too many for a list, 121 make one the scan skips.
		{ "leveledList", "filterByLLs=Skyrim.esm|C8FC0:addToLLs=" + Items("Skyrim.esm|1397D~1~1", 256) },
		{ "leveledList", "filterByLLs=Skyrim.esm|C8FC0:addToLLs=" + Items("Skyrim.esm|1397D~1~1", 121), std::nullopt, std::nullopt, true },
		{ "leveledList", "noFilterLL=true:chanceNone=5" },
		{ "constructibleObject", "filterByCobjs=Skyrim.esm|E0CF4:removeFromCobjs=Skyrim.esm|999:changeCobjsCount=Skyrim.esm|999~2" },
		{ "reference", "filterByRefs=IronSword,Plugin.esp|1A2B:disable=true" },
		{ "reference", "filterByRefs=Skyrim.esm|4B6E1:replaceBaseObject=Skyrim.esm|12EB7" },
		{ "reference", "filterByRefs=Skyrim.esm|4B6E1:disable=true",
			"[Log]\niEnablelog=1\n[Features]\niUpdateRefs=1\n[Patcher]\niEnableReferencePatching=1\n",
			R"([{ "step": "dataLoaded" }, { "step": "load3dRefr", "refs": ["Skyrim.esm|4B6E1"] }, { "step": "pump" }])" },
		{ "cell", "filterByCells=Skyrim.esm|9C81:setCellFlags=hasfog:waterHeight=abc:fogNear=5" },
		{ "cell", "filterByCells=Skyrim.esm|16BD6:setInheritanceFlags=nosuchname:removeInheritanceFlags=nosuchname" },
		{ "spell", "filterBySpells=Skyrim.esm|12FD0:setFlags=typo" },
		{ "spell", "filterBySpells=Skyrim.esm|12FCD:mgefsToAdd=Skyrim.esm|13CA8~1~1~1~first" },
		{ "spell", "filterBySpells=Skyrim.esm|12FCD:chargeTime=0x10" },
		{ "magicEffect", "filterByMgefs=Skyrim.esm|4605B:soundsToChange=Skyrim.esm|ABCDE~release,Skyrim.esm|ABCDE~nosuchname,none" },
		{ "weapon", "filterByWeaponsExcluded={every}:value=5" },
		{ "weapon", "filterByWeapons=Skyrim.esm|12EB7:animationType=nosuchname:attackDamageMatch=Skyrim.esm|ABCDE" },
		{ "armor", "filterByBipedSlotsOr=2:filterByBipedSlotsExcluded=2:value=5" },
		{ "armor", "filterByBipedSlotsOr=2:value=5" },
		{ "armor", "filterByArmors=Skyrim.esm|12E49:armaRaceToAdd=Skyrim.esm|ABCDE~Skyrim.esm|13746,Skyrim.esm|12E4C~Skyrim.esm|13746" },
		{ "armor", "filterByArmors=Skyrim.esm|12E49:armorAddonsToRemove={every}:damageResistMatch=Skyrim.esm|ABCDE" },
		{ "armor", "filterByArmors=Skyrim.esm|12E49:setFlags=nosuchname:removeFlags=nosuchname" },
		{ "npc", "filterByNpcs=Skyrim.esm|3DF08:level=5",
			"[Log]\niEnablelog=1\n[Features]\niRefreshNPCStats=1\niUpdateNPCExclude=1\n[Patcher]\niEnableNPCPatching=1\n"
			"iUpdateNPCExcludeList = Missing.esp~Missing.esp|800\n" },
	};

	struct Written
	{
		const QuoteProbe* probe;
		std::vector<ProbeLine> lines;
	};

	// Each probe's lines: those of a shared run beyond its selecting start
	// alone, or the whole log of a run of its own.
	std::vector<Written> RunAll(testing_support::ExampleGame& game)
	{
		const std::string every = testing_support::EveryFormId();
		const auto expanded = [&](std::string line) {
			for (auto at = line.find("{every}"); at != std::string::npos; at = line.find("{every}")) {
				line.replace(at, 7, every);
			}
			return line;
		};
		std::vector<testing_support::Probe> shared;
		std::vector<const QuoteProbe*> sharedOf;
		std::vector<Written> written;
		for (const auto& probe : kProbes) {
			const std::string line = expanded(probe.line);
			if (!probe.settings) {
				const auto equals = line.find('=');
				shared.push_back({ probe.folder, line.substr(0, equals), line.substr(equals + 1), "a quoted log line", true });
				sharedOf.push_back(&probe);
				continue;
			}
			testing_support::ReferenceExample example;
			example.settings = probe.settings;
			example.events = probe.events;
			example.files.push_back({ .folder = probe.folder, .relative = std::string(probe.folder) + "/quote.ini", .text = line + "\n", .read = true });
			const auto run = game.Play(example, true);
			Written one{ &probe, {} };
			for (std::size_t i = 0; i < run.log.size(); ++i) {
				one.lines.push_back({ testing_support::LogLevel(run.lines[i]), run.log[i] });
			}
			written.push_back(std::move(one));
		}
		const auto lines = testing_support::RunProbes(game, shared);
		for (std::size_t i = 0; i < shared.size(); ++i) {
			written.push_back({ sharedOf[i], lines[i].lines });
		}
		return written;
	}

	bool Writes(const Written& probe, const std::string& quote)
	{
		return std::any_of(probe.lines.begin(), probe.lines.end(), [&](const ProbeLine& line) { return testing_support::QuoteMatches(quote, line.message); });
	}
}

TEST(ConfigLogQuotes, EveryQuotedLogLineIsWrittenByARun)
{
	std::vector<std::pair<QuotedLine, std::vector<std::string>>> quotes;  // with the page's example log lines
	for (const auto& name : testing_support::ReferencePageNames()) {
		const auto page = testing_support::ReadReferencePage(name);
		std::vector<std::string> exampleLines;
		for (const auto& example : page.examples) {
			exampleLines.insert(exampleLines.end(), example.logLines.begin(), example.logLines.end());
		}
		for (const auto& quote : page.quotedLines) {
			quotes.emplace_back(quote, exampleLines);
		}
	}
	// The reader finds the quotes: a page that stops being read as it is written fails here.
	EXPECT_GT(quotes.size(), 40U);

	testing_support::ExampleGame game;
	const auto written = RunAll(game);
	std::set<const QuoteProbe*> used;
	std::set<std::string> unreached;
	for (const auto& entry : quotes) {
		const auto& quote = entry.first;
		const auto& exampleLines = entry.second;
		bool found = std::any_of(exampleLines.begin(), exampleLines.end(),
			[&quote](const std::string& line) { return testing_support::QuoteMatches(quote.text, line); });
		for (const auto& probe : written) {
			if ((quote.folder.empty() || quote.folder == probe.probe->folder) && Writes(probe, quote.text)) {
				found = true;
				used.insert(probe.probe);
			}
		}
		if (kUnreached.contains(quote.text)) {
			EXPECT_FALSE(found) << quote.where.Text() << ": \"" << quote.text << "\" is written by a run: take it out of the unreached lines";
			unreached.insert(quote.text);
			continue;
		}
		EXPECT_TRUE(found) << quote.where.Text() << ": no run writes the quoted log line \"" << quote.text << "\""
						   << (quote.folder.empty() ? "" : " (the probes of " + quote.folder + "/)");
	}
	for (const auto& [line, why] : kUnreached) {
		EXPECT_TRUE(unreached.contains(line)) << "\"" << line << "\" is no longer quoted on a page";
	}
	// A probe that writes no quoted line is left from a quote that changed.
	for (const auto& probe : kProbes) {
		EXPECT_TRUE(probe.readies || used.contains(&probe)) << probe.folder << "/ " << probe.line << ": writes no line a page quotes";
	}
}
}
