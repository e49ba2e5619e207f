// The book patcher end to end: the host runs a small game folder, the log
// and the dumped forms are checked.
#include <algorithm>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host_game.h"

namespace e2e_book_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using json = nlohmann::ordered_json;

namespace
{
	// All books start at weight 1, value 10 and maxZ 3, and the numbers expected in the tests are
	// worked out from these, so changing a default here shifts them.
	json Book(const std::string& id, const std::string& editorID, const std::string& name, int flags, json teaches, json keywords)
	{
		return { { "type", "BOOK" }, { "id", id }, { "editorId", editorID }, { "name", name }, { "weight", 1 }, { "value", 10 },
			{ "keywords", keywords }, { "bookFlags", flags }, { "teaches", teaches }, { "maxZ", 3 } };
	}

	// Six books over three loaded plugins (one light), two of them spell tomes
	// whose spells carry casting perks and magic effects with keywords.
	void BuildGame(HostGame& g)
	{
		// The order of these calls shows up in the logged form ids: Mod.esp comes second, so its
		// note is logged as 01000500, while Skyrim.esm forms start with 00.
		g.Plugin("Skyrim.esm");
		g.Plugin("Mod.esp");
		g.Plugin("Light.esl", true);
		g.data["editorIdProvider"] = true;
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|100" }, { "editorId", "KwA" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|101" }, { "editorId", "KwB" } });
		g.Form({ { "type", "KYWD" }, { "id", "Skyrim.esm|102" }, { "editorId", "KwFire" } });
		g.Form({ { "type", "TXST" }, { "id", "Skyrim.esm|200" } });
		g.Form({ { "type", "SNDR" }, { "id", "Skyrim.esm|300" }, { "editorId", "BookUp" } });
		g.Form({ { "type", "STAT" }, { "id", "Skyrim.esm|400" } });
		g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|600" }, { "name", "Novice" } });
		g.Form({ { "type", "PERK" }, { "id", "Skyrim.esm|601" }, { "name", "Adept" } });
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|700" }, { "keywords", { "Skyrim.esm|102" } } });
		g.Form({ { "type", "MGEF" }, { "id", "Skyrim.esm|701" }, { "keywords", json::array() } });
		// The effect with KwFire stands second, behind one without keywords, so a keyword search
		// that stopped at the first effect would miss this spell.
		g.Form({ { "type", "SPEL" }, { "id", "Skyrim.esm|800" }, { "name", "Flames" },
			{ "effects", json::array({ { { "effect", "Skyrim.esm|701" } }, { { "effect", "Skyrim.esm|700" } } }) },
			{ "castingPerk", "Skyrim.esm|600" } });
		// With no casting perk and no effect keyword, this spell keeps its tome out of the perk
		// and spell keyword results.
		g.Form({ { "type", "SPEL" }, { "id", "Skyrim.esm|801" }, { "name", "Heal" },
			{ "effects", json::array({ { { "effect", "Skyrim.esm|701" } } }) } });
		const json flames = { { "spell", "Skyrim.esm|800" } };
		g.Form(Book("Skyrim.esm|500", "SpellTomeFlames", "Tome Flames", 4, flames, { "Skyrim.esm|100" }));
		// Flag 8 is HasBeenRead: removing that flag later turns this 9 into 1. The remaining 1
		// marks a book that raises a skill.
		auto skill = Book("Skyrim.esm|501", "SkillBlock", "Skill Book", 1 | 8, { { "skill", 9 } }, { "Skyrim.esm|100", "Skyrim.esm|101" });
		skill["alternateTextures"] = json::array({ { { "textureSet", "Skyrim.esm|200" }, { "name3D", "a" }, { "index3D", 3 } } });
		// Mod.esp overrides this book but does not define it. The filterByModNames=Mod.esp case
		// expects only the note, so that filter goes by the defining plugin.
		skill["overrides"] = { "Mod.esp" };
		g.Form(skill);
		// Its field holds a spell, but its flags say it teaches none.
		g.Form(Book("Skyrim.esm|502", "OddBook", "Odd", 0, flames, json::array()));
		auto note = Book("Mod.esp|500", "ModNote", "Note", 2, { { "skill", -1 } }, json::array());
		note["bookType"] = 255;
		g.Form(note);
		// The scan skips a deleted book, so it is absent from allLive; naming it in filterByBooks
		// still patches it.
		auto deleted = Book("Skyrim.esm|503", "Deleted", "Deleted", 0, { { "skill", -1 } }, json::array());
		deleted["deleted"] = true;
		g.Form(deleted);
		g.Form(Book("Light.esl|801", "SpellTomeHeal", "Heal Tome", 4, { { "spell", "Skyrim.esm|801" } }, json::array()));
		g.Settings("[Log]\niEnablelog=1\n[Patcher]\niEnableBookPatching=1\n");
	}
}

TEST(BookEndToEnd, SelectionOfEachLine)
{
	struct Case
	{
		const char* line;
		std::set<std::string> patched;
	};
	const std::set<std::string> allLive = { "Skyrim.esm|500", "Skyrim.esm|501", "Skyrim.esm|502", "Mod.esp|500", "Light.esl|801" };
	// Books named in filterByBooks are patched directly, past the exclusion list; other filters
	// may add a scan that does obey it. In the last case 500 comes from the list and 501 from the
	// scan. A plugin filter beside filterByBooks starts no scan, so the second case leaves
	// Mod.esp|500 alone. filterByKeywords needs all its keywords, the Or form needs one, and an
	// unresolved name such as Missing is dropped. An unknown flag matches nothing instead of
	// everything. Plugin names are case sensitive, editor id parts and flags are not.
	const Case cases[] = {
		{ "value=77", allLive },
		{ "filterByBooks=Skyrim.esm|503:filterByModNames=Mod.esp:filterByBooksExcluded=Skyrim.esm|503:value=77", { "Skyrim.esm|503" } },
		{ "filterByModNames=Mod.esp:value=77", { "Mod.esp|500" } },
		{ "filterByModNames=mod.esp:value=77", {} },
		// The taught spell is read only while the flags say the book teaches one.
		{ "filterByCastingPerk=Skyrim.esm|600:value=77", { "Skyrim.esm|500" } },
		{ "filterByCastingPerk=Skyrim.esm|601,Skyrim.esm|100:value=77", {} },
		{ "filterByCastingPerk=Skyrim.esm|600:filterByEditorIdContains=zzz:value=77", { "Skyrim.esm|500" } },
		{ "filterBySpellKeywordsOr=KwFire:value=77", { "Skyrim.esm|500" } },
		{ "filterBySpellKeywordsOr=KwA,Missing:value=77", {} },
		{ "filterBySpellKeywordsOr=KwB,KwFire:value=77", { "Skyrim.esm|500" } },
		{ "filterByFlags=TEACHESSPELL:value=77", { "Skyrim.esm|500", "Light.esl|801" } },
		{ "filterByFlags=canttake,hasbeenread:value=77", { "Skyrim.esm|501", "Mod.esp|500" } },
		{ "filterByFlags=unknownflag:value=77", {} },
		{ "filterByKeywords=KwA,Missing:value=77", { "Skyrim.esm|500", "Skyrim.esm|501" } },
		{ "filterByKeywords=KwFire,KwA:value=77", {} },
		{ "filterByKeywords=KwA:filterByKeywordsOr=KwB:value=77", { "Skyrim.esm|501" } },
		{ "filterByKeywordsOr=KwA:filterByKeywordsExcluded=KwB:value=77", { "Skyrim.esm|500" } },
		{ "filterByKeywordsOr=KwB,KwFire:value=77", { "Skyrim.esm|501" } },
		{ "filterByAlternateTextures=Skyrim.esm|200:value=77", { "Skyrim.esm|501" } },
		{ "filterByEditorIdContains=SPELLTOME:value=77", { "Skyrim.esm|500", "Light.esl|801" } },
		{ "filterByEditorIdContainsOr=skill,note:filterByEditorIdContainsExcluded=mod:value=77", { "Skyrim.esm|501" } },
		{ "filterByKeywords=KwA:filterByBooksExcluded=Skyrim.esm|500:value=77", { "Skyrim.esm|501" } },
		{ "filterByBooks=Skyrim.esm|500:filterByKeywords=KwA:filterByBooksExcluded=Skyrim.esm|500:value=77",
			{ "Skyrim.esm|500", "Skyrim.esm|501" } },
	};
	for (const auto& c : cases) {
		// Patching changes the forms, so each case gets a new game; otherwise marks from one line
		// would leak into the next.
		HostGame g;
		BuildGame(g);
		g.Config("book/a.ini", std::string(c.line) + "\n");
		// A failed run ends the whole test, while a wrong selection below is reported and the loop
		// goes on.
		ASSERT_TRUE(g.Run()) << c.line;
		EXPECT_EQ(g.Marked("BOOK"), c.patched) << c.line;
	}
}

TEST(BookEndToEnd, ChangesInBlockOrderWithTheirLines)
{
	HostGame g;
	BuildGame(g);
	// The keys are deliberately out of order, with multipliers ahead of the values they multiply,
	// so the results show that the patcher follows its own fixed order and not that of the line.
	g.Config("book/a.ini",
		"filterByBooks=Skyrim.esm|500:maxZ=abc:maxX=65535:minY=32768:minX=-40:fullName=~Tome: Heal~:alternateTexturesToAdd=Skyrim.esm|200~~0:"
		"alternateTexturesToRemove=Skyrim.esm|200:alternateTexturesClear=false:model=b.nif:teachSkill=block:teachSpell=Skyrim.esm|801:"
		"putDownSound=Skyrim.esm|400:pickUpSound=Skyrim.esm|300:type=note:removeFlags=canttake:setFlags=CantTake,bogus:"
		"inventoryArt=Skyrim.esm|400:keywordsToRemove=KwFire:keywordsToAdd=KwA,KwB:weightMult=2:weight=2.5x:valueMult=0.5:value=10\n"
		"filterByBooks=Skyrim.esm|501:type=NoteScroll:teachSpell=Skyrim.esm|800:teachSkill=HeavyArmor\n"
		"filterByBooks=Skyrim.esm|502:setFlags=teachesspell:teachSpell=NULL:teachSkill=speechcraft\n"
		"filterByBooks=Mod.esp|500:type=BookTome:teachSkill=null\n");
	ASSERT_TRUE(g.Run());
	const auto& tome = g.Dumped("Skyrim.esm|500");
	// Set to 10 first, then halved.
	EXPECT_EQ(tome["value"], 5);
	// The trailing x is ignored: 2.5 is set, then doubled to 5. Multiplying first would have left
	// 2.5.
	EXPECT_EQ(tome["weight"], 5);
	// KwA was already there and is neither doubled nor logged as added.
	EXPECT_EQ(tome["keywords"], json({ "Skyrim.esm|100", "Skyrim.esm|101" }));
	EXPECT_EQ(tome["inventoryArt"], "Skyrim.esm|400");
	// Setting runs before removing, so CantTake takes the flags from 4 to 6 and back to 4. The
	// unknown name bogus is skipped.
	EXPECT_EQ(tome["bookFlags"], 4);
	// The word note is not an accepted type, unlike NoteScroll, so the type stays as it was.
	EXPECT_EQ(tome["bookType"], 0);
	EXPECT_EQ(tome["pickupSound"], "Skyrim.esm|300");
	// Form 400 is a STAT and not a sound, so nothing is assigned and no change is logged.
	EXPECT_EQ(tome["putdownSound"], nullptr);
	EXPECT_EQ(tome["teaches"], json({ { "spell", "Skyrim.esm|801" } }));
	// The tildes enclose the name, which lets it contain the colon that otherwise separates keys.
	EXPECT_EQ(tome["name"], "Tome: Heal");
	// Removal and clearing come before adding, so the new entry survives. The empty part between
	// the tildes gives an empty name3D.
	EXPECT_EQ(tome["alternateTextures"], json::parse(R"([{"textureSet":"Skyrim.esm|200","name3D":"","index3D":0}])"));
	// Bounds wrap to signed 16 bits: 65535 becomes -1 and 32768 becomes -32768. Text without a
	// number gives 0, replacing the initial maxZ of 3. The log prints the values as written.
	EXPECT_EQ(std::vector<int>({ tome["minX"], tome["minY"], tome["minZ"], tome["maxX"], tome["maxY"], tome["maxZ"] }),
		std::vector<int>({ -40, -32768, 0, -1, 0, 3 }));
	const auto& skill = g.Dumped("Skyrim.esm|501");
	EXPECT_EQ(skill["bookType"], 255);
	EXPECT_EQ(skill["teaches"], json({ { "skill", 11 } }));
	// Flags are changed before teaching, so the newly set TeachesSpell already lets the spell be
	// written and blocks the skill.
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["teaches"], json({ { "spell", nullptr } }));
	EXPECT_EQ(g.Dumped("Skyrim.esm|502")["bookFlags"], 4);
	// The note started at -1, so only its log line shows that the skill was written.
	EXPECT_EQ(g.Dumped("Mod.esp|500")["teaches"], json({ { "skill", -1 } }));
	// Exactly one critical message is allowed, so the ignored flag, type and sound must not raise
	// any.
	EXPECT_THAT(g.Messages("critical"), ElementsAre("book formid: 00000500 Tome Flames alternateTexture not removed 00000200"));
	// The list must match in full and in order, so a skipped key that logged something would fail
	// here too.
	EXPECT_THAT(g.ChangeLines(), ElementsAre("book formid: 00000500 Tome Flames changed weight 2.5",
							  "book formid: 00000500 Tome Flames changed value 10",
							  "book formid: 00000500 Tome Flames multiplied weight 5",
							  "book formid: 00000500 Tome Flames multiplied value 5",
							  "book formid: 00000500 added keyword 00000101 KwB ",
							  "book formid: 00000500 removed keyword 00000102 KwFire ",
							  "book formid: 00000500 Tome Flames changed inventory art 00000400",
							  "book formid: 00000500 Tome Flames flag enabled CantTake",
							  "book formid: 00000500 Tome Flames flag disabled CantTake",
							  "book formid: 00000500 Tome Flames changed pickUpSound 00000300",
							  // The skill is not written over the spell of a book that teaches one.
							  "book formid: 00000500 Tome Flames changed spell teached 00000801",
							  "book formid: 00000500 Tome Flames changed model path b.nif",
							  "book formid: 00000500 Tome Flames cleared all alternate textures",
							  "book formid: 00000500 Tome Flames changed alternate textures 00000200 name3d  index3d 0",
							  "book formid: 00000500 Tome Flames changed fullname to Tome: Heal",
							  "book formid: 00000500 SpellTomeFlames changed minX to -40",
							  "book formid: 00000500 SpellTomeFlames changed minY to 32768",
							  "book formid: 00000500 SpellTomeFlames changed maxX to 65535",
							  "book formid: 00000500 SpellTomeFlames changed maxZ to abc",
							  "book formid: 00000501 Skill Book set type to note/scroll",
							  // Nor a spell into a book that raises a skill.
							  "book formid: 00000501 Skill Book changed taught skill to heavy armor",
							  "book formid: 00000502 Odd flag enabled TeachesSpell",
							  "book formid: 00000502 Odd changed spell teached to null",
							  "book formid: 01000500 Note set type to book/tome",
							  "book formid: 01000500 Note changed taught skill to none"));
}

// Listed and selected by the scan, a book is patched twice; a later file sees
// the keywords an earlier one added.
TEST(BookEndToEnd, DirectListScanAndLaterFiles)
{
	HostGame g;
	BuildGame(g);
	g.Config("book/a.ini", "filterByBooks=Skyrim.esm|500:filterByKeywords=KwA:valueMult=2:removeFlags=hasbeenread\n"
						   "filterByBooks=Light.esl|801:keywordsToAdd=KwB\n");
	// This matches 501, which had KwB from the start, and the Light.esl tome, which has it only
	// because a.ini ran first.
	g.Config("book/b.ini", "filterByKeywords=KwB:weight=9\n");
	ASSERT_TRUE(g.Run());
	// Doubled once by the direct list and once by the scan: 10, 20, 40. Book 501 is reached by the
	// scan alone and stops at 20.
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["value"], 40);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["value"], 20);
	EXPECT_EQ(g.Dumped("Skyrim.esm|501")["bookFlags"], 1);
	EXPECT_EQ(g.Dumped("Light.esl|801")["weight"], 9);
	EXPECT_EQ(g.Dumped("Skyrim.esm|500")["weight"], 1);
	const auto lines = g.ChangeLines();
	// One line per pass, even though this book never had the flag: removal is logged without
	// checking for a change.
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "book formid: 00000500 Tome Flames flag disabled HasBeenRead"), 2);
}
}
}
