// The stand-in's NPCs, races, inventories, spell lists and attack data, the
// game calls on actors, form deletion, and the clock and thread seams.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "RE/AttackData.h"
#include "main/hooks.h"
#include "platform/game.h"
#include "platform/services.h"
#include "support/game_fixture.h"
#include "support/system.h"

namespace unit_platform_actor_test
{
namespace
{

using namespace testing_support;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = RE::Actor::Call::Kind;

namespace
{
	// Fixture for tests that build forms with Add and then run game calls on them. SetUp prepares
	// the address library those calls are found through, while Part and PartsOf make head parts
	// and read back the list an NPC holds.
	class PlatformActorTest : public GameTest
	{
	protected:
		// The write is checked with a fatal assertion: when SetUp fails that way, gtest does not
		// run the test's body, so no game call is tried without the library.
		void SetUp() override
		{
			GameTest::SetUp();
			// The game functions are reached through the address library.
			ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
		}

		RE::BGSHeadPart* Part(std::uint32_t local, RE::BGSHeadPart::HeadPartType type)
		{
			auto* part = Add<RE::BGSHeadPart>("Skyrim.esm", local);
			part->type = type;
			return part;
		}

		// Copies the list out by pointer and count. Null slots are copied too, so a test can check
		// the order and the gaps.
		std::vector<RE::BGSHeadPart*> PartsOf(const RE::TESNPC* npc)
		{
			return { npc->headParts, npc->headParts + npc->numHeadParts };
		}
	};

	using HeadPart = RE::BGSHeadPart::HeadPartType;

	// A copy of the plain spells alone; leveled spells and shouts are counted apart in the same
	// data.
	std::vector<RE::SpellItem*> SpellsOf(const RE::TESSpellList::SpellData* data)
	{
		return { data->spells, data->spells + data->numSpells };
	}

	// Makes every allocation of the call fail in turn; the call must leave the
	// state as `same` finds it each time.
	template <class Call, class Same>
	void FailEachAllocation(std::size_t allocations, Call call, Same same)
	{
		// Counts from 1, since 0 is the value that switches the failure off. With three
		// allocations, round 3 lets two succeed and refuses the last, which is the round with the
		// most to undo.
		for (std::size_t k = 1; k <= allocations; ++k) {
			SCOPED_TRACE(k);
			const auto liveBefore = platform::heap::LiveBlocks();
			platform::heap::FailAllocation(k);
			call();
			// Switched off before the check, so that neither same() nor the next round's count of
			// live blocks runs with a failure still set.
			platform::heap::FailAllocation(0);
			same();
			EXPECT_EQ(platform::heap::LiveBlocks(), liveBefore) << "a block of a failed call was kept";
		}
	}
}

// Applies parts one after another and reads the whole list back each time, so that a replacement
// in place can be told from an append by its position.
TEST_F(PlatformActorTest, HeadPartReplacesThePartOfItsKindElseAppends)
{
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x100);
	auto* face = Part(0x10, HeadPart::kFace);
	auto* hairA = Part(0x11, HeadPart::kHair);
	auto* hairB = Part(0x12, HeadPart::kHair);
	auto* eyes = Part(0x13, HeadPart::kEyes);

	EXPECT_TRUE(RE::NPCApplyHeadPart(npc, face));
	EXPECT_TRUE(RE::NPCApplyHeadPart(npc, hairA));
	EXPECT_TRUE(RE::NPCApplyHeadPart(npc, hairB));
	// Three parts were applied but two are listed: hairB took hairA's slot, and the face before it
	// did not move.
	EXPECT_THAT(PartsOf(npc), ElementsAre(face, hairB));

	// A null slot is stepped over, never reused; a new kind goes at the end.
	npc->headParts[0] = nullptr;
	EXPECT_TRUE(RE::NPCApplyHeadPart(npc, eyes));
	EXPECT_THAT(PartsOf(npc), ElementsAre(nullptr, hairB, eyes));
	EXPECT_FALSE(RE::NPCApplyHeadPart(npc, nullptr));

	// Slot 0 was emptied above, so no face is listed any more and applying one has to append. That
	// takes a block, where replacing a listed part would not show the failure.
	FailEachAllocation(
		1, [&] { EXPECT_FALSE(RE::NPCApplyHeadPart(npc, face)); }, [&] { EXPECT_THAT(PartsOf(npc), ElementsAre(nullptr, hairB, eyes)); });

	// The count is a signed byte: a 128th part does not go on.
	auto* many = Add<RE::TESNPC>("Skyrim.esm", 0x101);
	for (std::uint32_t i = 0; i < 127; ++i) {
		ASSERT_TRUE(RE::NPCApplyHeadPart(many, Part(0x1000 + i, HeadPart::kMisc))) << i;
		// Each part goes on as kMisc and is then given a type from 100 to 226. Left as kMisc, it
		// would be replaced by the next one and the count would stay at 1.
		many->headParts[i]->type = static_cast<HeadPart>(100 + i);  // a kind of its own
	}
	EXPECT_FALSE(RE::NPCApplyHeadPart(many, face));
	EXPECT_EQ(many->numHeadParts, 127);
}

// Covers both ways an object is added, a grown count and a new entry, then the limits of the count
// and a heap that refuses a block.
TEST_F(PlatformActorTest, ContainerAddCountGrowsTheFirstEntryElseAppendsANewOne)
{
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x100);
	auto* sword = Add<RE::BGSKeyword>("Skyrim.esm", 0x10);  // any form can be an inventory object
	auto* arrow = Add<RE::BGSKeyword>("Skyrim.esm", 0x11);
	// The NPC is its own container, so changes made through this reference are changes to the
	// NPC's inventory.
	RE::TESContainer& inventory = *npc;

	ASSERT_TRUE(RE::ContainerAddCount(inventory, sword, 1));
	auto* first = inventory.containerObjects;
	ASSERT_EQ(inventory.numContainerObjects, 1U);
	const auto* entry = first[0];
	EXPECT_EQ(entry->obj, sword);
	EXPECT_EQ(entry->count, 1);
	ASSERT_NE(entry->itemExtra, nullptr);
	EXPECT_EQ(entry->itemExtra->owner, nullptr);
	EXPECT_EQ(entry->itemExtra->health, 100.0F);

	ASSERT_TRUE(RE::ContainerAddCount(inventory, arrow, 20));
	EXPECT_EQ(inventory.numContainerObjects, 2U);
	EXPECT_TRUE(platform::heap::IsLiveBlock(first)) << "the replaced array is released";

	// A second entry of the sword, behind an empty slot: only the first grows.
	auto* second = RE::ContainerEntryMake(sword, 3);
	// A hand-built array from the game's heap, since adding by itself would never make a second
	// sword entry. Its slots are: empty, sword 1, arrow 20, sword 3.
	auto** slots = static_cast<RE::ContainerObject**>(RE::GameHeapAllocateZeroed(sizeof(void*) * 4));
	slots[0] = nullptr;
	slots[1] = inventory.containerObjects[0];
	slots[2] = inventory.containerObjects[1];
	slots[3] = second;
	inventory.containerObjects = slots;
	inventory.numContainerObjects = 4;
	ASSERT_TRUE(RE::ContainerAddCount(inventory, sword, 2));
	EXPECT_EQ(inventory.containerObjects, slots) << "growing a count rebuilds nothing";
	// The first sword entry goes from 1 to 3 and the second keeps its 3, so the container counts 6
	// swords over both entries.
	EXPECT_EQ(slots[1]->count, 3);
	EXPECT_EQ(second->count, 3);
	EXPECT_EQ(inventory.CountObjectsInContainer(sword), 6);
	EXPECT_EQ(inventory.CountObjectsInContainer(nullptr), 0);

	// The count is held within its range, never wrapped.
	ASSERT_TRUE(RE::ContainerAddCount(inventory, arrow, std::numeric_limits<std::int32_t>::max()));
	// The arrow stood at 20, so adding the largest 32-bit value would pass the range; the count
	// stops at that value.
	EXPECT_EQ(slots[2]->count, std::numeric_limits<std::int32_t>::max());
	second->count = std::numeric_limits<std::int32_t>::max();
	// The sum over entries is held in the same way: 3 in the first sword entry plus the maximum in
	// the second gives the maximum.
	EXPECT_EQ(inventory.CountObjectsInContainer(sword), std::numeric_limits<std::int32_t>::max());

	// Three blocks for a new entry (array, entry, extra): without any, nothing changes.
	auto* shield = Add<RE::BGSKeyword>("Skyrim.esm", 0x12);
	FailEachAllocation(
		3, [&] { EXPECT_FALSE(RE::ContainerAddCount(inventory, shield, 1)); },
		[&] {
			EXPECT_EQ(inventory.containerObjects, slots);
			EXPECT_EQ(inventory.numContainerObjects, 4U);
		});
}

// Follows one NPC's list data from its first making through adds, refused adds and removals.
// Spells, leveled spells and shouts share the one data block but have their own counts.
TEST_F(PlatformActorTest, SpellListsAddOnceRemoveEveryOccurrenceAndKeepListsWithoutABlock)
{
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x100);
	auto* flames = Add<RE::SpellItem>("Skyrim.esm", 0x10);
	auto* healing = Add<RE::SpellItem>("Skyrim.esm", 0x11);
	auto* leveled = Add<RE::TESLevSpell>("Skyrim.esm", 0x12);
	auto* shout = Add<RE::TESShout>("Skyrim.esm", 0x13);

	FailEachAllocation(1, [&] { EXPECT_EQ(RE::NPCSpellListObtain(npc), nullptr); }, [&] { EXPECT_EQ(npc->actorEffects, nullptr); });
	auto* data = RE::NPCSpellListObtain(npc);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(platform::heap::BlockSize(data), 40U);
	// A second request returns the data made by the first, so callers may ask for it each time
	// without losing what is listed.
	EXPECT_EQ(RE::NPCSpellListObtain(npc), data);

	// Starts as true so that the first successful add has to clear it. Callers need the flag
	// because a false result alone does not tell a spell already listed from a heap without a
	// block.
	bool noBlock = true;
	EXPECT_TRUE(RE::SpellListAddSpell(data, flames, &noBlock));
	EXPECT_FALSE(noBlock);
	EXPECT_FALSE(RE::SpellListAddSpell(data, flames, &noBlock));
	EXPECT_FALSE(noBlock) << "a spell already listed is not a heap failure";
	EXPECT_TRUE(RE::SpellListAddLeveledSpell(data, leveled));
	EXPECT_TRUE(RE::SpellListAddShout(data, shout));
	EXPECT_EQ(data->numlevSpells, 1U);
	EXPECT_EQ(data->numShouts, 1U);

	FailEachAllocation(
		1,
		[&] {
			EXPECT_FALSE(RE::SpellListAddSpell(data, healing, &noBlock));
			EXPECT_TRUE(noBlock);
		},
		[&] { EXPECT_THAT(SpellsOf(data), ElementsAre(flames)); });

	// Removal takes every occurrence, in place.
	ASSERT_TRUE(RE::SpellListAddSpell(data, healing));
	// The list was flames, healing and becomes healing, healing. One removal must then leave it
	// empty, with the array itself still in place.
	data->spells[0] = healing;  // the game's data may list a spell twice
	const auto* array = data->spells;
	EXPECT_TRUE(RE::SpellListRemoveSpell(data, healing));
	EXPECT_EQ(data->numSpells, 0U);
	EXPECT_EQ(data->spells, array);
	EXPECT_FALSE(RE::SpellListRemoveSpell(data, healing));
	EXPECT_TRUE(RE::SpellListRemoveLeveledSpell(data, leveled));
	EXPECT_TRUE(RE::SpellListRemoveShout(data, shout));
	EXPECT_FALSE(RE::SpellListRemoveShout(nullptr, shout));
}

// Checks that a refused perk or hair colour leaves the NPC as it was, and that a repeated call
// does not add or remake what is there.
TEST_F(PlatformActorTest, PerksFactionsAndHairColor)
{
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x100);
	auto* armsman = Add<RE::BGSPerk>("Skyrim.esm", 0x10);
	auto* overdraw = Add<RE::BGSPerk>("Skyrim.esm", 0x11);
	auto* bandits = Add<RE::TESFaction>("Skyrim.esm", 0x12);
	auto* black = Add<RE::BGSColorForm>("Skyrim.esm", 0x13);

	bool noBlock = true;
	EXPECT_TRUE(RE::NPCAddPerk(npc, armsman, 1, &noBlock));
	// The perk is already listed, so the add is refused and its rank stays 1 instead of taking the
	// 0 given here.
	EXPECT_FALSE(RE::NPCAddPerk(npc, armsman, 0, &noBlock));
	EXPECT_FALSE(noBlock);
	EXPECT_EQ(npc->perks.size(), 1U);
	EXPECT_EQ(npc->perks[0].currentRank, 1);
	// Fills the spare capacity with empty entries, so the next perk needs a larger block. With
	// room left, the add could succeed on an exhausted heap and the failure would not be tested.
	while (npc->perks.size() < npc->perks.capacity()) {
		npc->perks.push_back({ nullptr, 0 });
	}
	const auto perks = npc->perks.size();
	// Unlike FailAllocation, which picks one allocation by its number, this state lasts until it
	// is switched off, so it covers both the perk and the hair colour.
	platform::heap::SetExhausted(true);
	EXPECT_FALSE(RE::NPCAddPerk(npc, overdraw, 1, &noBlock));
	EXPECT_TRUE(noBlock);
	EXPECT_EQ(npc->perks.size(), perks);
	EXPECT_FALSE(RE::NPCSetHairColor(npc, black));
	EXPECT_EQ(npc->headRelatedData, nullptr);
	platform::heap::SetExhausted(false);

	EXPECT_FALSE(RE::NPCInFaction(npc, bandits));
	// A rank of -1 still counts as membership: the lookup goes by the faction and not by the rank.
	ASSERT_TRUE(npc->factions.push_back({ bandits, -1 }));
	EXPECT_TRUE(RE::NPCInFaction(npc, bandits));

	// The head-related data is made once and may be shared.
	ASSERT_TRUE(RE::NPCSetHairColor(npc, black));
	auto* data = npc->headRelatedData;
	// A null colour clears the field and keeps the block, so anything else that points to the same
	// data stays valid.
	ASSERT_TRUE(RE::NPCSetHairColor(npc, nullptr));
	EXPECT_EQ(npc->headRelatedData, data);
	EXPECT_EQ(data->hairColor, nullptr);
}

// Follows the records' references through a map held by both a race and an NPC: entries go in
// through the NPC and are read back through the race.
TEST_F(PlatformActorTest, AttackDataMapsKeepOrderShareAndFreeRecordsWithTheirLastReference)
{
	auto* race = Add<RE::TESRace>("Skyrim.esm", 0x100);
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x101);
	race->attackDataMap = platform::MakeAttackDataMap();
	npc->attackDataMap = race->attackDataMap;
	auto& map = *npc->attackDataMap;

	// The game's constructor, reached through the address library, in a block of the heap.
	void* block = RE::GameHeapAllocate(RE::BGSAttackData::kBlockSize);
	RE::NiPointer<RE::BGSAttackData> bash(RE::AttackDataConstruct(block));
	ASSERT_EQ(bash.get(), block);
	bash->event = "bashStart";
	// Taken before any insert. When \"a\" is erased the count must be back here, with \"b\" and
	// the empty key still in the map, so those entries may hold no counted block of their own.
	const auto livePlusBash = platform::heap::LiveBlocks();

	EXPECT_TRUE(map.insert("b", bash).second);
	EXPECT_TRUE(map.insert("", {}).second) << "an entry without a record";
	EXPECT_TRUE(map.insert("a", RE::NiPointer<RE::BGSAttackData>(platform::NewAttackData())).second);
	EXPECT_FALSE(map.insert("b", {}).second) << "a key present keeps its entry";
	std::vector<std::string> keys;
	for (const auto& [key, record] : *race->attackDataMap) {
		keys.emplace_back(key.c_str());
	}
	EXPECT_THAT(keys, ElementsAre("b", "", "a"));
	EXPECT_EQ(map.find("b")->second.get(), bash.get());
	// One reference is held by bash and one by the map's entry. Erasing \"b\" leaves the first,
	// and only the reset frees the block.
	EXPECT_EQ(bash->RefCount(), 2U);

	EXPECT_EQ(map.erase("a"), 1U);
	EXPECT_EQ(map.erase("a"), 0U);
	EXPECT_EQ(platform::heap::LiveBlocks(), livePlusBash) << "the erased entry's record was not freed";
	EXPECT_EQ(map.erase("b"), 1U);
	EXPECT_TRUE(platform::heap::IsLiveBlock(block)) << "freed while a reference is held";
	bash.reset();
	EXPECT_FALSE(platform::heap::IsLiveBlock(block));
	EXPECT_EQ(platform::heap::InvalidReleases(), 0U);
}

TEST_F(PlatformActorTest, RaceDataLoadsThroughTheSlotAHookReplaces)
{
	auto* nord = Add<RE::TESRace>("Skyrim.esm", 0x100);
	auto* argonian = Add<RE::TESRace>("Skyrim.esm", 0x101);
	// One race is made to fail so that both results, true and false, are seen to pass through the
	// hook unchanged.
	platform::FailRaceLoadData(argonian);
	EXPECT_TRUE(platform::RaceLoadData(nord, nullptr, nullptr, nullptr));
	EXPECT_FALSE(platform::RaceLoadData(argonian, nullptr, nullptr, nullptr));

	// Static because the hook is a plain function without captures and cannot reach the test's
	// ordinary locals. The counter is set to zero at the start, as statics outlive one run of the
	// test.
	static std::atomic<int> calls;
	static std::uintptr_t previous;
	calls = 0;
	struct Hook
	{
		static bool thunk(RE::TESRace* race, void* a1, void* a2, void* a3)
		{
			++calls;
			return reinterpret_cast<bool (*)(RE::TESRace*, void*, void*, void*)>(previous)(race, a1, a2, a3);
		}
	};
	// The write returns the slot's earlier entry, which the hook calls on to. No race may be
	// loaded between the write and this assignment, as the hook would then call a pointer not yet
	// set.
	previous = WriteVtableSlot(platform::kVtblRace, RE::TESRace::kLoadDataEntry, reinterpret_cast<std::uintptr_t>(&Hook::thunk));
	EXPECT_TRUE(platform::RaceLoadData(nord, nullptr, nullptr, nullptr));
	EXPECT_FALSE(platform::RaceLoadData(argonian, nullptr, nullptr, nullptr));
	EXPECT_EQ(calls.load(), 2);
}

// Makes the actor calls first and checks the recorded list afterwards, so the order of the calls
// here is the order of the entries below.
TEST_F(PlatformActorTest, ActorGameCallsRecordTheirThreadAndResetNeverRunsTheHookedLoad)
{
	auto* npc = Add<RE::TESNPC>("Skyrim.esm", 0x100);
	npc->bodyTintColor = { 1, 2, 3, 4 };
	auto* actor = Add<RE::Character>("Skyrim.esm", 0x200);
	actor->baseObject = npc;
	static std::atomic<int> hookedLoads;
	hookedLoads = 0;
	struct Hook
	{
		static RE::NiAVObject* thunk(RE::Character*, bool)
		{
			++hookedLoads;
			return nullptr;
		}
	};
	// The hook returns null and counts its runs. A reset that went through this slot would show in
	// the counter, and the actor must still have a 3D root afterwards.
	WriteVtableSlot(platform::kVtblCharacter, RE::TESObjectREFR::kLoad3DEntry, reinterpret_cast<std::uintptr_t>(&Hook::thunk));

	std::thread::id worker;
	// Joined at once, so the disable is the first recorded call and worker can be read without a
	// lock.
	std::thread([&] {
		worker = std::this_thread::get_id();
		RE::ReferenceDisable(actor);
	}).join();
	EXPECT_TRUE(actor->disabled.load());
	RE::ActorReset3D(actor, true);
	EXPECT_NE(RE::ReferenceRoot3D(actor), nullptr);
	EXPECT_EQ(hookedLoads.load(), 0);
	RE::ActorRefreshSkinTint(actor);
	auto* singleton = RE::ReferenceInterfaceSingletonInstance();
	ASSERT_NE(singleton, nullptr);
	RE::ReferenceReenable(singleton->referenceInterface, 0, actor, true);
	EXPECT_FALSE(actor->disabled.load());
	// Only the lookup is made to return null; the pointer taken before is still read below.
	platform::SetReferenceInterfaceSingletonPresent(false);
	EXPECT_EQ(RE::ReferenceInterfaceSingletonInstance(), nullptr);

	const auto calls = actor->Calls();
	ASSERT_EQ(calls.size(), 4U);
	EXPECT_EQ(calls[0].kind, Kind::Disable);
	EXPECT_EQ(calls[0].thread, worker);
	EXPECT_EQ(calls[1].kind, Kind::Reset3D);
	EXPECT_TRUE(calls[1].flag);
	EXPECT_EQ(calls[2].kind, Kind::RefreshSkinTint);
	// The tint 1, 2, 3, 4 is recorded as one number with the first byte lowest, which gives
	// 0x04030201.
	EXPECT_EQ(calls[2].number, 0x04030201);
	EXPECT_EQ(calls[3].kind, Kind::Reenable);
	EXPECT_EQ(calls[3].pointer, singleton->referenceInterface);
	EXPECT_TRUE(calls[3].flag);
	// Starts at 1 because entry 0, the disable, came from the worker thread.
	for (std::size_t i = 1; i < calls.size(); ++i) {
		EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
	}

	// Spells: learnt once, the learning recorded.
	auto* spell = Add<RE::SpellItem>("Skyrim.esm", 0x300);
	EXPECT_FALSE(RE::ActorKnowsSpell(actor, spell));
	RE::ActorLearnSpell(actor, spell);
	RE::ActorLearnSpell(actor, spell);
	EXPECT_TRUE(RE::ActorKnowsSpell(actor, spell));
	// Four calls stood before; two learnings of the same spell add one entry.
	EXPECT_EQ(actor->Calls().size(), 5U);

	EXPECT_EQ(RE::ActorAIProcess(actor), nullptr);
	actor->SetProcessLevel(1);
	ASSERT_NE(RE::ActorAIProcess(actor), nullptr);
	EXPECT_EQ(RE::ActorAIProcess(actor)->processLevel, 1);
}

TEST_F(PlatformActorTest, DeletingAFormSendsTheEventOnTheCallingThreadAfterLookupsForgetIt)
{
	// Notes what is true at the moment of the event: the thread it came on, and whether the form
	// can still be found. foundWhenSent starts as true, so only an event that arrives can turn it
	// false.
	struct Sink : RE::BSTEventSink<RE::TESFormDeleteEvent>
	{
		RE::BSEventNotifyControl ReceiveEvent(const RE::TESFormDeleteEvent* event, RE::BSTEventSource<RE::TESFormDeleteEvent>*) override
		{
			ids.push_back(event->formID);
			thread = std::this_thread::get_id();
			foundWhenSent = RE::FindFormByFormID(event->formID) != nullptr;
			return RE::BSEventNotifyControl::kContinue;
		}
		std::vector<RE::FormID> ids;
		std::thread::id thread;
		bool foundWhenSent = true;
	} sink;
	Add<RE::BGSKeyword>("Skyrim.esm", 0x10, "Gone");
	auto* actor = Add<RE::Character>("Skyrim.esm", 0x200);
	// Taken before the deletion, so the test can show that a handle already given out no longer
	// resolves.
	const auto handle = platform::ReferenceHandleOf(actor);
	EXPECT_TRUE(platform::DeleteForm(0x200)) << "without a hub, no event, but the form goes";
	EXPECT_FALSE(RE::ResolveReferenceHandle(handle));
	RE::FormDeleteSinkAttach(&platform::MakeScriptEventHub().formDeleteEventSource, &sink);

	// The join comes before the sink is read, so its plain members need no lock. Only this
	// deletion is in ids, since 0x200 went before the sink was attached.
	std::thread([] { EXPECT_TRUE(platform::DeleteForm(0x10)); }).join();
	EXPECT_THAT(sink.ids, ElementsAre(0x10U));
	EXPECT_NE(sink.thread, std::this_thread::get_id());
	EXPECT_FALSE(sink.foundWhenSent);
	EXPECT_EQ(RE::FindFormByEditorID("Gone"), nullptr);
	EXPECT_THAT(platform::AllForms(), IsEmpty());
	EXPECT_FALSE(platform::DeleteForm(0x10));
}

// Readers look forms and handles up while other threads delete forms and give
// references their first handles: the handle map grows past several rehashes
// under the readers, and a handle whose reference stays resolves to it every time.
TEST_F(PlatformActorTest, LookupsFromOtherThreadsWhileFormsAreDeletedAndHandlesMade)
{
	constexpr std::uint32_t kForms = 300;
	constexpr std::uint32_t kStable = 32;
	constexpr std::uint32_t kMade = 200'000;
	std::vector<RE::RefHandle> handles;
	for (std::uint32_t i = 0; i < kForms; ++i) {
		Add<RE::BGSKeyword>("Skyrim.esm", 0x1000 + i, "Kw" + std::to_string(i));
		handles.push_back(platform::ReferenceHandleOf(Add<RE::Character>("Skyrim.esm", 0x2000 + i)));
	}
	std::vector<std::pair<RE::RefHandle, RE::TESObjectREFR*>> stable;
	for (std::uint32_t i = 0; i < kStable; ++i) {
		auto* ref = Add<RE::TESObjectREFR>("Skyrim.esm", 0x3000 + i);
		stable.emplace_back(platform::ReferenceHandleOf(ref), ref);
	}
	// References that get their first handles while the readers run, enough of
	// them for the map to rehash several times.
	std::vector<RE::TESObjectREFR*> made;
	for (std::uint32_t i = 0; i < kMade; ++i) {
		made.push_back(Add<RE::TESObjectREFR>("Skyrim.esm", 0x10000 + i));
	}
	struct Sink : RE::BSTEventSink<RE::TESFormDeleteEvent>
	{
		RE::BSEventNotifyControl ReceiveEvent(const RE::TESFormDeleteEvent*, RE::BSTEventSource<RE::TESFormDeleteEvent>*) override
		{
			// Atomic because events arrive on the thread that deletes, and two threads delete at
			// the same time.
			++events;
			return RE::BSEventNotifyControl::kContinue;
		}
		std::atomic<std::uint32_t> events{ 0 };
	} sink;
	RE::FormDeleteSinkAttach(&platform::MakeScriptEventHub().formDeleteEventSource, &sink);

	std::atomic<bool> done{ false };
	std::atomic<int> started{ 0 };
	std::atomic<std::uint64_t> lost{ 0 };
	std::vector<std::thread> readers;
	for (int t = 0; t < 4; ++t) {
		readers.emplace_back([&, t] {
			++started;
			while (!done.load()) {
				// Each reader steps by 4 from its own number: reader 1 takes 1, 5, 9 and so on,
				// and the four together cover all 300 forms.
				for (std::uint32_t i = static_cast<std::uint32_t>(t); i < kForms; i += 4) {
					// Null is allowed, as the form may be gone already. A form that is found must
					// be the one asked for.
					if (auto* form = RE::FindFormByFormID(0x1000 + i)) {
						EXPECT_EQ(form->formID, 0x1000 + i);
					}
					RE::FindFormByEditorID("Kw" + std::to_string(i));
					if (auto ref = RE::ResolveReferenceHandle(handles[i])) {
						EXPECT_EQ(ref->formID, 0x2000 + i);
					}
					for (const auto& [handle, ref] : stable) {
						// Nothing deletes these references while the readers run, so any other
						// answer is an error. It is counted and checked once after the joins.
						if (RE::ResolveReferenceHandle(handle).get() != ref) {
							++lost;
						}
					}
				}
			}
		});
	}
	// Waits for all four readers, so that the deletions and the new handles do not finish before
	// the lookups start.
	while (started.load() < 4) {
		std::this_thread::yield();
	}
	std::thread deleter([&] {
		for (std::uint32_t i = 0; i < kForms; ++i) {
			platform::DeleteForm(0x2000 + i);
		}
	});
	std::thread maker([&] {
		for (auto* ref : made) {
			EXPECT_NE(platform::ReferenceHandleOf(ref), 0U);
		}
	});
	for (std::uint32_t i = 0; i < kForms; ++i) {
		platform::DeleteForm(0x1000 + i);
	}
	deleter.join();
	maker.join();
	// Set only after the deleter and the maker have ended, so the readers keep looking up for as
	// long as the maps change.
	done = true;
	for (auto& r : readers) {
		r.join();
	}
	EXPECT_EQ(lost.load(), 0U) << "lookups of handles whose references stayed";
	for (const auto& [handle, ref] : stable) {
		EXPECT_EQ(RE::ResolveReferenceHandle(handle).get(), ref);
		platform::DeleteForm(ref->formID);
	}
	for (auto* ref : made) {
		platform::DeleteForm(ref->formID);
	}
	// One event for each form: 2 * 300 + 32 + 200,000 = 200,632. A lost or doubled event changes
	// the sum.
	EXPECT_EQ(sink.events.load(), 2 * kForms + kStable + kMade);
	EXPECT_THAT(platform::AllForms(), IsEmpty());
	EXPECT_EQ(RE::FindFormByFormID(0x1000), nullptr);
}

TEST_F(PlatformActorTest, ClockRandomSourceAndWorkerThreadsAreReplaceable)
{
	// A manual clock: a worker's sleeps end only when the test moves time on.
	platform::SetClockMode(platform::ClockMode::Manual);
	const auto start = platform::Now();
	std::vector<platform::Clock::duration> woke;
	std::mutex lock;
	// The worker names itself before its first sleep, which WaitForSleepers sees.
	std::optional<StoppableThread> sleeper;
	ASSERT_TRUE(platform::StartDetachedThread([&] {
		sleeper.emplace();
		for (int i = 0; i < 3; ++i) {
			platform::SleepFor(50ms);
			// Guards woke against the test's loop, which reads its size while the worker runs.
			std::lock_guard guard(lock);
			woke.push_back(platform::Now() - start);
		}
	}));
	for (int i = 0; i < 3; ++i) {
		ASSERT_TRUE(platform::WaitForSleepers(1, 10s));
		// The time left until the wake, not a point in time: it is 50ms in every round, although
		// the clock has moved on by 50ms each time.
		EXPECT_EQ(platform::NextClockWake(), 50ms);
		{
			// Time reaches the wake while the sleeper, stopped, has not taken it
			// up: a wake that time has reached waits for no more.
			const StoppableThread::Stop stopped(*sleeper);
			platform::AdvanceClock(50ms);
			EXPECT_EQ(platform::NextClockWake(), std::nullopt);
			EXPECT_EQ(platform::ClockWaiters(), 0U);
		}
		// The worker counts as asleep again only after it has woken.
		for (;; std::this_thread::yield()) {
			// The guard ends with each pass, before the yield, so the worker can take the lock and
			// add its entry.
			std::lock_guard guard(lock);
			if (woke.size() == static_cast<std::size_t>(i + 1)) {
				break;
			}
		}
	}
	// The worker must be past its last entry here, because woke is read next without the lock.
	ASSERT_TRUE(platform::WaitForWorkersIdle(10s));
	EXPECT_THAT(woke, ElementsAre(50ms, 100ms, 150ms));

	// An automatic clock: a sleep moves time on and returns at once.
	platform::SetClockMode(platform::ClockMode::Auto);
	const auto before = platform::Now();
	platform::SleepFor(2000ms);
	EXPECT_EQ(platform::Now() - before, 2000ms);

	// A start that fails must return false without running the function or counting a worker.
	platform::FailThreadStart(true);
	bool ran = false;
	EXPECT_FALSE(platform::StartDetachedThread([&] { ran = true; }));
	EXPECT_EQ(platform::LiveWorkers(), 0U);
	EXPECT_FALSE(ran);

	std::uint32_t next = 7;
	platform::SetRandomSource([&] { return next++; });
	// Two values in a row show that each call draws once from the source and that no value is
	// kept.
	EXPECT_EQ(platform::RandomDeviceValue(), 7U);
	EXPECT_EQ(platform::RandomDeviceValue(), 8U);
}
}
}
