// The game-data file's actor records: NPCs, races and their attack data,
// inventories, spell lists and placed actors load, and their dump loads back
// to the same dump.
#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RE/Actors.h"
#include "RE/AttackData.h"
#include "RE/Cells.h"
#include "RE/LeveledLists.h"
#include "RE/Magic.h"
#include "RE/NPC.h"
#include "gamedata.h"
#include "gamedata_fields.h"
#include "platform/game.h"
#include "support/form_invariants.h"
#include "support/game_fixture.h"
#include "support/system.h"
#include "utility/changing/record_edits.h"

namespace unit_gamedata_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;

namespace
{
	class GameDataTest : public GameTest
	{
	protected:
		template <class T>
		T* Form(RE::FormID id)
		{
			auto* form = RE::FindFormByFormID(id);
			return form ? form->As<T>() : nullptr;
		}
	};

	json ExampleGame()
	{
		std::ifstream in(TARNWICK_SOURCE_DIR "/examples/gamedata.json", std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return json::parse(text.str());
	}

	// The error of loading one form of type NPC_ (or another) with these fields.
	std::string LoadError(const json& forms)
	{
		platform::ResetGame();
		try {
			gamedata::Load({ { "plugins", json::array({ { { "name", "Skyrim.esm" } } }) }, { "forms", forms } });
		} catch (const gamedata::Error& e) {
			return e.what();
		}
		return "";
	}
}

TEST_F(GameDataTest, ExampleGameLoadsBackToItsDump)
{
	gamedata::Load(ExampleGame());
	// The player's NPC and the guard share the Nord race's attack data; a
	// template has its own; the leveled actor's temporary base shares the Argonians'.
	auto* nord = Form<RE::TESRace>(0x13746);
	auto* argonian = Form<RE::TESRace>(0x13740);
	ASSERT_TRUE(nord && argonian && nord->attackDataMap && argonian->attackDataMap);
	EXPECT_EQ(Form<RE::TESNPC>(0x7)->attackDataMap, nord->attackDataMap);
	EXPECT_EQ(Form<RE::TESNPC>(0xFF0003)->attackDataMap, argonian->attackDataMap);
	auto* own = Form<RE::TESNPC>(0x3DF08)->attackDataMap;
	ASSERT_NE(own, nullptr);
	EXPECT_NE(own, nord->attackDataMap);
	EXPECT_EQ(nord->attackDataMap->size(), 4U);
	EXPECT_FALSE(nord->attackDataMap->find("attackStartDualWield")->second);

	EXPECT_THAT(FormArrayProblems(), IsEmpty());

	const auto dumped = gamedata::Dump();
	platform::ResetGame();
	gamedata::Load(dumped);
	EXPECT_EQ(gamedata::Dump(), dumped);
	EXPECT_EQ(Form<RE::TESNPC>(0x1B08A)->attackDataMap, Form<RE::TESRace>(0x13746)->attackDataMap);
}

TEST_F(GameDataTest, FormsTheGameDeletedAreLeftOutOfTheDumpAndItStillLoadsBack)
{
	gamedata::Load(ExampleGame());
	// A spell the player knows, a keyword NPCs carry, the race an NPC shares
	// attack data with, and a placed actor.
	for (const RE::FormID id : { 0x12FCDU, 0x13794U, 0x13740U, 0x1A6C4U }) {
		ASSERT_TRUE(platform::DeleteForm(id));
	}
	const auto dumped = gamedata::Dump();
	for (const auto& f : dumped["forms"]) {
		EXPECT_NE(f["id"], "Skyrim.esm|13740");
	}
	platform::ResetGame();
	gamedata::Load(dumped);
	EXPECT_EQ(gamedata::Dump(), dumped);
	EXPECT_EQ(Form<RE::Actor>(0x14)->KnownSpells().size(), 1U);
}

// A form given with its type and id alone holds the default of every key: the
// dump writes each one, and each is written out here, so a default that
// changes fails its type's row. No type needs another form to load: a
// reference left out names none. A row gives the type's own fields; the keys
// of every form come first, at their defaults.
TEST_F(GameDataTest, AFormGivenItsTypeAndIdAloneHoldsTheDefaultOfEveryField)
{
	struct Row
	{
		const char* type;
		const char* fields;  // of the type, as the dump writes them
	};
	const Row rows[] = {
		{ "KYWD", "{}" },
		{ "LCRT", "{}" },
		{ "AACT", "{}" },
		{ "TXST", "{}" },
		{ "MICN", "{}" },
		{ "GLOB", "{}" },
		{ "CLAS",
			R"({ "name": "", "description": "", "teaches": 0, "maximumTrainingLevel": 0,
			  "skillWeights": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "bleedoutDefault": 0.0,
			  "voicePoints": 0, "attributeWeights": [0, 0, 0] })" },
		{ "FACT", R"({ "name": "", "factionFlags": 0 })" },
		{ "HDPT", R"({ "name": "", "kind": "misc" })" },
		{ "EYES", "{}" },
		{ "RACE",
			R"({ "name": "", "keywords": [], "startingHealth": 0.0, "startingMagicka": 0.0, "startingStamina": 0.0,
			  "baseCarryWeight": 0.0, "baseMass": 0.0, "accelerationRate": 0.0, "decelerationRate": 0.0, "healthRegen": 0.0,
			  "magickaRegen": 0.0, "staminaRegen": 0.0, "unarmedDamage": 0.0, "unarmedReach": 0.0, "aimAngleTolerance": 0.0,
			  "angularAccelerationRate": 0.0, "heightMale": 0.0, "heightFemale": 0.0, "weightMale": 0.0, "weightFemale": 0.0,
			  "skin": null, "modelMale": "", "modelFemale": "", "defaultVoiceTypeMale": null, "defaultVoiceTypeFemale": null,
			  "spellData": null, "attackData": null })" },
		{ "SOUN", "{}" },
		{ "ASPC", "{}" },
		{ "MGEF",
			R"({ "name": "", "description": "", "keywords": [], "effectFlags": 0, "baseCost": 0.0, "primaryActorValue": -1,
			  "secondActorValue": -1, "magicSkill": -1, "resistValue": -1, "minimumSkill": 0, "castingType": 0,
			  "archetype": 0, "delivery": 0, "spellmakingArea": 0, "spellmakingCastingTime": 0.0, "skillUsageMult": 0.0,
			  "castingArt": null, "enchantArt": null, "hitShader": null, "enchantShader": null, "impactDataSet": null,
			  "projectile": null, "perk": null, "sounds": [] })" },
		{ "SCPT", "{}" },
		{ "ENCH",
			R"({ "name": "", "keywords": [], "effects": [], "castingType": 0, "spellType": 0, "cost": 0,
			  "enchantmentFlags": 0, "enchantmentAmount": 0, "chargeTime": 0.0 })" },
		{ "SPEL",
			R"({ "name": "", "keywords": [], "effects": [], "castingType": 0, "cost": 0, "spellFlags": 0, "chargeTime": 0.0,
			  "castingPerk": null, "equipSlot": null })" },
		{ "SCRL",
			R"({ "name": "", "keywords": [], "effects": [], "castingType": 0, "cost": 0, "spellFlags": 0, "chargeTime": 0.0,
			  "castingPerk": null, "equipSlot": null, "weight": 0.0, "value": 0, "model": "", "alternateTextures": [] })" },
		{ "ACTI", "{}" },
		{ "ARMO",
			R"({ "name": "", "armorRating": 0, "armorType": 0, "bipedSlots": [], "weight": 0.0, "value": 0, "keywords": [],
			  "enchantment": null, "enchantmentAmount": 0, "pickupSound": null, "putdownSound": null, "equipSlot": null,
			  "blockBashImpactDataSet": null, "altBlockMaterialType": null, "race": null, "templateArmor": null,
			  "addons": [], "minX": 0, "minY": 0, "minZ": 0, "maxX": 0, "maxY": 0, "maxZ": 0, "modelMale": "",
			  "alternateTexturesMale": [], "modelFemale": "", "alternateTexturesFemale": [], "thirdModel": "",
			  "iconMale": "", "iconFemale": "", "description": "", "descriptionChunkOffset": 0 })" },
		{ "BOOK",
			R"({ "name": "", "weight": 0.0, "value": 0, "keywords": [], "pickupSound": null, "putdownSound": null,
			  "model": "", "alternateTextures": [], "bookFlags": 0, "bookType": 0, "teaches": { "skill": -1 },
			  "inventoryArt": null, "minX": 0, "minY": 0, "minZ": 0, "maxX": 0, "maxY": 0, "maxZ": 0 })" },
		{ "CONT", R"({ "name": "", "inventory": [] })" },
		{ "DOOR", "{}" },
		{ "INGR",
			R"({ "name": "", "keywords": [], "effects": [], "castingType": 0, "weight": 0.0, "value": 0, "model": "",
			  "alternateTextures": [] })" },
		{ "LIGH", "{}" },
		{ "MISC",
			R"({ "name": "", "weight": 0.0, "value": 0, "keywords": [], "pickupSound": null, "putdownSound": null,
			  "model": "", "alternateTextures": [] })" },
		{ "STAT", "{}" },
		{ "WEAP",
			R"({ "name": "", "description": "", "descriptionChunkOffset": 0, "keywords": [], "damage": 0, "weight": 0.0,
			  "value": 0, "enchantment": null, "enchantmentAmount": 0, "enchantmentCastingType": 0, "speed": 0.0,
			  "reach": 0.0, "rangeMin": 0.0, "rangeMax": 0.0, "animationAttackMult": 0.0, "stagger": 0.0, "hitBehavior": 0,
			  "skill": -1, "resist": -1, "weaponFlags": 0, "weaponFlags2": 0, "vatsChance": 0, "attackAnimation": 0,
			  "animationType": 0, "rangedData": null, "critDamage": 0, "critPercentMult": 0.0, "critFlags": 0,
			  "critEffect": null, "minX": 0, "minY": 0, "minZ": 0, "maxX": 0, "maxY": 0, "maxZ": 0, "attackSound": null,
			  "attackSound2D": null, "attackLoopSound": null, "attackFailSound": null, "idleSound": null, "equipSound": null,
			  "unequipSound": null, "pickupSound": null, "putdownSound": null, "soundLevel": 0, "impactDataSet": null,
			  "blockBashImpactDataSet": null, "altBlockMaterialType": null, "equipSlot": null, "firstPersonModel": null,
			  "templateWeapon": null, "destructibleData": null, "messageIcon": "", "model": "", "alternateTextures": [],
			  "modelAddons": [] })" },
		{ "AMMO",
			R"({ "name": "", "damage": 0.0, "projectile": null, "ammoFlags": 0, "weight": 0.0, "value": 0, "keywords": [],
			  "model": "", "alternateTextures": [] })" },
		{ "NPC_",
			R"({ "name": "", "keywords": [], "race": null, "class": null, "actorFlags": 0, "healthOffset": 0,
			  "magickaOffset": 0, "staminaOffset": 0, "level": 0, "calcLevelMin": 0, "calcLevelMax": 0, "speedMult": 0,
			  "dispositionBase": 0, "templateFlags": 0, "bleedoutOverride": 0, "deathItem": null, "voiceType": null,
			  "combatStyle": null, "skin": null, "defaultOutfit": null, "sleepOutfit": null, "factions": [], "inventory": [],
			  "spellData": null, "perks": [], "aiData": 0, "warnRadius": 0, "warnOrAttackRadius": 0, "attackRadius": 0,
			  "baseValues": {}, "skills": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "storedHealth": 0,
			  "storedMagicka": 0, "storedStamina": 0, "headRelatedData": null, "faceNPC": null, "faceData": null,
			  "bodyTintColor": [0, 0, 0, 0], "headParts": [], "height": 0.0, "weight": 0.0, "autoCalcStatsTest": true,
			  "attackData": null })" },
		{ "LVLN", R"({ "listFlags": 0, "chanceNone": 0, "chanceGlobal": null, "entries": [], "entryCount": 0 })" },
		{ "KEYM", "{}" },
		{ "ALCH",
			R"({ "name": "", "keywords": [], "effects": [], "castingType": 0, "weight": 0.0, "value": 0, "model": "",
			  "alternateTextures": [] })" },
		{ "COBJ", R"({ "requiredItems": [], "createdObject": null, "createdCount": 1, "workbenchKeyword": null })" },
		{ "PROJ",
			R"({ "name": "", "speed": 0.0, "range": 0.0, "gravity": 0.0, "projectileFlags": 0, "projectileType": 0,
			  "explosion": null, "sound": null, "model": "", "alternateTextures": [] })" },
		{ "HAZD", "{}" },
		{ "SLGM",
			R"({ "name": "", "weight": 0.0, "value": 0, "keywords": [], "pickupSound": null, "putdownSound": null,
			  "model": "", "alternateTextures": [], "soulCapacity": 0, "currentSoul": 0 })" },
		{ "LVLI", R"({ "listFlags": 0, "chanceNone": 0, "chanceGlobal": null, "entries": [], "entryCount": 0 })" },
		{ "REGN", "{}" },
		{ "NAVI", "{}" },
		{ "CELL",
			R"({ "name": "", "cellFlags": 0, "waterHeight": 0.0, "extraData": {}, "extraDataWithoutNode": [],
			  "interiorLighting": null, "lightingTemplate": null })" },
		{ "REFR", R"({ "base": null, "disabled": false, "loads3D": 0, "afterBaseSwaps": 0 })" },
		{ "ACHR",
			R"({ "base": null, "player": false, "processList": null, "extraData": {}, "processLevel": null, "knownSpells": [],
			  "baseValues": {}, "disabled": false, "loads3D": 0, "resets3D": 0, "skinTintRefreshes": 0 })" },
		{ "WRLD", "{}" },
		{ "LAND", "{}" },
		{ "NAVM", "{}" },
		{ "DIAL", "{}" },
		{ "QUST", "{}" },
		{ "IDLE", "{}" },
		{ "CSTY", "{}" },
		{ "LVSP", R"({ "listFlags": 0, "chanceNone": 0, "chanceGlobal": null, "entries": [], "entryCount": 0 })" },
		{ "ANIO", "{}" },
		{ "EFSH",
			R"({ "fillColor": [0, 0, 0, 0], "fillAlphaPercent": 0.0, "edgeColor": [0, 0, 0, 0], "edgeExponent": 0.0,
			  "edgeAlphaPercent": 0.0, "edgeFullAlphaRatio": 0.0 })" },
		{ "EXPL", "{}" },
		{ "IMGS", "{}" },
		{ "IMAD", "{}" },
		{ "FLST", R"({ "forms": [] })" },
		{ "PERK", R"({ "name": "" })" },
		{ "VTYP", "{}" },
		{ "MATT", "{}" },
		{ "IPDS", "{}" },
		{ "ARMA", R"({ "bipedSlots": [], "race": null, "additionalRaces": [] })" },
		{ "ECZN", R"({ "minLevel": 0, "maxLevel": 0, "location": null })" },
		{ "LCTN", R"({ "name": "", "keywords": [], "parentLocation": null, "unreportedCrimeFaction": null, "musicType": null })" },
		{ "RGDL", "{}" },
		{ "DOBJ", "{}" },
		{ "LGTM", "{}" },
		{ "MUSC", "{}" },
		{ "SMBN", "{}" },
		{ "SMQN", "{}" },
		{ "SMEN", "{}" },
		{ "SHOU", R"({ "name": "" })" },
		{ "EQUP", "{}" },
		{ "OTFT", R"({ "items": [] })" },
		{ "ARTO", "{}" },
		{ "MOVT",
			R"({ "leftWalk": 0.0, "leftRun": 0.0, "rightWalk": 0.0, "rightRun": 0.0, "forwardWalk": 0.0, "forwardRun": 0.0,
			  "backWalk": 0.0, "backRun": 0.0, "rotateInPlaceWalk": 0.0, "rotateInPlaceRun": 0.0,
			  "rotateWhileMovingRun": 0.0 })" },
		{ "SNDR", "{}" },
		{ "CLFM", R"({ "name": "", "color": [0, 0, 0, 0] })" },
	};
	std::set<std::string> known;
	for (unsigned code = 0; code <= std::numeric_limits<RE::FormTypeCode>::max(); ++code) {
		if (const char* signature = gamedata::detail::SignatureText(static_cast<RE::FormType>(code))) {
			known.insert(signature);
		}
	}
	std::set<std::string> tabled;
	for (const auto& row : rows) {
		tabled.insert(row.type);
	}
	EXPECT_EQ(tabled, known) << "every type the host knows has a row";

	for (const auto& row : rows) {
		SCOPED_TRACE(row.type);
		const json given = { { "type", row.type }, { "id", "Skyrim.esm|100" } };
		json expected = given;
		expected.update({ { "deleted", false }, { "formFlags", 0 }, { "overrides", json::array() } });
		expected.update(json::parse(row.fields));
		ASSERT_EQ(LoadError(json::array({ given })), "");
		const auto dumped = gamedata::Dump()["forms"];
		ASSERT_EQ(dumped.size(), 1U);
		// As text: a float written as a whole number would pass as its value.
		EXPECT_EQ(gamedata::JsonText(dumped[0]), gamedata::JsonText(expected)) << "differs by " << json::diff(expected, dumped[0]).dump();
		// Given in full, the defaults load to the same form.
		ASSERT_EQ(LoadError(json::array({ expected })), "");
		EXPECT_EQ(gamedata::JsonText(gamedata::Dump()["forms"][0]), gamedata::JsonText(expected));
	}
}

// Fields set on the running game (the event script's set step) take each
// value as a whole, as a load would give it, and change nothing else.
TEST_F(GameDataTest, SetFieldsGiveEachFieldItsValueAsAWholeAndNothingElse)
{
	struct Case
	{
		const char* id;
		std::vector<json> sets;  // in turn
	};
	const json frost = { { "effect", "Skyrim.esm|13CAB" }, { "magnitude", 12.0 }, { "area", 5 }, { "duration", 2 }, { "cost", 2.5 } };
	const json owned = { { "object", "Skyrim.esm|1397D" }, { "count", 12 }, { "extra", { { "owner", "Skyrim.esm|7" }, { "health", 0.5 } } } };
	// An interior's lighting as the dump writes it, its directions below 0.
	json lighting = json::object();
	for (const char* color : { "ambient", "directional", "fogColorNear", "directionalAmbientXMax", "directionalAmbientXMin",
			 "directionalAmbientYMax", "directionalAmbientYMin", "directionalAmbientZMax", "directionalAmbientZMin", "directionalAmbientSpecular" }) {
		lighting[color] = json::array({ 0, 0, 0, 0 });
	}
	for (const char* distance : { "fogNear", "fogFar", "fogPower", "clipDist" }) {
		lighting[distance] = 0.0;
	}
	lighting["directionalXY"] = -90;
	lighting["directionalZ"] = -2147483647 - 1;
	lighting["inheritanceFlags"] = 0;
	const Case cases[] = {
		{ "Skyrim.esm|1A6C4",
			{ { { "processList", "low" }, { "extraData", { { "levModifier", 2 } } }, { "knownSpells", json::array({ "Skyrim.esm|12FCD" }) },
				  { "baseValues", { { "24", 5 }, { "25", 6 } } }, { "disabled", true }, { "resets3D", 3 } },
				{ { "baseValues", { { "26", 7 } } }, { "knownSpells", json::array({ "Skyrim.esm|12FCC" }) } } } },
		{ "Skyrim.esm|14", { { { "player", false }, { "knownSpells", json::array() }, { "processList", nullptr } } } },
		// The NPCs that share the race's attack data keep sharing it.
		{ "Skyrim.esm|13746", { { { "attackData", json::array({ { { "key", "a" }, { "record", nullptr } } }) } } } },
		{ "Skyrim.esm|7", { { { "healthOffset", 20 }, { "skin", nullptr } } } },
		{ "Skyrim.esm|4B6E0", { { { "base", "Skyrim.esm|1397D" }, { "loads3D", 2 }, { "afterBaseSwaps", 1 } } } },
		// A cell's marks without a node stay when its extra data is set.
		{ "Skyrim.esm|9C81",
			{ { { "extraDataWithoutNode", json::array({ "musicType", "imageSpace" }) } },
				{ { "extraData", { { "acousticSpace", "Skyrim.esm|6CB6E" } } } } } },
		// An inventory entry's extra data: its owner and health.
		{ "Skyrim.esm|10E7B", { { { "inventory", json::array({ owned, nullptr }) } } } },
		// An interior's lighting, whose directions are signed.
		{ "Skyrim.esm|16BD6", { { { "interiorLighting", lighting } } } },
		// An entry count alone counts the list's present block.
		{ "Skyrim.esm|C8FC0", { { { "entryCount", 0 } } } },
		{ "Skyrim.esm|39CFC", { { { "entryCount", 9 }, { "entries", json::array({ { { "form", nullptr }, { "count", 1 }, { "level", 1 } } }) } } } },
		// A magic item's new effect list replaces its effects, none kept in front.
		{ "Skyrim.esm|12FCD", { { { "effects", json::array({ frost, nullptr }) } } } },
		{ "Skyrim.esm|4605A", { { { "effects", json::array({ frost }) } } } },
		{ "Skyrim.esm|A4A14", { { { "effects", json::array() } } } },
		{ "Skyrim.esm|3EADE", { { { "effects", json::array({ nullptr, frost }) } } } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.id);
		platform::ResetGame();
		gamedata::Load(ExampleGame());
		auto expected = gamedata::Dump();
		for (const auto& fields : c.sets) {
			for (auto& f : expected["forms"]) {
				if (f["id"] == c.id) {
					f.update(fields);
				}
			}
			gamedata::SetFields(c.id, fields.dump());
		}
		// Form by form, so that a difference shows the form.
		const auto after = gamedata::Dump();
		ASSERT_EQ(after["forms"].size(), expected["forms"].size());
		for (std::size_t i = 0; i < after["forms"].size(); ++i) {
			EXPECT_EQ(after["forms"][i], expected["forms"][i]);
		}
	}

	const struct
	{
		const char* id;
		const char* fields;
		const char* error;
	} bad[] = {
		{ "Skyrim.esm|7", R"({ "healthOffsett": 1 })", "form Skyrim.esm|7: unknown field 'healthOffsett' for type NPC_" },
		{ "Skyrim.esm|7", R"({ "editorId": "Player" })", "form Skyrim.esm|7: unknown field 'editorId' for type NPC_" },
		{ "Skyrim.esm|1A6C4", R"({ "player": true })", "form Skyrim.esm|1A6C4: player is given to two actors" },
		{ "Skyrim.esm|ABCDEF", "{}", "form Skyrim.esm|ABCDEF: no such form in the game" },
		{ "Skyrim.esm|7", "[1]", "form Skyrim.esm|7: the fields to set must be an object" },
	};
	platform::ResetGame();
	gamedata::Load(ExampleGame());
	for (const auto& b : bad) {
		try {
			gamedata::SetFields(b.id, b.fields);
			ADD_FAILURE() << b.fields << " was set";
		} catch (const gamedata::Error& e) {
			EXPECT_EQ(std::string(e.what()), b.error);
		}
	}
}

// A cell's kinds marked without a node and a leveled list's entry count of
// its own are applied after the form's other fields, so they load the same
// whatever the order, and the dump loads back to itself.
TEST_F(GameDataTest, MarksWithoutANodeAndAnEntryCountOfItsOwnWhateverTheOrder)
{
	const json entry = { { "form", "Skyrim.esm|100" }, { "count", 1 }, { "level", 1 } };
	const json extraData = { "extraData", { { "acousticSpace", "Skyrim.esm|100" } } };
	const json withoutNode = { "extraDataWithoutNode", json::array({ "musicType", "encounterZone" }) };
	const json entries = { "entries", json::array({ entry, entry, entry }) };
	const json entryCount = { "entryCount", 1 };
	std::optional<json> first;
	for (const bool countFirst : { false, true }) {
		SCOPED_TRACE(countFirst ? "the count first" : "the count last");
		const auto fields = [&](json form, const json& a, const json& b) {
			for (const auto* f : countFirst ? std::array{ &b, &a } : std::array{ &a, &b }) {
				form[(*f)[0].get<std::string>()] = (*f)[1];
			}
			return form;
		};
		const json forms = json::array({ { { "type", "ASPC" }, { "id", "Skyrim.esm|100" } },
			fields({ { "type", "CELL" }, { "id", "Skyrim.esm|200" } }, extraData, withoutNode),
			fields({ { "type", "LVLI" }, { "id", "Skyrim.esm|300" } }, entries, entryCount),
			// A count above the block's.
			{ { "type", "LVLN" }, { "id", "Skyrim.esm|400" }, { "entries", json::array({ entry }) }, { "entryCount", 7 } } });
		ASSERT_EQ(LoadError(forms), "");

		const auto& store = Form<RE::TESObjectCELL>(0x200)->extraList;
		for (const auto type : { RE::ExtraDataType::CellMusicType, RE::ExtraDataType::EncounterZone }) {
			EXPECT_TRUE(store.HasType(type));
			EXPECT_EQ(store.GetByType(type), nullptr);
		}
		EXPECT_NE(store.GetByType(RE::ExtraDataType::CellAcousticSpace), nullptr);
		EXPECT_FALSE(store.HasType(RE::ExtraDataType::CellSkyRegion));
		const auto* items = Form<RE::TESLevItem>(0x300);
		EXPECT_EQ(items->numEntries, 1);
		EXPECT_EQ(RE::LeveledEntriesCount(items->entries), 3U);
		EXPECT_EQ(Form<RE::TESLevCharacter>(0x400)->numEntries, 7);
		// The blocks are whole; only the list loaded with a count above its
		// block's breaks the rule a run must keep.
		EXPECT_THAT(FormArrayProblems(), ElementsAre("form 00000400 leveled entries: count word below the entry count"));

		const auto dumped = gamedata::Dump();
		if (first) {
			EXPECT_EQ(dumped, *first);
		}
		first = dumped;
		platform::ResetGame();
		gamedata::Load(dumped);
		EXPECT_EQ(gamedata::Dump(), dumped);
	}
}

TEST_F(GameDataTest, BadMarksWithoutANodeAndEntryCountsEndWithAClearError)
{
	const json zone = { { "type", "ECZN" }, { "id", "Skyrim.esm|100" } };
	auto cell = [&](json fields) {
		json form = { { "type", "CELL" }, { "id", "Skyrim.esm|200" } };
		form.update(fields);
		return json::array({ zone, form });
	};
	auto list = [](json fields) {
		json form = { { "type", "LVLI" }, { "id", "Skyrim.esm|300" } };
		form.update(fields);
		return json::array({ form });
	};
	const json oneEntry = json::array({ { { "form", nullptr }, { "count", 1 }, { "level", 1 } } });
	struct Case
	{
		json forms;
		const char* error;
	};
	const Case cases[] = {
		{ cell({ { "extraDataWithoutNode", json::array({ "waterType" }) } }),
			"form Skyrim.esm|200: extraDataWithoutNode lists 'waterType', which is none of acousticSpace, musicType, skyRegion, imageSpace, "
			"encounterZone" },
		{ cell({ { "extraDataWithoutNode", json::array({ 8 }) } }),
			"form Skyrim.esm|200: extraDataWithoutNode lists 8, which is none of acousticSpace, musicType, skyRegion, imageSpace, encounterZone" },
		{ cell({ { "extraDataWithoutNode", json::array({ "musicType", "musicType" }) } }),
			"form Skyrim.esm|200: extraDataWithoutNode lists musicType twice" },
		{ cell({ { "extraDataWithoutNode", "musicType" } }), "form Skyrim.esm|200: extraDataWithoutNode must be a list of extraData keys" },
		{ cell({ { "extraDataWithoutNode", json::array({ "encounterZone" }) }, { "extraData", { { "encounterZone", "Skyrim.esm|100" } } } }),
			"form Skyrim.esm|200: extraDataWithoutNode lists encounterZone, which extraData gives a node of" },
		{ list({ { "entries", oneEntry }, { "entryCount", 256 } }), "form Skyrim.esm|300: entryCount 256 is out of range" },
		{ list({ { "entries", oneEntry }, { "entryCount", -1 } }), "form Skyrim.esm|300: entryCount must not be negative" },
		{ list({ { "entryCount", 2 }, { "entries", json::array() } }), "form Skyrim.esm|300: entryCount 2 counts entries of a list that has none" },
		{ list({ { "entryCount", 1 } }), "form Skyrim.esm|300: entryCount 1 counts entries of a list that has none" },
	};
	for (const auto& c : cases) {
		EXPECT_EQ(LoadError(c.forms), c.error) << c.forms.dump();
	}
	EXPECT_EQ(LoadError(list({ { "entryCount", 0 } })), "");
}

TEST_F(GameDataTest, SharingARaceMapGivesTheRaceOneWhateverTheOrder)
{
	const json race = { { "type", "RACE" }, { "id", "Skyrim.esm|100" } };
	const json npc = { { "type", "NPC_" }, { "id", "Skyrim.esm|200" }, { "attackData", { { "race", "Skyrim.esm|100" } } } };
	for (const auto& forms : { json::array({ race, npc }), json::array({ npc, race }) }) {
		platform::ResetGame();
		gamedata::Load({ { "plugins", json::array({ { { "name", "Skyrim.esm" } } }) }, { "forms", forms } });
		const auto dumped = gamedata::Dump();
		const json shared = { { "race", "Skyrim.esm|100" } };
		for (const auto& f : dumped["forms"]) {
			EXPECT_EQ(f["attackData"], f["type"] == "RACE" ? json::array() : shared) << f.dump();
		}
	}
}

TEST_F(GameDataTest, BadActorDataEndsWithAClearError)
{
	auto npc = [](json fields) {
		json form = { { "type", "NPC_" }, { "id", "Skyrim.esm|200" } };
		form.update(fields);
		return json::array({ { { "type", "RACE" }, { "id", "Skyrim.esm|100" } }, { { "type", "SPEL" }, { "id", "Skyrim.esm|300" } }, form });
	};
	const json record = { { "event", "a" } };
	struct Case
	{
		json forms;
		const char* fragment;
	};
	const Case cases[] = {
		{ npc({ { "attackData", { { "race", nullptr } } } }), "must name the race whose attack data it shares" },
		{ npc({ { "attackData", { { "race", "Skyrim.esm|300" } } } }), "which is not a RACE" },
		{ npc({ { "attackData", json::array({ { { "key", "a" } }, { { "key", "a" }, { "record", record } } }) } }), "lists the key 'a' twice" },
		{ npc({ { "attackData", json::array({ { { "key", "a" }, { "record", { { "damage", 1 } } } } }) } }), "unknown field 'damage'" },
		{ npc({ { "headParts", json(std::vector<std::nullptr_t>(128, nullptr)) } }), "at most 127 identifiers" },
		{ npc({ { "faceData", json::array({ 1, 2 }) } }), "a list of 19 numbers" },
		{ npc({ { "baseValues", { { "x24", 1 } } } }), "key 'x24' is not an actor-value number" },
		{ npc({ { "baseValues", { { "24", 1 }, { "024", 2 } } } }), "gives actor value 24 twice" },
		{ npc({ { "factions", json::array({ { { "faction", nullptr }, { "rank", 200 } } }) } }), "rank 200 is out of range" },
		{ npc({ { "inventory", json::array({ 3 }) } }), "entries are null or objects" },
		{ npc({ { "spellData", { { "spells", json::array({ "Skyrim.esm|100" }) } } } }), "which is not a SPEL" },
		{ npc({ { "bodyTintColor", json::array({ 1, 2, 3 }) } }), "must be a list of 4 integers" },
		{ json::array({ { { "type", "ACHR" }, { "id", "Skyrim.esm|14" }, { "processLevel", 4 } } }), "must be 0 (high) to 3 or null" },
		{ json::array({ { { "type", "SPEL" }, { "id", "Skyrim.esm|300" } },
			  { { "type", "ACHR" }, { "id", "Skyrim.esm|14" }, { "knownSpells", json::array({ "Skyrim.esm|300", "Skyrim.esm|300" }) } } }),
			"none or given twice" },
		{ json::array({ { { "type", "HDPT" }, { "id", "Skyrim.esm|12" }, { "kind", "beard" } } }), "must be misc, face, eyes" },
	};
	for (const auto& c : cases) {
		EXPECT_THAT(LoadError(c.forms), HasSubstr(c.fragment)) << c.forms.dump();
	}
}

// A list field given a value of another kind is refused as not a list, with
// the message of that field: no value is read from the wrong kind first.
TEST_F(GameDataTest, AListFieldOfAnotherKindSaysItMustBeAList)
{
	struct Case
	{
		const char* type;
		std::vector<const char*> path;  // the field, under the objects that hold it
		const char* what;
	};
	const Case cases[] = {
		{ "NPC_", { "inventory" }, "inventory must be a list of entries" },
		{ "COBJ", { "requiredItems" }, "requiredItems must be a list of entries" },
		{ "NPC_", { "keywords" }, "keywords must be a list of identifiers" },
		{ "FLST", { "forms" }, "forms must be a list of identifiers" },
		{ "NPC_", { "headParts" }, "headParts must be a list of at most 127 identifiers" },
		{ "NPC_", { "spellData", "spells" }, "spells must be a list of at most 4294967295 identifiers" },
		{ "LVLI", { "entries" }, "entries must be a list of at most 255 entries" },
		{ "ARMO", { "alternateTexturesMale" }, "alternateTexturesMale must be a list" },
		{ "NPC_", { "bodyTintColor" }, "bodyTintColor must be a list of 4 integers" },
		{ "NPC_", { "faceData" }, "faceData must be null or a list of 19 numbers" },
	};
	const json wrongKinds[] = { "Skyrim.esm|1397F", json::object(), 3, true };
	for (const auto& c : cases) {
		for (const auto& wrong : wrongKinds) {
			json value = wrong;
			for (auto key = c.path.rbegin(); key + 1 != c.path.rend(); ++key) {
				value = { { *key, value } };
			}
			const json form = { { "type", c.type }, { "id", "Skyrim.esm|200" }, { c.path.front(), value } };
			EXPECT_EQ(LoadError(json::array({ form })), std::string("form Skyrim.esm|200: ") + c.what) << form.dump();
		}
	}
}

// The loader reads the text as it stands: keys in any order, escapes, a
// byte-order mark; what it cannot take ends with one line that names the form,
// the field and, for text that is no JSON, the line and column.
namespace
{
	// The error of loading the text; empty when it loads.
	std::string TextError(const std::string& text)
	{
		platform::ResetGame();
		try {
			gamedata::LoadText(text);
		} catch (const gamedata::Error& e) {
			return e.what();
		}
		return "";
	}

	const std::string kPlugins = R"("plugins": [ { "name": "Skyrim.esm" } ])";
	const std::string kKeyword = R"({ "type": "KYWD", "id": "Skyrim.esm|10", "editorId": "WeapMaterialIron" })";
}

TEST_F(GameDataTest, TheSameGameWhateverTheOrderOfKeysAndTheEscapesOfTexts)
{
	const std::string plain = "{ " + kPlugins + R"(, "forms": [ )" + kKeyword + R"(,
		{ "type": "AMMO", "id": "Skyrim.esm|20", "editorId": "IronArrow", "name": "Iron Arrow", "damage": 8,
		  "keywords": [ "Skyrim.esm|10" ], "model": "Arrows\\Iron.nif" } ] })";
	ASSERT_EQ(TextError(plain), "");
	const auto expected = gamedata::Dump();
	const std::string variants[] = {
		// Forms before the plugins, fields before the type and id, fields out of the dump's order.
		R"({ "forms": [ )" + kKeyword + R"(, { "damage": 8, "keywords": [ "Skyrim.esm|10" ], "model": "Arrows\\Iron.nif",
		  "name": "Iron Arrow", "editorId": "IronArrow", "id": "Skyrim.esm|20", "type": "AMMO" } ], )" + kPlugins + " }",
		// Escaped keys and texts, and a byte-order mark before the text.
		"\xEF\xBB\xBF{ " + kPlugins + R"(, "forms": [ )" + kKeyword + R"(,
		{ "t\u0079pe": "AMMO", "id": "Skyrim.esm|\u0032\u0030", "editorId": "IronArrow", "n\u0061me": "Iron\u0020Arrow",
		  "damage": 8, "keywords": [ "Skyrim.esm|10" ], "model": "Arrows\u005cIron.nif" } ] })",
	};
	for (const auto& text : variants) {
		EXPECT_EQ(TextError(text), "") << text;
		EXPECT_EQ(gamedata::Dump(), expected) << text;
	}
}

TEST_F(GameDataTest, BadTextEndsWithOneLineThatSaysWhereAndWhat)
{
	auto game = [](const std::string& forms) { return "{ " + kPlugins + R"(, "forms": [ )" + forms + " ] }"; };
	struct Case
	{
		std::string text;
		const char* fragment;
	};
	const Case cases[] = {
		// Keys given twice, at every level.
		{ game(R"({ "type": "KYWD", "id": "Skyrim.esm|10", "id": "Skyrim.esm|11" })"), "form Skyrim.esm|10: field 'id' is given twice" },
		{ game(R"({ "type": "AMMO", "id": "Skyrim.esm|20", "damage": 1, "damage": 2 })"), "form Skyrim.esm|20: field 'damage' is given twice" },
		{ game(R"({ "type": "LVLI", "id": "Skyrim.esm|30", "entries": [ { "form": null, "count": 1, "count": 2 } ] })"),
			"form Skyrim.esm|30: field 'count' is given twice in entries" },
		{ R"({ "plugins": [ { "name": "Skyrim.esm", "light": true, "light": false } ] })", "field 'light' is given twice for plugin Skyrim.esm" },
		{ "{ " + kPlugins + ", " + kPlugins + " }", "field 'plugins' is given twice at the top level" },
		// What no identifier could name, and a keyword list's entry that names none.
		{ R"({ "plugins": [ { "name": "A|B.esp" } ] })", "plugin A|B.esp: a plugin name cannot hold '|'" },
		{ game(R"({ "type": "AMMO", "id": "Skyrim.esm|20", "keywords": [ null ] })"), "form Skyrim.esm|20: keywords lists null, which names no keyword" },
		// Text that is no JSON: where it stands, and in which form and field.
		{ game(R"({ "type": "AMMO", "id": "Skyrim.esm|20",
			"damage": 1.5.3 })"),
			"not valid JSON: line 2, column 14, form Skyrim.esm|20, field damage: " },
		{ game(kKeyword + R"(, { "type": "AMMO", "id": "Skyrim.esm|20", "keywords": [ "Skyrim.esm|10" "Skyrim.esm|11" ] })"),
			"form Skyrim.esm|20, field keywords: " },
		{ game(kKeyword) + " [ ]", "not valid JSON: line 1, column " },
		{ game(R"({ "type": "KYWD", "id": "Skyrim.esm|10", "editorId": "\ud800" })"), "form Skyrim.esm|10, field editorId: " },
		{ "{ \"plugins\": [ { \"name\": \"Skyrim\xff.esm\" } ] }", "not valid JSON: " },
		{ "", "not valid JSON: " },
		// Numbers an integer field cannot hold.
		{ game(R"({ "type": "KYWD", "id": "Skyrim.esm|10", "formFlags": 1.0 })"), "formFlags must be an integer" },
		{ game(R"({ "type": "KYWD", "id": "Skyrim.esm|10", "formFlags": 18446744073709551616 })"), "formFlags 18446744073709551616 is out of range" },
		{ game(R"({ "type": "KYWD", "id": "Skyrim.esm|10", "formFlags": -1 })"), "formFlags must not be negative" },
		// A FormID without a plugin names a form made at run time, which no plugin overrides.
		{ game(R"({ "type": "KYWD", "id": "FF000801", "overrides": [ "Skyrim.esm" ] })"),
			"form FF000801: a form made at run time belongs to no plugin, so no plugin overrides it" },
		{ game(R"({ "type": "KYWD", "id": "00000801" })"),
			"form 00000801: '00000801' is neither a Plugin.esp|1A2B identifier nor the FormID of a form made at run time (FF000801)" },
		{ game(R"({ "type": "KYWD", "id": "FF0801" })"), "'FF0801' is neither a Plugin.esp|1A2B identifier" },
		{ game(R"({ "type": "KYWD", "id": "FF00080G" })"), "'FF00080G' is neither a Plugin.esp|1A2B identifier" },
		{ game(R"({ "type": "NPC_", "id": "Skyrim.esm|20", "class": "FE000801" })"), "'FE000801' is neither a Plugin.esp|1A2B identifier" },
		{ game(R"({ "type": "NPC_", "id": "Skyrim.esm|20", "class": "FF000801" })"), "class names FF000801, which is not in the game data" },
	};
	for (const auto& c : cases) {
		EXPECT_THAT(TextError(c.text), HasSubstr(c.fragment)) << c.text;
	}
	// Zero written with a sign is still zero.
	EXPECT_EQ(TextError(game(R"({ "type": "KYWD", "id": "Skyrim.esm|10", "formFlags": -0 })")), "");
}

// The game data names a form by its plugin, in any letter case, `|` and the
// local ID in hexadecimal digits and nothing else: the other spellings config
// files take (0x, blanks, a load-order prefix) are refused here.
TEST_F(GameDataTest, AFormIsNamedByPluginAndLocalIDInHexadecimalDigitsOnly)
{
	const std::string plugins = R"("plugins": [ { "name": "Skyrim.esm" }, { "name": "Light.esl", "light": true } ])";
	const auto game = [&](const std::string& id) { return "{ " + plugins + R"(, "forms": [ { "type": "KYWD", "id": ")" + id + R"(" } ] })"; };
	struct Case
	{
		const char* id;
		RE::FormID formID;     // when the spelling is taken
		const char* fragment;  // of the error when it is refused
	};
	const Case cases[] = {
		{ "Skyrim.esm|5", 0x00000005, nullptr },
		{ "skyrim.ESM|5", 0x00000005, nullptr },
		{ "Skyrim.esm|00000a", 0x0000000A, nullptr },
		{ "Skyrim.esm|FFFFFF", 0x00FFFFFF, nullptr },
		{ "Light.esl|805", 0xFE000805, nullptr },
		{ "Skyrim.esm|0x5", 0, "has no hexadecimal local ID" },
		{ "Skyrim.esm| 5", 0, "has no hexadecimal local ID" },
		{ "Skyrim.esm|5 ", 0, "has no hexadecimal local ID" },
		{ "Skyrim.esm|", 0, "has no hexadecimal local ID" },
		{ "Skyrim.esm |5", 0, "plugin Skyrim.esm  is not listed" },
		{ "Skyrim.esm|1000005", 0, "is beyond 0xFFFFFF" },
		{ "Light.esl|FE000005", 0, "is beyond 0xFFF of a light plugin" },
		{ "WeapMaterialIron", 0, "is neither a Plugin.esp|1A2B identifier" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.id);
		const auto error = TextError(game(c.id));
		if (c.fragment) {
			EXPECT_THAT(error, HasSubstr(c.fragment));
			continue;
		}
		ASSERT_EQ(error, "");
		const auto* form = RE::FindFormByFormID(c.formID);
		EXPECT_TRUE(form && form->Is(RE::FormType::Keyword));
	}
}

// Every file the host reads stops at its kind's bound, whether its size is
// known before the read (a regular file) or not (a device that never ends):
// one line that names the file and the bound. A bound of 1 KiB stands for the
// real ones, which take gigabytes to pass.
TEST_F(GameDataTest, AFileLargerThanItsKindsBoundIsRefused)
{
	const gamedata::FileKind kind{ "the test file", 1024 };
	const auto atBound = game_ / "at-bound.json";
	const auto pastBound = game_ / "past-bound.json";
	WriteGameFile("at-bound.json", R"({ "plugins": [], "forms": [] })" + std::string(1024 - 30, ' '));
	WriteGameFile("past-bound.json", std::string(1025, ' '));
	std::vector<std::filesystem::path> refused{ pastBound };
	if (const auto device = EndlessDevice()) {
		refused.push_back(game_ / "endless.json");
		std::filesystem::create_symlink(*device, refused.back());
	}
	for (const auto& file : refused) {
		SCOPED_TRACE(file.string());
		const std::string line = "the test file " + file.string() + " is larger than 1 KiB";
		platform::ResetGame();
		// The device's zero bytes are no JSON from the first: the game data's own test.
		if (file == pastBound) {
			try {
				gamedata::LoadFile(file, kind);
				ADD_FAILURE() << "loaded";
			} catch (const gamedata::Error& e) {
				EXPECT_EQ(e.what(), line);
			}
		}
		try {
			gamedata::ReadFile(file, kind);
			ADD_FAILURE() << "read";
		} catch (const gamedata::Error& e) {
			EXPECT_EQ(e.what(), line);
		}
	}
	platform::ResetGame();
	EXPECT_NO_THROW(gamedata::LoadFile(atBound, kind));
	EXPECT_EQ(gamedata::ReadFile(atBound, kind).size(), 1024U);
}

// Game data whose first bytes begin no JSON is refused on its first block,
// as the parser refuses it: a device that never ends (zero bytes) at once,
// not at the bound of gigabytes, and a large file without reading the rest.
// White space alone decides nothing.
TEST_F(GameDataTest, GameDataThatCannotBeginJsonIsRefusedOnItsFirstBlock)
{
	const std::string padding(100 << 10, ' ');
	WriteGameFile("comment.json", "// the game\n{ " + kPlugins + R"(, "forms": [] })" + padding);
	WriteGameFile("spaces.json", padding + "x");
	std::vector<std::string> names{ "comment.json", "spaces.json" };
	if (const auto device = EndlessDevice()) {
		std::filesystem::create_symlink(*device, game_ / "endless.json");
		names.emplace_back("endless.json");
	}
	for (const auto& name : names) {
		SCOPED_TRACE(name);
		const auto file = game_ / name;
		platform::ResetGame();
		try {
			gamedata::LoadFile(file);
			ADD_FAILURE() << "loaded";
		} catch (const gamedata::Error& e) {
			EXPECT_THAT(e.what(), StartsWith(file.string() + ": not valid JSON: line 1, column "));
		}
	}
	// Text that can begin JSON is read whole, past the first block.
	WriteGameFile("late.json", "{ " + kPlugins + R"(, "forms": [] })" + padding + "x");
	platform::ResetGame();
	try {
		gamedata::LoadFile(game_ / "late.json");
		ADD_FAILURE() << "loaded";
	} catch (const gamedata::Error& e) {
		EXPECT_THAT(e.what(), HasSubstr(": not valid JSON: "));
	}
}

// Forms made at run time, in the game data by their FormIDs, are made as the
// game made them: in no plugin, no type's list and no editor-ID lookup. The
// forms made afterwards take FormIDs no loaded form holds, and the dump
// writes them all and loads back to itself.
TEST_F(GameDataTest, FormsMadeAtRunTimeLoadWithTheirFormIDsAndTheDumpLoadsBack)
{
	ASSERT_EQ(TextError("{ " + kPlugins + R"(, "forms": [
		{ "type": "CLAS", "id": "Skyrim.esm|300", "name": "Warrior", "attributeWeights": [ 5, 0, 5 ] },
		{ "type": "NPC_", "id": "Skyrim.esm|1000", "class": "FF000900" },
		{ "type": "CLAS", "id": "FF000900", "name": "Warrior", "attributeWeights": [ 0, 0, 0 ], "overrides": [] },
		{ "type": "KYWD", "id": "ff000800", "editorId": "Tarnwick_RandomVisualStyleAssigned" } ] })"),
		"");
	auto* copy = Form<RE::TESClass>(0xFF000900);
	ASSERT_NE(copy, nullptr);
	EXPECT_TRUE(copy->sourceFiles.empty());
	EXPECT_EQ(Form<RE::TESNPC>(0x1000)->npcClass, copy);
	const auto& classes = RE::FormRegistryFormsOfType(*RE::FormRegistryInstance(), RE::FormType::Class);
	EXPECT_THAT(std::vector<RE::GameForm*>(classes.begin(), classes.end()), ElementsAre(Form<RE::TESClass>(0x300)));
	EXPECT_STREQ(RE::FormEditorIDText(RE::FindFormByFormID(0xFF000800)), "Tarnwick_RandomVisualStyleAssigned");
	EXPECT_EQ(RE::FindFormByEditorID("Tarnwick_RandomVisualStyleAssigned"), nullptr);

	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword)->formID, 0xFF000901U);
	RE::CreateFormOfType(RE::FormType::Class)->formFlags = 8;
	const auto dumped = gamedata::Dump();
	std::vector<std::string> ids;
	for (const auto& f : dumped["forms"]) {
		ids.push_back(f["id"]);
	}
	EXPECT_THAT(ids, ElementsAre("Skyrim.esm|300", "Skyrim.esm|1000", "FF000900", "FF000800", "FF000901", "FF000902"));
	EXPECT_EQ(dumped["forms"][1]["class"], "FF000900");
	EXPECT_EQ(dumped["forms"][2]["attributeWeights"], json({ 0, 0, 0 }));
	EXPECT_EQ(dumped["forms"][5]["formFlags"], 8);
	platform::ResetGame();
	gamedata::Load(dumped);
	EXPECT_EQ(gamedata::Dump(), dumped);
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword)->formID, 0xFF000903U);

	// The reset starts the count again; past the last FormID it starts again
	// at the first, past the ones held.
	platform::ResetGame();
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword)->formID, 0xFF000800U);
	ASSERT_EQ(TextError("{ " + kPlugins + R"(, "forms": [ { "type": "KYWD", "id": "FF000800" }, { "type": "KYWD", "id": "FFFFFFFF" } ] })"), "");
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword)->formID, 0xFF000801U);
}

// When forms hold every run-time FormID, the game makes no form: the call
// gives null at once (a copy of a class too), and a FormID a deleted form
// gave back is taken again. A range of three stands for the game's.
TEST_F(GameDataTest, NoFormIsMadeWhenFormsHoldEveryRuntimeFormID)
{
	platform::ResetGame();
	platform::SetLastRuntimeID(0xFF000802);
	gamedata::LoadText("{ " + kPlugins + R"(, "forms": [ { "type": "CLAS", "id": "Skyrim.esm|300" },
		{ "type": "KYWD", "id": "FF000800" }, { "type": "KYWD", "id": "FF000802" }, { "type": "KYWD", "id": "FFFFFFFF" } ] })");
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword)->formID, 0xFF000801U);
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword), nullptr);
	EXPECT_EQ(CloneClass(Form<RE::TESClass>(0x300)), nullptr);
	ASSERT_TRUE(platform::DeleteForm(0xFF000800, false));
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword)->formID, 0xFF000800U);
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword), nullptr);
	// A reset gives the whole range back.
	platform::ResetGame();
	ASSERT_EQ(TextError("{ " + kPlugins + R"(, "forms": [ { "type": "KYWD", "id": "FF000803" } ] })"), "");
	EXPECT_EQ(RE::CreateFormOfType(RE::FormType::Keyword)->formID, 0xFF000804U);
}

// A float field reads a number as the float nearest to it (of two as near,
// the even one), from the number's own text, and refuses only one that rounds
// to infinity; the dump writes each float so that it reads back as itself.
TEST_F(GameDataTest, AFloatReadsAsTheNearestFloatAndItsDumpReadsBackTheSame)
{
	constexpr float kMax = std::numeric_limits<float>::max();
	constexpr float kMin = std::numeric_limits<float>::min();
	constexpr float kTiny = std::numeric_limits<float>::denorm_min();
	struct Case
	{
		const char* number;
		std::optional<float> read;  // none: refused
		const char* written = "";   // as the dump writes it
	};
	const Case cases[] = {
		{ "3.4028234663852886e38", kMax, "3.4028235e+38" },
		{ "-3.4028234663852886e38", -kMax, "-3.4028235e+38" },
		// The largest float's shortest form, beyond it as a double.
		{ "3.4028235e38", kMax, "3.4028235e+38" },
		{ "-3.4028235e+38", -kMax, "-3.4028235e+38" },
		// Just short of halfway to 2^128, though the double nearest to it is
		// that halfway, which would round on to infinity.
		{ "3.4028235677973366e38", kMax, "3.4028235e+38" },
		{ "-3.40282356779733661637539395458142568447e38", -kMax, "-3.4028235e+38" },
		// Halfway exactly: the even one is infinity.
		{ "340282356779733661637539395458142568448", std::nullopt },
		{ "3.4028236e38", std::nullopt },
		{ "-1e39", std::nullopt },
		{ "1e400", std::nullopt },  // beyond a double too
		{ "1.17549435e-38", kMin, "1.1754944e-38" },
		{ "-1.1754943508222875e-38", -kMin, "-1.1754944e-38" },
		{ "1e-45", kTiny, "1e-45" },
		{ "1.401298464324817e-45", kTiny, "1e-45" },
		{ "-1.4e-45", -kTiny, "-1e-45" },
		// Halfway to the smallest subnormal, 2^-150 = 7.0064923216240853546e-46:
		// just past it the smallest subnormal (the double nearest to it is the
		// halfway, which would round to 0); at it and short of it zero, of
		// the number's sign.
		{ "7.006492321624086e-46", kTiny, "1e-45" },
		{ "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46", 0.0F, "0.0" },
		{ "7.006492321624085e-46", 0.0F, "0.0" },
		{ "-1e-46", -0.0F, "-0.0" },
		{ "1e-99999999999999999999", 0.0F, "0.0" },
		{ "0.1", 0.1F, "0.1" },
		// The shortest text of the float 0x15AE43FD, whose nearest double
		// rounds to the float beside it: of all floats, only it and its
		// negative are written so.
		{ "7.038531e-26", std::bit_cast<float>(0x15AE43FDU), "7.038531e-26" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.number);
		const std::string text = "{ " + kPlugins + R"(, "forms": [ { "type": "AMMO", "id": "Skyrim.esm|20", "damage": )" + c.number + " } ] }";
		if (!c.read) {
			EXPECT_EQ(TextError(text), fmt::format("form Skyrim.esm|20: damage {} is beyond the range of a float", c.number));
			continue;
		}
		const auto error = TextError(text);
		EXPECT_EQ(error, "");
		if (!error.empty()) {
			continue;
		}
		EXPECT_EQ(std::bit_cast<std::uint32_t>(Form<RE::TESAmmo>(0x20)->data.damage), std::bit_cast<std::uint32_t>(*c.read));
		const std::string dumped = gamedata::JsonText(gamedata::Dump(), 2);
		EXPECT_THAT(dumped, HasSubstr(fmt::format("\"damage\": {},", c.written)));
		EXPECT_EQ(TextError(dumped), "");
		EXPECT_EQ(std::bit_cast<std::uint32_t>(Form<RE::TESAmmo>(0x20)->data.damage), std::bit_cast<std::uint32_t>(*c.read));
	}
}

TEST_F(GameDataTest, ADumpFileHoldsTextsThatAreNoUTF8AsReplacementCharactersAndLoadsBack)
{
	// A config file in another encoding can give a form such a name.
	ASSERT_EQ(TextError("{ " + kPlugins + R"(, "forms": [ { "type": "AMMO", "id": "Skyrim.esm|20", "name": "Iron Arrow" } ] })"), "");
	Form<RE::TESAmmo>(0x20)->fullName = "\xC9p\xE9" "e";
	const auto file = MakeTempDir("gamedata-dump") / "dump.json";
	gamedata::DumpFile(file);
	platform::ResetGame();
	gamedata::LoadFile(file);
	EXPECT_STREQ(Form<RE::TESAmmo>(0x20)->fullName.c_str(), "\xEF\xBF\xBDp\xEF\xBF\xBD" "e");
	std::filesystem::remove_all(file.parent_path());
}
// A float that is not finite has no JSON number: every writer stops with an
// error that names the form and the field, and the file that stood at the
// dump's path stays as it was.
TEST_F(GameDataTest, AValueJsonCannotHoldIsWrittenNowhere)
{
	const struct
	{
		void (*give)();
		const char* message;
	} rows[] = {
		{ [] { RE::FindFormByFormID(0x20)->As<RE::TESAmmo>()->data.damage = std::numeric_limits<float>::infinity(); },
			"form Skyrim.esm|20: field damage holds inf, a number JSON cannot hold" },
		{ [] { RE::FindFormByFormID(0x30)->As<RE::SpellItem>()->effects[0]->effectItem.magnitude = std::numeric_limits<float>::quiet_NaN(); },
			"form Skyrim.esm|30: field effects holds nan, a number JSON cannot hold" },
	};
	const auto folder = MakeTempDir("gamedata-unwritable");
	for (const auto& row : rows) {
		SCOPED_TRACE(row.message);
		ASSERT_EQ(TextError("{ " + kPlugins + R"(, "forms": [ { "type": "AMMO", "id": "Skyrim.esm|20", "damage": 8 },
			{ "type": "MGEF", "id": "Skyrim.esm|31" }, { "type": "SPEL", "id": "Skyrim.esm|30", "effects": [ { "effect": "Skyrim.esm|31", "magnitude": 5 } ] } ] })"),
			"");
		row.give();
		const auto file = folder / "dump.json";
		WriteText(file, "an older dump");
		for (const auto& write : std::initializer_list<std::function<void()>>{ [] { gamedata::Dump(); }, [&] { gamedata::DumpFile(file); } }) {
			try {
				write();
				ADD_FAILURE() << "written";
			} catch (const gamedata::UnwritableValue& e) {
				EXPECT_EQ(std::string(e.what()), row.message);
			}
		}
		// The file that stood there stays, and nothing beside it.
		EXPECT_EQ(ReadText(file), "an older dump");
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
	}
	std::filesystem::remove_all(folder);
}
}
}
