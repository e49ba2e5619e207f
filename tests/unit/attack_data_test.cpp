// The attack-data edits races and NPCs share, on one map an NPC shares with
// its race: the add, remove and change sections with every part and flag, the
// empty key taken, values that name nothing or a form of another type,
// entries without a record, a heap without a block, and several threads
// editing the map at once.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "RE/AttackData.h"
#include "RE/Magic.h"
#include "RE/NPC.h"
#include "RE/Race.h"
#include "platform/game.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "utility/changing/attack_data.h"
#include "utility/parsing/extractors.h"
#include "utility/parsing/grammars.h"

namespace unit_attack_data_test
{
namespace
{

using testing_support::CapturedLog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	using Fields = RE::BGSAttackData::AttackData;

	// The values the add section gives a new record; entries a test seeds get them too.
	constexpr Fields kNew{ .damageMult = 1.0F, .attackChance = 1.0F, .strikeAngle = 50.0F, .staminaMult = 1.0F };

	// The instruction's three attack-data members, as the record parsers read them.
	struct Instruction
	{
		AttackDataList toAdd;
		ValueList toRemove;
		AttackDataList toChange;

		explicit Instruction(const std::string& line)
		{
			// The pattern captures up to the next colon, so a section cannot contain one. In
			// attackDataToAdd=key=temp:attackDataToRemove=TEMP the add section is key=temp.
			ExtractAttackDataList(line, R"(attackDataToAdd\s*=([^:]+))", toAdd);
			ExtractAttackDataList(line, R"(attackDataToChange\s*=([^:]+))", toChange);
			ExtractValueListReplacing(line, R"(attackDataToRemove\s*=([^:]+))", toRemove);
		}
	};

	// An entry a test puts in the map first; no event: an entry without a record.
	struct Seed
	{
		// The key is where the entry sits in the map, the event is the name inside its record. The
		// two may differ, and the remove and change sections go by the event.
		const char* key;
		const char* event;
		std::uint32_t flags = 0;
		bool armed = false;  // attack spell Skyrim.esm|100, attack type AtkPower
	};

	class AttackDataTest : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			// The base class goes first: it sets up the game folder that the next step writes
			// into.
			GameTest::SetUp();
			// The game's constructor is reached through the address library.
			ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
			race_ = Add<RE::TESRace>("Skyrim.esm", 0xD62);
			npc_ = Add<RE::TESNPC>("Skyrim.esm", 0x7000);
			spell_ = Add<RE::SpellItem>("Skyrim.esm", 0x100);
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x200, "AtkPower");
			// A keyword whose name is NULL lets the table show that lower-case null clears a field
			// while NULL is looked up as an identifier.
			Add<RE::BGSKeyword>("Skyrim.esm", 0x201, "NULL");
			// The expected log lines spell this FormID out, so a race under another ID would fail
			// them all.
			ASSERT_EQ(race_->formID, 0xD62U);
			race_->attackDataMap = platform::MakeAttackDataMap();
			// Both point to one map, as in the game, so an edit through either word is seen
			// through the other.
			npc_->attackDataMap = race_->attackDataMap;
		}

		RE::BGSAttackDataMap& Map() { return *race_->attackDataMap; }

		// Parses the line and patches as one record loader would. The word decides which FormID is
		// logged and whose map pointer is used, which matters once a test sets the NPC's pointer
		// to null.
		void Edit(const std::string& word, const std::string& line)
		{
			const Instruction in(line);
			const bool npc = word == "npc";
			PatchAttackData(word.c_str(), npc ? npc_->formID : race_->formID, npc ? npc_->attackDataMap : race_->attackDataMap,
				{ in.toAdd, in.toRemove, in.toChange });
		}

		void Put(const Seed& seed)
		{
			RE::NiPointer<RE::BGSAttackData> record;
			// A seed without an event leaves the record null, which gives an entry with a key and
			// nothing behind it.
			if (seed.event) {
				record = RE::NiPointer<RE::BGSAttackData>(platform::NewAttackData());
				record->event = seed.event;
				// Starts from a new record's values, so Entries prints nothing for a seeded field
				// until an edit changes it.
				record->data = kNew;
				record->data.flags = seed.flags;
				if (seed.armed) {
					record->data.attackSpell = spell_;
					record->data.attackType = keyword_;
				}
			}
			// The reference is moved into the map, so the map is the record's sole owner and
			// erasing the entry frees the block. A seed key used twice fails here.
			ASSERT_TRUE(Map().insert(seed.key, std::move(record)).second);
		}

		// Each entry as "key:event" and the fields that differ from a new record's.
		std::vector<std::string> Entries()
		{
			std::vector<std::string> out;
			for (const auto& [key, record] : Map()) {
				std::string s = fmt::format("{}:", key.c_str());
				if (!record) {
					out.push_back(s + "(none)");
					continue;
				}
				s += record->event.c_str();
				const auto& d = record->data;
				// Pairs each printed name with its field, in the order the expected strings use.
				const std::pair<const char*, float Fields::*> floats[] = { { "damagemult", &Fields::damageMult },
					{ "attackchance", &Fields::attackChance }, { "attackangle", &Fields::attackAngle }, { "strikeangle", &Fields::strikeAngle },
					{ "staggeroffset", &Fields::staggerOffset }, { "knockdown", &Fields::knockDown }, { "recoverytime", &Fields::recoveryTime },
					{ "staminamult", &Fields::staminaMult } };
				for (const auto& [name, field] : floats) {
					// The comparison is exact, so a part that sets a field to the new record's own
					// value, such as damagemult=1, would not show in the entry. The log line is
					// what proves that such a part ran.
					if (d.*field != kNew.*field) {
						s += fmt::format(" {}={}", name, d.*field);
					}
				}
				if (d.attackSpell) {
					// The cast to GameForm is there to reach the form's FormID.
					s += fmt::format(" attackspell={:08X}", static_cast<const RE::GameForm*>(d.attackSpell)->formID);
				}
				if (d.attackType) {
					s += fmt::format(" attacktype={:08X}", static_cast<const RE::GameForm*>(d.attackType)->formID);
				}
				if (d.flags) {
					s += fmt::format(" flags={:X}", d.flags);
				}
				out.push_back(s);
			}
			return out;
		}

		void Clear()
		{
			// The keys are copied first because erasing entries while walking the map would break
			// the walk. The copies also keep the key strings alive until the erasing is done.
			std::vector<RE::BSFixedString> keys;
			for (const auto& [key, record] : Map()) {
				keys.push_back(key);
			}
			for (const auto& key : keys) {
				Map().erase(key);
			}
		}

		RE::TESRace* race_ = nullptr;
		RE::TESNPC* npc_ = nullptr;
		RE::SpellItem* spell_ = nullptr;
		RE::BGSKeyword* keyword_ = nullptr;
	};

	// The start of the race's log lines. "added event" and "Unrecognized keyword" lines carry no
	// such start, so the tables write those without R.
	constexpr const char* kR = "race formid: 00000D62 ";
	std::string R(const std::string& rest) { return kR + rest; }
}

TEST_F(AttackDataTest, SectionsPartsAndFlagsAsATable)
{
	// One row of the table: the seeds go in first, then the line is applied, and both the log and
	// the resulting map are compared whole and in order. A missing, extra or swapped line fails
	// the row.
	struct Case
	{
		const char* what;
		std::vector<Seed> seeds;
		std::string line;
		std::vector<std::string> entries;
		std::vector<std::string> log;
		// Last, with a default, so that only the rows for an NPC have to name a word.
		const char* word = "race";
	};
	// In a line a colon ends a section, a comma an item and a tilde a part, and further = signs
	// separate the flags. The add section fills one record for all its items and enters it under
	// the empty key at the end, if that key is free. In the flag row the seven names set
	// 0x8000003F, and removing bashattack (0x2) and chargeattack (0x8) leaves 0x80000035. In the
	// number row 1e39 is too large for a float and is skipped, while 2x is read as 2.
	const std::vector<Case> cases = {
		// ---- add ----
		{ "an add enters one record under the empty key, then names it",
			{ { "b", "bash" } },
			"attackDataToAdd=key=bashPower~damagemult=2.5~setflags=bashattack=powerattack",
			{ "b:bash", ":bashPower damagemult=2.5 flags=6" },
			{ "added event: bashPower", R("attackData - damagemult 2.5"), R("attackData - flag enabled BashAttack"),
				R("attackData - flag enabled PowerAttack") } },
		{ "one record for all items: its event ends as the last key",
			{},
			"attackDataToAdd=key=a, key=b",
			{ ":b" },
			{ "added event: a", "added event: b" } },
		{ "the empty key taken: the record is filled but not entered",
			{ { "", "old" } },
			"attackDataToAdd=key=new~staminamult=0",
			{ ":old" },
			{ "added event: new", R("attackData - staminamult 0") } },
		{ "the empty key taken by an entry without a record",
			{ { "", nullptr } },
			"attackDataToAdd=key=new",
			{ ":(none)" },
			{ "added event: new" } },
		{ "every value part, names in any letter case",
			{},
			"attackDataToAdd=KEY=x~DamageMult=2~attackchance=0.5~attackangle=10~strikeangle=20~staggeroffset=0.25~knockdown=3~"
			"recoverytime=1.5~staminamult=4~attackspell=Skyrim.esm|100~AttackType=AtkPower",
			{ ":x damagemult=2 attackchance=0.5 attackangle=10 strikeangle=20 staggeroffset=0.25 knockdown=3 recoverytime=1.5 staminamult=4 "
			  "attackspell=00000100 attacktype=00000200" },
			{ "added event: x", R("attackData - damagemult 2"), R("attackData - attackchance 0.5"), R("attackData - attackangle 10"),
				R("attackData - strikeangle 20"), R("attackData - staggeroffset 0.25"), R("attackData - knockdown 3"),
				R("attackData - recoverytime 1.5"), R("attackData - staminamult 4"), R("attackData - attackspell 00000100"),
				R("attackData - attacktype 00000200") } },
		{ "every flag; a line per flag text, also when the bit already is so; unknown flags ignored",
			{},
			"attackDataToAdd=setflags=IgnoreWeapon=bashattack=POWERATTACK=chargeattack=rotatingattack=continuousattack=overridedata="
			"sneakattack~removeflags=bashattack=chargeattack=bashattack=nothing",
			{ ": flags=80000035" },
			{ R("attackData - flag enabled IgnoreWeapon"), R("attackData - flag enabled BashAttack"),
				R("attackData - flag enabled PowerAttack"), R("attackData - flag enabled ChargeAttack"),
				R("attackData - flag enabled RotatingAttack"), R("attackData - flag enabled ContinuousAttack"),
				R("attackData - flag enabled OverrideData"), R("attackData - flag disabled BashAttack"),
				R("attackData - flag disabled ChargeAttack"), R("attackData - flag disabled BashAttack") } },
		{ "resetflags needs no value in the add section",
			{},
			"attackDataToAdd=setflags=bashattack~resetflags~setflags=powerattack",
			{ ": flags=4" },
			{ R("attackData - flag enabled BashAttack"), R("attackData - all flags reset"), R("attackData - flag enabled PowerAttack") } },
		{ "unreadable and out-of-range numbers skip their part only",
			{},
			"attackDataToAdd=damagemult=abc~attackchance=1e39~staminamult=nan~strikeangle=~recoverytime~attackangle=inf~knockdown=2x",
			{ ": knockdown=2" },
			{ R("attackData - knockdown 2") } },
		{ "key without a value is skipped; key= empties the event",
			{},
			"attackDataToAdd=key=x~key~key=",
			{ ":" },
			{ "added event: x", "added event: " } },
		{ "unknown names log as written, with or without a value",
			{},
			"attackDataToAdd=key=x~Bogus=1~Nothing",
			{ ":x" },
			{ "added event: x", "Unrecognized keyword: Bogus", "Unrecognized keyword: Nothing" } },
		// ---- remove ----
		{ "remove: the record's event in any letter case; entries without a record passed over",
			{ { "a", "bashPower" }, { "b", "BASHPOWER" }, { "c", nullptr }, { "bashPower", "other" }, { "e", "bashPowerX" } },
			"attackDataToRemove=BASHPOWER",
			{ "c:(none)", "bashPower:other", "e:bashPowerX" },
			{ R("removing attackData with event bashPower "), R("removing attackData with event BASHPOWER ") } },
		{ "remove: names in order, an entry removed once",
			{ { "a", "one" }, { "b", "other" } },
			"attackDataToRemove=nothing, other, OTHER",
			{ "a:one" },
			{ R("removing attackData with event other ") } },
		// ---- change ----
		{ "change: every part, 'changed' on value lines, the same flag lines",
			{ { "a", "bashPower", 0x6, true } },
			"attackDataToChange=key=bashPower~damagemult=3~attackchance=0.5~attackangle=1~strikeangle=2~staggeroffset=3~knockdown=4~"
			"recoverytime=5~staminamult=6~attackspell=null~attacktype=null~setflags=overridedata~removeflags=bashattack~Bogus=1",
			{ "a:bashPower damagemult=3 attackchance=0.5 attackangle=1 strikeangle=2 staggeroffset=3 knockdown=4 recoverytime=5 staminamult=6 "
			  "flags=80000004" },
			{ R("attackData change - entry found bashPower"), R("attackData changed - damagemult 3"), R("attackData changed - attackchance 0.5"),
				R("attackData changed - attackangle 1"), R("attackData changed - strikeangle 2"), R("attackData changed - staggeroffset 3"),
				R("attackData changed - knockdown 4"), R("attackData changed - recoverytime 5"), R("attackData changed - staminamult 6"),
				R("attackData changed - attackspell nullptr"), R("attackData changed - attacktype nullptr"),
				R("attackData - flag enabled OverrideData"), R("attackData - flag disabled BashAttack"), "Unrecognized keyword: Bogus" } },
		{ "change: forms set through the identifier",
			{ { "a", "bashPower" } },
			"attackDataToChange=key=bashPower~attackspell=Skyrim.esm|100~attacktype=Skyrim.esm|200",
			{ "a:bashPower attackspell=00000100 attacktype=00000200" },
			{ R("attackData change - entry found bashPower"), R("attackData changed - attackspell 00000100"),
				R("attackData changed - attacktype 00000200") } },
		{ "change: the matcher is exact; entries without a record passed over",
			{ { "a", "bashPower" }, { "b", "bashpower" }, { "c", nullptr } },
			"attackDataToChange=key=bashpower~staminamult=0",
			{ "a:bashPower", "b:bashpower staminamult=0", "c:(none)" },
			{ R("attackData change - entry found bashpower"), R("attackData changed - staminamult 0") } },
		{ "change: the first part with a value matches whatever its name",
			{ { "a", "bashPower" } },
			"attackDataToChange=resetflags~anything=bashPower~damagemult=2",
			{ "a:bashPower damagemult=2" },
			{ R("attackData change - entry found bashPower"), R("attackData changed - damagemult 2") } },
		{ "change: resetflags without a value is passed over, with one it resets",
			{ { "a", "bashPower", 0x6 }, { "b", "other", 0x6 } },
			"attackDataToChange=event=bashPower~resetflags, key=other~resetflags=1",
			{ "a:bashPower flags=6", "b:other" },
			{ R("attackData change - entry found bashPower"), R("attackData change - entry found other"), R("attackData - all flags reset") } },
		{ "change: entries in map order, then items in order; an item without a value matches nothing",
			{ { "a", "one" }, { "b", "two" } },
			"attackDataToChange=key=two~knockdown=1, key=one~knockdown=2, resetflags, key=one~knockdown=3",
			{ "a:one knockdown=3", "b:two knockdown=1" },
			{ R("attackData change - entry found one"), R("attackData changed - knockdown 2"), R("attackData change - entry found one"),
				R("attackData changed - knockdown 3"), R("attackData change - entry found two"), R("attackData changed - knockdown 1") } },
		{ "change: key is an add-only part",
			{ { "a", "bashPower" } },
			"attackDataToChange=key=bashPower~key=other~Nothing",
			{ "a:bashPower" },
			{ R("attackData change - entry found bashPower"), "Unrecognized keyword: key" } },
		// ---- forms that name nothing or another type ----
		{ "only \"null\" clears: NULL is an identifier (a keyword here, not a spell)",
			{ { "a", "bashPower", 0, true } },
			"attackDataToChange=key=bashPower~attackspell=NULL~attacktype=NULL",
			{ "a:bashPower attackspell=00000100 attacktype=00000201" },
			{ R("attackData change - entry found bashPower"), R("attackData changed - attacktype 00000201") } },
		{ "unresolved and wrong-typed spells and keywords change nothing and log nothing",
			{ { "a", "bashPower", 0, true } },
			"attackDataToChange=key=bashPower~attackspell=AtkPower~attacktype=Skyrim.esm|100~attackspell=Missing.esp|100~"
			"attacktype=NoSuchKeyword~attackspell=Skyrim.esm|zz~attackspell=Skyrim.esm|300~attacktype=",
			{ "a:bashPower attackspell=00000100 attacktype=00000200" },
			{ R("attackData change - entry found bashPower") } },
		{ "add: a wrong-typed spell leaves the new record's null",
			{},
			"attackDataToAdd=attackspell=AtkPower~attacktype=Skyrim.esm|100",
			{ ":" },
			{} },
		// ---- the sections in order ----
		{ "a record added can be removed by the event its key set",
			{},
			"attackDataToAdd=key=temp:attackDataToRemove=TEMP",
			{},
			{ "added event: temp", R("removing attackData with event temp ") } },
		{ "a record added is changed in the same instruction",
			{},
			"attackDataToAdd=key=x:attackDataToChange=key=x~damagemult=9",
			{ ":x damagemult=9" },
			{ "added event: x", R("attackData change - entry found x"), R("attackData changed - damagemult 9") } },
		{ "the NPC's word and FormID",
			{ { "a", "bashPower" }, { "b", "gone" } },
			"attackDataToAdd=key=n~damagemult=2:attackDataToRemove=gone:attackDataToChange=key=bashPower~staminamult=0.5~setflags=bashattack",
			{ "a:bashPower staminamult=0.5 flags=2", ":n damagemult=2" },
			{ "added event: n", "npc formid: 00007000 attackData - damagemult 2", "npc formid: 00007000 removing attackData with event gone ",
				"npc formid: 00007000 attackData change - entry found bashPower", "npc formid: 00007000 attackData changed - staminamult 0.5",
				"npc formid: 00007000 attackData - flag enabled BashAttack" },
			"npc" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// Taken before the seeds go in, so the count after Clear has to come back to it for
		// seeded, added and rejected records alike.
		const auto liveBefore = platform::heap::LiveBlocks();
		for (const auto& seed : c.seeds) {
			Put(seed);
		}
		// Capturing starts after seeding, so the log holds what the edit wrote and nothing else.
		CapturedLog log;
		Edit(c.word, c.line);
		EXPECT_EQ(log.Take(), c.log);
		EXPECT_EQ(Entries(), c.entries);
		Clear();
		// Clear has dropped the map's references. A block still live here would mean that the edit
		// kept a reference or lost a record it did not enter.
		EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore) << "a record outlived its last reference";
	}
	EXPECT_EQ(platform::heap::InvalidReleases(), 0U);
}

TEST_F(AttackDataTest, EachLoadEntersARecordOnlyWhileTheEmptyKeyIsFree)
{
	const auto liveBefore = platform::heap::LiveBlocks();
	CapturedLog log;
	for (int load = 0; load < 3; ++load) {
		// The first load enters its record. The second and third still create, fill and log one,
		// then find the empty key taken and drop it.
		Edit("race", "attackDataToAdd=key=bashPower~damagemult=2");
	}
	EXPECT_THAT(Entries(), ElementsAre(":bashPower damagemult=2"));
	// The map's reference is the one left; the edit has let go of its own.
	EXPECT_EQ(Map().find({})->second->RefCount(), 1U);
	// Three records were created and one is still live, so the two that were not entered have been
	// freed.
	EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore + 1) << "the records not entered were kept";
	// Three loads with two lines each: the event and the damagemult.
	EXPECT_EQ(log.Take().size(), 6U) << "each load fills its record and logs";
}

TEST_F(AttackDataTest, AnNpcAndItsRaceEditOneMap)
{
	CapturedLog log;
	// The record goes in under the empty key of the shared map, where the NPC's change on the next
	// line finds it by its event.
	Edit("race", "attackDataToAdd=key=shared~damagemult=2");
	Edit("npc", "attackDataToChange=key=shared~damagemult=3");
	EXPECT_EQ(race_->attackDataMap, npc_->attackDataMap);
	EXPECT_THAT(Entries(), ElementsAre(":shared damagemult=3"));
	// The NPC's add logs its event but enters nothing, because the race's record already has the
	// empty key.
	Edit("npc", "attackDataToAdd=key=second");
	EXPECT_THAT(Entries(), ElementsAre(":shared damagemult=3")) << "the race's record holds the empty key the NPC sees";
	// Removal compares events in any letter case, so SHARED takes out the record and leaves the
	// map empty.
	Edit("race", "attackDataToRemove=SHARED");
	EXPECT_THAT(Entries(), IsEmpty());
	EXPECT_THAT(log.Take(), ElementsAre("added event: shared", R("attackData - damagemult 2"),
								"npc formid: 00007000 attackData change - entry found shared", "npc formid: 00007000 attackData changed - damagemult 3",
								"added event: second", R("removing attackData with event shared ")));
}

TEST_F(AttackDataTest, WithoutAMapNothingIsMadeOrLogged)
{
	// Only the NPC's pointer is cleared. The race keeps its map, so the NPC has to be judged by
	// its own.
	npc_->attackDataMap = nullptr;
	const auto allocations = platform::heap::AllocationCount();
	CapturedLog log;
	Edit("npc", "attackDataToAdd=key=x:attackDataToRemove=x:attackDataToChange=x~damagemult=2");
	EXPECT_THAT(log.Take(), IsEmpty());
	// The unchanged count shows that the missing map is noticed before a record is created, not
	// after.
	EXPECT_EQ(platform::heap::AllocationCount(), allocations);
}

TEST_F(AttackDataTest, CreateGivesAZeroedGameRecordFreedWithItsLastReference)
{
	const auto liveBefore = platform::heap::LiveBlocks();
	auto* raw = AttackDataCreate();
	ASSERT_NE(raw, nullptr);
	EXPECT_EQ(platform::heap::BlockSize(raw), 80U);
	// With a count of zero the raw pointer has no owner yet. The caller has to put it in a
	// NiPointer, or nothing will free it.
	EXPECT_EQ(raw->RefCount(), 0U) << "the caller takes its own reference";
	EXPECT_FALSE(raw->event.is_set());
	// The record starts at zero, so the values in kNew, such as a damage multiplier of 1 and a
	// strike angle of 50, have to be set by the add section after creation.
	EXPECT_EQ(raw->data.damageMult, 0.0F);
	EXPECT_EQ(raw->data.flags, 0U);
	EXPECT_EQ(raw->data.attackSpell, nullptr);
	// Taking the pointer raises the count from 0 to 1, and the reset brings it back to 0, which
	// frees the block.
	RE::NiPointer<RE::BGSAttackData> held(raw);
	held.reset();
	EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore);

	platform::heap::SetExhausted(true);
	// A heap without a block gives null, so callers have to check the result before they fill the
	// record.
	EXPECT_EQ(AttackDataCreate(), nullptr);
	platform::heap::SetExhausted(false);
	EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore);
}

TEST_F(AttackDataTest, WithoutAHeapBlockTheAddSectionIsIdleAndTheOthersRun)
{
	Put({ "a", "bashPower" });
	Put({ "b", "gone" });
	const auto liveBefore = platform::heap::LiveBlocks();
	CapturedLog log;
	// Makes the next allocation fail, and is set after the seeds because their records need blocks
	// too. The add section is the first to ask for one; passing 0 afterwards turns the failure
	// off.
	platform::heap::FailAllocation(1);
	Edit("race", "attackDataToAdd=key=x~damagemult=2:attackDataToRemove=gone:attackDataToChange=key=bashPower~knockdown=1");
	platform::heap::FailAllocation(0);
	// There is no "added event: x" line: without a record the add section does not even log, while
	// the remove and change sections still do their work.
	EXPECT_THAT(log.Take(), ElementsAre(R("removing attackData with event gone "), R("attackData change - entry found bashPower"),
								R("attackData changed - knockdown 1")));
	EXPECT_THAT(Entries(), ElementsAre("a:bashPower knockdown=1"));
	// One seeded record was removed and none was created, so the count falls by exactly one.
	EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore - 1) << "only the removed record's block was released";
	EXPECT_EQ(platform::heap::InvalidReleases(), 0U);
}

TEST_F(AttackDataTest, ThreadsEditingOneSharedMapThroughBothWordsSeeWholeEdits)
{
	// A logger several threads may write to.
	std::ostringstream text;
	// Kept so that it can be put back at the end, because the logger made here writes into a
	// string stream local to this test.
	const auto previous = spdlog::default_logger();
	// The _mt sink locks around each write, so lines from different threads do not mix within the
	// stream.
	auto logger = std::make_shared<spdlog::logger>("threads", std::make_shared<spdlog::sinks::ostream_sink_mt>(text));
	// Message text alone, without time or level, so a whole line can be compared with an expected
	// string.
	logger->set_pattern("%v");
	logger->set_level(spdlog::level::debug);
	spdlog::set_default_logger(logger);

	// The one entry that stays throughout. All threads change it, while their own records come and
	// go under the empty key.
	Put({ "bash", "bash" });
	// Taken with the seed in place, so the count at the end must match with just that record left.
	const auto liveBefore = platform::heap::LiveBlocks();
	constexpr int kThreads = 4;
	constexpr int kEdits = 150;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t) {
		threads.emplace_back([this, t] {
			// Each edit adds its record, removes it by its event and changes the
			// shared entry: whole edits find the empty key free every time.
			const auto line = fmt::format("attackDataToAdd=key=evt{0}~damagemult=2:attackDataToRemove=evt{0}:"
										  "attackDataToChange=key=bash~setflags=powerattack~staminamult={0}",
				t);
			for (int i = 0; i < kEdits; ++i) {
				// Alternating the word sends the edits through the race's and the NPC's pointer in
				// turn. Both lead to the same map, so the edits must exclude each other whichever
				// pointer they came by.
				Edit(i % 2 ? "npc" : "race", line);
			}
		});
	}
	for (auto& thread : threads) {
		thread.join();
	}
	logger->flush();
	// Put back after the join and the flush, when no thread writes to the stream any more and the
	// text is complete.
	spdlog::set_default_logger(previous);

	const auto lines = testing_support::SplitLines(text.str());
	// An edit logs six lines: the added event, damagemult, the removal, the entry found, the flag
	// and staminamult. That makes 4 * 150 * 6 = 3600. Had another thread's record held the empty
	// key, the add would still log but enter nothing, and the removal line would be missing.
	EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEdits * 6));
	for (int t = 0; t < kThreads; ++t) {
		const auto added = fmt::format("added event: evt{}", t);
		const auto removed = fmt::format("removing attackData with event evt{} ", t);
		// Added lines have no word or FormID in front, so they are compared whole. Removal lines
		// start with the race's or the NPC's, so just their end is compared.
		EXPECT_EQ(std::count(lines.begin(), lines.end(), added), kEdits) << t;
		EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(removed); }), kEdits) << t;
	}
	// Each edit removed its own record again, so the seeded entry is the one left.
	ASSERT_EQ(Map().size(), 1U);
	// All threads set the same flag, so its value is certain. staminamult is left unchecked
	// because it depends on which thread came last.
	EXPECT_EQ(Map().begin()->second->data.flags, RE::BGSAttackData::kPowerAttack);
	EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore);
}
}
}
