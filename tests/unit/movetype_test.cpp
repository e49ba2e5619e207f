// The movement-type patcher: its record, its selection and its speeds.
#include <numbers>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "movetype/movetype.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "support/patch_lines.h"

namespace unit_movetype_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using Speed = RE::BGSMovementType::Speed;

TEST(MovementTypeInstruction, ClausesAsTheLineWritesThem)
{
	// The list keys are found in any letter case, as FILTERBYMOVEMENTTYPES shows, while WalkLeft
	// with a capital W leaves walkLeft at "none". The spaces around 7 are trimmed.
	const auto r = MOVETYPE::create_patch_instruction("FILTERBYMOVEMENTTYPES=A|1:WalkLeft=5:runLeft= 7 :rotateInPlaceRun=9:filterByModNames=X");
	EXPECT_THAT(r.filterByMovementTypes, ElementsAre("A|1"));
	EXPECT_EQ(r.walkLeft, "none");
	EXPECT_EQ(r.runLeft, "7");
	EXPECT_EQ(r.rotateInPlaceRun, "9");
	EXPECT_EQ(r.rotateInPlaceWalk, "none");
	EXPECT_THAT(r.filterByModNames, ElementsAre("X"));
}

namespace
{
	// Four movement types that differ in one respect each: two plain ones, one from a second
	// plugin, and one marked deleted.
	class MovementTypeTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			Plugin("Mod.esp");
			// A form of another kind, so that Skyrim.esm|100 names something that exists but is no
			// movement type.
			Add<RE::BGSKeyword>("Skyrim.esm", 0x100, "KwA");
			walking = Add<RE::BGSMovementType>("Skyrim.esm", 0x200);
			sneaking = Add<RE::BGSMovementType>("Skyrim.esm", 0x201);
			// Shares the local id 200 with the walking type, so a lookup that ignored the plugin
			// name would confuse the two.
			modded = Add<RE::BGSMovementType>("Mod.esp", 0x200);
			deleted = Add<RE::BGSMovementType>("Skyrim.esm", 0x202);
			deleted->formFlags |= RE::GameForm::kDeleted;
		}

		static void Run(const std::vector<std::string>& lines)
		{
			ProcessLines<MOVETYPE::create_patch_instruction, MOVETYPE::process_patch_instructions>(lines);
		}

		RE::BGSMovementType* walking = nullptr;
		RE::BGSMovementType* sneaking = nullptr;
		RE::BGSMovementType* modded = nullptr;
		RE::BGSMovementType* deleted = nullptr;
	};
}

TEST_F(MovementTypeTest, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::vector<float> walkLeft;  // walking, sneaking, modded, deleted
	};
	// Without a filter, or with "none", every type but the deleted one is patched; naming the
	// deleted one by id still reaches it. Plugin names are case-sensitive here. A filter whose
	// items name no movement type selects nothing rather than everything, and an exclusion does
	// not override a type that is listed explicitly.
	const Case cases[] = {
		{ "walkLeft=5", { 5, 5, 5, 0 } },
		{ "filterByMovementTypes=none:walkLeft=5", { 5, 5, 5, 0 } },
		{ "filterByModNames=Mod.esp:walkLeft=5", { 0, 0, 5, 0 } },
		{ "filterByModNames=mod.esp:walkLeft=5", { 0, 0, 0, 0 } },
		{ "filterByMovementTypes=Skyrim.esm|202:walkLeft=5", { 0, 0, 0, 5 } },
		{ "filterByMovementTypes=Skyrim.esm|100,Skyrim.esm|zz:walkLeft=5", { 0, 0, 0, 0 } },
		{ "filterByMovementTypes=Skyrim.esm|200:filterByMovementTypesExcluded=Skyrim.esm|200:walkLeft=5", { 5, 0, 0, 0 } },
		{ "filterByMovementTypesExcluded=Skyrim.esm|201,Skyrim.esm|100:walkLeft=5", { 5, 0, 5, 0 } },
	};
	for (const auto& c : cases) {
		// Back to 0 before each case, so a 5 left by the previous line cannot pass for a result of
		// this one.
		for (auto* m : { walking, sneaking, modded, deleted }) {
			m->data.speeds[Speed::kLeftWalk] = 0;
		}
		Run({ c.line });
		EXPECT_EQ((std::vector<float>{ walking->data.speeds[Speed::kLeftWalk], sneaking->data.speeds[Speed::kLeftWalk],
					  modded->data.speeds[Speed::kLeftWalk], deleted->data.speeds[Speed::kLeftWalk] }),
			c.walkLeft)
			<< c.line;
	}
}

TEST_F(MovementTypeTest, EverySpeedInItsStepOrder)
{
	CapturedLog log;
	// Only the leading number of 12.5abc is used. The rotations are written in degrees and stored
	// in radians: 90 becomes pi/2, 180 becomes pi and -45 becomes -pi/4.
	Run({ "filterByMovementTypes=Skyrim.esm|200:walkLeft=12.5abc:runLeft=-2:walkRight=3:runRight=4:walkForward=5:runForward=6:"
		  "walkBack=7:runBack=8:rotateInPlaceRun=90:rotateInPlaceWalk=180:rotateWhileMovingRun=-45" });
	const auto& s = walking->data.speeds;
	// kRotateInPlaceWalk serves as the end of the range, so the eight directional speeds before it
	// are compared by position.
	EXPECT_THAT(std::vector<float>(std::begin(s), std::begin(s) + Speed::kRotateInPlaceWalk), ElementsAre(12.5F, -2, 3, 4, 5, 6, 7, 8));
	EXPECT_EQ(s[Speed::kRotateInPlaceWalk], std::numbers::pi_v<float>);
	EXPECT_EQ(s[Speed::kRotateInPlaceRun], static_cast<float>(std::numbers::pi / 2));
	EXPECT_EQ(s[Speed::kRotateWhileMovingRun], static_cast<float>(-std::numbers::pi / 4));
	// The order of the log is the patcher's own: rotateInPlaceRun comes first of the rotations in
	// the line but last here. Directional speeds are logged as written, rotations as the converted
	// radians.
	EXPECT_THAT(log.Take(),
		ElementsAre("processing patch instructions", "movementType formid: 00000200 changed walkLeft 12.5abc",
			"movementType formid: 00000200 changed runLeft -2", "movementType formid: 00000200 changed walkRight 3",
			"movementType formid: 00000200 changed runRight 4", "movementType formid: 00000200 changed walkForward 5",
			"movementType formid: 00000200 changed runForward 6", "movementType formid: 00000200 changed walkBack 7",
			"movementType formid: 00000200 changed runBack 8", "movementType formid: 00000200 changed rotateWhileMovingRun -0.7853982",
			"movementType formid: 00000200 changed rotateInPlaceWalk 3.1415927",
			"movementType formid: 00000200 changed rotateInPlaceRun 1.5707964"));
}

TEST_F(MovementTypeTest, ValuesThatChangeNothingAndTheLaterLineWins)
{
	// Starting at 1 makes a value wrongly read as 0 visible. In the list below, 1e39 is a valid
	// number but exceeds the largest float, about 3.4e38.
	walking->data.speeds[Speed::kLeftWalk] = 1;
	for (const char* value : { "fast", "none", "   ", "1e39", "nan", "" }) {
		CapturedLog log;
		Run({ std::string("filterByMovementTypes=Skyrim.esm|200:walkLeft=") + value + ":rotateInPlaceWalk=" + value });
		EXPECT_EQ(walking->data.speeds[Speed::kLeftWalk], 1) << value;
		EXPECT_EQ(walking->data.speeds[Speed::kRotateInPlaceWalk], 0) << value;
		EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions")) << value;
	}
	// Both lines belong to one run and are applied in order, so the second overwrites the 3 with
	// 4.
	Run({ "filterByMovementTypes=Skyrim.esm|200:runBack=3", "filterByMovementTypes=Skyrim.esm|200:runBack=4" });
	EXPECT_EQ(walking->data.speeds[Speed::kBackRun], 4);
}
}
}
