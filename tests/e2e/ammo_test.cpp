// The ammunition patcher end to end: the host runs a small game folder, the
// log and the dumped forms are checked.
#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_ammo_test
{
namespace
{

using namespace testing_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using json = nlohmann::ordered_json;

namespace
{
	// Logging is on because most checks read the change lines; the timing test replaces these
	// settings to switch it off.
	const char* kSettings = "[Log]\niEnablelog=1\n[Patcher]\niEnableAmmoPatching=1\n";

	// The projectile is passed as json so that nullptr can stand for ammunition without one. The
	// forms with flags 0 are those restrictToBolts selects; the arrows have 4, which
	// removeFlags=nonbolt clears.
	json Ammo(const std::string& id, const std::string& editorID, const std::string& name, float damage, json projectile, int flags,
		float weight, int value, json keywords)
	{
		return { { "type", "AMMO" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "damage", damage },
			{ "projectile", projectile }, { "ammoFlags", flags }, { "weight", weight }, { "value", value }, { "keywords", keywords } };
	}

	// Six ammunition forms over three loaded plugins (one light) and one that is not loaded.
	void BuildGame(HostGame& g)
	{
		// Mod.esp and Skyrim.esm both define a form 500, so a lookup that ignored the plugin would
		// hit the wrong one. The light plugin's form is logged as FE000801. Off.esp exists to make
		// hasPlugins fail.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.Plugin("Light.esl", true);
		g.Plugin("Off.esp", false, false);
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwA" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwB" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "KwC" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|200" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|201" } });
		// Speed and range differ between the two projectiles, so a test can tell which one was
		// changed. Arrows 500 and 501 share projectile 300, and a change made through one of them
		// is a change to the shared form.
		g.Form({ { "type", "PROJ" }, { "id", "Skyrim.esm|300" }, { "name", "Arrow Proj" }, { "speed", 100 }, { "range", 1000 }, { "gravity", 1 } });
		g.Form({ { "type", "PROJ" }, { "id", "Skyrim.esm|301" }, { "name", "Bolt Proj" }, { "speed", 200 }, { "range", 2000 }, { "gravity", 1 } });
		g.Form({ { "type", "FLST" }, { "id", "Skyrim.esm|400" }, { "forms", json::array() } });
		auto a1 = Ammo("Skyrim.esm|500", "IronArrow", "Iron Arrow", 10, "Skyrim.esm|300", 4, 0, 10, { "Skyrim.esm|100" });
		a1["alternateTextures"] = json::array({ { { "textureSet", "Skyrim.esm|200" }, { "name3D", "a" }, { "index3D", 3 } } });
		g.Form(a1);
		// Its weight equals the limit in filterByWeightLessThan=0.1, and that line must not select
		// it: the comparison is strict.
		g.Form(Ammo("Skyrim.esm|501", "SteelArrow", "Steel Arrow", 10, "Skyrim.esm|300", 4, 0.1F, 3, { "Skyrim.esm|100", "Skyrim.esm|101" }));
		g.Form(Ammo("Skyrim.esm|502", "SteelBolt", "Steel Bolt", 20, "Skyrim.esm|301", 0, 0.5F, 3, { "Skyrim.esm|101" }));
		// Without a projectile, a speed clause on this form has nothing to act on and leaves no
		// line.
		g.Form(Ammo("Mod.esp|500", "ModArrow", "Mod Arrow", 5, nullptr, 4, 0, 1, { "Skyrim.esm|102" }));
		// It holds KwA, so a keyword scan that failed to skip deleted forms would show up in the
		// results.
		auto deleted = Ammo("Skyrim.esm|503", "DeletedArrow", "Deleted Arrow", 1, nullptr, 4, 0, 1, { "Skyrim.esm|100" });
		deleted["deleted"] = true;
		g.Form(deleted);
		// No keywords: it must stay out of the keyword selections, but a weight or editor-ID
		// filter can still reach it.
		g.Form(Ammo("Light.esl|801", "LightBolt", "Light Bolt", 7, "Skyrim.esm|301", 0, 0, 1, json::array()));
		g.Settings(kSettings);
	}

}

// Runs the filters one config line at a time and compares the set of forms that carry the value 77
// afterwards.
TEST(AmmoEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		// A set, so neither the order of patching nor a second patch of the same form is checked
		// here; the test of the direct list and the scan does that.
		std::set<std::string> patched;
	};
	const std::set<std::string> allLive = { "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502", "Mod.esp|500", "Light.esl|801" };
	// The AND and OR keyword lists must both hold, so KwA with KwB leaves 501. Different kinds of
	// filter combine by OR: KwC or a weight below 0.2 gives 500, 501, Mod.esp|500 and the light
	// bolt. A failed hasPlugins stops the scan but not the direct list. Letter case counts in
	// filterByModNames and not in hasPluginsOr. An unreadable weight limit selects nothing, while
	// restrictToBolts=yes is simply no restriction.
	const Case cases[] = {
		{ "value=77", allLive },
		{ "filterByAmmos=Skyrim.esm|503:value=77", { "Skyrim.esm|503" } },
		{ "filterByAmmos=Skyrim.esm|500:filterByModNames=Mod.esp:value=77", { "Skyrim.esm|500" } },
		{ "filterByModNames=Mod.esp:value=77", { "Mod.esp|500" } },
		{ "filterByModNames=mod.esp:value=77", {} },
		{ "hasPlugins=Off.esp:filterByAmmos=Skyrim.esm|500:filterByKeywords=KwB:value=77", { "Skyrim.esm|500" } },
		{ "hasPluginsOr=Off.esp,LIGHT.ESL:filterByKeywords=KwB:value=77", { "Skyrim.esm|501", "Skyrim.esm|502" } },
		{ "filterByKeywords=KwA,Missing:value=77", { "Skyrim.esm|500", "Skyrim.esm|501" } },
		{ "filterByKeywords=KwC,KwA:value=77", {} },
		{ "filterByKeywords=Missing,Skyrim.esm|300:value=77", {} },
		{ "filterByKeywordsOr=KwC,KwB:value=77", { "Skyrim.esm|501", "Skyrim.esm|502", "Mod.esp|500" } },
		{ "filterByKeywords=KwA:filterByKeywordsOr=KwB:value=77", { "Skyrim.esm|501" } },
		{ "filterByWeightLessThan=0.1:value=77", { "Skyrim.esm|500", "Mod.esp|500", "Light.esl|801" } },
		{ "filterByWeightLessThan=   :value=77", {} },
		{ "filterByWeightLessThan=heavy:value=77", {} },
		{ "filterByKeywords=KwC:filterByWeightLessThan=0.2:value=77", { "Skyrim.esm|500", "Skyrim.esm|501", "Mod.esp|500", "Light.esl|801" } },
		{ "filterByAlternateTextures=Skyrim.esm|200:value=77", { "Skyrim.esm|500" } },
		{ "filterByAlternateTextures=Skyrim.esm|201:value=77", {} },
		{ "filterByEditorIdContains=ARROW:filterByEditorIdContainsExcluded=mod:value=77", { "Skyrim.esm|500", "Skyrim.esm|501" } },
		{ "filterByEditorIdContainsOr=bolt,iron:value=77", { "Skyrim.esm|500", "Skyrim.esm|502", "Light.esl|801" } },
		{ "filterByKeywordsOr=KwA,KwB:filterByKeywordsExcluded=KwB:value=77", { "Skyrim.esm|500" } },
		{ "filterByAmmos=Skyrim.esm|500:filterByAmmosExcluded=Skyrim.esm|500:filterByKeywords=KwA:value=77", { "Skyrim.esm|500", "Skyrim.esm|501" } },
		{ "filterByKeywords=KwA:filterByAmmosExcluded=Skyrim.esm|500:value=77", { "Skyrim.esm|501" } },
		{ "restrictToBolts=TRUE:value=77", { "Skyrim.esm|502", "Light.esl|801" } },
		{ "restrictToBolts=yes:value=77", allLive },
		// A scan narrowed by keywords or plugins selects what a full scan
		// selects: a keyword list that names nothing never holds, also beside a
		// group the index cannot narrow, and groups still combine by OR.
		{ "filterByKeywords=Missing:filterByEditorIdContains=zzz:value=77", {} },
		{ "filterByKeywordsOr=Missing,Skyrim.esm|300:filterByWeightLessThan=heavy:value=77", {} },
		{ "filterByKeywords=KwB:filterByKeywordsOr=Missing:filterByEditorIdContains=zzz:value=77", {} },
		{ "filterByKeywords=Missing:filterByEditorIdContains=bolt:value=77", { "Skyrim.esm|502", "Light.esl|801" } },
		{ "filterByKeywordsOr=KwC:filterByAlternateTextures=Skyrim.esm|200:value=77", { "Skyrim.esm|500", "Mod.esp|500" } },
		{ "filterByModNames=Mod.esp:filterByEditorIdContains=arrow:value=77", { "Mod.esp|500" } },
		{ "filterByModNames=Mod.esp:filterByKeywords=KwA:value=77", {} },
		{ "filterByModNames=Skyrim.esm,Light.esl:filterByKeywordsOr=KwB:value=77", { "Skyrim.esm|501", "Skyrim.esm|502" } },
		{ "filterByKeywordsExcluded=Missing:filterByModNames=Light.esl:value=77", { "Light.esl|801" } },
	};
	for (const auto& c : cases) {
		// A fresh game for each line, since the 77 left by one line would otherwise count for the
		// next. No form starts with that value.
		HostGame g;
		BuildGame(g);
		g.Config("ammo/a.ini", std::string(c.line) + "\n");
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(g.Marked("AMMO"), c.patched) << c.line;
	}
}

// Keyword and plugin filters visit only the forms that can pass; keywords that
// earlier lines of the walk added must still count, in the same
// file and in later ones, whether the earlier line picked the form directly or
// by a scan, and a form patched twice is still visited once.
TEST(AmmoEndToEnd, FiltersSeeKeywordsChangedEarlierInTheWalk)
{
	HostGame g;
	BuildGame(g);
	// The first line selects by keywords before any are added. The second and third then give KwA
	// to Mod.esp|500, named twice, and to the steel bolt, so the fourth must find four holders and
	// not the original two.
	g.Config("ammo/a.ini",
		"filterByKeywordsOr=KwB,KwC:weight=0.25\n"
		"filterByAmmos=Mod.esp|500,Mod.esp|500:keywordsToAdd=KwA\n"
		"filterByEditorIdContains=SteelBolt:keywordsToAdd=KwA\n"
		"filterByKeywords=KwA:value=77:attackDamageMult=2\n");
	// Runs after a.ini, so its weight 3 replaces the 0.25 set there, and it must still see the
	// keywords that file added.
	g.Config("ammo/b.ini", "filterByKeywords=KwA:filterByModNames=Skyrim.esm,Mod.esp:weight=3\n");
	ASSERT_TRUE(g.Run());
	const std::set<std::string> holding = { "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502", "Mod.esp|500" };
	EXPECT_EQ(g.Marked("AMMO"), holding);
	for (const auto& id : holding) {
		EXPECT_FLOAT_EQ(g.Dumped(id)["weight"].get<float>(), 3) << id;
	}
	// 5 doubled once. If the two direct patches had entered the form twice among the holders of
	// KwA, it would be 20; if the new keyword were missed, still 5.
	EXPECT_EQ(g.Dumped("Mod.esp|500")["damage"], 10);
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["damage"], 40);
	// The light bolt never gets KwA and keeps its weight of 0.
	EXPECT_FLOAT_EQ(g.Dumped("Light.esl|801")["weight"].get<float>(), 0);
}

// The direct list and the scan are two separate passes. A form that both select is patched twice,
// which shows in steps that add up, such as factors and form-list appends.
TEST(AmmoEndToEnd, DirectListAndScanPatchTheSameFormTwice)
{
	HostGame g;
	BuildGame(g);
	g.Config("ammo/a.ini", "filterByAmmos=Skyrim.esm|500:filterByKeywords=KwA:attackDamageMult=2:keywordsToAdd=KwC:addToFormList=Skyrim.esm|400\n");
	ASSERT_TRUE(g.Run());
	// 10 is doubled by the direct list and again by the scan: 10, 20, 40. Steel Arrow is met by
	// the scan alone and ends at 20.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["damage"], 40);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["damage"], 20);
	// The deleted arrow holds KwA, but a scan leaves it out.
	EXPECT_EQ(g.Dumped("Skyrim.esm|503")["damage"], 1);
	// The keyword goes in once; the form list gets every append.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|102" }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|400")["forms"], json({ "Skyrim.esm|500", "Skyrim.esm|500", "Skyrim.esm|501" }));
	// The log shows the order of the passes: the direct patch of 500 is complete before the scan
	// begins. The keyword line is absent from the second patch because KwC is already there.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("ammo formid: 00000500 Iron Arrow changed(mult) damage 20",
							  "ammo formid: 00000500 Iron Arrow added keyword 00000102 KwC ",
							  "added ammo 00000500 Iron Arrow to FormList: 00000400",
							  "ammo formid: 00000500 Iron Arrow changed(mult) damage 40",
							  "added ammo 00000500 Iron Arrow to FormList: 00000400",
							  "ammo formid: 00000501 Steel Arrow changed(mult) damage 20",
							  "ammo formid: 00000501 Steel Arrow added keyword 00000102 KwC ",
							  "added ammo 00000501 Steel Arrow to FormList: 00000400"));
}

TEST(AmmoEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// The name in tildes keeps its colon. The fourth line collects numbers that cannot be used: an
	// infinite weight, a NaN damage, and a factor and a value beyond the integer range. The last
	// line names setNewProjectile twice, and the first one counts.
	g.Config("ammo/a.ini",
		"filterByAmmos=Skyrim.esm|500:attackDamage=10:attackDamageToAdd=5:attackDamageMult=2:value=10:valueMult=1.25:weight=abc:"
		"fullName=~New: Name~:setFlags=NonPlayable,otherflag:removeFlags=nonbolt\n"
		"filterByAmmos=Skyrim.esm|501:valueMult=0.5:alternateTexturesClear=false\n"
		"filterByAmmos=Skyrim.esm|502:valueMult=-0.5\n"
		"filterByAmmos=Mod.esp|500:speed=3000:valueMult=1e30:attackDamage=nan:weight=inf:value=99999999999\n"
		"filterByAmmos=Light.esl|801:setNewProjectile=Skyrim.esm|300:speed=3000:gravityMult=2:setNewProjectile=Skyrim.esm|301\n");
	ASSERT_TRUE(g.Run());
	const auto& a1 = g.Dumped("Skyrim.esm|500");
	// (10 + 5) * 2 = 30. The log line of the addition reports the added 5 and not the sum.
	EXPECT_EQ(a1["damage"], 30);
	// 10 * 1.25 = 12.5 is rounded to 13.
	EXPECT_EQ(a1["value"], 13);
	EXPECT_EQ(a1["weight"], 0);
	EXPECT_EQ(a1["name"], "New: Name");
	// The flags go from 4 to 6 when nonplayable is set and to 2 when nonbolt is cleared; the
	// unknown name changes nothing.
	EXPECT_EQ(a1["ammoFlags"], 2);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["value"], 2);
	// 3 * -0.5 = -1.5 becomes -1, since halves are rounded upwards.
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["value"], -1);
	const auto& a4 = g.Dumped("Mod.esp|500");
	EXPECT_EQ(a4["value"], 1);
	EXPECT_EQ(a4["damage"], 5);
	EXPECT_EQ(g.Dumped("Light.esl|801")["projectile"], "Skyrim.esm|300");
	// The light bolt has projectile 300 by the time its speed is set, so that form changes and not
	// its former projectile 301.
	EXPECT_EQ(g.Dumped("Skyrim.esm|300")["speed"], 3000);
	EXPECT_EQ(g.Dumped("Skyrim.esm|300")["gravity"], 2);
	// The projectile lines name the ammunition that led to the change, FE000801, and not the
	// projectile. The clear of textures on Steel Arrow is logged although its value is false and
	// the arrow had none. Mod.esp|500 has no line at all.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("ammo formid: 00000500 Iron Arrow changed damage 10",
							  "ammo formid: 00000500 Iron Arrow changed damage 5",
							  "ammo formid: 00000500 Iron Arrow changed(mult) damage 30",
							  "ammo formid: 00000500 Iron Arrow changed fullname to New: Name",
							  "ammo formid: 00000500 New: Name changed value 10",
							  "ammo formid: 00000500 New: Name multiplied value 13",
							  "ammo formid: 00000500 New: Name flag enabled nonplayable",
							  "ammo formid: 00000500 New: Name flag disabled nonbolt",
							  "ammo formid: 00000501 Steel Arrow multiplied value 2",
							  "ammo formid: 00000501 Steel Arrow cleared all alternate textures",
							  "ammo formid: 00000502 Steel Bolt multiplied value -1",
							  "projectile set to 00000300 Arrow Proj",
							  "ammo projectile formid: FE000801 Light Bolt changed speed 3000",
							  "ammo projectile formid: FE000801 Light Bolt multiplied gravity 2"));
}

// Added textures are placed by their 3D index, and one with an equal index goes behind those
// already there.
TEST(AmmoEndToEnd, AlternateTexturesStaySortedByIndex)
{
	HostGame g;
	BuildGame(g);
	// The arrow starts with texture a at index 3. Three of the additions are dropped: x has an
	// unreadable index, y has too few parts, and 100 is a keyword and not a texture set. An empty
	// name, as on the second line, is accepted.
	g.Config("ammo/a.ini",
		"filterByAmmos=Skyrim.esm|500:alternateTexturesToRemove=Skyrim.esm|201,Skyrim.esm|100:"
		"alternateTexturesToAdd=Skyrim.esm|201~b~1,Skyrim.esm|200~c~3,Skyrim.esm|201~x~abc,Skyrim.esm|201~y,Skyrim.esm|100~k~0\n"
		"filterByAmmos=Skyrim.esm|501:alternateTexturesToAdd=Skyrim.esm|200~~2\n");
	ASSERT_TRUE(g.Run());
	// b with index 1 moves in front of a, and c with index 3 follows a.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["alternateTextures"],
		json::parse(R"([{"textureSet":"Skyrim.esm|201","name3D":"b","index3D":1},{"textureSet":"Skyrim.esm|200","name3D":"a","index3D":3},
			{"textureSet":"Skyrim.esm|200","name3D":"c","index3D":3}])"));
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["alternateTextures"], json::parse(R"([{"textureSet":"Skyrim.esm|200","name3D":"","index3D":2}])"));
	// Removing 201 fails with a message because the arrow does not hold it; the keyword 100 in the
	// same list is passed over without one.
	EXPECT_THAT(g.Messages("critical"), ElementsAre("ammo formid: 00000500 Iron Arrow alternateTexture not removed 00000201"));
	EXPECT_THAT(g.ChangeLines(), Contains("ammo formid: 00000500 Iron Arrow changed alternate textures 00000201 name3d b index3d 1"));

	HostGame r;
	BuildGame(r);
	// The texture is the form's sole one, so this covers a list that becomes empty. The dump must
	// show an empty array.
	r.Config("ammo/a.ini", "filterByAmmos=Skyrim.esm|500:alternateTexturesToRemove=Skyrim.esm|200\n");
	ASSERT_TRUE(r.Run());
	EXPECT_EQ(r.Dumped("Skyrim.esm|500")["alternateTextures"], json::array());
	EXPECT_THAT(r.ChangeLines(), ElementsAre("ammo formid: 00000500 Iron Arrow alternateTexture removed 00000200"));
}

// Switching the log off silences the change lines but neither the patching nor the timing lines.
TEST(AmmoEndToEnd, FilesAndPatchersLeaveTimingLinesInOrder)
{
	HostGame g;
	BuildGame(g);
	g.Settings("[Log]\niEnablelog=0\n[Patcher]\niEnableAmmoPatching=1\n");
	g.Config("ammo/a.ini", "value=77\n");
	g.Config("ammo/b.ini", "valueMult=2\n");
	ASSERT_TRUE(g.Run());
	// 77 * 2 = 154 proves that a.ini was applied before b.ini; the other way round the value would
	// be 77.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["value"], 154);
	EXPECT_THAT(g.Messages("debug"), ElementsAre());
	const auto info = g.Messages("info");
	// Must stop the test here: with fewer than two messages the unsigned size() - 2 below would
	// wrap round and read out of bounds.
	ASSERT_GE(info.size(), 2U);
	// The duration may be printed with an exponent, which is why the character class contains e
	// and the minus sign.
	EXPECT_THAT(info[info.size() - 2], MatchesPattern(">{27} Ammo Patcher finished in [0-9.e-]+ seconds"));
	EXPECT_THAT(info.back(), MatchesPattern(">{27} Game load finished in [0-9.e-]+ seconds"));
}

// Keys run in block order, not in line order: a setter before its multiplier,
// a new projectile before the projectile's changes.
TEST(AmmoEndToEnd, SettersMultipliersAndTheProjectileInBlockOrder)
{
	// One field to look up after the run. The form is named as well because a change can land on
	// the projectile instead of the ammunition.
	struct Expect
	{
		const char* id;
		const char* field;
		// Kept as json since the expected value may be a number or a form reference.
		json value;
	};
	struct Case
	{
		const char* changes;  // on Skyrim.esm|500, whose projectile is Skyrim.esm|300
		std::vector<Expect> expected;
	};
	// The factor is written first in each pair, so applying keys in line order would give other
	// numbers: speedMult=2:speed=150 would end at 150 and not 300. Damage runs set, add, multiply:
	// (5 + 1) * 2 = 12. In the last case 301 gets the speed and 300 keeps its 100.
	const Case cases[] = {
		{ "speedMult=2:speed=150", { { "Skyrim.esm|300", "speed", 300 } } },
		{ "rangeMult=2:range=400", { { "Skyrim.esm|300", "range", 800 } } },
		{ "gravityMult=3:gravity=2", { { "Skyrim.esm|300", "gravity", 6 } } },
		{ "attackDamageMult=2:attackDamageToAdd=1:attackDamage=5", { { "Skyrim.esm|500", "damage", 12 } } },
		{ "weightMult=2:weight=0.5", { { "Skyrim.esm|500", "weight", 1 } } },
		{ "valueMult=2:value=4", { { "Skyrim.esm|500", "value", 8 } } },
		{ "speed=3000:setNewProjectile=Skyrim.esm|301",
			{ { "Skyrim.esm|500", "projectile", "Skyrim.esm|301" }, { "Skyrim.esm|301", "speed", 3000 }, { "Skyrim.esm|300", "speed", 100 } } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.changes);
		HostGame g;
		BuildGame(g);
		g.Config("ammo/a.ini", std::string("filterByAmmos=Skyrim.esm|500:") + c.changes + "\n");
		ASSERT_TRUE(g.Run());
		for (const auto& e : c.expected) {
			EXPECT_EQ(g.Dumped(e.id)[e.field], e.value) << e.id << " " << e.field;
		}
	}
}
}
}
