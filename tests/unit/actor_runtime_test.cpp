// The actor runtime in the process: NPC data applied when a character's 3D
// loads, the style choice, the co-save record, the saved-game and new-game
// events, deletions, and the 3D refresh on the fake clock.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "RE/Armor.h"
#include "SKSE/SKSE.h"
#include "main/hooks.h"
#include "main/runtime.h"
#include "main/settings.h"
#include "main/visual_style.h"
#include "main/update.h"
#include "platform/game.h"
#include "platform/services.h"
#include "support/actor_game.h"
#include "support/captured_log.h"

namespace unit_actor_runtime_test
{
namespace
{

using namespace testing_support;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Kind = RE::Actor::Call::Kind;

namespace
{
	// Reduces the recorded calls to kind and number, in the order they were made. Thread, time,
	// flag and pointer are left out, so tests that care about those read Calls() themselves.
	std::vector<std::pair<Kind, std::int32_t>> CallsOf(const RE::Actor* actor)
	{
		std::vector<std::pair<Kind, std::int32_t>> out;
		for (const auto& c : actor->Calls()) {
			out.emplace_back(c.kind, c.number);
		}
		return out;
	}

	// Keeps duplicates and order, so a perk given twice shows up as two pairs.
	std::vector<std::pair<RE::BGSPerk*, std::int8_t>> PerksOf(const RE::TESNPC* npc)
	{
		std::vector<std::pair<RE::BGSPerk*, std::int8_t>> out;
		for (const auto& p : npc->perks) {
			out.emplace_back(p.perk, p.currentRank);
		}
		return out;
	}

	class ActorRuntimeTest : public ActorGame
	{};

	// The parameter says whether iRefreshNPCStats is on.
	class StatsRefresh : public ActorRuntimeTest, public ::testing::WithParamInterface<bool>
	{};
}

TEST_P(StatsRefresh, Load3DAppliesOffsetsPerksSpellsFlagsLevelsAndVoice)
{
	const bool refresh = GetParam();
	Start(refresh ? "iRefreshNPCStats=1\n" : "");
	auto* flagSource = Npc(0x300);
	// The flag source is its own entry's NPC, so applying the flags must leave this value as it
	// is; the log lines further down show that they were applied at all.
	flagSource->actorData.actorBaseFlags = 0x80001;
	flagSource->actorData.templateFlags = 0x5;
	auto* base = Npc(0x301);
	auto* perk = Add<RE::BGSPerk>("Skyrim.esm", 0x400);
	auto* spell = Add<RE::SpellItem>("Skyrim.esm", 0x401);
	auto* voice = Add<RE::BGSVoiceType>("Skyrim.esm", 0x402);
	auto* actor = Character(0x500, base);
	{
		auto& data = Entry(base);
		data.healthOffset = 40;
		data.staminaOffset = 30;
		data.magickaOffset = 20;
		// Each perk and spell stands twice in the entry, and each actor is loaded twice below.
		// Both kinds of repetition must end in a single perk and a single known spell.
		data.perks = { perk, perk };
		data.spells = { spell, spell };
		data.voiceType = voice;
		data.calcLevelMin = 3;
		data.calcLevelMinSet = true;
		data.calcLevelMax = 70000;  // kept as 16 bits
		data.calcLevelMaxSet = true;
	}
	// The flags come from the NPC the entry names: here the base itself, so
	// a second entry names the flag source and the base is loaded as it.
	Entry(flagSource).flagsChanged = true;
	Entry(flagSource).templateFlagsChanged = true;
	auto* flagged = Character(0x501, flagSource);

	CapturedLog log;
	// The second round checks that applying the same entry again adds nothing to the perks and
	// spells.
	for (int i = 0; i < 2; ++i) {
		Load(actor);
		Load(flagged);
	}
	EXPECT_THAT(PerksOf(base), ElementsAre(std::pair{ perk, std::int8_t{ 0 } })) << "rank 0, never twice";
	EXPECT_EQ(actor->KnownSpells(), std::vector<RE::SpellItem*>{ spell });
	EXPECT_EQ(base->voiceType, voice);
	EXPECT_EQ(base->actorData.calcLevelMin, 3);
	// 70000 - 65536 = 4464 is what the 16-bit field holds, while the log line below still shows
	// the 70000 of the entry.
	EXPECT_EQ(base->actorData.calcLevelMax, static_cast<std::uint16_t>(70000));
	EXPECT_EQ(flagSource->actorData.actorBaseFlags, 0x80001U);
	const auto lines = log.Take();
	// The forms made for Skyrim.esm carry the prefix 01 in their FormIDs, so local 0x300 is logged
	// as 01000300.
	EXPECT_THAT(lines, Contains("Load3D: 01000300 updated actor flags"));
	EXPECT_THAT(lines, Contains("Load3D: 01000300 updated template flags"));
	EXPECT_THAT(lines, Contains("Load3D: 01000301 setminlevel 3"));
	EXPECT_THAT(lines, Contains("Load3D: 01000301 setmaxlevel 70000"));
	EXPECT_THAT(lines, Contains("Load3D: 01000301 updated voiceType to 01000402"));
	if (refresh) {
		EXPECT_EQ(base->actorData.healthOffset, 40);
		EXPECT_EQ(base->actorData.staminaOffset, 30);
		EXPECT_EQ(base->actorData.magickaOffset, 20);
		// Spells, then health, stamina, magicka: the offset plus the race's start.
		const std::vector<std::pair<Kind, std::int32_t>> once = { { Kind::LearnSpell, 0 }, { Kind::SetBaseValue, 24 }, { Kind::SetBaseValue, 26 },
			{ Kind::SetBaseValue, 25 } };
		auto calls = CallsOf(actor);
		// Only the first four calls are compared, because the second load may add base value calls
		// of its own. The spell is learned before any value is set.
		EXPECT_EQ(std::vector(calls.begin(), calls.begin() + 4), once);
		// The race starts at 100 health, 200 stamina and 300 magicka: 100 + 40, 200 + 30 and 300 +
		// 20. The actor values are numbered 24 for health, 25 for magicka and 26 for stamina.
		EXPECT_EQ(actor->GetBaseActorValue(24), 140.0F);
		EXPECT_EQ(actor->GetBaseActorValue(26), 230.0F);
		EXPECT_EQ(actor->GetBaseActorValue(25), 320.0F);
	} else {
		EXPECT_EQ(base->actorData.healthOffset, 0);
		// One LearnSpell for two loads: an actor that knows the spell is not taught it again.
		EXPECT_THAT(CallsOf(actor), ElementsAre(std::pair{ Kind::LearnSpell, 0 })) << "no base value without iRefreshNPCStats";
	}
}

INSTANTIATE_TEST_SUITE_P(Actors, StatsRefresh, ::testing::Bool(), [](const auto& param) { return param.param ? "Refreshed" : "NotRefreshed"; });

TEST_F(ActorRuntimeTest, OffsetsKeptForAutoCalcWithLevelMultAndForMinusOneAndWithoutRace)
{
	Start("iRefreshNPCStats=1\n");
	auto* autocalc = Npc(0x300);
	// 0x90 is 0x10 and 0x80 together, the pair of flags that keeps the NPC's own offsets.
	autocalc->actorData.actorBaseFlags = 0x90;
	auto* partial = Npc(0x301);
	auto* raceless = Npc(0x302);
	// The base value is the race's start plus the offset. Without a race the offset can still be
	// written, but no base value can be worked out.
	raceless->race = nullptr;
	auto* perk = Add<RE::BGSPerk>("Skyrim.esm", 0x400);
	for (auto* npc : { autocalc, partial, raceless }) {
		auto& data = Entry(npc);
		// -1 means that the entry has no value for this stat. It is judged stat by stat: health
		// stays as it was while stamina is still written.
		data.healthOffset = -1;
		data.staminaOffset = 7;
		data.perks = { perk };
	}
	// With a real value in both stats, only the flags can be the reason that this NPC's offsets
	// stay 0.
	Entry(autocalc).healthOffset = 5;
	auto* a = Character(0x500, autocalc);
	auto* b = Character(0x501, partial);
	auto* c = Character(0x502, raceless);
	Load(a);
	Load(b);
	Load(c);
	EXPECT_EQ(autocalc->actorData.healthOffset, 0);
	EXPECT_EQ(autocalc->actorData.staminaOffset, 0);
	EXPECT_THAT(CallsOf(a), IsEmpty());
	EXPECT_EQ(PerksOf(autocalc).size(), 1U) << "perks still given";
	EXPECT_EQ(partial->actorData.healthOffset, 0);
	EXPECT_EQ(partial->actorData.staminaOffset, 7);
	// Only stamina, number 26, gets a call: health is -1 and magicka was not set in the entry.
	EXPECT_THAT(CallsOf(b), ElementsAre(std::pair{ Kind::SetBaseValue, 26 }));
	EXPECT_EQ(raceless->actorData.staminaOffset, 7);
	EXPECT_THAT(CallsOf(c), IsEmpty()) << "no race, no starting value to add to";
}

// An entry offset of 0 is a value: it replaces an old offset and sets the
// base value to the race's start. Only both flags together keep the offsets.
TEST_F(ActorRuntimeTest, OffsetsFromZeroUpAreWrittenUnlessBothAutoCalcAndLevelMult)
{
	Start("iRefreshNPCStats=1\n");
	const struct
	{
		// Base flags of the NPC before the load; the entry itself changes no flags in this test.
		std::uint32_t flags;
		std::int16_t entryOffset;
		std::int16_t offsetAfter;  // the old offset is 25
		bool baseValueSet;
	} cases[] = {
		{ 0x0, 0, 0, true },
		{ 0x10, 0, 0, true },    // autocalcstats alone
		{ 0x80, 12, 12, true },  // pclevelmult alone
		{ 0x90, 0, 25, false },  // both
		{ 0x0, -1, 25, false },
	};
	std::uint32_t local = 0x300;
	// Each case has an NPC and an actor of its own, such as 0x300 with 0x400 and then 0x301 with
	// 0x401, so no offsets or recorded calls carry over from the case before.
	for (const auto& c : cases) {
		auto* npc = Npc(local);
		npc->actorData.actorBaseFlags = c.flags;
		npc->actorData.healthOffset = 25;
		npc->actorData.staminaOffset = 25;
		npc->actorData.magickaOffset = 25;
		auto& entry = Entry(npc);
		entry.healthOffset = c.entryOffset;
		entry.staminaOffset = c.entryOffset;
		entry.magickaOffset = c.entryOffset;
		auto* actor = Character(local + 0x100, npc);
		Load(actor);
		const auto at = fmt::format("flags {:X}, entry offset {}", c.flags, c.entryOffset);
		EXPECT_EQ(npc->actorData.healthOffset, c.offsetAfter) << at;
		EXPECT_EQ(npc->actorData.staminaOffset, c.offsetAfter) << at;
		EXPECT_EQ(npc->actorData.magickaOffset, c.offsetAfter) << at;
		if (c.baseValueSet) {
			EXPECT_THAT(CallsOf(actor), ElementsAre(std::pair{ Kind::SetBaseValue, 24 }, std::pair{ Kind::SetBaseValue, 26 }, std::pair{ Kind::SetBaseValue, 25 }))
				<< at;
			// For the row with 12 this gives 112, 212 and 312; for the rows with 0 it gives the
			// bare 100, 200 and 300, not the 125 that the old offset would make.
			EXPECT_EQ(actor->GetBaseActorValue(24), 100.0F + c.offsetAfter) << at;
			EXPECT_EQ(actor->GetBaseActorValue(26), 200.0F + c.offsetAfter) << at;
			EXPECT_EQ(actor->GetBaseActorValue(25), 300.0F + c.offsetAfter) << at;
		} else {
			EXPECT_THAT(CallsOf(actor), IsEmpty()) << at;
		}
		++local;
	}
}

TEST_F(ActorRuntimeTest, ExcludedNPCGetsOneCallOfTheGamesLoadAndNothingElse)
{
	Start("iRefreshNPCStats=1\niUpdateNPCExclude=1\niUpdateNPCExcludeList = Skyrim.esm~Skyrim.esm|300\n");
	auto* excluded = Npc(0x300);
	Entry(excluded).staminaOffset = 7;
	Entry(excluded).voiceType = Add<RE::BGSVoiceType>("Skyrim.esm", 0x402);
	// The list built at data load found no NPC yet: built again now.
	iUpdateNPCExclude = true;
	BuildNPCExclusionList();
	auto* actor = Character(0x500, excluded);

	// A lambda turns into a plain function pointer only if it captures nothing, so the counter and
	// the address of the replaced function have to be static.
	static std::atomic<int> calls{ 0 };
	static std::uintptr_t game = 0;
	// The old address must be read before the next statement overwrites it; otherwise the lambda
	// would call itself without end.
	game = Load3D::previous;
	Load3D::previous = reinterpret_cast<std::uintptr_t>(+[](RE::Character* c, bool b) {
		++calls;
		return reinterpret_cast<RE::NiAVObject* (*)(RE::Character*, bool)>(game)(c, b);
	});
	// A static keeps its value when the test is repeated in one process, so the count is set back
	// just before the load.
	calls = 0;
	EXPECT_NE(Load(actor), nullptr);
	EXPECT_EQ(calls, 1);
	EXPECT_THAT(CallsOf(actor), IsEmpty());
	// The entry names both a voice and a stamina offset, so these checks would notice if any of
	// its data were applied to the excluded NPC.
	EXPECT_EQ(excluded->voiceType, nullptr);
	EXPECT_EQ(excluded->actorData.staminaOffset, 0);
}

TEST_F(ActorRuntimeTest, LeveledCharacterTakesItsTemplateStatsAndItsOriginalFlags)
{
	Start("iRefreshNPCStats=1\n");
	auto* original = Npc(0x300);
	original->actorData.actorBaseFlags = 0x1;
	auto* templ = Npc(0x301);
	auto* base = Npc(0x302);
	Entry(original).flagsChanged = true;
	Entry(templ).healthOffset = 25;
	// The arguments after the base are the original NPC and the template. Each of the three has
	// different data, which shows where a value on the base came from.
	auto* actor = Character(0x500, base, original, templ);
	auto* bare = Character(0x501, Npc(0x303), original, nullptr);

	CapturedLog log;
	Load(actor);
	EXPECT_EQ(templ->actorData.healthOffset, 25);
	EXPECT_EQ(original->actorData.healthOffset, 25);
	// The template's 25 is written to the template, the original and the character's own base
	// alike.
	EXPECT_EQ(base->actorData.healthOffset, 25);
	// The base started without this flag: it took it from the original, as the log line's
	// "(original Base)" says.
	EXPECT_EQ(base->actorData.actorBaseFlags, 0x1U);
	EXPECT_THAT(CallsOf(actor), ElementsAre(std::pair{ Kind::SetBaseValue, 24 }));
	EXPECT_THAT(log.Take(), Contains("Load3D: 01000300 updated actor flags (original Base)"));

	// Without a template: the flags, but no stats.
	Load(bare);
	EXPECT_THAT(CallsOf(bare), IsEmpty());
}

// The style choice: a kept index, a failed roll kept, an index out of range
// rolled again, and the copy onto a leveled character's base; a style list
// whose FormID is 00000001 (Update.esm's) is applied, only the FormID 0 is none.
TEST_F(ActorRuntimeTest, StyleChoiceTable)
{
	Start("");
	auto* original = Npc(0x300);
	// Three styles, so the valid indexes are 0 to 2.
	auto* list = StyleList(0x600, { Npc(0x301), Npc(0x302), Npc(0x303) });
	Entry(original).visualStyleList = list;
	// Forms of Update.esm have the prefix 00 here, so local 0x1 gives the FormID 00000001 and
	// local 0x0 gives 00000000.
	auto* listOne = Npc(0x310);
	Entry(listOne).visualStyleList = StyleList(0x1, { Npc(0x311) }, "Update.esm");
	auto* listZero = Npc(0x312);
	Entry(listZero).visualStyleList = StyleList(0x0, { Npc(0x313) }, "Update.esm");

	struct Case
	{
		// The index put in the map before the load, as if an earlier load had chosen it.
		std::int32_t stored;
		std::vector<std::string> first;  // lines that start as these, in order; none: no style line at all
		// True if the load must replace the stored index with a newly rolled one.
		bool rolled;
		RE::TESNPC* original;
	};
	// Index 7 is past the list and is rolled again. -1 marks a failed roll and is kept, while -2
	// is negative without being that mark and is rolled again. Index 2 picks the third style,
	// 01000303. The expected texts write some FormIDs without the leading zero, such as 1000500
	// beside 01000500, and both forms have to stay as they are.
	const Case cases[] = {
		{ 7, { "Load3D: NPC with FormID 1000500 had an invalid style index 7 (out of range). Reassigning a new style.", "Load3D: Rolled new random style index",
				 "CopyVisual: actor 01000500 matched by original: 01000300", "--> Load3D: Applied style index" },
			true, original },
		{ -1, { "Load3D: NPC with FormID 1000501 previously failed style roll and will not receive a style.", "Load3D: Invalid styleIndex -1 (out of range)." },
			false, original },
		{ -2, { "Load3D: NPC with FormID 1000502 had an invalid style index -2 (out of range). Reassigning a new style.", "Load3D: Rolled new random style index" },
			true, original },
		{ 2, { "Load3D: NPC with FormID 1000503 using stored style index 2.", "CopyVisual: actor 01000503 matched by original: 01000300",
				 "--> Load3D: Applied style index 2 to Actor 1000503 from list 01000600, NPC source 01000303." },
			false, original },
		{ 0, { "Load3D: NPC with FormID 1000504 using stored style index 0.", "CopyVisual: actor 01000504 matched by original: 01000310",
				 "--> Load3D: Applied style index 0 to Actor 1000504 from list 00000001, NPC source 01000311." },
			false, listOne },
		{ 0, {}, false, listZero },
	};
	std::uint32_t local = 0x500;
	for (const auto& c : cases) {
		SCOPED_TRACE(fmt::format("stored {}, original {:08X}", c.stored, c.original->formID));
		// The base is a separate NPC, 0x1000 above the actor's local ID, so the style list can be
		// found only through the original.
		auto* actor = Character(local, Npc(local + 0x1000), c.original, nullptr);
		++local;
		SetStyle(actor, c.stored);
		CapturedLog log;
		Load(actor);
		const auto lines = log.Take();
		if (c.first.empty()) {
			EXPECT_THAT(lines, Not(Contains(HasSubstr("style"))));
		}
		// Each search starts where the last one matched, so the lines must come in this order, but
		// other lines may stand between them.
		auto at = lines.begin();
		for (const auto& expected : c.first) {
			at = std::find_if(at, lines.end(), [&](const std::string& l) { return l.starts_with(expected); });
			ASSERT_NE(at, lines.end()) << expected << "\n" << ::testing::PrintToString(lines);
		}
		const auto kept = Style(actor);
		ASSERT_TRUE(kept.has_value());
		// The roll is random, so only its range can be checked. Without a roll the stored index
		// must survive unchanged, including the -1 and the index of the actor whose list has the
		// FormID 0.
		if (c.rolled) {
			EXPECT_GE(*kept, 0);
			EXPECT_LT(*kept, 3);
		} else {
			EXPECT_EQ(*kept, c.stored);
		}
	}
}

TEST_F(ActorRuntimeTest, ChanceZeroKeepsAFailedRollAndANonLeveledCharacterRollsAgain)
{
	Start("");
	auto* never = Npc(0x300);
	auto* plain = Npc(0x301);
	auto* list = StyleList(0x600, { Npc(0x302) });
	Entry(never).visualStyleList = list;
	Entry(never).visualStyleChance = 0;
	Entry(plain).visualStyleList = list;
	// This actor has an original NPC and counts as leveled; the next one has only its base. Both
	// use the same list of one style.
	auto* a = Character(0x500, never, never, nullptr);
	auto* b = Character(0x501, plain);

	CapturedLog log;
	Load(a);
	auto lines = log.Take();
	// Stops the test here if lines are lacking, since the next two checks index into the vector.
	// The first compares only the start of its line, because the rolled number after it is random.
	ASSERT_GE(lines.size(), 2U);
	EXPECT_THAT(lines[0], StartsWith("Load3D: NPC with FormID 1000500 failed style chance 0 rolled "));
	EXPECT_EQ(lines[1], "Load3D: Invalid styleIndex -1 (out of range).");
	EXPECT_EQ(Style(a), -1);
	// The stored -1 makes the second load skip the roll: the line now says "previously failed" and
	// names no rolled number.
	Load(a);
	EXPECT_THAT(log.Take(), ElementsAre("Load3D: NPC with FormID 1000500 previously failed style roll and will not receive a style.",
								"Load3D: Invalid styleIndex -1 (out of range)."));

	// A list of one style can only give index 0, so the whole line can be compared. Applying the
	// style fails for a character that is not leveled, and an index that was not applied is not
	// stored.
	for (int i = 0; i < 2; ++i) {
		Load(b);
		EXPECT_THAT(log.Take(), ElementsAre("Load3D: Rolled new random style index 0 to Actor with FormID 1000501 from 1 available styles ",
									"Failed to apply rolled style to NPC. Form was not valid"));
		EXPECT_EQ(Style(b), std::nullopt) << "rolls again at the next load";
	}
}

TEST_F(ActorRuntimeTest, CopyVisualGivesTheStyleLooksAndRefreshesTheActor)
{
	Start("");
	auto* original = Npc(0x300);
	// With the restriction on, the copy depends on the original taking its template's traits.
	// Clearing the flags makes the first CopyVisual below refuse and leaves the second, without
	// the restriction, to do the work.
	original->actorData.templateFlags = 0;  // not the template's traits
	auto* style = Npc(0x301);
	style->actorData.actorBaseFlags = 0x80001;
	style->height = 1.25F;
	style->bodyTintColor = { 10, 20, 30, 40 };
	style->voiceType = Add<RE::BGSVoiceType>("Skyrim.esm", 0x402);
	auto* base = Npc(0x302);
	base->actorData.actorBaseFlags = 0x10;
	auto* actor = Character(0x500, base, original, nullptr);
	Entry(original);

	NPC::NPCData data;
	data.copyVoiceType = true;
	{
		// CopyVisual runs with runtimeLock held by the caller. The block gives the lock back
		// before the results are checked.
		std::lock_guard guard(runtimeLock);
		data.rvsRestrictToTraits = true;
		EXPECT_FALSE(CopyVisual(style, actor, data)) << "restricted to traits the original does not take";
		data.rvsRestrictToTraits = false;
		EXPECT_TRUE(CopyVisual(style, actor, data));
	}
	// The base keeps its own 0x10 and gains the style's 0x80001: the flags are merged, not
	// replaced.
	EXPECT_EQ(base->actorData.actorBaseFlags, 0x80011U);
	EXPECT_EQ(base->race, style->race);
	EXPECT_EQ(base->height, 1.25F);
	EXPECT_EQ(base->faceNPC, style);
	EXPECT_EQ(base->bodyTintColor, style->bodyTintColor);
	EXPECT_EQ(base->voiceType, style->voiceType);
	EXPECT_THAT(base->Slot11Calls(), ElementsAre(0x1000000U));
	EXPECT_EQ(platform::skse::PendingTaskCount(), 1U) << "the refresh is queued";
}

TEST_F(ActorRuntimeTest, SavedRecordHoldsTheCountAndThePairsOfReferencesThatStillExist)
{
	Start("");
	auto* a = Character(0x500, Npc(0x300));
	auto* b = Character(0x501, Npc(0x301));
	// The map must still be empty here, so this check has to come before the first SetStyle.
	EXPECT_EQ(SavedStyles(), Record({}, 0)) << "an empty map is 8 bytes of 0";

	SetStyle(a, 2);
	SetStyle(b, -1);
	{
		std::lock_guard guard(runtimeLock);
		// Written straight into the map, since no actor exists that SetStyle could be given.
		npcStyles[0x01000999] = 1;  // a reference deleted without an event
	}
	CapturedLog log;
	const auto saved = SavedStyles();
	EXPECT_THAT(Pairs(saved), ::testing::UnorderedElementsAre(std::pair{ a->formID, 2 }, std::pair{ b->formID, -1 }));
	// Two pairs take 16 bytes, 4 for the FormID and 4 for the index of each, after 8 bytes for the
	// count and 12 in front of it.
	EXPECT_EQ(saved.size(), 12U + 8U + 16U);
	// Saving also takes the stale reference out of the map: three entries before, two after.
	EXPECT_EQ(StyleCount(), 2U);
	const auto lines = log.Take();
	EXPECT_THAT(lines, Contains("SaveCallback FormID 01000999 failed to look up and is not saved."));
	EXPECT_THAT(lines, Contains(StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> saved 2 npc styles in ")));

	// The failure is switched on for this one save only. The lines of the earlier save were taken
	// above, so the failure's line must be the only one.
	platform::skse::FailSerializationWrites(true);
	platform::skse::SaveCoSave();
	platform::skse::FailSerializationWrites(false);
	EXPECT_THAT(log.Take(), ElementsAre("SaveCallback: the npc styles record could not be begun; no styles saved."));
}

TEST_F(ActorRuntimeTest, LoadingCraftedRecordsKeepsWhatCanBeRead)
{
	Start("");
	const RE::FormID a = Character(0x500, Npc(0x300))->formID;
	const RE::FormID b = Character(0x501, Npc(0x301))->formID;
	// This actor's style is in the map before each load and shows what a record leaves alone.
	const RE::FormID kept = Character(0x502, Npc(0x302))->formID;
	struct Case
	{
		const char* name;
		std::vector<std::uint8_t> bytes;
		std::vector<std::pair<RE::FormID, std::int32_t>> expected;
	};
	auto truncated = Record({ { a, 1 }, { b, 2 } }, 2);
	// Cuts off the index of the second pair. Its FormID is still there, but half a pair must not
	// be stored.
	truncated.resize(truncated.size() - 4);
	// Reading goes on only while whole pairs are there, whatever the count says: a count of 2^63
	// with one pair gives one style. A record of version 2 is passed over as a whole. Of two pairs
	// for one reference the later wins, so a ends at 0. An unknown reference is skipped without
	// losing the pair after it.
	const Case cases[] = {
		{ "truncated", truncated, { { a, 1 }, { kept, 9 } } },
		{ "count 2^63", Record({ { a, 1 } }, 1ULL << 63), { { a, 1 }, { kept, 9 } } },
		{ "version 2", Record({ { a, 1 } }, 1, 2), { { kept, 9 } } },
		{ "duplicate", Record({ { a, 1 }, { a, 0 } }, 2), { { a, 0 }, { kept, 9 } } },
		{ "unknown reference", Record({ { 0x01000999, 1 }, { b, -1 } }, 2), { { b, -1 }, { kept, 9 } } },
		{ "under 8 bytes", { 0x4C, 0x59, 0x54, 0x53, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0 }, { { kept, 9 } } },
		{ "co-save wins", Record({ { kept, 0 } }, 1), { { kept, 0 } } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		{
			std::lock_guard guard(runtimeLock);
			// Sets the whole map anew, so that nothing read in the case before can satisfy this
			// one. The guard ends with its block, and the load below runs without the test holding
			// the lock.
			npcStyles = { { kept, 9 } };  // chosen before the load: kept unless the co-save names it
		}
		platform::skse::LoadCoSave(c.bytes);
		std::lock_guard guard(runtimeLock);
		EXPECT_THAT(npcStyles, ::testing::UnorderedElementsAreArray(c.expected));
	}
}

TEST_F(ActorRuntimeTest, FormDeletionDropsTheReferencesStyle)
{
	Start("");
	auto* a = Character(0x500, Npc(0x300));
	auto* b = Character(0x501, Npc(0x301));
	SetStyle(a, 1);
	SetStyle(b, 2);
	EXPECT_TRUE(platform::DeleteForm(Npc(0x302)->formID)) << "a FormID not in the map changes nothing";
	EXPECT_EQ(StyleCount(), 2U);
	// The deletion comes from another thread, as the event need not arrive on the main one. The
	// join makes sure that it is over before the map is read.
	std::thread([&] { EXPECT_TRUE(platform::DeleteForm(a->formID)); }).join();
	EXPECT_EQ(Style(a), std::nullopt);
	EXPECT_EQ(Style(b), 2);
	// A null event must be ignored: the one style left is still there afterwards.
	formDeleteEventSink.ReceiveEvent(nullptr, nullptr);
	EXPECT_EQ(StyleCount(), 1U);
}

TEST_F(ActorRuntimeTest, BeforeSaveLoadEmptiesTheMapEachTimeAndANewGameSetsThePlayer)
{
	Start("");
	auto* a = Character(0x500, Npc(0x300));
	auto* b = Character(0x501, Npc(0x301));
	const auto first = Record({ { a->formID, 1 } }, 1);
	const auto second = Record({ { b->formID, 2 } }, 1);
	// Two saved games loaded one after the other. Without the emptying before each load, the style
	// of a from the first would still be there after the second.
	for (const auto* save : { &first, &second }) {
		platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPreLoadGame);
		EXPECT_EQ(StyleCount(), 0U);
		platform::skse::LoadCoSave(*save);
		platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
	}
	EXPECT_EQ(Style(a), std::nullopt);
	EXPECT_EQ(Style(b), 2);

	auto* playerNpc = Npc(0x7);
	// The player's NPC has a magicka offset of its own, and its entry sets only health. Both have
	// to reach the base values.
	playerNpc->actorData.magickaOffset = 3;
	Entry(playerNpc).healthOffset = 10;
	auto* player = Character(0x14, playerNpc);
	platform::SetPlayerActor(player);
	platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kNewGame);
	EXPECT_EQ(playerNpc->actorData.healthOffset, 10);
	// A new game sets all three values in the order 24, 25, 26, unlike a 3D load, and does so
	// although the settings here do not turn on iRefreshNPCStats.
	EXPECT_THAT(CallsOf(player), ElementsAre(std::pair{ Kind::SetBaseValue, 24 }, std::pair{ Kind::SetBaseValue, 25 }, std::pair{ Kind::SetBaseValue, 26 }));
	// The race's 300 plus the NPC's own 3.
	EXPECT_EQ(player->GetBaseActorValue(25), 303.0F);
	EXPECT_EQ(StyleCount(), 1U) << "a new game keeps the map";
}

// After a saved game: the NPC data of processed actors, and the refresh the
// setting names.
class PostLoadModes : public ActorRuntimeTest, public ::testing::WithParamInterface<int>
{};

TEST_P(PostLoadModes, ChangedActorsAreRefreshedAsTheSettingSays)
{
	// 0 leaves the actor's looks alone, 1 resets its 3D, and 2 disables and enables it again.
	const int mode = GetParam();
	Start("iUpdateNPCVisualsOnLoad=" + std::to_string(mode) + "\n");
	// Nothing in this test moves the clock on by hand, so the waits of the refresh have to pass by
	// themselves.
	platform::SetClockMode(platform::ClockMode::Auto);
	auto* source = Npc(0x300);
	source->height = 2.0F;
	auto* base = Npc(0x301);
	auto* classCopy = Add<RE::TESClass>("Skyrim.esm", 0x403);
	auto* skin = Add<RE::TESObjectARMO>("Skyrim.esm", 0x404);
	{
		auto& data = Entry(base);
		data.copyVisualStyle = source;
		data.classCopy = classCopy;
		data.skin = skin;
		data.skinSet = true;
		data.calcLevelMin = 4;
		data.calcLevelMinSet = true;
	}
	auto* actor = Character(0x500, base);
	ASSERT_TRUE(platform::AddToProcessList(actor, 1));
	// Shares the changed base but is in no process list, so no call may reach it in any mode.
	auto* unprocessed = Character(0x501, base);

	CapturedLog log;
	platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
	// The handler only queues the refresh or starts workers for it. The checks below hold once the
	// queued tasks have run and the workers have ended.
	PumpUntilIdle();
	EXPECT_EQ(base->npcClass, classCopy);
	EXPECT_EQ(base->skin, skin);
	EXPECT_EQ(base->height, 2.0F);
	EXPECT_EQ(base->faceNPC, source);
	EXPECT_EQ(base->actorData.calcLevelMin, 4);
	EXPECT_THAT(CallsOf(unprocessed), IsEmpty());
	const auto lines = log.Take();
	EXPECT_THAT(lines, Contains("PostLoadGame: 01000301 setminlevel 4"));
	EXPECT_THAT(lines, Contains("PostLoadGame: applied Visual Style to Actor 01000500 ."));
	EXPECT_THAT(lines, Contains(StartsWith(">>>>>>>>>>>>>>>>>>>>>>>>>>> loaded save file in ")));
	std::vector<Kind> refresh;
	for (const auto& c : actor->Calls()) {
		refresh.push_back(c.kind);
		// The thread running the test takes the part of the game's main thread, since it is the
		// one that runs the queued tasks.
		EXPECT_EQ(c.thread, std::this_thread::get_id()) << "game calls on the main thread";
	}
	switch (mode) {
	case 1:
		// The NPC has no name, which leaves the two spaces after "Name:" in the expected line.
		EXPECT_THAT(lines, Contains("PostLoadGame: Actor: 01000500 NPC: 01000301 Name:  has been marked for 3DReset."));
		EXPECT_THAT(lines, Contains("PostLoadGame: Actor: 01000500 has actor base 01000301."));
		EXPECT_THAT(refresh, ElementsAre(Kind::Reset3D, Kind::RefreshSkinTint));
		break;
	case 2:
		EXPECT_THAT(lines, Contains("PostLoadGame: Actor: 01000500 NPC: 01000301 Name:  has been marked for Disable/Enable."));
		EXPECT_THAT(refresh, ElementsAre(Kind::Disable, Kind::Reenable));
		break;
	default:
		EXPECT_THAT(lines, Contains("PostLoadGame: Actor: 01000500 No Visual Update."));
		EXPECT_THAT(refresh, IsEmpty());
	}
}

INSTANTIATE_TEST_SUITE_P(Actors, PostLoadModes, ::testing::Values(0, 1, 2), [](const auto& param) { return "Mode" + std::to_string(param.param); });

TEST_F(ActorRuntimeTest, PostLoadGameRollsStylesAtOnceAndReportsAnEmptyList)
{
	Start("iUpdateNPCVisualsOnLoad=0\n");
	auto* original = Npc(0x300);
	auto* empty = Npc(0x301);
	// A list of one style makes the random choice certain: index 0, the NPC 01000302.
	Entry(original).visualStyleList = StyleList(0x600, { Npc(0x302) });
	Entry(empty).visualStyleList = StyleList(0x601, {});
	auto* actor = Character(0x500, Npc(0x303), original, original);
	auto* other = Character(0x501, empty);
	ASSERT_TRUE(platform::AddToProcessList(actor, 0));
	ASSERT_TRUE(platform::AddToProcessList(other, 0));
	CapturedLog log;
	platform::skse::DispatchMessage("SKSE", SKSE::MessagingInterface::kPostLoadGame);
	// Read straight after the message, with no queued task run in between: the style has to be
	// chosen and applied within the handler itself.
	const auto lines = log.Take();
	EXPECT_THAT(lines, Contains("PostLoadGame: Assigned new random style index 0 to Actor with FormID 1000500"));
	EXPECT_THAT(lines, Contains("--> PostLoadGame: Applied style index 0 to Actor 1000500 from list 01000600, NPC source 01000302."));
	EXPECT_THAT(lines, Contains("PostLoadGame: Can't apply random style, formList empty or not valid."));
	EXPECT_EQ(Style(actor), 0);
}

// ---- the refresh on the fake clock ---------------------------------------------

TEST_F(ActorRuntimeTest, ResetWaitsForThe3DInStepsOf50ms)
{
	Start("");
	platform::SetClockMode(platform::ClockMode::Manual);
	auto* actor = Character(0x500, Npc(0x300));
	// Level 0 is a high process, the only kind for which the refresh waits for the 3D.
	actor->SetProcessLevel(0);
	CapturedLog log;
	updateClass.startUpdate(actor);
	// startUpdate only queues a task; the worker that does the waiting starts when this task runs.
	EXPECT_EQ(platform::skse::RunPendingTasks(), 1U);
	for (int wait = 0; wait < 3; ++wait) {
		// The number counts the sleeps begun since the clock was set, not the threads asleep now.
		// The worker has to be asleep before the clock moves, or the step would pass before its
		// wait began.
		ASSERT_TRUE(platform::WaitForSleeps(static_cast<std::uint64_t>(wait) + 1, 10s));
		if (wait == 2) {
			// The 3D appears during the third wait, so the worker finds it on waking and logs no
			// fourth one.
			platform::LoadReference3D(actor, false);
		}
		platform::AdvanceClock(50ms);
	}
	ASSERT_TRUE(platform::WaitForWorkersIdle(10s));
	EXPECT_THAT(log.Take(), ElementsAre("3DUpdate: Actor: 01000500 NPC: 01000300 wait for 3D... times waited 0",
								"3DUpdate: Actor: 01000500 NPC: 01000300 wait for 3D... times waited 1",
								"3DUpdate: Actor: 01000500 NPC: 01000300 wait for 3D... times waited 2",
								"3DUpdate: Actor: 01000500 NPC: 01000300 3D has been reset."));
	// The worker logs the reset and queues it, but the game calls are made only when the main
	// thread runs this task.
	EXPECT_EQ(platform::skse::RunPendingTasks(), 1U);
	const auto calls = actor->Calls();
	ASSERT_EQ(calls.size(), 2U);
	EXPECT_EQ(calls[0].kind, Kind::Reset3D);
	EXPECT_TRUE(calls[0].flag);
	EXPECT_EQ(calls[1].kind, Kind::RefreshSkinTint);
	EXPECT_EQ(calls[0].thread, std::this_thread::get_id());

	// A 3D that never loads: ten waits, then the reset all the same.
	auto* never = Character(0x501, Npc(0x301));
	never->SetProcessLevel(0);
	updateClass.startUpdate(never);
	EXPECT_EQ(platform::skse::RunPendingTasks(), 1U);
	std::vector<std::string> expected;
	for (int wait = 0; wait < 10; ++wait) {
		// Three sleeps were counted for the first actor, so the first sleep of this one is number
		// 4 and its tenth is number 13.
		ASSERT_TRUE(platform::WaitForSleeps(static_cast<std::uint64_t>(wait) + 4, 10s)) << wait;
		platform::AdvanceClock(50ms);
		expected.push_back(fmt::format("3DUpdate: Actor: 01000501 NPC: 01000301 wait for 3D... times waited {}", wait));
	}
	ASSERT_TRUE(platform::WaitForWorkersIdle(10s));
	expected.push_back("3DUpdate: Actor: 01000501 NPC: 01000301 3D has been reset.");
	EXPECT_EQ(log.Take(), expected);
	EXPECT_EQ(platform::skse::RunPendingTasks(), 1U);
	// Ten waits of 50 ms, 500 ms in all, and then the same two calls as for an actor whose 3D did
	// load.
	ASSERT_EQ(never->Calls().size(), 2U);
	EXPECT_EQ(never->Calls()[0].kind, Kind::Reset3D);
}

TEST_F(ActorRuntimeTest, ResetWithout3DWaitWhenLoadedOrNotAHighProcess)
{
	Start("");
	platform::SetClockMode(platform::ClockMode::Manual);
	auto* loaded = Character(0x500, Npc(0x300));
	loaded->SetProcessLevel(0);
	platform::LoadReference3D(loaded, false);
	auto* low = Character(0x501, Npc(0x301));
	low->SetProcessLevel(2);
	// Has neither a base NPC nor a process level, so its refresh must end without a line or a
	// call.
	auto* unprocessed = Character(0x502, nullptr);
	CapturedLog log;
	for (auto* actor : { loaded, low, unprocessed }) {
		updateClass.startUpdate(actor);
		platform::skse::RunPendingTasks();
		// The clock stands still and is not moved in this test. A worker that waited for 3D would
		// still be asleep after ten seconds and fail this check.
		ASSERT_TRUE(platform::WaitForWorkersIdle(10s));
	}
	EXPECT_THAT(log.Take(), ElementsAre("3DUpdate: Actor: 01000500 NPC: 01000300 3D has been reset.",
								"3DUpdate: Actor: 01000501 NPC: 01000301 is currently not a high process, 3D has been reset without wait."));
	platform::skse::RunPendingTasks();
	for (auto* actor : { loaded, low }) {
		const auto calls = actor->Calls();
		ASSERT_EQ(calls.size(), 2U);
		EXPECT_EQ(calls[0].kind, Kind::Reset3D);
	}
	EXPECT_EQ(unprocessed->Calls().size(), 0U) << "no process and no base: no refresh";
}

TEST_F(ActorRuntimeTest, EnableFollowsTheDisableBy2000msBothOnTheMainThread)
{
	Start("");
	platform::SetClockMode(platform::ClockMode::Manual);
	auto* actor = Character(0x500, Npc(0x300));
	updateClass.startUpdateByEnable(actor);
	EXPECT_EQ(platform::skse::RunPendingTasks(), 1U);  // starts the worker
	// The worker queues the disable and waits until it ran.
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	while (actor->Calls().empty() && std::chrono::steady_clock::now() < deadline) {
		platform::skse::RunPendingTasks();
		std::this_thread::sleep_for(1ms);
	}
	ASSERT_TRUE(actor->disabled);
	// The worker must have begun its pause before the clock is moved, or the time added would not
	// count towards it.
	ASSERT_TRUE(platform::WaitForSleepers(1, 10s));
	// The two steps make exactly 2000 ms. With a longer pause the worker would still be asleep at
	// the wait for idle workers, and the test would fail there.
	platform::AdvanceClock(1999ms);
	platform::AdvanceClock(1ms);
	ASSERT_TRUE(platform::WaitForWorkersIdle(10s));
	// The one task left is the enable, queued by the worker after its pause and run here on the
	// main thread.
	EXPECT_EQ(platform::skse::RunPendingTasks(), 1U);
	const auto calls = actor->Calls();
	ASSERT_EQ(calls.size(), 2U);
	EXPECT_EQ(calls[0].kind, Kind::Disable);
	EXPECT_EQ(calls[1].kind, Kind::Reenable);
	EXPECT_TRUE(calls[1].flag);
	EXPECT_EQ(calls[1].number, 0);
	EXPECT_NE(calls[1].pointer, nullptr);
	EXPECT_GE(calls[1].time - calls[0].time, 2000ms);
	EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
	EXPECT_EQ(calls[1].thread, std::this_thread::get_id());
	EXPECT_FALSE(actor->disabled);
}

TEST_F(ActorRuntimeTest, ARefreshEndsQuietlyWhenTheActorIsGoneOrNoThreadStarts)
{
	Start("");
	platform::SetClockMode(platform::ClockMode::Manual);
	auto* gone = Character(0x500, Npc(0x300));
	auto* waiting = Character(0x501, Npc(0x301));
	waiting->SetProcessLevel(0);
	auto* unlucky = Character(0x502, Npc(0x302));
	CapturedLog log;

	auto* goneFirst = Character(0x503, Npc(0x303));
	platform::DeleteForm(goneFirst->formID);
	updateClass.startUpdate(goneFirst);  // its handle, made after the deletion, names nothing
	updateClass.startUpdate(gone);
	// Both kinds of refresh are queued while the actor still exists. It is deleted before their
	// tasks run, so each task must notice this for itself.
	updateClass.startUpdateByEnable(gone);
	platform::DeleteForm(gone->formID);
	// One task for goneFirst and two for gone. All three run, but none may start a worker.
	EXPECT_EQ(platform::skse::RunPendingTasks(), 3U);
	EXPECT_EQ(platform::LiveWorkers(), 0U);

	updateClass.startUpdate(waiting);
	platform::skse::RunPendingTasks();
	ASSERT_TRUE(platform::WaitForSleepers(1, 10s));
	// Here the actor goes while its worker sleeps. On waking, the worker has to look the actor up
	// again instead of using what it found before the wait.
	platform::DeleteForm(waiting->formID);
	platform::AdvanceClock(50ms);
	ASSERT_TRUE(platform::WaitForWorkersIdle(10s));
	EXPECT_EQ(platform::skse::PendingTaskCount(), 0U) << "a worker whose actor went ends";

	// From here on no worker can be started. The queued tasks must cope with that: they run, log
	// the failure and leave the actor untouched.
	platform::FailThreadStart(true);
	updateClass.startUpdate(unlucky);
	updateClass.startUpdateByEnable(unlucky);
	EXPECT_EQ(platform::skse::RunPendingTasks(), 2U);
	EXPECT_THAT(unlucky->Calls(), IsEmpty());
	// The log also holds the wait line of the earlier actor, so the line is looked for among the
	// others.
	EXPECT_THAT(log.Take(), Contains("3DUpdate: no thread for the refresh of actor 01000502; it is not refreshed."));
}
}
}
