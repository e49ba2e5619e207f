// The float change every patcher writes its float fields through: a set, an
// added amount or a multiplier whose result is not finite leaves the field as
// it was and writes one warning, where a result at the edge of a float's range
// is stored and logged as before.
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/captured_log.h"
#include "utility/changing/patch_blocks.h"

namespace unit_float_change_test
{
	using testing_support::CapturedLog;
	using ::testing::ElementsAre;

	constexpr float kMax = std::numeric_limits<float>::max();

	enum class Outcome
	{
		Stored,
		Refused,
		NotRead  // a value that is no finite float changes nothing and writes nothing
	};

	TEST(FloatChange, ResultsThatAreNotFiniteAreRefused)
	{
		struct Case
		{
			float start;
			FloatChange how;
			const char* value;
			float expected;
			Outcome outcome;
		};
		const Case cases[] = {
			{ 24, FloatChange::Set, "3e38", 3e38F, Outcome::Stored },
			{ 24, FloatChange::Set, "1e39", 24, Outcome::NotRead },
			{ 3e38F, FloatChange::Multiply, "10", 3e38F, Outcome::Refused },
			{ 3e38F, FloatChange::Multiply, "-10", 3e38F, Outcome::Refused },
			{ 3e38F, FloatChange::Multiply, "1.1", 3.3e38F, Outcome::Stored },
			{ 2, FloatChange::Multiply, "1e38", 2e38F, Outcome::Stored },
			{ kMax, FloatChange::Add, "3e38", kMax, Outcome::Refused },
			{ -kMax, FloatChange::Add, "-3e38", -kMax, Outcome::Refused },
			{ kMax, FloatChange::Add, "1e30", kMax, Outcome::Stored },  // rounds to the largest float
			{ kMax, FloatChange::Add, "-3e38", kMax - 3e38F, Outcome::Stored },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.value);
			CapturedLog log(true);
			float field = c.start;
			bool changed = false;
			const std::string value = c.value;
			ChangeFloat(field, c.how, value, { "ammo", 0x139C0, "Daedric Arrow", "attackDamageMult" }, [&] { changed = true; });
			EXPECT_FLOAT_EQ(field, c.expected);
			EXPECT_EQ(changed, c.outcome == Outcome::Stored);
			if (c.outcome == Outcome::Refused) {
				EXPECT_THAT(log.Take(), ElementsAre("warning|ammo formid: 000139C0 Daedric Arrow attackDamageMult=" + value +
													" refused: the result is not a finite float"));
			} else {
				EXPECT_THAT(log.Take(), ::testing::IsEmpty());
			}
		}
	}
}
