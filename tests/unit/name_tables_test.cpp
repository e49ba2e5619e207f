// Every name of every name table the patchers read, checked through the
// patcher against the value and the log word written out here, so a wrong
// number or word in one row of a table fails.
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Armor.h"
#include "RE/Cells.h"
#include "RE/Forms.h"
#include "RE/Items.h"
#include "RE/Magic.h"
#include "RE/NPC.h"
#include "RE/Weapon.h"
#include "ammo/ammo.h"
#include "armor/armor.h"
#include "book/book.h"
#include "cell/cell.h"
#include "enchantment/enchantment.h"
#include "faction/faction.h"
#include "magiceffect/magiceffect.h"
#include "npc/npc.h"
#include "platform/game.h"
#include "projectile/projectile.h"
#include "soulgem/soulgem.h"
#include "spell/spell.h"
#include "support/captured_log.h"
#include "support/game_fixture.h"
#include "weapon/weapon.h"

namespace unit_name_tables_test
{
namespace
{

namespace name_tables_test
{
	using testing_support::CapturedLog;
	using ::testing::Contains;
	using ::testing::ElementsAre;

	// A flag name, its bit, and the words of its set and clear lines.
	struct FlagRow
	{
		// The name as a patch line writes it; CheckFlags puts it into the line unchanged.
		const char* name;
		std::uint32_t bit;
		// The set and clear words are kept apart because some records log the two differently, as
		// the NPC template flags do.
		const char* setWord;
		const char* clearWord;
	};

	// A name, the value it stands for, and the word its line shows.
	struct NamedRow
	{
		const char* name;
		// Signed, since some names stand for -1, such as "null" for a book's taught skill.
		std::int64_t value;
		const char* word;
	};

	// The keys of a record's flags and, where its lines are its own, its set
	// (`on`) and clear line of a row.
	struct FlagKeys
	{
		const char* set = "setFlags";
		const char* clear = "removeFlags";
		// Left empty, CheckFlags builds the usual line with the record, form id, name and flag.
		// Cells supply their own function because their lines are worded differently.
		std::function<std::string(bool on, const FlagRow& row)> line = {};
	};

	// Gives each test a game with Skyrim.esm registered, and holds the two table checks,
	// CheckFlags and CheckNamed, that most of the tests feed with their rows.
	class NameTablesTest : public testing_support::GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
		}

		// The name is set because the patchers put it into their log lines, which the tests
		// compare word for word. Skyrim.esm must already be registered, which SetUp does.
		template <class T>
		T* Named(std::uint32_t local, const char* name)
		{
			auto* form = Add<T>("Skyrim.esm", local);
			form->fullName = name;
			return form;
		}

		// For each row: from no bits, setFlags=<name> sets exactly its bit and
		// writes its set line; from all bits, removeFlags=<name> clears exactly
		// it and writes its clear line (unless the record never clears).
		template <class Bits>
		static void CheckFlags(const char* record, const RE::GameForm& form, const char* name, Bits& field, const std::vector<FlagRow>& rows,
			const std::function<void(const std::string&)>& patch, bool clears = true, const FlagKeys& keys = {})
		{
			// Builds the expected line for one direction, with the record's own wording where it
			// has one. The form id is printed as eight hexadecimal digits, so 0x100 appears as
			// 00000100.
			const auto line = [&](bool on, const FlagRow& row) {
				return keys.line ? keys.line(on, row)
				                 : fmt::format("{} formid: {:08X} {} flag {} {}", record, form.formID, name, on ? "enabled" : "disabled",
									   on ? row.setWord : row.clearWord);
			};
			for (const auto& row : rows) {
				SCOPED_TRACE(row.name);
				// A new capture for each row, so a line written for an earlier name cannot satisfy
				// this row's check.
				CapturedLog log;
				// Starting from no bits shows that the name sets its own bit and nothing else; a
				// wrong bit or an extra one makes the comparison fail.
				field = 0;
				patch(fmt::format("{}={}", keys.set, row.name));
				// The bit is converted to the field's own type, because the rows hold 32 bits
				// while a record's field may be of another width.
				EXPECT_EQ(field, static_cast<Bits>(row.bit));
				// Looks for the line among all that were written, so other messages from the same
				// patch do not matter.
				EXPECT_THAT(log.Take(), Contains(line(true, row)));
				// For a record whose flags cannot be removed, the second half is skipped and the
				// clear words of its rows are never read.
				if (!clears) {
					continue;
				}
				// Starting from all bits shows the opposite: only the named bit may go. For bit
				// 0x4 in a 32-bit field, 0xFFFFFFFF has to become 0xFFFFFFFB. The conversion back
				// to the field's type undoes the widening to int that ~ causes on small types.
				field = static_cast<Bits>(~Bits{ 0 });
				patch(fmt::format("{}={}", keys.clear, row.name));
				EXPECT_EQ(field, static_cast<Bits>(~row.bit));
				EXPECT_THAT(log.Take(), Contains(line(false, row)));
			}
		}

		// For each row: `key`=<name> stores the row's value (as `read` gives
		// it back) in place of `before`, and writes `line` with the row's word.
		static void CheckNamed(const char* key, const std::vector<NamedRow>& rows, const std::function<void()>& reset,
			const std::function<std::int64_t()>& read, const std::function<void(const std::string&)>& patch,
			const std::function<std::string(const NamedRow&)>& line)
		{
			// Each row starts from a value set by `reset`, which the callers choose outside the
			// table. Without that, a name the patcher does not know could pass on the value left
			// by the row before it.
			for (const auto& row : rows) {
				SCOPED_TRACE(row.name);
				reset();
				CapturedLog log;
				patch(fmt::format("{}={}", key, row.name));
				// The value is read through a callback because some records keep it behind an
				// accessor or in a different type; the comparison is done in signed 64 bits, so -1
				// stays -1.
				EXPECT_EQ(read(), row.value);
				EXPECT_THAT(log.Take(), Contains(line(row)));
			}
		}
	};

	TEST_F(NameTablesTest, AmmoFlags)
	{
		auto* ammo = Named<RE::TESAmmo>(0x100, "Arrow");
		// The field is passed by reference, so CheckFlags can overwrite it directly between
		// patches while the lambda patches the same form.
		CheckFlags("ammo", *ammo, "Arrow", ammo->data.flags,
			{
				{ "ignoresnormalweaponresistance", 0x1, "ignoresnormalweaponresistance", "ignoresnormalweaponresistance" },
				{ "nonplayable", 0x2, "nonplayable", "nonplayable" },
				{ "nonbolt", 0x4, "nonbolt", "nonbolt" },
			},
			[ammo](const std::string& line) { AMMO::patch(AMMO::create_patch_instruction(line), ammo); });
	}

	// One weapon carries all five tables. Every check resets only the field it looks at, so the
	// order of the checks does not matter.
	TEST_F(NameTablesTest, WeaponNames)
	{
		auto* weapon = Named<RE::TESObjectWEAP>(0x100, "Blade");
		// Parses and applies in one step, calling the record's patch function on this weapon
		// directly. The selection filters are therefore not involved; WeaponFilterSkills covers
		// those.
		const auto patch = [weapon](const std::string& line) { WEAPON::patch(WEAPON::create_patch_instruction(line), weapon); };
		const auto id = weapon->formID;
		CheckFlags("weapon", *weapon, "Blade", weapon->data.flags,
			{
				{ "ignoresnormalweaponresistance", 0x01, "ignoresnormalweaponresistance", "ignoresnormalweaponresistance" },
				{ "automatic", 0x02, "automatic", "automatic" },
				{ "hasscope", 0x04, "hasscope", "hasscope" },
				{ "cantdrop", 0x08, "cantdrop", "cantdrop" },
				{ "hidebackpack", 0x10, "hidebackpack", "hidebackpack" },
				{ "embeddedweapon", 0x20, "embeddedweapon", "embeddedweapon" },
				{ "dontusefirstpersonisanim", 0x40, "dontusefirstpersonisanim", "dontusefirstpersonisanim" },
				{ "nonplayable", 0x80, "nonplayable", "nonplayable" },
			},
			patch);
		// 99 is no animation type in the table, so a row passes only if its own name was
		// recognised and stored.
		CheckNamed("animationType",
			{ { "handtohandmelee", 0, "handtohandmelee" }, { "onehandsword", 1, "onehandsword" }, { "onehanddagger", 2, "onehanddagger" },
				{ "onehandaxe", 3, "onehandaxe" }, { "onehandmace", 4, "onehandmace" }, { "twohandsword", 5, "twohandsword" },
				{ "twohandaxe", 6, "twohandaxe" }, { "bow", 7, "bow" }, { "staff", 8, "staff" }, { "crossbow", 9, "crossbow" } },
			[weapon] { weapon->data.animationType = 99; }, [weapon] { return weapon->data.animationType; }, patch,
			[id](const NamedRow& r) { return fmt::format("weapon formid: {:08X} Blade set AnimationType {}", id, r.word); });
		// The eighteen skills take the consecutive values 6 to 23, the same numbers the actor
		// values of these skills have in MagicEffectSelectionNames.
		CheckNamed("skillType",
			{ { "onehanded", 6, "onehanded" }, { "twohanded", 7, "twohanded" }, { "marksman", 8, "marksman" }, { "block", 9, "block" },
				{ "smithing", 10, "smithing" }, { "heavyarmor", 11, "heavyarmor" }, { "lightarmor", 12, "lightarmor" },
				{ "pickpocket", 13, "pickpocket" }, { "lockpicking", 14, "lockpicking" }, { "sneak", 15, "sneak" }, { "alchemy", 16, "alchemy" },
				{ "speechcraft", 17, "speechcraft" }, { "alteration", 18, "alteration" }, { "conjuration", 19, "conjuration" },
				{ "destruction", 20, "destruction" }, { "illusion", 21, "illusion" }, { "restoration", 22, "restoration" },
				{ "enchanting", 23, "enchanting" } },
			[weapon] { weapon->data.skill = 99; }, [weapon] { return weapon->data.skill; }, patch,
			[id](const NamedRow& r) { return fmt::format("weapon formid: {:08X} Blade skill set to {}", id, r.word); });
		// Several names may stand for one value: dismember and dismemberonly both store 1, and no
		// is short for nodismemberorexplode. The log shows one wording for the value, whichever
		// name was used.
		CheckNamed("weaponHitType",
			{ { "normal", 0, "normal" }, { "dismemberonly", 1, "dismember only" }, { "dismember", 1, "dismember only" },
				{ "explodeonly", 2, "explode only" }, { "explode", 2, "explode only" }, { "nodismemberorexplode", 3, "no dismember or explode" },
				{ "no", 3, "no dismember or explode" } },
			[weapon] { weapon->data.hitBehavior = 99; }, [weapon] { return weapon->data.hitBehavior; }, patch,
			[id](const NamedRow& r) { return fmt::format("weapon formid: {:08X} Blade changed hit behavior to {}", id, r.word); });
		// The sound level is a field of the weapon itself rather than of its data block, hence the
		// different path in the two callbacks.
		CheckNamed("soundLevel",
			{ { "loud", 0, "loud" }, { "normal", 1, "normal" }, { "silent", 2, "silent" }, { "veryloud", 3, "very load" },
				{ "quiet", 4, "quiet" } },
			[weapon] { weapon->soundLevel = 99; }, [weapon] { return weapon->soundLevel; }, patch,
			[id](const NamedRow& r) { return fmt::format("weapon formid: {:08X} Blade changed sound level to {}", id, r.word); });
	}

	// filterBySkills knows eight of the eighteen skill names; the others select nothing.
	TEST_F(NameTablesTest, WeaponFilterSkills)
	{
		// The word column is used as a marker here: "yes" means that the filter finds the weapon
		// with this skill, and an empty word means that it finds none.
		const NamedRow rows[] = { { "onehanded", 6, "yes" }, { "twohanded", 7, "yes" }, { "marksman", 8, "yes" }, { "block", 9, "" },
			{ "smithing", 10, "" }, { "heavyarmor", 11, "" }, { "lightarmor", 12, "" }, { "pickpocket", 13, "" }, { "lockpicking", 14, "" },
			{ "sneak", 15, "" }, { "alchemy", 16, "" }, { "speechcraft", 17, "" }, { "alteration", 18, "yes" }, { "conjuration", 19, "yes" },
			{ "destruction", 20, "yes" }, { "illusion", 21, "yes" }, { "restoration", 22, "yes" }, { "enchanting", 23, "" } };
		for (const auto& row : rows) {
			// One weapon for each skill, with the skill number added to its local id. The
			// one-handed weapon, skill 6, is 0x106, so the id in a log line tells which skill was
			// selected.
			Named<RE::TESObjectWEAP>(0x100 + static_cast<std::uint32_t>(row.value), "W")->data.skill = static_cast<std::int32_t>(row.value);
		}
		for (const auto& row : rows) {
			SCOPED_TRACE(row.name);
			CapturedLog log;
			// Goes through the whole process, not just the patch function, because the filter is
			// applied while the forms are being selected. The value=7 clause gives each selected
			// weapon a visible change.
			WEAPON::process_patch_instructions({ WEAPON::create_patch_instruction(fmt::format("filterBySkills={}:value=7", row.name)) });
			std::vector<std::string> patched;
			for (const auto& message : log.Take()) {
				// Keeps only the lines of the change itself, so the opening message and any others
				// do not count as patched weapons.
				if (message.ends_with("changed value 7")) {
					patched.push_back(message);
				}
			}
			if (*row.word) {
				// Demands exactly one weapon. For marksman, value 8, the line has to name
				// 00000108; a second match would make the list too long and fail.
				EXPECT_THAT(patched, ElementsAre(fmt::format("weapon formid: {:08X} W changed value 7", 0x100 + row.value)));
			} else {
				// An unsupported name must not fall back to selecting every weapon, which is what
				// a line with no filter would do.
				EXPECT_TRUE(patched.empty());
			}
		}
	}

	TEST_F(NameTablesTest, ArmorNames)
	{
		auto* armor = Named<RE::TESObjectARMO>(0x100, "Plate");
		const auto patch = [armor](const std::string& line) { ARMOR::patch(ARMOR::create_patch_instruction(line), armor); };
		// These flags are the form's general ones, shared with states such as deleted, and not a
		// field of the armor's own data.
		CheckFlags("armor", *armor, "Plate", armor->formFlags,
			{
				{ "nonplayable", 0x4, "nonplayable", "nonplayable" },
				{ "deleted", 0x20, "deleted", "deleted" },
				{ "shield", 0x40, "shield", "shield" },
				{ "ignored", 0x1000, "ignored", "ignored" },
			},
			patch);
		// The last flag check leaves every bit but 0x1000 set, deleted among them. Clearing the
		// field keeps those leftovers out of the armor type checks.
		armor->formFlags = 0;
		// The names are written in lower case while the log shows them with capitals, so the word
		// is listed separately from the name.
		CheckNamed("armorType", { { "lightarmor", 0, "LightArmor" }, { "heavyarmor", 1, "HeavyArmor" }, { "clothing", 2, "Clothing" } },
			[armor] { armor->armorType = 99; }, [armor] { return armor->armorType; }, patch,
			[id = armor->formID](const NamedRow& r) { return fmt::format("armor formid: {:08X} Plate changed armorType to {}", id, r.word); });
	}

	TEST_F(NameTablesTest, NpcNames)
	{
		auto* npc = Named<RE::TESNPC>(0x100, "Guard");
		const auto patch = [npc](const std::string& line) { NPC::patch(NPC::create_patch_instruction(line), npc); };
		const auto id = npc->formID;
		// The bits are not contiguous: 0x400 and 0x1000, for example, have no name here. The
		// highest one, 0x80000000, needs the row's bit to be unsigned.
		CheckFlags("npc", *npc, "Guard", npc->actorData.actorBaseFlags,
			{
				{ "female", 0x1, "female", "female" },
				{ "essential", 0x2, "essential", "essential" },
				{ "ischargenfacepreset", 0x4, "ischargenfacepreset", "ischargenfacepreset" },
				{ "respawn", 0x8, "respawn", "respawn" },
				{ "autocalcstats", 0x10, "autocalcstats", "autocalcstats" },
				{ "unique", 0x20, "unique", "unique" },
				{ "doesntaffectstealthmeter", 0x40, "doesntaffectstealthmeter", "doesntaffectstealthmeter" },
				{ "pclevelmult", 0x80, "pclevelmult", "pclevelmult" },
				{ "usestemplate", 0x100, "usestemplate", "usestemplate" },
				{ "calcfalltemplates", 0x200, "calcfalltemplates", "calcfalltemplates" },
				{ "protected", 0x800, "protected", "protected" },
				{ "norumors", 0x2000, "norumors", "norumors" },
				{ "summonable", 0x4000, "summonable", "summonable" },
				{ "doesntbleed", 0x10000, "doesntbleed", "doesntbleed" },
				{ "bleedoutoverride", 0x40000, "bleedoutoverride", "bleedoutoverride" },
				{ "oppositegenderanims", 0x80000, "oppositegenderanims", "oppositegenderanims" },
				{ "simpleactor", 0x100000, "simpleactor", "simpleactor" },
				{ "loopedscript", 0x200000, "loopedscript", "loopedscript" },
				{ "noactivation", 0x800000, "noactivation", "noactivation" },
				{ "loopedaudio", 0x10000000, "loopedaudio", "loopedaudio" },
				{ "isghost", 0x20000000, "isghost", "isghost" },
				{ "invulnerable", 0x80000000, "invulnerable", "invulnerable" },
			},
			patch);
		// The template flags' lines name them "template flag"; the set line shows the item as written.
		const FlagRow templateRows[] = {
			{ "Traits", 0x1, "Traits", "traits" },
			{ "Stats", 0x2, "Stats", "stats" },
			{ "Factions", 0x4, "Factions", "factions" },
			{ "Spells", 0x8, "Spells", "spells" },
			{ "AIData", 0x10, "AIData", "aidata" },
			{ "AIPackages", 0x20, "AIPackages", "aipackages" },
			{ "Unused", 0x40, "Unused", "unused" },
			{ "BaseData", 0x80, "BaseData", "basedata" },
			{ "Inventory", 0x100, "Inventory", "inventory" },
			{ "Script", 0x200, "Script", "script" },
			{ "AIDefPackList", 0x400, "AIDefPackList", "aidefpacklist" },
			{ "AttackData", 0x800, "AttackData", "attackdata" },
			{ "Keywords", 0x1000, "Keywords", "keywords" },
			{ "CopiedTemplate", 0x8000, "CopiedTemplate", "copiedtemplate" },
		};
		// Written out rather than passed to CheckFlags because the keys and the wording are both
		// different. The mixed-case names also show that the lookup ignores letter case, while the
		// set line repeats the item as the line wrote it.
		for (const auto& row : templateRows) {
			SCOPED_TRACE(row.name);
			CapturedLog log;
			npc->actorData.templateFlags = 0;
			patch(fmt::format("setTemplateFlags={}", row.name));
			EXPECT_EQ(npc->actorData.templateFlags, row.bit);
			EXPECT_THAT(log.Take(), Contains(fmt::format("npc formid: {:08X} Guard template flag enabled {}", id, row.setWord)));
			// The template flags fill 16 bits, so 0xFFFF is every bit of the field.
			npc->actorData.templateFlags = 0xFFFF;
			patch(fmt::format("removeTemplateFlags={}", row.name));
			// The complement is taken in 32 bits and cut back to 16: for Traits, ~0x1 is
			// 0xFFFFFFFE and becomes 0xFFFE.
			EXPECT_EQ(npc->actorData.templateFlags, static_cast<std::uint16_t>(~row.bit));
			EXPECT_THAT(log.Take(), Contains(fmt::format("npc formid: {:08X} Guard template flag disabled {}", id, row.clearWord)));
		}

		// The order matters, as the position of a name is its index in the skill values: OneHanded
		// is 0, Smithing is 4 and Enchanting is 17. These indexes start at 0, unlike the weapon's
		// skill numbers, which start at 6.
		const char* skills[] = { "OneHanded", "TwoHanded", "Marksman", "Block", "Smithing", "HeavyArmor", "LightArmor", "Pickpocket",
			"Lockpicking", "Sneak", "Alchemy", "Speechcraft", "Alteration", "Conjuration", "Destruction", "Illusion", "Restoration", "Enchanting" };
		for (std::size_t index = 0; index < std::size(skills); ++index) {
			SCOPED_TRACE(skills[index]);
			// All skills go back to 0, so the loop below can tell the changed skill from the
			// others and a 50 from the previous row cannot hide a miss.
			std::fill(std::begin(npc->playerSkills.values), std::end(npc->playerSkills.values), std::uint8_t{ 0 });
			CapturedLog log;
			patch(fmt::format("changeSkills={}=50", skills[index]));
			for (std::size_t other = 0; other < std::size(skills); ++other) {
				// Checks every skill and not just the one that was named, so a change that reached
				// a neighbouring entry fails too.
				EXPECT_EQ(npc->playerSkills.values[other], other == index ? 50 : 0) << other;
			}
			EXPECT_THAT(log.Take(), Contains(fmt::format("npc formid: {:08X} Guard changed skill {} to 50", id, skills[index])));
		}

		// The behaviour levels: each table's values in its own bits of the AI word, the others kept.
		struct Level
		{
			// The key is what the patch line uses and the word is what the log line shows, as in
			// "aggression level set to".
			const char* key;
			const char* word;
			int shift;
			// The mask is given before shifting: 0x7 with a shift of 15 covers bits 15 to 17.
			std::uint32_t mask;
			std::vector<NamedRow> rows;
		};
		// The five fields lie in one 32-bit word without overlapping: aggression in bits 0 and 1,
		// confidence in 2 to 4, morality in 13 and 14, mood in 15 to 17 and assistance in 18 and
		// 19. The rows' words stay empty because these log lines repeat the name itself.
		const Level levels[] = {
			{ "setAggression", "aggression", 0, 0x3,
				{ { "calmed", -1, "" }, { "unaggressive", 0, "" }, { "aggressive", 1, "" }, { "veryaggressive", 2, "" }, { "frenzied", 3, "" } } },
			{ "setConfidence", "confidence", 2, 0x7,
				{ { "cowardly", 0, "" }, { "cautious", 1, "" }, { "average", 2, "" }, { "brave", 3, "" }, { "foolhardy", 4, "" } } },
			{ "setAssistance", "assistance", 18, 0x3, { { "helpsnobody", 0, "" }, { "helpsallies", 1, "" }, { "helpsfriends", 2, "" } } },
			{ "setMorality", "morality", 13, 0x3,
				{ { "anycrime", 0, "" }, { "violenceagainstenemy", 1, "" }, { "propertycrimeonly", 2, "" }, { "nocrime", 3, "" } } },
			{ "setMood", "mood", 15, 0x7,
				{ { "neutral", 0, "" }, { "angry", 1, "" }, { "fear", 2, "" }, { "happy", 3, "" }, { "sad", 4, "" }, { "surprised", 5, "" },
					{ "puzzled", 6, "" }, { "disgusted", 7, "" } } },
		};
		for (const auto& level : levels) {
			for (const auto& row : level.rows) {
				SCOPED_TRACE(row.name);
				// Starting from all ones makes it visible both when a neighbouring field is
				// cleared and when the old bits of this field are not cleared before the new ones
				// go in.
				npc->aiData.aiFlags = 0xFFFFFFFF;
				CapturedLog log;
				patch(fmt::format("{}={}", level.key, row.name));
				// The mask cuts a negative level down to its field. Calmed is -1, and -1 & 0x3 is
				// 3, so it ends up with the same bits as frenzied; only the log line tells the two
				// apart.
				const std::uint32_t bits = (static_cast<std::uint32_t>(row.value) & level.mask) << level.shift;
				// For the mood fear, 2 shifted by 15 is 0x10000 and the field covers 0x38000.
				// Clearing it gives 0xFFFC7FFF, and adding the new bits gives 0xFFFD7FFF.
				EXPECT_EQ(npc->aiData.aiFlags, (0xFFFFFFFFU & ~(level.mask << level.shift)) | bits);
				EXPECT_THAT(log.Take(), Contains(fmt::format("npc formid: {:08X} Guard {} level set to: {}", id, level.word, row.name)));
			}
		}

		struct Radius
		{
			const char* name;
			// A pointer to a member lets one loop check three different fields, each row saying
			// which of them its name should fill.
			std::uint16_t RE::TESNPC::AIData::*field;
			const char* word;
		};
		for (const Radius& radius : { Radius{ "attack", &RE::TESNPC::AIData::attackRadius, "attack" },
				 Radius{ "warn", &RE::TESNPC::AIData::warnRadius, "warn" },
				 Radius{ "attackandwarn", &RE::TESNPC::AIData::warnOrAttackRadius, "attack and warn" } }) {
			SCOPED_TRACE(radius.name);
			// All three radii go back to 0 before each name, which the sum check below relies on.
			npc->aiData = {};
			CapturedLog log;
			patch(fmt::format("aggressionRadiusRanges={}~700", radius.name));
			// The fields are unsigned and cannot cancel each other out. A sum of 700, together
			// with 700 in the named field, therefore means that the other two are still 0.
			EXPECT_EQ(npc->aiData.attackRadius + npc->aiData.warnRadius + npc->aiData.warnOrAttackRadius, 700);
			EXPECT_EQ(npc->aiData.*radius.field, 700);
			EXPECT_THAT(log.Take(), Contains(fmt::format("npc formid: {:08X} Guard set {} radius to 700", id, radius.word)));
		}
	}

	TEST_F(NameTablesTest, SpellNames)
	{
		auto* spell = Named<RE::SpellItem>(0x100, "Bolt");
		const auto patch = [spell](const std::string& line) { SPELL::patch(SPELL::create_patch_instruction(line), spell); };
		// The upper names, from pcstartspell on, are accepted for spells but not for enchantments;
		// EnchantmentNames uses three of them to check that.
		CheckFlags("spell", *spell, "Bolt", spell->data.flags,
			{
				{ "costoverride", 0x1, "costoverride", "costoverride" },
				{ "fooditem", 0x2, "fooditem", "fooditem" },
				{ "extendduration", 0x8, "extendduration", "extendduration" },
				{ "pcstartspell", 0x20000, "pcstartspell", "pcstartspell" },
				{ "instantcast", 0x40000, "instantcast", "instantcast" },
				{ "ignoreloscheck", 0x80000, "ignoreloscheck", "ignoreloscheck" },
				{ "ignoreresistance", 0x100000, "ignoreresistance", "ignoreresistance" },
				{ "noabsorb", 0x200000, "noabsorb", "noabsorb" },
				{ "nodualcastmods", 0x800000, "nodualcastmods", "nodualcastmods" },
			},
			patch);
		// The key is castType, but the log line calls it castingType. The value is written and
		// read through the helpers for magic items, with 9 as a start that no name stands for.
		CheckNamed("castType",
			{ { "concentration", 2, "concentration" }, { "constanteffect", 0, "constanteffect" }, { "fireandforget", 1, "fireandforget" },
				{ "scroll", 3, "scroll" } },
			[spell] { RE::MagicItemSetCastingType(*spell, 9); },
			[spell] { return RE::MagicItemCastingType(*spell); }, patch,
			[id = spell->formID](const NamedRow& r) { return fmt::format("spell formid: {:08X} Bolt changed castingType to {}", id, r.word); });
	}

	TEST_F(NameTablesTest, EnchantmentNames)
	{
		auto* ench = Named<RE::EnchantmentItem>(0x100, "Fire");
		const auto patch = [ench](const std::string& line) { ENCH::patch(ENCH::create_patch_instruction(line), ench); };
		// An enchantment knows three of the spell's flag names, with the same bits: 0x1, 0x2 and
		// 0x8.
		CheckFlags("enchantment", *ench, "Fire", ench->data.flags,
			{
				{ "costoverride", 0x1, "costoverride", "costoverride" },
				{ "fooditem", 0x2, "fooditem", "fooditem" },
				{ "extendduration", 0x8, "extendduration", "extendduration" },
			},
			patch);
		// The spell's other flags are no enchantment's.
		ench->data.flags = 0;
		// The flags were set to 0 just before, so any of the three names being taken over from the
		// spell's table would leave a bit behind. Unknown names are passed over without changing
		// the field.
		patch("setFlags=instantcast,noabsorb,pcstartspell");
		EXPECT_EQ(ench->data.flags, 0U);
		// The four casting types and their numbers are the same as for spells; only the record's
		// name in the log line differs.
		CheckNamed("castType",
			{ { "concentration", 2, "concentration" }, { "constanteffect", 0, "constanteffect" }, { "fireandforget", 1, "fireandforget" },
				{ "scroll", 3, "scroll" } },
			[ench] { RE::MagicItemSetCastingType(*ench, 9); }, [ench] { return RE::MagicItemCastingType(*ench); }, patch,
			[id = ench->formID](const NamedRow& r) { return fmt::format("enchantment formid: {:08X} Fire changed castingType to {}", id, r.word); });
	}

	TEST_F(NameTablesTest, MagicEffectChangeNames)
	{
		auto* effect = Named<RE::EffectSetting>(0x100, "Bolt");
		// The target of the sound clauses below, which refer to it as Skyrim.esm|200. It has to
		// exist before they are applied, or there would be no form to compare the stored pointer
		// with.
		auto* sound = Add<RE::BGSSoundDescriptorForm>("Skyrim.esm", 0x200);
		const auto patch = [effect](const std::string& line) { MGEF::patch(MGEF::create_patch_instruction(line), effect); };
		// The record logs as "mgef setting" here, but as "mgef" for the casting type and the
		// sounds. The names are matched in lower case and logged with capitals, and snaptomesh is
		// logged under a longer word.
		CheckFlags("mgef setting", *effect, "Bolt", effect->data.flags,
			{
				{ "hostile", 0x1, "Hostile", "Hostile" },
				{ "recover", 0x2, "Recover", "Recover" },
				{ "detrimental", 0x4, "Detrimental", "Detrimental" },
				{ "snaptomesh", 0x8, "SnapToNavMesh", "SnapToNavMesh" },
				{ "nohitevent", 0x10, "NoHitEvent", "NoHitEvent" },
				{ "dispelwithkeywords", 0x100, "DispelWithKeywords", "DispelWithKeywords" },
				{ "noduration", 0x200, "NoDuration", "NoDuration" },
				{ "nomagnitude", 0x400, "NoMagnitude", "NoMagnitude" },
				{ "noarea", 0x800, "NoArea", "NoArea" },
				{ "fxpersist", 0x1000, "FXPersist", "FXPersist" },
				{ "goryvisuals", 0x4000, "GoryVisuals", "GoryVisuals" },
				{ "hideinui", 0x8000, "HideInUI", "HideInUI" },
				{ "norecast", 0x20000, "NoRecast", "NoRecast" },
				{ "poweraffectsmagnitude", 0x200000, "PowerAffectsMagnitude", "PowerAffectsMagnitude" },
				{ "poweraffectsduration", 0x400000, "PowerAffectsDuration", "PowerAffectsDuration" },
				{ "painless", 0x4000000, "Painless", "Painless" },
				{ "nohiteffect", 0x8000000, "NoHitEffect", "NoHitEffect" },
				{ "nodeathdispel", 0x10000000, "NoDeathDispel", "NoDeathDispel" },
			},
			patch);
		CheckNamed("castingType",
			{ { "constanteffect", 0, "constanteffect" }, { "fireandforget", 1, "fireandforget" }, { "concentration", 2, "concentration" },
				{ "scroll", 3, "scroll" } },
			[effect] { effect->data.castingType = 9; }, [effect] { return effect->data.castingType; }, patch,
			[id = effect->formID](const NamedRow& r) { return fmt::format("mgef formid: {:08X} Bolt changed castingType to {}", id, r.word); });
		// The number is the id stored with the sound. DrawSheathe is written with capitals to show
		// that a patch line may use any case, while its log line shows the word in lower case.
		const NamedRow sounds[] = { { "DrawSheathe", 0, "drawsheathe" }, { "charge", 1, "charge" }, { "readyloop", 2, "readyloop" },
			{ "release", 3, "release" }, { "castloop", 4, "castloop" }, { "hit", 5, "hit" } };
		for (const auto& row : sounds) {
			SCOPED_TRACE(row.name);
			// With the list emptied, the clause has to add a new entry each time, so the entry is
			// always found at index 0.
			effect->effectSounds.free();
			CapturedLog log;
			patch(fmt::format("soundsToChange=Skyrim.esm|200~{}", row.name));
			// Stops the test when the entry is missing, because the next lines read element 0,
			// which would not exist.
			ASSERT_EQ(effect->effectSounds.size(), 1U);
			EXPECT_EQ(effect->effectSounds[0].id, row.value);
			EXPECT_EQ(effect->effectSounds[0].sound, sound);
			// The lookup is also called directly with the lower-case word, so the table is checked
			// apart from the parsing of the line.
			EXPECT_EQ(MGEF::getSoundId(row.word), row.value);
			EXPECT_THAT(log.Take(), Contains(fmt::format("mgef {:08X} sound add {} to Skyrim.esm|200", effect->formID, row.word)));
		}
		// The lookup itself is case-sensitive and returns no value for "Hit", although a line that
		// says DrawSheathe works. The letters must therefore be lowered before the lookup is
		// reached.
		EXPECT_EQ(MGEF::getSoundId("Hit"), std::nullopt);
	}

	// The names of the magic effect selection: each selects exactly the effect
	// whose field holds its value.
	TEST_F(NameTablesTest, MagicEffectSelectionNames)
	{
		// One selection key with its names, and the way to store a value in the effect field that
		// this key examines.
		struct Table
		{
			const char* key;
			std::vector<NamedRow> rows;
			std::function<void(RE::EffectSetting&, std::int64_t)> set;
		};
		// A value no name of any table stands for.
		constexpr std::int32_t kNoName = 200;
		// Built from a plain list of names rather than written as rows, since the numbers simply
		// count up from 0.
		std::vector<NamedRow> archetypes;
		const char* const kArchetypes[] = { "valuemodifier", "script", "dispel", "curedisease", "absorb", "dualvaluemodifier", "calm", "demoralize",
			"frenzy", "disarm", "commandsummoned", "invisibility", "light", "darkness", "nighteye", "lock", "open", "boundweapon", "summoncreature",
			"detectlife", "telekinesis", "paralysis", "reanimate", "soultrap", "turnundead", "guide", "werewolffeed", "cureparalysis",
			"cureaddiction", "curepoison", "concussion", "valueandparts", "accumulatemagnitude", "stagger", "peakvaluemodifier", "cloak",
			"werewolf", "slowtime", "rally", "enhanceweapon", "spawnhazard", "etherealize", "banish", "spawnscriptedref", "disguise", "grabactor",
			"vampirelord" };
		// The position in the list is the archetype's number: valuemodifier is 0, script is 1 and
		// light is 12. Inserting or moving a name shifts all that follow.
		for (std::size_t i = 0; i < std::size(kArchetypes); ++i) {
			archetypes.push_back({ kArchetypes[i], static_cast<std::int64_t>(i), "" });
		}
		const Table tables[] = {
			{ "filterByArchetypes", archetypes, [](RE::EffectSetting& e, std::int64_t v) { e.data.archetype = static_cast<std::uint32_t>(v); } },
			{ "restrictToDeliveryType",
				{ { "self", 0, "" }, { "touch", 1, "" }, { "aimed", 2, "" }, { "targetactor", 3, "" }, { "targetlocation", 4, "" } },
				[](RE::EffectSetting& e, std::int64_t v) { e.data.delivery = static_cast<std::uint32_t>(v); } },
			{ "restrictToResistType",
				{ { "resistpoison", 40, "" }, { "resistfire", 41, "" }, { "resistshock", 42, "" }, { "resistfrost", 43, "" }, { "resistmagic", 44, "" },
					{ "resistdisease", 45, "" } },
				[](RE::EffectSetting& e, std::int64_t v) { e.data.resistVariable = static_cast<std::int32_t>(v); } },
			// Every actor-value name of the reference, written as it lists them.
			{ "restrictToActorValue",
				{
					{ "Null", -1, "" }, { "Aggression", 0, "" }, { "Confidence", 1, "" }, { "Energy", 2, "" }, { "Morality", 3, "" }, { "Mood", 4, "" },
					{ "Assistance", 5, "" }, { "OneHanded", 6, "" }, { "TwoHanded", 7, "" }, { "Archery", 8, "" }, { "Block", 9, "" },
					{ "Smithing", 10, "" }, { "HeavyArmor", 11, "" }, { "LightArmor", 12, "" }, { "Pickpocket", 13, "" }, { "Lockpicking", 14, "" },
					{ "Sneak", 15, "" }, { "Alchemy", 16, "" }, { "Speech", 17, "" }, { "Alteration", 18, "" }, { "Conjuration", 19, "" },
					{ "Destruction", 20, "" }, { "Illusion", 21, "" }, { "Restoration", 22, "" }, { "Enchanting", 23, "" }, { "Health", 24, "" },
					{ "Magicka", 25, "" }, { "Stamina", 26, "" }, { "HealRate", 27, "" }, { "MagickaRate", 28, "" }, { "StaminaRate", 29, "" },
					{ "SpeedMult", 30, "" }, { "InventoryWeight", 31, "" }, { "CarryWeight", 32, "" }, { "CriticalChance", 33, "" },
					{ "MeleeDamage", 34, "" }, { "UnarmedDamage", 35, "" }, { "Mass", 36, "" }, { "VoicePoints", 37, "" }, { "VoiceRate", 38, "" },
					{ "DamageResist", 39, "" }, { "PoisonResist", 40, "" }, { "ResistFire", 41, "" }, { "ResistShock", 42, "" },
					{ "ResistFrost", 43, "" }, { "ResistMagic", 44, "" }, { "ResistDisease", 45, "" }, { "PerceptionCondition", 46, "" },
					{ "EnduranceCondition", 47, "" }, { "LeftAttackCondition", 48, "" }, { "RightAttackCondition", 49, "" },
					{ "LeftMobilityCondition", 50, "" }, { "RightMobilityCondition", 51, "" }, { "BrainCondition", 52, "" }, { "Paralysis", 53, "" },
					{ "Invisibility", 54, "" }, { "NightVision", 55, "" }, { "Fame", 60, "" }, { "Infamy", 61, "" }, { "JumpingBonus", 62, "" },
					{ "WardPower", 63, "" }, { "RightItemCharge", 64, "" }, { "ArmorPerks", 65, "" }, { "ShieldPerks", 66, "" },
					{ "WardDeflection", 67, "" }, { "Variable01", 68, "" }, { "Variable02", 69, "" }, { "Variable03", 70, "" },
					{ "Variable04", 71, "" }, { "Variable05", 72, "" }, { "Variable06", 73, "" }, { "Variable07", 74, "" }, { "Variable08", 75, "" },
					{ "Variable09", 76, "" }, { "Variable10", 77, "" }, { "FavorActive", 79, "" }, { "FavorsPerDay", 80, "" },
					{ "FavorsPerDayTimer", 81, "" }, { "LeftItemCharge", 82, "" }, { "AbsorbChance", 83, "" }, { "Blindness", 84, "" },
					{ "BowStaggerBonus", 87, "" }, { "Telekinesis", 88, "" }, { "OneHandedModifier", 96, "" }, { "TwoHandedModifier", 97, "" },
					{ "MarksmanModifier", 98, "" }, { "BlockModifier", 99, "" }, { "SmithingModifier", 100, "" }, { "HeavyArmorModifier", 101, "" },
					{ "LightArmorModifier", 102, "" }, { "PickpocketModifier", 103, "" }, { "LockpickingModifier", 104, "" },
					{ "SneakingModifier", 105, "" }, { "AlchemyModifier", 106, "" }, { "SpeechcraftModifier", 107, "" },
					{ "AlterationModifier", 108, "" }, { "ConjurationModifier", 109, "" }, { "DestructionModifier", 110, "" },
					{ "IllusionModifier", 111, "" }, { "RestorationModifier", 112, "" }, { "EnchantingModifier", 113, "" },
					{ "DragonRend", 153, "" }, { "AttackDamageMult", 154, "" }, { "HealRateMult", 155, "" }, { "MagickaRateMult", 156, "" },
					{ "StaminaRateMult", 157, "" }, { "WerewolfPerks", 158, "" }, { "VampirePerks", 159, "" }, { "GrabActorOffset", 160, "" },
					{ "Grabbed", 161, "" }, { "Deprecated05", 162, "" }, { "ReflectDamage", 163, "" } },
				[](RE::EffectSetting& e, std::int64_t v) {
					e.data.primaryAV = static_cast<std::int32_t>(v);
					// The secondary actor value is held at a number no name stands for, so an
					// effect can only be selected through its primary one and each row still has a
					// single match.
					e.data.secondaryAV = kNoName;
				} },
		};
		for (const auto& table : tables) {
			// Removes the effects of the previous table. They would otherwise still be present
			// when this table's effects are created under the same ids. The plugin has to be
			// registered again before any form is added.
			platform::ResetGame();
			Plugin("Skyrim.esm");
			std::uint32_t local = 0x100;
			for (const auto& row : table.rows) {
				// The effects get consecutive ids in row order: the first row is 0x100, the second
				// 0x101, and so on. The second loop counts the same way to know which effect to
				// expect.
				table.set(*Named<RE::EffectSetting>(local++, "E"), row.value);
			}
			// One more effect that no name stands for.
			table.set(*Named<RE::EffectSetting>(local, "E"), kNoName);
			// Back to the first effect, so the expected id advances in step with the rows.
			local = 0x100;
			for (const auto& row : table.rows) {
				SCOPED_TRACE(row.name);
				CapturedLog log;
				// The whole selection runs over all effects of the table. The baseCost=7 clause is
				// there only to make each selected effect write a line that can be counted.
				MGEF::process_patch_instructions({ MGEF::create_patch_instruction(fmt::format("{}={}:baseCost=7", table.key, row.name)) });
				std::vector<std::string> patched;
				for (const auto& message : log.Take()) {
					if (message.ends_with("changed base cost to 7")) {
						patched.push_back(message);
					}
				}
				// Exactly one effect may be patched, and it has to be the row's own. A name with a
				// wrong number would select another effect or none, and a filter that was ignored
				// would select all of them.
				EXPECT_THAT(patched, ElementsAre(fmt::format("mgef {:08X} E changed base cost to 7", local++)));
			}
		}
	}

	// restrictToSchool keeps the spells whose first effect's school a listed name stands for.
	TEST_F(NameTablesTest, MagicSchools)
	{
		// An item "none" is dropped by the list's reading; "None" reaches the table.
		const NamedRow rows[] = { { "destruction", 20, "" }, { "restoration", 22, "" }, { "alteration", 18, "" }, { "conjuration", 19, "" },
			{ "illusion", 21, "" }, { "None", -1, "" } };
		// The effects are numbered from 0x200 and their spells from 0x300. With six rows, the two
		// ranges stay apart.
		std::uint32_t local = 0x200;
		for (const auto& row : rows) {
			auto* base = Add<RE::EffectSetting>("Skyrim.esm", local);
			// The school is a property of the base effect and not of the spell, so each spell
			// needs its own base effect to be told apart.
			base->data.magicSkill = static_cast<std::int32_t>(row.value);
			auto* spell = Named<RE::SpellItem>(local + 0x100, "S");
			auto* effect = new RE::Effect;
			RE::EffectClear(effect);
			// The spell leads to its school through this entry and the entry's base effect;
			// without the link, the filter would have no school to compare.
			effect->baseEffect = base;
			spell->effects.push_back(effect);
			++local;
		}
		// Back to the first spell, 0x300, since the expected ids below are those of the spells and
		// not those of the base effects.
		local = 0x300;
		for (const auto& row : rows) {
			SCOPED_TRACE(row.name);
			CapturedLog log;
			SPELL::process_patch_instructions({ SPELL::create_patch_instruction(fmt::format("restrictToSchool={}:baseCost=7", row.name)) });
			std::vector<std::string> patched;
			for (const auto& message : log.Take()) {
				if (message.ends_with("changed base cost to 7")) {
					patched.push_back(message);
				}
			}
			// One spell per school, so destruction has to give 00000300 and nothing else,
			// restoration 00000301, and so on down to None with 00000305.
			EXPECT_THAT(patched, ElementsAre(fmt::format("spell {:08X} S changed base cost to 7", local++)));
		}
	}

	TEST_F(NameTablesTest, ProjectileNames)
	{
		auto* projectile = Named<RE::BGSProjectile>(0x100, "Dart");
		// Works on the projectile directly, without the selection step, so each line affects this
		// form alone.
		const auto patch = [projectile](const std::string& line) { PROJECTILE::patch(PROJECTILE::create_patch_instruction(line), projectile); };
		// Flags are only ever set.
		CheckFlags("projectile", *projectile, "Dart", projectile->data.flags,
			{
				{ "hitscan", 0x1, "hitscan", "" },
				{ "explosion", 0x2, "explosion", "" },
				{ "explosionalttrigger", 0x4, "explosionalttrigger", "" },
				{ "muzzleflash", 0x8, "muzzleflash", "" },
				{ "canturnoff", 0x20, "canturnoff", "" },
				{ "canpickup", 0x40, "canpickup", "" },
				{ "supersonic", 0x80, "supersonic", "" },
				{ "pinslimbs", 0x100, "pinslimbs", "" },
				{ "passsmtransparent", 0x200, "passsmtransparent", "" },
				{ "disablecombataimcorrection", 0x400, "disablecombataimcorrection", "" },
				{ "continuousupdate", 0x800, "continuousupdate", "" },
			},
			patch, false);
		// The types are single bits, 1, 2, 4 up to 64, so 0 works as the starting value that no
		// name stands for. Exact equality also shows that the previous type is replaced and not
		// combined with the new one.
		CheckNamed("type",
			{ { "missile", 1, "missile" }, { "grenade", 2, "grenade" }, { "beam", 4, "beam" }, { "flamethrower", 8, "flamethrower" },
				{ "cone", 16, "cone" }, { "barrier", 32, "barrier" }, { "arrow", 64, "arrow" } },
			[projectile] { projectile->data.types = 0; }, [projectile] { return projectile->data.types; }, patch,
			[id = projectile->formID](const NamedRow& r) { return fmt::format("projectile formid: {:08X} Dart changed types to {}", id, r.word); });
	}

	TEST_F(NameTablesTest, BookNames)
	{
		auto* book = Named<RE::TESObjectBOOK>(0x100, "Tome");
		const auto patch = [book](const std::string& line) { BOOK::patch(BOOK::create_patch_instruction(line), book); };
		const auto id = book->formID;
		// The four flags fill the lowest four bits. Their names are given in lower case and logged
		// with capitals.
		CheckFlags("book", *book, "Tome", book->data.flags,
			{
				{ "advancesactorvalue", 0x01, "AdvancesActorValue", "AdvancesActorValue" },
				{ "canttake", 0x02, "CantTake", "CantTake" },
				{ "teachesspell", 0x04, "TeachesSpell", "TeachesSpell" },
				{ "hasbeenread", 0x08, "HasBeenRead", "HasBeenRead" },
			},
			patch);
		// The two types are 0 and 255 rather than neighbouring numbers; 7 is neither of them and
		// so serves as the start. Both are logged with a slash that the name in the line does not
		// have.
		CheckNamed("type", { { "booktome", 0, "book/tome" }, { "notescroll", 255, "note/scroll" } }, [book] { book->data.type = 7; },
			[book] { return book->data.type; }, patch,
			[id](const NamedRow& r) { return fmt::format("book formid: {:08X} Tome set type to {}", id, r.word); });
		// The last flag check leaves every bit but HasBeenRead set, TeachesSpell included. The
		// skill checks start without it, so that the book is not marked as teaching a spell.
		book->data.flags = 0;
		// Skill names differ between records: 8 is archery and 17 is speech here, where weapons
		// say marksman and speechcraft. The name null stores -1 and is logged as "none".
		CheckNamed("teachSkill",
			{ { "alchemy", 16, "alchemy" }, { "alteration", 18, "alteration" }, { "archery", 8, "archery" }, { "block", 9, "block" },
				{ "conjuration", 19, "conjuration" }, { "destruction", 20, "destruction" }, { "enchanting", 23, "enchanting" },
				{ "heavyarmor", 11, "heavy armor" }, { "illusion", 21, "illusion" }, { "lightarmor", 12, "light armor" },
				{ "lockpicking", 14, "lockpicking" }, { "null", -1, "none" }, { "onehanded", 6, "one-handed" },
				{ "pickpocket", 13, "pickpocket" }, { "restoration", 22, "restoration" }, { "smithing", 10, "smithing" },
				{ "sneak", 15, "sneak" }, { "speech", 17, "speech" }, { "twohanded", 7, "two-handed" } },
			[book] { book->data.teaches.SetSkill(99); }, [book] { return book->data.teaches.Skill(); }, patch,
			[id](const NamedRow& r) { return fmt::format("book formid: {:08X} Tome changed taught skill to {}", id, r.word); });
	}

	TEST_F(NameTablesTest, SoulLevels)
	{
		auto* gem = Named<RE::TESSoulGem>(0x100, "Gem");
		const auto patch = [gem](const std::string& line) { SOULGEM::patch(SOULGEM::create_patch_instruction(line), gem); };
		// The name null stands for an empty soul, 0, and is logged as "none"; the others count up
		// from petty at 1 to grand at 5. The start value 9 lies outside that range.
		CheckNamed("soulCapacity",
			{ { "petty", 1, "Petty" }, { "lesser", 2, "Lesser" }, { "common", 3, "Common" }, { "greater", 4, "Greater" }, { "grand", 5, "Grand" },
				{ "null", 0, "none" } },
			[gem] { gem->soulCapacity = 9; }, [gem] { return gem->soulCapacity; }, patch,
			[id = gem->formID](const NamedRow& r) { return fmt::format("soulgem formid: {:08X} Gem changed soul capacity to {}", id, r.word); });
	}

	TEST_F(NameTablesTest, FactionFlags)
	{
		auto* faction = Named<RE::TESFaction>(0x100, "Guild");
		// Two rows share the bit 0x400, because the patcher accepts both spellings of the trespass
		// name. Either one sets and clears the same bit and writes the same lines.
		CheckFlags("faction", *faction, "Guild", faction->data.flags,
			{
				{ "hiddenfromnpc", 0x1, "HiddenFromNPC", "HiddenFromNPC" },
				{ "specialcombat", 0x2, "SpecialCombat", "SpecialCombat" },
				{ "playerisexpelled", 0x4, "PlayerIsExpelled", "PlayerIsExpelled" },
				{ "playerisenemy", 0x8, "PlayerIsEnemy", "PlayerIsEnemy" },
				{ "trackcrime", 0x40, "TrackCrime", "TrackCrime" },
				{ "ignorescrimes_murder", 0x80, "IgnoresCrimes_Murder", "IgnoresCrimes_Murder" },
				{ "ignorescrimes_assult", 0x100, "IgnoresCrimes_Assult", "IgnoresCrimes_Assult" },
				{ "ignorescrimes_stealing", 0x200, "IgnoresCrimes_Stealing", "IgnoresCrimes_Stealing" },
				{ "ingorescrimes_trespass", 0x400, "IgnoresCrimes_Trespass", "IngoresCrimes_Trespass" },
				{ "ignorescrimes_trespass", 0x400, "IgnoresCrimes_Trespass", "IngoresCrimes_Trespass" },
				{ "donotreportcrimesagainstmembers", 0x800, "DoNotReportCrimesAgainstMembers", "DoNotReportCrimesAgainstMembers" },
				{ "crimegold_usedefaults", 0x1000, "CrimeGold_UseDefaults", "CrimeGold_UseDefaults" },
				{ "ignorescrimes_pickpocket", 0x2000, "IgnoresCrimes_Pickpocket", "IgnoresCrimes_Pickpocket" },
				{ "vendor", 0x4000, "Vendor", "Vendor" },
				{ "canbeowner", 0x8000, "CanBeOwner", "CanBeOwner" },
				{ "ignorescrimes_werewolf", 0x10000, "IgnoresCrimes_Werewolf", "IgnoresCrimes_Werewolf" },
			},
			[faction](const std::string& line) { FACTION::patch(FACTION::create_patch_instruction(line), faction); });
	}

	TEST_F(NameTablesTest, CellFlags)
	{
		auto* cell = Named<RE::TESObjectCELL>(0x100, "Mill");
		// The cell only holds a pointer to its lighting, so the test supplies the block itself and
		// can then examine its fields directly. It has to be attached before the inheritance flags
		// are patched.
		RE::INTERIOR_DATA lighting;
		cell->lightingData = &lighting;
		const auto patch = [cell](const std::string& line) { CELL::patch(CELL::create_patch_instruction(line), cell); };
		// For cells the name, the set word and the clear word are all the same, so one name fills
		// all three columns.
		const auto row = [](const char* name, std::uint32_t bit) { return FlagRow{ name, bit, name, name }; };
		// The first group works on the cell's own flags, through keys of its own in place of the
		// usual setFlags and removeFlags. Its lines have no colon after "formid" and do not show
		// the cell's name.
		CheckFlags("cell", *cell, "Mill", cell->cellFlags,
			{ row("isinteriorcell", 0x1), row("haswater", 0x2), row("cantravelfromhere", 0x4), row("nolodwater", 0x8), row("hastempdata", 0x10),
				row("publicarea", 0x20), row("handchanged", 0x40), row("showsky", 0x80), row("useskylighting", 0x100), row("warntoleave", 0x200) },
			patch, true,
			{ "setCellFlags", "removeCellFlags",
				[](bool on, const FlagRow& r) { return fmt::format("cell formid 00000100 {} cellFlag: {}", on ? "enabled" : "disabled", r.setWord); } });
		// The second group works on the lighting block and not on the cell. Its line has the colon
		// after "formid", so the two groups cannot share one wording function.
		CheckFlags("cell", *cell, "Mill", lighting.lightingTemplateInheritanceFlags,
			{ row("ambientcolor", 0x1), row("directionalcolor", 0x2), row("fogcolor", 0x4), row("fognear", 0x8), row("fogfar", 0x10),
				row("directionalrotation", 0x20), row("directionalfade", 0x40), row("clipdistance", 0x80), row("fogpower", 0x100),
				row("fogmax", 0x200), row("lightfadedistances", 0x400) },
			patch, true,
			{ "setInheritanceFlags", "removeInheritanceFlags", [](bool on, const FlagRow& r) {
				 return fmt::format("cell formid: 00000100 {} inheritanceFlag {}", on ? "enabled" : "disabled", r.setWord);
			 } });
	}

	// Each lighting key changes exactly its field of the interior lighting and
	// logs it under its word.
	TEST_F(NameTablesTest, CellLightingKeys)
	{
		using L = RE::INTERIOR_DATA;
		// Each row pairs a key with its log word and with a function that makes the same change by
		// hand, which gives the test an independent expected result.
		struct Row
		{
			const char* key;
			const char* word;
			std::function<void(L&)> set;  // the field to 7
		};
		// For most rows the word equals the key; the near fog colors are the exception, as they
		// are logged with a dot before the channel, such as fogColorNear.red. Colors and distances
		// alike are set to 7, a value that fits a color channel as well as a distance.
		const Row rows[] = {
			{ "fogColorNearRed", "fogColorNear.red", [](L& l) { l.fogColorNear.red = 7; } },
			{ "fogColorNearGreen", "fogColorNear.green", [](L& l) { l.fogColorNear.green = 7; } },
			{ "fogColorNearBlue", "fogColorNear.blue", [](L& l) { l.fogColorNear.blue = 7; } },
			{ "directionalRed", "directionalRed", [](L& l) { l.directional.red = 7; } },
			{ "directionalGreen", "directionalGreen", [](L& l) { l.directional.green = 7; } },
			{ "directionalBlue", "directionalBlue", [](L& l) { l.directional.blue = 7; } },
			{ "ambientRed", "ambientRed", [](L& l) { l.ambient.red = 7; } },
			{ "ambientGreen", "ambientGreen", [](L& l) { l.ambient.green = 7; } },
			{ "ambientBlue", "ambientBlue", [](L& l) { l.ambient.blue = 7; } },
			{ "fogNear", "fogNear", [](L& l) { l.fogNear = 7; } },
			{ "fogFar", "fogFar", [](L& l) { l.fogFar = 7; } },
			{ "fogPower", "fogPower", [](L& l) { l.fogPower = 7; } },
			{ "clipDist", "clipDist", [](L& l) { l.clipDist = 7; } },
			{ "directionalAmbientXMinRed", "directionalAmbientXMinRed", [](L& l) { l.directionalAmbientLightingColors.xMin.red = 7; } },
			{ "directionalAmbientXMinGreen", "directionalAmbientXMinGreen", [](L& l) { l.directionalAmbientLightingColors.xMin.green = 7; } },
			{ "directionalAmbientXMinBlue", "directionalAmbientXMinBlue", [](L& l) { l.directionalAmbientLightingColors.xMin.blue = 7; } },
			{ "directionalAmbientXMaxRed", "directionalAmbientXMaxRed", [](L& l) { l.directionalAmbientLightingColors.xMax.red = 7; } },
			{ "directionalAmbientXMaxGreen", "directionalAmbientXMaxGreen", [](L& l) { l.directionalAmbientLightingColors.xMax.green = 7; } },
			{ "directionalAmbientXMaxBlue", "directionalAmbientXMaxBlue", [](L& l) { l.directionalAmbientLightingColors.xMax.blue = 7; } },
			{ "directionalAmbientYMinRed", "directionalAmbientYMinRed", [](L& l) { l.directionalAmbientLightingColors.yMin.red = 7; } },
			{ "directionalAmbientYMinGreen", "directionalAmbientYMinGreen", [](L& l) { l.directionalAmbientLightingColors.yMin.green = 7; } },
			{ "directionalAmbientYMinBlue", "directionalAmbientYMinBlue", [](L& l) { l.directionalAmbientLightingColors.yMin.blue = 7; } },
			{ "directionalAmbientYMaxRed", "directionalAmbientYMaxRed", [](L& l) { l.directionalAmbientLightingColors.yMax.red = 7; } },
			{ "directionalAmbientYMaxGreen", "directionalAmbientYMaxGreen", [](L& l) { l.directionalAmbientLightingColors.yMax.green = 7; } },
			{ "directionalAmbientYMaxBlue", "directionalAmbientYMaxBlue", [](L& l) { l.directionalAmbientLightingColors.yMax.blue = 7; } },
			{ "directionalAmbientZMinRed", "directionalAmbientZMinRed", [](L& l) { l.directionalAmbientLightingColors.zMin.red = 7; } },
			{ "directionalAmbientZMinGreen", "directionalAmbientZMinGreen", [](L& l) { l.directionalAmbientLightingColors.zMin.green = 7; } },
			{ "directionalAmbientZMinBlue", "directionalAmbientZMinBlue", [](L& l) { l.directionalAmbientLightingColors.zMin.blue = 7; } },
			{ "directionalAmbientZMaxRed", "directionalAmbientZMaxRed", [](L& l) { l.directionalAmbientLightingColors.zMax.red = 7; } },
			{ "directionalAmbientZMaxGreen", "directionalAmbientZMaxGreen", [](L& l) { l.directionalAmbientLightingColors.zMax.green = 7; } },
			{ "directionalAmbientZMaxBlue", "directionalAmbientZMaxBlue", [](L& l) { l.directionalAmbientLightingColors.zMax.blue = 7; } },
			{ "directionalAmbientSpecularRed", "directionalAmbientSpecularRed", [](L& l) { l.directionalAmbientLightingColors.specular.red = 7; } },
			{ "directionalAmbientSpecularGreen", "directionalAmbientSpecularGreen",
				[](L& l) { l.directionalAmbientLightingColors.specular.green = 7; } },
			{ "directionalAmbientSpecularBlue", "directionalAmbientSpecularBlue",
				[](L& l) { l.directionalAmbientLightingColors.specular.blue = 7; } },
			{ "directionalXY", "directionalXY", [](L& l) { l.directionalXY = 7; } },
			{ "directionalZ", "directionalZ", [](L& l) { l.directionalZ = 7; } },
		};
		auto* cell = Named<RE::TESObjectCELL>(0x100, "Mill");
		for (const auto& r : rows) {
			SCOPED_TRACE(r.key);
			// Two blocks that start out alike: one is changed by the patcher and the other by the
			// row's function. Both are new for each row, so earlier changes do not add up.
			L lighting;
			L expected;
			r.set(expected);
			// The cell has to point at this row's block before the patch runs, since the block of
			// the previous row no longer exists.
			cell->lightingData = &lighting;
			CapturedLog log;
			CELL::patch(CELL::create_patch_instruction(fmt::format("{}=7", r.key)), cell);
			// Comparing the whole block byte by byte catches a write to any other field as well,
			// for example a green key that also changed the red channel.
			EXPECT_EQ(std::memcmp(&lighting, &expected, sizeof(L)), 0);
			// Here the list of lines has to match completely: one key gives one line and no other
			// message.
			EXPECT_THAT(log.Take(), ElementsAre(fmt::format("cell formid: 00000100 changed {} to 7", r.word)));
		}
		// The last block went out of scope with the loop, so the pointer is cleared and the cell
		// does not keep the address of a dead object.
		cell->lightingData = nullptr;
	}
}
}
}
