// The leveled list patcher: its instruction record, the entry array it edits,
// its changes and its five selections.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "leveledlist/entries.h"
#include "leveledlist/leveledlist.h"
#include "platform/game.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"

namespace unit_leveledlist_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(LeveledListInstruction, KeysAsTheLineWritesThem)
{
	using LEVELEDLIST::create_patch_instruction;
	auto r = create_patch_instruction("NOFILTERLL =  TRUE :Clear=true:removefromlls=A~<5:addToLLs=A~2~3, B:filterByLLs=none,X");
	// The key is found in another letter case and the value loses its blanks, but TRUE is stored
	// as written; deciding what counts as true is left to the patching step.
	EXPECT_EQ(r.noFilterLL, "TRUE");
	// noFilterLL and noFilterLLNPC share a beginning but never fill each other; the second line
	// checks the opposite direction.
	EXPECT_EQ(r.noFilterLLNPC, "none");
	// Unlike the list keys, clear is matched with its letter case, so "Clear=true" leaves it
	// unset.
	EXPECT_EQ(r.clear, "none");
	// The condition stays raw text here; patch splits the comparison from the number later.
	EXPECT_EQ(r.removeFromLLs, (TupleList{ { "A", "<5" } }));
	EXPECT_EQ(r.addToLLs, (TupleList{ { "A", "2", "3" }, { "B" } }));
	EXPECT_THAT(r.filterByLLs, ElementsAre("X"));

	auto npcs = create_patch_instruction("noFilterLLNPC=true:filterByLLNPCs=Skyrim.esm|1:clearFlags=false:calcUseAll=no");
	EXPECT_EQ(npcs.noFilterLLNPC, "true");
	EXPECT_EQ(npcs.noFilterLL, "none");
	EXPECT_THAT(npcs.filterByLLNPCs, ElementsAre("Skyrim.esm|1"));
	EXPECT_THAT(npcs.filterByLLs, IsEmpty());
	EXPECT_EQ(npcs.clearFlags, "false");
	EXPECT_EQ(npcs.calcUseAll, "no");
	// clearFlags must not be read as clear, or a line that only resets flags would empty the list.
	EXPECT_EQ(npcs.clear, "none");

	// "none" is dropped from value lists, not from tuples.
	auto lists = create_patch_instruction(
		"removeObjectsByKeyword=none,K:filterByEditorIdContains=none,b:formsToReplace=none~X");
	EXPECT_THAT(lists.removeObjectsByKeyword, ElementsAre("K"));
	EXPECT_THAT(lists.filterByEditorIdContains, ElementsAre("b"));
	EXPECT_EQ(lists.formsToReplace, (TupleList{ { "none", "X" } }));
	EXPECT_EQ(lists.chanceNone, "none");
	EXPECT_EQ(lists.chanceGlobal, "none");
}

namespace
{
	using LEVELEDLIST::Entries;

	// An entry without extra data, as the game data gives.
	RE::LEVELED_OBJECT Entry(RE::GameForm* form, std::uint16_t level, std::uint16_t count = 1)
	{
		return { .form = form, .count = count, .level = level, .itemExtra = nullptr };
	}

	// Shared fixture: one plugin, four ammo forms, a keyword and a global form. The case tables
	// name these forms by local ID, so the IDs below are part of the tests.
	class LeveledListTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x20, "KwDrop");
			for (std::uint32_t local : { 0x10U, 0x11U, 0x12U, 0x13U }) {
				// items_[i] gets local ID 0x10 + i; the tables rely on this when they pair an
				// entry with "Skyrim.esm|1i".
				items_.push_back(Add<RE::TESAmmo>("Skyrim.esm", local));
			}
			// Only items_[1], local ID 11, carries the keyword, so removal by keyword can hit
			// nothing else.
			RE::KeywordListInsert(*items_[1], keyword_);
			// chanceGlobal accepts this form for its type; the table also names ammo 10 there,
			// which is ignored.
			global_ = AddForm(std::make_unique<RE::GenericForm>(RE::FormType::Global), "Skyrim.esm", 0x30, "");
		}

		// A list holding the entries; its block says `blockCount` (default: as many).
		template <class List = RE::TESLevItem>
		List* ListOf(std::uint32_t local, const Entries& entries, std::uint64_t blockCount = 0)
		{
			auto* list = Add<List>("Skyrim.esm", local);
			if (!entries.empty()) {
				// A blockCount above the number of entries makes the next write-back differ in
				// length from the block. That forces an allocation, which the failure cases need.
				list->entries = RE::LeveledEntriesAllocate(blockCount ? blockCount : entries.size());
				std::copy(entries.begin(), entries.end(), list->entries);
				list->numEntries = static_cast<std::uint8_t>(entries.size());
			}
			return list;
		}

		// Each entry the list uses as local ID, level and count, and its extra
		// data where it has any: an entry the patch adds is born without.
		static std::vector<std::string> Describe(const RE::LeveledListComponent& list)
		{
			std::vector<std::string> out;
			// The loop follows the list's own count, not the block's. With 255 entries the 8-bit
			// index still ends, since 255 is the first value not below the count.
			for (std::uint8_t i = 0; i < list.numEntries; ++i) {
				const auto& e = list.entries[i];
				// The mask drops the top byte, the load-order part, leaving the local ID. An entry
				// without a form prints 0.
				out.push_back(fmt::format("{:X} L{} C{}{}", e.form ? e.form->formID & 0xFFFFFF : 0, e.level, e.count, e.itemExtra ? " extra" : ""));
			}
			return out;
		}

		std::vector<RE::TESAmmo*> items_;
		RE::BGSKeyword* keyword_ = nullptr;
		RE::GameForm* global_ = nullptr;
	};
}

TEST_F(LeveledListTest, EntryArrayReadWriteClearAndSort)
{
	auto* a = items_[0];
	// The block says 5, the list 3: three are read. The block says 2, the list 3: never past the block.
	auto* shorter = ListOf(0x100, { Entry(a, 1), Entry(a, 2), Entry(a, 3) }, 5);
	EXPECT_EQ(LEVELEDLIST::readEntries(shorter).size(), 3U);
	auto* longer = ListOf(0x101, { Entry(a, 1), Entry(a, 2) });
	// The count is raised by hand, because ListOf would never claim more entries than it copied.
	longer->numEntries = 3;
	EXPECT_EQ(LEVELEDLIST::readEntries(longer).size(), 2U);
	EXPECT_THAT(LEVELEDLIST::readEntries(nullptr), IsEmpty());

	// The same length reuses the block; another length replaces and releases it.
	auto* list = ListOf(0x102, { Entry(a, 10), Entry(a, 1) });
	auto* block = list->entries;
	Entries entries = LEVELEDLIST::readEntries(list);
	// Sorting works on the copy; the list sees the new order only through writeEntries.
	LEVELEDLIST::sortEntriesByLevel(entries);
	ASSERT_TRUE(LEVELEDLIST::writeEntries(list, entries));
	EXPECT_EQ(list->entries, block);
	EXPECT_THAT(Describe(*list), ElementsAre("10 L1 C1", "10 L10 C1"));
	// The baseline is taken while the list owns one block. Growing from 2 to 3 entries allocates a
	// block and must free the old one, so the number of live blocks ends unchanged.
	const auto live = platform::heap::LiveBlocks();
	entries.push_back(Entry(a, 5));
	ASSERT_TRUE(LEVELEDLIST::writeEntries(list, entries));
	EXPECT_NE(list->entries, block);
	EXPECT_EQ(platform::heap::LiveBlocks(), live);
	EXPECT_EQ(RE::LeveledEntriesCount(list->entries), 3U);
	EXPECT_EQ(list->numEntries, 3U);

	// An empty vector leaves the entries; clearing drops them.
	EXPECT_TRUE(LEVELEDLIST::writeEntries(list, {}));
	// The write reports success yet keeps all three entries, so a caller that wants an empty list
	// has to call clearEntries.
	EXPECT_EQ(list->numEntries, 3U);
	LEVELEDLIST::clearEntries(list);
	EXPECT_EQ(list->entries, nullptr);
	EXPECT_EQ(list->numEntries, 0U);

	// A list without entries gets its first block; a heap without one leaves it empty.
	platform::heap::SetExhausted(true);
	// The failed write returns false and must not leave a count without a block.
	EXPECT_FALSE(LEVELEDLIST::writeEntries(list, { Entry(a, 1) }));
	platform::heap::SetExhausted(false);
	EXPECT_EQ(list->entries, nullptr);
	EXPECT_TRUE(LEVELEDLIST::writeEntries(list, { Entry(a, 1) }));
	EXPECT_THAT(Describe(*list), ElementsAre("10 L1 C1"));

	// More entries than the 8-bit count can tell: the list keeps its own.
	EXPECT_FALSE(LEVELEDLIST::writeEntries(list, Entries(256, Entry(a, 2))));
	EXPECT_THAT(Describe(*list), ElementsAre("10 L1 C1"));
	EXPECT_TRUE(LEVELEDLIST::writeEntries(list, Entries(255, Entry(a, 2))));
	EXPECT_EQ(list->numEntries, 255U);

	Entries levels{ Entry(a, 10), Entry(a, 1), Entry(a, 5), Entry(items_[1], 1) };
	LEVELEDLIST::sortEntriesByLevel(levels);
	std::vector<std::uint16_t> sorted;
	for (const auto& e : levels) {
		sorted.push_back(e.level);
	}
	// Only levels are compared, so the order of the two level 1 entries is left open.
	EXPECT_THAT(sorted, ElementsAre(1, 1, 5, 10));
}

TEST_F(LeveledListTest, ChangesInTheirOrder)
{
	struct Case
	{
		const char* line;
		Entries entries;  // of the list before (forms by index into items_)
		std::vector<std::string> after;
		std::vector<std::string> lines;  // X: the list's FormID; debug lines unless "level|" begins them
		std::uint64_t blockCount = 0;      // of the list's block, when it says more than its entries
		std::uint64_t failAllocation = 0;  // the allocation of the patch that gets no block (1: the first)
	};
	auto* a = items_[0];
	auto* b = items_[1];
	auto* c = items_[2];
	// Form 10 appears twice, with level 1 count 3 and level 5 count 2, so a condition can take one
	// entry and leave the other: "<5" hits the first, "5" the second.
	const Entries abc{ Entry(a, 1, 3), Entry(b, 5, 1), Entry(a, 5, 2), Entry(c, 10, 1) };
	// Each line is patched into a fresh list. Changes run in a fixed order, not the line's: the
	// global is set before chanceNone although written after it, and replacing 10 by 13 comes
	// early enough for addOnceToLLs to find 13 present. Added entries are sorted in, so level 2
	// precedes level 7. Multiplied counts round half up: 3 times 0.5 gives 2, and 1 times 0.5
	// gives 1. Wrapped values follow the same way: 65537 keeps 1, -1 becomes 65535, and 200
	// becomes 200 - 256 = -56.
	const Case cases[] = {
		{ "formsToReplace=Skyrim.esm|10~Skyrim.esm|13:addOnceToLLs=Skyrim.esm|13", abc,
			{ "13 L1 C3", "11 L5 C1", "13 L5 C2", "12 L10 C1" },
			{ "leveled Lists X all forms of 00000010 have been replaced by 00000013. Total replaced: 2",
				"leveled Lists X Form 00000013 already exists" } },
		{ "formsToReplace=Skyrim.esm|10~Skyrim.esm|13", {}, {}, { "leveled Lists X is now empty" } },
		{ "formsToReplace=Skyrim.esm|10,Skyrim.esm|10~nothing", abc, { "10 L1 C3", "11 L5 C1", "10 L5 C2", "12 L10 C1" }, {} },
		{ "removeFromLLs=Skyrim.esm|10", abc, { "11 L5 C1", "12 L10 C1" }, { "leveled Lists X removed all Forms 00000010" } },
		{ "removeFromLLs=Skyrim.esm|10~<5", abc, { "11 L5 C1", "10 L5 C2", "12 L10 C1" },
			{ "leveled Lists X level < 5 removed Form 00000010" } },
		{ "removeFromLLs=Skyrim.esm|10~5", abc, { "10 L1 C3", "11 L5 C1", "12 L10 C1" },
			{ "leveled Lists X level == 5 removed Form 00000010" } },
		// Either condition removes; a condition that names no comparison is none.
		{ "removeFromLLs=Skyrim.esm|10~5~>2", abc, { "11 L5 C1", "12 L10 C1" },
			{ "leveled Lists X level == 5 removed Form 00000010", "leveled Lists X count > 2 removed Form 00000010" } },
		{ "removeFromLLs==Skyrim.esm|10~high~<=2", abc, { "10 L1 C3", "11 L5 C1", "12 L10 C1" },
			{ "leveled Lists X count <= 2 removed Form 00000010" } },
		// The value's text up to its first '=' is dropped: a second '=' keeps the condition.
		{ "removeFromLLs=Skyrim.esm|10~>=5", abc, { "10 L1 C3", "11 L5 C1", "10 L5 C2", "12 L10 C1" },
			{ "Form not found 5, skipping." } },
		{ "removeFromLLs==Skyrim.esm|10~>=5", abc, { "10 L1 C3", "11 L5 C1", "12 L10 C1" },
			{ "leveled Lists X level >= 5 removed Form 00000010" } },
		// A part that is neither a comparison nor all digits is no condition: the form's entries go whole.
		{ "removeFromLLs==Skyrim.esm|10~=5", abc, { "11 L5 C1", "12 L10 C1" }, { "leveled Lists X removed all Forms 00000010" } },
		{ "removeFromLLs=Skyrim.esm|10~x5,Skyrim.esm|11~5abc,Skyrim.esm|12~-5", abc, {},
			{ "leveled Lists X removed all Forms 00000010", "leveled Lists X removed all Forms 00000011",
				"leveled Lists X removed all Forms 00000012", "leveled Lists X is now empty" } },
		// A number the conversion cannot read skips that condition, and the form is not removed whole.
		{ "removeFromLLs=Skyrim.esm|10~99999999999", abc, { "10 L1 C3", "11 L5 C1", "10 L5 C2", "12 L10 C1" }, {} },
		{ "removeFromLLs=Skyrim.esm|10,Skyrim.esm|11,Skyrim.esm|12", abc, {},
			{ "leveled Lists X removed all Forms 00000010", "leveled Lists X removed all Forms 00000011",
				"leveled Lists X removed all Forms 00000012", "leveled Lists X is now empty" } },
		// Keyword removal keeps the order of the rest.
		{ "removeObjectsByKeyword=KwDrop,Skyrim.esm|10", { Entry(c, 10), Entry(b, 5), Entry(a, 1) }, { "12 L10 C1", "10 L1 C1" },
			{ "leveled Lists X removed item 00000011 with keyword 00000020 KwDrop " } },
		{ "clear=True", abc, { "10 L1 C3", "11 L5 C1", "10 L5 C2", "12 L10 C1" }, {} },
		{ "clear=true:addToLLs=Skyrim.esm|12~7,Skyrim.esm|11~2~4", abc, { "11 L2 C4", "12 L7 C1" },
			{ "leveled lists X cleared", "leveled Lists X added Form 00000012", "leveled Lists X added Form 00000011" } },
		{ "addToLLs=Skyrim.esm|12,Skyrim.esm|12,Missing~1~1,Skyrim.esm|13~x", {}, { "12 L1 C1", "12 L1 C1" },
			{ "leveled Lists X added Form 00000012", "leveled Lists X added Form 00000012", "critical|leveled Lists X Form not found: Missing" } },
		// Out-of-range levels and counts keep their low 16 bits, as the other patchers' fields do.
		{ "addToLLs=Skyrim.esm|12~65537~-1", {}, { "12 L1 C65535" }, { "leveled Lists X added Form 00000012" } },
		{ "addToLLs=Skyrim.esm|12:addOnceToLLs=Skyrim.esm|12,Skyrim.esm|13~3,Skyrim.esm|13", {}, { "12 L1 C1", "13 L3 C1" },
			{ "leveled Lists X added Form 00000012", "leveled Lists X Form 00000012 already exists",
				"leveled Lists X added once Form 00000013", "leveled Lists X Form 00000013 already exists" } },
		{ "chanceNone=25:chanceGlobal=Skyrim.esm|30", {}, {},
			{ "leveled lists X added global variable chance 00000030", "leveled Lists X set chance of none to 25" } },
		{ "chanceGlobal=NULL:chanceNone=x", {}, {}, { "leveled lists X removed global variable chance" } },
		// Outside -128..127 the low 8 bits are kept, and the line shows them as stored.
		{ "chanceNone=200", {}, {}, { "leveled Lists X set chance of none to -56" } },
		{ "chanceNone=-129", {}, {}, { "leveled Lists X set chance of none to 127" } },
		{ "chanceGlobal=Skyrim.esm|10", {}, {}, {} },
		{ "objectMultCount=Skyrim.esm|10~0.5", { Entry(a, 1, 3), Entry(a, 2, 1) }, { "10 L1 C2", "10 L2 C1" },
			{ "leveled Lists X all matching forms of 00000010 have their count multiplied by 0.5. Total changes: 2" } },
		{ "objectMultCount=Skyrim.esm|10~0,Skyrim.esm|11~2,Skyrim.esm|10", { Entry(a, 1, 3) }, { "10 L1 C0" },
			{ "leveled Lists X all matching forms of 00000010 have their count multiplied by 0. Total changes: 1" } },
		{ "objectMultCount=Skyrim.esm|10~2", {}, {}, {} },
		// A write-back without a block changes nothing and says nothing; the later pair works on the list as it stayed.
		{ "formsToReplace=Skyrim.esm|10~Skyrim.esm|13,Skyrim.esm|11~Skyrim.esm|13", { Entry(a, 1), Entry(b, 2), Entry(c, 3) },
			{ "10 L1 C1", "13 L2 C1", "12 L3 C1" }, { "leveled Lists X all forms of 00000011 have been replaced by 00000013. Total replaced: 1" }, 5,
			1 },
		{ "objectMultCount=Skyrim.esm|10~2,Skyrim.esm|11~3", { Entry(a, 1), Entry(b, 2), Entry(c, 3) }, { "10 L1 C1", "11 L2 C3", "12 L3 C1" },
			{ "leveled Lists X all matching forms of 00000011 have their count multiplied by 3. Total changes: 1" }, 5, 1 },
	};
	std::uint32_t local = 0x800;
	for (const auto& t : cases) {
		// The ID is raised first, so lists start at 801 and no case sees the entries of another.
		auto* list = ListOf(++local, t.entries, t.blockCount);
		// With true, captured messages carry their level as a prefix, which the expected lines
		// below are built to match.
		CapturedLog log(true);
		// Armed only after ListOf has made its own allocation, so the count starts with the patch.
		// In the last two cases the block says 5 for 3 entries: the first pair needs a new block
		// and fails, and the second gets one.
		platform::heap::FailAllocation(t.failAllocation);
		LEVELEDLIST::patch(LEVELEDLIST::create_patch_instruction(t.line), list);
		// Switched off before the checks, so the setting cannot reach the next case's list.
		platform::heap::FailAllocation(0);
		EXPECT_EQ(Describe(*list), t.after) << t.line;
		std::vector<std::string> expected;
		for (auto line : t.lines) {
			// The blanks around X keep an X inside a word from being taken; at + 1 skips the
			// leading blank. Messages that name no list pass through unchanged.
			if (const auto at = line.find(" X "); at != std::string::npos) {
				line.replace(at + 1, 1, fmt::format("{:08X}", list->formID));
			}
			// A bar counts as a level prefix only when it stands before the first blank, as in
			// "critical|leveled". A bar later in the message is ordinary text, and the line is
			// still given "debug|".
			if (const auto bar = line.find('|'); bar == std::string::npos || line.find(' ') < bar) {
				line.insert(0, "debug|");
			}
			expected.push_back(line);
		}
		// The whole log is compared in order, so cases with no lines also check that nothing was
		// reported.
		EXPECT_EQ(log.Take(), expected) << t.line;
		// Describe would show an empty list even if a block were still attached, so the pointer is
		// checked as well.
		if (t.after.empty()) {
			EXPECT_EQ(list->entries, nullptr) << t.line;
		}
	}
}

TEST_F(LeveledListTest, FlagsChanceAndTheLastKeyWins)
{
	struct Case
	{
		const char* line;
		std::uint8_t flags;
	};
	// An applied key replaces the flags instead of adding a bit: from 7, calcEachItem=yes leaves
	// exactly 2, and clearFlags after two other keys leaves 0. TRUE and 1 are not recognized, so
	// the first leaves 7 as it was and the second lets the earlier calcForLevel=yes stand.
	const Case cases[] = {
		{ "calcForLevel=true:calcUseAll=false", 4 },
		{ "calcForLevel=true:calcUseAll=false:clearFlags=no", 0 },
		{ "calcEachItem=yes", 2 },
		{ "calcLevelAndEachItem=true", 3 },
		{ "calcForLevel=TRUE", 7 },
		{ "calcForLevel=yes:calcEachItem=1", 1 },
	};
	for (const auto& c : cases) {
		// The local ID is built from the expected flags, so each case needs a flags value of its
		// own; a repeated one would reuse an ID.
		auto* list = ListOf<RE::TESLevCharacter>(0x900 + c.flags, {});
		// Starting with all three low bits set makes a bit that should have been cleared visible.
		list->llFlags = 7;
		LEVELEDLIST::patch(LEVELEDLIST::create_patch_instruction(c.line), list);
		EXPECT_EQ(list->llFlags, c.flags) << c.line;
	}
	auto* list = ListOf(0x950, {});
	CapturedLog log;
	LEVELEDLIST::patch(LEVELEDLIST::create_patch_instruction("calcLevelAndEachItem=true:chanceNone=-1"), list);
	// chanceNone is signed, so -1 stays -1 and is not read as 255.
	EXPECT_EQ(list->chanceNone, -1);
	// The flags are reported before the chance.
	EXPECT_THAT(log.Take(),
		ElementsAre(fmt::format("leveled lists {:08X} set to  Calculate from all levels <= players level and for each item in count", list->formID),
			fmt::format("leveled Lists {:08X} set chance of none to -1", list->formID)));
}

TEST_F(LeveledListTest, AListThatWouldOutgrowItsCountKeepsItsEntries)
{
	// 250 entries plus the 6 added below make 256, one more than the count can hold.
	Entries full(250, Entry(items_[0], 1));
	auto* list = ListOf(0xA00, full);
	std::string line = "addToLLs=";
	for (int i = 0; i < 6; ++i) {
		// The trailing comma adds no seventh entry; the message at the end says 256.
		line += "Skyrim.esm|11,";
	}
	CapturedLog log;
	LEVELEDLIST::patch(LEVELEDLIST::create_patch_instruction(line), list);
	EXPECT_EQ(list->numEntries, 250U);
	// Count and block are checked separately: a refused write must have replaced neither.
	EXPECT_EQ(RE::LeveledEntriesCount(list->entries), 250U);
	const auto lines = log.Take();
	// An assertion that stops the test, because back() on an empty vector is undefined.
	ASSERT_FALSE(lines.empty());
	// The refusal is the last line logged, since the size is judged only once all additions have
	// been collected.
	EXPECT_EQ(lines.back(), fmt::format("leveled Lists {:08X} would hold 256 entries, more than the 255 a list can hold: entries left unchanged",
								list->formID));
}

namespace
{
	// Adds lists with editor IDs on top of the shared forms, so that whole selections can be run
	// instead of a single patch.
	class LeveledListSelectionTest : public LeveledListTest
	{
	protected:
		void SetUp() override
		{
			LeveledListTest::SetUp();
			platform::LoadEditorIDProviderModule();
			// 120 and 121 entries lie on both sides of the size guard: the first list is patched,
			// the second is skipped as too huge.
			AddList<RE::TESLevItem>(0x120, "LItemSmall", 120);
			AddList<RE::TESLevItem>(0x121, "LItemHuge", 121);
			// Added before 205 although its ID is higher. The expected results name 221 first, so
			// the walk follows the order of adding, not of IDs.
			AddList<RE::TESLevCharacter>(0x221, "LCharHuge", 121);
			AddList<RE::TESLevCharacter>(0x205, "LCharSmall", 5);
			auto* deleted = AddList<RE::TESLevItem>(0x122, "LItemGone", 1);
			// A deleted list is still selected: the table expects 122 to be patched both when
			// named and when all lists are taken.
			deleted->formFlags |= RE::GameForm::kDeleted;
		}

		template <class List>
		List* AddList(std::uint32_t local, const std::string& editorID, std::size_t entries)
		{
			auto* list = Add<List>("Skyrim.esm", local, editorID);
			list->entries = RE::LeveledEntriesAllocate(entries);
			for (std::size_t i = 0; i < entries; ++i) {
				// All entries are alike, because only their number matters to the selections.
				list->entries[i] = Entry(items_[0], 1);
			}
			list->numEntries = static_cast<std::uint8_t>(entries);
			return list;
		}

		// The lists patched (by their chance-of-none line) and the size-guard lines, as local IDs.
		std::vector<std::string> Run(const std::string& line)
		{
			CapturedLog log;
			// The added chanceNone makes each patch of a list log one recognizable line. A list
			// reached by two selections is therefore reported twice.
			LEVELEDLIST::process_patch_instructions({ LEVELEDLIST::create_patch_instruction(line + ":chanceNone=1") });
			std::vector<std::string> out;
			for (const auto& message : log.Take()) {
				RE::FormID id = 0;
				// sscanf returns 1 once the number is read, whatever words follow. The capital in
				// "Lists" separates a patch from a skip, so lines given to Run should contain no
				// other change that logs "leveled Lists" with an ID.
				if (std::sscanf(message.c_str(), "leveled Lists %X set chance of none", &id) == 1) {
					out.push_back(fmt::format("patched {:X}", id & 0xFFFFFF));
				} else if (std::sscanf(message.c_str(), "leveled lists %X skipped. Too huge", &id) == 1) {
					out.push_back(fmt::format("too big {:X}", id & 0xFFFFFF));
				}
			}
			return out;
		}
	};
}

TEST_F(LeveledListSelectionTest, FiveSelectionsInOrder)
{
	struct Case
	{
		const char* line;
		std::vector<std::string> out;
	};
	// Naming 221 through filterByLLNPCs patches it despite its size, while filterByLLs and both
	// noFilter keys apply the guard. The editor ID selection walks item lists only and reports a
	// huge list before comparing its ID: excluding "Small" selects nothing, yet 121 appears. A
	// blank text is contained in every ID, so a blank exclusion drops them all. The last case
	// fixes the order: filterByLLs, filterByLLNPCs, noFilterLL, editor IDs, noFilterLLNPC.
	const Case cases[] = {
		{ "filterByLLs=Skyrim.esm|120,Skyrim.esm|121,Skyrim.esm|122", { "patched 120", "too big 121", "patched 122" } },
		{ "filterByLLNPCs=Skyrim.esm|221", { "patched 221" } },
		{ "filterByLLs=Skyrim.esm|205:filterByLLNPCs=Skyrim.esm|120", {} },
		{ "noFilterLLNPC=True", { "too big 221", "patched 205" } },
		{ "noFilterLL=yes", {} },
		{ "noFilterLL=TRUE", { "patched 120", "too big 121", "patched 122" } },
		{ "filterByLLs=Skyrim.esm|120:noFilterLL=true", { "patched 120", "patched 120", "too big 121", "patched 122" } },
		{ "filterByEditorIdContains=ITEM:filterByEditorIdContainsOr=small,gone", { "patched 120", "too big 121", "patched 122" } },
		{ "filterByEditorIdContainsExcluded=Small", { "too big 121" } },
		{ "filterByEditorIdContains= :filterByEditorIdContainsExcluded=gone", { "patched 120", "too big 121" } },
		{ "filterByEditorIdContainsOr=litem:filterByEditorIdContainsExcluded= ", { "too big 121" } },
		// Every selection, in its order.
		{ "noFilterLLNPC=true:filterByEditorIdContains=Small:noFilterLL=true:filterByLLNPCs=Skyrim.esm|205:filterByLLs=Skyrim.esm|122",
			{ "patched 122", "patched 205", "patched 120", "too big 121", "patched 122", "patched 120", "too big 121", "too big 221",
				"patched 205" } },
	};
	for (const auto& c : cases) {
		// The lists stay the same from case to case; that works because a repeated chanceNone=1 is
		// logged again.
		EXPECT_EQ(Run(c.line), c.out) << c.line;
	}
}
}
}
