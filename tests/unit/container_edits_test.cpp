// The inventory edits (multiply, remove by count, clear, remove by object or
// keyword, replace), their heap failures, and the inventory blocks with the
// texts of the NPC, container and recipe patches.
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>

#include "RE/Container.h"
#include "RE/Forms.h"
#include "RE/LeveledLists.h"
#include "RE/Magic.h"
#include "RE/NPC.h"
#include "RE/Weapon.h"
#include "platform/game.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "utility/changing/container_edits.h"
#include "utility/changing/inventory_blocks.h"

namespace unit_container_edits_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	// Fixture for the edits and the blocks. List builds a game-heap inventory from a short text
	// and Text writes one back in the same form, so a test states the inventory before and after
	// as two strings. A form that a list should mention needs an entry in names_, because both
	// directions look it up there.
	class ContainerEditsTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			keyword = Add<RE::BGSKeyword>("Skyrim.esm", 0x10, "WeapMaterialIron");
			unused = Add<RE::BGSKeyword>("Skyrim.esm", 0x11, "VendorItemGem");
			sword = Add<RE::TESObjectWEAP>("Skyrim.esm", 0x20);
			arrow = Add<RE::TESAmmo>("Skyrim.esm", 0x21);
			book = AddForm(platform::MakeForm(RE::FormType::Book), "Skyrim.esm", 0x22, {});
			leveled = Add<RE::TESLevItem>("Skyrim.esm", 0x23);
			// Sword and book carry the keyword, arrow and leveled do not, and nothing carries the
			// one named unused. The keyword rows below depend on exactly this split.
			ASSERT_TRUE(RE::KeywordListInsert(*sword, keyword));
			ASSERT_TRUE(RE::KeywordListInsert(*RE::FormKeywordList(book), keyword));
			// The key is the form's address, not its FormID, so a second form with the sword's
			// FormID would be printed as "other" and not as "sword".
			names_ = { { sword, "sword" }, { arrow, "arrow" }, { book, "book" }, { leveled, "leveled" } };
		}

		// A list written as "sword 3, -, ? 2": an entry is an object's name and
		// its count, "-" an empty slot, "?" an entry without object. "" is a
		// list without array.
		RE::TESContainer List(const std::string& text)
		{
			// The text is cut at the commas and each piece is read with >>, which skips the blank
			// after a comma. "sword 3, -, ? 2" gives the pieces "sword 3", " -" and " ? 2", thus
			// an entry, a null slot and an entry with count 2 but no object. An empty text gives
			// no piece at all.
			std::vector<RE::ContainerObject*> slots;
			std::istringstream in(text);
			for (std::string item; std::getline(in, item, ',');) {
				std::istringstream parts(item);
				std::string name;
				std::int32_t count = 0;
				parts >> name >> count;
				if (name == "-") {
					slots.push_back(nullptr);
					continue;
				}
				RE::GameForm* object = nullptr;
				for (const auto& [form, formName] : names_) {
					if (formName == name) {
						object = form;
					}
				}
				// A name that names_ does not know fails the test here, so a typing error in a
				// table can't pass as an entry without object. "?" is the one name that may leave
				// the object null.
				EXPECT_TRUE(object || name == "?") << name;
				slots.push_back(RE::ContainerEntryMake(object, count));
			}
			RE::TESContainer list;
			if (!slots.empty()) {
				// The array comes from the game heap because the tests later ask that heap whether
				// the block is live and how large it is. It gets exactly one pointer per slot.
				list.containerObjects = static_cast<RE::ContainerObject**>(RE::GameHeapAllocateZeroed(sizeof(void*) * slots.size()));
				std::copy(slots.begin(), slots.end(), list.containerObjects);
				list.numContainerObjects = static_cast<std::uint32_t>(slots.size());
			}
			return list;
		}

		// The reverse of List. An empty list gives "" whether or not it has an array, so a test
		// that cares about the array must check the pointer itself.
		std::string Text(const RE::TESContainer& list)
		{
			std::string text;
			for (std::uint32_t i = 0; i < list.numContainerObjects; ++i) {
				const auto* entry = list.containerObjects[i];
				text += i ? ", " : "";
				if (!entry) {
					text += "-";
				} else {
					// The lookup is also made for a null object; it finds nothing then, and the
					// line below tests the object before it uses the result.
					const auto name = names_.find(entry->obj);
					text += (entry->obj ? (name == names_.end() ? "other" : name->second) : "?") + " " + std::to_string(entry->count);
				}
			}
			return text;
		}

		RE::BGSKeyword* keyword = nullptr;
		RE::BGSKeyword* unused = nullptr;
		RE::TESObjectWEAP* sword = nullptr;
		RE::TESAmmo* arrow = nullptr;
		RE::GameForm* book = nullptr;
		RE::TESLevItem* leveled = nullptr;

	private:
		std::map<RE::GameForm*, std::string> names_;
	};

	// Copies the pointers in the slots, not the entries behind them. Two results are equal when
	// the same entries stand in the same order, even if a count inside an entry has changed. A
	// list without array gives an empty vector, as null plus 0 is a valid end.
	std::vector<RE::ContainerObject*> Slots(const RE::TESContainer& list)
	{
		return { list.containerObjects, list.containerObjects + list.numContainerObjects };
	}
}

// Runs one table of edits on fresh lists. Beyond the result and the text, each row is checked for
// what happens to memory: whether the list got a new array, that the old blocks stay live, and
// that the entries left are the old ones.
TEST_F(ContainerEditsTest, EachEditOnItsEdgeCases)
{
	using Edit = std::function<std::int32_t(RE::TESContainer&, bool*)>;
	// It has another address than the sword but an equal FormID. The row that multiplies by it
	// turns "sword 2" into "sword 4", which a comparison of pointers would not do.
	RE::TESObjectWEAP twin;  // not in the game, with the sword's FormID
	twin.formID = sword->formID;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	const auto multiply = [](const RE::TESBoundObject* object, float by) -> Edit {
		// The capture must be by value: the edit is stored in the table and runs after this outer
		// lambda has returned and its parameters are gone.
		return [=](RE::TESContainer& list, bool* noBlock) { return ContainerMultiplyCount(list, object, by, noBlock); };
	};
	const auto byCount = [](const RE::GameForm* object, std::int32_t count) -> Edit {
		// The edits that return a bool are mapped to 1 and 0, so the table can hold one kind of
		// function and one kind of result.
		return [=](RE::TESContainer& list, bool* noBlock) { return ContainerRemoveByCount(list, object, count, noBlock) ? 1 : 0; };
	};
	const Edit clear = [](RE::TESContainer& list, bool* noBlock) { return ContainerClear(list, noBlock) ? 1 : 0; };
	const auto removeObject = [](const RE::GameForm* object) -> Edit {
		return [=](RE::TESContainer& list, bool* noBlock) { return ContainerRemoveObject(list, object, noBlock); };
	};
	const auto byKeyword = [](const RE::GameForm* form) -> Edit {
		return [=](RE::TESContainer& list, bool* noBlock) { return ContainerRemoveByKeyword(list, form, noBlock); };
	};
	const auto replace = [](const RE::GameForm* from, RE::TESBoundObject* to) -> Edit {
		// ContainerReplaceObject takes no flag for a failed allocation, as it swaps the object
		// inside the entries and keeps the array. The flag passed in stays untouched, and the
		// replace rows, with rebuilt false, don't look at it.
		return [=](RE::TESContainer& list, bool*) { return ContainerReplaceObject(list, from, to) ? 1 : 0; };
	};
	struct Case
	{
		const char* what;
		const char* before;
		Edit edit;
		// The meaning depends on the edit. Multiply counts the entries it changed, so swords 3 and
		// 2 give 2. The removals only tell whether something went: taking two swords out still
		// gives 1.
		std::int32_t result;
		const char* after;
		// True when the edit must leave the list with another array than before. This is separate
		// from the result: a multiply that matches nothing returns 0 and still rebuilds, while a
		// removal by count without a match keeps the array.
		bool rebuilt;
	};
	// Products are rounded towards plus infinity: 3 x 1.5 = 4.5 becomes 5, and 3 x -1.5 = -4.5
	// becomes -4. With 2000000000 x 2 = 4000000000 the product passes the 32-bit limit of
	// 2147483647, so that entry keeps its count while the sword 3 beside it becomes 6 and the
	// result is 1. Removal by count takes one entry, the first whose count is equal, and closes
	// the gap.
	const Case cases[] = {
		{ "x1.5 rounds each entry of the object up", "sword 3, -, arrow 2, sword 2, ? 4", multiply(sword, 1.5F), 2, "sword 5, -, arrow 2, sword 3, ? 4", true },
		{ "x0 keeps the entries, at 0", "sword 3, arrow 1", multiply(sword, 0.0F), 1, "sword 0, arrow 1", true },
		{ "x2 without a match still rebuilds", "arrow 2", multiply(sword, 2.0F), 0, "arrow 2", true },
		{ "x2 matches by FormID", "sword 2", multiply(&twin, 2.0F), 1, "sword 4", true },
		{ "x-1.5 goes negative", "sword 3", multiply(sword, -1.5F), 1, "sword -4", true },
		{ "a product beyond 32 bits leaves the count", "sword 2000000000, sword 3, sword -2000000000", multiply(sword, 2.0F), 1,
			"sword 2000000000, sword 6, sword -2000000000", true },
		{ "a NaN product leaves the count", "sword 3, sword 0", multiply(sword, nan), 0, "sword 3, sword 0", true },
		{ "0 x inf is NaN", "sword 0", multiply(sword, inf), 0, "sword 0", true },
		{ "x2 on a list without array", "", multiply(sword, 2.0F), 0, "", true },

		{ "by count wants the exact count", "sword 2", byCount(sword, 1), 0, "sword 2", false },
		{ "by count takes the first of two", "sword 1, -, sword 1, ? 1", byCount(sword, 1), 1, "-, sword 1, ? 1", true },
		{ "by count leaves an empty list", "sword 1", byCount(sword, 1), 1, "", true },
		{ "by count without array", "", byCount(sword, 1), 0, "", false },
		{ "by count never takes an entry without object", "? 1", byCount(nullptr, 1), 0, "? 1", false },

		{ "clear on an empty list", "", clear, 1, "", true },
		{ "clear takes empty slots too", "-, sword 1, ? 2", clear, 1, "", true },

		{ "remove object takes every entry of it", "sword 1, -, arrow 2, sword 3, ? 1", removeObject(sword), 1, "-, arrow 2, ? 1", true },
		{ "remove object without a match rebuilds", "arrow 2", removeObject(sword), 0, "arrow 2", true },
		{ "remove null takes no entry without object", "? 1, -", removeObject(nullptr), 0, "? 1, -", true },

		{ "by keyword: carriers go, a leveled list stays", "sword 1, leveled 1, book 2, arrow 3, -, ? 1", byKeyword(keyword), 1,
			"leveled 1, arrow 3, -, ? 1", true },
		{ "by keyword: no form is carried as a keyword but keywords", "sword 1, book 1", byKeyword(sword), 0, "sword 1, book 1", true },
		{ "by keyword nobody carries", "sword 1", byKeyword(unused), 0, "sword 1", true },

		{ "replace by the same form", "sword 1", replace(sword, sword), 0, "sword 1", false },
		{ "replace each entry, merging none", "sword 1, -, arrow 2, sword 3, ? 1", replace(sword, arrow), 1, "arrow 1, -, arrow 2, arrow 3, ? 1", false },
		{ "replace without a match", "arrow 1", replace(sword, book), 0, "arrow 1", false },
		{ "replace from null", "? 1", replace(nullptr, arrow), 0, "? 1", false },
		{ "replace by null", "sword 1", replace(sword, nullptr), 0, "sword 1", false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		auto list = List(c.before);
		// Taken before the edit, since a rebuilt list no longer points to the entries it dropped,
		// and these are needed for the checks at the end of the loop.
		const auto before = Slots(list);
		const auto* array = list.containerObjects;
		// Starts as true so that a rebuilding edit has to write false into it; an edit that forgot
		// the flag would fail the check below.
		bool noBlock = true;
		EXPECT_EQ(c.edit(list, &noBlock), c.result);
		EXPECT_EQ(Text(list), c.after);
		// Comparing addresses is enough to detect a new array because the old one is not released:
		// the heap can't hand out the address of a block that is still live.
		EXPECT_EQ(list.containerObjects != array, c.rebuilt);
		if (c.rebuilt) {
			// A new array of exactly the slots left.
			EXPECT_FALSE(noBlock);
			// Even a list with no slots left gets a real array. After a clear the pointer is not
			// null and the size asked for below is 0 bytes.
			ASSERT_NE(list.containerObjects, nullptr);
			EXPECT_TRUE(platform::heap::IsLiveBlock(list.containerObjects));
			EXPECT_EQ(platform::heap::BlockSize(list.containerObjects), sizeof(void*) * list.numContainerObjects);
		}
		// Nothing released, no entry copied.
		if (array) {
			EXPECT_TRUE(platform::heap::IsLiveBlock(array));
		}
		// The entries from before the edit are checked, so the removed ones count too. An edit
		// that freed what it took out would fail here.
		for (const auto* entry : before) {
			EXPECT_TRUE(!entry || platform::heap::IsLiveBlock(entry));
		}
		// The entries left must be found in the old set by address. A new count or a new object is
		// therefore written into the existing entry, and code that holds a pointer to an entry
		// sees the change.
		for (const auto* entry : Slots(list)) {
			EXPECT_TRUE(!entry || std::find(before.begin(), before.end(), entry) != before.end()) << "an entry was copied";
		}
	}
}

// Makes a form of each listed type and puts it in an entry that belongs to no list. Types in the
// first group have a keyword list that can be filled; for those in the second FormKeywordList
// returns null, and the entry then carries nothing.
TEST_F(ContainerEditsTest, AnEntryCarriesAKeywordOnlyThroughItsTypesKeywordList)
{
	using Type = RE::FormType;
	const Type withKeywords[] = { Type::Race, Type::MagicEffect, Type::Enchantment, Type::Spell, Type::Scroll, Type::Activator,
		Type::TalkingActivator, Type::Armor, Type::Book, Type::Ingredient, Type::Misc, Type::Apparatus, Type::Flora, Type::Furniture,
		Type::Weapon, Type::Ammo, Type::NPC, Type::KeyMaster, Type::AlchemyItem, Type::SoulGem, Type::Location };
	const Type without[] = { Type::Keyword, Type::Faction, Type::Container, Type::Door, Type::Light, Type::Static, Type::LeveledNPC,
		Type::ConstructibleObject, Type::LeveledItem, Type::FormList, Type::Perk, Type::Shout, Type::Outfit };
	// Starts above the fixture's own IDs, which end at 0x23, and goes on counting through both
	// loops. With 21 and 13 types the forms get 0x100 to 0x121, so no two share an ID.
	std::uint32_t local = 0x100;
	for (const auto type : withKeywords) {
		SCOPED_TRACE(static_cast<int>(type));
		auto* object = AddForm(platform::MakeForm(type), "Skyrim.esm", local++, {});
		RE::ContainerObject entry{ 1, object, nullptr };
		// Asked before the keyword is inserted, so that the true further down can only come from
		// the insertion.
		EXPECT_FALSE(ContainerEntryHasKeyword(keyword, &entry));
		// ASSERT and not EXPECT, because the next line dereferences the pointer. A type without a
		// list ends the whole test here, and the types after it are not tried.
		ASSERT_NE(RE::FormKeywordList(object), nullptr);
		ASSERT_TRUE(RE::KeywordListInsert(*RE::FormKeywordList(object), keyword));
		EXPECT_TRUE(ContainerEntryHasKeyword(keyword, &entry));
		EXPECT_FALSE(ContainerEntryHasKeyword(unused, &entry));
		EXPECT_FALSE(ContainerEntryHasKeyword(nullptr, &entry));
	}
	for (const auto type : without) {
		SCOPED_TRACE(static_cast<int>(type));
		auto* object = AddForm(platform::MakeForm(type), "Skyrim.esm", local++, {});
		EXPECT_EQ(RE::FormKeywordList(object), nullptr);
		RE::ContainerObject entry{ 1, object, nullptr };
		EXPECT_FALSE(ContainerEntryHasKeyword(keyword, &entry));
	}
	// An entry without object and a null entry are both valid questions with the answer false; a
	// caller may pass the slots of a list as they are.
	RE::ContainerObject noObject{ 1, nullptr, nullptr };
	EXPECT_FALSE(ContainerEntryHasKeyword(keyword, &noObject));
	EXPECT_FALSE(ContainerEntryHasKeyword(keyword, nullptr));
}

// First the edits, then the platform's own add, are run with a failing heap. A failed edit has to
// leave the slots and the counts as they were.
TEST_F(ContainerEditsTest, WithoutAHeapBlockAnEditLeavesTheListAsItWasAndSaysSo)
{
	struct Case
	{
		const char* what;
		std::function<std::int32_t(RE::TESContainer&, bool*)> edit;
		std::int32_t result;  // the result the edit states for a list it left as it was
	};
	// Clear states 1 although nothing was cleared, so the result alone can't tell success from
	// failure and a caller must look at the flag. The removal by count asks for 3, the exact count
	// of the sword in the list; with another count it would find no match, need no block and never
	// reach the failure.
	const Case cases[] = {
		{ "multiply", [&](RE::TESContainer& l, bool* n) { return ContainerMultiplyCount(l, sword, 2.0F, n); }, 0 },
		{ "remove by count", [&](RE::TESContainer& l, bool* n) { return ContainerRemoveByCount(l, sword, 3, n) ? 1 : 0; }, 0 },
		{ "clear", [&](RE::TESContainer& l, bool* n) { return ContainerClear(l, n) ? 1 : 0; }, 1 },
		{ "remove object", [&](RE::TESContainer& l, bool* n) { return ContainerRemoveObject(l, sword, n); }, 0 },
		{ "remove by keyword", [&](RE::TESContainer& l, bool* n) { return ContainerRemoveByKeyword(l, keyword, n); }, 0 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		auto list = List("sword 3, -, arrow 2");
		const auto before = Slots(list);
		// Starts as false here, the opposite of the table test, so the edit itself must set it to
		// true.
		bool noBlock = false;
		// Armed only after List has made its own blocks, otherwise the failure would hit the
		// setup. The number says which allocation from now on fails, and 0 turns it off again.
		platform::heap::FailAllocation(1);
		EXPECT_EQ(c.edit(list, &noBlock), c.result);
		platform::heap::FailAllocation(0);
		EXPECT_TRUE(noBlock);
		// This compares the slots by address and would miss a count changed inside an entry; the
		// text check after it covers that. Multiply writes into the shared entries, so it must
		// hold its new array before it touches the first count.
		EXPECT_EQ(Slots(list), before);
		EXPECT_EQ(Text(list), "sword 3, -, arrow 2");

		// An empty list without array stays so: no array means no slots.
		RE::TESContainer empty;
		// Unlike the single failure above, this refuses allocations until it is switched off. The
		// result is not compared, as the case here is the list: pointer and number have to stay
		// null and 0 together.
		platform::heap::SetExhausted(true);
		c.edit(empty, &noBlock);
		platform::heap::SetExhausted(false);
		EXPECT_EQ(empty.containerObjects, nullptr);
		EXPECT_EQ(empty.numContainerObjects, 0U);
	}

	// The platform's add: an array, an entry and its extra for a new object.
	for (std::uint64_t k = 1; k <= 3; ++k) {
		SCOPED_TRACE(k);
		auto list = List("sword 3, -");
		const auto before = Slots(list);
		// Counted after List, so it includes the list's own blocks. With k = 2 the array was
		// already allocated when the entry fails, and with k = 3 the entry too. The add must give
		// these back, or the number would be 1 or 2 higher afterwards.
		const auto live = platform::heap::LiveBlocks();
		platform::heap::FailAllocation(k);
		EXPECT_FALSE(RE::ContainerAddCount(list, arrow, 1));
		platform::heap::FailAllocation(0);
		EXPECT_EQ(Slots(list), before);
		EXPECT_EQ(platform::heap::LiveBlocks(), live);
		RE::TESContainer empty;
		platform::heap::FailAllocation(k);
		EXPECT_FALSE(RE::ContainerAddCount(empty, arrow, 1));
		platform::heap::FailAllocation(0);
		EXPECT_EQ(empty.containerObjects, nullptr);
		EXPECT_EQ(empty.numContainerObjects, 0U);
	}
}

namespace
{
	// Blocks' lines as "level|message", each ended by a line feed alone (also on Windows).
	class BlockLog
	{
	public:
		// The body runs after the member log_ is built, so the formatter is set on the logger that
		// is the default by then. %l writes the level and %v the message.
		BlockLog() { spdlog::default_logger()->set_formatter(std::make_unique<spdlog::pattern_formatter>("%l|%v", spdlog::pattern_time_type::local, "\n")); }
		// Hands over the lines since the last call and starts anew: the tests below call it after
		// each group of blocks and expect just that group's lines.
		std::vector<std::string> Take() { return log_.Take(); }

	private:
		CapturedLog log_;
	};

	// Each patch's texts, as its patcher passes them.
	const InventoryLines kNPCRemoveByCount{ .changed = "npc formid: {:08X} removed by count Form {:08X}",
		.notFound = "npc formid: {:08X} Form not found: {} (removeContainerObjectsByCount)" };
	const InventoryLines kNPCRemoveByKeyword{ .changed = "npc formid: {:08X} removed by keyword Form {:08X}",
		.notFound = "npc formid: {:08X} Form not found: {} (remove by keyword)" };
	// There is no notFound text, and a null text means silence: an item whose form is missing is
	// skipped without a line. {name} is filled from the target's name.
	const InventoryLines kNPCRemoveObject{ .changed = "npc formid: {:08X} {name} removed all object instances {:08X} " };
	const InventoryLines kNPCAdd{ .changed = "npc formid: {:08X} added object {:08X} {count} " };
	// The form is looked up before the count is read. By default it is the other way round, and an
	// unreadable count then hides a missing form.
	const CountRule kNPCAddCount{ .readFirst = false };
	const InventoryLines kNPCAddOnce{ .changed = "npc {:08X} added once Form  {:08X}",
		.notFound = "npc {:08X} Form not found: {}",
		.alreadyHeld = "npc {:08X} Form {:08X} already exists" };
	const InventoryLines kNPCReplace{ .changed = "npc formid: {:08X} replaced Form {:08X} with Form {:08X} " };
	const InventoryLines kNPCClear{ .changed = "npc formid: {:08X} removed all objects " };

	const InventoryLines kContainerRemoveObject{ .changed = "container {:08X} removed Form {:08X}", .notFound = "container {:08X} Form not found: {}" };
	const InventoryLines kContainerRemoveByCount{ .changed = "container formid: {:08X} removed by count Form {:08X}",
		.notFound = "container formid: {:08X} Form not found: {} (removeContainerObjectsByCount)" };
	const InventoryLines kContainerRemoveByKeyword{ .changed = "container formid: {:08X} removed by keyword Form {:08X}",
		.notFound = "container formid: {:08X} Form not found: {} (remove by keyword)" };
	// A function because one text depends on the setting. The skippedLeveledList text is also the
	// switch: when it is null, leveled lists are added like other objects; when it is set, they
	// are refused with that line.
	InventoryLines ContainerAdd(bool leveledLists)
	{
		return { .changed = "container {:08X} added Form {:08X}",
			.notFound = "container {:08X} Form not found: {}",
			.skippedLeveledList = leveledLists ? nullptr : "container {:08X} add container objects skipped Leveled Item {:08X}" };
	}
	// An item without a count is taken as 1. Without this rule such an item is skipped.
	const CountRule kContainerCount{ .whenAbsent = 1 };
	const InventoryLines kContainerAddOnce{ .changed = "container {:08X} added once Form  {:08X}",
		.notFound = "container {:08X} Form not found: {}",
		.alreadyHeld = "container {:08X} Form {:08X} already exists",
		.skippedLeveledList = "container {:08X} add container objects once skipped Leveled Item {:08X}" };
	const InventoryLines kContainerReplace{ .changed = "container formid: {:08X} replaced Form {:08X} with Form {:08X} " };
	const InventoryLines kContainerClear{ .changed = "container formid: {:08X} cleared all objects" };

	const InventoryLines kCobjRemoveByCount{ .changed = "cobj formid: {:08X} removed Form {:08X}", .notFound = "cobj formid: {:08X} Form not found: {}" };
	// {result} prints what the edit returned, so the line ends in "count 1" when something was
	// removed and "count 0" when not, whatever the number of entries.
	const InventoryLines kCobjRemoveObject{ .changed = "cobj formid: {:08X} removed Form {:08X} count {result}",
		.notFound = "cobj formid: {:08X} Form not found: {}" };
	const InventoryLines kCobjAdd{ .changed = "cobj formid: {:08X} added Form {:08X}", .notFound = "cobj formid: {:08X} Form not found: {}" };
	const InventoryLines kCobjReplace{ .changed = "cobj formid: {:08X} replaced Form {:08X} with Form {:08X} " };
	const InventoryLines kCobjClear{ .changed = "cobj formid: {:08X} cleared all ingredients" };
}

// The blocks run one after another on the same inventory, so each expected text starts from the
// one before it. A changed expectation early on shifts those that follow.
TEST_F(ContainerEditsTest, NPCInventoryBlocks)
{
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x100);
	// The NPC is itself a container by inheritance. The reference makes the edits land in the
	// NPC's own list.
	RE::TESContainer& items = *npc;
	items = List("sword 2, arrow 3, book 1, sword 3");
	const InventoryTarget target{ npc->formID, items, "Bandit" };
	BlockLog log;

	// The count is read first: IronSword~abc names nothing and says nothing.
	InventoryRemoveByCount(target, { { "Skyrim.esm|20", "2" }, { "Skyrim.esm|20", "abc" }, { "Skyrim.esm|99", "abc" }, { "Skyrim.esm|99", "1" },
		{ "Skyrim.esm|20", "7" }, { "Skyrim.esm|20" } }, {}, kNPCRemoveByCount);
	// Six items give three lines. The sword with count 2 goes. Count 7 matches no entry and still
	// gets the "removed" line, because the line reports that the edit ran. Both "abc" items and
	// the last one, which has no count, are silent.
	EXPECT_THAT(log.Take(), ElementsAre("debug|npc formid: 00000100 removed by count Form 00000020",
		"critical|npc formid: 00000100 Form not found: Skyrim.esm|99 (removeContainerObjectsByCount)",
		"debug|npc formid: 00000100 removed by count Form 00000020"));
	EXPECT_EQ(Text(items), "arrow 3, book 1, sword 3");

	InventoryRemoveByKeywords(target, { "WeapMaterialIron", "Skyrim.esm|21", "NoSuchKeyword" }, kNPCRemoveByKeyword);
	// The second item names the arrow, a form that exists but is no keyword. It removes nothing
	// and still writes its line; only a name that finds no form at all gives the critical one.
	EXPECT_THAT(log.Take(), ElementsAre("debug|npc formid: 00000100 removed by keyword Form 00000010",
		"debug|npc formid: 00000100 removed by keyword Form 00000021",
		"critical|npc formid: 00000100 Form not found: NoSuchKeyword (remove by keyword)"));
	EXPECT_EQ(Text(items), "arrow 3");

	// objectsToAdd: parallel lists, the count as written (blanks kept), read once the form is found.
	InventoryAdd(target, PairItems({ "Skyrim.esm|20", "Skyrim.esm|99", "Skyrim.esm|21", "Skyrim.esm|21" }, { " 2 ", "1", "abc", "4" }), kNPCAddCount, kNPCAdd);
	EXPECT_THAT(log.Take(), ElementsAre("debug|npc formid: 00000100 added object 00000020  2  ", "debug|npc formid: 00000100 added object 00000021 4 "));
	// The arrow's 4 was added to the entry that was there, 3 + 4 = 7, while the sword had no entry
	// left and got a new one at the end. The item with count "abc" added nothing.
	EXPECT_EQ(Text(items), "arrow 7, sword 2");

	// No leveled-list gate for NPCs; an item without count is skipped.
	InventoryAddOnce(target, { { "Skyrim.esm|21", "5" }, { "Skyrim.esm|23", "1" }, { "Skyrim.esm|99", "1" }, { "Skyrim.esm|22" }, { "Skyrim.esm|22", "x" } },
		{}, kNPCAddOnce);
	EXPECT_THAT(log.Take(), ElementsAre("debug|npc 00000100 Form 00000021 already exists", "debug|npc 00000100 added once Form  00000023",
		"critical|npc 00000100 Form not found: Skyrim.esm|99"));
	EXPECT_EQ(Text(items), "arrow 7, sword 2, leveled 1");

	InventoryReplace(target, { { "Skyrim.esm|20", "Skyrim.esm|21" }, { "Skyrim.esm|21", "Skyrim.esm|21" }, { "Skyrim.esm|99", "Skyrim.esm|21" },
		{ "Skyrim.esm|20" } }, kNPCReplace);
	// Replacing a form by itself also writes its line, though it changes nothing. The missing
	// source form and the item with a single part are passed over silently, since this patch has
	// no notFound text.
	EXPECT_THAT(log.Take(), ElementsAre("debug|npc formid: 00000100 replaced Form 00000020 with Form 00000021 ",
		"debug|npc formid: 00000100 replaced Form 00000021 with Form 00000021 "));
	EXPECT_EQ(Text(items), "arrow 7, arrow 2, leveled 1");

	// ObjectsToRemove, then objectsToRemove: the second pass finds nothing and says so too.
	for (int pass = 0; pass < 2; ++pass) {
		InventoryRemoveObjects(target, { "Skyrim.esm|21", "Skyrim.esm|99" }, kNPCRemoveObject);
	}
	EXPECT_THAT(log.Take(), ElementsAre("debug|npc formid: 00000100 Bandit removed all object instances 00000021 ",
		"debug|npc formid: 00000100 Bandit removed all object instances 00000021 "));
	EXPECT_EQ(Text(items), "leveled 1");

	// "none" and the empty text both mean that no clear was asked for.
	InventoryClear(target, "none", kNPCClear);
	InventoryClear(target, "", kNPCClear);
	EXPECT_THAT(log.Take(), IsEmpty());
	// The value is not read as a truth value: "false" clears as well.
	InventoryClear(target, "false", kNPCClear);
	EXPECT_THAT(log.Take(), ElementsAre("debug|npc formid: 00000100 removed all objects "));
	EXPECT_EQ(Text(items), "");
}

// The same blocks with the container texts, on a list that stands alone. The FormID 0x0100A000
// belongs to no form here; it only appears in the lines.
TEST_F(ContainerEditsTest, ContainerInventoryBlocks)
{
	RE::TESContainer items = List("sword 2, arrow 3, book 1");
	const InventoryTarget target{ 0x0100A000, items };
	BlockLog log;

	// The book is named twice. The second time there is nothing left to remove, but the form is
	// known, so the line is written again.
	InventoryRemoveObjects(target, { "Skyrim.esm|22", "Skyrim.esm|22", "Skyrim.esm|99" }, kContainerRemoveObject);
	InventoryRemoveByCount(target, { { "Skyrim.esm|20", "1" }, { "Skyrim.esm|99", "1" }, { "Skyrim.esm|20" } }, {}, kContainerRemoveByCount);
	InventoryRemoveByKeywords(target, { "VendorItemGem", "Skyrim.esm|99" }, kContainerRemoveByKeyword);
	EXPECT_THAT(log.Take(), ElementsAre("debug|container 0100A000 removed Form 00000022", "debug|container 0100A000 removed Form 00000022",
		"critical|container 0100A000 Form not found: Skyrim.esm|99", "debug|container formid: 0100A000 removed by count Form 00000020",
		"critical|container formid: 0100A000 Form not found: Skyrim.esm|99 (removeContainerObjectsByCount)",
		"debug|container formid: 0100A000 removed by keyword Form 00000011",
		"critical|container formid: 0100A000 Form not found: Skyrim.esm|99 (remove by keyword)"));
	// The removal by count asked for 1 and the sword entry holds 2, so it stays in spite of the
	// line. The keyword is carried by nothing here, which leaves just the book gone.
	EXPECT_EQ(Text(items), "sword 2, arrow 3");

	// A count of 1 when none is written; leveled lists only when the setting allows them.
	InventoryAdd(target, { { "Skyrim.esm|22" }, { "Skyrim.esm|23", "2" }, { "Skyrim.esm|99" }, { "Skyrim.esm|20", "abc" }, { "Skyrim.esm|20", "5" } },
		kContainerCount, ContainerAdd(false));
	EXPECT_THAT(log.Take(), ElementsAre("debug|container 0100A000 added Form 00000022",
		"debug|container 0100A000 add container objects skipped Leveled Item 00000023", "critical|container 0100A000 Form not found: Skyrim.esm|99",
		"debug|container 0100A000 added Form 00000020"));
	// Of the two sword items the one with "abc" is dropped and the other gives 2 + 5 = 7. The book
	// was written without a count and comes back with 1.
	EXPECT_EQ(Text(items), "sword 7, arrow 3, book 1");
	InventoryAdd(target, { { "Skyrim.esm|23", "2" } }, kContainerCount, ContainerAdd(true));
	EXPECT_THAT(log.Take(), ElementsAre("debug|container 0100A000 added Form 00000023"));

	// Held means a summed count other than 0.
	items = List("sword 2, sword -2, leveled 1, book -1");
	// The target refers to items and does not copy it, so it sees the list just assigned. The
	// swords sum to 2 - 2 = 0 and count as not held, and the 1 goes into the first sword entry, 2
	// + 1 = 3. The book's -1 is not 0, so it is held.
	InventoryAddOnce(target, { { "Skyrim.esm|20", "1" }, { "Skyrim.esm|21" }, { "Skyrim.esm|21" }, { "Skyrim.esm|22", "4" }, { "Skyrim.esm|23" },
		{ "Skyrim.esm|99" } }, kContainerCount, kContainerAddOnce);
	EXPECT_THAT(log.Take(), ElementsAre("debug|container 0100A000 added once Form  00000020", "debug|container 0100A000 added once Form  00000021",
		"debug|container 0100A000 Form 00000021 already exists", "debug|container 0100A000 Form 00000022 already exists",
		"debug|container 0100A000 add container objects once skipped Leveled Item 00000023", "critical|container 0100A000 Form not found: Skyrim.esm|99"));
	EXPECT_EQ(Text(items), "sword 3, sword -2, leveled 1, book -1, arrow 1");

	// The second item's new form does not exist. With no notFound text it is skipped without a
	// line.
	InventoryReplace(target, { { "Skyrim.esm|20", "Skyrim.esm|22" }, { "Skyrim.esm|21", "Skyrim.esm|99" } }, kContainerReplace);
	InventoryClear(target, "false", kContainerClear);
	EXPECT_THAT(log.Take(), ElementsAre("debug|container formid: 0100A000 replaced Form 00000020 with Form 00000022 ",
		"debug|container formid: 0100A000 cleared all objects"));
	EXPECT_EQ(Text(items), "");
}

TEST_F(ContainerEditsTest, RecipeInventoryBlocks)
{
	RE::TESContainer items = List("sword 2, arrow 3, arrow 1");
	const InventoryTarget target{ 0x0100B000, items };
	BlockLog log;

	InventoryRemoveByCount(target, { { "Skyrim.esm|21", "1" }, { "Skyrim.esm|99", "x" }, { "Skyrim.esm|99", "1" } }, {}, kCobjRemoveByCount);
	// The removal by count before it took the arrow 1, so the arrow 3 is still there for the first
	// of these two items. The second finds none, which gives the two lines ending in 1 and 0.
	InventoryRemoveObjects(target, { "Skyrim.esm|21", "Skyrim.esm|21", "Skyrim.esm|99" }, kCobjRemoveObject);
	EXPECT_THAT(log.Take(), ElementsAre("debug|cobj formid: 0100B000 removed Form 00000021", "critical|cobj formid: 0100B000 Form not found: Skyrim.esm|99",
		"debug|cobj formid: 0100B000 removed Form 00000021 count 1", "debug|cobj formid: 0100B000 removed Form 00000021 count 0",
		"critical|cobj formid: 0100B000 Form not found: Skyrim.esm|99"));
	EXPECT_EQ(Text(items), "sword 2");

	// Two parts wanted: an item without its count is skipped unread.
	InventoryAdd(target, { { "Skyrim.esm|22" }, { "Skyrim.esm|99", "x" }, { "Skyrim.esm|99", "2" }, { "Skyrim.esm|20", "-1" }, { "Skyrim.esm|23", "2" } }, {},
		kCobjAdd);
	// At this point the list is "sword 1, leveled 2": the count -1 was added to the 2 swords, and
	// the leveled list went in because the recipe texts have no skip line. The replacement
	// therefore still finds a sword entry.
	InventoryReplace(target, { { "Skyrim.esm|20", "Skyrim.esm|22" } }, kCobjReplace);
	InventoryClear(target, "false", kCobjClear);
	EXPECT_THAT(log.Take(), ElementsAre("critical|cobj formid: 0100B000 Form not found: Skyrim.esm|99", "debug|cobj formid: 0100B000 added Form 00000020",
		"debug|cobj formid: 0100B000 added Form 00000023", "debug|cobj formid: 0100B000 replaced Form 00000020 with Form 00000022 ",
		"debug|cobj formid: 0100B000 cleared all ingredients"));
	EXPECT_EQ(Text(items), "");
}

// A block must not report a change that could not be made. Each call in the first half needs a new
// heap block, and with none to be had it leaves both the log and the list untouched.
TEST_F(ContainerEditsTest, AnItemWhoseEditGotNoBlockWritesNoChangeLine)
{
	RE::TESContainer items = List("sword 2, arrow 3");
	const InventoryTarget target{ 0x0100A000, items, "Chest" };
	BlockLog log;
	platform::heap::SetExhausted(true);
	// The count has to be the exact 2 of the sword entry. Without a match the edit would need no
	// block, and the block would write its line as usual.
	InventoryRemoveByCount(target, { { "Skyrim.esm|20", "2" } }, {}, kContainerRemoveByCount);
	InventoryRemoveObjects(target, { "Skyrim.esm|20" }, kContainerRemoveObject);
	InventoryRemoveByKeywords(target, { "WeapMaterialIron" }, kContainerRemoveByKeyword);
	InventoryAdd(target, { { "Skyrim.esm|22", "1" } }, kContainerCount, ContainerAdd(true));
	InventoryAddOnce(target, { { "Skyrim.esm|22", "1" } }, kContainerCount, kContainerAddOnce);
	// ContainerClear returns true even when it got no block, so the silence expected here rests on
	// the flag and not on the result.
	InventoryClear(target, "true", kContainerClear);
	EXPECT_THAT(log.Take(), IsEmpty());
	EXPECT_EQ(Text(items), "sword 2, arrow 3");

	// What needs no block still goes: a count added to an entry, a replacement, a missing form's line.
	InventoryAdd(target, { { "Skyrim.esm|20", "1" }, { "Skyrim.esm|99", "1" } }, kContainerCount, ContainerAdd(true));
	InventoryReplace(target, { { "Skyrim.esm|21", "Skyrim.esm|22" } }, kContainerReplace);
	platform::heap::SetExhausted(false);
	EXPECT_THAT(log.Take(), ElementsAre("debug|container 0100A000 added Form 00000020", "critical|container 0100A000 Form not found: Skyrim.esm|99",
		"debug|container formid: 0100A000 replaced Form 00000021 with Form 00000022 "));
	// Both changes were written into existing entries: the sword went from 2 to 3, and the arrow's
	// entry kept its count 3 and now holds the book.
	EXPECT_EQ(Text(items), "sword 3, book 3");
}
}
}
