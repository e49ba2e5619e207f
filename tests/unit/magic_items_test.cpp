// The enchantment, ingestible and ingredient records in the test process:
// each key table against the keys and extractors written out here, and the
// minimum skill level read as one signed 32-bit field.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "enchantment/enchantment.h"
#include "ingestible/ingestible.h"
#include "ingredient/ingredient.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "utility/seams.h"

namespace unit_magic_items_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;

namespace
{
	// The key patterns a parser asks for, each with the extractor it asks with.
	std::vector<std::pair<std::string, std::string>> g_asked;

	// Each entry holds the pattern first and the extractor's name second, so sorting the pairs
	// orders them by key, and a key asked with the wrong extractor still shows up as a differing
	// pair.
	void Asked(const char* kind, const KeyPattern& key)
	{
		g_asked.emplace_back(key.pattern(), kind);
	}

	const ExtractorSet kAsking{
		[](const LineIndex&, const KeyPattern& key, std::string&) { Asked("single", key); },
		[](const LineIndex&, const KeyPattern& key, ValueList&) { Asked("list", key); },
		[](const LineIndex&, const KeyPattern& key, ValueList&) { Asked("list, replacing", key); },
		[](const LineIndex&, const KeyPattern& key, TupleList&) { Asked("tuples", key); },
		[](const LineIndex&, const KeyPattern& key, ValueList&, std::vector<std::int32_t>&, std::vector<std::int32_t>&) {
			Asked("ranged", key);
		},
		[](const LineIndex&, const KeyPattern& key, ValueList&, std::vector<float>&, std::vector<float>&) { Asked("ranged", key); },
		nullptr,
	};

	// Every key of a record with its extractor; "fullName" has its own pattern.
	std::vector<std::pair<std::string, std::string>> Table(const std::vector<std::pair<const char*, std::vector<const char*>>>& byKind)
	{
		std::vector<std::pair<std::string, std::string>> out;
		for (const auto& [kind, keys] : byKind) {
			for (const char* key : keys) {
				const std::string name(key);
				// An ordinary key captures up to the next colon: "clear" becomes clear\s*=([^:]+).
				// The name is captured between tildes instead, which lets it contain a colon.
				out.emplace_back(name == "fullName" ? "fullName\\s*=\\s*~([^~]+)~" : name + "\\s*=([^:]+)", kind);
			}
		}
		// Both sides are sorted because only the set of questions matters, not their order.
		// Duplicates are kept, so a key asked twice would fail the comparison.
		std::sort(out.begin(), out.end());
		return out;
	}

	// Runs one parser against the recording extractors and returns its sorted questions. The
	// shared list is emptied first, since the parsers are checked one after another and earlier
	// questions would otherwise leak into the next table.
	template <class Parse>
	std::vector<std::pair<std::string, std::string>> AskedBy(Parse parse)
	{
		g_asked.clear();
		SetInstructionExtractors(&kAsking);
		// The line can be empty because the recorders never look at it; the keys asked for come
		// from the parser alone.
		parse("");
		// The recording set must be taken out again before any test that expects real values, such
		// as KeysFillTheirOwnMembers; left in place, it would fill no member at all.
		SetInstructionExtractors(nullptr);
		auto asked = g_asked;
		std::sort(asked.begin(), asked.end());
		return asked;
	}
}

TEST(MagicItemRecords, KeyTables)
{
	EXPECT_EQ(AskedBy(ENCH::create_patch_instruction),
		Table({ { "list",
					{ "filterByEnchs", "filterByEnchsExcluded", "filterByKeywords", "filterByKeywordsOr", "filterByKeywordsExcluded",
						"filterByMgefs", "filterByMgefsOr", "filterByMgefsExcluded", "keywordsToAdd", "keywordsToRemove", "mgefsToRemove",
						"restrictToSchool", "restrictToCastingType", "restrictToSpellType" } },
			{ "list, replacing",
				{ "filterByEditorIdContains", "filterByEditorIdContainsOr", "filterByEditorIdContainsExcluded", "filterByModNames", "setFlags",
					"removeFlags", "filterByMinimumSkillLevel" } },
			{ "single", { "fullName", "baseCost", "enchantmentAmount", "chargeTime", "castType", "clear" } },
			{ "tuples", { "mgefsToAdd", "mgefsToChange", "mgefsToChangeAdd", "mgefsToChangeFirst", "mgefsToChangeDamageHealthEffects" } } }));
	EXPECT_EQ(AskedBy(ALCH::create_patch_instruction),
		Table({ { "list",
					{ "filterByAlchs", "filterByAlchsExcluded", "filterByKeywords", "filterByKeywordsOr", "filterByKeywordsExcluded",
						"filterByMgefs", "filterByMgefsOr", "filterByMgefsExcluded", "keywordsToAdd", "keywordsToRemove", "mgefsToRemove",
						"alternateTexturesToRemove", "filterByAlternateTextures" } },
			{ "list, replacing",
				{ "filterByModNames", "filterByEditorIdContains", "filterByEditorIdContainsOr", "filterByEditorIdContainsExcluded" } },
			{ "single", { "value", "weight", "fullName", "clear", "alternateTexturesClear", "model" } },
			{ "tuples",
				{ "mgefsToAdd", "mgefsToChange", "mgefsToChangeAdd", "mgefsToChangeFirst", "mgefsToChangeDamageHealthEffects",
					"alternateTexturesToAdd" } } }));
	EXPECT_EQ(AskedBy(INGR::create_patch_instruction),
		Table({ { "list",
					{ "filterByIngs", "filterByIngsExcluded", "filterByKeywords", "filterByKeywordsOr", "filterByKeywordsExcluded",
						"filterByMgefs", "filterByMgefsOr", "filterByMgefsExcluded", "keywordsToAdd", "keywordsToRemove", "mgefsToRemove",
						"alternateTexturesToRemove", "filterByAlternateTextures" } },
			{ "list, replacing", { "filterByModNames" } },
			{ "single", { "value", "valueMult", "weight", "weightMult", "clear", "fullName", "alternateTexturesClear", "model" } },
			{ "tuples", { "mgefsToAdd", "mgefsToChange", "mgefsToChangeAdd", "alternateTexturesToAdd" } } }));
}

// Each key fills its own member: no key matches inside another of its record.
TEST(MagicItemRecords, KeysFillTheirOwnMembers)
{
	// The keys are chosen for their overlaps: filterByEnchsExcluded begins with filterByEnchs, and
	// mgefsToChangeAdd begins with mgefsToChange. The shorter key must not pick up the longer
	// one's value.
	const auto ench = ENCH::create_patch_instruction(
		"filterByEnchsExcluded=A:restrictToSpellType=Staff:mgefsToChangeAdd=B~1:FullName=~X~:clear=yes:setFlags=CostOverride");
	EXPECT_TRUE(ench.filterByEnchs.empty());
	EXPECT_THAT(ench.filterByEnchsExcluded, ElementsAre("A"));
	EXPECT_THAT(ench.restrictToSpellType, ElementsAre("Staff"));
	EXPECT_TRUE(ench.mgefsToChange.empty());
	// The line writes FullName with a capital F, and this key is matched with its case as written,
	// so the member keeps "none", the word for a value that was not given.
	EXPECT_EQ(ench.fullName, "none");
	EXPECT_EQ(ench.clear, "yes");
	// None of these clauses belongs to an ingestible's clear, value or weight: the text after
	// "value" is "Mult" rather than an equals sign, and the capital C in alternateTexturesClear
	// keeps it apart from clear.
	const auto alch = ALCH::create_patch_instruction("alternateTexturesClear=yes:valueMult=2:weightMult=3");
	EXPECT_EQ(alch.clear, "none");
	EXPECT_EQ(alch.value, "none");
	EXPECT_EQ(alch.weight, "none");
	// value=4 stands after valueMult=2 on purpose: the search for value has to pass over the
	// longer key and still find its own clause further on.
	const auto ingr = INGR::create_patch_instruction("valueMult=2:weightMult=3:value=4");
	EXPECT_EQ(ingr.value, "4");
	EXPECT_EQ(ingr.valueMult, "2");
	EXPECT_EQ(ingr.weight, "none");
	EXPECT_EQ(ingr.weightMult, "3");
}

// The level is one signed field: -1 names a level of all bits set.
TEST_F(GameTest, MinimumSkillLevelIsSigned)
{
	Plugin("Skyrim.esm");
	auto* base = Add<RE::EffectSetting>("Skyrim.esm", 0x10);
	// Converting -1 to the field's own type sets all of its bits, whether that type is signed or
	// not, which gives the filter's -1 something to match.
	base->data.minimumSkill = static_cast<decltype(base->data.minimumSkill)>(-1);
	auto* ench = Add<RE::EnchantmentItem>("Skyrim.esm", 0x100);
	ench->fullName = "E";
	auto* effect = new RE::Effect;
	RE::EffectClear(effect);
	effect->baseEffect = base;
	ench->effects.push_back(effect);
	CapturedLog log;
	// The first item, 4294967295, is above the signed 32-bit maximum of 2147483647, so it is
	// reported as an error. The second, -1, matches the effect's level. The bad item does not stop
	// the rest of the list, so the cost still changes to 7.
	ENCH::process_patch_instructions({ ENCH::create_patch_instruction("filterByMinimumSkillLevel=4294967295,-1:baseCost=7") });
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "ERROR - enchantment patcher - 00000100 - filterByMinimumSkillLevel",
								"enchantment formid: 00000100 E changed baseCost to 7"));
}
}
}
