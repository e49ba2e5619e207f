// What the five magic-item patchers share, end to end: the magic-effect AND
// list and OR list select the same items of each type.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"
#include "support/marked_lines.h"

namespace e2e_magic_items_test
{
namespace
{

using namespace testing_support;
using json = nlohmann::ordered_json;

TEST(MagicItemsEndToEnd, MagicEffectListsSelectAlikeInEveryPatcher)
{
	struct Patcher
	{
		const char* type;
		const char* folder;
		const char* markKey;
		int firstLocal;
	};
	const Patcher patchers[] = {
		{ "SPEL", "spell", "baseCost", 0x500 },
		{ "SCRL", "scroll", "baseCost", 0x600 },
		{ "ENCH", "enchantment", "baseCost", 0x700 },
		{ "ALCH", "ingestible", "value", 0x800 },
		{ "INGR", "ingredient", "value", 0x900 },
	};
	// Each patcher's items, in this order: their effect lists by base effect
	// (A 400, B 401; a null entry; an effect without a base).
	const char* const roles[] = { "A", "AB", "null,B", "none", "no base" };
	const json lists[] = {
		json::array({ { { "effect", "Skyrim.esm|400" } } }),
		json::array({ { { "effect", "Skyrim.esm|400" } }, { { "effect", "Skyrim.esm|401" } } }),
		json::array({ nullptr, { { "effect", "Skyrim.esm|401" } } }),
		json::array(),
		json::array({ { { "effect", nullptr } } }),
	};
	struct Case
	{
		const char* line;
		std::vector<std::string> selected;
	};
	const Case cases[] = {
		{ "filterByMgefs=Skyrim.esm|400", { "A", "AB" } },
		{ "filterByMgefs=Skyrim.esm|400,Skyrim.esm|401", { "AB" } },
		{ "filterByMgefs=Skyrim.esm|401,Skyrim.esm|400", { "AB" } },
		// A last entry that names no magic effect fails the list; an earlier one is passed over.
		{ "filterByMgefs=Skyrim.esm|400,Missing.esp|400", {} },
		{ "filterByMgefs=Skyrim.esm|400,Skyrim.esm|100", {} },
		{ "filterByMgefs=Missing.esp|400,Skyrim.esm|401", { "AB", "null,B" } },
		{ "filterByMgefs=Skyrim.esm|100,Skyrim.esm|400", { "A", "AB" } },
		// A magic effect no item has fails the list wherever it stands.
		{ "filterByMgefs=Skyrim.esm|402,Skyrim.esm|400", {} },
		{ "filterByMgefsOr=Skyrim.esm|401,Skyrim.esm|402", { "AB", "null,B" } },
		{ "filterByMgefsOr=Skyrim.esm|402", {} },
		// An OR list that names no magic effect selects nothing.
		{ "filterByMgefsOr=Missing.esp|400,Skyrim.esm|100", {} },
		{ "filterByMgefs=Skyrim.esm|400:filterByMgefsOr=Skyrim.esm|401", { "AB" } },
		{ "filterByMgefsExcluded=Skyrim.esm|400", { "null,B", "none", "no base" } },
		{ "filterByMgefsOr=Skyrim.esm|400,Skyrim.esm|401:filterByMgefsExcluded=Skyrim.esm|401", { "A" } },
	};

	HostGame g;
	g.Plugin("Skyrim.esm");
	g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "Kw" } });
	for (const int local : { 0x400, 0x401, 0x402 }) {
		g.Form({ { "type", "MGEF" }, { "id", fmt::format("Skyrim.esm|{:X}", local) } });
	}
	std::vector<std::string> lines;
	for (const auto& c : cases) {
		lines.emplace_back(c.line);
	}
	for (std::size_t p = 0; p < std::size(patchers); ++p) {
		const auto& patcher = patchers[p];
		for (std::size_t r = 0; r < std::size(roles); ++r) {
			g.Form({ { "type", patcher.type }, { "id", fmt::format("Skyrim.esm|{:X}", patcher.firstLocal + static_cast<int>(r)) },
				{ "name", roles[r] }, { "effects", lists[r] } });
		}
		g.Config(fmt::format("{}/a.ini", patcher.folder), WithMarks(lines, patcher.markKey, 100 * static_cast<int>(p + 1)));
	}
	g.Settings(
		"[Log]\niEnablelog=1\n[Patcher]\niEnableSpellPatching=1\niEnableScrollPatching=1\niEnableEnchantmentPatching=1\n"
		"iEnableIngestiblePatching=1\niEnableIngredientPatching=1\n");
	ASSERT_TRUE(g.Run());
	auto patched = PatchedByMark(g.ChangeLines(),
		R"((?:spell|scroll|enchantment|ingestible|ingredient) (?:formid: )?([0-9A-F]{8}) .* (?:changed base cost to|changed baseCost to|changed value) (\d+))");
	for (std::size_t p = 0; p < std::size(patchers); ++p) {
		for (std::size_t i = 0; i < std::size(cases); ++i) {
			std::vector<std::string> selected;
			for (const auto& id : patched[100 * static_cast<int>(p + 1) + static_cast<int>(i)]) {
				selected.emplace_back(roles[std::stoul(id, nullptr, 16) - static_cast<unsigned long>(patchers[p].firstLocal)]);
			}
			EXPECT_EQ(selected, cases[i].selected) << patchers[p].folder << ": " << cases[i].line;
		}
	}
}
}
}
