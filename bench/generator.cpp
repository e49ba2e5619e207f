/*
 * Builds a synthetic game folder: two JSON files of game data, a tree of config files, a settings
 * file and a manifest. WriteGame sets the order: plugins, shared forms, one group of forms per row
 * of kRows, filler up to the preset's size, and then the config lines. Adding a group returns a
 * closure that keeps the group's forms and later writes lines naming them. Everything draws from
 * the one generator in World, so an extra or moved draw changes what is generated after it. An
 * object may name only forms written before it, because the bare game is filtered in a single
 * pass.
 */
#include "generator.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "ammo/ammo.h"
#include "armor/armor.h"
#include "book/book.h"
#include "cell/cell.h"
#include "container/container.h"
#include "enchantment/enchantment.h"
#include "encounterzone/encounterzone.h"
#include "faction/faction.h"
#include "formlist/formlist.h"
#include "ingestible/ingestible.h"
#include "ingredient/ingredient.h"
#include "leveledlist/leveledlist.h"
#include "location/location.h"
#include "magiceffect/magiceffect.h"
#include "misc/misc.h"
#include "movetype/movetype.h"
#include "npc/npc.h"
#include "outfit/outfit.h"
#include "projectile/projectile.h"
#include "race/race.h"
#include "recipe/recipe.h"
#include "reference/reference.h"
#include "scroll/scroll.h"
#include "soulgem/soulgem.h"
#include "spell/spell.h"
#include "weapon/weapon.h"

namespace fs = std::filesystem;

namespace benchgen
{
	namespace
	{
		// A row gives the forms, the config lines, the regular plugins and, in the last one, the
		// light plugins. Without a light count AddPlugins takes half the regular count, so "small"
		// has 61 regular, 30 light and 5 unloaded plugins. With the five masters, "huge" comes to
		// 5 + 240 + 1,250 = 1,495 loaded plugins.
		constexpr Preset kPresets[] = {
			{ "small", 50'000, 1'250, 61 },
			{ "medium", 100'000, 2'500, 122 },
			{ "heavy", 200'000, 5'000, 245 },
			// A large modded load order: the game's limit of regular plugins
			// nearly reached, the rest light ones; 1,500 loaded in all.
			{ "huge", 1'000'000, 20'000, 240, 1'250 },
		};

		// The order matters: the first name becomes masters[0], which receives a quarter of the
		// forms of NewForm, the fixed shared forms and whatever a full light plugin can't take.
		const std::vector<std::string> kMasterNames{ "Skyrim.esm", "Update.esm", "Dawnguard.esm", "HearthFires.esm", "Dragonborn.esm" };
		// Used for plugin names as well as for display names and paths. The words go into config
		// lines without escaping, so they must stay free of the colon, comma and tilde that
		// structure those lines. Abbreviation takes the first two letters of each.
		const std::vector<std::string> kFirstWords{ "Archery", "Hunters", "Immersive", "Legacy", "Northern", "Forgotten", "Eastern",
			"Glacial", "Ancient", "Wild", "Royal", "Silent", "Iron", "Shadow", "Ebon", "Frost" };
		// The second half of a plugin name or display name, under the same rule of plain letters
		// as the first words.
		const std::vector<std::string> kSecondWords{ "Overhaul", "Quivers", "Arsenal", "Tweaks", "Armory", "Expansion", "Patch",
			"Craft", "Weapons", "Fixes", "Realism", "Loot", "Balance", "Smithing" };

		// Makes a JSON string. A quote or backslash gets a backslash in front, so the path
		// Armor\Iron is written as "Armor\\Iron". Control characters are passed through as they
		// are, which JSON does not allow, so callers must not hand any in.
		std::string Quote(std::string_view text)
		{
			std::string out = "\"";
			for (const char c : text) {
				if (c == '"' || c == '\\') out += '\\';
				out += c;
			}
			out += '"';
			return out;
		}

		// Four significant digits without trailing zeros: 0.123456 becomes 0.1235 and 25.0 becomes
		// 25. From 10,000 up the format would switch to an exponent; the largest bound passed in
		// here is 9,000.
		std::string Number(double value) { return fmt::format("{:.4g}", value); }

		std::string KeywordForm(const World& world, const World::Keyword& keyword)
		{
			// In a fmt format string a doubled brace stands for a single one, so the object
			// templates double their JSON braces and a plain {} is a value to fill in. Text passed
			// as an argument is not parsed again and keeps its braces single.
			return fmt::format(R"({{ "type": "KYWD", "id": {}, "editorId": {} }})", Quote(world.Id(keyword.ref)), Quote(keyword.editorID));
		}

		// An empty list gives an empty string, which the callers' "[{}]" turns into a valid empty
		// array. The identifiers are spelled by Id, not ConfigId, because the filter of the bare
		// game compares them as text.
		std::string JoinIds(World& world, const std::vector<FormRef>& refs)
		{
			std::string out;
			for (const FormRef& ref : refs) {
				if (!out.empty()) out += ", ";
				out += Quote(world.Id(ref));
			}
			return out;
		}

		// ---- what every patcher's lines share ----------------------------------

		// A patcher's own forms, as its lines name them.
		struct OwnForms
		{
			// Holds no duplicates as long as Add is given fresh forms. FormIds picks from it and
			// therefore needs at least one entry.
			std::vector<FormRef> forms;
			// Mod plugins that define some: a filter on one of them selects
			// tens of forms, one on a base plugin thousands.
			std::vector<std::uint32_t> mods;

			// Records a form under the patcher that owns it. Helper forms such as projectiles or
			// addons must not go through here, or direct lists and plugin gates would start to
			// name them.
			void Add(const World& w, FormRef ref)
			{
				forms.push_back(ref);
				// A plugin enters the list once, and only if it is not a master. The list stays
				// empty when the forms all happened to land in masters, so code that picks from it
				// relies on the patcher having enough forms; GatedLine has a fallback for small
				// groups.
				if (std::find(w.masters.begin(), w.masters.end(), ref.plugin) == w.masters.end() &&
					std::find(mods.begin(), mods.end(), ref.plugin) == mods.end())
					mods.push_back(ref.plugin);
			}
		};

		// The keys of a patcher's direct list and exclusion list.
		struct ListKeys
		{
			// Both are the bare key names; the equals sign is added where the clause is built.
			const char* direct;
			const char* excluded;
		};

		// Gives one to `most` identifiers, so `most` must be at least 1. They are drawn
		// independently, so a form can occur twice, perhaps in two spellings, as ConfigId varies
		// them. One separator in five has a blank after the comma.
		std::string FormIds(World& w, const OwnForms& own, std::size_t most)
		{
			std::string list;
			for (std::size_t n = 1 + w.random.Below(most); n > 0; --n) {
				if (!list.empty()) list += w.random.Chance(0.8) ? "," : ", ";
				list += w.ConfigId(w.random.Pick(own.forms));
			}
			return list;
		}

		using Change = std::string (*)(World& w, const OwnForms& own);

		// One to four changes after the selection, the clauses in any order.
		std::string WithChanges(World& w, std::vector<std::string>& clauses, Change change, const OwnForms& own)
		{
			// The changes are drawn independently of each other, so one key can occur twice in a
			// line with different values. They are appended to the caller's vector, which holds
			// the selection so far and is altered for good.
			for (std::size_t n = 1 + w.random.Below(4); n > 0; --n) clauses.push_back(change(w, own));
			// Mixes selection and change clauses. A change that consists of several key=value
			// parts, such as "levelRange=...:changeStats=...", was pushed as one string, so its
			// parts stay together and in order.
			w.random.Shuffle(clauses);
			std::string line;
			for (const std::string& clause : clauses) {
				// One separator in ten is padded with blanks, so the parsers also meet lines with
				// spaces around the colon.
				if (!line.empty()) line += w.random.Chance(0.9) ? ":" : " : ";
				line += clause;
			}
			return line;
		}

		// The selection of a line as users write them: a direct list, keyword
		// filters, editor-ID filters, a plugin gate, or (returned false) a
		// filter of the patcher's own, with exclusions sprinkled in.
		bool CommonSelection(World& w, const OwnForms& own, const ListKeys& keys, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			// Picks a plugin that defines some of the patcher's own forms, so a filter built from
			// it has something to match. It needs own.mods not to be empty. Two calls may return
			// different plugins.
			const auto mod = [&]() -> const Plugin& { return w.plugins[r.Pick(own.mods)]; };
			// The thresholds are cumulative, per thousand lines: 300 direct lists, 180 with one
			// tag keyword, 100 with three alternatives, 40 with a material and a tag, 120 by
			// editor ID, 100 by plugin, 40 with a plugin gate, and 120 left to the patcher itself.
			const std::size_t roll = r.Below(1000);
			if (roll < 300) {
				// A direct list stands alone: returning here skips the exclusions and gates
				// sprinkled in below.
				clauses.push_back(fmt::format("{}={}", keys.direct, FormIds(w, own, 6)));
				return true;
			}
			if (roll < 480) {
				clauses.push_back("filterByKeywords=" + w.ConfigKeyword(r.Pick(w.tagKeywords)));
				// Less than a third of these lines get a second clause with two materials as
				// alternatives; the two draws can give the same material.
				if (r.Chance(0.3))
					clauses.push_back(fmt::format("filterByKeywordsOr={},{}", w.ConfigKeyword(r.Pick(w.materialKeywords)),
						w.ConfigKeyword(r.Pick(w.materialKeywords))));
			} else if (roll < 580) {
				clauses.push_back(fmt::format("filterByKeywordsOr={},{},{}", w.ConfigKeyword(r.Pick(w.tagKeywords)),
					w.ConfigKeyword(r.Pick(w.tagKeywords)), w.ConfigKeyword(r.Pick(w.tagKeywords))));
			} else if (roll < 620) {
				clauses.push_back(fmt::format("filterByKeywords={},{}", w.ConfigKeyword(r.Pick(w.materialKeywords)),
					w.ConfigKeyword(r.Pick(w.tagKeywords))));
			} else if (roll < 740) {
				// The editor IDs of a patcher's forms start with the plugin's stem and an
				// underscore, as in ArQu012_ArrowIron0400, so this text picks the forms of one
				// plugin. In two cases of five a material name follows as a second item.
				clauses.push_back("filterByEditorIdContains=" + mod().stem + "_" + (r.Chance(0.4) ? "," + r.Pick(World::Materials()) : ""));
				if (r.Chance(0.4))
					clauses.push_back(fmt::format("filterByEditorIdContainsOr={},{}", r.Pick(World::Materials()), r.Pick(World::Materials())));
			} else if (roll < 840) {
				clauses.push_back("filterByModNames=" + mod().name);
			} else if (roll < 880) {
				// One time in five the second plugin is one that isn't loaded, provided there are
				// such plugins, so that the gate is also tried on an absent name. The index refers
				// to w.plugins in both cases.
				const std::uint32_t other = r.Chance(0.2) && !w.unloaded.empty() ? r.Pick(w.unloaded) : r.Pick(w.mods);
				clauses.push_back(fmt::format("hasPlugins={},{}", mod().name, w.plugins[other].name));
				clauses.push_back("filterByKeywords=" + w.ConfigKeyword(r.Pick(w.tagKeywords)));
			} else {
				// Nothing has been added to the clauses at this point, so the patcher's own
				// selection starts from an empty list and gets none of the exclusions below.
				return false;
			}
			if (r.Chance(0.12)) clauses.push_back("filterByKeywordsExcluded=" + w.ConfigKeyword(r.Pick(w.tagKeywords)));
			if (r.Chance(0.08)) clauses.push_back("filterByEditorIdContainsExcluded=" + r.Pick(World::Materials()));
			if (r.Chance(0.08)) clauses.push_back(fmt::format("{}={}", keys.excluded, FormIds(w, own, 3)));
			// The limit of 740 leaves out the two groups that already name plugins: the
			// filterByModNames lines and the hasPlugins lines. The plugin is that of one of the
			// patcher's forms and can therefore be a master, unlike those that mod() returns.
			if (r.Chance(0.15) && roll < 740) clauses.push_back("filterByModNames=" + w.PluginOf(r.Pick(own.forms)).name);
			return true;
		}

		// One line in five thousand has no filter at all and changes every form.
		bool Everything(World& w) { return w.random.Below(5000) == 0; }

		// The keywords of a new form: a vendor keyword, its material's and two tags.
		std::vector<FormRef> FormKeywords(World& w, std::size_t vendor, std::size_t material)
		{
			// `vendor` counts in the order AddSharedForms creates the vendor keywords: 0 arrow, 1
			// bolt, 2 weapon, 3 armour. `material` is an index into World::Materials(), whose
			// order the material keywords share.
			std::vector<FormRef> keywords{ w.vendorKeywords[vendor].ref, w.materialKeywords[material].ref };
			for (std::size_t n = 2; n > 0; --n) {
				const FormRef tag = w.random.Pick(w.tagKeywords).ref;
				// A tag drawn twice is dropped and not drawn again, so a form ends up with three
				// or four keywords and never with the same one twice.
				if (std::none_of(keywords.begin(), keywords.end(), [&](FormRef k) { return k.plugin == tag.plugin && k.local == tag.local; }))
					keywords.push_back(tag);
			}
			return keywords;
		}

		// A line of a patcher: no filter, the shared selection, or the patcher's own.
		template <class Forms>
		std::string PatcherLine(World& w, const Forms& forms, const ListKeys& keys, Change change,
			void (*ownSelection)(World& w, const Forms& forms, std::vector<std::string>& clauses))
		{
			std::vector<std::string> clauses;
			// The short circuits decide the line: one for everything gets no selection, and
			// ownSelection is called only when CommonSelection returned false. The changes are
			// added in each case, so a line is never empty.
			if (!Everything(w) && !CommonSelection(w, forms, keys, clauses)) ownSelection(w, forms, clauses);
			return WithChanges(w, clauses, change, forms);
		}

		// ---- ammunition ------------------------------------------------------

		const std::vector<std::string> kAmmoKinds{ "Arrow", "Arrow", "Arrow", "Bolt" };
		// The keys must be the ones the ammo parser reads, since CommonSelection writes them
		// without checking.
		constexpr ListKeys kAmmoKeys{ "filterByAmmos", "filterByAmmosExcluded" };

		struct AmmoForms : OwnForms
		{
			// The projectiles the ammo refers to. They are kept out of `forms`, so direct lists
			// name ammo only, while setNewProjectile picks from here.
			std::vector<FormRef> projectiles;
		};

		// Gives one of 22 equally likely changes. The count passed to Below has to grow with a new
		// case; otherwise the new case is never drawn.
		std::string AmmoChange(World& w, const OwnForms& own)
		{
			// The downcast is valid because PatcherLine passes on the very object that Ammunition
			// built. The Change type has only the base class in its signature, so that a plain
			// function pointer serves for each patcher.
			const auto& forms = static_cast<const AmmoForms&>(own);
			auto& r = w.random;
			switch (r.Below(22)) {
			case 0: return fmt::format("attackDamage={}", 5 + r.Below(40));
			case 1: return fmt::format("attackDamageMult={}", Number(r.Between(0.8, 1.25)));
			case 2: return fmt::format("attackDamageToAdd={}", 1 + r.Below(6));
			case 3: return fmt::format("weight={}", Number(r.Between(0.0, 0.2)));
			case 4: return fmt::format("weightMult={}", Number(r.Between(0.5, 1.5)));
			case 5: return fmt::format("value={}", 1 + r.Below(60));
			case 6: return fmt::format("valueMult={}", Number(r.Between(0.5, 2.0)));
			case 7: return fmt::format("speed={}", 3000 + 100 * r.Below(40));
			case 8: return fmt::format("speedMult={}", Number(r.Between(0.9, 1.1)));
			case 9: return fmt::format("range={}", 60000 + 1000 * r.Below(100));
			case 10: return fmt::format("gravity={}", Number(r.Between(0.0, 0.5)));
			case 11: return fmt::format("gravityMult={}", Number(r.Between(0.9, 1.1)));
			// Picks from the projectiles written by Ammunition, so the line names a form that
			// exists.
			case 12: return fmt::format("setNewProjectile={}", w.ConfigId(r.Pick(forms.projectiles)));
			case 13: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 14: return fmt::format("addToFormList={}", w.ConfigId(r.Pick(w.formLists)));
			case 15: return fmt::format("fullName=~{} {}: {}~", r.Pick(World::Materials()), r.Pick(kAmmoKinds), r.Pick(kSecondWords));
			// The name contains a colon, the character that separates clauses, so the value is
			// enclosed in tildes.
			case 16: return fmt::format("model=Mods\\{}\\{}{:03}.nif", r.Pick(kFirstWords), r.Pick(kAmmoKinds), r.Below(500));
			// The doubled backslashes are C++ escapes; the config line holds single ones, as in
			// Mods\Iron\Arrow007.nif. Config text does not go through Quote.
			case 17: return fmt::format("alternateTexturesToAdd={}~Shaft~{}", w.ConfigId(r.Pick(w.textureSets)), r.Below(3));
			// "Shaft" and an index below 3 are what Ammunition writes into name3D and index3D, so
			// such a change can meet an entry already on a form.
			case 18: return "alternateTexturesClear=true";
			case 19: return fmt::format("setFlags={}", r.Chance(0.5) ? "nonplayable" : "IgnoresNormalWeaponResistance");
			case 20: return "removeFlags=nonplayable";
			// Takes the last number, 21, and also satisfies the compiler that a value is returned
			// on every path.
			default: return fmt::format("rangeMult={}", Number(r.Between(0.9, 1.2)));
			}
		}

		// Called for the lines CommonSelection gives up. The forms weigh 0 to 0.15, so a limit
		// between 0.01 and 0.1 divides them, and the plugin keeps the group small.
		void AmmoSelection(World& w, const AmmoForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			if (r.Chance(0.4)) {
				clauses.push_back(fmt::format("filterByWeightLessThan={}", Number(r.Between(0.01, 0.1))));
				clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			} else {
				// Swaps a texture set on the forms that use it.
				const FormRef textureSet = r.Pick(w.textureSets);
				// The set is drawn once and used in both clauses, since the line has to remove the
				// same set it filters by. ConfigId may still spell the two differently.
				clauses.push_back(fmt::format("filterByAlternateTextures={}", w.ConfigId(textureSet)));
				clauses.push_back(fmt::format("alternateTexturesToRemove={}", w.ConfigId(textureSet)));
			}
			if (r.Chance(0.05)) clauses.push_back("restrictToBolts=true");
		}

		// Writes the projectiles first, as the ammo objects name them, and then the ammo. Both
		// come out of `count`: 4,000 gives 363 projectiles and 3,637 ammo forms.
		LineMaker Ammunition(World& w, std::size_t count)
		{
			auto forms = std::make_shared<AmmoForms>();
			auto& r = w.random;
			// At least one, because the ammo below picks a projectile and Pick needs a list that
			// isn't empty.
			const std::size_t projectiles = std::max<std::size_t>(1, count / 11);
			for (std::size_t i = 0; i < projectiles; ++i) {
				const FormRef ref = w.NewForm();
				forms->projectiles.push_back(ref);
				// The optional references are either a quoted identifier or a bare null, so they
				// are prepared as finished JSON and put in without Quote.
				const std::string explosion = r.Chance(0.2) ? Quote(w.Id(r.Pick(w.explosions))) : "null";
				const std::string sound = r.Chance(0.5) ? Quote(w.Id(r.Pick(w.sounds))) : "null";
				w.WriteForm(fmt::format(R"({{ "type": "PROJ", "id": {}, "name": {}, "speed": {}, "range": {}, "gravity": {}, )"
											R"("projectileFlags": 0, "projectileType": 1, "explosion": {}, "sound": {}, "model": {} }})",
								Quote(w.Id(ref)), Quote(fmt::format("{} Projectile", r.Pick(World::Materials()))), 3000 + 100 * r.Below(40),
								60000 + 1000 * r.Below(100), Number(r.Between(0.0, 0.5)), explosion, sound,
								Quote(fmt::format("Weapons\\Projectiles\\P{:05}.nif", i))),
					false);
			}
			// Starting at the number of projectiles keeps the total at `count`. The running index
			// also ends the editor ID, which makes it unique within the group.
			for (std::size_t i = projectiles; i < count; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				// Arrow stands three times in the list of kinds and Bolt once, so about three ammo
				// forms in four are arrows.
				const std::string& kind = r.Pick(kAmmoKinds);
				const std::size_t material = r.Below(World::Materials().size());
				const std::string& materialName = World::Materials()[material];
				std::string textures;
				// Three forms in ten carry one or two texture entries; the rest get an empty
				// array. Filters by texture set depend on some forms having them.
				if (r.Chance(0.3)) {
					for (std::size_t n = 1 + r.Below(2); n > 0; --n) {
						if (!textures.empty()) textures += ", ";
						textures += fmt::format(R"({{ "textureSet": {}, "name3D": "Shaft", "index3D": {} }})", Quote(w.Id(r.Pick(w.textureSets))),
							r.Below(3));
					}
				}
				// Arrows have the bit 0x4 set and bolts do not, so the flags agree with the kind
				// in the name. One form in twenty also has 0x2.
				const std::uint32_t flags = (kind == "Bolt" ? 0U : 0x4U) | (r.Chance(0.05) ? 0x2U : 0U);
				w.WriteForm(fmt::format(R"({{ "type": "AMMO", "id": {}, "editorId": {}, "name": {}, "damage": {}, "projectile": {}, )"
											R"("ammoFlags": {}, "weight": {}, "value": {}, "keywords": [{}], "model": {}, "alternateTextures": [{}] }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_{}{}{:04}", w.PluginOf(ref).stem, kind, materialName, i)),
								Quote(fmt::format("{} {}", materialName, kind)), 5 + r.Below(30), Quote(w.Id(r.Pick(forms->projectiles))), flags,
								Number(r.Between(0.0, 0.15)), 1 + r.Below(50), JoinIds(w, FormKeywords(w, kind == "Bolt" ? 1 : 0, material)),
								Quote(fmt::format("Weapons\\{}\\{}{:04}.nif", materialName, kind, i)), textures),
					true);
			}
			// The closure shares ownership of the forms. It is called only after the forms of
			// every patcher have been written, long after this function has returned, so a
			// reference to a local would dangle.
			return [forms](World& world) { return PatcherLine(world, *forms, kAmmoKeys, AmmoChange, AmmoSelection); };
		}

		// ---- weapons -----------------------------------------------------------

		struct WeaponKind
		{
			// Goes into editor IDs, display names and model paths.
			const char* name;
			const char* animation;  // as filterByAnimationTypeOr names it
			// The number written to the game data for the kind that `animation` names in config
			// lines. The two have to describe the same kind, or a filter would select other
			// weapons than its text says.
			int animationType;
			const char* skill;  // as filterBySkills names it
			int skillValue;
		};
		// One row describes a kind for both outputs, texts for the config lines and numbers for
		// the game data. The rows are picked with equal odds, so a kind added here appears in the
		// forms and the lines without further work.
		const std::vector<WeaponKind> kWeaponKinds{ { "Sword", "onehandsword", 1, "onehanded", 6 }, { "Dagger", "onehanddagger", 2, "onehanded", 6 },
			{ "WarAxe", "onehandaxe", 3, "onehanded", 6 }, { "Mace", "onehandmace", 4, "onehanded", 6 },
			{ "Greatsword", "twohandsword", 5, "twohanded", 7 }, { "Battleaxe", "twohandaxe", 6, "twohanded", 7 },
			{ "Bow", "bow", 7, "marksman", 8 }, { "Staff", "staff", 8, "destruction", 20 }, { "Crossbow", "crossbow", 9, "marksman", 8 } };
		constexpr ListKeys kWeaponKeys{ "filterByWeapons", "filterByWeaponsExcluded" };

		struct WeaponForms : OwnForms
		{
			// Plain statics that weapons name as their first-person model; they are used by one of
			// the weapon's own filters.
			std::vector<FormRef> firstPersonModels;
		};

		// The forms aren't needed here, but the parameter has to stay so that the function fits
		// the Change pointer type.
		std::string WeaponChange(World& w, const OwnForms&)
		{
			auto& r = w.random;
			switch (r.Below(20)) {
			case 0: return fmt::format("attackDamage={}", 5 + r.Below(40));
			case 1: return fmt::format("attackDamageMult={}", Number(r.Between(0.8, 1.25)));
			case 2: return fmt::format("attackDamageToAdd={}", 1 + r.Below(6));
			case 3: return fmt::format("critDamage={}", 1 + r.Below(20));
			case 4: return fmt::format("critPercentMult={}", Number(r.Between(0.5, 2.0)));
			case 5: return fmt::format("speed={}", Number(r.Between(0.6, 1.4)));
			case 6: return fmt::format("speedMult={}", Number(r.Between(0.9, 1.1)));
			case 7: return fmt::format("reach={}", Number(r.Between(0.7, 1.3)));
			case 8: return fmt::format("stagger={}", Number(r.Between(0.0, 1.5)));
			case 9: return fmt::format("weight={}", 1 + r.Below(30));
			case 10: return fmt::format("weightMult={}", Number(r.Between(0.5, 1.5)));
			case 11: return fmt::format("value={}", 10 + r.Below(2000));
			case 12: return fmt::format("valueMult={}", Number(r.Between(0.5, 2.0)));
			case 13: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 14: return fmt::format("keywordsToRemove={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			// The tildes again protect the colon inside the name.
			case 15: return fmt::format("fullName=~{} {}: {}~", r.Pick(World::Materials()), r.Pick(kWeaponKinds).name, r.Pick(kSecondWords));
			case 16: return fmt::format("equipSound={}", w.ConfigId(r.Pick(w.sounds)));
			case 17: return fmt::format("impactDataSet={}", w.ConfigId(r.Pick(w.impactDataSets)));
			case 18: return fmt::format("setFlags={}", r.Chance(0.5) ? "nonplayable" : "cantdrop");
			// Case 19 of the 20; a new case needs both a higher number in Below and its own label.
			default: return fmt::format("model=Mods\\{}\\{}{:03}.nif", r.Pick(kFirstWords), r.Pick(kWeaponKinds).name, r.Below(500));
			}
		}

		// The weapon's own groups, narrowed to one mod so that they stay as selective as the others.
		void WeaponSelection(World& w, const WeaponForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			switch (r.Below(3)) {
			// The two kinds are drawn separately and can be the same, which leaves a list with a
			// repeated name.
			case 0: clauses.push_back(fmt::format("filterByAnimationTypeOr={},{}", r.Pick(kWeaponKinds).animation, r.Pick(kWeaponKinds).animation)); break;
			case 1: clauses.push_back(fmt::format("filterBySkills={}", r.Pick(kWeaponKinds).skill)); break;
			// Uses the statics written by Weapons, so the filter can match the forms that refer to
			// them.
			default: clauses.push_back(fmt::format("filterByFirstPersonModelOr={}", w.ConfigId(r.Pick(forms.firstPersonModels)))); break;
			}
			clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			if (r.Chance(0.1)) clauses.push_back("restrictToSkills=marksman");
		}

		// One fortieth of `count` goes to the first-person statics and the rest to weapons: 10,000
		// gives 250 statics and 9,750 weapons.
		LineMaker Weapons(World& w, std::size_t count)
		{
			auto forms = std::make_shared<WeaponForms>();
			auto& r = w.random;
			for (std::size_t i = std::max<std::size_t>(1, count / 40); i > 0; --i) {
				forms->firstPersonModels.push_back(w.NewForm());
				// An identifier is enough here, because the weapons use these forms only as
				// something to point to.
				w.WriteForm(fmt::format(R"({{ "type": "STAT", "id": {} }})", Quote(w.Id(forms->firstPersonModels.back()))), false);
			}
			// Goes on from the number of statics, so that both loops together write `count` forms.
			for (std::size_t i = forms->firstPersonModels.size(); i < count; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				// One drawn row supplies the name, skill and animation type, which keeps the three
				// consistent within a weapon. The material is likewise drawn once and appears in
				// the editor ID, the name, the keyword and the model path.
				const WeaponKind& kind = r.Pick(kWeaponKinds);
				const std::size_t material = r.Below(World::Materials().size());
				const std::string& materialName = World::Materials()[material];
				w.WriteForm(fmt::format(R"({{ "type": "WEAP", "id": {}, "editorId": {}, "name": {}, "keywords": [{}], "damage": {}, "weight": {}, )"
											R"("value": {}, "speed": {}, "reach": 1, "stagger": {}, "skill": {}, "animationType": {}, "critDamage": {}, )"
											R"("critPercentMult": 1, "equipSlot": {}, "impactDataSet": {}, "firstPersonModel": {}, "equipSound": {}, )"
											R"("soundLevel": 1, "model": {} }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_{}{}{:04}", w.PluginOf(ref).stem, kind.name, materialName, i)),
								Quote(fmt::format("{} {}", materialName, kind.name)), JoinIds(w, FormKeywords(w, 2, material)), 4 + r.Below(30),
								Number(r.Between(1.0, 25.0)), 10 + r.Below(1500), Number(r.Between(0.7, 1.3)), Number(r.Between(0.0, 1.2)),
								kind.skillValue, kind.animationType, 1 + r.Below(15), Quote(w.Id(r.Pick(w.equipSlots))),
								Quote(w.Id(r.Pick(w.impactDataSets))), Quote(w.Id(r.Pick(forms->firstPersonModels))), Quote(w.Id(r.Pick(w.sounds))),
								Quote(fmt::format("Weapons\\{}\\{}{:04}.nif", materialName, kind.name, i))),
					true);
			}
			return [forms](World& world) { return PatcherLine(world, *forms, kWeaponKeys, WeaponChange, WeaponSelection); };
		}

		// ---- armour ----------------------------------------------------------

		struct ArmorPiece
		{
			const char* name;
			int slot;  // biped slot index as the config files write it
		};
		// The slot numbers are used for the armour and addon objects as well as for the bipedSlots
		// clauses, so a filter by slot finds pieces of that kind.
		const std::vector<ArmorPiece> kArmorPieces{ { "Helmet", 1 }, { "Cuirass", 2 }, { "Gauntlets", 3 }, { "Boots", 7 }, { "Shield", 9 },
			{ "Circlet", 12 }, { "Necklace", 5 }, { "Ring", 6 } };
		// Armour objects store the type as a number from 0 to 2, while config lines use these
		// names.
		const std::vector<std::string> kArmorTypes{ "lightarmor", "heavyarmor", "clothing" };
		constexpr ListKeys kArmorKeys{ "filterByArmors", "filterByArmorsExcluded" };

		struct ArmorForms : OwnForms
		{
			// Named by the armour objects and by the clauses that filter by or add an addon; not
			// part of `forms`, so direct lists leave them out.
			std::vector<FormRef> addons;
		};

		std::string ArmorChange(World& w, const OwnForms& own)
		{
			// Valid for the same reason as in AmmoChange: the maker passes its own ArmorForms
			// through PatcherLine.
			const auto& forms = static_cast<const ArmorForms&>(own);
			auto& r = w.random;
			switch (r.Below(16)) {
			case 0: return fmt::format("damageResist={}", 5 + r.Below(60));
			case 1: return fmt::format("damageResistMultiply={}", Number(r.Between(0.8, 1.5)));
			case 2: return fmt::format("weight={}", 1 + r.Below(40));
			case 3: return fmt::format("weightMult={}", Number(r.Between(0.5, 1.5)));
			case 4: return fmt::format("value={}", 10 + r.Below(2000));
			case 5: return fmt::format("valueMult={}", Number(r.Between(0.5, 2.0)));
			case 6: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 7: return fmt::format("keywordsToRemove={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 8: return fmt::format("fullName=~{} {}: {}~", r.Pick(World::Materials()), r.Pick(kArmorPieces).name, r.Pick(kSecondWords));
			case 9: return fmt::format("armorType={}", r.Pick(kArmorTypes));
			case 10: return fmt::format("pickUpSound={}", w.ConfigId(r.Pick(w.sounds)));
			case 11: return fmt::format("armorAddonsToAdd={}", w.ConfigId(r.Pick(forms.addons)));
			case 12: return "setFlags=nonplayable";
			case 13: return fmt::format("modelMale=Mods\\{}\\{}{:03}.nif", r.Pick(kFirstWords), r.Pick(kArmorPieces).name, r.Below(500));
			// Writes a slot index of some piece, drawn without regard to what the line selects.
			case 14: return fmt::format("bipedSlotsToAdd={}", r.Pick(kArmorPieces).slot);
			default: return fmt::format("equipSlot={}", w.ConfigId(r.Pick(w.equipSlots)));
			}
		}

		void ArmorSelection(World& w, const ArmorForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			switch (r.Below(4)) {
			case 0: clauses.push_back(fmt::format("filterByBipedSlots={}", r.Pick(kArmorPieces).slot)); break;
			case 1: clauses.push_back(fmt::format("filterByArmorTypes={}", r.Pick(kArmorTypes))); break;
			// Works because the display name of an armour starts with its material, as in "Iron
			// Helmet".
			case 2: clauses.push_back(fmt::format("filterByNameContains={}", r.Pick(World::Materials()))); break;
			default: clauses.push_back(fmt::format("filterByArmorAddons={}", w.ConfigId(r.Pick(forms.addons)))); break;
			}
			// Joined to whichever group was picked above, so that a broad one such as an armour
			// type covers just the forms of a single mod.
			clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			if (r.Chance(0.1)) clauses.push_back(fmt::format("filterByArmorTypesExcluded={}", r.Pick(kArmorTypes)));
		}

		// Writes the addons before the armours, since an armour object names its addon.
		LineMaker Armors(World& w, std::size_t count)
		{
			auto forms = std::make_shared<ArmorForms>();
			auto& r = w.random;
			// Half addons, half armours, each armour with an addon of its own.
			const std::size_t armors = std::max<std::size_t>(1, count / 2);
			// The second condition matters for a count of 1: `armors` is then 1 already, the range
			// is empty, and the loop still runs once so that there is an addon to name.
			for (std::size_t i = armors; i < count || forms->addons.empty(); ++i) {
				forms->addons.push_back(w.NewForm());
				w.WriteForm(fmt::format(R"({{ "type": "ARMA", "id": {}, "bipedSlots": [{}], "race": {}, "additionalRaces": [{}] }})",
								Quote(w.Id(forms->addons.back())), r.Pick(kArmorPieces).slot, Quote(w.Id(r.Pick(w.races))),
								Quote(w.Id(r.Pick(w.races)))),
					false);
			}
			// There are at least as many addons as armours, so the index modulo their number gives
			// each armour its own: a count of 7 makes 3 armours and 4 addons, and the last addon
			// stays unused.
			for (std::size_t i = 0; i < armors; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				const ArmorPiece& piece = r.Pick(kArmorPieces);
				// One draw for the material keeps the editor ID, name, keyword and both model
				// paths in agreement.
				const std::size_t material = r.Below(World::Materials().size());
				const std::string& materialName = World::Materials()[material];
				w.WriteForm(fmt::format(R"({{ "type": "ARMO", "id": {}, "editorId": {}, "name": {}, "armorRating": {}, "armorType": {}, )"
											R"("bipedSlots": [{}], "weight": {}, "value": {}, "keywords": [{}], "race": {}, "addons": [{}], )"
											R"("modelMale": {}, "modelFemale": {} }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_{}{}{:04}", w.PluginOf(ref).stem, materialName, piece.name, i)),
								Quote(fmt::format("{} {}", materialName, piece.name)), 100 * (1 + r.Below(60)), r.Below(3), piece.slot,
								Number(r.Between(0.5, 40.0)), 5 + r.Below(2000), JoinIds(w, FormKeywords(w, 3, material)),
								Quote(w.Id(r.Pick(w.races))), Quote(w.Id(forms->addons[i % forms->addons.size()])),
								Quote(fmt::format("Armor\\{}\\M\\{}{:04}.nif", materialName, piece.name, i)),
								Quote(fmt::format("Armor\\{}\\F\\{}{:04}.nif", materialName, piece.name, i))),
					true);
			}
			return [forms](World& world) { return PatcherLine(world, *forms, kArmorKeys, ArmorChange, ArmorSelection); };
		}

		// ---- NPCs ----------------------------------------------------------------

		constexpr ListKeys kNpcKeys{ "filterByNpcs", "filterByNpcsExcluded" };
		// The kind becomes the NPC's display name as well as a part of its editor ID.
		const std::vector<std::string> kNpcKinds{ "Guard", "Bandit", "Farmer", "Mage", "Hunter", "Vampire", "Smith", "Merchant" };
		// Shared by the changeSkills changes and the restrictToSkill clauses.
		const std::vector<std::string> kSkillNames{ "onehanded", "twohanded", "marksman", "block", "smithing", "heavyarmor", "lightarmor",
			"sneak", "alchemy", "destruction", "restoration", "illusion" };

		struct NpcForms : OwnForms
		{
			// Written to the NPC objects and used in filters, as are the factions, outfits and
			// combat styles.
			std::vector<FormRef> classes;
			std::vector<FormRef> factions;
			std::vector<FormRef> outfits;
			std::vector<FormRef> combatStyles;
			std::vector<FormRef> voiceTypes;
			// The hair colours, like the death items, perks and spells below, appear in config
			// lines only; the NPC objects don't refer to them.
			std::vector<FormRef> colors;
			std::vector<FormRef> deathItems;
			std::vector<FormRef> perks;
			std::vector<FormRef> spells;
			std::vector<FormRef> items;  // weapons with a material keyword, in the NPCs' inventories
		};

		// Many of the cases put several keys into one clause. They count as a single change in
		// WithChanges, so a line can hold more keys than its one to four changes suggest.
		std::string NpcChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const NpcForms&>(own);
			auto& r = w.random;
			switch (r.Below(30)) {
			// The lower bound is at most 69 and the upper at least 100, so the range is never
			// upside down.
			case 0: return fmt::format("changeStats=health={}~{},stamina={}", 20 + r.Below(50), 100 + r.Below(200), r.Below(100));
			case 1: return fmt::format("changeStats=healthmult={},magickamult={}", Number(r.Between(0.8, 1.5)), Number(r.Between(0.8, 1.5)));
			// The level range and the stats are one clause, so shuffling can't put another key
			// between them. Here too the bounds are ordered: 1 to 10 against 20 to 49.
			case 2: return fmt::format("levelRange={}~{}:changeStats=health={}~{}", 1 + r.Below(10), 20 + r.Below(30), r.Below(50), 100 + r.Below(300));
			case 3: return fmt::format("changeStats=calchealth={},calcstamina={}:healthBonus={}", 1 + r.Below(10), 1 + r.Below(10), r.Below(50));
			// This value has an equals sign of its own, as in "setPcLevelMult=no=12", so a clause
			// can't be split by taking the last one.
			case 4: return fmt::format("setPcLevelMult={}={}", r.Chance(0.5) ? "no" : "true", 5 + r.Below(40));
			case 5: return fmt::format("level={}", 1 + r.Below(60));
			case 6: return fmt::format("calcLevelMin={}:calcLevelMax={}", 1 + r.Below(10), 20 + r.Below(60));
			case 7: return fmt::format("speedMultiplier={}", 90 + r.Below(30));
			case 8: return fmt::format("fullName=~{} {}~", r.Pick(kFirstWords), r.Pick(kNpcKinds));
			case 9: return fmt::format("changeSkills={}={},{}={}", r.Pick(kSkillNames), 15 + r.Below(80), r.Pick(kSkillNames), 15 + r.Below(80));
			case 10: return fmt::format("outfitDefault={}", w.ConfigId(r.Pick(forms.outfits)));
			case 11: return fmt::format("voiceType={}", w.ConfigId(r.Pick(forms.voiceTypes)));
			case 12: return fmt::format("class={}", w.ConfigId(r.Pick(forms.classes)));
			case 13: return fmt::format("haircolor={}", w.ConfigId(r.Pick(forms.colors)));
			case 14: return fmt::format("weight={}:height={}", r.Below(100), Number(r.Between(0.9, 1.1)));
			case 15: return fmt::format("setRandomCombatStyle={}~{}", w.ConfigId(r.Pick(w.formLists)), 25 + r.Below(75));
			case 16: return fmt::format("setRandomVisualStyle={}~{}", w.ConfigId(r.Pick(w.formLists)), 25 + r.Below(75));
			case 17: return "clearClassFromAttributes=true";
			case 18: return fmt::format("deathItem={}", r.Chance(0.3) ? "null" : w.ConfigId(r.Pick(forms.deathItems)));
			case 19: return fmt::format("keywordsToAdd={}:keywordsToRemove={}", w.ConfigKeyword(r.Pick(w.tagKeywords)), w.ConfigKeyword(r.Pick(w.tagKeywords)));
			// The added faction is spelled by Id, in its one fixed form, because an equals sign
			// and the rank follow it; the removed one gets a varied spelling from ConfigId.
			case 20: return fmt::format("factionsToRemove={}:factionsToAdd={}={}", w.ConfigId(r.Pick(forms.factions)), w.Id(r.Pick(forms.factions)), r.Below(5));
			case 21: return fmt::format("perksToAdd={},{}", w.ConfigId(r.Pick(forms.perks)), w.ConfigId(r.Pick(forms.perks)));
			case 22: return fmt::format("spellsToAdd={}:spellsToRemove={}", w.ConfigId(r.Pick(forms.spells)), w.ConfigId(r.Pick(forms.spells)));
			// The count follows an equals sign in the first key and a tilde in the second; the two
			// items are drawn separately.
			case 23: return fmt::format("objectsToAdd={}={}:addOnceToInventory={}~1", w.Id(r.Pick(forms.items)), 1 + r.Below(5), w.ConfigId(r.Pick(forms.items)));
			// Uses material keywords, as these are what the inventory items of Npcs carry; a tag
			// keyword would find nothing on them.
			case 24: return fmt::format("removeInventoryObjectsByKeywords={}:objectsToRemove={}", w.ConfigKeyword(r.Pick(w.materialKeywords)),
				w.ConfigId(r.Pick(forms.items)));
			case 25: return fmt::format("removeInventoryObjectsByCount={}~1:objectsToReplace={}~{}", w.ConfigId(r.Pick(forms.items)),
				w.ConfigId(r.Pick(forms.items)), w.ConfigId(r.Pick(forms.items)));
			case 26: return fmt::format("setAggression={}:setMood=happy:setConfidence=brave:aggressionRadiusBehavior=true:aggressionRadiusRanges=attack~{},warn~{}",
				r.Chance(0.5) ? "aggressive" : "calmed", 1000 + r.Below(2000), r.Below(1000));
			case 27: return fmt::format("setFlags=unique:removeFlags=respawn:setTemplateFlags=traits:removeTemplateFlags=spells:setEssential={}",
				r.Chance(0.5) ? "yes" : "no");
			case 28: return r.Chance(0.2) ? "clearInventory=true" : "setProtected=yes:setAutoCalcStats=no";
			// Picks another NPC of this patcher as the model to copy from; the draw can also hit a
			// form the line itself selects.
			default: return fmt::format("copyVisualStyle={}", w.ConfigId(r.Pick(forms.forms)));
			}
		}

		// The NPC's own groups, narrowed to one mod; flag filters and restrictions sprinkled in.
		void NpcSelection(World& w, const NpcForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			// Six groups with equal odds, each built from forms that Npcs writes into its objects
			// or from the shared races, so the filters have something to find.
			switch (r.Below(6)) {
			case 0: clauses.push_back(fmt::format("filterByRaces={}", w.ConfigId(r.Pick(w.races)))); break;
			case 1: clauses.push_back(fmt::format("filterByFactions={}", w.ConfigId(r.Pick(forms.factions)))); break;
			case 2: clauses.push_back(fmt::format("filterByFactionsOr={},{}", w.ConfigId(r.Pick(forms.factions)), w.ConfigId(r.Pick(forms.factions)))); break;
			case 3: clauses.push_back(fmt::format("filterByClass={}", w.ConfigId(r.Pick(forms.classes)))); break;
			case 4: clauses.push_back(fmt::format("filterByDefaultOutfits={}", w.ConfigId(r.Pick(forms.outfits)))); break;
			default: clauses.push_back(fmt::format("filterByCombatStyle={}", w.ConfigId(r.Pick(forms.combatStyles)))); break;
			}
			clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			if (r.Chance(0.15)) clauses.push_back(fmt::format("filterByEssential={}", r.Chance(0.5) ? "true" : "false"));
			if (r.Chance(0.1)) clauses.push_back(fmt::format("restrictToGender={}", r.Chance(0.5) ? "female" : "male"));
			// The lower bound lies between 10 and 49. The skills in the objects run from 5 to 94,
			// so the restriction lets a part of the NPCs through.
			if (r.Chance(0.1)) clauses.push_back(fmt::format("restrictToSkill={}~{}~100", r.Pick(kSkillNames), 10 + r.Below(40)));
			if (r.Chance(0.05)) clauses.push_back(fmt::format("filterByFactionsExcluded={}", w.ConfigId(r.Pick(forms.factions))));
		}

		// Plain forms of a type with an editor ID, for the NPCs to refer to.
		std::vector<FormRef> NamedForms(World& w, const char* type, const char* stem, std::size_t count, const char* more = "")
		{
			// Puts the forms into masters only, unlike WorldForms. `type`, `stem` and `more` go
			// into the object without escaping; `more` is finished JSON that has to start with a
			// comma, or be empty.
			std::vector<FormRef> refs;
			for (std::size_t i = 0; i < count; ++i) {
				refs.push_back(w.NewFormIn(w.masters[w.random.Below(w.masters.size())]));
				w.WriteForm(fmt::format(R"({{ "type": "{}", "id": {}, "editorId": "{}{:03}"{} }})", type, Quote(w.Id(refs.back())), stem, i, more), false);
			}
			return refs;
		}

		// Writes the forms that NPCs refer to first, then the NPCs. With a count of 16,000, `some`
		// is 160 and 536 helper forms come before 15,464 NPCs.
		LineMaker Npcs(World& w, std::size_t count)
		{
			auto forms = std::make_shared<NpcForms>();
			auto& r = w.random;
			// The lower limit of 4 keeps the picks from these lists possible for the smallest
			// counts.
			const std::size_t some = std::max<std::size_t>(4, count / 100);
			forms->classes = NamedForms(w, "CLAS", "NpcClass", some, R"(, "attributeWeights": [2, 1, 1])");
			forms->factions = NamedForms(w, "FACT", "NpcFaction", some);
			forms->outfits = NamedForms(w, "OTFT", "NpcOutfit", some);
			forms->combatStyles = NamedForms(w, "CSTY", "csNpc", 8);
			forms->voiceTypes = NamedForms(w, "VTYP", "NpcVoice", 8);
			forms->colors = NamedForms(w, "CLFM", "NpcHairColor", 8);
			forms->deathItems = NamedForms(w, "LVLI", "NpcDeathItem", 8);
			forms->perks = NamedForms(w, "PERK", "NpcPerk", 8);
			forms->spells = NamedForms(w, "SPEL", "NpcSpell", 8);
			// Eight weapons with the first eight material keywords, one each. They are inventory
			// contents, not forms of the weapon patcher, so they carry little more than the
			// keyword.
			for (std::size_t i = 0; i < 8; ++i) {
				forms->items.push_back(w.NewFormIn(w.masters[r.Below(w.masters.size())]));
				w.WriteForm(fmt::format(R"({{ "type": "WEAP", "id": {}, "keywords": [{}] }})", Quote(w.Id(forms->items.back())),
								Quote(w.Id(w.materialKeywords[i % w.materialKeywords.size()].ref))),
					false);
			}
			// Three lists of `some` forms (classes, factions, outfits), six lists of 8, and the 8
			// items: 3 * some + 48 + 8. Change this sum together with the lists above, or the
			// total drifts away from `count`.
			const std::size_t written = some * 3 + 56;
			// Runs at least once, so there is an NPC to name even if the helper forms already use
			// up `count`.
			for (std::size_t i = written; i < std::max(count, written + 1); ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				const std::string& kind = r.Pick(kNpcKinds);
				std::vector<FormRef> keywords{ r.Pick(w.tagKeywords).ref };
				// The second tag is drawn in each round, but kept only half the time and only if
				// it differs from the first, so an NPC has one or two keywords without a repeat.
				if (const FormRef tag = r.Pick(w.tagKeywords).ref; r.Chance(0.5) && (tag.plugin != keywords[0].plugin || tag.local != keywords[0].local)) {
					keywords.push_back(tag);
				}
				std::string skills;
				// Writes 18 values from 5 to 94; the separator is left out before the first.
				for (std::size_t n = 0; n < 18; ++n) skills += fmt::format("{}{}", n ? ", " : "", 5 + r.Below(90));
				std::string inventory;
				// Zero to three entries. Without one the string stays empty and the object gets an
				// empty inventory array.
				for (std::size_t n = r.Below(4); n > 0; --n) {
					inventory += fmt::format(R"({}{{ "object": {}, "count": {} }})", inventory.empty() ? "" : ", ", Quote(w.Id(r.Pick(forms->items))), 1 + r.Below(3));
				}
				w.WriteForm(fmt::format(R"({{ "type": "NPC_", "id": {}, "editorId": {}, "name": {}, "keywords": [{}], "race": {}, "class": {}, )"
											R"("actorFlags": {}, "level": {}, "calcLevelMin": {}, "calcLevelMax": {}, "healthOffset": {}, )"
											R"("staminaOffset": {}, "speedMult": 100, "factions": [{{ "faction": {}, "rank": 0 }}], "defaultOutfit": {}, )"
											R"("combatStyle": {}, "voiceType": {}, "skills": [{}], "height": 1, "weight": {}, "inventory": [{}] }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_{}{:05}", w.PluginOf(ref).stem, kind, i)), Quote(kind),
								JoinIds(w, keywords), Quote(w.Id(r.Pick(w.races))), Quote(w.Id(r.Pick(forms->classes))),
								(r.Chance(0.3) ? 0x1 : 0) | (r.Chance(0.1) ? 0x2 : 0) | (r.Chance(0.4) ? 0x80 : 0), 1 + r.Below(50), 1 + r.Below(10),
								10 + r.Below(60), r.Below(100), r.Below(100), Quote(w.Id(r.Pick(forms->factions))), Quote(w.Id(r.Pick(forms->outfits))),
								Quote(w.Id(r.Pick(forms->combatStyles))), Quote(w.Id(r.Pick(forms->voiceTypes))), skills, r.Below(100), inventory),
					true);
			}
			return [forms](World& world) { return PatcherLine(world, *forms, kNpcKeys, NpcChange, NpcSelection); };
		}

		// ---- races ---------------------------------------------------------------

		constexpr ListKeys kRaceKeys{ "filterByRaces", "filterByRacesExcluded" };
		// These words occur in the editor IDs, names and model paths of the races, which is what
		// the filters by part of a text look for.
		const std::vector<std::string> kRaceKinds{ "Beast", "Elf", "Man", "Giant", "Spirit", "Dwarf" };

		struct RaceForms : OwnForms
		{
			// Stands in the race objects as the default voices, so filterByVoiceTypeOr has
			// matches.
			std::vector<FormRef> voiceTypes;
			// Named by the lines that add or remove spells; the race objects hold none.
			std::vector<FormRef> spells;
		};

		std::string RaceChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const RaceForms&>(own);
			auto& r = w.random;
			switch (r.Below(12)) {
			case 0: return fmt::format("changeStats=health={}~{},magicka={}", 40 + r.Below(20), 80 + r.Below(40), 50 + r.Below(50));
			case 1: return fmt::format("startingHealth={}:startingHealthMult= {}", 50 + r.Below(100), Number(r.Between(0.8, 1.5)));
			case 2: return fmt::format("regenStaminaMult={}:regenHealth={}", Number(r.Between(0.8, 1.5)), Number(r.Between(0.5, 2.0)));
			case 3: return fmt::format("baseCarryweight={}:baseMassMult={}", 200 + r.Below(200), Number(r.Between(0.8, 1.2)));
			case 4: return fmt::format("damageUnarmedMult={}:reachUnarmed={}", Number(r.Between(1.0, 2.0)), 90 + r.Below(40));
			case 5: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			// Takes ConfigId on the keyword's form and not ConfigKeyword, so this key gets a
			// Plugin|ID and not an editor ID.
			case 6: return fmt::format("keywordToAddIfKeywordsEIDDoesNotContain={}~{}", r.Pick(kRaceKinds), w.ConfigId(r.Pick(w.tagKeywords).ref));
			case 7: return fmt::format("spellsToAdd={}", w.ConfigId(r.Pick(forms.spells)));
			case 8: return fmt::format("spellsToRemove={}", w.ConfigId(r.Pick(forms.spells)));
			case 9: return fmt::format("heightMale={}:weightFemale={}", Number(r.Between(0.9, 1.1)), Number(r.Between(0.8, 1.2)));
			case 10: return fmt::format("accelerationRate={}:decelerationRate={}", Number(r.Between(0.5, 2.0)), Number(r.Between(0.5, 2.0)));
			default: return fmt::format("aimAngleTolerance={}", Number(r.Between(1.0, 5.0)));
			}
		}

		// The race's own groups: model paths, default voices, editor IDs.
		void RaceSelection(World& w, const RaceForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			switch (r.Below(4)) {
			// Male model paths are written with backslashes and "Actors" in front, female ones
			// with forward slashes. The two filters follow their own style: "Actors\Elf" here and
			// "Elf/" in the next case.
			case 0: clauses.push_back(fmt::format("filterByMaleModelContains=Actors\\{}", r.Pick(kRaceKinds))); break;
			case 1: clauses.push_back(fmt::format("filterByFemaleModelContains={}/", r.Pick(kRaceKinds))); break;
			case 2: clauses.push_back(fmt::format("filterByVoiceTypeOr={}", w.ConfigId(r.Pick(forms.voiceTypes)))); break;
			default: clauses.push_back(fmt::format("filterByEditorIdContains={}", r.Pick(kRaceKinds))); break;
			}
			clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			// One race in ten has "Vampire" at the end of its editor ID, so this exclusion has
			// something to leave out.
			if (r.Chance(0.1)) clauses.push_back("filterByEditorIdContainsExcluded=Vampire");
		}

		// Voices and spells first, then the races that refer to the voices.
		LineMaker Races(World& w, std::size_t count)
		{
			auto forms = std::make_shared<RaceForms>();
			auto& r = w.random;
			forms->voiceTypes = NamedForms(w, "VTYP", "RaceVoice", 8);
			forms->spells = NamedForms(w, "SPEL", "RaceSpell", 8);
			// Starts at 16 for the two lists of 8 above and writes at least one race: a count of
			// 400 gives 384, and a count below 17 gives one.
			for (std::size_t i = 16; i < std::max<std::size_t>(count, 17); ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				// The kind is drawn once, since the editor ID, the name and both model paths have
				// to agree on it.
				const std::string& kind = r.Pick(kRaceKinds);
				w.WriteForm(fmt::format(R"({{ "type": "RACE", "id": {}, "editorId": {}, "name": {}, "keywords": [{}], "startingHealth": {}, )"
											R"("startingMagicka": 50, "startingStamina": 50, "modelMale": {}, "modelFemale": {}, )"
											R"("defaultVoiceTypeMale": {}, "defaultVoiceTypeFemale": {} }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_{}Race{:04}{}", w.PluginOf(ref).stem, kind, i, r.Chance(0.1) ? "Vampire" : "")),
								Quote(fmt::format("{} {}", kind, i)), Quote(w.Id(r.Pick(w.tagKeywords).ref)), 40 + r.Below(60),
								Quote(fmt::format("Actors\\{}\\Character Assets\\skeleton{:03}.nif", kind, i)),
								Quote(fmt::format("actors/{}/character assets female/skeleton{:03}.nif", kind, i)),
								Quote(w.Id(r.Pick(forms->voiceTypes))), Quote(w.Id(r.Pick(forms->voiceTypes)))),
					true);
			}
			return [forms](World& world) { return PatcherLine(world, *forms, kRaceKeys, RaceChange, RaceSelection); };
		}

		// ---- miscellaneous items, soul gems and books -----------------------------

		// Their lines share the item changes; each type adds a few of its own.
		std::string ItemChange(World& w, const OwnForms&)
		{
			// The miscellaneous items use this function directly; soul gems and books fall back on
			// it for the changes that aren't their own.
			auto& r = w.random;
			switch (r.Below(12)) {
			case 0: return fmt::format("weight={}", Number(r.Between(0.0, 5.0)));
			case 1: return fmt::format("weightMult={}", Number(r.Between(0.5, 1.5)));
			case 2: return fmt::format("value={}", 1 + r.Below(500));
			case 3: return fmt::format("valueMult={}", Number(r.Between(0.5, 2.0)));
			case 4: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 5: return fmt::format("keywordsToRemove={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 6: return fmt::format("pickUpSound={}", w.ConfigId(r.Pick(w.sounds)));
			case 7: return fmt::format("fullName=~{} {}~", r.Pick(World::Materials()), r.Pick(kSecondWords));
			case 8: return fmt::format("model=Clutter\\{}{:03}.nif", r.Pick(kFirstWords), r.Below(500));
			// "Body" is the name WriteItems gives to its texture entries, with an index below 3
			// here as there.
			case 9: return fmt::format("alternateTexturesToAdd={}~Body~{}", w.ConfigId(r.Pick(w.textureSets)), r.Below(3));
			case 10: return "alternateTexturesClear=true";
			default: return fmt::format("putDownSound={}", w.ConfigId(r.Pick(w.sounds)));
			}
		}

		// About three changes in ten concern the soul and the others are the shared item changes,
		// passed on with the same forms.
		std::string SoulGemChange(World& w, const OwnForms& own)
		{
			static const std::vector<std::string> kSouls{ "petty", "lesser", "common", "greater", "grand", "null" };
			auto& r = w.random;
			if (r.Chance(0.3)) return fmt::format("{}={}", r.Chance(0.5) ? "soulCapacity" : "currentSoul", r.Pick(kSouls));
			return ItemChange(w, own);
		}

		// Cases 0 to 4 are half of the ten and belong to books; the other half falls through to
		// the shared item changes.
		std::string BookChange(World& w, const OwnForms& own)
		{
			static const std::vector<std::string> kFlags{ "advancesactorvalue", "canttake", "teachesspell", "hasbeenread" };
			static const std::vector<std::string> kSkills{ "alchemy", "block", "heavyarmor", "sneak", "speech", "null" };
			auto& r = w.random;
			switch (r.Below(10)) {
			case 0: return fmt::format("setFlags={}", r.Pick(kFlags));
			case 1: return fmt::format("removeFlags={}", r.Pick(kFlags));
			case 2: return fmt::format("teachSkill={}", r.Pick(kSkills));
			case 3: return fmt::format("type={}", r.Chance(0.5) ? "booktome" : "notescroll");
			// The minus sign is part of the format text, because Below gives numbers that aren't
			// negative. Both keys form one clause.
			case 4: return fmt::format("minX=-{}:maxX={}", 1 + r.Below(20), 1 + r.Below(20));
			default: return ItemChange(w, own);
			}
		}

		// A texture set swapped on the items that use it.
		void ItemSelection(World& w, const OwnForms&, std::vector<std::string>& clauses)
		{
			// Drawn once for both clauses, so the line removes exactly the set by which it
			// selected the items.
			const FormRef textureSet = w.random.Pick(w.textureSets);
			clauses.push_back(fmt::format("filterByAlternateTextures={}", w.ConfigId(textureSet)));
			clauses.push_back(fmt::format("alternateTexturesToRemove={}", w.ConfigId(textureSet)));
		}

		void BookSelection(World& w, const OwnForms& own, std::vector<std::string>& clauses)
		{
			if (w.random.Chance(0.5)) {
				clauses.push_back(w.random.Chance(0.5) ? "filterByFlags=teachesspell" : "filterByFlags=canttake,hasbeenread");
			} else {
				// Passes `own` along only because ItemSelection has the parameter; it isn't read
				// there.
				ItemSelection(w, own, clauses);
			}
		}

		// `count` items of one type: the shared fields and the type's own (`extra`).
		template <class Extra>
		std::shared_ptr<OwnForms> WriteItems(World& w, std::size_t count, const char* type, const char* kind, Extra extra)
		{
			// Handed out as a shared pointer, because the caller's closure has to keep the forms
			// after this function and the caller have returned.
			auto forms = std::make_shared<OwnForms>();
			auto& r = w.random;
			for (std::size_t i = 0; i < count; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				const std::size_t material = r.Below(World::Materials().size());
				const std::string& materialName = World::Materials()[material];
				// Three items in ten get a single texture entry, the others an empty string and so
				// an empty array.
				const std::string textures = r.Chance(0.3) ? fmt::format(R"({{ "textureSet": {}, "name3D": "Body", "index3D": {} }})",
																   Quote(w.Id(r.Pick(w.textureSets))), r.Below(3))
														 : std::string();
				// The result of `extra` goes in right after the last shared field, so it must be
				// empty or start with a comma. The vendor keyword is number 2, the one for
				// weapons, for each of the item types.
				w.WriteForm(fmt::format(R"({{ "type": "{}", "id": {}, "editorId": {}, "name": {}, "weight": {}, "value": {}, "keywords": [{}], )"
											R"("model": {}, "alternateTextures": [{}]{} }})",
								type, Quote(w.Id(ref)), Quote(fmt::format("{}_{}{}{:04}", w.PluginOf(ref).stem, kind, materialName, i)),
								Quote(fmt::format("{} {}", materialName, kind)), Number(r.Between(0.0, 5.0)), 1 + r.Below(300),
								JoinIds(w, FormKeywords(w, 2, material)), Quote(fmt::format("Clutter\\{}{:04}.nif", kind, i)), textures, extra(r)),
					true);
			}
			return forms;
		}

		constexpr ListKeys kMiscKeys{ "filterByMiscs", "filterByMiscsExcluded" };
		constexpr ListKeys kSoulGemKeys{ "filterBySoulGems", "filterBySoulGemsExcluded" };
		constexpr ListKeys kBookKeys{ "filterByBooks", "filterByBooksExcluded" };

		LineMaker Miscs(World& w, std::size_t count)
		{
			// Miscellaneous items have no fields of their own, and an empty string leaves the
			// object well formed.
			auto forms = WriteItems(w, count, "MISC", "Ingot", [](Random&) { return std::string(); });
			return [forms](World& world) { return PatcherLine(world, *forms, kMiscKeys, ItemChange, ItemSelection); };
		}

		LineMaker SoulGems(World& w, std::size_t count)
		{
			// The lambda receives the world's generator as an argument, so its draws belong to the
			// same sequence as the rest.
			auto forms = WriteItems(w, count, "SLGM", "SoulGem", [](Random& r) {
				const auto capacity = 1 + r.Below(5);
				// The soul held is either the full capacity of 1 to 5 or 0, so it never exceeds
				// what the gem can hold.
				return fmt::format(R"(, "soulCapacity": {}, "currentSoul": {})", capacity, r.Chance(0.5) ? capacity : 0);
			});
			return [forms](World& world) { return PatcherLine(world, *forms, kSoulGemKeys, SoulGemChange, ItemSelection); };
		}

		LineMaker Books(World& w, std::size_t count)
		{
			auto forms = WriteItems(w, count, "BOOK", "Book", [](Random& r) {
				// One draw links the fields: a book that teaches a skill has the flag value 1 and
				// a skill from 6 to 23, while any other has 0, 2 or 4 and -1 for the skill.
				const bool skill = r.Chance(0.3);
				const std::size_t flags = skill ? 1 : r.Below(3) * 2;
				const int taught = skill ? 6 + static_cast<int>(r.Below(18)) : -1;
				return fmt::format(R"(, "bookFlags": {}, "bookType": {}, "teaches": {{ "skill": {} }})", flags, r.Chance(0.8) ? 0 : 255, taught);
			});
			return [forms](World& world) { return PatcherLine(world, *forms, kBookKeys, BookChange, BookSelection); };
		}

		// ---- placed references ------------------------------------------------

		struct ReferenceForms : OwnForms
		{
			// What the references stand for at first and what replaceBaseObject puts in their
			// place.
			std::vector<FormRef> bases;
		};

		// References are only named directly; each line disables some, swaps their base, or both.
		std::string ReferenceLine(World& w, const ReferenceForms& forms)
		{
			auto& r = w.random;
			std::vector<std::string> clauses{ "filterByRefs=" + FormIds(w, forms, 6) };
			// 0 gives only the disable clause, 1 only the new base, 2 both. The two tests below
			// are written so that a line has at least one change.
			const std::size_t roll = r.Below(3);
			if (roll != 1) clauses.push_back(r.Chance(0.9) ? "disable=true" : "disable=false");
			if (roll != 0) clauses.push_back("replaceBaseObject=" + w.ConfigId(r.Pick(forms.bases)));
			// This line doesn't go through WithChanges, as that would add one to four changes;
			// here there are one or two, and the separator is a colon without blanks.
			r.Shuffle(clauses);
			std::string line;
			for (const std::string& clause : clauses) {
				if (!line.empty()) line += ":";
				line += clause;
			}
			return line;
		}

		// Sixteen bases in masters, then the references, at least one of them.
		LineMaker References(World& w, std::size_t count)
		{
			auto forms = std::make_shared<ReferenceForms>();
			for (std::size_t i = 0; i < 16; ++i) {
				forms->bases.push_back(w.NewFormIn(w.masters[w.random.Below(w.masters.size())]));
				w.WriteForm(fmt::format(R"({{ "type": "MISC", "id": {} }})", Quote(w.Id(forms->bases.back()))), false);
			}
			for (std::size_t i = 16; i < std::max<std::size_t>(count, 17); ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				// Written with `scanned` false, so references count among the forms but not among
				// the scanned ones in the manifest.
				w.WriteForm(fmt::format(R"({{ "type": "REFR", "id": {}, "base": {} }})", Quote(w.Id(ref)), Quote(w.Id(w.random.Pick(forms->bases)))), false);
			}
			return [forms](World& world) { return ReferenceLine(world, *forms); };
		}

		// ---- magic items: spells, scrolls, enchantments, ingestibles, ingredients --

		const std::vector<std::string> kSchools{ "alteration", "conjuration", "destruction", "illusion", "restoration" };
		const std::vector<std::string> kCastingTypes{ "constantEffect", "fireAndForget", "concentration" };
		const std::vector<std::string> kSpellFlags{ "costOverride", "instantCast", "noAbsorb", "ignoreResistance", "noDualCastMods" };
		constexpr ListKeys kSpellKeys{ "filterBySpells", "filterBySpellsExcluded" };

		// Serves five kinds of magic item, which is why the change functions of these kinds can
		// call each other with the same object.
		struct SpellForms : OwnForms
		{
			std::vector<FormRef> effects;
			// Filled for spells and scrolls only. Changes and selections used for the other kinds
			// must not pick from it, because the list is empty there.
			std::vector<FormRef> perks;
		};

		// A change of the effect list; `all`: also of the first and the damage-health effects.
		std::string EffectChange(World& w, const SpellForms& forms, bool all)
		{
			auto& r = w.random;
			// Draws a new effect on each call, so two uses in one clause may name different
			// effects.
			const auto effect = [&] { return w.ConfigId(r.Pick(forms.effects)); };
			// Without `all` the draw ends at 3, so the two changes of the first and the
			// damage-health effects can't come up.
			switch (r.Below(all ? 6 : 4)) {
			case 0: return fmt::format("mgefsToAdd={}~{}~{}~0{}", effect(), 5 + r.Below(40), r.Below(30), r.Chance(0.3) ? "~first" : "");
			case 1: return fmt::format("mgefsToRemove={}", effect());
			case 2: return fmt::format("mgefsToChange={}~null~{}~null~{}", effect(), r.Below(30), Number(r.Between(0.8, 1.5)));
			case 3: return fmt::format("mgefsToChangeAdd={}~{}~null~null", effect(), 1 + r.Below(10));
			case 4: return fmt::format("mgefsToChangeFirst={}~null~null~null", 5 + r.Below(40));
			default: return fmt::format("mgefsToChangeDamageHealthEffects=null~null~null~{}", Number(r.Between(0.8, 1.5)));
			}
		}

		std::string SpellChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const SpellForms&>(own);
			auto& r = w.random;
			// The numbers 0 to 5 have no label and reach the default, so six changes in fourteen
			// concern the effect list. Adding a case means raising the 14, not using one of the
			// free numbers, if this share is to stay.
			switch (r.Below(14)) {
			case 6: return fmt::format("baseCost={}", 10 + r.Below(200));
			case 7: return fmt::format("halfCostPerk={}", w.ConfigId(r.Pick(forms.perks)));
			case 8: return fmt::format("castType={}", r.Pick(kCastingTypes));
			case 9: return fmt::format("chargeTime={}", Number(r.Between(0.0, 1.0)));
			case 10: return fmt::format("setFlags={}", r.Pick(kSpellFlags));
			case 11: return fmt::format("removeFlags={}", r.Pick(kSpellFlags));
			case 12: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 13: return fmt::format("fullName=~{} {}~", r.Pick(kFirstWords), r.Pick(kSecondWords));
			default: return EffectChange(w, forms, true);
			}
		}

		void SpellSelection(World& w, const SpellForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			switch (r.Below(4)) {
			case 0: clauses.push_back(fmt::format("filterByMgefs={}", w.ConfigId(r.Pick(forms.effects)))); break;
			case 1: clauses.push_back(fmt::format("filterByCastingPerk={}", w.ConfigId(r.Pick(forms.perks)))); break;
			case 2: clauses.push_back(fmt::format("filterByFlags={}", r.Pick(kSpellFlags))); break;
			default: clauses.push_back(fmt::format("filterByMgefsOr={},{}", w.ConfigId(r.Pick(forms.effects)), w.ConfigId(r.Pick(forms.effects))));
			}
			// The two restrictions are added independently of the group, so a line may have both,
			// one or neither.
			if (r.Chance(0.3)) clauses.push_back("restrictToSchool=" + r.Pick(kSchools));
			if (r.Chance(0.2)) clauses.push_back("restrictToCastingType=" + r.Pick(kCastingTypes));
		}

		// Scrolls: the spell changes and selections but for the casting perk
		// and the flags, and their item data.
		constexpr ListKeys kScrollKeys{ "filterByScrolls", "filterByScrollsExcluded" };

		std::string ScrollChange(World& w, const OwnForms& own)
		{
			auto& r = w.random;
			// Three of the five are the scroll's own item data; the other two hand over to
			// SpellChange with the same forms.
			switch (r.Below(5)) {
			case 0: return fmt::format("weightMult={}", Number(r.Between(0.5, 1.5)));
			case 1: return fmt::format("valueMult={}", Number(r.Between(0.5, 2.0)));
			case 2: return fmt::format("model=Clutter\\Scrolls\\Scroll{:03}.nif", r.Below(500));
			default: return SpellChange(w, own);
			}
		}

		void ScrollSelection(World& w, const SpellForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			if (r.Chance(0.5)) {
				// Gives 0, 25, 50, 75 or 100, the steps in which MagicItems writes minimumSkill.
				clauses.push_back(fmt::format("filterByMinimumSkillLevel={}", 25 * r.Below(5)));
			} else {
				clauses.push_back(fmt::format("filterByMgefsOr={},{}", w.ConfigId(r.Pick(forms.effects)), w.ConfigId(r.Pick(forms.effects))));
			}
			if (r.Chance(0.3)) clauses.push_back("restrictToSchool=" + r.Pick(kSchools));
		}

		// Enchantments: effects, cost, charge, flags and name; selected also by
		// the first effect's skill level and by spell type.
		constexpr ListKeys kEnchantmentKeys{ "filterByEnchs", "filterByEnchsExcluded" };
		const std::vector<std::string> kEnchantmentSpellTypes{ "enchantment", "staff", "Staff_Enchantment" };

		std::string EnchantmentChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const SpellForms&>(own);
			auto& r = w.random;
			// The numbers 5 to 9 fall to the default, so half of the changes concern the effect
			// list.
			switch (r.Below(10)) {
			case 0: return fmt::format("baseCost={}", 10 + r.Below(500));
			case 1: return fmt::format("enchantmentAmount={}", 500 + 100 * r.Below(30));
			case 2: return fmt::format("chargeTime={}", Number(r.Between(0.0, 1.0)));
			// Two independent draws, one for the key and one for the flag, give four combinations.
			case 3: return fmt::format("{}={}", r.Chance(0.5) ? "setFlags" : "removeFlags", r.Chance(0.5) ? "costOverride" : "extendDuration");
			case 4: return fmt::format("fullName=~{} of {}~", r.Pick(kFirstWords), r.Pick(kSecondWords));
			default: return EffectChange(w, forms, true);
			}
		}

		void EnchantmentSelection(World& w, const SpellForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			if (r.Chance(0.4)) {
				// The same steps of 25 as in the effects' minimumSkill, with 0 as the lowest.
				clauses.push_back(fmt::format("filterByMinimumSkillLevel={}", 25 * r.Below(5)));
			} else {
				clauses.push_back(fmt::format("filterByMgefsOr={},{}", w.ConfigId(r.Pick(forms.effects)), w.ConfigId(r.Pick(forms.effects))));
			}
			if (r.Chance(0.3)) clauses.push_back("restrictToSpellType=" + r.Pick(kEnchantmentSpellTypes));
			if (r.Chance(0.2)) clauses.push_back("restrictToSchool=" + r.Pick(kSchools));
		}

		// Ingestibles and ingredients: effects, weight, value and model;
		// selected also by effects and alternate textures.
		constexpr ListKeys kIngestibleKeys{ "filterByAlchs", "filterByAlchsExcluded" };
		constexpr ListKeys kIngredientKeys{ "filterByIngs", "filterByIngsExcluded" };

		// `ingredient` makes two differences: case 2 gives a value multiplier where an ingestible
		// clears its textures, and the effect changes are limited to the four that EffectChange
		// offers without `all`.
		std::string AlchemyChange(World& w, const SpellForms& forms, bool ingredient)
		{
			auto& r = w.random;
			switch (r.Below(9)) {
			case 0: return fmt::format("weight={}", Number(r.Between(0.1, 1.0)));
			case 1: return fmt::format("value={}", 1 + r.Below(300));
			case 2: return ingredient ? fmt::format("valueMult={}", Number(r.Between(0.5, 2.0))) : "alternateTexturesClear=true";
			case 3: return fmt::format("model=Clutter\\Potions\\Potion{:03}.nif", r.Below(500));
			// "Liquid" is the name MagicItems gives to the texture entries of ingestibles and
			// ingredients.
			case 4: return fmt::format("alternateTexturesToAdd={}~Liquid~{}", w.ConfigId(r.Pick(w.textureSets)), r.Below(3));
			case 5: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			default: return EffectChange(w, forms, !ingredient);
			}
		}

		// Change is a plain function pointer and can't carry a flag, so this wrapper and the next
		// one fix the flag for their kind.
		std::string IngestibleChange(World& w, const OwnForms& own) { return AlchemyChange(w, static_cast<const SpellForms&>(own), false); }
		std::string IngredientChange(World& w, const OwnForms& own) { return AlchemyChange(w, static_cast<const SpellForms&>(own), true); }

		void AlchemySelection(World& w, const SpellForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			if (r.Chance(0.6)) {
				// Six lines in ten select by two effects and the rest by a texture set, which
				// three in ten of these forms carry.
				clauses.push_back(fmt::format("filterByMgefsOr={},{}", w.ConfigId(r.Pick(forms.effects)), w.ConfigId(r.Pick(forms.effects))));
			} else {
				clauses.push_back(fmt::format("filterByAlternateTextures={}", w.ConfigId(r.Pick(w.textureSets))));
			}
			if (r.Chance(0.2)) clauses.push_back(fmt::format("filterByMgefsExcluded={}", w.ConfigId(r.Pick(forms.effects))));
		}

		// Ingredients read no editor-ID keys and no plugin gates: their lines
		// leave the shared selection's of those out.
		std::string IngredientLine(World& w, const SpellForms& forms)
		{
			auto& r = w.random;
			std::vector<std::string> clauses;
			// Drawn before the test for an everything line, so the number of draws up to that test
			// is the same in both cases. The shares are 300 direct lists, 200 keywords, 150
			// plugins and 350 alchemy selections in a thousand.
			const std::size_t roll = r.Below(1000);
			// The empty branch is deliberate in the chain: it takes the line out of the selections
			// that follow.
			if (Everything(w)) {
			} else if (roll < 300) {
				clauses.push_back(fmt::format("{}={}", kIngredientKeys.direct, FormIds(w, forms, 6)));
			} else if (roll < 500) {
				clauses.push_back("filterByKeywordsOr=" + w.ConfigKeyword(r.Pick(w.tagKeywords)));
			} else if (roll < 650) {
				clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			} else {
				AlchemySelection(w, forms, clauses);
			}
			if (r.Chance(0.08)) clauses.push_back(fmt::format("{}={}", kIngredientKeys.excluded, FormIds(w, forms, 3)));
			return WithChanges(w, clauses, IngredientChange, forms);
		}

		// The kind decides the record type, the extra fields and the line maker. MagicItems has a
		// switch for each of the three, and a new kind needs a case in all of them.
		enum class MagicKind
		{
			Spell,
			Scroll,
			Enchantment,
			Ingestible,
			Ingredient
		};

		// Magic effects, then magic items of one kind that carry them.
		LineMaker MagicItems(World& w, std::size_t count, MagicKind kind)
		{
			// `count` covers the effects and the items; the perks come on top. For spells, 6,000
			// gives 10 perks, 750 effects and 5,250 spells.
			auto forms = std::make_shared<SpellForms>();
			auto& r = w.random;
			const bool spellData = kind == MagicKind::Spell || kind == MagicKind::Scroll;
			if (spellData) {
				forms->perks = NamedForms(w, "PERK", kind == MagicKind::Scroll ? "ScrollPerk" : "SpellPerk", 10);
			}
			// At least one effect, since the items and the config lines both pick from the list.
			const std::size_t effects = std::max<std::size_t>(1, count / 8);
			for (std::size_t i = 0; i < effects; ++i) {
				const FormRef ref = w.NewForm();
				forms->effects.push_back(ref);
				w.WriteForm(fmt::format(R"({{ "type": "MGEF", "id": {}, "name": {}, "effectFlags": {}, "baseCost": {}, "primaryActorValue": {}, )"
											R"("magicSkill": {}, "minimumSkill": {} }})",
								Quote(w.Id(ref)), Quote(fmt::format("{} Effect {}", r.Pick(kFirstWords), i)), r.Chance(0.5) ? 4 : 0,
								Number(r.Between(0.1, 3.0)), r.Chance(0.4) ? 24 : 25, 18 + r.Below(5), 25 * r.Below(5)),
					false);
			}
			// The starting values are those of a spell, so the switch below has nothing to do for
			// that kind.
			const char* type = "SPEL";
			const char* stem = "Spell";
			switch (kind) {
			case MagicKind::Spell: break;
			case MagicKind::Scroll: type = "SCRL", stem = "Scroll"; break;
			case MagicKind::Enchantment: type = "ENCH", stem = "Ench"; break;
			case MagicKind::Ingestible: type = "ALCH", stem = "Potion"; break;
			case MagicKind::Ingredient: type = "INGR", stem = "Ingredient"; break;
			}
			// Continues after the effects, and the index again makes the editor IDs unique.
			for (std::size_t i = effects; i < count; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				std::string list;
				// One to three effects, drawn independently, so an item can carry the same effect
				// twice with different figures.
				for (std::size_t n = 1 + r.Below(3); n > 0; --n) {
					if (!list.empty()) list += ", ";
					list += fmt::format(R"({{ "effect": {}, "magnitude": {}, "duration": {}, "cost": {} }})", Quote(w.Id(r.Pick(forms->effects))),
						5 + r.Below(50), r.Below(60), Number(r.Between(1.0, 100.0)));
				}
				// Holds the fields that depend on the kind. The object template puts them after
				// the last comma, so the text must not be empty and must not start with a comma.
				std::string fields;
				switch (kind) {
				case MagicKind::Spell:
				case MagicKind::Scroll:
					// Scrolls get the fixed casting type 3, spells one from 0 to 2. This is also
					// the place where the perks are needed, so they must have been created above
					// for both kinds.
					fields = fmt::format(R"("castingType": {}, "spellFlags": {}, "castingPerk": {})", kind == MagicKind::Scroll ? 3 : r.Below(3),
						r.Chance(0.2) ? 0x40000 : 0, Quote(w.Id(r.Pick(forms->perks))));
					if (kind == MagicKind::Scroll) {
						// The string is raw, so both backslashes reach the file and JSON reads
						// them as one. This text doesn't pass through Quote, which would double
						// them itself.
						fields += fmt::format(R"(, "weight": {}, "value": {}, "model": "Clutter\\Scroll{:04}.nif")", Number(r.Between(0.1, 1.0)),
							10 + r.Below(300), i);
					}
					break;
				case MagicKind::Enchantment:
					fields = fmt::format(R"("castingType": {}, "spellType": {}, "enchantmentAmount": {})", r.Below(2), r.Chance(0.8) ? 6 : 12,
						500 + 100 * r.Below(30));
					break;
				case MagicKind::Ingestible:
				case MagicKind::Ingredient:
					fields = fmt::format(R"("weight": {}, "value": {}, "model": "Clutter\\{}{:04}.nif")", Number(r.Between(0.1, 1.0)),
						1 + r.Below(300), stem, i);
					// Three in ten carry a texture set, so the filter in AlchemySelection finds
					// some forms.
					if (r.Chance(0.3)) {
						fields += fmt::format(R"(, "alternateTextures": [ {{ "textureSet": {}, "name3D": "Liquid", "index3D": 0 }} ])",
							Quote(w.Id(r.Pick(w.textureSets))));
					}
					break;
				}
				// One tag keyword per item, without the vendor and material keywords that
				// FormKeywords would give.
				w.WriteForm(fmt::format(R"({{ "type": "{}", "id": {}, "editorId": {}, "name": {}, "keywords": [{}], "effects": [{}], {} }})", type,
								Quote(w.Id(ref)), Quote(fmt::format("{}_{}{:05}", w.PluginOf(ref).stem, stem, i)),
								Quote(fmt::format("{} {}", r.Pick(kFirstWords), r.Pick(kSecondWords))), Quote(w.Id(r.Pick(w.tagKeywords).ref)), list,
								fields),
					true);
			}
			// A separate switch, because the line makers are closures over different change and
			// selection functions; ingredients have a line function of their own and bypass
			// PatcherLine.
			switch (kind) {
			case MagicKind::Spell: return [forms](World& world) { return PatcherLine(world, *forms, kSpellKeys, SpellChange, SpellSelection); };
			case MagicKind::Scroll:
				return [forms](World& world) { return PatcherLine(world, *forms, kScrollKeys, ScrollChange, ScrollSelection); };
			case MagicKind::Enchantment:
				return [forms](World& world) { return PatcherLine(world, *forms, kEnchantmentKeys, EnchantmentChange, EnchantmentSelection); };
			case MagicKind::Ingestible:
				return [forms](World& world) { return PatcherLine(world, *forms, kIngestibleKeys, IngestibleChange, AlchemySelection); };
			case MagicKind::Ingredient: return [forms](World& world) { return IngredientLine(world, *forms); };
			}
			// Not reached for the five kinds above; it is there so that the function returns
			// something on every path.
			return {};
		}

		// ---- magic effects ------------------------------------------------------

		const std::vector<std::string> kArchetypeNames{ "valueModifier", "dualValueModifier", "peakValueModifier", "absorb", "cloak", "paralysis" };
		// The config lines use these names, while the objects store the delivery as a number from
		// 0 to 4, one for each entry.
		const std::vector<std::string> kDeliveryNames{ "self", "touch", "aimed", "targetActor", "targetLocation" };
		const std::vector<std::string> kResistNames{ "resistFire", "resistFrost", "resistShock", "resistMagic", "resistPoison" };
		const std::vector<std::string> kEffectFlagNames{ "hostile", "detrimental", "noArea", "noDuration", "painless", "hideInUI", "fxPersist" };
		// Six names for the places a sound can have; the objects number them from 0 to 5.
		const std::vector<std::string> kSoundNames{ "drawSheathe", "charge", "readyLoop", "release", "castLoop", "hit" };
		constexpr ListKeys kMagicEffectKeys{ "filterByMgefs", "filterByMgefsExcluded" };

		struct MagicEffectForms : OwnForms
		{
			// Written by MagicEffects and named both in the effect objects and in the lines, as is
			// the art.
			std::vector<FormRef> shaders;
			std::vector<FormRef> art;
			// Used by the perkToApply change only; the effect objects don't name a perk.
			std::vector<FormRef> perks;
		};

		std::string MagicEffectChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const MagicEffectForms&>(own);
			auto& r = w.random;
			switch (r.Below(16)) {
			case 0: return fmt::format("baseCost={}", Number(r.Between(0.1, 5.0)));
			case 1: return fmt::format("minimumSkillLevel={}", 25 * r.Below(5));
			case 2: return fmt::format("spellmakingArea={}", r.Below(30));
			case 3: return fmt::format("spellmakingCastingTime={}", Number(r.Between(0.0, 1.5)));
			case 4: return fmt::format("skillUsageMult={}", Number(r.Between(0.5, 2.0)));
			case 5: return fmt::format("castingType={}", r.Pick(kCastingTypes));
			case 6: return fmt::format("setFlags={}", r.Pick(kEffectFlagNames));
			case 7: return fmt::format("removeFlags={}", r.Pick(kEffectFlagNames));
			case 8: return fmt::format("keywordsToAdd={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			// One line in five clears the shader with null instead of naming one. The casting art
			// in the next case has the word "clear" for this.
			case 9: return fmt::format("hitShader={}", r.Chance(0.2) ? "null" : w.ConfigId(r.Pick(forms.shaders)));
			case 10: return fmt::format("castingArt={}", r.Chance(0.2) ? "clear" : w.ConfigId(r.Pick(forms.art)));
			case 11: return fmt::format("enchantShader={}", w.ConfigId(r.Pick(forms.shaders)));
			case 12: return fmt::format("perkToApply={}", w.ConfigId(r.Pick(forms.perks)));
			// The place follows the sound after a tilde; in three cases of ten, null stands where
			// the sound would be.
			case 13: return r.Chance(0.3) ? fmt::format("soundsToChange=null~{}", r.Pick(kSoundNames))
										  : fmt::format("soundsToChange={}~{}", w.ConfigId(r.Pick(w.sounds)), r.Pick(kSoundNames));
			// The description has a colon in it and must therefore stand between tildes, just like
			// the names.
			case 14: return fmt::format("magicItemDescription=~{} {}: <mag> points.~", r.Pick(kFirstWords), r.Pick(kSecondWords));
			default: return fmt::format("fullName=~{} {}~", r.Pick(kFirstWords), r.Pick(kSecondWords));
			}
		}

		void MagicEffectSelection(World& w, const MagicEffectForms& forms, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			switch (r.Below(4)) {
			case 0: clauses.push_back("filterByArchetypes=" + r.Pick(kArchetypeNames)); break;
			case 1: clauses.push_back(r.Chance(0.5) ? "filterByDamageHealthMgefs=true" : "filterByDamageHealthMgefs=hostile"); break;
			case 2: clauses.push_back(fmt::format("filterBySounds={},{}", w.ConfigId(r.Pick(w.sounds)), w.ConfigId(r.Pick(w.sounds)))); break;
			default: clauses.push_back("modNamesExcluded=" + w.plugins[r.Pick(forms.mods)].name);
			}
			// The restrictions are drawn one by one after the group, so a line may collect several
			// of them or none.
			if (r.Chance(0.3)) clauses.push_back("restrictToMagicSkill=" + r.Pick(kSchools));
			if (r.Chance(0.2)) clauses.push_back("restrictToDeliveryType=" + r.Pick(kDeliveryNames));
			if (r.Chance(0.1)) clauses.push_back("restrictToResistType=" + r.Pick(kResistNames));
			if (r.Chance(0.1)) clauses.push_back(r.Chance(0.5) ? "restrictToAreaEffects=true" : "restrictToDetrimentalEffects=false");
			if (r.Chance(0.05)) clauses.push_back("effectShadersExcluded=" + w.ConfigId(r.Pick(forms.shaders)));
		}

		// Effect shaders, art objects and perks, then the magic effects that show them.
		LineMaker MagicEffects(World& w, std::size_t count)
		{
			auto forms = std::make_shared<MagicEffectForms>();
			auto& r = w.random;
			// The lower limit of 4 keeps the picks of shaders and art possible when `count` is
			// small.
			const std::size_t some = std::max<std::size_t>(4, count / 40);
			for (std::size_t i = 0; i < some; ++i) {
				forms->shaders.push_back(w.NewFormIn(w.masters[r.Below(w.masters.size())]));
				w.WriteForm(fmt::format(R"({{ "type": "EFSH", "id": {}, "fillColor": [{}, {}, {}, 0], "fillAlphaPercent": {}, )"
											R"("edgeColor": [{}, {}, {}, 0], "edgeExponent": {}, "edgeAlphaPercent": {}, "edgeFullAlphaRatio": 1 }})",
								Quote(w.Id(forms->shaders.back())), r.Below(256), r.Below(256), r.Below(256), Number(r.Between(0.2, 1.0)),
								r.Below(256), r.Below(256), r.Below(256), Number(r.Between(1.0, 4.0)), Number(r.Between(0.2, 1.0))),
					false);
			}
			forms->art = NamedForms(w, "ARTO", "EffectArt", some);
			forms->perks = NamedForms(w, "PERK", "EffectPerk", 10);
			for (std::size_t i = 3 * some + 10; i < count; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				std::string sounds;
				// Zero to three sounds, each with a place below 6. Places are drawn independently,
				// so one can occur twice in the same effect.
				for (std::size_t n = r.Below(4); n > 0; --n) {
					if (!sounds.empty()) sounds += ", ";
					sounds += fmt::format(R"({{ "id": {}, "sound": {} }})", r.Below(6), Quote(w.Id(r.Pick(w.sounds))));
				}
				// One draw ties several fields together: a damaging effect is named "Damage", has
				// flags, a fixed actor value and a resist value from 41 to 43, while the others
				// are named "Boon" with flags 0 and a resist value of -1.
				const bool damage = r.Chance(0.4);
				w.WriteForm(fmt::format(R"({{ "type": "MGEF", "id": {}, "editorId": {}, "name": {}, "keywords": [{}], "effectFlags": {}, )"
											R"("baseCost": {}, "primaryActorValue": {}, "magicSkill": {}, "resistValue": {}, "castingType": {}, )"
											R"("archetype": {}, "delivery": {}, "spellmakingArea": {}, "hitShader": {}, "castingArt": {}, "sounds": [{}] }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_Effect{:05}", w.PluginOf(ref).stem, i)),
								Quote(fmt::format("{} {}", r.Pick(kFirstWords), damage ? "Damage" : "Boon")), Quote(w.Id(r.Pick(w.tagKeywords).ref)),
								damage ? (r.Chance(0.6) ? 5 : 4) : 0, Number(r.Between(0.1, 3.0)), damage ? 24 : 25 + r.Below(2), 18 + r.Below(5),
								damage ? static_cast<int>(41 + r.Below(3)) : -1, r.Below(3), damage && r.Chance(0.7) ? 0 : r.Below(47), r.Below(5),
								r.Chance(0.3) ? 5 + r.Below(20) : 0, r.Chance(0.7) ? Quote(w.Id(r.Pick(forms->shaders))) : "null",
								r.Chance(0.5) ? Quote(w.Id(r.Pick(forms->art))) : "null", sounds),
					true);
			}
			return [forms](World& world) { return PatcherLine(world, *forms, kMagicEffectKeys, MagicEffectChange, MagicEffectSelection); };
		}

		// ---- outfits, containers and form lists: lists of items ----------------

		// Items the lists hold, and the vendor keywords some of them carry.
		std::vector<FormRef> ListItems(World& w, const char* stem, std::size_t count)
		{
			// The items take the vendor keywords in turn, the fifth having the same as the first,
			// so a filter or removal by vendor keyword finds about a quarter of them.
			std::vector<FormRef> items;
			for (std::size_t i = 0; i < count; ++i) {
				items.push_back(w.NewFormIn(w.masters[w.random.Below(w.masters.size())]));
				w.WriteForm(fmt::format(R"({{ "type": "ARMO", "id": {}, "editorId": "{}{:03}", "keywords": [{}] }})", Quote(w.Id(items.back())),
								stem, i, Quote(w.Id(w.vendorKeywords[i % w.vendorKeywords.size()].ref))),
					false);
			}
			return items;
		}

		// Wraps the items in a temporary OwnForms so that FormIds can be used on them. It reads
		// nothing but `forms`, so `mods` may stay empty. The list is copied on each call.
		std::string ItemIds(World& w, const std::vector<FormRef>& items, std::size_t most)
		{
			OwnForms own;
			own.forms = items;
			return FormIds(w, own, most);
		}

		struct ListForms : OwnForms
		{
			// What the lists hold. Clauses that add, remove or replace pick from here, whereas
			// direct lists pick from `forms`.
			std::vector<FormRef> items;
		};

		// A selection by the direct list, the items held, or the defining plugin.
		void ListSelection(World& w, const ListForms& forms, const char* direct, const char* held, std::vector<std::string>& clauses)
		{
			auto& r = w.random;
			const std::size_t roll = r.Below(100);
			if (roll < 45) {
				clauses.push_back(fmt::format("{}={}", direct, FormIds(w, forms, 4)));
			} else if (roll < 75 && held) {
				clauses.push_back(fmt::format("{}={}", held, ItemIds(w, forms.items, 2)));
			} else if (roll < 99) {
				clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			}
		}

		// Forms of a type holding items (`field` of the game-data file), scanned.
		template <class Line>
		LineMaker ListsOfItems(World& w, std::size_t count, const char* type, const char* field, const char* stem, Line line)
		{
			// `line` is a callable with the signature (World&, const ListForms&); it is kept in
			// the returned closure and builds the whole line, selection and changes.
			auto forms = std::make_shared<ListForms>();
			auto& r = w.random;
			// The items share the stem with the lists but have no plugin prefix: OutfitItem003 is
			// an item and ArQu012_OutfitItem00103 a list.
			forms->items = ListItems(w, stem, std::max<std::size_t>(8, count / 20));
			// Writes at least one list. A count of 2,000 gives 100 items and 1,900 lists.
			for (std::size_t i = forms->items.size(); i < std::max(count, forms->items.size() + 1); ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				std::string held;
				for (std::size_t n = 1 + r.Below(4); n > 0; --n) {
					const std::string item = Quote(w.Id(r.Pick(forms->items)));
					// Containers need an object with a count for each entry, the other types a
					// bare identifier. `field` is a C string, so it is wrapped in a string_view to
					// compare the text and not the pointers.
					held += (held.empty() ? "" : ", ") + (std::string_view(field) == "inventory" ? fmt::format(R"({{ "object": {}, "count": {} }})", item, 1 + r.Below(5)) : item);
				}
				w.WriteForm(fmt::format(R"({{ "type": "{}", "id": {}, "editorId": "{}_{}{:05}", "{}": [{}] }})", type, Quote(w.Id(ref)),
								w.PluginOf(ref).stem, stem, i, field, held),
					true);
			}
			// Captures copies of the shared pointer and of the callable, since both are used after
			// this function has returned.
			return [forms, line](World& world) { return line(world, *forms); };
		}

		// Changes of form lists and outfits.
		std::string FormArrayChange(World& w, const ListForms& forms)
		{
			auto& r = w.random;
			// Out of ten changes one clears the list, two remove, two replace and five add.
			switch (r.Below(10)) {
			case 0: return "clear=true";
			case 1:
			case 2: return "formsToRemove=" + ItemIds(w, forms.items, 2);
			case 3:
			// An equals sign separates the old form from the new one, and both are spelled by Id
			// in the fixed form.
			case 4: return fmt::format("formsToReplace={}={}", w.Id(r.Pick(forms.items)), w.Id(r.Pick(forms.items)));
			default: return "formsToAdd=" + ItemIds(w, forms.items, 3);
			}
		}

		LineMaker Outfits(World& w, std::size_t count)
		{
			return ListsOfItems(w, count, "OTFT", "items", "OutfitItem", [](World& world, const ListForms& forms) {
				std::vector<std::string> clauses;
				// The key for the items held is drawn anew for each line, so both ways of
				// combining the forms occur.
				ListSelection(world, forms, "filterByOutfits", world.random.Chance(0.5) ? "filterByForms" : "filterByFormsOr", clauses);
				if (world.random.Chance(0.1)) clauses.push_back("filterByFormsExclude=" + ItemIds(world, forms.items, 2));
				// A lambda without captures converts to the Change pointer. It casts the base
				// reference back to ListForms, which holds because the `forms` passed after it is
				// one.
				return WithChanges(world, clauses, [](World& ww, const OwnForms& own) { return FormArrayChange(ww, static_cast<const ListForms&>(own)); },
					forms);
			});
		}

		LineMaker FormLists(World& w, std::size_t count)
		{
			return ListsOfItems(w, count, "FLST", "forms", "ListItem", [](World& world, const ListForms& forms) {
				std::vector<std::string> clauses;
				// No key for the items held is given, so ListSelection turns those lines into
				// plugin filters.
				ListSelection(world, forms, "filterByFormLists", nullptr, clauses);
				return WithChanges(world, clauses, [](World& ww, const OwnForms& own) { return FormArrayChange(ww, static_cast<const ListForms&>(own)); },
					forms);
			});
		}

		std::string ContainerChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const ListForms&>(own);
			auto& r = w.random;
			// A new draw with each call, so the two sides of a replacement are usually different
			// but can be the same item.
			const auto item = [&] { return w.ConfigId(r.Pick(forms.items)); };
			switch (r.Below(12)) {
			case 0: return "clear=true";
			case 1: return "removeFromContainers=" + item();
			case 2: return fmt::format("removeContainerObjectsByCount={}~{}", item(), 1 + r.Below(5));
			// Vendor keywords, since these are the ones ListItems puts on the items in containers.
			case 3: return "removeContainerObjectsByKeywords=" + w.ConfigKeyword(r.Pick(w.vendorKeywords));
			case 4:
			case 5: return fmt::format("addOnceToContainers={}~{}", item(), 1 + r.Below(5));
			case 6: return fmt::format("objectMultCount={}~{}", item(), Number(r.Between(0.5, 3.0)));
			case 7: return fmt::format("replaceInContainers={}~{}", item(), item());
			// The second item has no count, so the parser also sees the short form of an entry.
			default: return fmt::format("addToContainers={}~{},{}", item(), 1 + r.Below(10), item());
			}
		}

		LineMaker Containers(World& w, std::size_t count)
		{
			return ListsOfItems(w, count, "CONT", "inventory", "Chest", [](World& world, const ListForms& forms) {
				std::vector<std::string> clauses;
				if (world.random.Chance(0.3)) {
					// The editor IDs of containers begin with the stem of their plugin; the
					// underscore keeps ArQu012 from also matching a stem with more digits, such as
					// ArQu0121.
					clauses.push_back("filterByEditorIdContains=" + world.plugins[world.random.Pick(forms.mods)].stem + "_");
				} else {
					ListSelection(world, forms, "filterByContainers", nullptr, clauses);
				}
				return WithChanges(world, clauses, ContainerChange, forms);
			});
		}

		// ---- recipes ---------------------------------------------------------------

		struct RecipeForms : ListForms
		{
			// Kept as keywords with their editor IDs and not as plain forms, so ConfigKeyword can
			// write either the name or the identifier.
			std::vector<World::Keyword> workbenches;
		};

		std::string RecipeChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const RecipeForms&>(own);
			auto& r = w.random;
			const auto item = [&] { return w.ConfigId(r.Pick(forms.items)); };
			// Half the time null takes the place of the item; used by the two changes of counts.
			const auto target = [&] { return r.Chance(0.5) ? std::string("null") : item(); };
			switch (r.Below(14)) {
			case 0: return "clear=true";
			case 1: return "removeFromCobjs=" + item();
			case 2: return fmt::format("removeFromCobjsByCount={}~{}", item(), 1 + r.Below(3));
			case 3:
			case 4: return fmt::format("addToCobjs={}~{}", item(), 1 + r.Below(5));
			case 5: return fmt::format("addToCobjsAdjusted={}~1~{}", item(), 5 + r.Below(20));
			case 6: return fmt::format("replaceInCobjs={}~{}", item(), item());
			case 7: return fmt::format("changeCobjsCount={}~{}", target(), 1 + r.Below(4));
			case 8: return fmt::format("changeCobjsCountByMult={}~{}", target(), Number(r.Between(0.5, 2.0)));
			case 9: return "workbenchKeyword=" + w.ConfigKeyword(r.Pick(forms.workbenches));
			case 10: return "createdObject=" + item();
			case 11: return fmt::format("count={}", 1 + r.Below(24));
			case 12: return fmt::format("countMult={}", Number(r.Between(0.5, 3.0)));
			default: return "keywordsToAdd=" + w.ConfigKeyword(r.Pick(w.tagKeywords));
			}
		}

		// Named recipes, or those of a workbench, an ingredient, a created
		// object's keyword or an editor ID, mostly narrowed to one mod.
		std::string RecipeLine(World& w, const RecipeForms& forms)
		{
			auto& r = w.random;
			std::vector<std::string> clauses;
			const std::size_t roll = r.Below(100);
			if (Everything(w)) {
			} else if (roll < 40) {
				clauses.push_back("filterByCobjs=" + FormIds(w, forms, 4));
			} else if (roll < 90) {
				switch (r.Below(4)) {
				case 0: clauses.push_back("filterByWorkBenchKeywords=" + w.ConfigKeyword(r.Pick(forms.workbenches))); break;
				case 1: clauses.push_back("filterByIngredients=" + ItemIds(w, forms.items, 2)); break;
				// The created objects are items from ListItems, so the keyword has to be a vendor
				// keyword to match one.
				case 2: clauses.push_back("filterByKeywordsOr=" + w.ConfigKeyword(r.Pick(w.vendorKeywords))); break;
				default: clauses.push_back("filterByEditorIdContains=" + w.plugins[r.Pick(forms.mods)].stem + "_"); break;
				}
				// Skipped in three cases of ten, which leaves some broad lines, for instance one
				// for a whole workbench.
				if (r.Chance(0.7)) clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
				if (r.Chance(0.1)) clauses.push_back("restrictToKeywords=" + w.ConfigKeyword(r.Pick(w.vendorKeywords)));
				if (r.Chance(0.05)) clauses.push_back("filterByCobjsExcluded=" + FormIds(w, forms, 2));
			} else {
				clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			}
			return WithChanges(w, clauses, RecipeChange, forms);
		}

		// Items, then the four workbench keywords, then the recipes that name both.
		LineMaker Recipes(World& w, std::size_t count)
		{
			auto forms = std::make_shared<RecipeForms>();
			auto& r = w.random;
			forms->items = ListItems(w, "RecipeItem", std::max<std::size_t>(8, count / 20));
			for (const char* name : { "CraftingSmithingForge", "CraftingSmelter", "CraftingTanningRack", "CraftingCookpot" }) {
				// The workbench keywords belong to the first master; they are written right away
				// because the recipes below refer to them.
				forms->workbenches.push_back({ w.NewFormIn(w.masters[0]), name });
				w.WriteForm(KeywordForm(w, forms->workbenches.back()), false);
			}
			// Counts the forms already written, so that the total stays at `count`: 2,000 gives
			// 100 items, 4 keywords and 1,896 recipes. The loop's limit ensures at least one
			// recipe.
			const std::size_t written = forms->items.size() + forms->workbenches.size();
			for (std::size_t i = written; i < std::max(count, written + 1); ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				std::string items;
				for (std::size_t n = 1 + r.Below(3); n > 0; --n) {
					items += fmt::format(R"({}{{ "object": {}, "count": {} }})", items.empty() ? "" : ", ", Quote(w.Id(r.Pick(forms->items))), 1 + r.Below(5));
				}
				// One recipe in five makes 24 pieces and the others one. The ingredients and the
				// created object come from the same list, so they can coincide.
				w.WriteForm(fmt::format(R"({{ "type": "COBJ", "id": {}, "editorId": "{}_Recipe{:05}", "requiredItems": [{}], )"
										R"("createdObject": {}, "createdCount": {}, "workbenchKeyword": {} }})",
								Quote(w.Id(ref)), w.PluginOf(ref).stem, i, items, Quote(w.Id(r.Pick(forms->items))), r.Chance(0.2) ? 24 : 1,
								Quote(w.Id(r.Pick(forms->workbenches).ref))),
					true);
			}
			return [forms](World& world) { return RecipeLine(world, *forms); };
		}

		// ---- leveled lists ---------------------------------------------------------

		struct LeveledForms : OwnForms
		{
			// Apart from `forms`, because config lines name these lists under a key of their own,
			// filterByLLNPCs.
			std::vector<FormRef> npcLists;
			std::vector<FormRef> objects;  // what the entries hold
		};

		std::string LeveledChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const LeveledForms&>(own);
			auto& r = w.random;
			// A new draw with each call, as in the container changes.
			const auto object = [&] { return w.ConfigId(r.Pick(forms.objects)); };
			switch (r.Below(12)) {
			case 0: return fmt::format("addToLLs={}~{}~{},{}", object(), 1 + r.Below(50), 1 + r.Below(5), object());
			case 1: return fmt::format("addOnceToLLs={}~{}", object(), 1 + r.Below(50));
			case 2: return fmt::format("removeFromLLs={}", object());
			case 3: return fmt::format("removeFromLLs=={}~<{}~>{}", object(), 1 + r.Below(30), r.Below(4));
			case 4: return fmt::format("formsToReplace={}~{}", object(), object());
			case 5: return fmt::format("objectMultCount={}~{}", object(), Number(r.Between(0.5, 3.0)));
			case 6: return fmt::format("removeObjectsByKeyword={}", w.ConfigKeyword(r.Pick(w.tagKeywords)));
			case 7: return fmt::format("chanceNone={}", r.Below(60));
			case 8: return r.Chance(0.5) ? "calcForLevel=true" : "calcLevelAndEachItem=true";
			case 9: return r.Chance(0.5) ? "calcUseAll=true" : "clearFlags=true";
			case 10: return "chanceGlobal=null";
			default: return "clear=true";
			}
		}

		// Named lists of both kinds, editor IDs, or (rarely) every list of a kind.
		std::string LeveledLine(World& w, const LeveledForms& forms)
		{
			auto& r = w.random;
			std::vector<std::string> clauses;
			const std::size_t roll = r.Below(1000);
			if (roll < 450) {
				clauses.push_back("filterByLLs=" + FormIds(w, forms, 6));
			} else if (roll < 650) {
				std::string lists;
				// One to four NPC lists. FormIds can't be used, because it picks from `forms`,
				// which holds the item lists.
				for (std::size_t n = 1 + r.Below(4); n > 0; --n) lists += (lists.empty() ? "" : ",") + w.ConfigId(r.Pick(forms.npcLists));
				clauses.push_back("filterByLLNPCs=" + lists);
			} else if (roll < 998) {
				clauses.push_back("filterByEditorIdContains=" + w.plugins[r.Pick(forms.mods)].stem + "_");
				if (r.Chance(0.4)) clauses.push_back(fmt::format("filterByEditorIdContainsOr={},{}", r.Pick(World::Materials()), r.Pick(World::Materials())));
				if (r.Chance(0.1)) clauses.push_back("filterByEditorIdContainsExcluded=" + r.Pick(World::Materials()));
			} else {
				clauses.push_back(r.Chance(0.5) ? "noFilterLL=true" : "noFilterLLNPC=true");
			}
			return WithChanges(w, clauses, LeveledChange, forms);
		}

		// Leveled item lists (the patcher's own forms), a tenth as many NPC lists,
		// and the items their entries hold; some lists above the size guard.
		LineMaker LeveledLists(World& w, std::size_t count)
		{
			// A quarter of `count` goes to the items that entries hold: 4,000 gives 1,000 items,
			// 300 NPC lists and 2,700 item lists.
			auto forms = std::make_shared<LeveledForms>();
			auto& r = w.random;
			forms->objects = NamedForms(w, "MISC", "LootItem", std::max<std::size_t>(8, count / 4));
			// Writes one list of either type. It captures locals by reference and is used only
			// inside this function, unlike the closure that is returned.
			const auto list = [&](const char* type, FormRef ref, const std::string& editorID) {
				std::string entries;
				// Two lists in a hundred are long, with 121 to 220 entries; the others have 0 to
				// 11, so empty lists occur too.
				for (std::size_t n = r.Chance(0.02) ? 121 + r.Below(100) : r.Below(12); n > 0; --n) {
					if (!entries.empty()) entries += ", ";
					entries += fmt::format(R"({{ "form": {}, "count": {}, "level": {} }})", Quote(w.Id(r.Pick(forms->objects))), 1 + r.Below(5),
						1 + r.Below(50));
				}
				w.WriteForm(fmt::format(R"({{ "type": "{}", "id": {}, "editorId": {}, "listFlags": {}, "chanceNone": {}, "chanceGlobal": null, )"
										R"("entries": [{}] }})",
								type, Quote(w.Id(ref)), Quote(editorID), r.Below(8), r.Below(50), entries),
					true);
			};
			// At least 20 lists, and any 20 consecutive numbers contain two multiples of ten, so
			// npcLists can't stay empty and LeveledLine can pick from it.
			for (std::size_t i = forms->objects.size(); i < std::max(count, forms->objects.size() + 20); ++i) {
				const FormRef ref = w.NewForm();
				if (i % 10 == 0) {
					forms->npcLists.push_back(ref);
					list("LVLN", ref, fmt::format("{}_LChar{:05}", w.PluginOf(ref).stem, i));
				} else {
					// Only item lists are entered as the patcher's own forms, so filterByLLs never
					// names an NPC list.
					forms->Add(w, ref);
					list("LVLI", ref, fmt::format("{}_LItem{}{:05}", w.PluginOf(ref).stem, r.Pick(World::Materials()), i));
				}
			}
			return [forms](World& world) { return LeveledLine(world, *forms); };
		}


		// ---- projectiles, factions, movement types ------------------------------

		// Lines of the patchers whose selection is a direct list, a plugin gate
		// and an exclusion list (projectiles also editor-ID lists).
		std::string GatedLine(World& w, const OwnForms& own, const ListKeys& keys, Change change, bool editorIDs)
		{
			auto& r = w.random;
			std::vector<std::string> clauses;
			// 550 lines in a thousand are direct lists. With editorIDs, 250 go by editor ID and
			// 200 by plugin; without it the plugin branch takes the whole 450.
			const std::size_t roll = r.Below(1000);
			if (Everything(w)) {
			} else if (roll < 550) {
				clauses.push_back(fmt::format("{}={}", keys.direct, FormIds(w, own, 4)));
			} else if (editorIDs && roll < 800) {
				// Fits only patchers whose editor IDs contain a material name, as those of the
				// projectiles and the encounter zones do.
				clauses.push_back("filterByEditorIdContains=" + r.Pick(World::Materials()));
				if (r.Chance(0.1)) clauses.push_back(fmt::format("{}={}", keys.excluded, FormIds(w, own, 3)));
			} else {
				// A small group may have its forms in masters only, which leaves `mods` empty; the
				// plugin of one of the forms then serves instead.
				const std::uint32_t plugin = own.mods.empty() ? r.Pick(own.forms).plugin : r.Pick(own.mods);
				clauses.push_back("filterByModNames=" + w.plugins[plugin].name);
				if (r.Chance(0.2)) clauses.push_back(fmt::format("{}={}", keys.excluded, FormIds(w, own, 3)));
			}
			return WithChanges(w, clauses, change, own);
		}

		// Writes `count` forms of a patcher's own type, `form` (ref, i) giving each
		// one's object.
		template <class Form>
		std::shared_ptr<OwnForms> WriteOwnForms(World& w, std::size_t count, Form form)
		{
			// Writes exactly `count` forms and counts each as scanned. `form` is called after the
			// form has been registered and must return a complete JSON object, since nothing is
			// added around it.
			auto forms = std::make_shared<OwnForms>();
			for (std::size_t i = 0; i < count; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				w.WriteForm(form(ref, i), true);
			}
			return forms;
		}

		constexpr ListKeys kProjectileKeys{ "filterByProjectiles", "filterByProjectilesExcluded" };
		// Seven names, in mixed case, for the types that the objects store as single bits.
		const std::vector<std::string> kProjectileTypes{ "missile", "Grenade", "beam", "flamethrower", "cone", "barrier", "Arrow" };
		const std::vector<std::string> kProjectileFlags{ "hitscan", "explosion", "muzzleflash", "CanPickUp", "supersonic", "pinslimbs",
			"continuousupdate" };

		std::string ProjectileChange(World& w, const OwnForms&)
		{
			auto& r = w.random;
			switch (r.Below(10)) {
			case 0: return fmt::format("speed={}", 1000 + 100 * r.Below(60));
			case 1: return fmt::format("speedMult={}", Number(r.Between(0.8, 1.25)));
			case 2: return fmt::format("range={}", 10000 + 1000 * r.Below(100));
			case 3: return fmt::format("rangeMult={}", Number(r.Between(0.8, 1.5)));
			case 4: return fmt::format("gravity={}", Number(r.Between(0.0, 1.0)));
			case 5: return fmt::format("gravityMult={}", Number(r.Between(0.5, 1.5)));
			case 6: return fmt::format("sound={}", w.ConfigId(r.Pick(w.sounds)));
			case 7: return fmt::format("type={}", r.Pick(kProjectileTypes));
			// Two flags with a comma and a blank between them; they are drawn separately and can
			// be the same.
			case 8: return fmt::format("setFlags={}, {}", r.Pick(kProjectileFlags), r.Pick(kProjectileFlags));
			default: return r.Chance(0.3) ? "explosion=null" : fmt::format("explosion={}", w.ConfigId(r.Pick(w.explosions)));
			}
		}

		LineMaker Projectiles(World& w, std::size_t count)
		{
			// The lambda below captures the generator by reference, which is fine because
			// WriteOwnForms calls it before returning. The line maker captures only the forms and
			// receives the world as an argument.
			auto& r = w.random;
			auto forms = WriteOwnForms(w, count, [&](FormRef ref, std::size_t i) {
				const std::string& material = r.Pick(World::Materials());
				const std::string explosion = r.Chance(0.3) ? Quote(w.Id(r.Pick(w.explosions))) : "null";
				// The type is one bit out of seven, a value from 1 to 64 in powers of two, so an
				// object never has two types at once.
				return fmt::format(R"({{ "type": "PROJ", "id": {}, "editorId": {}, "name": {}, "speed": {}, "range": {}, "gravity": {}, )"
								   R"("projectileFlags": {}, "projectileType": {}, "explosion": {}, "sound": null }})",
					Quote(w.Id(ref)), Quote(fmt::format("{}_{}Projectile{:04}", w.PluginOf(ref).stem, material, i)),
					Quote(fmt::format("{} Projectile", material)), 1000 + 100 * r.Below(60), 10000 + 1000 * r.Below(100),
					Number(r.Between(0.0, 1.0)), r.Chance(0.2) ? 0x2 : 0, 1U << r.Below(7), explosion);
			});
			return [forms](World& world) { return GatedLine(world, *forms, kProjectileKeys, ProjectileChange, true); };
		}

		constexpr ListKeys kFactionKeys{ "filterByFactions", "filterByFactionsExcluded" };
		const std::vector<std::string> kFactionFlags{ "HiddenFromNPC", "trackcrime", "Vendor", "canbeowner", "ignorescrimes_stealing",
			"ingorescrimes_trespass", "DoNotReportCrimesAgainstMembers", "crimegold_usedefaults" };

		std::string FactionChange(World& w, const OwnForms&)
		{
			auto& r = w.random;
			// A change is a pair of flags that is set in six cases of ten and removed in the
			// others.
			return fmt::format("{}={}, {}", r.Chance(0.6) ? "setFlags" : "removeFlags", r.Pick(kFactionFlags), r.Pick(kFactionFlags));
		}

		LineMaker Factions(World& w, std::size_t count)
		{
			auto& r = w.random;
			auto forms = WriteOwnForms(w, count, [&](FormRef ref, std::size_t i) {
				// The flags are a number below 0x20000, so any combination of the lowest 17 bits
				// can occur.
				return fmt::format(R"({{ "type": "FACT", "id": {}, "editorId": {}, "name": {}, "factionFlags": {} }})", Quote(w.Id(ref)),
					Quote(fmt::format("{}_Faction{:04}", w.PluginOf(ref).stem, i)),
					Quote(fmt::format("{} {}", r.Pick(kFirstWords), r.Pick(kSecondWords))), r.Below(0x20000));
			});
			// With false no line filters by editor ID: these editor IDs have no material name for
			// GatedLine to look for.
			return [forms](World& world) { return GatedLine(world, *forms, kFactionKeys, FactionChange, false); };
		}

		constexpr ListKeys kMovementTypeKeys{ "filterByMovementTypes", "filterByMovementTypesExcluded" };
		const std::vector<std::string> kSpeedKeys{ "walkLeft", "runLeft", "walkRight", "runRight", "walkForward", "runForward", "walkBack",
			"runBack", "rotateInPlaceWalk", "rotateInPlaceRun", "rotateWhileMovingRun" };

		std::string MovementTypeChange(World& w, const OwnForms&)
		{
			auto& r = w.random;
			// Values from 40 to 439, which takes in the walking and running speeds written below.
			return fmt::format("{}={}", r.Pick(kSpeedKeys), 40 + r.Below(400));
		}

		LineMaker MovementTypes(World& w, std::size_t count)
		{
			auto& r = w.random;
			auto forms = WriteOwnForms(w, count, [&](FormRef ref, std::size_t i) {
				// Walking is 50 to 99 and running 200 to 399, so the subtractions below stay
				// positive; with these unsigned numbers a result below zero would wrap round. A
				// walk of 60 gives 70 forwards and 50 backwards.
				const auto walk = 50 + r.Below(50);
				const auto run = 200 + r.Below(200);
				return fmt::format(R"({{ "type": "MOVT", "id": {}, "editorId": {}, "leftWalk": {}, "leftRun": {}, "rightWalk": {}, )"
								   R"("rightRun": {}, "forwardWalk": {}, "forwardRun": {}, "backWalk": {}, "backRun": {}, )"
								   R"("rotateInPlaceWalk": 3.1415927, "rotateInPlaceRun": 3.1415927, "rotateWhileMovingRun": 1.5707964 }})",
					Quote(w.Id(ref)), Quote(fmt::format("{}_MT{:04}", w.PluginOf(ref).stem, i)), walk, run, walk, run, walk + 10, run + 50,
					walk - 10, run - 50);
			});
			return [forms](World& world) { return GatedLine(world, *forms, kMovementTypeKeys, MovementTypeChange, false); };
		}

		// ---- cells, locations, encounter zones ---------------------------------

		// Forms of a type the world's records refer to, with editor IDs; in the bare game too.
		std::vector<FormRef> WorldForms(World& w, const char* type, const char* stem, std::size_t count)
		{
			// Spreads the forms over masters and mods through NewForm, where NamedForms keeps to
			// the masters.
			std::vector<FormRef> refs;
			for (std::size_t i = 0; i < count; ++i) {
				refs.push_back(w.NewForm());
				w.WriteForm(fmt::format(R"({{ "type": "{}", "id": {}, "editorId": "{}{:04}" }})", type, Quote(w.Id(refs.back())), stem, i), false);
			}
			return refs;
		}

		std::string OneOrTwo(World& w, const std::vector<FormRef>& refs)
		{
			// Seven lines in ten name one form; the others name two, which are drawn separately
			// and can be equal.
			return w.random.Chance(0.7) ? w.ConfigId(w.random.Pick(refs))
			                            : fmt::format("{},{}", w.ConfigId(w.random.Pick(refs)), w.ConfigId(w.random.Pick(refs)));
		}

		// Cells and the forms their extra data and lighting name.
		struct CellForms : OwnForms
		{
			// One list for each kind of form a cell can name. None of them is in `forms`, so
			// direct lists hold cells only.
			std::vector<FormRef> spaces, music, regions, imageSpaces, templates;
		};

		constexpr ListKeys kCellKeys{ "filterByCells", "filterByCellsExcluded" };
		const std::vector<std::string> kCellFlagNames{ "haswater", "PublicArea", "showsky", "UseSkyLighting", "warntoleave", "cantravelfromhere",
			"nolodwater", "hasfog" };
		const std::vector<std::string> kInheritanceNames{ "ambientcolor", "directionalcolor", "FogColor", "fognear", "fogfar", "fogpower",
			"clipdistance", "lightfadedistances" };
		// Full config keys, not values: CellChange puts them in front of the equals sign, with a
		// colour component from 0 to 255.
		const std::vector<std::string> kLightingKeys{ "ambientRed", "ambientGreen", "ambientBlue", "directionalRed", "fogColorNearBlue",
			"directionalAmbientXMinRed", "directionalAmbientZMaxGreen", "directionalAmbientSpecularBlue" };

		std::string CellChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const CellForms&>(own);
			auto& r = w.random;
			// One reference in five is replaced by null, so that lines which clear the field occur
			// as well.
			const auto formOrNull = [&](const std::vector<FormRef>& refs) { return r.Chance(0.2) ? std::string("null") : w.ConfigId(r.Pick(refs)); };
			switch (r.Below(12)) {
			case 0: return fmt::format("setCellFlags={}, {}", r.Pick(kCellFlagNames), r.Pick(kCellFlagNames));
			case 1: return fmt::format("removeCellFlags={}", r.Pick(kCellFlagNames));
			case 2: return r.Chance(0.2) ? "waterHeight=null" : fmt::format("waterHeight={}", Number(r.Between(-200.0, 200.0)));
			case 3: return "acousticSpace=" + formOrNull(forms.spaces);
			case 4: return "musicType=" + formOrNull(forms.music);
			case 5: return "skyRegion=" + formOrNull(forms.regions);
			case 6: return "imageSpace=" + formOrNull(forms.imageSpaces);
			case 7: return fmt::format("{}={}", r.Pick(kLightingKeys), r.Below(256));
			case 8: return fmt::format("{}={}", r.Chance(0.5) ? "fogNear" : "fogFar", Number(r.Between(100.0, 9000.0)));
			// The draw completes the key to setInheritanceFlags or removeInheritanceFlags.
			case 9: return fmt::format("{}InheritanceFlags={}", r.Chance(0.5) ? "set" : "remove", r.Pick(kInheritanceNames));
			case 10: return "lightingTemplate=" + formOrNull(forms.templates);
			default: return fmt::format("fullName=~{} {}~", r.Pick(kFirstWords), r.Pick(kSecondWords));
			}
		}

		// Cells are selected by name or by the forms of their extra data; the
		// two gates and the exclusion list are sprinkled in.
		std::string CellLine(World& w, const CellForms& forms)
		{
			auto& r = w.random;
			std::vector<std::string> clauses;
			const std::size_t roll = r.Below(1000);
			if (roll < 350) {
				clauses.push_back(fmt::format("{}={}", kCellKeys.direct, FormIds(w, forms, 5)));
			} else if (roll < 550) {
				clauses.push_back("filterByAcousticSpace=" + OneOrTwo(w, forms.spaces));
			} else if (roll < 700) {
				clauses.push_back("filterByMusicType=" + OneOrTwo(w, forms.music));
			} else if (roll < 850) {
				clauses.push_back("filterBySkyRegion=" + OneOrTwo(w, forms.regions));
			} else {
				clauses.push_back("filterByImageSpace=" + OneOrTwo(w, forms.imageSpaces));
			}
			if (r.Chance(0.1)) clauses.push_back("skipRecordByModNameContains=" + w.plugins[r.Pick(forms.mods)].stem);
			// Goes by the plugin that defines one of the lighting templates, not by that of a
			// cell, and can therefore name a master.
			if (r.Chance(0.05)) clauses.push_back("skipRecordByLightingTemplateFromMod=" + w.PluginOf(r.Pick(forms.templates)).name);
			if (r.Chance(0.08)) clauses.push_back(fmt::format("{}={}", kCellKeys.excluded, FormIds(w, forms, 3)));
			return WithChanges(w, clauses, CellChange, forms);
		}

		LineMaker Cells(World& w, std::size_t count)
		{
			auto& r = w.random;
			auto forms = std::make_shared<CellForms>();
			// The referenced forms come on top of `count`: 4,000 cells bring five groups of 40.
			// Two is the minimum, so that each list can be picked from.
			const std::size_t referenced = std::max<std::size_t>(2, count / 100);
			forms->spaces = WorldForms(w, "ASPC", "AcousticSpace", referenced);
			forms->music = WorldForms(w, "MUSC", "CellMusic", referenced);
			forms->regions = WorldForms(w, "REGN", "SkyRegion", referenced);
			forms->imageSpaces = WorldForms(w, "IMGS", "ImageSpace", referenced);
			forms->templates = WorldForms(w, "LGTM", "LightingTemplate", referenced);
			for (std::size_t i = 0; i < count; ++i) {
				const FormRef ref = w.NewForm();
				forms->Add(w, ref);
				// Decides which fields make sense: interiors tend to have an acoustic space and
				// have lighting, while exteriors tend to have a sky region and a water height.
				const bool interior = r.Chance(0.6);
				std::vector<std::string> extra;
				// Adds a finished key and value with the given probability. The fields are
				// gathered in a vector first, because a field left out must not leave a comma
				// behind.
				const auto add = [&](const char* key, const std::vector<FormRef>& refs, double chance) {
					if (r.Chance(chance)) extra.push_back(fmt::format(R"("{}": {})", key, Quote(w.Id(r.Pick(refs)))));
				};
				add("acousticSpace", forms->spaces, interior ? 0.7 : 0.1);
				add("musicType", forms->music, 0.4);
				add("skyRegion", forms->regions, interior ? 0.0 : 0.8);
				add("imageSpace", forms->imageSpaces, 0.3);
				// With no field drawn this stays empty, and the template around it gives an object
				// without members.
				std::string joined;
				for (const auto& e : extra) joined += (joined.empty() ? "" : ", ") + e;
				// An exterior has null here. The inheritance flags are a number below 0x800, so
				// any combination of the lowest 11 bits can occur.
				const std::string lighting = interior
					? fmt::format(R"({{ "ambient": [{}, {}, {}, 0], "fogNear": {}, "fogFar": {}, "inheritanceFlags": {} }})", r.Below(256),
						  r.Below(256), r.Below(256), 100 * r.Below(20), 1000 + 100 * r.Below(80), r.Below(0x800))
					: "null";
				const std::string lightingTemplate = interior && r.Chance(0.5) ? Quote(w.Id(r.Pick(forms->templates))) : "null";
				w.WriteForm(fmt::format(R"({{ "type": "CELL", "id": {}, "editorId": {}, "name": {}, "cellFlags": {}, "waterHeight": {}, )"
										R"("extraData": {{ {} }}, "interiorLighting": {}, "lightingTemplate": {} }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_Cell{:05}", w.PluginOf(ref).stem, i)),
								Quote(fmt::format("{} {}", r.Pick(kFirstWords), r.Pick(kSecondWords))), interior ? 1 : 2,
								interior ? "0" : Number(r.Between(-500.0, 0.0)), joined, lighting, lightingTemplate),
					true);
			}
			return [forms](World& world) { return CellLine(world, *forms); };
		}

		// Locations, each below an earlier one, and the forms they name.
		struct LocationForms : OwnForms
		{
			// Location keywords of their own, used in place of the shared tags both in the objects
			// and in the filters, so the two agree.
			std::vector<World::Keyword> types;
			std::vector<FormRef> music, factions;
		};

		constexpr ListKeys kLocationKeys{ "filterByLocations", "filterByLocationsExcluded" };

		std::string LocationChange(World& w, const OwnForms& own)
		{
			const auto& forms = static_cast<const LocationForms&>(own);
			auto& r = w.random;
			switch (r.Below(6)) {
			case 0: return "keywordsToAdd=" + w.ConfigKeyword(r.Pick(forms.types));
			case 1: return "keywordsToRemove=" + w.ConfigKeyword(r.Pick(forms.types));
			case 2: return fmt::format("fullName=~{} {}~", r.Pick(kFirstWords), r.Pick(kSecondWords));
			case 3: return "musicType=" + (r.Chance(0.2) ? std::string("null") : w.ConfigId(r.Pick(forms.music)));
			// Any location of the patcher can be named, not just an earlier one as in the game
			// data, and null takes the parent away.
			case 4: return "parentLocation=" + (r.Chance(0.1) ? std::string("null") : w.ConfigId(r.Pick(forms.forms)));
			default: return "unreportedCrimeFaction=" + (r.Chance(0.3) ? std::string("null") : w.ConfigId(r.Pick(forms.factions)));
			}
		}

		std::string LocationLine(World& w, const LocationForms& forms)
		{
			auto& r = w.random;
			std::vector<std::string> clauses;
			// The thresholds give 250 direct lists, 200 keywords, 150 editor IDs, 100 plugins, and
			// 100 each for the parent, the music and the crime faction.
			const std::size_t roll = r.Below(1000);
			if (Everything(w)) {
			} else if (roll < 250) {
				clauses.push_back(fmt::format("{}={}", kLocationKeys.direct, FormIds(w, forms, 5)));
			} else if (roll < 450) {
				// The empty string or "Or" completes the key, so both filters are tried with a
				// single keyword.
				clauses.push_back(fmt::format("filterByKeywords{}={}", r.Chance(0.5) ? "" : "Or", w.ConfigKeyword(r.Pick(forms.types))));
			} else if (roll < 600) {
				clauses.push_back("filterByEditorIdContains=" + w.plugins[r.Pick(forms.mods)].stem + "_");
			} else if (roll < 700) {
				clauses.push_back("filterByModNames=" + w.plugins[r.Pick(forms.mods)].name);
			} else if (roll < 800) {
				clauses.push_back("filterByParentLocation=" + OneOrTwo(w, forms.forms));
			} else if (roll < 900) {
				clauses.push_back("filterByMusicType=" + OneOrTwo(w, forms.music));
			} else {
				clauses.push_back("filterByUnreportedCrimeFaction=" + OneOrTwo(w, forms.factions));
			}
			if (r.Chance(0.1)) clauses.push_back("filterByKeywordsExcluded=" + w.ConfigKeyword(r.Pick(forms.types)));
			if (r.Chance(0.05)) clauses.push_back("filterByEditorIdContainsExcluded=" + r.Pick(kSecondWords));
			if (r.Chance(0.08)) clauses.push_back(fmt::format("{}={}", kLocationKeys.excluded, FormIds(w, forms, 3)));
			return WithChanges(w, clauses, LocationChange, forms);
		}

		LineMaker Locations(World& w, std::size_t count)
		{
			auto& r = w.random;
			auto forms = std::make_shared<LocationForms>();
			for (const char* type : { "LocTypeCity", "LocTypeTown", "LocTypeDungeon", "LocTypeHold", "LocTypeInn", "LocTypeFarm" }) {
				// These keywords go into the first master and are written at once, before the
				// locations that name them.
				forms->types.push_back({ w.NewFormIn(w.masters[0]), type });
				w.WriteForm(KeywordForm(w, forms->types.back()), false);
			}
			// The music and the factions come on top of `count`, at least two of each.
			forms->music = WorldForms(w, "MUSC", "LocationMusic", std::max<std::size_t>(2, count / 50));
			const std::size_t factions = std::max<std::size_t>(2, count / 50);
			for (std::size_t i = 0; i < factions; ++i) {
				forms->factions.push_back(w.NewForm());
				w.WriteForm(fmt::format(R"({{ "type": "FACT", "id": {}, "name": "Crime {}" }})", Quote(w.Id(forms->factions.back())), i), false);
			}
			for (std::size_t i = 0; i < count; ++i) {
				const FormRef ref = w.NewForm();
				// The parent is picked before this location is entered, so it is an earlier one
				// and never the location itself. Parents can therefore form no cycle, and the
				// object names only forms already written.
				const std::string parent = !forms->forms.empty() && r.Chance(0.8) ? Quote(w.Id(r.Pick(forms->forms))) : "null";
				std::vector<FormRef> keywords{ r.Pick(forms->types).ref };
				// Adds the first type as a second keyword unless it is already there. The types
				// are all in one plugin, so comparing the local numbers is enough.
				if (r.Chance(0.3) && keywords[0].local != forms->types[0].ref.local) keywords.push_back(forms->types[0].ref);
				// Must stay below the choice of the parent: entered earlier, a location could
				// become its own parent.
				forms->Add(w, ref);
				w.WriteForm(fmt::format(R"({{ "type": "LCTN", "id": {}, "editorId": {}, "name": {}, "keywords": [{}], "parentLocation": {}, )"
										R"("unreportedCrimeFaction": {}, "musicType": {} }})",
								Quote(w.Id(ref)), Quote(fmt::format("{}_Location{:05}", w.PluginOf(ref).stem, i)),
								Quote(fmt::format("{} {}", r.Pick(kFirstWords), r.Pick(kSecondWords))), JoinIds(w, keywords), parent,
								r.Chance(0.3) ? Quote(w.Id(r.Pick(forms->factions))) : "null",
								r.Chance(0.4) ? Quote(w.Id(r.Pick(forms->music))) : "null"),
					true);
			}
			return [forms](World& world) { return LocationLine(world, *forms); };
		}

		constexpr ListKeys kEncounterZoneKeys{ "filterByEncounterZones", "filterByEncounterZonesExcluded" };
		const std::vector<std::string> kLevelKeys{ "minLevel", "minLevelAdd", "minLevelMult", "maxLevel", "maxLevelAdd", "maxLevelMult" };

		std::string EncounterZoneChange(World& w, const OwnForms&)
		{
			auto& r = w.random;
			if (r.Chance(0.05)) return "location=null";
			const std::string& key = r.Pick(kLevelKeys);
			// The end of the key decides the range: a multiplier is 1 to 3, an addition 0 to 19,
			// and a plain level 0 to 79.
			return fmt::format("{}={}", key, key.ends_with("Mult") ? 1 + r.Below(3) : key.ends_with("Add") ? r.Below(20) : r.Below(80));
		}

		LineMaker EncounterZones(World& w, std::size_t count)
		{
			auto& r = w.random;
			auto forms = WriteOwnForms(w, count, [&](FormRef ref, std::size_t i) {
				// The lowest level is at most 29 and the highest is either 0 or at least 30, so a
				// highest level other than 0 is above the lowest.
				return fmt::format(R"({{ "type": "ECZN", "id": {}, "editorId": {}, "minLevel": {}, "maxLevel": {}, "location": null }})",
					Quote(w.Id(ref)), Quote(fmt::format("{}_{}Zone{:04}", w.PluginOf(ref).stem, r.Pick(World::Materials()), i)), r.Below(30),
					r.Chance(0.3) ? 0 : 30 + r.Below(60));
			});
			return [forms](World& world) { return GatedLine(world, *forms, kEncounterZoneKeys, EncounterZoneChange, true); };
		}

		// One row per built patcher: its forms, its lines and its parser.
		constexpr PatcherRow kRows[] = {
			{ "magic effect", "magicEffect", "iEnableMagicEffectPatching", 0.01, 0.05, MagicEffects,
				[](const std::string& line) { static_cast<void>(MGEF::create_patch_instruction(line)); } },
			{ "ammo", "ammo", "iEnableAmmoPatching", 0.02, 0.25, Ammunition,
				[](const std::string& line) { static_cast<void>(AMMO::create_patch_instruction(line)); } },
			{ "weapon", "weapon", "iEnableWeaponPatching", 0.05, 0.35, Weapons,
				[](const std::string& line) { static_cast<void>(WEAPON::create_patch_instruction(line)); } },
			{ "armor", "armor", "iEnableArmorPatching", 0.16, 0.40, Armors,
				[](const std::string& line) { static_cast<void>(ARMOR::create_patch_instruction(line)); } },
			{ "npc", "npc", "iEnableNPCPatching", 0.08, 0.30, Npcs,
				[](const std::string& line) { static_cast<void>(NPC::create_patch_instruction(line)); } },
			{ "race", "race", "iEnableRacePatching", 0.002, 0.05, Races,
				[](const std::string& line) { static_cast<void>(RACE::create_patch_instruction(line)); } },
			{ "misc", "misc", "iEnableMiscPatching", 0.02, 0.05, Miscs,
				[](const std::string& line) { static_cast<void>(MISC::create_patch_instruction(line)); } },
			{ "soul gem", "soulGem", "iEnableSoulGemPatching", 0.002, 0.02, SoulGems,
				[](const std::string& line) { static_cast<void>(SOULGEM::create_patch_instruction(line)); } },
			{ "book", "book", "iEnableBookPatching", 0.01, 0.05, Books,
				[](const std::string& line) { static_cast<void>(BOOK::create_patch_instruction(line)); } },
			{ "reference", "reference", "iEnableReferencePatching", 0.02, 0.03, References,
				[](const std::string& line) { static_cast<void>(REFERENCE::create_patch_instruction(line)); } },
			{ "spell", "spell", "iEnableSpellPatching", 0.03, 0.20, [](World& w, std::size_t n) { return MagicItems(w, n, MagicKind::Spell); },
				[](const std::string& line) { static_cast<void>(SPELL::create_patch_instruction(line)); } },
			{ "scroll", "scroll", "iEnableScrollPatching", 0.005, 0.05, [](World& w, std::size_t n) { return MagicItems(w, n, MagicKind::Scroll); },
				[](const std::string& line) { static_cast<void>(SCROLL::create_patch_instruction(line)); } },
			{ "enchantment", "enchantment", "iEnableEnchantmentPatching", 0.01, 0.05,
				[](World& w, std::size_t n) { return MagicItems(w, n, MagicKind::Enchantment); },
				[](const std::string& line) { static_cast<void>(ENCH::create_patch_instruction(line)); } },
			{ "ingestible", "ingestible", "iEnableIngestiblePatching", 0.01, 0.05,
				[](World& w, std::size_t n) { return MagicItems(w, n, MagicKind::Ingestible); },
				[](const std::string& line) { static_cast<void>(ALCH::create_patch_instruction(line)); } },
			{ "ingredient", "ingredient", "iEnableIngredientPatching", 0.005, 0.03,
				[](World& w, std::size_t n) { return MagicItems(w, n, MagicKind::Ingredient); },
				[](const std::string& line) { static_cast<void>(INGR::create_patch_instruction(line)); } },
			{ "outfit", "outfit", "iEnableOutfitPatching", 0.01, 0.04, Outfits,
				[](const std::string& line) { static_cast<void>(OUTFIT::create_patch_instruction(line)); } },
			{ "container", "container", "iEnableContainerPatching", 0.02, 0.08, Containers,
				[](const std::string& line) { static_cast<void>(CONTAINER::create_patch_instruction(line)); } },
			{ "formList", "formList", "iEnableFormListPatching", 0.005, 0.04, FormLists,
				[](const std::string& line) { static_cast<void>(FORMLIST::create_patch_instruction(line)); } },
			{ "leveledList", "leveledList", "iEnableLeveledListPatching", 0.02, 0.10, LeveledLists,
				[](const std::string& line) { static_cast<void>(LEVELEDLIST::create_patch_instruction(line)); } },
			{ "projectile", "projectile", "iEnableProjectilePatching", 0.005, 0.04, Projectiles,
				[](const std::string& line) { static_cast<void>(PROJECTILE::create_patch_instruction(line)); } },
			{ "faction", "faction", "iEnableFactionPatching", 0.002, 0.03, Factions,
				[](const std::string& line) { static_cast<void>(FACTION::create_patch_instruction(line)); } },
			{ "constructible object", "constructibleObject", "iEnableConstructibleObjectPatching", 0.01, 0.04, Recipes,
				[](const std::string& line) { static_cast<void>(COBJ::create_patch_instruction(line)); } },
			{ "movementType", "movementType", "iEnableMovementTypePatching", 0.0005, 0.01, MovementTypes,
				[](const std::string& line) { static_cast<void>(MOVETYPE::create_patch_instruction(line)); } },
			{ "cell", "cell", "iEnableCellPatching", 0.02, 0.04, Cells,
				[](const std::string& line) { static_cast<void>(CELL::create_patch_instruction(line)); } },
			{ "location", "location", "iEnableLocationPatching", 0.003, 0.02, Locations,
				[](const std::string& line) { static_cast<void>(LOCATION::create_patch_instruction(line)); } },
			{ "encounterzone", "encounterzone", "iEnableEncounterZonePatching", 0.002, 0.01, EncounterZones,
				[](const std::string& line) { static_cast<void>(ENCOUNTERZONE::create_patch_instruction(line)); } },
		};

		// ---- forms every patcher may name, and the rest of the game ------------

		std::string Abbreviation(const std::string& first, const std::string& second, std::size_t n)
		{
			// Archery, Quivers and 12 give ArQu012. The letters alone would often coincide, so it
			// is the number that keeps the stems apart.
			return fmt::format("{}{}{:03}", first.substr(0, 2), second.substr(0, 2), n);
		}

		void AddPlugins(World& w, const Preset& preset)
		{
			for (const std::string& name : kMasterNames) {
				// A master is remembered by its index in w.plugins, taken before the plugin is
				// added. Masters are not entered in w.mods, which holds the other loaded plugins.
				w.masters.push_back(static_cast<std::uint32_t>(w.plugins.size()));
				w.plugins.push_back({ name, name.substr(0, name.find('.')), false, true });
			}
			// Without a light count in the preset, half the regular number is used.
			const std::size_t light = preset.light ? preset.light : preset.plugins / 2;
			const std::size_t unloaded = std::max<std::size_t>(1, preset.plugins / 12);
			// The index range is divided in this order: regular, light, unloaded. With 245 regular
			// plugins, 0 to 244 are regular, 245 to 366 light and 367 to 386 not loaded.
			const std::size_t all = preset.plugins + light + unloaded;
			for (std::size_t i = 0; i < all; ++i) {
				const std::string& first = w.random.Pick(kFirstWords);
				const std::string& second = w.random.Pick(kSecondWords);
				Plugin plugin;
				// Editor IDs start with this short stem, while identifiers use the full file name.
				plugin.stem = Abbreviation(first, second, i);
				plugin.light = i >= preset.plugins && i < preset.plugins + light;
				plugin.loaded = i < preset.plugins + light;
				plugin.name = fmt::format("{}{}{:03}.{}", first, second, i, plugin.light ? "esl" : "esp");
				// Must be read before the push below, when the size is still the index the plugin
				// is about to get.
				const auto index = static_cast<std::uint32_t>(w.plugins.size());
				(plugin.loaded ? w.mods : w.unloaded).push_back(index);
				w.plugins.push_back(std::move(plugin));
			}
		}

		// Rounds down but gives at least 1, so a group with a tiny share still has a form to pick:
		// 50,000 forms at 0.0005 give 25.
		std::size_t Share(std::size_t forms, double share) { return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(forms) * share)); }

		void AddSharedForms(World& w, std::size_t forms)
		{
			// Vendor keywords of arrows, bolts, weapons and armour, in that order.
			for (const char* name : { "VendorItemArrow", "VendorItemBolt", "VendorItemWeapon", "VendorItemArmor" })
				w.vendorKeywords.push_back({ w.NewFormIn(w.masters[0]), name });
			// One keyword for each material in the order of Materials(), since FormKeywords uses
			// one index for both lists.
			for (const std::string& material : World::Materials())
				w.materialKeywords.push_back({ w.NewFormIn(w.masters[w.random.Below(w.masters.size())]), "WeapMaterial" + material });
			// These go through NewForm and so are spread over masters and mods. The editor ID has
			// the stem of the plugin that was drawn, which is why the form is made first.
			for (std::size_t i = Share(forms, 0.01); i > 0; --i) {
				const FormRef ref = w.NewForm();
				w.tagKeywords.push_back({ ref, fmt::format("{}_Tag{:05}", w.PluginOf(ref).stem, i) });
			}
			// The keywords are written before the form lists and the patchers' forms that name
			// them. The loop goes over pointers so that the three vectors aren't copied.
			for (const auto* list : { &w.vendorKeywords, &w.materialKeywords, &w.tagKeywords })
				for (const auto& keyword : *list) w.WriteForm(KeywordForm(w, keyword), false);
			// The texture sets, sounds, explosions and impact data sets take a fixed share of the
			// preset's forms, so the choice grows with the size of the game.
			for (std::size_t i = Share(forms, 0.01); i > 0; --i) {
				w.textureSets.push_back(w.NewForm());
				w.WriteForm(fmt::format(R"({{ "type": "TXST", "id": {} }})", Quote(w.Id(w.textureSets.back()))), false);
			}
			for (std::size_t i = Share(forms, 0.005); i > 0; --i) {
				w.sounds.push_back(w.NewForm());
				w.WriteForm(fmt::format(R"({{ "type": "SNDR", "id": {}, "editorId": "Sound{:05}" }})", Quote(w.Id(w.sounds.back())), i), false);
			}
			for (std::size_t i = Share(forms, 0.002); i > 0; --i) {
				w.explosions.push_back(w.NewForm());
				w.WriteForm(fmt::format(R"({{ "type": "EXPL", "id": {} }})", Quote(w.Id(w.explosions.back()))), false);
			}
			for (std::size_t i = Share(forms, 0.0005); i > 0; --i) {
				w.impactDataSets.push_back(w.NewForm());
				w.WriteForm(fmt::format(R"({{ "type": "IPDS", "id": {} }})", Quote(w.Id(w.impactDataSets.back()))), false);
			}
			// A fixed number in the first master, whatever the preset, as with the races below.
			for (const char* name : { "RightHand", "LeftHand", "EitherHand", "BothHands" }) {
				w.equipSlots.push_back(w.NewFormIn(w.masters[0]));
				w.WriteForm(fmt::format(R"({{ "type": "EQUP", "id": {}, "editorId": "{}" }})", Quote(w.Id(w.equipSlots.back())), name), false);
			}
			for (std::size_t i = 0; i < 20; ++i) {
				w.races.push_back(w.NewFormIn(w.masters[0]));
				w.WriteForm(fmt::format(R"({{ "type": "RACE", "id": {}, "editorId": "Race{:02}", "name": "Race {}", "keywords": [], )"
										R"("startingHealth": 50, "startingMagicka": 50, "startingStamina": 50 }})",
								Quote(w.Id(w.races.back())), i, i),
					false);
			}
		}

		// Form lists name forms that stay in the bare game, so both games load.
		void AddFormLists(World& w, std::size_t forms)
		{
			for (std::size_t i = Share(forms, 0.001); i > 0; --i) {
				w.formLists.push_back(w.NewForm());
				std::vector<FormRef> entries;
				// Zero to seven keywords, drawn independently; an empty list and repeated entries
				// are both possible.
				for (std::size_t n = w.random.Below(8); n > 0; --n) entries.push_back(w.random.Pick(w.tagKeywords).ref);
				w.WriteForm(fmt::format(R"({{ "type": "FLST", "id": {}, "forms": [{}] }})", Quote(w.Id(w.formLists.back())), JoinIds(w, entries)),
					false);
			}
		}

		// The rest of the game: statics, misc items, NPCs with their classes,
		// leveled lists, enchantments.
		void AddOtherForms(World& w, std::size_t target)
		{
			const std::vector<FormRef>& races = w.races;
			std::vector<FormRef> classes;
			for (std::size_t i = 0; i < 20; ++i) {
				classes.push_back(w.NewFormIn(w.masters[0]));
				w.WriteForm(fmt::format(R"({{ "type": "CLAS", "id": {}, "name": "Class {}" }})", Quote(w.Id(classes.back())), i), false);
			}
			std::vector<FormRef> npcs;
			// Fills up to the target, so the number of forms meets the preset although the groups
			// before have sizes of their own. Each round has to write exactly one form: a branch
			// without a write would let the loop run on without progress. If the target is already
			// reached, nothing is added.
			while (w.formsWritten < target) {
				const FormRef ref = w.NewForm();
				const std::size_t kind = w.random.Below(100);
				// In a hundred forms about 22 are NPCs, 8 leveled lists, 6 enchantments, 14
				// miscellaneous items and 50 statics.
				if (kind < 22) {
					npcs.push_back(ref);
					w.WriteForm(fmt::format(R"({{ "type": "NPC_", "id": {}, "name": "Villager", "keywords": [], "race": {}, "class": {}, )"
											R"("level": {}, "healthOffset": {} }})",
									Quote(w.Id(ref)), Quote(w.Id(w.random.Pick(races))), Quote(w.Id(w.random.Pick(classes))),
									1 + w.random.Below(50), w.random.Below(100)),
						true);
				} else if (kind < 30 && !npcs.empty()) {
					// Needs an NPC to refer to. Until there is one, these numbers go on to the
					// next branch and give an enchantment.
					std::string entries;
					for (std::size_t n = 1 + w.random.Below(4); n > 0; --n) {
						if (!entries.empty()) entries += ", ";
						entries += fmt::format(R"({{ "form": {}, "count": 1, "level": {} }})", Quote(w.Id(w.random.Pick(npcs))), 1 + w.random.Below(40));
					}
					// The second false keeps the list out of the bare game outright, without the
					// check the sink makes for the other forms.
					w.WriteForm(fmt::format(R"({{ "type": "LVLN", "id": {}, "listFlags": 1, "entries": [{}] }})", Quote(w.Id(ref)), entries), false, false);
				} else if (kind < 36) {
					w.WriteForm(fmt::format(R"({{ "type": "ENCH", "id": {} }})", Quote(w.Id(ref))), false);
				} else if (kind < 50) {
					// The count of forms written so far serves as a unique number for the editor
					// ID.
					w.WriteForm(fmt::format(R"({{ "type": "MISC", "id": {}, "editorId": "Misc{:06}" }})", Quote(w.Id(ref)), w.formsWritten), false);
				} else {
					w.WriteForm(fmt::format(R"({{ "type": "STAT", "id": {} }})", Quote(w.Id(ref))), false);
				}
			}
		}

		// ---- config files ------------------------------------------------------

		struct ConfigFile
		{
			// Uses backslashes for subfolders; WriteGame turns them into forward slashes before
			// building the path.
			std::string relative;  // under the patcher folder
			std::vector<std::string> lines;
		};

		// The files of one patcher: most named after a loaded plugin (read only
		// while it is loaded), some general ones, some in subfolders, and a few
		// named after plugins that are not loaded (skipped by the run; their
		// lines are not counted).
		std::vector<ConfigFile> MakeFiles(World& w, const LineMaker& make, std::size_t lines, std::size_t& counted)
		{
			auto& r = w.random;
			// A shuffled copy from which names are taken off the end, so a plugin gives its name
			// to at most one file of the patcher. Without this a later file would overwrite an
			// earlier one.
			std::vector<std::uint32_t> gated = w.mods;
			r.Shuffle(gated);
			std::vector<ConfigFile> files;
			counted = 0;
			// One counter for both kinds of general file, so their names can't collide.
			std::size_t general = 0;
			while (counted < lines) {
				ConfigFile file;
				const std::size_t kind = r.Below(10);
				// Six files in ten are named after a plugin as long as names are left. After that
				// these numbers fall to the next branch, and the share of general files rises to
				// eight in ten.
				if (kind < 6 && !gated.empty()) {
					file.relative = w.plugins[gated.back()].name + ".ini";
					gated.pop_back();
				} else if (kind < 8) {
					file.relative = fmt::format("tweaks_{:03}.ini", general++);
				} else {
					file.relative = fmt::format("{}patches_{:03}.ini", r.Chance(0.5) ? "patches\\" : "patches\\late\\", general++);
				}
				// A file gets 3 to 22 lines, cut to what is still missing, so the loop ends at
				// exactly `lines`: with 7 left and 15 drawn, the last file has 7.
				for (std::size_t n = std::min(lines - counted, 3 + r.Below(20)); n > 0; --n) {
					// Comment lines and empty lines are extra; they add text for the reader of the
					// files but are not in the count.
					if (r.Chance(0.08)) file.lines.push_back("; " + r.Pick(kSecondWords) + " changes");
					if (r.Chance(0.03)) file.lines.emplace_back();
					file.lines.push_back(make(w));
					++counted;
				}
				files.push_back(std::move(file));
			}
			// At most five such files with two lines each. They call the same line maker but leave
			// `counted` alone.
			for (std::size_t i = 0; i < w.unloaded.size() && i < 5; ++i)
				files.push_back({ w.plugins[w.unloaded[i]].name + ".ini", { make(w), make(w) } });
			files.push_back({ "readme.txt", { "Not a config file." } });
			return files;
		}

		// ---- the bare game -------------------------------------------------------

		// The types some patcher patches or scans: the bare game holds none of
		// them, so its run scans nothing.
		bool IsPatcherType(std::string_view type)
		{
			// Decides what the bare game leaves out. The type of a new patcher has to be added
			// here, or its forms would stay in the bare game.
			static constexpr std::string_view kTypes[] = { "MGEF", "AMMO", "WEAP", "ARMO", "NPC_", "RACE", "ALCH", "INGR", "SPEL", "ENCH",
				"PROJ", "OTFT", "SCRL", "MISC", "SLGM", "FACT", "COBJ", "BOOK", "MOVT", "LVLI", "LVLN", "LVSP", "CONT", "FLST", "REFR",
				"ACHR", "CELL", "LCTN", "ECZN" };
			return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
		}

		std::string_view QuotedAfter(std::string_view object, std::string_view key)
		{
			// Takes the first match in the text. The templates put the type and the identifier
			// first, so an inner object can't be found before them.
			const auto at = object.find(key);
			if (at == std::string_view::npos) return {};
			const auto start = at + key.size();
			// Runs up to the next quote and doesn't know about escapes, which is enough for types
			// and identifiers. The result is a view into `object` and must not outlive it.
			return object.substr(start, object.find('"', start) - start);
		}

		// The key includes the blank and the opening quote, so this depends on the exact spacing
		// of the object templates. A template without the blank would give an empty type.
		std::string_view TypeOf(std::string_view object) { return QuotedAfter(object, R"("type": ")"); }
		std::string_view IdOf(std::string_view object) { return QuotedAfter(object, R"("id": ")"); }

		// True when the form names a form left out of the bare game (every
		// identifier is a quoted Plugin|ID).
		bool NamesAny(std::string_view object, const std::unordered_set<std::string>& leftOut)
		{
			// Looks for each bar and takes the quoted text around it. The texts in the set come
			// from Id, so objects have to be written with Id too; a spelling from ConfigId would
			// not be found. The form's own identifier isn't in the set yet when this is called.
			for (auto bar = object.find('|'); bar != std::string_view::npos; bar = object.find('|', bar + 1)) {
				const auto open = object.rfind('"', bar);
				const auto close = object.find('"', bar);
				if (open == std::string_view::npos || close == std::string_view::npos) continue;
				if (leftOut.contains(std::string(object.substr(open + 1, close - open - 1)))) return true;
			}
			return false;
		}

		void WriteText(const fs::path& file, const std::vector<std::string>& lines)
		{
			// Also makes the subfolders such as patches/late, which exist only as part of a file's
			// relative name.
			fs::create_directories(file.parent_path());
			std::ofstream out(file, std::ios::binary | std::ios::trunc);
			// A line whose length is a multiple of 7, an empty one included, ends with a carriage
			// return and line feed, so one file can have both endings. Binary mode keeps the
			// platform from changing them.
			for (const std::string& line : lines) out << line << (line.size() % 7 == 0 ? "\r\n" : "\n");
			// If the file couldn't be opened, the stream is in a failed state from the start and
			// ignores the writes, so this one test after the loop notices it.
			if (!out) throw std::runtime_error("cannot write " + file.string());
		}

		// The folder below which each patcher has its own; the row's `folder` is appended to it.
		fs::path PatchRoot(const fs::path& folder) { return folder / "Data" / "SKSE" / "Plugins" / "Tarnwick"; }

		void WriteManifest(const fs::path& folder, const Manifest& m)
		{
			// One key=value pair per line, the form ReadManifest takes apart. A key renamed here
			// must be renamed there as well.
			std::ofstream out(folder / "manifest.txt", std::ios::trunc);
			out << "preset=" << m.preset << "\nversion=" << m.version << "\nforms=" << m.forms << "\nscannedForms=" << m.scannedForms
				<< "\nlines=" << m.lines << "\nconfigFiles=" << m.configFiles << "\nplugins=" << m.plugins << '\n';
			for (const auto& [name, lines] : m.linesByPatcher) out << "lines." << name << '=' << lines << '\n';
		}
	}

	std::span<const Preset> Presets()
	{
		// The span refers to a constant with static storage, so it stays valid for the whole run.
		return kPresets;
	}

	const Preset* FindPreset(const std::string& name)
	{
		// Compares the exact name, capitals included. The pointer goes into the constant table, so
		// the caller doesn't own it, and an unknown name gives null.
		for (const Preset& p : kPresets)
			if (p.name == name) return &p;
		return nullptr;
	}

	std::span<const PatcherRow> PatcherRows()
	{
		return kRows;
	}

	const std::vector<std::string>& World::Materials()
	{
		// The order is used as an index: the material keywords follow it. The list also supplies
		// text for names, editor IDs and filters, so a word changed here changes forms and lines
		// alike.
		static const std::vector<std::string> materials{ "Iron", "Steel", "Elven", "Glass", "Ebony", "Daedric", "Dwarven", "Orcish",
			"Falmer", "Nordic", "Stalhrim", "Dragonbone", "Ancient", "Forsworn", "Bone", "Silver", "Imperial", "Blades", "Dawnguard",
			"Riekling" };
		return materials;
	}

	FormRef World::NewFormIn(std::uint32_t plugin)
	{
		Plugin& p = plugins[plugin];
		// A light plugin has local numbers up to 0xFFF. Once it is full, the form goes to the
		// first master instead; that one isn't light, so the call goes no deeper. The plugin in
		// the result can therefore differ from the one asked for.
		if (p.light && p.nextLocal > 0xFFF) return NewFormIn(masters[0]);
		// Each plugin counts its own numbers and hands out each one once, so a pair of plugin and
		// number is unique.
		return { plugin, p.nextLocal++ };
	}

	FormRef World::NewForm()
	{
		// A quarter of the forms go to the first master, 11 in a hundred to the other masters, and
		// 64 to the other loaded plugins. Unloaded plugins never receive a form.
		const std::size_t roll = random.Below(100);
		if (roll < 25) return NewFormIn(masters[0]);
		if (roll < 36) return NewFormIn(masters[1 + random.Below(masters.size() - 1)]);
		return NewFormIn(random.Pick(mods));
	}

	std::string World::Id(FormRef ref) const
	{
		// The one fixed spelling, with capital hex digits and no leading zeros, such as
		// Skyrim.esm|1A2B. Game-data objects use it, and the set of forms left out is compared
		// against it.
		return fmt::format("{}|{:X}", plugins[ref.plugin].name, ref.local);
	}

	std::string World::ConfigId(FormRef ref)
	{
		// The number 0x1A2B of Skyrim.esm is written as Skyrim.esm|0x00001A2B in one case of ten,
		// as skyrim.esm|1a2b in another, and otherwise as Id does. The draw is why this method
		// isn't const, and why its result is meant for config lines and not for game data.
		const std::size_t style = random.Below(10);
		std::string plugin = plugins[ref.plugin].name;
		if (style == 0) return fmt::format("{}|0x{:08X}", plugin, ref.local);
		if (style == 1) {
			// Changes the letters A to Z by hand, so the result doesn't depend on the locale.
			for (char& c : plugin) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
			return fmt::format("{}|{:x}", plugin, ref.local);
		}
		return fmt::format("{}|{:X}", plugin, ref.local);
	}

	std::string World::ConfigKeyword(const Keyword& keyword)
	{
		// Six times in ten the name, otherwise the identifier in one of the spellings of ConfigId.
		return random.Chance(0.6) ? keyword.editorID : ConfigId(keyword.ref);
	}

	void World::WriteForm(const std::string& object, bool scanned, bool inBare)
	{
		// The sink has to be set before the first form is written; WriteGame does this right after
		// opening the files.
		sink(object, inBare);
		// Counts the full game, whatever the sink decides about the bare one. AddOtherForms
		// compares this number with its target.
		++formsWritten;
		if (scanned) ++scannedWritten;
	}

	Manifest WriteGame(const Preset& preset, const fs::path& folder)
	{
		// Deletes the folder with everything in it, so it must be one that holds nothing but a
		// generated game. This also removes an old manifest before anything new is written.
		fs::remove_all(folder);
		fs::create_directories(folder);
		World w;
		// Comes before any form, since forms are numbered within plugins and the plugin list is
		// the first part of both files.
		AddPlugins(w, preset);

		std::ofstream full(folder / "gamedata.json", std::ios::binary | std::ios::trunc);
		std::ofstream bare(folder / "gamedata-bare.json", std::ios::binary | std::ios::trunc);
		std::string plugins;
		for (const Plugin& p : w.plugins) {
			plugins += fmt::format("    {{ \"name\": {}{}{} }},\n", Quote(p.name), p.light ? ", \"light\": true" : "", p.loaded ? "" : ", \"loaded\": false");
		}
		// Cuts the comma and line break after the last entry. The list always has the masters in
		// it, so there are two characters to remove.
		plugins.resize(plugins.size() - 2);
		// Both games get the same plugins and differ only in their forms.
		for (std::ofstream* out : { &full, &bare }) *out << "{\n  \"editorIdProvider\": true,\n  \"plugins\": [\n" << plugins << "\n  ],\n  \"forms\": [\n";
		bool firstFull = true;
		bool firstBare = true;
		// The identifiers of forms missing from the bare game, as written by Id.
		std::unordered_set<std::string> leftOut;
		// Captures the locals of this function by reference, so forms can be written only while it
		// runs and before the two files are closed.
		w.sink = [&](const std::string& object, bool inBare) {
			full << (firstFull ? "    " : ",\n    ") << object;
			firstFull = false;
			// A form is left out because of its type or because it names one that was left out.
			// Its own identifier then joins the set, so the effect carries on: a form naming this
			// one is dropped too. A single pass is enough because references point backwards.
			if (inBare && (IsPatcherType(TypeOf(object)) || NamesAny(object, leftOut))) {
				leftOut.emplace(IdOf(object));
				inBare = false;
			}
			if (inBare) {
				// The bare file needs its own flag for the first entry, since its first form can
				// come later than that of the full one.
				bare << (firstBare ? "    " : ",\n    ") << object;
				firstBare = false;
			}
		};

		// The order of these calls is required: the form lists and patchers pick from the shared
		// lists, which must be filled by then, and the filler has to come last because it tops up
		// what the others have written.
		AddSharedForms(w, preset.forms);
		AddFormLists(w, preset.forms);
		// The shares add up to 2.38 and not to 1, so they serve as weights and are divided by
		// their sum further down.
		double lineShares = 0;
		for (const PatcherRow& row : kRows) lineShares += row.lineShare;
		std::vector<LineMaker> makers;
		// Adds the forms of each patcher and keeps its line maker at the same index as its row,
		// which the loop over the config files relies on.
		for (const PatcherRow& row : kRows) makers.push_back(row.addForms(w, Share(preset.forms, row.formShare)));
		AddOtherForms(w, preset.forms);
		for (std::ofstream* out : { &full, &bare }) {
			*out << "\n  ]\n}\n";
			// Closing writes out what is still buffered, so the test after it also catches a disk
			// that filled up at the end.
			out->close();
			if (!*out) throw std::runtime_error("cannot write the game data in " + folder.string());
		}

		Manifest m;
		m.preset = preset.name;
		m.version = kGeneratorVersion;
		// Equals the preset's number of forms, as long as the groups before the filler did not
		// exceed it.
		m.forms = w.formsWritten;
		m.scannedForms = w.scannedWritten;
		m.plugins = w.plugins.size();
		for (std::size_t i = 0; i < std::size(kRows); ++i) {
			const PatcherRow& row = kRows[i];
			// Takes the patcher's part of the preset's lines and rounds to the nearest number: in
			// "heavy", weapons get 5,000 * 0.35 / 2.38 = 735.3, so 735. Because of the rounding,
			// the sum can differ a little from the preset, which is why the manifest adds up what
			// was really written.
			const auto lines = static_cast<std::size_t>(static_cast<double>(preset.lines) * row.lineShare / lineShares + 0.5);
			std::size_t counted = 0;
			// MakeFiles sets `counted` before the loop body first runs. It draws from the world's
			// generator, so the files of one patcher depend on those made before.
			for (const ConfigFile& file : MakeFiles(w, makers[i], lines, counted)) {
				fs::path path = PatchRoot(folder) / row.folder;
				std::string relative = file.relative;
				// Forward slashes are understood as separators on Windows and elsewhere, whereas a
				// backslash would be part of the file name on other systems.
				std::replace(relative.begin(), relative.end(), '\\', '/');
				WriteText(path / relative, file.lines);
				++m.configFiles;
			}
			m.linesByPatcher[row.name] = counted;
			m.lines += counted;
		}
		WriteSettings(folder, false);
		// Written last on purpose of the check in EnsureGame: a run that breaks off leaves a
		// folder without a manifest, which is then generated anew and not reused.
		WriteManifest(folder, m);
		return m;
	}

	// Returns true only for a complete game of the current generator version. On false, `m` may
	// still have been cleared or partly filled, so the caller must not use it.
	bool ReadManifest(const fs::path& folder, Manifest& m)
	{
		std::ifstream in(folder / "manifest.txt");
		if (!in) return false;
		m = {};
		for (std::string line; std::getline(in, line);) {
			const auto eq = line.find('=');
			// Lines without an equals sign are skipped, and a key not known below is read and
			// ignored.
			if (eq == std::string::npos) continue;
			const std::string key = line.substr(0, eq);
			const std::string value = line.substr(eq + 1);
			// Handled before the conversion below, because the preset's name is text and
			// std::stoul throws when it finds no number.
			if (key == "preset") {
				m.preset = value;
				continue;
			}
			const std::size_t number = std::stoul(value);
			if (key == "version") m.version = static_cast<int>(number);
			else if (key == "forms") m.forms = number;
			else if (key == "scannedForms") m.scannedForms = number;
			else if (key == "lines") m.lines = number;
			else if (key == "configFiles") m.configFiles = number;
			else if (key == "plugins") m.plugins = number;
			else if (key.starts_with("lines.")) m.linesByPatcher[key.substr(6)] = number;
		}
		// A manifest of another version counts as no game, so raising kGeneratorVersion makes
		// existing folders be written again. Both data files must also exist; their content isn't
		// looked at.
		return m.version == kGeneratorVersion && fs::exists(folder / "gamedata.json") && fs::exists(folder / "gamedata-bare.json");
	}

	Manifest EnsureGame(const Preset& preset, const fs::path& folder)
	{
		Manifest m;
		// A folder made for another preset is replaced, not kept beside the new one, since
		// WriteGame clears it first.
		if (ReadManifest(folder, m) && m.preset == preset.name) return m;
		return WriteGame(preset, folder);
	}

	void WriteSettings(const fs::path& folder, bool enableLog, bool patchers)
	{
		// The settings are rewritten as a whole at each call. Only this one file is touched, so
		// logging or the patchers can be switched in a generated game without generating it again.
		std::vector<std::string> lines{ "[Log]", fmt::format("iEnablelog={}", enableLog ? 1 : 0), "", "[Features]",
			"iAllowLeveledListsAddedToContainers=0", "iUpdateNPC=0", "iRefreshNPCStats=0", "iUpdateRefs=0", "iUpdateNPCExclude=0",
			"iEnableUnlevelNPCs=0", "", "[Patcher]", "iEnableRaceHookPatching=0" };
		// One switch for each row of kRows, set to the same value throughout, so a new row gets
		// its setting here without further work.
		for (const PatcherRow& row : kRows) lines.push_back(fmt::format("{}={}", row.settingKey, patchers ? 1 : 0));
		// Makes the folder if it isn't there; an existing one is no error.
		fs::create_directories(folder / "Data" / "SKSE" / "Plugins");
		std::ofstream out(folder / "Data" / "SKSE" / "Plugins" / "Tarnwick.ini", std::ios::binary | std::ios::trunc);
		for (const std::string& line : lines) out << line << '\n';
	}
}
