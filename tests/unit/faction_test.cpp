// The faction patcher: its selection and its flag changes.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "faction/faction.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "support/patch_lines.h"

namespace unit_faction_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;

namespace
{
	// Runs patch lines over four factions and compares the resulting flag words, and in one test
	// the log lines too, with values worked out by hand. SetUp makes the records in two plugins,
	// and Run turns its lines into instructions and processes them in one call. Flags stay in the
	// records between runs, so a later Run of the same test starts from what the earlier one left
	// unless the test resets them.
	class FactionTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			Plugin("Mod.esp");
			// A form that is no faction, so that Skyrim.esm|100 in a filter or an exclusion
			// resolves but must have no effect.
			Add<RE::BGSKeyword>("Skyrim.esm", 0x100, "KwA");
			bandits = Faction("Skyrim.esm", 0x200, "Bandits");
			// The empty name shows in the log as two blanks in a row.
			guards = Faction("Skyrim.esm", 0x201, "");
			// Same local ID as bandits but another plugin, so a filter that ignored the plugin
			// name would hit both.
			modded = Faction("Mod.esp", 0x200, "Modded");
			deleted = Faction("Skyrim.esm", 0x202, "Gone");
			deleted->formFlags |= RE::GameForm::kDeleted;
		}

		RE::TESFaction* Faction(const std::string& plugin, std::uint32_t local, const char* name)
		{
			auto* f = Add<RE::TESFaction>(plugin, local);
			f->fullName = name;
			return f;
		}

		static void Run(const std::vector<std::string>& lines)
		{
			ProcessLines<FACTION::create_patch_instruction, FACTION::process_patch_instructions>(lines);
		}

		RE::TESFaction* bandits = nullptr;
		RE::TESFaction* guards = nullptr;
		RE::TESFaction* modded = nullptr;
		RE::TESFaction* deleted = nullptr;
	};
}

// Without filterByFactions the patcher scans all factions, skips deleted ones and applies the mod
// and exclusion filters. Named factions bypass all three, which is why 202 is patched though
// deleted. A list that names no faction still selects nothing instead of falling back to the scan.
TEST_F(FactionTest, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::vector<std::uint32_t> flags;  // bandits, guards, modded, deleted
	};
	const Case cases[] = {
		{ "setFlags=trackcrime", { 0x40, 0x40, 0x40, 0 } },
		{ "filterByFactions=none:setFlags=trackcrime", { 0x40, 0x40, 0x40, 0 } },
		{ "filterByModNames=Mod.esp:setFlags=trackcrime", { 0, 0, 0x40, 0 } },
		{ "filterByModNames=MOD.ESP:setFlags=trackcrime", { 0, 0, 0, 0 } },
		{ "filterByFactions=Skyrim.esm|202:setFlags=trackcrime", { 0, 0, 0, 0x40 } },
		{ "filterByFactions=Missing.esp|1,Skyrim.esm|100,Skyrim.esm|zz:filterByModNames=Mod.esp:setFlags=trackcrime", { 0, 0, 0, 0 } },
		{ "filterByFactions=Skyrim.esm|200:filterByFactionsExcluded=Skyrim.esm|200:setFlags=trackcrime", { 0x40, 0, 0, 0 } },
		{ "filterByFactionsExcluded=Skyrim.esm|200,Mod.esp|200:setFlags=trackcrime", { 0, 0x40, 0, 0 } },
		{ "filterByFactionsExcluded=Skyrim.esm|100,Skyrim.esm|1FFFFFFFFF:setFlags=trackcrime", { 0x40, 0x40, 0x40, 0 } },
		{ "setFlags=track crime", { 0, 0, 0, 0 } },
	};
	for (const auto& c : cases) {
		for (auto* f : { bandits, guards, modded, deleted }) {
			// The rows share the records, so a bit left by one row would count in the next.
			f->data.flags = 0;
		}
		Run({ c.line });
		EXPECT_EQ((std::vector<std::uint32_t>{ bandits->data.flags, guards->data.flags, modded->data.flags, deleted->data.flags }), c.flags)
			<< c.line;
	}
}

TEST_F(FactionTest, ClearedThenSetWithTheirLines)
{
	CapturedLog log;
	bandits->data.flags = 0x400;
	// Naming the faction twice patches it twice. Each pass clears before it sets: 0x400 loses the
	// trespass bit, then gains 0x4000 and 0x1, giving 0x4001.
	Run({ "filterByFactions=Skyrim.esm|200,Skyrim.esm|200:removeFlags=vendor, IngoresCrimes_Trespass:setFlags= Vendor ,HIDDENFROMNPC" });
	EXPECT_EQ(bandits->data.flags, 0x4001U);
	const std::vector<std::string> once = { "faction formid: 00000200 Bandits flag disabled Vendor",
		"faction formid: 00000200 Bandits flag disabled IngoresCrimes_Trespass", "faction formid: 00000200 Bandits flag enabled Vendor",
		"faction formid: 00000200 Bandits flag enabled HiddenFromNPC" };
	std::vector<std::string> expected = { "processing patch instructions" };
	expected.insert(expected.end(), once.begin(), once.end());
	expected.insert(expected.end(), once.begin(), once.end());
	EXPECT_EQ(log.Take(), expected);

	// Both spellings set bit 0x400, and both are logged under the same name.
	Run({ "filterByFactions=Skyrim.esm|201:setFlags=ignorescrimes_trespass,ingorescrimes_trespass" });
	EXPECT_EQ(guards->data.flags, 0x400U);
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "faction formid: 00000201  flag enabled IgnoresCrimes_Trespass",
								"faction formid: 00000201  flag enabled IgnoresCrimes_Trespass"));
}

// Every name clears its own bit; the bits without a name stay.
TEST_F(FactionTest, NamedBitsOnly)
{
	bandits->data.flags = 0xFFFFFFFF;
	Run({ "filterByFactions=Skyrim.esm|200:removeFlags=hiddenfromnpc,specialcombat,playerisexpelled,playerisenemy,trackcrime,"
		  "ignorescrimes_murder,ignorescrimes_assult,ignorescrimes_stealing,ignorescrimes_trespass,donotreportcrimesagainstmembers,"
		  "crimegold_usedefaults,ignorescrimes_pickpocket,vendor,canbeowner,ignorescrimes_werewolf" });
	// The fifteen names clear bits 0 to 3 and 6 to 16, together 0x1FFCF; bits 4, 5 and 17 to 31
	// remain.
	EXPECT_EQ(bandits->data.flags, 0xFFFE0030U);
}
}
}
