// Every log line the config reference quotes (docs/config/*.md, read as
// config_reference.h says) is written by a run, at the level the quote gives:
// by one of the page's examples whose log block shows it, or by a probe
// below. A probe is a line of the quote's patcher (any patcher's for the
// general page), all in one run where they can be; a quote no run writes
// fails, so a line changed on a page, or in the code, fails here until the two
// agree again. The lines of the tables of exceptions the rules tests run.
//
// Which quotes are log lines the reader takes from the quote itself (its
// level in brackets), so every quote in the shape of a text the plugin's
// source or a run writes must be read as one, or say it is none.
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

	// Quoted lines the code writes only where no run of the example game
	// goes, with what brings them about.
	const std::map<std::string, std::string> kUnreached{
		{ "race formid: <FormID> race-data hook stopped: <reason>", "an edit of the race hook runs out of memory" },
		{ "Failed to open directory: .\\Data\\SKSE\\Plugins\\Tarnwick\\", "a game without a Tarnwick folder" },
		{ "Couldn't open config file ...", "a config file that cannot be opened (a link that leads nowhere)" },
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

	// A settings file with the debug log and these patchers' switches on.
	std::string Switches(const std::string& switches)
	{
		return "[Log]\niEnablelog=1\n[Patcher]\n" + switches;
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
		// In a run of its own: the file's name, and the size its text is
		// padded to with comment lines.
		const char* file = "quote.ini";
		std::size_t size = 0;
		// An NPC the run's game data gives no race.
		const char* withoutRace = nullptr;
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
		{ "npc", "restrictToSkill=nosuchskill~1~100:level=5" },
		{ "npc", "filterByRaces=Skyrim.esm|13746:level=5", Switches("iEnableNPCPatching=1\n"), std::nullopt, false, "quote.ini", 0, "Skyrim.esm|3DF08" },
		{ "container", "filterByContainers=Skyrim.esm|10E7B:addToContainers=Skyrim.esm|999~1" },
		{ "formList", "filterByFormLists=Skyrim.esm|10F800:formsToAdd=Skyrim.esm|3DF0C" },
		{ "constructibleObject", "filterByCobjs=Skyrim.esm|E0CF4:changeCobjsCount=Skyrim.esm|5ACE4~x:changeCobjsCountByMult=Skyrim.esm|5ACE4~x" },
		{ "cell", "filterByCells=Skyrim.esm|9C81:skyRegion=Skyrim.esm|C97EB" },
		{ "encounterzone", "filterByEncounterZones=Skyrim.esm|2A3E5:minLevel=200:minLevelAdd=200:minLevelMult=200" },
		{ "reference", "filterByRefs=Skyrim.esm,Missing.esp|1A2B:disable=true" },
		{ "book", "filterByBooks=Skyrim.esm|A26F5:maxZ=70000" },
		// The effect list's lines.
		{ "spell", "filterBySpells=Skyrim.esm|12FD0:mgefsToAdd=Skyrim.esm|13CAB~10~2~0:mgefsToChange=Skyrim.esm|13CAB~10~null~null~2"
				   ":mgefsToChangeAdd=Skyrim.esm|13CAB~5:mgefsToChangeFirst=null~4" },
		{ "spell", "filterBySpells=Skyrim.esm|2B96C:mgefsToChangeDamageHealthEffects=30" },
		{ "spell", "filterBySpells=Skyrim.esm|2B96C:mgefsToRemove=Skyrim.esm|13CAB" },
		{ "spell", "filterBySpells=Skyrim.esm|2B96C:clear=yes" },
		{ "ingestible", "filterByAlchs=Skyrim.esm|3EADE:mgefsToChange=Skyrim.esm|3EB15~null~null~null~2" },
		{ "spell", "filterBySpells=Skyrim.esm|12FD0:removeFlags=typo" },
		{ "spell", "filterByFlags=typo:filterByFlagsOr=typo:chargeTime=1" },
		{ "spell", "filterByFlagsExcluded=typo:chargeTime=1" },
		{ "spell", "filterBySpells=Skyrim.esm|12FCC:setFlags=NoAbsorb", std::nullopt, std::nullopt, true },
		{ "spell", "filterByFlagsExcluded=NoAbsorb:chargeTime=1" },
		{ "spell", "filterBySpellsExcluded={every}:chargeTime=1" },
		{ "magicEffect", "filterBySounds=Skyrim.esm|ABCDE:baseCost=1" },
		{ "enchantment", "filterByMinimumSkillLevel=abc:chargeTime=1" },
		{ "ingestible", "filterByAlchsExcluded={every}:value=5" },
		{ "ingredient", "filterByIngsExcluded={every}:value=5" },
		// The lines of start-up, of reading the files and of each patcher's end.
		{ "ammo", "filterByAmmos=Skyrim.esm|1397D:attackDamage=20", Switches("iEnableAmmoPatching=1\n"), std::nullopt, false, "Skyrim.esm.ini" },
		{ "misc", "filterByMiscs=Skyrim.esm|3199A:value=5", Switches("iEnableAmmoPatching=1\niEnableMiscPatching=1\n") },
		{ "ammo", "filterByAmmos=Skyrim.esm|1397D:value=5", Switches("iEnableAmmoPatching=1\n"), std::nullopt, false, "large.ini",
			64 * 1024 * 1024 + 1 },
	};

	// The lines a run wrote, and what ran: a probe, or an example of a page.
	struct Written
	{
		const QuoteProbe* probe = nullptr;
		std::string page;
		std::vector<ProbeLine> lines;
	};

	std::vector<ProbeLine> Lines(const testing_support::HostRun& run)
	{
		std::vector<ProbeLine> lines;
		for (std::size_t i = 0; i < run.log.size(); ++i) {
			lines.push_back({ testing_support::LogLevel(run.lines[i]), run.log[i] });
		}
		return lines;
	}

	// A probe's file, padded to its size.
	std::string ProbeFile(const QuoteProbe& probe, const std::string& line)
	{
		std::string text = line + "\n";
		const std::string padding = "; " + std::string(77, '-') + "\n";
		while (text.size() < probe.size) {
			text += padding;
		}
		return text;
	}

	// Each probe's lines: those of a shared run beyond its selecting start
	// alone, or the whole log of a run of its own.
	std::vector<Written> RunProbes(testing_support::ExampleGame& game)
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
			example.files.push_back(
				{ .folder = probe.folder, .relative = std::string(probe.folder) + "/" + probe.file, .text = ProbeFile(probe, line), .read = true });
			if (probe.withoutRace) {
				auto data = testing_support::ExampleGameData();
				for (auto& form : data["forms"]) {
					if (form.value("id", "") == probe.withoutRace) {
						form.erase("race");
					}
				}
				game.UseGameData(data.dump());
			}
			written.push_back({ &probe, {}, Lines(game.Play(example, true)) });
			game.UseGameData({});
		}
		const auto lines = testing_support::RunProbes(game, shared);
		for (std::size_t i = 0; i < shared.size(); ++i) {
			written.push_back({ sharedOf[i], {}, lines[i].lines });
		}
		return written;
	}

	// The runs of the probes, and of the examples whose log block shows one
	// of the quoted lines of their page (of every example, without them).
	std::vector<Written> RunAll(testing_support::ExampleGame& game, const std::vector<QuotedLine>* quotes = nullptr)
	{
		auto written = RunProbes(game);
		for (const auto& name : testing_support::ReferencePageNames()) {
			for (const auto& example : testing_support::ReadReferencePage(name).examples) {
				const bool shows = !quotes || std::any_of(example.logLines.begin(), example.logLines.end(), [&](const std::string& line) {
					return std::any_of(quotes->begin(), quotes->end(),
						[&](const QuotedLine& quote) { return quote.where.page == name && testing_support::QuoteMatches(quote.text, line); });
				});
				if (shows) {
					written.push_back({ nullptr, name, Lines(game.Play(example, true)) });
				}
			}
		}
		return written;
	}
}

TEST(ConfigLogQuotes, EveryQuotedLogLineIsWrittenByARun)
{
	std::vector<QuotedLine> quotes;
	for (const auto& name : testing_support::ReferencePageNames()) {
		for (const auto& quote : testing_support::ReadReferencePage(name).quotedLines) {
			// The rules tests run each exception's line at its level.
			if (!quote.exceptionRow) {
				quotes.push_back(quote);
			}
		}
	}
	// The reader finds the quotes: a page that stops being read as it is written fails here.
	EXPECT_GT(quotes.size(), 100U);

	testing_support::ExampleGame game;
	const auto written = RunAll(game, &quotes);
	std::set<const QuoteProbe*> used;
	std::set<std::string> unreached;
	for (const auto& quote : quotes) {
		bool found = false;
		std::set<std::string> otherLevels;
		for (const auto& run : written) {
			const bool mayWrite = run.probe ? quote.folder.empty() || quote.folder == run.probe->folder : run.page == quote.where.page;
			for (const auto& line : run.lines) {
				if (!mayWrite || !testing_support::QuoteMatches(quote.text, line.message)) {
					continue;
				}
				if (line.level != quote.level) {
					otherLevels.insert(line.level);
					continue;
				}
				found = true;
				if (run.probe) {
					used.insert(run.probe);
				}
			}
		}
		const std::string shown = "\"[" + quote.level + "] " + quote.text + "\"";
		if (kUnreached.contains(quote.text)) {
			EXPECT_FALSE(found) << quote.where.Text() << ": " << shown << " is written by a run: take it out of the unreached lines";
			unreached.insert(quote.text);
			continue;
		}
		std::string levels;
		for (const auto& level : otherLevels) {
			levels += (levels.empty() ? "" : ", ") + level;
		}
		EXPECT_TRUE(found) << quote.where.Text() << ": no run writes the quoted log line " << shown
						   << (quote.folder.empty() ? "" : " (the probes of " + quote.folder + "/)")
						   << (levels.empty() ? "" : "; written at " + levels + " level");
	}
	for (const auto& [line, why] : kUnreached) {
		EXPECT_TRUE(unreached.contains(line)) << "\"" << line << "\" is no longer quoted on a page";
	}
	// A probe that writes no quoted line is left from a quote that changed.
	for (const auto& probe : kProbes) {
		EXPECT_TRUE(probe.readies || used.contains(&probe)) << probe.folder << "/ " << probe.line.substr(0, 200) << ": writes no line a page quotes";
	}
}

// A quote in the shape of a log line that is not read as one would be checked
// by no run: each page holds as many quotes read as log lines as quotes in
// that shape, but for those it marks as none. The shapes are the source's
// texts and the lines the runs wrote, which hold a quote whose words the code
// puts together from a format and its values.
TEST(ConfigLogQuotes, EveryQuoteInTheShapeOfALogLineIsReadAsOne)
{
	std::vector<std::string> messages;
	{
		testing_support::ExampleGame game;
		for (const auto& run : RunAll(game)) {
			for (const auto& line : run.lines) {
				messages.push_back(line.message);
			}
		}
	}
	ASSERT_FALSE(messages.empty());
	const testing_support::LogShapes shapes(messages);
	std::size_t all = 0;
	for (const auto& name : testing_support::ReferencePageNames()) {
		std::size_t shaped = 0;
		std::size_t read = 0;
		std::string unread;
		for (const auto& span : testing_support::ReadReferencePage(name).codeSpans) {
			const auto like = shapes.Of(span.text);
			if (span.notLogLine) {
				EXPECT_TRUE(like) << span.where.Text() << ": `" << span.text << "` is marked (not a log line), but has no log line's shape";
				continue;
			}
			if (!like) {
				continue;
			}
			++shaped;
			if (span.logLine) {
				++read;
			} else {
				unread += "\n  " + span.where.Text() + ": `" + span.text + "`, shaped as \"" + *like + "\"";
			}
		}
		EXPECT_EQ(read, shaped) << name << ": " << shaped << " quotes in the shape of a log line, " << read
								<< " of them read as log lines; write the others as log lines (`[level] message`), or mark them (not a log line):"
								<< unread;
		all += shaped;
	}
	// The plugin's source gives the shapes: without it nothing would fail here.
	EXPECT_GT(all, 100U);
}
}
