// The one selection loop driven by the policies of the selections still to
// come, on small games: the NPC shape (the player's exemptions, keywords held
// through the race, a restriction that logs on unselected NPCs, null entries
// and the count line), the cell shape (a gated direct list, deleted cells
// kept, no group selecting nothing) and the leveled-list shape (five
// selections over two types, a size guard that logs). Records, filters and
// the forms the platform lacks are stand-ins of this file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "RE/Actors.h"
#include "platform/game.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "support/narrowing_check.h"
#include "utility/parsing/values.h"
#include "utility/selecting/selection.h"

namespace unit_selection_policy_test
{
namespace
{

namespace
{
	using namespace selection;
	using testing_support::CapturedLog;
	using Patched = std::vector<std::string>;

	// ---- the NPC shape ----------------------------------------------------------

	struct NpcLine
	{
		ValueList filterByNpcs;
		ValueList filterByModNames;
		ValueList filterByKeywords;
		ValueList filterByKeywordsOr;
		ValueList filterByRaces;
		ValueList filterByKeywordsExcluded;
		ValueList filterByNpcsExcluded;
		std::string restrictToLevel = "none";  // min~max; a negative bound is logged for every NPC it meets
		std::string setRace = "none";          // the patch: the NPC's new race
	};

	using RE::TESNPC;
	// Compared with the full FormID. SetUp adds this NPC to Skyrim.esm as its first plugin, and
	// the expected results show it keeps the bare ID 7.
	constexpr RE::FormID kPlayer = 0x7;

	// Selects an NPC whose race is one of the listed ones. The list is resolved to FormIDs once,
	// when the test for a line is made, so a form costs only comparisons. Exempt keeps the
	// player's NPC out: it has NordRace and would otherwise match, yet the race case expects
	// neither a patch nor a log line for it. Logging declares that the test writes lines, so a
	// scan must not skip forms on account of it.
	Filter<NpcLine, TESNPC> RaceGroup()
	{
		return Filter<NpcLine, TESNPC>{ [](const NpcLine& l) { return NonEmpty(l.filterByRaces); },
			[](const NpcLine& l) -> FormTest<TESNPC> {
				return [ids = FormIDsOfType(l.filterByRaces, RE::FormType::Race)](TESNPC* npc) {
					for (const auto id : ids) {
						// The check sits inside the loop, so an NPC without a race logs once for
						// each listed race that resolved. One listed race gives one line for NPC
						// C, and a list that resolves to nothing logs nothing.
						if (!npc->race) {
							spdlog::debug("npc has no race id({:08X} ).", npc->formID);
						} else if (npc->race->formID == id) {
							return true;
						}
					}
					return false;
				};
			} }
			.Logging()
			.Exempt();
	}

	// Used under deselect, so true removes the NPC and false leaves it alone. With "10~12" the
	// levels 10, 11 and 12 of A, B and C stay, while E with level 14 is removed. OnEveryForm makes
	// it run on NPCs that no group selected, and as it is not Exempt it also logs for the player's
	// NPC.
	Filter<NpcLine, TESNPC> LevelRestriction()
	{
		return Filter<NpcLine, TESNPC>{ [](const NpcLine& l) { return IsGiven(l.restrictToLevel); },
			[](const NpcLine& l) -> FormTest<TESNPC> {
				const auto tilde = l.restrictToLevel.find('~');
				const auto low = ReadInt(l.restrictToLevel.substr(0, tilde));
				// Without a tilde the first substr takes the whole text as the low bound and the
				// high bound stays empty, so a single number restricts nothing.
				const auto high = tilde == std::string::npos ? std::nullopt : ReadInt(l.restrictToLevel.substr(tilde + 1));
				return [low, high](TESNPC* npc) {
					// A bound that is missing or cannot be read leaves the NPC selected instead of
					// removing it.
					if (!low || !high) {
						return false;
					}
					// A negative bound also removes nobody: "-1~5" logs for B and still leaves it
					// selected, although its level of 11 lies above 5.
					if (*low < 0 || *high < 0) {
						spdlog::debug("npc formid: {:08X} invalid value found: {} {}", npc->formID, *low, *high);
						return false;
					}
					// Both bounds belong to the allowed range; only a level strictly outside them
					// removes the NPC.
					return npc->actorData.level < *low || npc->actorData.level > *high;
				};
			} }
			.OnEveryForm()
			.Logging();
	}

	const Selection<NpcLine, TESNPC>& NpcRules()
	{
		using L = NpcLine;
		// Built on first use and shared by later runs. The direct list reaches the player's NPC
		// because the exemption covers the scan and the filters marked Exempt. keywordsAlsoOf
		// names the race as a second holder of keywords, so a keyword on NordRace counts for its
		// NPCs; the result is null for an NPC without a race. The NPC exclusion and the level
		// restriction are not marked Exempt and so apply to the player's NPC too.
		static const Selection<L, TESNPC> rules{
			.directList = &L::filterByNpcs,
			.countLine = "NPC count: {}",
			.nullEntryLine = "Skipping nullptr NPC in NPCArray.",
			.exempt = [](const TESNPC& npc) { return npc.formID == kPlayer; },
			.reading = { .keywordsAlsoOf = [](const RE::GameForm& npc) -> const RE::GameForm* { return static_cast<const TESNPC&>(npc).race; } },
			.gates = { ModNamesGate<L, TESNPC>(&L::filterByModNames) },
			.groups = { KeywordGroup<L, TESNPC>(&L::filterByKeywords, &L::filterByKeywordsOr).Exempt(), RaceGroup() },
			.deselect = { KeywordExclusion<L, TESNPC>(&L::filterByKeywordsExcluded).Exempt(), FormExclusion<L, TESNPC>(&L::filterByNpcsExcluded),
				LevelRestriction() },
		};
		return rules;
	}

	// NpcLine has one more member than the test table sets; the rest default.
	NpcLine Npc(std::initializer_list<std::pair<ValueList NpcLine::*, ValueList>> lists, std::string restrictToLevel = "none",
		std::string setRace = "none")
	{
		NpcLine line;
		// Each pair names a list member and its content, so a case states just the filters it
		// needs. If a member is named twice, the later content replaces the earlier.
		for (const auto& [member, items] : lists) {
			line.*member = items;
		}
		line.restrictToLevel = std::move(restrictToLevel);
		line.setRace = std::move(setRace);
		return line;
	}

	class NpcSelection : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			// The base fixture is set up first, as the forms below are added to the game it
			// prepares. The NPC array ends up with seven entries in this order: player, A, null,
			// B, C, the deleted D, and E. The expected count line says 7, so it includes the null
			// and the deleted entry.
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			keywordOfNords_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x100, "ActorTypeNord");
			ownKeyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x101, "OwnKeyword");
			// Exists but is held by no NPC or race, so a filter on it is a valid keyword filter
			// that selects nothing.
			Add<RE::BGSKeyword>("Skyrim.esm", 0x102, "Unused");
			nord_ = Add<RE::TESRace>("Skyrim.esm", 0x200, "NordRace");
			elf_ = Add<RE::TESRace>("Skyrim.esm", 0x201, "ElfRace");
			// The keyword goes on the race and not on any NPC, so a match on ActorTypeNord proves
			// the lookup through the race. B has the other race and carries its own keyword
			// directly.
			RE::KeywordListInsert(*nord_, keywordOfNords_);
			player_ = AddNpc("Skyrim.esm", 0x7, nord_);
			a_ = AddNpc("Skyrim.esm", 0xA, nord_);
			// Pushed between A and B to become the third entry. The expected place of the
			// null-entry line depends on this, so moving it means changing the test that computes
			// that place.
			RE::FormRegistryFormsOfType(*RE::FormRegistryInstance(), RE::FormType::NPC).push_back(nullptr);
			b_ = AddNpc("Skyrim.esm", 0xB, elf_);
			RE::KeywordListInsert(*b_, ownKeyword_);
			c_ = AddNpc("Skyrim.esm", 0xC, nullptr);
			auto* deleted = AddNpc("Skyrim.esm", 0xD, nord_);
			deleted->formFlags |= RE::GameForm::kDeleted;
			// The NPC comes from a second plugin, so its FormID also carries that plugin's place
			// in the load order. Tests format the stored pointer's ID instead of writing "E".
			e_ = AddNpc("Mod.esp", 0xE, nord_);
		}

		TESNPC* AddNpc(const std::string& plugin, std::uint32_t local, RE::TESRace* race)
		{
			auto* npc = Add<TESNPC>(plugin, local);
			npc->race = race;
			// The level equals the local ID, which lets level ranges be read off the IDs: 0xA is
			// level 10 and 0xE is level 14.
			npc->actorData.level = static_cast<std::uint16_t>(local);
			return npc;
		}

		// The FormIDs patched, in order.
		Patched Run(const std::vector<NpcLine>& lines)
		{
			Patched patched;
			// All lines go through in one call, and the patch runs while later lines are still to
			// come. A race set by one line is therefore visible to the filters of the next. The
			// default "none" names no race and changes nothing.
			ProcessInstructions(lines, NpcRules(), [&](const NpcLine& line, TESNPC* npc) {
				patched.push_back(fmt::format("{:X}", npc->formID));
				if (auto* race = ResolveAs<RE::TESRace>(line.setRace)) {
					npc->race = race;
				}
			});
			return patched;
		}

		RE::BGSKeyword* keywordOfNords_ = nullptr;
		RE::BGSKeyword* ownKeyword_ = nullptr;
		RE::TESRace* nord_ = nullptr;
		RE::TESRace* elf_ = nullptr;
		TESNPC* player_ = nullptr;
		TESNPC* a_ = nullptr;
		TESNPC* b_ = nullptr;
		TESNPC* c_ = nullptr;
		TESNPC* e_ = nullptr;
	};

	// While it lives the selections time their patches by a clock that moves
	// one second at each reading: a patch takes one second.
	class SteppingPatchClock
	{
	public:
		SteppingPatchClock() { SetPatchClock(Read); }
		~SteppingPatchClock() { SetPatchClock(nullptr); }
		// A copy would clear the clock in its destructor while the first object is still in use,
		// so copying is ruled out.
		SteppingPatchClock(const SteppingPatchClock&) = delete;
		SteppingPatchClock& operator=(const SteppingPatchClock&) = delete;

	private:
		static double Read() noexcept
		{
			// The value carries on across instances and is not reset. That does no harm, because a
			// duration is the difference between two readings.
			static double now = 0;
			return now += 1;
		}
	};

	TEST_F(NpcSelection, PlayerRulesRaceKeywordsAndTheLinesOfEveryScan)
	{
		using L = NpcLine;
		const std::string e = fmt::format("{:X}", e_->formID);
		struct Case
		{
			const char* what;
			NpcLine line;
			Patched patched;
			std::vector<std::string> lines;  // besides the count and null-entry lines
		};
		// The bounds -1 and 5 are written out and the FormID is the sole placeholder, so this text
		// fits the "-1~5" case alone. Changing that range means changing both.
		const std::string invalid = "npc formid: {:08X} invalid value found: -1 5";
		const Case cases[] = {
			{ "no filter: every NPC but the player's and the deleted one", Npc({}), { "A", "B", "C", e }, {} },
			{ "a keyword held through the race; not for the player", Npc({ { &L::filterByKeywords, { "ActorTypeNord" } } }), { "A", e }, {} },
			{ "the direct list patches the player's NPC", Npc({ { &L::filterByNpcs, { "Skyrim.esm|7" } } }), { "7" }, {} },
			{ "the race group logs for an NPC without a race, not for the player",
				Npc({ { &L::filterByRaces, { "NordRace" } } }), { "A", e }, { "npc has no race id(0000000C )." } },
			{ "the plugin gate narrows; null entries still logged",
				Npc({ { &L::filterByModNames, { "Mod.esp" } }, { &L::filterByKeywords, { "ActorTypeNord" } } }), { e }, {} },
			{ "an exclusion through the race; the player is exempt but not selected",
				Npc({ { &L::filterByKeywordsExcluded, { "ActorTypeNord" } } }), { "B", "C" }, {} },
			{ "a restriction logs on every NPC that reaches it, selected or not",
				Npc({ { &L::filterByKeywords, { "OwnKeyword" } } }, "-1~5"), { "B" },
				{ fmt::format(fmt::runtime(invalid), 7), fmt::format(fmt::runtime(invalid), 0xA), fmt::format(fmt::runtime(invalid), 0xB),
					fmt::format(fmt::runtime(invalid), 0xC), fmt::format(fmt::runtime(invalid), e_->formID) } },
			{ "a restriction that holds", Npc({}, "10~12"), { "A", "B", "C" }, {} },
		};
		// Each case again with the patches timed: the timed patch is the same patch.
		for (const bool timed : { false, true }) {
			SCOPED_TRACE(timed ? "patches timed" : "patches not timed");
			for (const auto& c : cases) {
				// The optional gives the clock the lifetime of one case: it is built in place when
				// patches are timed, and its destructor restores the default before the next case.
				std::optional<SteppingPatchClock> clock;
				if (timed) {
					clock.emplace();
				}
				CapturedLog log;
				EXPECT_EQ(Run({ c.line }), c.patched) << c.what;
				if (timed) {
					// One second per patch makes the total equal the number of patches, 4 for the
					// unfiltered case. It also shows that the total does not carry over from the
					// case before. Whole seconds are exact as doubles, so plain equality holds.
					EXPECT_EQ(PatchSeconds(), static_cast<double>(c.patched.size())) << c.what;
				}
				auto lines = log.Take();
				ASSERT_GE(lines.size(), 2U) << c.what;
				EXPECT_EQ(lines[0], "processing patch instructions") << c.what;
				EXPECT_EQ(lines[1], "NPC count: 7") << c.what;
				std::vector<std::string> rest(lines.begin() + 2, lines.end());
				// In this table the case with a direct list has no other filter and is patched
				// without a scan, so no null entry is met and no line for it is expected.
				const bool scans = c.line.filterByNpcs.empty();
				// The null entry is the third in the array: lines of the forms before it come first.
				std::vector<std::string> expected = c.lines;
				if (scans) {
					// Counts the expected lines that belong to the player's NPC and A, the two
					// entries before the null one. For "-1~5" that is 2, so the null line goes
					// between A's and B's. In the race case the only line is C's, the count is 0
					// and the null line comes first.
					const auto before = std::count_if(expected.begin(), expected.end(),
						[](const std::string& l) { return l.find("00000007") != std::string::npos || l.find("0000000A") != std::string::npos; });
					expected.insert(expected.begin() + before, "Skipping nullptr NPC in NPCArray.");
				}
				EXPECT_EQ(rest, expected) << c.what;
			}
		}
	}

	TEST_F(NpcSelection, KeywordsGainedThroughANewRaceReachTheNarrowedScan)
	{
		using L = NpcLine;
		// The first line builds the keyword index, the second gives B the race
		// that holds the keyword, the third must find B through it.
		const Patched patched = Run({ Npc({ { &L::filterByKeywords, { "Unused" } } }), Npc({ { &L::filterByNpcs, { "Skyrim.esm|B" } } }, "none", "NordRace"),
			Npc({ { &L::filterByKeywords, { "ActorTypeNord" } } }) });
		// B appears first for the patch of the second line, then again between A and E in the scan
		// of the third. An index still holding B's keywords from the first line would lose that
		// second B.
		EXPECT_EQ(patched, (Patched{ "B", "A", "B", fmt::format("{:X}", e_->formID) }));
	}

	// The race hook's shape: no scan, one race at a time, every instruction decided on it.
	struct HookLine
	{
		ValueList filterByRaces = {};
		ValueList filterByRacesExcluded = {};
		ValueList filterByKeywords = {};
		ValueList filterByKeywordsOr = {};
		ValueList filterByKeywordsExcluded = {};
	};

	TEST_F(NpcSelection, ADecisionOnOneFormAtATime)
	{
		using L = HookLine;
		using RE::TESRace;
		static const Selection<L, TESRace> rules{
			.groups = { FormGroup<L, TESRace>(&L::filterByRaces), KeywordGroup<L, TESRace>(&L::filterByKeywords, &L::filterByKeywordsOr) },
			.deselect = { KeywordExclusion<L, TESRace>(&L::filterByKeywordsExcluded), FormExclusion<L, TESRace>(&L::filterByRacesExcluded) },
		};
		// The two flags are the expected decisions for NordRace and ElfRace. The groups are joined
		// by "or": listing ElfRace and asking for ActorTypeNord selects both. A filter that is
		// given but resolves to nothing still counts as given, so "Missing" selects no race,
		// unlike the empty line.
		const struct
		{
			const char* what;
			HookLine line;
			bool nord;
			bool elf;
		} cases[] = {
			{ "no filter: every race", {}, true, true },
			{ "the race list is a group; its exclusion applies to it",
				{ .filterByRaces = { "NordRace" }, .filterByRacesExcluded = { "NordRace" } }, false, false },
			{ "a keyword that names nothing: no race", { .filterByKeywords = { "Missing" } }, false, false },
			{ "the race list or the keywords", { .filterByRaces = { "ElfRace" }, .filterByKeywords = { "ActorTypeNord" } }, true, true },
			{ "an excluded keyword", { .filterByKeywordsExcluded = { "ActorTypeNord" } }, false, true },
		};
		for (const auto& c : cases) {
			Decision<L, TESRace> decision(rules);
			// Prepare binds the decision to a line and has to come before Selects. After that, any
			// number of races can be asked about without a scan.
			decision.Prepare(c.line);
			EXPECT_EQ(decision.Selects(nord_), c.nord) << c.what;
			EXPECT_EQ(decision.Selects(elf_), c.elf) << c.what;
		}
	}

	// ---- the cell shape ----------------------------------------------------------

	class TestCell : public RE::GameForm
	{
	public:
		static constexpr RE::FormType kType = RE::FormType::Cell;
		TestCell() noexcept :
			GameForm(kType) {}
		RE::GameForm* musicType = nullptr;  // stands in for the extra data a cell group reads
	};
	using TestMusicType = RE::SimpleForm<RE::FormType::MusicType>;

	struct CellLine
	{
		ValueList filterByCells = {};
		ValueList filterByCellsExcluded = {};
		ValueList skipRecordByModNameContains = {};
		ValueList filterByMusicType = {};
		ValueList filterByModNames = {};
	};

	// Rejects a cell whose plugin's name holds every listed part (letter case ignored).
	Filter<CellLine, TestCell> ModNamePartsGate()
	{
		return { [](const CellLine& l) { return NonEmpty(l.skipRecordByModNameContains); },
			[](const CellLine& l) -> FormTest<TestCell> {
				// The parts are lowercased once per line and the file name once per cell.
				// "NightDawnGuard.esp" holds both "dawn" and "guard" and is rejected, but passes
				// with "dawn" and "watch" because one part is missing.
				return [parts = LowerAll(l.skipRecordByModNameContains)](TestCell* cell) {
					const auto* file = RE::FormSourceFile(cell, -1);
					// As a gate, true lets the cell through. A cell without a source file has no
					// name to compare and passes.
					return !file || !NeedlesFound(LowercaseCopy(file->fileName), parts, {});
				};
			} };
	}

	const Selection<CellLine, TestCell>& CellRules()
	{
		using L = CellLine;
		// The gate and the exclusion bind the direct list as well as the scan here, unlike the
		// player's entry in the NPC rules. With SelectsNone a line without a music type scans
		// nothing in, so exclusions alone never mean "all the others".
		static const Selection<L, TestCell> rules{
			.directList = &L::filterByCells,
			.direct = Direct::Gated,
			.skipDeleted = false,
			.noGroup = NoGroup::SelectsNone,
			.gates = { ModNamePartsGate() },
			.groups = { ReferenceGroup<L, TestCell, TestMusicType>(&L::filterByMusicType, [](const TestCell& c) { return c.musicType; }) },
			.deselect = { FormExclusion<L, TestCell>(&L::filterByCellsExcluded) },
		};
		return rules;
	}

	class CellSelection : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			auto* town = Add<TestMusicType>("Skyrim.esm", 0x10, "MUSTown");
			auto* dungeon = Add<TestMusicType>("Skyrim.esm", 0x11, "MUSDungeon");
			// Three cells have the town music: 1, the deleted 3 and the one from the second
			// plugin. Cell 2 is the one with other music, so a music filter has something to leave
			// out.
			AddCell("Skyrim.esm", 0x1, town);
			AddCell("Skyrim.esm", 0x2, dungeon);
			AddCell("Skyrim.esm", 0x3, town)->formFlags |= RE::GameForm::kDeleted;
			dawnguard_ = AddCell("NightDawnGuard.esp", 0x4, town);
		}

		TestCell* AddCell(const std::string& plugin, std::uint32_t local, RE::GameForm* music)
		{
			auto* cell = Add<TestCell>(plugin, local);
			cell->musicType = music;
			return cell;
		}

		Patched Run(const CellLine& line)
		{
			Patched patched;
			ProcessInstructions(std::vector<CellLine>{ line }, CellRules(),
				[&](const CellLine&, TestCell* cell) { patched.push_back(fmt::format("{:X}", cell->formID)); });
			return patched;
		}

		TestCell* dawnguard_ = nullptr;
	};

	TEST_F(CellSelection, GatedDirectListDeletedCellsKeptNoGroupSelectsNothing)
	{
		const std::string dawnguard = fmt::format("{:X}", dawnguard_->formID);
		struct Case
		{
			const char* what;
			CellLine line;
			Patched patched;
		};
		const Case cases[] = {
			{ "no group: nothing", {}, {} },
			{ "only the direct list: its cells, no scan", { .filterByCells = { "Skyrim.esm|1", "Skyrim.esm|2" } }, { "1", "2" } },
			{ "the exclusion applies to the direct list", { .filterByCells = { "Skyrim.esm|1" }, .filterByCellsExcluded = { "Skyrim.esm|1" } }, {} },
			{ "so does the gate", { .filterByCells = { "NightDawnGuard.esp|4" }, .skipRecordByModNameContains = { "dawn", "GUARD" } }, {} },
			{ "the gate lets a cell through when one part is missing",
				{ .filterByCells = { "NightDawnGuard.esp|4" }, .skipRecordByModNameContains = { "dawn", "watch" } }, { dawnguard } },
			{ "a group keeps the deleted cell", { .filterByMusicType = { "MUSTown" } }, { "1", "3", dawnguard } },
			{ "direct list and group: twice", { .filterByCells = { "Skyrim.esm|1" }, .filterByMusicType = { "MUSTown" } }, { "1", "1", "3", dawnguard } },
			{ "gate and exclusion in the scan",
				{ .filterByCellsExcluded = { "Skyrim.esm|3" }, .skipRecordByModNameContains = { "dawn" }, .filterByMusicType = { "MUSTown" } }, { "1" } },
			{ "only exclusions: nothing", { .filterByCellsExcluded = { "Skyrim.esm|2" } }, {} },
		};
		// Results are compared in order and with repeats: a cell both named and found by the scan
		// is patched twice, the direct list first, with no removal of duplicates.
		for (const auto& c : cases) {
			EXPECT_EQ(Run(c.line), c.patched) << c.what;
		}
	}

	TEST_F(CellSelection, AGroupOnEveryFormIsTriedAfterAnEarlierGroupSelected)
	{
		using L = CellLine;
		// A group that logs every cell it looks at, as a flag group logs its unknown names.
		const Filter<L, TestCell> loggingGroup{ [](const L& l) { return NonEmpty(l.filterByCellsExcluded); },
			[](const L&) -> FormTest<TestCell> {
				return [](TestCell* c) {
					spdlog::debug("looked at {:X}", c->formID);
					return false;
				};
			} };
		// Comes first in the groups below, so the cells it selects are settled before the logging
		// group has its turn.
		const auto music = ReferenceGroup<L, TestCell, TestMusicType>(&L::filterByMusicType, [](const TestCell& c) { return c.musicType; });
		// The "x" names no cell. It only has to be non-empty so that the logging group takes part.
		const CellLine line{ .filterByCellsExcluded = { "x" }, .filterByMusicType = { "MUSTown" } };
		for (const bool everyForm : { false, true }) {
			// These rules keep the default of skipping deleted forms, so cell 3 is neither patched
			// nor logged, in contrast to the cell rules above.
			const Selection<L, TestCell> rules{ .groups = { music, everyForm ? loggingGroup.OnEveryForm().Logging() : loggingGroup.Logging() } };
			CapturedLog log;
			Patched patched;
			ProcessInstructions(std::vector<CellLine>{ line }, rules,
				[&](const CellLine&, TestCell* cell) { patched.push_back(fmt::format("{:X}", cell->formID)); });
			EXPECT_EQ(patched, (Patched{ "1", fmt::format("{:X}", dawnguard_->formID) })) << everyForm;
			const auto lines = log.Take();
			// Without OnEveryForm the logging group is asked just about cell 2, which the music
			// group left unselected. With it, cells 1 and 2 and the one from the second plugin are
			// all looked at, while the patches stay the same.
			const std::vector<std::string> looked = everyForm
				? std::vector<std::string>{ "looked at 1", "looked at 2", fmt::format("looked at {:X}", dawnguard_->formID) }
				: std::vector<std::string>{ "looked at 2" };
			// The first line is the "processing patch instructions" line. These rules set no count
			// line, so what follows it comes from the group alone.
			EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), looked) << everyForm;
		}
	}

	TEST_F(CellSelection, ComposedSelectionsOfOneTypeShareTheIndexWhateverTheirOrder)
	{
		using L = CellLine;
		const Selection<L, TestCell> named{ .directList = &L::filterByCells, .scan = Scan::Never };
		// With no group, the gate alone decides, and every cell of the listed plugin is selected;
		// here that is one cell.
		const Selection<L, TestCell> byPlugin{ .gates = { ModNamesGate<L, TestCell>(&L::filterByModNames) } };
		const std::vector<CellLine> lines{ { .filterByCells = { "Skyrim.esm|1" }, .filterByModNames = { "NightDawnGuard.esp" } } };
		const Patched expected{ "1", fmt::format("{:X}", dawnguard_->formID) };
		Patched patched;
		auto patch = [&](const CellLine&, TestCell* cell) { patched.push_back(fmt::format("{:X}", cell->formID)); };
		// For a line the steps run in the order given, so the patches come out named cell first.
		// The swapped call below must give the same two cells in reverse.
		ProcessInstructions(lines, Step{ named, patch }, Step{ byPlugin, patch });
		EXPECT_EQ(patched, expected);
		patched.clear();
		ProcessInstructions(lines, Step{ byPlugin, patch }, Step{ named, patch });
		EXPECT_EQ(patched, (Patched{ expected[1], expected[0] }));
	}

	// ---- the leveled-list shape ------------------------------------------------------

	class TestLevItem : public RE::GameForm, public RE::LeveledListComponent
	{
	public:
		static constexpr RE::FormType kType = RE::FormType::LeveledItem;
		TestLevItem() noexcept :
			GameForm(kType) {}
	};
	using RE::TESLevCharacter;

	struct ListLine
	{
		ValueList filterByLLs = {};
		ValueList filterByLLNPCs = {};
		std::string noFilterLL = "none";
		std::string noFilterLLNPC = "none";
		ValueList filterByEditorIdContains = {};
		ValueList filterByEditorIdContainsOr = {};
		ValueList filterByEditorIdContainsExcluded = {};
	};

	// For filters that have no list of their own in the line and so take part in every
	// instruction.
	bool Always(const ListLine&) { return true; }

	// Lists above 120 entries are skipped with a line, whether or not a later test would select them.
	template <class List>
	Filter<ListLine, List> SizeGuard()
	{
		return Filter<ListLine, List>{ Always,
			[](const ListLine&) -> FormTest<List> {
				return [](List* list) {
					// The limit itself passes: 120 entries are accepted, 121 are logged and
					// rejected.
					if (list->numEntries <= 120) {
						return true;
					}
					spdlog::debug("leveled lists {:08X} skipped. Too huge progress. This Leveled List also may provide performance issues ingame.",
						list->formID);
					return false;
				};
			} }
			.Logging();
	}

	// A test that does not depend on the form: when it fails, no form passes.
	template <class List>
	Filter<ListLine, List> Switch(bool (*on)(const ListLine&))
	{
		// The third function narrows the scan: nullopt means no narrowing, an empty set means no
		// form can pass. Placed before the size guard, a switch that is off also keeps the guard
		// from logging lists that nobody asked for.
		return { Always,
			[on](const ListLine& l) -> FormTest<List> { return [pass = on(l)](List*) { return pass; }; },
			[on](const ListLine& l, ScanIndex&) -> std::optional<Positions> { return on(l) ? std::nullopt : std::optional<Positions>(Positions{}); } };
	}

	// Letter case does not matter, but any other text, including "yes" and the default "none",
	// counts as off.
	bool IsTrue(const std::string& value) { return !value.empty() && LowercaseCopy(value) == "true"; }

	struct ListRules
	{
		// Gated, so a named list also has to pass the size guard. The named NPC lists below are
		// not gated, and one with 121 entries is patched.
		Selection<ListLine, TestLevItem> named{ .directList = &ListLine::filterByLLs,
			.direct = Direct::Gated,
			.scan = Scan::Never,
			.gates = { SizeGuard<TestLevItem>() } };
		Selection<ListLine, TESLevCharacter> namedNpcs{ .directList = &ListLine::filterByLLNPCs, .scan = Scan::Never };
		Selection<ListLine, TestLevItem> all{ .scan = Scan::Always,
			.skipDeleted = false,
			.gates = { Switch<TestLevItem>([](const ListLine& l) { return IsTrue(l.noFilterLL); }), SizeGuard<TestLevItem>() } };
		// The switch is on when any of the three editor-ID lists is given. Exclusions alone
		// therefore start the scan and let the size guard log, but SelectsNone then leaves nothing
		// selected.
		Selection<ListLine, TestLevItem> byEditorID{ .scan = Scan::Always,
			.skipDeleted = false,
			.noGroup = NoGroup::SelectsNone,
			.gates = { Switch<TestLevItem>([](const ListLine& l) {
						  return NonEmpty(l.filterByEditorIdContains) || NonEmpty(l.filterByEditorIdContainsOr) ||
			                     NonEmpty(l.filterByEditorIdContainsExcluded);
					  }),
				SizeGuard<TestLevItem>() },
			.groups = { EditorIDGroup<ListLine, TestLevItem>(&ListLine::filterByEditorIdContains, &ListLine::filterByEditorIdContainsOr) },
			.deselect = { EditorIDExclusion<ListLine, TestLevItem>(&ListLine::filterByEditorIdContainsExcluded) } };
		Selection<ListLine, TESLevCharacter> allNpcs{ .scan = Scan::Always,
			.skipDeleted = false,
			.gates = { Switch<TESLevCharacter>([](const ListLine& l) { return IsTrue(l.noFilterLLNPC); }), SizeGuard<TESLevCharacter>() } };
	};

	class LeveledListSelection : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			platform::LoadEditorIDProviderModule();
			// The sizes 120 and 121 lie on either side of the guard's limit, so a limit moved by
			// one fails the test.
			Add<TestLevItem>("Skyrim.esm", 0x120, "LItemSmall")->numEntries = 120;
			Add<TestLevItem>("Skyrim.esm", 0x121, "LItemHuge")->numEntries = 121;
			Add<TESLevCharacter>("Skyrim.esm", 0x221, "LCharHuge")->numEntries = 121;
			Add<TESLevCharacter>("Skyrim.esm", 0x205, "LCharSmall")->numEntries = 5;
		}

		Patched Run(const ListLine& line)
		{
			static const ListRules rules;
			Patched patched;
			// Both patch functions write to one list, and the prefix tells the types apart. That
			// way the order across all five steps can be checked too.
			auto item = [&](const ListLine&, TestLevItem* list) { patched.push_back(fmt::format("item {:X}", list->formID)); };
			auto npc = [&](const ListLine&, TESLevCharacter* list) { patched.push_back(fmt::format("npc {:X}", list->formID)); };
			ProcessInstructions(std::vector<ListLine>{ line }, Step{ rules.named, item }, Step{ rules.namedNpcs, npc }, Step{ rules.all, item },
				Step{ rules.byEditorID, item }, Step{ rules.allNpcs, npc });
			return patched;
		}
	};

	TEST_F(LeveledListSelection, FiveSelectionsOverTwoTypesWithASizeGuard)
	{
		// Repeats the guard's text, so a change there needs one here. fmt::runtime is needed below
		// because the format string is not a compile-time constant.
		const std::string guarded = "leveled lists {:08X} skipped. Too huge progress. This Leveled List also may provide performance issues ingame.";
		const std::string hugeItem = fmt::format(fmt::runtime(guarded), 0x121);
		const std::string hugeNpcs = fmt::format(fmt::runtime(guarded), 0x221);
		struct Case
		{
			const char* what;
			ListLine line;
			Patched patched;
			std::vector<std::string> lines;
		};
		const Case cases[] = {
			{ "named lists pass the guard", { .filterByLLs = { "Skyrim.esm|120", "Skyrim.esm|121" } }, { "item 120" }, { hugeItem } },
			{ "named NPC lists have no guard", { .filterByLLNPCs = { "Skyrim.esm|221" } }, { "npc 221" }, {} },
			{ "a list of the other type is not named", { .filterByLLs = { "Skyrim.esm|205" }, .filterByLLNPCs = { "Skyrim.esm|120" } }, {}, {} },
			{ "every NPC list passes the guard", { .noFilterLLNPC = "TRUE" }, { "npc 205" }, { hugeNpcs } },
			{ "only \"true\" switches", { .noFilterLL = "yes" }, {}, {} },
			{ "the direct list never ends the instruction", { .filterByLLs = { "Skyrim.esm|120" }, .noFilterLL = "True" }, { "item 120", "item 120" },
				{ hugeItem } },
			{ "editor IDs", { .filterByEditorIdContains = { "litem" } }, { "item 120" }, { hugeItem } },
			{ "exclusions alone select nothing, yet the guard logs", { .filterByEditorIdContainsExcluded = { "Small" } }, {}, { hugeItem } },
		};
		// With list 120 named and noFilterLL set to "True", it is patched by two steps, while list
		// 121 is logged once: the named step looks at 120 alone, and the scan meets both.
		for (const auto& c : cases) {
			CapturedLog log;
			EXPECT_EQ(Run(c.line), c.patched) << c.what;
			auto lines = log.Take();
			ASSERT_FALSE(lines.empty()) << c.what;
			EXPECT_EQ(lines.front(), "processing patch instructions") << c.what;
			EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines) << c.what;
		}
	}

	// ---- the narrowing check itself -----------------------------------------------------

	std::vector<std::string> g_reports;

	class NarrowingCheck : public CellSelection
	{
	protected:
		void SetUp() override
		{
			CellSelection::SetUp();
			g_reports.clear();
			SetNarrowingCheck(true, [](const std::string& report) { g_reports.push_back(report); });
		}
		void TearDown() override
		{
			// Puts the usual check back before the fixture goes, so later tests do not report into
			// this list.
			testing_support::InstallNarrowingCheck();
			CellSelection::TearDown();
		}
	};

	TEST_F(NarrowingCheck, ReportsAFilterThatNarrowsWrongly)
	{
		using L = CellLine;
		// A group that claims to let through no cell, yet selects every cell of the
		// music type; and a gate that logs without saying so, narrowing to one cell.
		const Filter<L, TestCell> lyingGroup{ [](const L& l) { return NonEmpty(l.filterByMusicType); },
			[](const L& l) -> FormTest<TestCell> {
				return [ids = FormIDsOfType(l.filterByMusicType, RE::FormType::MusicType)](TestCell* c) {
					return c->musicType && ContainsID(ids, c->musicType->formID);
				};
			},
			[](const L&, ScanIndex&) -> std::optional<Positions> { return Positions{}; } };
		// Position 1 is the second entry, cell 2, which is also the one form the test accepts. The
		// narrowing is thus right about what is selected and wrong only about the log lines it
		// would drop.
		const Filter<L, TestCell> quietlyLoggingGate{ [](const L& l) { return NonEmpty(l.filterByCellsExcluded); },
			[](const L&) -> FormTest<TestCell> {
				return [](TestCell* c) {
					spdlog::info("looked at {:08X}", c->formID);
					return c->formID == 0x2;
				};
			},
			[](const L&, ScanIndex&) -> std::optional<Positions> { return Positions{ 1 }; } };
		struct Case
		{
			const char* what;
			Selection<L, TestCell> rules;
			CellLine line;
			std::size_t reports;
		};
		// Two reports stand for two cells the narrowing leaves out wrongly: for the group, cell 1
		// and the second plugin's cell, which it selects; for the gate, the same two, which it
		// logs and rejects. Deleted cell 3 is skipped by default and adds none. Declaring Logging
		// turns the narrowing off, so nothing is left to report.
		const Case cases[] = {
			{ "a group whose narrowing leaves out what it selects", { .groups = { lyingGroup } }, { .filterByMusicType = { "MUSTown" } }, 2 },
			{ "the same group declared logging is not narrowed past", { .groups = { lyingGroup.Logging() } }, { .filterByMusicType = { "MUSTown" } }, 0 },
			{ "a gate that logs for the forms it rejects", { .gates = { quietlyLoggingGate } }, { .filterByCellsExcluded = { "x" } }, 2 },
			{ "declared, it narrows nothing", { .gates = { quietlyLoggingGate.Logging() } }, { .filterByCellsExcluded = { "x" } }, 0 },
		};
		for (const auto& c : cases) {
			g_reports.clear();
			CapturedLog log;
			// The patch does nothing, as the case is judged by the number of reports and not by
			// the cells selected.
			ProcessInstructions(std::vector<CellLine>{ c.line }, c.rules, [](const CellLine&, TestCell*) {});
			EXPECT_EQ(g_reports.size(), c.reports) << c.what;
		}
	}
}
}
}
