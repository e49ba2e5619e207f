// Boundary values of the numbers config values carry: each side of every
// range edge, through the change that reads the number.
#include <cmath>

#include <gtest/gtest.h>

#include "ammo/ammo.h"
#include "armor/armor.h"
#include "support/game_fixture.h"

namespace unit_boundaries_test
{
namespace
{

using namespace testing_support;

namespace
{
	class BoundaryTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
		}

		// The ammunition's value after one change on a value of `start`.
		std::int32_t ValueAfter(std::int32_t start, const std::string& changes)
		{
			auto* ammo = Add<RE::TESAmmo>("Skyrim.esm", ++local_);
			ammo->value = start;
			AMMO::patch(AMMO::create_patch_instruction(changes), ammo);
			return ammo->value;
		}

		float WeightAfter(float start, const std::string& changes)
		{
			auto* ammo = Add<RE::TESAmmo>("Skyrim.esm", ++local_);
			ammo->weight = start;
			AMMO::patch(AMMO::create_patch_instruction(changes), ammo);
			return ammo->weight;
		}

		// The armour's rating (100 times the rating shown) after one change.
		std::uint32_t RatingAfter(std::uint32_t start, const std::string& changes)
		{
			auto* armor = Add<RE::TESObjectARMO>("Skyrim.esm", ++local_);
			armor->armorRating = start;
			ARMOR::patch(ARMOR::create_patch_instruction(changes), armor);
			return armor->armorRating;
		}

		std::uint32_t local_ = 0x100;
	};
}

// A 32-bit signed integer: read in base 10, the change skipped beyond 32 bits.
TEST_F(BoundaryTest, Integers)
{
	struct Case
	{
		const char* changes;
		std::int32_t expected;  // from a value of 5, or of 1 for the multipliers
	};
	const Case cases[] = {
		{ "value=2147483647", 2147483647 },
		{ "value=2147483648", 5 },
		{ "value=-2147483648", -2147483647 - 1 },
		{ "value=-2147483649", 5 },
		{ "value= 12.9", 12 },
		// The product is rounded up and must fit 32 bits: 2147483520 is the
		// largest float below 2^31.
		{ "valueMult=2147483520", 2147483520 },
		{ "valueMult=2147483648", 1 },
		{ "valueMult=-2147483648", -2147483647 - 1 },
		{ "valueMult=-2147483904", 1 },
	};
	for (const auto& c : cases) {
		const std::int32_t start = std::string(c.changes).starts_with("valueMult") ? 1 : 5;
		EXPECT_EQ(ValueAfter(start, c.changes), c.expected) << c.changes;
	}
}

// A float: out of a float's range, NaN or infinite skips the change.
TEST_F(BoundaryTest, Floats)
{
	struct Case
	{
		const char* changes;
		float expected;  // from a weight of 2
	};
	const Case cases[] = {
		{ "weight=3.4028235e38", 3.4028235e38F },
		{ "weight=3.5e38", 2 },
		{ "weight=-3.5e38", 2 },
		{ "weight=nan", 2 },
		{ "weight=-inf", 2 },
		{ "weight= .5kg", 0.5F },
		{ "weightMult=1e38", 2e38F },
		// Zero keeps its sign, which the log (-0) and the changes file (-0.0) show.
		{ "weight=-0", -0.0F },
		{ "weight=-0.0", -0.0F },
		{ "weight=0", 0.0F },
	};
	for (const auto& c : cases) {
		const float weight = WeightAfter(2, c.changes);
		EXPECT_FLOAT_EQ(weight, c.expected) << c.changes;
		EXPECT_EQ(std::signbit(weight), std::signbit(c.expected)) << c.changes;
	}
}

// The armour rating is stored as 100 times the rating in 32 unsigned bits: a
// set or a product outside that range skips the change.
TEST_F(BoundaryTest, ArmourRatings)
{
	struct Case
	{
		std::uint32_t start;
		const char* changes;
		std::uint32_t expected;
	};
	const Case cases[] = {
		{ 500, "damageResist=42949672", 4294967200U },
		{ 500, "damageResist=42949673", 500 },
		{ 500, "damageResist=2147483647", 500 },
		{ 500, "damageResist=0", 0 },
		{ 500, "damageResist=-1", 500 },
		// 4294967040 is the largest float below 2^32.
		{ 1, "damageResistMultiply=4294967040", 4294967040U },
		{ 1, "damageResistMultiply=4294967296", 1 },
		{ 100, "damageResistMultiply=-0.005", 0 },
		{ 100, "damageResistMultiply=-0.01", 100 },
	};
	for (const auto& c : cases) {
		EXPECT_EQ(RatingAfter(c.start, c.changes), c.expected) << c.start << " " << c.changes;
	}
}

// The first curve picks its exponent by the band the rating (plus the offset)
// falls in: a band starts at its edge. The rating is taken in whole points and
// must lie above the threshold.
TEST_F(BoundaryTest, FirstRatingCurveBands)
{
	const std::string curve = "reCalcArmorRating=20~0.5~2~1~100~200~";
	struct Case
	{
		std::uint32_t start;
		const char* offset;
		std::uint32_t expected;
	};
	const Case cases[] = {
		{ 9900, "0", 2894 },        // 99: below the second band, (80)^0.5 + 20
		{ 10000, "0", 658100 },     // 100: the second band starts, 81^2 + 20
		{ 9900, "1", 658100 },      // 99 + 1: the band is taken with the offset
		{ 19900, "0", 3242000 },    // 199: still the second band, 180^2 + 20
		{ 20000, "0", 20100 },      // 200: the third band, 181^1 + 20
		{ 2100, "0", 2141 },        // 21: above the threshold, 2^0.5 + 20
		{ 2099, "0", 2099 },        // 20.99 is 20 whole points: not above the threshold
		{ 2000, "0", 2000 },
	};
	for (const auto& c : cases) {
		EXPECT_EQ(RatingAfter(c.start, curve + c.offset), c.expected) << c.start << " offset " << c.offset;
	}
	// No rating is left alone even below a threshold it would pass: (0 + 1 + 1)^1 + 1 - 2.
	EXPECT_EQ(RatingAfter(0, "reCalcArmorRating=-1~1~1~1~100~200~0"), 0U);
}

// The second curve's soft cap acts only above its start, and only when it
// starts above 0 and ends above its start. With a rate of 0 the curve gives
// its floor, so the cap meets exactly that value.
TEST_F(BoundaryTest, SecondRatingCurveCap)
{
	struct Case
	{
		const char* group;  // threshold, ceiling, rate, floor, cap start, cap end, offset
		std::uint32_t expected;
	};
	const Case cases[] = {
		{ "0~0~0~30~30~35~0", 3000 },     // on the cap start: no cap
		{ "0~0~0~30.01~30~35~0", 3006 },  // just above it: 30 + (1 - e^(-0.01/0.8)) * 5
		{ "0~0~0~31~30~35~0", 3356 },     // 30 + (1 - e^(-1/0.8)) * 5
		{ "0~0~0~31~30~30~0", 3100 },     // a cap that ends at its start is none
		{ "0~0~0~31~0~35~0", 3100 },      // a cap starting at 0 is none
		{ "1~0~0~31~30~35~0", 100 },      // a rating of 1 is not above the threshold 1
	};
	for (const auto& c : cases) {
		EXPECT_EQ(RatingAfter(100, std::string("reCalcArmorRatingv2=") + c.group), c.expected) << c.group;
	}
	EXPECT_EQ(RatingAfter(0, "reCalcArmorRatingv2=-1~0~0~31~30~35~0"), 0U);
}
}
}
