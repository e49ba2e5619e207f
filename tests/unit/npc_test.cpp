// The NPC patcher in the test process: the runtime data it records per NPC,
// the NPC row of the data-load run, the run's random draws at the ends of
// their range, and its selection under the narrowing check.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Armor.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "npc/npc.h"
#include "platform/game.h"
#include "race/race.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "support/host_game.h"
#include "utility/seams.h"

namespace unit_npc_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
	class NpcTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			// Head parts are put on through the address library.
			ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
			Plugin("Skyrim.esm");
			Plugin("Mod.esp");
			platform::LoadEditorIDProviderModule();
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x100, "ActorTypeNPC");
			nord_ = Add<RE::TESRace>("Skyrim.esm", 0x200, "NordRace");
			RE::KeywordListInsert(*nord_, keyword_);
			warrior_ = Add<RE::TESClass>("Skyrim.esm", 0x300);
			warrior_->data.attributeWeights[0] = 5;
			warrior_->data.attributeWeights[2] = 5;
			styles_ = Add<RE::BGSListForm>("Skyrim.esm", 0x400);
			otherStyles_ = Add<RE::BGSListForm>("Skyrim.esm", 0x401);
			voice_ = Add<RE::BGSVoiceType>("Skyrim.esm", 0x500);
			skin_ = Add<RE::TESObjectARMO>("Skyrim.esm", 0x600);
			hair_ = Add<RE::BGSColorForm>("Skyrim.esm", 0x700);
			face_ = Add<RE::BGSHeadPart>("Skyrim.esm", 0x800);
			face_->type = RE::BGSHeadPart::HeadPartType::kFace;
			player_ = Npc("Skyrim.esm", 0x7, "Player");
			player_->npcClass = warrior_;
			a_ = Npc("Skyrim.esm", 0xA, "GuardA");
			a_->npcClass = warrior_;
			a_->actorData.healthOffset = 10;
			b_ = Npc("Skyrim.esm", 0xB, "GuardB");
			RE::FormListAppend(styles_, b_);
			RE::FormListAppend(otherStyles_, a_);
			RE::FormListAppend(otherStyles_, b_);
		}

		void TearDown() override
		{
			SetRandomDraws(nullptr);
			GameTest::TearDown();
		}

		RE::TESNPC* Npc(const std::string& plugin, std::uint32_t local, const std::string& editorID)
		{
			auto* npc = Add<RE::TESNPC>(plugin, local, editorID);
			npc->race = nord_;
			npc->actorData.level = 10;
			return npc;
		}

		static void Process(const std::vector<std::string>& lines)
		{
			std::vector<NPC::patch_instruction> instructions;
			for (const auto& line : lines) {
				instructions.push_back(NPC::create_patch_instruction(line));
			}
			NPC::process_patch_instructions(instructions);
		}

		RE::BGSKeyword* keyword_ = nullptr;
		RE::TESRace* nord_ = nullptr;
		RE::TESClass* warrior_ = nullptr;
		RE::BGSListForm* styles_ = nullptr;
		RE::BGSListForm* otherStyles_ = nullptr;
		RE::BGSVoiceType* voice_ = nullptr;
		RE::TESObjectARMO* skin_ = nullptr;
		RE::BGSColorForm* hair_ = nullptr;
		RE::BGSHeadPart* face_ = nullptr;
		RE::TESNPC* player_ = nullptr;
		RE::TESNPC* a_ = nullptr;
		RE::TESNPC* b_ = nullptr;
	};

	const NPC::NPCData* EntryOf(const RE::TESNPC* npc)
	{
		const auto it = NPC::actorData.npcData.find(npc->formID);
		return it == NPC::actorData.npcData.end() ? nullptr : &it->second;
	}
}

// The record a line becomes: keys found anywhere in the line, single values
// in their letter case only, the keys that a longer key's clause also fills,
// and the grammars of the level range, the faction ranks, the object counts
// and the attack data.
TEST(NpcInstruction, ClausesAsTheLineWritesThem)
{
	auto r = NPC::create_patch_instruction(
		"Filterbynpcs=Skyrim.esm|13BBF, Skyrim.esm|13BC0:Setessential=true:setProtected=yes:levSpellsToAdd=A:objectsToRemove=B,C:"
		"filterbyclass=X:fullName=~Captain: City Guard~:setFlags=Essential,unique:restrictToSkill=onehanded~50~100:"
		"changeStats=health=5~9,magicka=2:setPcLevelMult=no=10:LEVELRANGE = 10 ~ 20");
	EXPECT_THAT(r.filterByNpcs, ElementsAre("Skyrim.esm|13BBF", "Skyrim.esm|13BC0"));
	EXPECT_EQ(r.setEssential, "none");
	EXPECT_EQ(r.setProtected, "yes");
	EXPECT_THAT(r.levSpellsToAdd, ElementsAre("A"));
	EXPECT_THAT(r.spellsToAdd, ElementsAre("A"));
	EXPECT_THAT(r.ObjectsToRemove, ElementsAre("B", "C"));
	EXPECT_THAT(r.objectsToRemove, ElementsAre("B", "C"));
	EXPECT_THAT(r.filterByClass, ElementsAre("X"));
	EXPECT_EQ(r.class_, "X");
	EXPECT_EQ(r.fullName, "Captain: City Guard");
	EXPECT_THAT(r.setFlags, ElementsAre("Essential", "unique"));
	EXPECT_THAT(r.restrictToSkill, ElementsAre(ElementsAre("onehanded", "50", "100")));
	EXPECT_THAT(r.changeStats, ElementsAre("health", "magicka"));
	EXPECT_THAT(r.changeStatsMins, ElementsAre(5.0F, 2.0F));
	EXPECT_THAT(r.changeStatsMaxs, ElementsAre(9.0F, 2.0F));
	EXPECT_THAT(r.setPcLevelMult, ElementsAre("no"));
	EXPECT_THAT(r.setPcLevelMultMins, ElementsAre(10));
	EXPECT_EQ(r.levelRangeMin, "10");
	EXPECT_EQ(r.levelRangeMax, "20");

	// A rank of points only is no number: its item is dropped from all three lists.
	r = NPC::create_patch_instruction(
		"factionsToAdd=Skyrim.esm|1BCC0=2~5, Skyrim.esm|1BCC1=1,Skyrim.esm|1BCC2=.:objectsToAdd=Skyrim.esm|F=100, Skyrim.esm|A=3 :"
		"attackDataToAdd=key=bash~damagemult=2 , key=power:attackDataToChange=,:fullName=Captain:levelRange=10");
	EXPECT_THAT(r.factionsToAdd, ElementsAre("Skyrim.esm|1BCC0", "Skyrim.esm|1BCC1"));
	EXPECT_THAT(r.factionsToAddMinRanks, ElementsAre(2.0F, 1.0F));
	EXPECT_THAT(r.factionsToAddMaxRanks, ElementsAre(5.0F, 1.0F));
	EXPECT_THAT(r.objectsToAdd, ElementsAre("Skyrim.esm|F", " Skyrim.esm|A"));
	EXPECT_THAT(r.objectsToAddCounts, ElementsAre("100", "3 "));
	EXPECT_EQ(r.attackDataToAdd,
		AttackDataList({ { { "key", "bash" }, { "damagemult", "2" } }, { { "key", "power" } } }));
	EXPECT_EQ(r.attackDataToChange, AttackDataList({ { { "" } }, { { "" } } }));
	EXPECT_EQ(r.fullName, "none");
	EXPECT_EQ(r.levelRangeMin, "none");
	EXPECT_EQ(r.levelRangeMax, "none");

	r = NPC::create_patch_instruction("factionsToAdd=CrimeFactionWhiterun=1:attackDataToChange=:level=3");
	EXPECT_THAT(r.factionsToAdd, IsEmpty());
	EXPECT_THAT(r.factionsToAddMinRanks, IsEmpty());
	EXPECT_THAT(r.attackDataToChange, IsEmpty());
	EXPECT_EQ(r.level, "3");

	const auto blank = NPC::create_patch_instruction("nothing here");
	for (const auto* single : { &blank.setAutoCalcStats, &blank.class_, &blank.race, &blank.changeBaseObject, &blank.levelRangeMin,
			 &blank.levelRangeMax, &blank.rvsRestrictToTraits, &blank.filterByGender }) {
		EXPECT_EQ(*single, "none");
	}
	EXPECT_THAT(blank.changeStats, IsEmpty());
	EXPECT_THAT(blank.setRandomVisualStyle, IsEmpty());
}

// Each change that the runtime applies later writes its member of the NPC's
// entry, made with the defaults on the first write; other changes make none.
TEST_F(NpcTest, TheRuntimeDataOfEachChange)
{
	struct Case
	{
		std::string changes;  // on NPC A
		std::function<void(NPC::NPCData& expected)> written;  // none: no entry
	};
	const std::string styles = "Skyrim.esm|400";
	const std::string other = "Skyrim.esm|401";
	const Case cases[] = {
		{ "weight=3:height=1.1:fullName=~X~:level=4:race=NordRace:changeSkills=sneak=5:speedMultiplier=90", nullptr },
		{ "calcLevelMin=5", [](auto& e) { e.calcLevelMin = 5, e.calcLevelMinSet = true; } },
		{ "calcLevelMax=70000", [](auto& e) { e.calcLevelMax = 70000, e.calcLevelMaxSet = true; } },
		{ "voiceType=Skyrim.esm|500", [&](auto& e) { e.voiceType = voice_; } },
		{ "skin=Skyrim.esm|600", [&](auto& e) { e.skin = skin_, e.skinSet = true; } },
		{ "skin=null", [](auto& e) { e.skinSet = true; } },
		{ "skin=Skyrim.esm|500", nullptr },
		{ "haircolor=Skyrim.esm|700", [&](auto& e) { e.hairColor = hair_; } },
		{ "changeBaseObject=Skyrim.esm|B", [&](auto& e) { e.changeBaseObject = b_; } },
		{ "copyVisualStyle=Skyrim.esm|B", [&](auto& e) { e.copyVisualStyle = b_; } },
		{ "copyVisualStyle=NordRace:changeBaseObject=NordRace", nullptr },
		{ "changeStats=stamina=20", [](auto& e) { e.staminaOffset = 20; } },
		{ "changeStats=healthmult=2,magicka=3", [](auto& e) { e.healthOffset = 20, e.magickaOffset = 3; } },
		{ "setRandomCombatStyle=" + styles + "~40," + other + "~x", [&](auto& e) { e.combatStyleList = otherStyles_, e.combatStyleChance = 40; } },
		{ "setRandomVisualStyle=" + styles + "~30~v," + other + "~70:rvsRestrictToTraits=false",
			[&](auto& e) { e.visualStyleList = styles_, e.visualStyleChance = 30, e.copyVoiceType = true, e.rvsRestrictToTraits = true; } },
		{ "setRandomVisualStyle=" + styles + "~x:rvsRestrictToTraits=none", [&](auto& e) { e.visualStyleList = styles_; } },
		{ "addRandomVisualStyle=" + other + "~15", [&](auto& e) { e.visualStyleList = otherStyles_, e.visualStyleChance = 15; } },
		{ "setRandomVisualStyle=NordRace~5:addRandomVisualStyle=NordRace~5:setRandomCombatStyle=NordRace~5", nullptr },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.changes);
		NPC::actorData = {};
		Process({ "filterByNpcs=Skyrim.esm|A:" + c.changes });
		const auto* entry = EntryOf(a_);
		if (!c.written) {
			EXPECT_EQ(entry, nullptr);
			continue;
		}
		ASSERT_NE(entry, nullptr);
		NPC::NPCData e;
		c.written(e);
		EXPECT_EQ(entry->changeBaseObject, e.changeBaseObject);
		EXPECT_EQ(entry->copyVisualStyle, e.copyVisualStyle);
		EXPECT_EQ(entry->hairColor, e.hairColor);
		EXPECT_EQ(entry->voiceType, e.voiceType);
		EXPECT_EQ(entry->skin, e.skin);
		EXPECT_EQ(entry->skinSet, e.skinSet);
		EXPECT_EQ(entry->rvsRestrictToTraits, e.rvsRestrictToTraits);
		EXPECT_EQ(entry->classCopy, e.classCopy);
		EXPECT_EQ(entry->visualStyleChance, e.visualStyleChance);
		EXPECT_EQ(entry->calcLevelMin, e.calcLevelMin);
		EXPECT_EQ(entry->calcLevelMinSet, e.calcLevelMinSet);
		EXPECT_EQ(entry->calcLevelMax, e.calcLevelMax);
		EXPECT_EQ(entry->calcLevelMaxSet, e.calcLevelMaxSet);
		EXPECT_EQ(entry->copyVoiceType, e.copyVoiceType);
		EXPECT_EQ(entry->combatStyleList, e.combatStyleList);
		EXPECT_EQ(entry->combatStyleChance, e.combatStyleChance);
		EXPECT_EQ(entry->visualStyleList, e.visualStyleList);
		EXPECT_EQ(entry->healthOffset, e.healthOffset);
		EXPECT_EQ(entry->staminaOffset, e.staminaOffset);
		EXPECT_EQ(entry->magickaOffset, e.magickaOffset);
	}
}

// The style list an NPC has recorded is a game form list: forms added to it
// are seen by every user of the list, and a form already in it is not added.
TEST_F(NpcTest, AddedStylesGrowTheRecordedList)
{
	Process({ "filterByNpcs=Skyrim.esm|A:setRandomVisualStyle=Skyrim.esm|400~30",
		"filterByNpcs=Skyrim.esm|A:addRandomVisualStyle=Skyrim.esm|401~x" });
	const auto* entry = EntryOf(a_);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->visualStyleList, styles_);
	EXPECT_EQ(entry->visualStyleChance, 30);
	EXPECT_THAT(std::vector<RE::GameForm*>(styles_->forms.begin(), styles_->forms.end()), ElementsAre(b_, a_));
	EXPECT_EQ(otherStyles_->forms.size(), 2U);
}

// The class is copied with its weights cleared each time the block runs: an
// NPC patched twice gets a copy of the copy; the class itself is untouched.
TEST_F(NpcTest, ClassCopiesAndSharedLooks)
{
	b_->faceData = static_cast<RE::TESNPC::FaceData*>(RE::GameHeapAllocateZeroed(sizeof(RE::TESNPC::FaceData)));
	b_->headParts = static_cast<RE::BGSHeadPart**>(RE::GameHeapAllocateZeroed(sizeof(RE::BGSHeadPart*)));
	b_->headParts[0] = face_;
	b_->numHeadParts = 1;
	Process({ "filterByNpcs=Skyrim.esm|A:filterByKeywords=ActorTypeNPC:filterByNpcsExcluded=Skyrim.esm|B:clearClassFromAttributes=yes:"
			  "copyVisualStyle=Skyrim.esm|B" });
	auto* second = a_->npcClass;
	ASSERT_NE(second, warrior_);
	const auto* entry = EntryOf(a_);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->classCopy, second);
	EXPECT_THAT(second->data.attributeWeights, ElementsAre(0, 0, 0));
	EXPECT_THAT(warrior_->data.attributeWeights, ElementsAre(5, 0, 5));
	EXPECT_EQ(RE::FindFormByFormID(second->formID), second);
	// The player's NPC, of the same class, is not in the keyword group.
	EXPECT_EQ(player_->npcClass, warrior_);
	// The looks are shared, not copied.
	EXPECT_EQ(a_->faceData, b_->faceData);
	EXPECT_EQ(a_->faceNPC, b_);
	ASSERT_EQ(a_->numHeadParts, 1);
	EXPECT_EQ(a_->headParts[0], face_);
	EXPECT_NE(a_->headParts, b_->headParts);
}

// The run's engine at the ends of its range: a draw that rounding would carry
// past the maximum is held at it; a range upside down keeps its formula.
TEST_F(NpcTest, DrawsAtTheEndsOfTheirRange)
{
	struct Case
	{
		std::uint32_t draw;
		const char* item;
		std::int16_t health;
	};
	const Case cases[] = {
		{ 0, "health=100~300", 100 },
		{ 0xFFFFFFFF, "health=100~300", 300 },
		// 5000000 + (1 - 2^-32) rounds to 5000001 in double.
		{ 0xFFFFFFFF, "health=5000000", static_cast<std::int16_t>(5000000 & 0xFFFF) },
		{ 0, "health=5000000", static_cast<std::int16_t>(5000000 & 0xFFFF) },
		{ 0xFFFFFFFF, "health=20.5", 20 },
		{ 0, "health=300~100", 300 },
		{ 0xFFFFFFFF, "health=300~100", 101 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.item);
		SetRandomDraws([draw = c.draw] { return draw; });
		Process({ std::string("filterByNpcs=Skyrim.esm|A:changeStats=") + c.item });
		EXPECT_EQ(a_->actorData.healthOffset, c.health);
	}
	// Every item draws, whatever its name, one value each, in order.
	std::vector<std::uint32_t> draws{ 0, 0xFFFFFFFF, 0 };
	std::size_t next = 0;
	SetRandomDraws([&] { return draws[next++ % draws.size()]; });
	Process({ "filterByNpcs=Skyrim.esm|A:changeStats=health=100~300,unknown=1,magicka=0~10,stamina=5~9" });
	EXPECT_EQ(next, 4U);
	EXPECT_EQ(a_->actorData.healthOffset, 100);
	EXPECT_EQ(a_->actorData.magickaOffset, 0);
	EXPECT_EQ(a_->actorData.staminaOffset, 5);
}

// What a changeStats item draws, for an NPC's offset and a race's starting
// value, row by row as the actors' reference says: floor(a + (b - a + 1) * f),
// at most b unless the range is reversed; an offset keeps the whole part.
TEST_F(NpcTest, ChangeStatsDrawsAsTheReferenceSays)
{
	enum class Kind
	{
		Npc,
		Race
	};
	struct Case
	{
		Kind kind;
		const char* value;
		std::uint32_t draw;  // f = draw / 2^32
		float stored;
	};
	constexpr std::uint32_t kHalf = 0x80000000;
	constexpr std::uint32_t kTop = 0xFFFFFFFF;
	const Case cases[] = {
		{ Kind::Npc, "health=80", kTop, 80.0F },
		{ Kind::Race, "health=80~80", kTop, 80.0F },
		// A point: the first number rounded down is drawn, and the second
		// stands for every draw past it.
		{ Kind::Race, "health=1.5~2.5", 0, 1.0F },
		{ Kind::Race, "health=1.5~2.5", 0x3FFFFFFF, 1.0F },
		{ Kind::Race, "health=1.5~2.5", 0x40000000, 2.0F },
		{ Kind::Race, "health=1.5~2.5", 0xBFFFFFFF, 2.0F },
		{ Kind::Race, "health=1.5~2.5", 0xC0000000, 2.5F },
		{ Kind::Race, "health=1.5~2.5", kTop, 2.5F },
		{ Kind::Npc, "health=1.5~2.5", 0, 1.0F },
		{ Kind::Npc, "health=1.5~2.5", kHalf, 2.0F },
		{ Kind::Npc, "health=1.5~2.5", kTop, 2.0F },
		{ Kind::Race, "health=2.5", kHalf - 1, 2.0F },
		{ Kind::Race, "health=2.5", kHalf, 2.5F },
		{ Kind::Race, "health=2.5~2.5", kTop, 2.5F },
		{ Kind::Npc, "health=2.5", 0, 2.0F },
		{ Kind::Npc, "health=2.5", kTop, 2.0F },
		// Reversed: 51 to 99, and the first number only on a draw of 0.
		{ Kind::Race, "health=100~50", 0, 100.0F },
		{ Kind::Race, "health=100~50", 1, 99.0F },
		{ Kind::Race, "health=100~50", kTop, 51.0F },
		{ Kind::Npc, "health=100~50", 1, 99.0F },
		{ Kind::Npc, "health=100~50", kTop, 51.0F },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << (c.kind == Kind::Npc ? "NPC " : "race ") << c.value << " draw " << c.draw);
		SetRandomDraws([draw = c.draw] { return draw; });
		if (c.kind == Kind::Npc) {
			Process({ std::string("filterByNpcs=Skyrim.esm|A:changeStats=") + c.value });
			EXPECT_EQ(static_cast<float>(a_->actorData.healthOffset), c.stored);
		} else {
			nord_->data.startingHealth = -1.0F;
			RACE::patch(RACE::create_patch_instruction(std::string("changeStats=") + c.value), nord_);
			EXPECT_EQ(nord_->data.startingHealth, c.stored);
		}
	}
}

// The real policy on an array with null entries, under the narrowing check:
// every null entry is logged, also when the plugin gate or a keyword held
// through the race narrows the scan.
TEST_F(NpcTest, TheScanLogsEveryNullEntry)
{
	auto& npcs = RE::FormRegistryFormsOfType(*RE::FormRegistryInstance(), RE::FormType::NPC);
	npcs.push_back(nullptr);
	auto* modded = Npc("Mod.esp", 0xC, "Modded");
	npcs.push_back(nullptr);
	modded->race = nullptr;
	RE::KeywordListInsert(*modded, keyword_);
	struct Case
	{
		const char* line;
		std::vector<RE::TESNPC*> patched;
		std::size_t lines;  // besides the count, null-entry and timing lines
	};
	const Case cases[] = {
		{ "filterByModNames=Mod.esp:filterByKeywords=ActorTypeNPC", { modded }, 0 },
		{ "filterByKeywords=ActorTypeNPC", { a_, b_, modded }, 0 },
		{ "filterByModNames=Skyrim.esm:filterByRaces=NordRace", { a_, b_ }, 0 },
		{ "filterByRaces=NordRace", { a_, b_ }, 1 },
		{ "filterByKeywords=ActorTypeNPC:restrictToSkill=archery~1~2", { a_, b_, modded }, 4 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line);
		for (auto* npc : { player_, a_, b_, modded }) {
			npc->weight = 0;
		}
		CapturedLog log;
		Process({ std::string(c.line) + ":weight=77" });
		std::vector<RE::TESNPC*> patched;
		for (auto* npc : { player_, a_, b_, modded }) {
			if (npc->weight == 77) {
				patched.push_back(npc);
			}
		}
		EXPECT_EQ(patched, c.patched);
		auto lines = log.Take();
		for (auto& line : lines) {
			if (!line.empty() && line.back() == '\r') {
				line.pop_back();  // the log's line end on Windows
			}
		}
		EXPECT_EQ(std::count(lines.begin(), lines.end(), "Skipping nullptr NPC in NPCArray."), 2);
		EXPECT_THAT(lines, Contains("NPC count: 6"));
		const auto others = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
			return l != "Skipping nullptr NPC in NPCArray." && !l.starts_with("NPC count") && !l.starts_with(">>>") &&
			       l != "processing patch instructions" && l.find("changed weight") == std::string::npos;
		});
		EXPECT_EQ(static_cast<std::size_t>(others), c.lines);
		EXPECT_THAT(lines.back(), MatchesPattern(">{27} NPC Patching \\(segment\\) finished in [0-9.e-]+ seconds"));
	}
}

// The NPC row: run only when switched on, its level switch read just before
// it, its data handed to the runtime as the walk left it.
TEST_F(NpcTest, TheRowKeepsTheWalksDataForTheRuntime)
{
	WriteConfig("npc/a.ini", "filterByNpcs=Skyrim.esm|A:calcLevelMin=5:setRandomVisualStyle=Skyrim.esm|400~30\nfilterByNpcs=Skyrim.esm|B:weight=5\n");
	WriteConfig("npc/b.ini", "filterByNpcs=Skyrim.esm|A:setRandomVisualStyle=Skyrim.esm|401:voiceType=Skyrim.esm|500\n");
	WriteSettings("[Features]\niEnableSetLevelDirectlyByPCMult=1\n[Patcher]\niEnableNPCPatching=1\n");
	LoadPlugin();
	SendDataLoaded();
	EXPECT_TRUE(setLevelDirectlyByPCMult);
	{
		std::lock_guard guard(runtimeLock);
		ASSERT_EQ(npcActorData.npcData.size(), 1U);
		const auto& entry = npcActorData.npcData.at(a_->formID);
		EXPECT_EQ(entry.calcLevelMin, 5);
		EXPECT_TRUE(entry.calcLevelMinSet);
		EXPECT_EQ(entry.visualStyleList, otherStyles_);
		EXPECT_EQ(entry.visualStyleChance, 30);
		EXPECT_EQ(entry.voiceType, voice_);
	}
	EXPECT_EQ(NPC::actorData.npcData.size(), 1U);
	EXPECT_EQ(b_->weight, 5);
}

TEST_F(NpcTest, ARowSwitchedOffOrWithoutItsFolderLeavesNoData)
{
	struct Case
	{
		const char* settings;
		bool folder;
		bool directly;
		std::vector<std::string> lines;  // of the run, among others
	};
	const Case cases[] = {
		{ "[Features]\niEnableSetLevelDirectlyByPCMult=1\n[Patcher]\niEnableNPCPatching=0\n", true, false, {} },
		{ "[Patcher]\niEnableNPCPatching=1\n", false, false, { "Couldn't open directory .\\Data\\SKSE\\Plugins\\Tarnwick\\npc." } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.settings);
		GameTest::TearDown();
		SetUp();
		if (c.folder) {
			WriteConfig("npc/a.ini", "filterByNpcs=Skyrim.esm|A:calcLevelMin=5\n");
		}
		WriteSettings(std::string("[Log]\niEnablelog=1\n") + c.settings);
		LoadPlugin();
		SendDataLoaded();
		EXPECT_EQ(setLevelDirectlyByPCMult, c.directly);
		EXPECT_THAT(npcActorData.npcData, IsEmpty());
		EXPECT_EQ(a_->actorData.calcLevelMin, 0);
		const auto messages = LogMessages();
		for (const auto& line : c.lines) {
			EXPECT_THAT(messages, Contains(line));
		}
	}
}

// What the list and flag blocks leave in the data NPC::readConfig returns:
// every perk and spell added, in order, duplicates and held ones included
// (removals leave the entry); flags changed by name mark it, each kind on its
// own; the yes/no switches and names no table holds write no entry.
TEST_F(NpcTest, ListsAndFlagsInTheRuntimeData)
{
	auto* perk = Add<RE::BGSPerk>("Skyrim.esm", 0x900);
	auto* flames = Add<RE::SpellItem>("Skyrim.esm", 0x901);
	auto* healing = Add<RE::SpellItem>("Skyrim.esm", 0x902);
	ASSERT_TRUE(RE::NPCAddPerk(a_, perk, 0));
	WriteConfig("npc/a.ini",
		"filterByNpcs=Skyrim.esm|A:perksToAdd=Skyrim.esm|900,Skyrim.esm|900,Skyrim.esm|901:spellsToAdd=Skyrim.esm|901,Skyrim.esm|902,Skyrim.esm|901:"
		"spellsToRemove=Skyrim.esm|901:removeFlags=unique\n"
		"filterByNpcs=Skyrim.esm|B:setEssential=yes:setAutoCalcStats=no:setTemplateFlags=bogus:removeTemplateFlags=bogus:setFlags=ghost:"
		"removeFlags=ghost\n"
		"filterByNpcs=Skyrim.esm|7:removeTemplateFlags=Traits\n");
	const auto data = NPC::readConfig(".\\Data\\SKSE\\Plugins\\Tarnwick\\npc");
	ASSERT_EQ(data.npcData.size(), 2U);
	const auto& a = data.npcData.at(a_->formID);
	EXPECT_THAT(a.perks, ElementsAre(perk, perk));
	EXPECT_THAT(a.spells, ElementsAre(flames, healing, flames));
	EXPECT_TRUE(a.flagsChanged);
	EXPECT_FALSE(a.templateFlagsChanged);
	const auto& player = data.npcData.at(player_->formID);
	EXPECT_FALSE(player.flagsChanged);
	EXPECT_TRUE(player.templateFlagsChanged);
	// The NPC itself: the perk held at the rank it had, each spell once.
	ASSERT_EQ(a_->perks.size(), 1U);
	EXPECT_EQ(a_->perks[0].currentRank, 0);
	ASSERT_NE(a_->actorEffects, nullptr);
	ASSERT_EQ(a_->actorEffects->numSpells, 1U);
	EXPECT_EQ(a_->actorEffects->spells[0], healing);
}
}
}
