// The reference patcher (what config lines record per placed reference) and
// the reference hook (what a 3D load of such a reference queues for the main
// thread).
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "main/hooks.h"
#include "main/runtime.h"
#include "platform/game.h"
#include "reference/reference.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"

namespace unit_reference_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = RE::TESObjectREFR::Call::Kind;

namespace
{
	constexpr const char* kFolder = ".\\Data\\SKSE\\Plugins\\Tarnwick\\reference";

	// An entry as (disable, base object).
	using Entry = std::pair<bool, const RE::GameForm*>;
	using Entries = std::map<RE::FormID, Entry>;

	// Copies the recorded entries into an ordered map of plain pairs, so that one == compares a
	// whole result. Base objects compare by address: an entry is right only if it points at the
	// very form the fixture added.
	Entries EntriesOf(const REFERENCE::RefrData& data)
	{
		Entries out;
		for (const auto& [id, entry] : data.refrs) {
			out[id] = { entry.disable, entry.replaceBaseObject };
		}
		return out;
	}

	// The lines the patcher and the identifier functions write, without the walk's.
	std::vector<std::string> RecordLines(const std::vector<std::string>& lines)
	{
		// Lines keep the order they were logged in. Matching is by prefix, so a new kind of
		// patcher message stays out of the comparison until its prefix is added here.
		std::vector<std::string> out;
		for (const auto& line : lines) {
			if (line.starts_with("refr ") || line.starts_with("Invalid identifier") || line.starts_with("Mod not found")) {
				out.push_back(line);
			}
		}
		return out;
	}

	// Skyrim.esm has compile index 01, Light.esl light index 000; Known.esp is
	// listed but not loaded.
	class ReferencePatcherTest : public GameTest
	{
	protected:
		// The order of the Plugin calls fixes the FormIDs: Update.esm comes first and takes index
		// 00, which leaves 01 for Skyrim.esm, so its form 500 is 01000500 in the cases.
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Update.esm");
			Plugin("Skyrim.esm");
			Plugin("Light.esl", true);
			Plugin("Known.esp", false, false);
			a_ = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x100, "");
			b_ = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x101, "");
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x102, "SomeKeyword");
			sound_ = AddForm(platform::MakeForm(RE::FormType::SoundMarker), "Skyrim.esm", 0x103, "DoorSound");
		}

		// The entries the patcher records from this one config file, from an empty map.
		Entries Record(const std::string& text)
		{
			// readConfig adds to what refrData already holds, so without this reset a case would
			// start from the entries of the one before.
			REFERENCE::refrData = {};
			WriteConfig("reference/case.ini", text);
			return EntriesOf(REFERENCE::readConfig(kFolder));
		}

		RE::GameForm* a_ = nullptr;
		RE::GameForm* b_ = nullptr;
		RE::GameForm* keyword_ = nullptr;
		RE::GameForm* sound_ = nullptr;
	};
}

TEST(ReferenceInstruction, ClausesAsTheLineWritesThem)
{
	// The list key is found in capitals, blanks around its pieces are trimmed and the piece none
	// is dropped, so three pieces leave two, in the order written. The two single values lose
	// their outer blanks.
	const auto r = REFERENCE::create_patch_instruction(
		"FILTERBYREFS=Skyrim.esm|500 , none,Skyrim.esm|501:filterByRefsExcluded=Skyrim.esm|502:replaceBaseObject= Skyrim.esm|100 :disable= true ");
	EXPECT_THAT(r.filterByRefs, ElementsAre("Skyrim.esm|500", "Skyrim.esm|501"));
	EXPECT_THAT(r.filterByRefsExcluded, ElementsAre("Skyrim.esm|502"));
	EXPECT_EQ(r.replaceBaseObject, "Skyrim.esm|100");
	EXPECT_EQ(r.disable, "true");

	// An absent replaceBaseObject reads as none. So does disable here, because the line writes its
	// key with a capital D: unlike the list key above, this key has to match exactly.
	const auto blank = REFERENCE::create_patch_instruction("filterByRefsExcluded=Skyrim.esm|502:Disable=true");
	EXPECT_THAT(blank.filterByRefs, IsEmpty());
	EXPECT_EQ(blank.replaceBaseObject, "none");
	EXPECT_EQ(blank.disable, "none");  // single values keep their letter case
}

TEST_F(ReferencePatcherTest, WhatEachLineRecords)
{
	constexpr RE::FormID kRef = 0x01000500;
	struct Case
	{
		const char* what;
		std::string text;
		Entries entries;
		std::vector<std::string> lines;
	};
	// Some IDs traced: a light plugin's FormIDs start with FE and its index 000 and keep three
	// digits of the local ID, so Light.esl|FFF801 gives FE000801. A full plugin keeps six, so
	// 0x1000500 loses its leading 1 and gives 01000500, while 100000500 does not fit in 32 bits
	// and is refused. A reference need not exist to get an entry; a base object is looked up, so
	// 999 binds nothing.
	const Case cases[] = {
		{ "disable, trimmed", "filterByRefs=Skyrim.esm|500:disable= true \n", { { kRef, { true, nullptr } } }, { "refr formid: 01000500 disabled" } },
		{ "other spellings of true",
			"filterByRefs=Skyrim.esm|500:disable=True\nfilterByRefs=Skyrim.esm|500:disable=1\nfilterByRefs=Skyrim.esm|500:disable=yes\n"
			"filterByRefs=Skyrim.esm|500:disable=false\n",
			{}, {} },
		{ "no reference named", "disable=true:replaceBaseObject=Skyrim.esm|100\n", {}, {} },
		{ "the last bound object wins", "filterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|100\nfilterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|101\n",
			{ { kRef, { false, b_ } } }, { "refr formid to replace: 01000500 ", "refr formid to replace: 01000500 " } },
		{ "a keyword or nothing leaves the earlier base",
			"filterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|100\nfilterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|102\n"
			"filterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|999\nfilterByRefs=Skyrim.esm|500:replaceBaseObject=SomeKeyword\n",
			{ { kRef, { false, a_ } } }, { "refr formid to replace: 01000500 " } },
		{ "disable is never taken back", "filterByRefs=Skyrim.esm|500:disable=true\nfilterByRefs=Skyrim.esm|500:disable=false\n",
			{ { kRef, { true, nullptr } } }, { "refr formid: 01000500 disabled" } },
		{ "base and disable from two lines", "filterByRefs=Skyrim.esm|500:disable=true\nfilterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|101\n",
			{ { kRef, { true, b_ } } }, { "refr formid: 01000500 disabled", "refr formid to replace: 01000500 " } },
		{ "one reference listed twice", "filterByRefs=Skyrim.esm|500,Skyrim.esm|500:disable=true\n", { { kRef, { true, nullptr } } },
			{ "refr formid: 01000500 disabled", "refr formid: 01000500 disabled" } },
		{ "FormIDs that name no reference", "filterByRefs=Skyrim.esm|FFFFFF,Light.esl|FFF801,Skyrim.esm|0x1000500:disable=true\n",
			{ { 0x01FFFFFF, { true, nullptr } }, { 0xFE000801, { true, nullptr } }, { kRef, { true, nullptr } } },
			{ "refr formid: 01FFFFFF disabled", "refr formid: FE000801 disabled", "refr formid: 01000500 disabled" } },
		{ "an editor ID names no reference but names a base", "filterByRefs=SomeRef,Skyrim.esm|500:replaceBaseObject=DoorSound\n",
			{ { kRef, { false, sound_ } } }, { "Invalid identifier format: SomeRef", "refr formid to replace: 01000500 " } },
		{ "plugins not loaded or unknown", "filterByRefs=Known.esp|500,Missing.esp|500,Skyrim.esm|501:disable=true\n",
			{ { 0x01000501, { true, nullptr } } }, { "Mod not found: Known.esp", "Mod not found: Missing.esp", "refr formid: 01000501 disabled" } },
		{ "IDs that are no hexadecimal number or too large",
			"filterByRefs=Skyrim.esm|xyz,Skyrim.esm|100000500:disable=true\nfilterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|zz:disable=true\n",
			{ { kRef, { true, nullptr } } },
			{ "Invalid identifier format: Skyrim.esm|xyz", "Invalid identifier format: Skyrim.esm|100000500", "refr formid: 01000500 disabled" } },
		{ "none or empty base", "filterByRefs=Skyrim.esm|500:replaceBaseObject=none:disable=true\nfilterByRefs=Skyrim.esm|501:replaceBaseObject= \n",
			{ { kRef, { true, nullptr } } }, { "refr formid: 01000500 disabled" } },
		{ "the exclusion list changes nothing", "filterByRefs=Skyrim.esm|500:filterByRefsExcluded=Skyrim.esm|500:disable=true\n",
			{ { kRef, { true, nullptr } } }, { "refr formid: 01000500 disabled" } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		CapturedLog log;
		EXPECT_EQ(Record(c.text), c.entries);
		EXPECT_EQ(RecordLines(log.Take()), c.lines);
	}
}

TEST_F(ReferencePatcherTest, FilesMergeIntoOneMapThatKeepsItsContent)
{
	WriteConfig("reference/a.ini", "filterByRefs=Skyrim.esm|500:replaceBaseObject=Skyrim.esm|100\n");
	WriteConfig("reference/sub/b.ini", "filterByRefs=Skyrim.esm|500:replaceBaseObject=SomeKeyword:disable=true\n");
	// Either order of the two files gives this: a.ini supplies base 100, and the keyword in
	// sub/b.ini binds nothing, so that file adds only the disable. The walk has to go into
	// subfolders to find it.
	const Entries merged{ { 0x01000500, { true, a_ } } };
	EXPECT_EQ(EntriesOf(REFERENCE::readConfig(kFolder)), merged);
	EXPECT_EQ(EntriesOf(REFERENCE::refrData), merged);
	// A walk that finds nothing hands out what the map holds.
	CapturedLog log;
	EXPECT_EQ(EntriesOf(REFERENCE::readConfig(".\\Data\\SKSE\\Plugins\\Tarnwick\\nothing")), merged);
	EXPECT_THAT(log.Take(), Contains("Couldn't open directory .\\Data\\SKSE\\Plugins\\Tarnwick\\nothing."));
}

namespace
{
	// The plugin with the reference patcher on; references 500 (an entry to
	// disable and swap), 501 (an entry to swap), 502 (none) and an actor 600
	// that a line names too.
	class ReferenceHookTest : public GameTest
	{
	protected:
		// Settings, config and forms are in place before LoadPlugin, and the data-load message,
		// which fills the map, comes last; passing false leaves that message out. The method
		// returns void because gtest's ASSERT_TRUE leaves it with a plain return.
		void Start(const std::string& features, bool dataLoaded = true)
		{
			ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
			// The features text goes into the middle of the settings, so it must end with a line
			// break, or [Patcher] would not start a line of its own.
			WriteSettings("[Log]\niEnablelog=1\n[Features]\n" + features + "[Patcher]\niEnableReferencePatching=1\n");
			WriteConfig("reference/Skyrim.esm.ini",
				"filterByRefs=Skyrim.esm|500,Skyrim.esm|600:disable=true:replaceBaseObject=Skyrim.esm|101\n"
				"filterByRefs=Skyrim.esm|501:replaceBaseObject=Skyrim.esm|101\n");
			Plugin("Update.esm");
			Plugin("Skyrim.esm");
			platform::MakeScriptEventHub();
			a_ = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x100, "");
			b_ = AddForm(platform::MakeForm(RE::FormType::Misc), "Skyrim.esm", 0x101, "");
			// The indexes follow this list: refs_[0] is 500, refs_[1] is 501 and refs_[2] is 502.
			// All start on base a_, so that a swap to b_ shows.
			for (std::uint32_t local : { 0x500U, 0x501U, 0x502U }) {
				refs_.push_back(Add<RE::TESObjectREFR>("Skyrim.esm", local));
				refs_.back()->baseObject = a_;
			}
			actor_ = Add<RE::Character>("Skyrim.esm", 0x600);
			actor_->baseObject = Add<RE::TESNPC>("Skyrim.esm", 0x601);
			LoadPlugin();
			if (dataLoaded) {
				SendDataLoaded();
			}
		}

		using Call = std::pair<Kind, const void*>;

		static std::vector<Call> CallsOf(const RE::TESObjectREFR* reference)
		{
			std::vector<Call> out;
			for (const auto& c : reference->Calls()) {
				out.emplace_back(c.kind, c.pointer);
			}
			return out;
		}

		RE::GameForm* a_ = nullptr;
		RE::GameForm* b_ = nullptr;
		std::vector<RE::TESObjectREFR*> refs_;
		RE::Character* actor_ = nullptr;
	};
}

TEST_F(ReferenceHookTest, DataLoadKeepsTheRecordedMap)
{
	Start("iUpdateRefs=1\n");
	// Three entries from two lines, the actor 600 included: the patcher records by FormID,
	// whatever kind of form it names.
	const Entries expected{ { 0x01000500, { true, b_ } }, { 0x01000600, { true, b_ } }, { 0x01000501, { false, b_ } } };
	{
		std::shared_lock guard(runtimeDataLock);
		EXPECT_EQ(EntriesOf(refrData), expected);
	}
	const auto lines = LogMessages();
	EXPECT_THAT(lines, Contains("Processing config file .\\Data\\SKSE\\Plugins\\Tarnwick\\reference\\Skyrim.esm.ini... "));
	EXPECT_THAT(lines, Contains(::testing::StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> Reference Patcher finished in ")));
}

TEST_F(ReferenceHookTest, EachLoadQueuesTheDisableThenTheSwapForTheMainThread)
{
	Start("iUpdateRefs=1\n");
	auto* ref = refs_[0];
	CapturedLog log;
	// The second round shows that the hook keeps no memory of a reference: one that is already
	// disabled and swapped gets both tasks again.
	for (int load = 0; load < 2; ++load) {
		SCOPED_TRACE(load);
		const auto before = ref->Calls().size();
		RE::NiAVObject* root = nullptr;
		// The load runs on a thread of its own, so that a change made inside the hook would carry
		// another thread ID than the calls made by the tasks. The join comes before the checks,
		// which then read finished results.
		std::thread loader([&] { root = platform::LoadReference3D(ref, true); });
		loader.join();
		EXPECT_EQ(root, RE::ReferenceRoot3D(ref));
		EXPECT_NE(root, nullptr);
		EXPECT_THAT(log.Take(), ElementsAre("TESObjectREFR 01000500 disable ref  "));
		EXPECT_EQ(ref->Calls().size(), before) << "nothing changes on the loading thread";
		// One task disables; the other swaps the base and makes the follow-up call, so two tasks
		// give three calls.
		EXPECT_EQ(platform::skse::PendingTaskCount(), 2U);
		EXPECT_EQ(platform::skse::RunPendingTasks(), 2U);
	}
	const Call disable{ Kind::Disable, nullptr };
	const Call swap{ Kind::SetBaseObject, b_ };
	const Call afterSwap{ Kind::AfterBaseSwap, nullptr };
	EXPECT_THAT(CallsOf(ref), ElementsAre(disable, swap, afterSwap, disable, swap, afterSwap));
	for (const auto& call : ref->Calls()) {
		EXPECT_EQ(call.thread, std::this_thread::get_id());
		EXPECT_FALSE(call.flag);
	}
	EXPECT_TRUE(ref->disabled);
	EXPECT_EQ(ref->baseObject, b_);

	// A swap alone queues one task and writes no line.
	EXPECT_NE(platform::LoadReference3D(refs_[1], false), nullptr);
	EXPECT_THAT(log.Take(), IsEmpty());
	EXPECT_EQ(platform::skse::RunPendingTasks(), 1U);
	EXPECT_FALSE(refs_[1]->disabled);
	EXPECT_EQ(refs_[1]->baseObject, b_);
}

TEST_F(ReferenceHookTest, WhatTheHookLeavesAlone)
{
	Start("iUpdateRefs=1\n");
	CapturedLog log;
	// A reference without an entry; an actor with one (its own table's entry loads it).
	auto* root = platform::LoadReference3D(refs_[2], false);
	EXPECT_NE(root, nullptr);
	EXPECT_EQ(root, RE::ReferenceRoot3D(refs_[2]));
	EXPECT_NE(platform::LoadReference3D(actor_, false), nullptr);
	EXPECT_EQ(platform::skse::PendingTaskCount(), 0U);
	EXPECT_THAT(log.Take(), IsEmpty());

	// A reference the game deletes before the task runs is passed over.
	platform::LoadReference3D(refs_[0], false);
	// The deletion has to fall between the load and the run. Both tasks still run and are counted,
	// but make no call on the reference. The test reads the object afterwards, so it relies on the
	// platform keeping its memory.
	ASSERT_TRUE(platform::DeleteForm(refs_[0]->formID));
	EXPECT_EQ(platform::skse::RunPendingTasks(), 2U);
	EXPECT_THAT(CallsOf(refs_[0]), IsEmpty());
	EXPECT_FALSE(refs_[0]->disabled);
	EXPECT_EQ(refs_[0]->baseObject, a_);
}

TEST_F(ReferenceHookTest, TheGamesResultIsReturnedAsItIsAndNotTested)
{
	Start("iUpdateRefs=1\n");
	static std::uintptr_t game = 0;
	// The hook reaches the game's function through previous, so replacing the address lets the
	// test choose the result of the load. The old address is kept to be put back.
	game = Load3DREFR::previous;
	Load3DREFR::previous = reinterpret_cast<std::uintptr_t>(+[](RE::TESObjectREFR*, bool) -> RE::NiAVObject* { return nullptr; });
	EXPECT_EQ(platform::LoadReference3D(refs_[0], false), nullptr);
	// Both tasks are queued although the load gave null: the entry alone decides.
	EXPECT_EQ(platform::skse::PendingTaskCount(), 2U);
	// Load3DREFR::previous is static and outlives the test. The checks above are EXPECT ones,
	// which go on after a failure, so a failed check does not skip this line.
	Load3DREFR::previous = game;
}

TEST_F(ReferenceHookTest, WithTheSwitchOffTheMapIsBuiltAndNothingHappens)
{
	Start("iUpdateRefs=0\n");
	{
		std::shared_lock guard(runtimeDataLock);
		// References 500, 600 and 501: the switch stops the hook, not the patcher that fills the
		// map.
		EXPECT_EQ(refrData.refrs.size(), 3U);
	}
	EXPECT_NE(platform::LoadReference3D(refs_[0], false), nullptr);
	EXPECT_EQ(platform::skse::PendingTaskCount(), 0U);
}

TEST_F(ReferenceHookTest, ALoadBeforeDataLoadFindsNothing)
{
	Start("iUpdateRefs=1\n", false);
	// The data-load message that fills the map has not been sent, so reference 500 has no entry
	// yet, and the load still returns the game's root.
	EXPECT_NE(platform::LoadReference3D(refs_[0], false), nullptr);
	EXPECT_EQ(platform::skse::PendingTaskCount(), 0U);
}
}
}
