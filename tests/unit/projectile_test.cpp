// The projectile patcher: its record, its selection and its changes.
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/game.h"
#include "projectile/projectile.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "support/patch_lines.h"
#include "utility/selecting/identifiers.h"

namespace unit_projectile_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ProjectileInstruction, ClausesAsTheLineWritesThem)
{
	// The two string literals join into one line of clauses separated by colons. List keys match
	// in any letter case, blanks around an item are dropped and so is an item reading none, so the
	// first clause leaves A|1 and B.
	const auto r = PROJECTILE::create_patch_instruction(
		"FILTERBYPROJECTILES=A|1, none ,B:speedMult = 2:Speed=5:type= Beam :setFlags=hitscan, x:setFlags=canpickup:explosion=null:"
		"gravity=  :alternateTexturesToAdd=T~N~1:filterByEditorIdContainsOr=bolt");
	EXPECT_THAT(r.filterByProjectiles, ElementsAre("A|1", "B"));
	EXPECT_EQ(r.speedMult, "2");
	// Single-value keys keep their letter case: Speed is not speed.
	EXPECT_EQ(r.speed, "none");
	EXPECT_EQ(r.type, "Beam");
	// setFlags stands twice in the line but only its first clause counts: canpickup from the
	// second is not added.
	EXPECT_THAT(r.setFlags, ElementsAre("hitscan", "x"));
	EXPECT_EQ(r.explosion, "null");
	// A clause holding nothing but blanks gives an empty string, while a key the line lacks gives
	// "none", as range does below.
	EXPECT_EQ(r.gravity, "");
	EXPECT_EQ(r.alternateTexturesToAdd, (TupleList{ { "T", "N", "1" } }));
	EXPECT_THAT(r.filterByEditorIdContainsOr, ElementsAre("bolt"));
	// This key is the beginning of filterByEditorIdContainsOr, whose value bolt must not land here
	// as well.
	EXPECT_THAT(r.filterByEditorIdContains, IsEmpty());
	EXPECT_EQ(r.range, "none");
	EXPECT_EQ(r.rangeMult, "none");
}

namespace
{
	class ProjectileTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			// Skyrim.esm comes first, and the expected log lines rely on it: its local id 0x301 is
			// printed as 00000301.
			Plugin("Skyrim.esm");
			Plugin("Mod.esp");
			platform::LoadEditorIDProviderModule();
			// A form that exists but has another type: lines naming Skyrim.esm|100 as a projectile
			// or as a sound must change nothing.
			Add<RE::BGSKeyword>("Skyrim.esm", 0x100, "KwA");
			sound = Add<RE::BGSSoundDescriptorForm>("Skyrim.esm", 0x400);
			small = Add<RE::BGSExplosion>("Skyrim.esm", 0x500);
			large = Add<RE::BGSExplosion>("Skyrim.esm", 0x501);
			arrow = Projectile("Skyrim.esm", 0x300, "ArrowIronProj", "Iron Arrow");
			bolt = Projectile("Skyrim.esm", 0x301, "BoltSteelProj", "Steel Bolt");
			Projectile("Skyrim.esm", 0x302, "FireballProj", "");
			// Shares the local id 0x300 with the iron arrow, so a lookup that ignored the plugin
			// name would mix the two up.
			Projectile("Mod.esp", 0x300, "ModArrowProj", "Mod Arrow");
			// A deleted form: the scan passes over it, but a line that names it directly still
			// patches it.
			Projectile("Skyrim.esm", 0x303, "ArrowDeletedProj", "")->formFlags |= RE::GameForm::kDeleted;
		}

		RE::BGSProjectile* Projectile(const std::string& plugin, std::uint32_t local, const std::string& editorID, const char* name)
		{
			auto* p = Add<RE::BGSProjectile>(plugin, local, editorID);
			p->fullName = name;
			// Must differ from 77, the speed by which Marked recognises a patched projectile.
			p->data.speed = 100;
			p->data.range = 1000;
			p->data.gravity = 1;
			p->data.explosion = small;
			return p;
		}

		static void Run(const std::vector<std::string>& lines)
		{
			ProcessLines<PROJECTILE::create_patch_instruction, PROJECTILE::process_patch_instructions>(lines);
		}

		// Editor IDs of the projectiles whose speed the run set to 77.
		static std::set<std::string> Marked()
		{
			std::set<std::string> out;
			// Deleted forms are part of this walk, which is how a case can expect
			// ArrowDeletedProj.
			for (auto* form : RE::FormRegistryFormsOfType(*RE::FormRegistryInstance(), RE::FormType::Projectile)) {
				if (static_cast<RE::BGSProjectile*>(form)->data.speed == 77) {
					out.insert(EditorIDOfForm(form));
				}
			}
			return out;
		}

		RE::BGSSoundDescriptorForm* sound = nullptr;
		RE::BGSExplosion* small = nullptr;
		RE::BGSExplosion* large = nullptr;
		RE::BGSProjectile* arrow = nullptr;
		RE::BGSProjectile* bolt = nullptr;
	};
}

TEST_F(ProjectileTest, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
	};
	const std::set<std::string> allLive = { "ArrowIronProj", "BoltSteelProj", "FireballProj", "ModArrowProj" };
	// Projectiles named directly are patched whatever the exclusions or mod names say; the other
	// filters choose from a scan. A mod name beside a direct list starts no scan of its own. Mod
	// names are compared with their letter case, editor ID pieces without it. The Contains list
	// needs all its pieces, the Or list one of them, and given together both must hold: proj with
	// iron,bolt drops FireballProj, which has only proj. One matching piece of the Excluded list
	// is enough to drop a projectile.
	const Case cases[] = {
		{ "speed=77", allLive },
		{ "filterByProjectiles=none:speed=77", allLive },
		{ "filterByModNames=Mod.esp:speed=77", { "ModArrowProj" } },
		{ "filterByModNames=mod.esp:speed=77", {} },
		{ "filterByProjectiles=Skyrim.esm|300:filterByModNames=Mod.esp:speed=77", { "ArrowIronProj" } },
		{ "filterByProjectiles=Skyrim.esm|303:speed=77", { "ArrowDeletedProj" } },
		{ "filterByProjectiles=Missing.esp|1,Skyrim.esm|100:speed=77", {} },
		{ "filterByProjectilesExcluded=Skyrim.esm|300:speed=77", { "BoltSteelProj", "FireballProj", "ModArrowProj" } },
		{ "filterByProjectilesExcluded=Skyrim.esm|100:speed=77", allLive },
		{ "filterByProjectiles=Skyrim.esm|300:filterByProjectilesExcluded=Skyrim.esm|300:filterByEditorIdContains=bolt:speed=77",
			{ "ArrowIronProj", "BoltSteelProj" } },
		{ "filterByEditorIdContains=PROJ,arrow:speed=77", { "ArrowIronProj", "ModArrowProj" } },
		{ "filterByEditorIdContains=arrow,missing:speed=77", {} },
		{ "filterByEditorIdContainsOr=BOLT,fireball:speed=77", { "BoltSteelProj", "FireballProj" } },
		{ "filterByEditorIdContains=proj:filterByEditorIdContainsOr=iron,bolt:speed=77", { "ArrowIronProj", "BoltSteelProj" } },
		{ "filterByEditorIdContainsOr=proj:filterByEditorIdContainsExcluded=MOD,fire:speed=77", { "ArrowIronProj", "BoltSteelProj" } },
		// The texture-set list counts as a selection key but selects nothing.
		{ "filterByAlternateTextures=Skyrim.esm|200:speed=77", {} },
		{ "filterByProjectiles=Skyrim.esm|301:filterByAlternateTextures=X:speed=77", { "BoltSteelProj" } },
		{ "filterByAlternateTextures=X:filterByEditorIdContains=iron:speed=77", { "ArrowIronProj" } },
		// An identifier whose number cannot be read names nothing.
		{ "filterByProjectiles=Skyrim.esm|zz:speed=77", {} },
		{ "filterByProjectiles=Skyrim.esm|1FFFFFFFFF:speed=77", {} },
		{ "filterByProjectilesExcluded=Skyrim.esm|zz,Skyrim.esm|1FFFFFFFFF:speed=77", allLive },
	};
	for (const auto& c : cases) {
		for (auto* form : RE::FormRegistryFormsOfType(*RE::FormRegistryInstance(), RE::FormType::Projectile)) {
			// Clears the marks of the case before, whose projectiles would otherwise still stand
			// at 77 and be counted here.
			static_cast<RE::BGSProjectile*>(form)->data.speed = 100;
		}
		Run({ c.line });
		EXPECT_EQ(Marked(), c.patched) << c.line;
	}
}

TEST_F(ProjectileTest, ExcludedProjectilesAreLoggedWhereTheScanMeetsThem)
{
	CapturedLog log;
	// The arrow is both named and excluded. With only a direct list there is no scan to meet the
	// exclusions, so no exclusion is logged.
	Run({ "filterByProjectiles=Skyrim.esm|300:filterByProjectilesExcluded=Skyrim.esm|300,Skyrim.esm|301,Skyrim.esm|303" });
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions"));
	Run({ "filterByProjectilesExcluded=Skyrim.esm|300,Skyrim.esm|301,Skyrim.esm|303" });
	// Three projectiles are excluded but two are logged: 303 is deleted, and the scan drops it
	// before it looks at exclusions. Take also empties the log, so the lines of the first run do
	// not come back here.
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "Projectile Excluded.", "Projectile Excluded."));
}

TEST_F(ProjectileTest, ChangesInOrderWithTheirLines)
{
	CapturedLog log;
	// A bit set beforehand shows that setFlags adds to the flags instead of replacing them: the
	// result below is 0x41, with 0x40 still in it.
	bolt->data.flags = 0x40;
	Run({ "filterByProjectiles=Skyrim.esm|301:speed=1500:speedMult=2:range=fast:rangeMult=3:gravity=0.5abc:gravityMult=:"
		  "sound=Skyrim.esm|400:type=BEAM:setFlags= HitScan , bogus,canpickup:explosion=Skyrim.esm|501" });
	// The plain value goes in before the factor: 1500, then 1500 * 2 = 3000.
	EXPECT_EQ(bolt->data.speed, 3000);
	// The word fast is no number, so the range stays at 1000 and only the factor acts: 1000 * 3 =
	// 3000.
	EXPECT_EQ(bolt->data.range, 3000);
	// Reading stops at the first character that does not belong to the number, so 0.5abc counts as
	// 0.5. The empty gravityMult changes nothing.
	EXPECT_EQ(bolt->data.gravity, 0.5F);
	EXPECT_EQ(bolt->data.sound, sound);
	EXPECT_EQ(bolt->data.types, 4);
	EXPECT_EQ(bolt->data.flags, 0x41);
	EXPECT_EQ(bolt->data.explosion, large);
	// Multiplied lines show the result, not the factor. The skipped values fast and bogus and the
	// empty gravityMult leave no line.
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "projectile formid: 00000301 Steel Bolt changed speed 1500",
								"projectile formid: 00000301 Steel Bolt multiplied speed 3000",
								"projectile formid: 00000301 Steel Bolt multiplied range 3000",
								"projectile formid: 00000301 Steel Bolt changed gravity 0.5",
								"projectile formid: 00000301 Steel Bolt changed sound 00000400",
								"projectile formid: 00000301 Steel Bolt changed types to beam",
								"projectile formid: 00000301 Steel Bolt flag enabled hitscan",
								"projectile formid: 00000301 Steel Bolt flag enabled canpickup",
								"projectile formid: 00000301 Steel Bolt changed explosion 00000501"));
}

TEST_F(ProjectileTest, ValuesThatChangeNothing)
{
	struct Case
	{
		const char* change;
	};
	// Each leaves the bolt as it was and logs nothing but the first line.
	const Case cases[] = {
		{ "speed=none" },
		{ "speed=   " },
		{ "speed=1e39" },
		{ "speed=nan" },
		{ "speedMult=inf" },
		{ "type=laser" },
		{ "type=missile beam" },
		{ "setFlags=pins limbs,none" },
		{ "sound=null" },
		{ "sound=Skyrim.esm|100" },
		{ "sound=Skyrim.esm|zz" },
		{ "explosion=NULL" },
		{ "explosion=Skyrim.esm|400" },
		{ "explosion=Skyrim.esm|1FFFFFFFFF" },
		{ "removeFlags=hitscan:model=a.nif:alternateTexturesClear=true" },
	};
	// Starts with a flag set, so that a line which cleared flags would show up as well as one
	// which added some.
	bolt->data.flags = 0x1;
	for (const auto& c : cases) {
		CapturedLog log;
		Run({ std::string("filterByProjectiles=Skyrim.esm|301:") + c.change });
		// The bolt is not reset between cases, so a change that slips through in one case can make
		// the following ones fail too.
		EXPECT_EQ(bolt->data.speed, 100) << c.change;
		EXPECT_EQ(bolt->data.types, 0) << c.change;
		EXPECT_EQ(bolt->data.flags, 0x1) << c.change;
		EXPECT_EQ(bolt->data.sound, nullptr) << c.change;
		EXPECT_EQ(bolt->data.explosion, small) << c.change;
		EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions")) << c.change;
	}
}

TEST_F(ProjectileTest, NullRemovesTheExplosionAndSetFlagsRepeatsItsLine)
{
	CapturedLog log;
	Run({ "filterByProjectiles=Skyrim.esm|300:explosion=null:setFlags=supersonic,SUPERSONIC" });
	EXPECT_EQ(arrow->data.explosion, nullptr);
	EXPECT_EQ(arrow->data.flags, 0x80);
	// Changes run in the patcher's own order, not the line's: explosion stands first in the text
	// but is logged last. The repeated flag sets the same bit again, so the value stays 0x80 while
	// its line appears twice.
	EXPECT_THAT(log.Take(), ElementsAre("processing patch instructions", "projectile formid: 00000300 Iron Arrow flag enabled supersonic",
								"projectile formid: 00000300 Iron Arrow flag enabled supersonic",
								"projectile formid: 00000300 Iron Arrow removed explosion"));
}

// The direct list and the scan of one line both patch the bolt: its factor applies twice.
TEST_F(ProjectileTest, AProjectileSelectedTwiceIsPatchedTwice)
{
	Run({ "filterByProjectiles=Skyrim.esm|301:filterByEditorIdContains=bolt:speedMult=2", "speedMult=0.5:speed=none" });
	// The bolt goes 100 * 2 * 2 = 400 in the first line and 400 * 0.5 = 200 in the second, which
	// has no filter and so also halves the arrow to 50. speed=none changes nothing.
	EXPECT_EQ(bolt->data.speed, 200);
	EXPECT_EQ(arrow->data.speed, 50);
}
}
}
