#include <gtest/gtest.h>

#include "RE/Forms.h"
#include "platform/game.h"
#include "support/game_fixture.h"
#include "utility/parsing/actor_values.h"
#include "utility/selecting/identifiers.h"

using namespace testing_support;

namespace
{
	class IdentifierTest : public GameTest
	{
	protected:
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			Plugin("Update.esm");
			Plugin("Known.esp", false, false);
			Plugin("Light.esp", true);
			Plugin("Light2.esp", true);
			Plugin("Light3.esp", true);
			Plugin("Light4.esp", true);  // light index 3
			Plugin("A.esp");
			keyword_ = Add<RE::BGSKeyword>("Skyrim.esm", 0x12EB7, "WeapMaterialIron");
			lightForm_ = Add<RE::BGSKeyword>("Light4.esp", 0x801, "LightKeyword");
			aForm_ = Add<RE::TESAmmo>("A.esp", 0x800, "ArrowA");
		}
		RE::BGSKeyword* keyword_ = nullptr;
		RE::BGSKeyword* lightForm_ = nullptr;
		RE::TESAmmo* aForm_ = nullptr;
	};
}

TEST_F(IdentifierTest, ResolvesBothIdentifierForms)
{
	struct Case
	{
		const char* identifier;
		RE::GameForm* expected;
	};
	const Case cases[] = {
		{ "Skyrim.esm|12EB7", keyword_ },
		{ "skyrim.ESM|00012eb7", keyword_ },
		{ "Skyrim.esm| 12EB7", keyword_ },
		{ "Skyrim.esm|0x12EB7", keyword_ },
		{ "Skyrim.esm|12EB7 old", keyword_ },
		{ "Skyrim.esm|FF012EB7", keyword_ },
		{ "Light4.esp|FFF801", lightForm_ },
		{ "A.esp|800|x", aForm_ },
		{ "WeapMaterialIron", keyword_ },
		{ "weapmaterialiron", keyword_ },
		{ "Skyrim.esm|", nullptr },
		{ "Skyrim.esm|xyz", nullptr },
		{ "Skyrim.esm|1000012EB7", nullptr },
		{ "Skyrim.esm |12EB7", nullptr },
		{ "|800", nullptr },
		{ "Known.esp|800", nullptr },
		{ "Missing.esp|800", nullptr },
		{ "", nullptr },
		// Ammunition keeps no editor ID of its own, so it is not in the editor-ID map.
		{ "ArrowA", nullptr },
	};
	for (const auto& c : cases) {
		EXPECT_EQ(ResolveIdentifierToForm(c.identifier), c.expected) << c.identifier;
	}
}

TEST_F(IdentifierTest, EditorIDLookupNeedsTheGamesMap)
{
	platform::SetEditorIDMapReady(false);
	EXPECT_EQ(ResolveIdentifierToForm("WeapMaterialIron"), nullptr);
}

TEST_F(IdentifierTest, BuildsFormIDsAndWarns)
{
	EXPECT_EQ(BuildFormIDFromIdentifier("Skyrim.esm|12EB7"), keyword_->formID);
	EXPECT_EQ(BuildFormIDFromIdentifier("Light4.esp|FFF801"), 0xFE003801U);
	EXPECT_EQ(BuildFormIDFromIdentifier("A.esp|800"), aForm_->formID);
	EXPECT_EQ(BuildFormIDFromIdentifier("WeapMaterialIron"), 0U);
	EXPECT_EQ(BuildFormIDFromIdentifier("Missing.esp|xyz"), 0U);
	EXPECT_EQ(BuildFormIDFromIdentifier("Known.esp|800"), 0U);
	EXPECT_EQ(BuildFormIDFromIdentifier("Skyrim.esm|1000012EB7"), 0U);
}

TEST_F(IdentifierTest, PluginTestIgnoresCaseOnly)
{
	EXPECT_TRUE(IsPluginLoaded("skyrim.esm"));
	EXPECT_TRUE(IsPluginLoaded("LIGHT.ESP"));
	EXPECT_FALSE(IsPluginLoaded("Skyrim.esm "));
	EXPECT_FALSE(IsPluginLoaded("Skyrim"));
	EXPECT_FALSE(IsPluginLoaded("Known.esp"));
}

TEST_F(IdentifierTest, EditorIDComesFromTheGameOrTheProvider)
{
	EXPECT_EQ(EditorIDOfForm(keyword_), "WeapMaterialIron");
	EXPECT_EQ(EditorIDOfForm(aForm_), "");
	// The provider is looked up once: loading it later changes nothing.
	platform::LoadEditorIDProviderModule();
	EXPECT_EQ(EditorIDOfForm(aForm_), "");
	ResetEditorIDProvider();
	EXPECT_EQ(EditorIDOfForm(aForm_), "ArrowA");
	EXPECT_EQ(EditorIDOfForm(keyword_), "WeapMaterialIron");
}

TEST(ActorValueTest, NamesMapToTheGamesNumbers)
{
	const std::pair<const char*, int> cases[] = {
		{ "onehanded", 6 }, { "health", 24 }, { "reflectdamage", 163 }, { "nightvision", 55 }, { "variable10", 77 },
		{ "null", -1 }, { "OneHanded", -1 }, { " onehanded", -1 }, { "one handed", -1 }, { "", -1 },
	};
	for (const auto& [name, value] : cases) {
		EXPECT_EQ(ActorValueFromName(name), value) << name;
	}
}
