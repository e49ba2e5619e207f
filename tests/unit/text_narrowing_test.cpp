// Editor-ID and name groups narrowed through the index of three-letter runs:
// the same forms, in the same order, as the full scan (the narrowing check of
// the test binary runs beside every narrowed scan), for needles the index can
// and cannot tell, names a patch changes and deleted forms a patch restores,
// within one config walk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "RE/Armor.h"
#include "platform/game.h"
#include "support/game_fixture.h"
#include "support/narrowing_check.h"
#include "utility/parsing/values.h"
#include "utility/selecting/selection.h"

namespace unit_text_narrowing_test
{
namespace
{

namespace
{
	using namespace selection;
	using RE::TESObjectARMO;

	struct TextLine
	{
		ValueList filterByArmors = {};
		ValueList idAll = {};
		ValueList idAny = {};
		ValueList nameAll = {};
		ValueList nameAny = {};
		std::string rename = "none";  // the patch: the new full name
		bool restore = false;         // the patch: the deleted flag cleared
	};

	const Selection<TextLine, TESObjectARMO>& Rules()
	{
		using L = TextLine;
		static const Selection<L, TESObjectARMO> rules{
			.directList = &L::filterByArmors,
			.groups = { EditorIDGroup<L, TESObjectARMO>(&L::idAll, &L::idAny), NameGroup<L, TESObjectARMO>(&L::nameAll, &L::nameAny) },
		};
		return rules;
	}

	class TextNarrowing : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			AddArmors();
		}

		void AddArmors()
		{
			platform::LoadEditorIDProviderModule();
			Armor(0x10, "IronHelmet", "Iron Helmet");
			Armor(0x11, "SteelHelmet", "Steel Helmet");
			RE::FormRegistryFormsOfType(*RE::FormRegistryInstance(), TESObjectARMO::kType).push_back(nullptr);
			Armor(0x12, "IronBoots", "Boots of Iron");
			Armor(0x13, "LeatherCap", "");
			Armor(0x14, "IronDeleted", "Iron Relic")->formFlags |= RE::GameForm::kDeleted;
		}

		TESObjectARMO* Armor(std::uint32_t local, const std::string& editorID, const std::string& name)
		{
			auto* armor = Add<TESObjectARMO>("Skyrim.esm", local, editorID);
			armor->fullName = RE::FixedStringFromStd(name);
			return armor;
		}

		// The local IDs patched, in order, over config files read in one walk.
		std::string Run(const std::vector<std::vector<TextLine>>& files)
		{
			std::string patched;
			const WalkScope walk;
			for (const auto& lines : files) {
				ProcessInstructions(lines, Rules(), [&](const TextLine& line, TESObjectARMO* armor) {
					patched += fmt::format("{}{:X}", patched.empty() ? "" : " ", armor->formID & 0xFFFFFF);
					if (line.rename != "none") {
						armor->fullName = RE::FixedStringFromStd(line.rename);
					}
					if (line.restore) {
						armor->formFlags &= ~RE::GameForm::kDeleted;
					}
				});
				patched += " |";
			}
			return patched;
		}
	};

	TEST_F(TextNarrowing, SameFormsInOrderAsTheFullScan)
	{
		struct Case
		{
			const char* what;
			std::vector<std::vector<TextLine>> files;
			const char* patched;
		};
		const std::vector<Case> cases{
			{ "every needle, any letter case", { { { .idAll = { "IRON", "helm" } } } }, "10 |" },
			{ "one needle skips the deleted form", { { { .idAll = { "iron" } } } }, "10 12 |" },
			{ "a short needle of the OR list cannot tell", { { { .idAny = { "ir", "steel" } } } }, "10 11 12 |" },
			{ "an empty needle holds for every text", { { { .idAll = { "" } } } }, "10 11 12 13 |" },
			{ "a short needle of the AND list beside a long one", { { { .idAll = { "ot", "iron" } } } }, "12 |" },
			{ "runs that stand apart in the text", { { { .idAll = { "ironmet" } } } }, " |" },
			{ "editor ID or name", { { { .idAll = { "steel" }, .nameAny = { "of iron" } } } }, "11 12 |" },
			{ "a name a patch gave after the index was built, in the next line and the next file",
				{ { { .nameAll = { "iron" } }, { .filterByArmors = { "Skyrim.esm|13" }, .rename = "Iron Cap" }, { .nameAll = { "iron" } } },
					{ { .nameAll = { "iron c" } } } },
				"10 12 13 10 12 13 | 13 |" },
			{ "a name a patch took away", { { { .nameAll = { "helmet" } }, { .filterByArmors = { "Skyrim.esm|10" }, .rename = "Cap" }, { .nameAll = { "helmet" } } } },
				"10 11 10 11 |" },
			{ "a deleted form a patch restored, in a scan of every form", { { {}, { .filterByArmors = { "Skyrim.esm|14" }, .restore = true } }, { {} } },
				"10 11 12 13 14 | 10 11 12 13 14 |" },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.what);
			platform::ResetGame();
			AddArmors();
			EXPECT_EQ(Run(c.files), c.patched);
		}
	}
}
}
}
