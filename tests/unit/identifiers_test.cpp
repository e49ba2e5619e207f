/*
 * Checks how text identifiers become forms and form IDs, how plugin names and editor IDs are
 * looked up, and how actor value names map to numbers. The fixture builds a small load order with
 * three forms, and the identifier tests query it through free functions. Those functions depend on
 * state outside the fixture object: the open plugin name index, the readiness of the editor ID map
 * and the remembered provider. Tests that change such state do so in a set order, between the
 * calls they compare.
 */
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "RE/Forms.h"
#include "main/log.h"
#include "platform/game.h"
#include "support/game_fixture.h"
#include "utility/parsing/actor_values.h"
#include "utility/selecting/identifiers.h"

namespace unit_identifiers_test
{
namespace
{

using namespace testing_support;

namespace
{
	class IdentifierTest : public GameTest
	{
	protected:
		// The order of the Plugin calls matters, because it gives the plugins their indexes.
		// Update.esm comes second, so its forms start at 0x01000000, the value IDPartBoundaries
		// spells out.
		void SetUp() override
		{
			GameTest::SetUp();
			Plugin("Skyrim.esm");
			Plugin("Update.esm");
			// Registered, yet expected to count as not loaded: the tests want null, 0 and false
			// for it, just as for a name that was never added.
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
	// The part after the bar is read as hex up to the first character that doesn't fit, so "12EB7
	// old" gives 12EB7 and "800|x" gives 800. Masking then drops the plugin's index digits:
	// FF012EB7 becomes 012EB7 in a full plugin, and FFF801 becomes 801 in a light one. A value
	// over 32 bits is rejected, not cut down.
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
	// The same with the plugin names indexed, as while the patchers run.
	for (const bool indexed : { false, true }) {
		// Declared inside the loop so that the first pass runs with no index and the second keeps
		// one open until all its cases are done.
		std::optional<PluginNamesScope> scope;
		if (indexed) {
			scope.emplace();
		}
		for (const auto& c : cases) {
			EXPECT_EQ(ResolveIdentifierToForm(c.identifier), c.expected) << c.identifier << (indexed ? " (indexed)" : "");
		}
	}
}

// Edges of the ID part: up to 32 bits are read, then masked to the plugin's
// local range; "0x" without a digit after it reads as the number 0.
TEST_F(IdentifierTest, IDPartBoundaries)
{
	InitializeLog();
	// These forms sit on the ends of the local ranges, so a masked ID has something to resolve to:
	// FFFFFF and 0 in full plugins, FFF in a light one.
	auto* top = Add<RE::BGSKeyword>("Skyrim.esm", 0xFFFFFF, "Top");
	auto* updateZero = Add<RE::BGSKeyword>("Update.esm", 0, "UpdateZero");
	auto* lightTop = Add<RE::BGSKeyword>("Light.esp", 0xFFF, "LightTop");
	struct Case
	{
		const char* identifier;
		RE::GameForm* resolved;
		std::uint32_t formID;  // 0 with the warning line when unreadable
	};
	const Case cases[] = {
		{ "Skyrim.esm|FFFFFFFF", top, 0x00FFFFFF },
		{ "Skyrim.esm|-1", top, 0x00FFFFFF },
		{ "Skyrim.esm|100000000", nullptr, 0 },
		{ "Light.esp|FFFFFFFF", lightTop, 0xFE000FFF },
		{ "Update.esm|0x", updateZero, 0x01000000 },
		{ "Update.esm|0xg1", updateZero, 0x01000000 },
		{ "Update.esm|0x1", nullptr, 0x01000001 },
		{ "Update.esm|x1", nullptr, 0 },
	};
	for (const auto& c : cases) {
		EXPECT_EQ(ResolveIdentifierToForm(c.identifier), c.resolved) << c.identifier;
		// The ID is built without needing a form behind it: "Update.esm|0x1" resolves to null but
		// still gives 0x01000001 and no warning.
		EXPECT_EQ(BuildFormIDFromIdentifier(c.identifier), c.formID) << c.identifier;
		const auto messages = LogMessages();
		const bool warned = std::find(messages.begin(), messages.end(), std::string("Invalid identifier format: ") + c.identifier) != messages.end();
		EXPECT_EQ(warned, c.formID == 0) << c.identifier;
	}
}

TEST_F(IdentifierTest, EditorIDLookupNeedsTheGamesMap)
{
	// The keyword exists from SetUp, so null here comes from the map's state and not from a
	// missing form.
	platform::SetEditorIDMapReady(false);
	EXPECT_EQ(ResolveIdentifierToForm("WeapMaterialIron"), nullptr);
}

TEST_F(IdentifierTest, BuildsFormIDsAndWarns)
{
	EXPECT_EQ(BuildFormIDFromIdentifier("Skyrim.esm|12EB7"), keyword_->formID);
	// Light index 3 is shifted up by 12 bits and joined to the local ID: 0xFE000000 + 0x3000 +
	// 0x801.
	EXPECT_EQ(BuildFormIDFromIdentifier("Light4.esp|FFF801"), 0xFE003801U);
	EXPECT_EQ(BuildFormIDFromIdentifier("A.esp|800"), aForm_->formID);
	// An editor ID has no plugin part to build from, so it gives 0 here even though
	// ResolveIdentifierToForm finds the form.
	EXPECT_EQ(BuildFormIDFromIdentifier("WeapMaterialIron"), 0U);
	EXPECT_EQ(BuildFormIDFromIdentifier("Missing.esp|xyz"), 0U);
	EXPECT_EQ(BuildFormIDFromIdentifier("Known.esp|800"), 0U);
	EXPECT_EQ(BuildFormIDFromIdentifier("Skyrim.esm|1000012EB7"), 0U);
}

TEST_F(IdentifierTest, PluginTestIgnoresCaseOnly)
{
	const std::pair<const char*, bool> cases[] = {
		{ "skyrim.esm", true }, { "LIGHT.ESP", true }, { "Skyrim.esm ", false }, { "Skyrim", false }, { "Known.esp", false }, { "", false },
	};
	for (const bool indexed : { false, true }) {
		std::optional<PluginNamesScope> scope;
		if (indexed) {
			scope.emplace();
		}
		for (const auto& [name, loaded] : cases) {
			EXPECT_EQ(IsPluginLoaded(name), loaded) << name << (indexed ? " (indexed)" : "");
		}
	}
}

// The index holds while its scope is open; a new scope sees a plugin added since.
TEST_F(IdentifierTest, PluginIndexIsBuiltForEachScope)
{
	{
		const PluginNamesScope scope;
		EXPECT_FALSE(IsPluginLoaded("Late.esp"));
		EXPECT_EQ(ResolveIdentifierToForm("Late.esp|800"), nullptr);
	}
	// Added after the first scope has closed, so the index built below includes it.
	Plugin("Late.esp");
	auto* late = Add<RE::BGSKeyword>("Late.esp", 0x800, "LateKeyword");
	const PluginNamesScope scope;
	EXPECT_TRUE(IsPluginLoaded("late.ESP"));
	EXPECT_EQ(ResolveIdentifierToForm("Late.esp|800"), late);
}

TEST_F(IdentifierTest, EditorIDComesFromTheGameOrTheProvider)
{
	EXPECT_EQ(EditorIDOfForm(keyword_), "WeapMaterialIron");
	EXPECT_EQ(EditorIDOfForm(aForm_), "");
	// The provider is looked up once: loading it later changes nothing.
	platform::LoadEditorIDProviderModule();
	EXPECT_EQ(EditorIDOfForm(aForm_), "");
	// Drops the remembered result, so the next call looks for the provider again and now finds it.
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
	// Names must arrive in lower case and without extra spaces, as the lookup doesn't normalize
	// them; a name it doesn't know gives -1.
	for (const auto& [name, value] : cases) {
		EXPECT_EQ(ActorValueFromName(name), value) << name;
	}
}
}
}
