// The form-or-null block the patchers share: which null words clear, in which
// letter case, before or after the identifier is read, and with which type and
// accept test a form is set; and the lines it writes.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Forms.h"
#include "RE/Magic.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "utility/changing/patch_blocks.h"

namespace unit_form_or_null_test
{
	using testing_support::CapturedLog;
	using ::testing::ElementsAre;

	enum class Outcome
	{
		Nothing,
		Cleared,
		Keyword  // the keyword whose editor ID is "null"
	};

	struct Case
	{
		const char* value;
		NullWords words;
		std::optional<RE::FormType> type;
		bool rejectAll;
		Outcome outcome;
	};

	bool RejectAll(const RE::GameForm*) { return false; }

	class FormOrNullTest : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x200, "null");
		}

		RE::BGSKeyword* keyword_ = nullptr;
	};

	TEST_F(FormOrNullTest, NullWordsTypesAndAcceptTest)
	{
		constexpr auto kKeyword = RE::FormType::Keyword;
		constexpr auto kSpell = RE::FormType::Spell;
		const Case cases[] = {
			{ "Skyrim.esm|200", {}, kKeyword, false, Outcome::Keyword },
			{ "Skyrim.esm|200", {}, kSpell, false, Outcome::Nothing },
			{ "Skyrim.esm|200", {}, std::nullopt, false, Outcome::Keyword },
			{ "Skyrim.esm|200", {}, std::nullopt, true, Outcome::Nothing },
			// A form named "null" is set when the word is tested after resolving.
			{ "null", {}, kKeyword, false, Outcome::Keyword },
			{ "null", { .beforeResolving = true }, kKeyword, false, Outcome::Cleared },
			{ "null", {}, kSpell, false, Outcome::Cleared },
			{ "null", {}, std::nullopt, true, Outcome::Cleared },
			{ "Null", {}, kSpell, false, Outcome::Nothing },
			{ "Null", { .anyCase = true }, kSpell, false, Outcome::Cleared },
			{ "clear", {}, kSpell, false, Outcome::Nothing },
			{ "clear", { .clearToo = true }, kSpell, false, Outcome::Cleared },
			{ "CLEAR", { .clearToo = true }, kSpell, false, Outcome::Nothing },
			{ "CLEAR", { .clearToo = true, .anyCase = true, .beforeResolving = true }, kSpell, false, Outcome::Cleared },
			{ "none", { .beforeResolving = true }, kSpell, false, Outcome::Nothing },
			{ "", { .anyCase = true }, kSpell, false, Outcome::Nothing },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(testing::Message() << "value '" << c.value << "' case " << (&c - cases));
			const auto result = FormOrNull(c.value, c.words, c.type, c.rejectAll ? RejectAll : nullptr);
			switch (c.outcome) {
			case Outcome::Nothing:
				EXPECT_FALSE(result.has_value());
				break;
			case Outcome::Cleared:
				ASSERT_TRUE(result.has_value());
				EXPECT_EQ(*result, nullptr);
				break;
			case Outcome::Keyword:
				ASSERT_TRUE(result.has_value());
				EXPECT_EQ(*result, keyword_);
				break;
			}
		}
	}

	TEST_F(FormOrNullTest, PatchSetsAndClearsWithItsLines)
	{
		constexpr FormOrNullLines kLines{ "rec formid: {0:08X} {1} changed {2} {3:08X} '{4}'", "rec formid: {0:08X} {1} changed {2} to null",
			{ .anyCase = true, .beforeResolving = true } };
		RE::BGSKeyword* field = nullptr;
		CapturedLog log;
		PatchFormOrNull(kLines, 0x12, "Name", field, "Skyrim.esm|200", "what");
		EXPECT_EQ(field, keyword_);
		PatchFormOrNull(kLines, 0x12, "Name", field, "NULL", "what");
		EXPECT_EQ(field, nullptr);
		// Neither a keyword nor a null word: the field keeps what it holds.
		field = keyword_;
		PatchFormOrNull(kLines, 0x12, "Name", field, "Skyrim.esm|999", "what");
		EXPECT_EQ(field, keyword_);
		EXPECT_THAT(log.Take(),
			ElementsAre(fmt::format("rec formid: 00000012 Name changed what {:08X} 'null'", keyword_->formID),
				"rec formid: 00000012 Name changed what to null"));
	}
}
