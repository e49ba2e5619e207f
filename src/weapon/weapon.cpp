/*
 * Reads weapon patch lines from config files and changes the loaded weapon records they select.
 * One table of key patterns turns a line into an instruction, the selection rules pick the
 * weapons, and patch applies the instruction to one weapon at a time. The pattern table and the
 * rules are built once, on first use, and shared by all lines. patch works in a fixed order,
 * whatever the order of keys in the line, and later steps read or overwrite what earlier ones
 * stored. Steps that take over another weapon's values read it as it stands then, including
 * changes made by earlier instructions.
 */
#include "weapon/weapon.h"

#include <algorithm>
#include <new>
#include <optional>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/changing/record_edits.h"
#include "utility/parsing/actor_values.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/selection.h"

namespace WEAPON
{
	namespace
	{
		using R = patch_instruction;
		using W = RE::TESObjectWEAP;
		using Key = InstructionKey<R>;

		// Each pattern wants the equals sign, after optional spaces, right behind the key name, so
		// attackDamage does not match the text "attackDamageToAdd=5". A value runs up to the next
		// colon. Only fullName is delimited by tildes instead, which lets a name contain a colon.
		const InstructionParser<R>& Parser()
		{
			// A new key needs an entry here and a reader of its member, either a filter in Rules()
			// or a step in patch. Without a reader the key is parsed and has no effect.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByWeapons, "filterByWeapons\\s*=([^:]+)"),
				Key::Replacing(&R::filterBySkills, "filterBySkills\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToFlags, "restrictToFlags\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToSkills, "restrictToSkills\\s*=([^:]+)"),
				Key::List(&R::filterByWeaponsExcluded, "filterByWeaponsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::Single(&R::attackDamage, "attackDamage\\s*=([^:]+)"),
				Key::Single(&R::attackDamageToAdd, "attackDamageToAdd\\s*=([^:]+)"),
				Key::Single(&R::critDamageToAdd, "critDamageToAdd\\s*=([^:]+)"),
				Key::Single(&R::critDamageSetToBase, "critDamageSetToBase\\s*=([^:]+)"),
				Key::Single(&R::critDamageMult, "critDamageMult\\s*=([^:]+)"),
				Key::Single(&R::critPercentMult, "critPercentMult\\s*=([^:]+)"),
				Key::Single(&R::critDamage, "critDamage\\s*=([^:]+)"),
				Key::Single(&R::model, "model\\s*=([^:]+)"),
				Key::Single(&R::mirrorWeapon, "mirrorWeapon\\s*=([^:]+)"),
				Key::Single(&R::speed, "speed\\s*=([^:]+)"),
				Key::Single(&R::speedMult, "speedMult\\s*=([^:]+)"),
				Key::Single(&R::reach, "reach\\s*=([^:]+)"),
				Key::Single(&R::rangeMin, "rangeMin\\s*=([^:]+)"),
				Key::Single(&R::rangeMax, "rangeMax\\s*=([^:]+)"),
				Key::Single(&R::stagger, "stagger\\s*=([^:]+)"),
				Key::Single(&R::impactDataSet, "impactDataSet\\s*=([^:]+)"),
				Key::Single(&R::equipSound, "equipSound\\s*=([^:]+)"),
				Key::Single(&R::unequipSound, "unequipSound\\s*=([^:]+)"),
				Key::Single(&R::attackFailSound, "attackFailSound\\s*=([^:]+)"),
				Key::Single(&R::soundLevel, "soundLevel\\s*=([^:]+)"),
				Key::Single(&R::attackDamageMult, "attackDamageMult\\s*=([^:]+)"),
				Key::Single(&R::attackDamageMatch, "attackDamageMatch\\s*=([^:]+)"),
				Key::Single(&R::modelFirstPerson, "modelFirstPerson\\s*=([^:]+)"),
				Key::Single(&R::value, "value\\s*=([^:]+)"),
				Key::Single(&R::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&R::weight, "weight\\s*=([^:]+)"),
				Key::Single(&R::weightMult, "weightMult\\s*=([^:]+)"),
				Key::Single(&R::objectEffect, "objectEffect\\s*=([^:]+)"),
				Key::Single(&R::templateWeapon, "templateWeapon\\s*=([^:]+)"),
				Key::Single(&R::altBlockMaterialType, "altBlockMaterialType\\s*=([^:]+)"),
				Key::Single(&R::blockBashImpactDataSet, "blockBashImpactDataSet\\s*=([^:]+)"),
				Key::Single(&R::equipSlot, "equipSlot\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::enchantAmount, "enchantAmount\\s*=([^:]+)"),
				Key::Replacing(&R::filterByAnimationTypeOr, "filterByAnimationTypeOr\\s*=([^:]+)"),
				Key::Replacing(&R::animationType, "animationType\\s*=([^:]+)"),
				Key::Replacing(&R::skillType, "skillType\\s*=([^:]+)"),
				Key::Replacing(&R::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Single(&R::minX, "minX\\s*=([^:]+)"),
				Key::Single(&R::minY, "minY\\s*=([^:]+)"),
				Key::Single(&R::minZ, "minZ\\s*=([^:]+)"),
				Key::Single(&R::maxX, "maxX\\s*=([^:]+)"),
				Key::Single(&R::maxY, "maxY\\s*=([^:]+)"),
				Key::Single(&R::maxZ, "maxZ\\s*=([^:]+)"),
				Key::Single(&R::acswMatch, "acswMatch\\s*=([^:]+)"),
				Key::Replacing(&R::hasPlugins, "hasPlugins\\s*=([^:]+)"),
				Key::Replacing(&R::hasPluginsOr, "hasPluginsOr\\s*=([^:]+)"),
				Key::List(&R::filterByFirstPersonModelOr, "filterByFirstPersonModelOr\\s*=([^:]+)"),
				Key::Single(&R::dwMatch, "dwMatch\\s*=([^:]+)"),
				Key::Single(&R::soundLevel, "soundLevel\\s*=([^:]+)"),  // read again: same result
				Key::Single(&R::weaponHitType, "weaponHitType\\s*=([^:]+)"),
			};
			return parser;
		}

		// ---- names -------------------------------------------------------

		constexpr NamedValue<std::uint8_t> kAnimationTypes[] = {
			{ "handtohandmelee", 0 },
			{ "onehandsword", 1 },
			{ "onehanddagger", 2 },
			{ "onehandaxe", 3 },
			{ "onehandmace", 4 },
			{ "twohandsword", 5 },
			{ "twohandaxe", 6 },
			{ "bow", 7 },
			{ "staff", 8 },
			{ "crossbow", 9 },
		};

		// These numbers are stored in data.skill by the skillType key, while filterBySkills
		// compares data.skill with the numbers of the shorter table below. A skill present in both
		// tables must therefore keep the same number in both.
		constexpr NamedValue<std::int32_t> kSkills[] = {
			{ "onehanded", 6 },
			{ "twohanded", 7 },
			{ "marksman", 8 },
			{ "block", 9 },
			{ "smithing", 10 },
			{ "heavyarmor", 11 },
			{ "lightarmor", 12 },
			{ "pickpocket", 13 },
			{ "lockpicking", 14 },
			{ "sneak", 15 },
			{ "alchemy", 16 },
			{ "speechcraft", 17 },
			{ "alteration", 18 },
			{ "conjuration", 19 },
			{ "destruction", 20 },
			{ "illusion", 21 },
			{ "restoration", 22 },
			{ "enchanting", 23 },
		};

		// The skills a weapon selection may name.
		constexpr NamedValue<std::int32_t> kFilterSkills[] = {
			{ "onehanded", 6 },
			{ "twohanded", 7 },
			{ "marksman", 8 },
			{ "alteration", 18 },
			{ "conjuration", 19 },
			{ "destruction", 20 },
			{ "illusion", 21 },
			{ "restoration", 22 },
		};

		// The values are bits of data.flags, the field the setFlags and removeFlags keys work on.
		// The bound-weapon bit lives in data.flags2, so it does not belong in this table;
		// restrictToFlags tests it on its own.
		constexpr NamedValue<std::uint8_t> kFlags[] = {
			{ "ignoresnormalweaponresistance", W::kIgnoresNormalWeaponResistance },
			{ "automatic", W::kAutomatic },
			{ "hasscope", W::kHasScope },
			{ "cantdrop", W::kCantDrop },
			{ "hidebackpack", W::kHideBackpack },
			{ "embeddedweapon", W::kEmbeddedWeapon },
			{ "dontusefirstpersonisanim", W::kDontUseFirstPersonISAnim },
			{ "nonplayable", W::kNonPlayable },
		};

		// Every name is matched lower-cased, so "explodeonly" is how ExplodeOnly,
		// in any letter case, is found.
		constexpr NamedValue<std::uint32_t> kHitBehaviors[] = {
			{ "normal", 0 },
			{ "dismemberonly", 1 },
			{ "dismember", 1 },
			{ "explodeonly", 2 },
			{ "explode", 2 },
			{ "nodismemberorexplode", 3 },
			{ "no", 3 },
		};
		// Indexed by the value of a hit behavior, not by its row in the table above: "explode" is
		// in the fifth row but has value 2 and gives "explode only". A new value needs a text at
		// its own index, or the log step reads past the end.
		constexpr const char* kHitBehaviorText[] = { "normal", "dismember only", "explode only", "no dismember or explode" };

		// The numbers do not follow loudness: "loud" is 0 and "veryloud" is 3. They also index the
		// text array below, so both must be changed together.
		constexpr NamedValue<std::uint32_t> kSoundLevels[] = {
			{ "loud", 0 },
			{ "normal", 1 },
			{ "silent", 2 },
			{ "veryloud", 3 },
			{ "quiet", 4 },
		};
		// The log's own words for the levels ("very load" included).
		constexpr const char* kSoundLevelText[] = { "loud", "normal", "silent", "very load", "quiet" };

		// ---- selection -----------------------------------------------------

		using WeaponFilter = Filter<R, W>;

		// Only the first item counts: "boundweapon" on a bound weapon passes,
		// anything else deselects, and a later item cannot undo that.
		WeaponFilter FlagsRestriction()
		{
			// ProcessInstructions prepares a filter only when this test holds, which is what makes
			// the front() call below valid; on an empty list it would be undefined behavior.
			return { [](const R& r) { return !r.restrictToFlags.empty(); },
				[](const R& r) -> FormTest<W> {
					const bool boundOnly = LowercaseCopy(r.restrictToFlags.front()) == "boundweapon";
					// True means the weapon is deselected. With "boundweapon" as first item, a
					// weapon with the bit set gives false and stays, and one without it gives true
					// and is dropped. With another first item boundOnly is false, so the result is
					// true for every weapon.
					return [boundOnly](W* weapon) { return !boundOnly || (weapon->data.flags2 & W::kBoundWeapon) == 0; };
				} };
		}

		// Among the groups only the keyword one can name its candidates in advance. A line that
		// filters by keywords alone visits just the weapons that may hold them; once it also gives
		// another group, such as filterBySkills, only filterByModNames can still shorten the scan.
		const Selection<R, W>& Rules()
		{
			using namespace selection;
			// The filters keep references to the name tables, so a table passed here must have
			// static storage. The order of the deselect list shows in the log: testing stops at
			// the first hit, so a weapon already dropped by its keywords gets no "Weapon
			// Excluded." line.
			static const Selection<R, W> rules{
				.directList = &R::filterByWeapons,
				.gates = StandardGates<R, W>(&R::filterByModNames, &R::hasPlugins, &R::hasPluginsOr),
				.groups = { NamedValueGroup<R, W>(&R::filterByAnimationTypeOr, kAnimationTypes, [](const W& w) { return w.data.animationType; }),
					ReferenceGroup<R, W, RE::TESObjectSTAT>(&R::filterByFirstPersonModelOr, [](const W& w) { return w.firstPersonModelObject; }),
					NamedValueGroup<R, W>(&R::filterBySkills, kFilterSkills, [](const W& w) { return w.data.skill; }),
					EditorIDGroup<R, W>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					KeywordGroup<R, W>(&R::filterByKeywords, &R::filterByKeywordsOr) },
				.deselect = { KeywordExclusion<R, W>(&R::filterByKeywordsExcluded), FormExclusion<R, W>(&R::filterByWeaponsExcluded, "Weapon Excluded."),
					EditorIDExclusion<R, W>(&R::filterByEditorIdContainsExcluded), FlagsRestriction(),
					ActorValueRestriction<R, W>(&R::restrictToSkills, [](const W& w, std::int32_t skill) { return w.data.skill == skill; }) },
			};
			return rules;
		}

		// ---- values ----------------------------------------------------------

		// A 16-bit damage field takes x truncated to 32 bits, low 16 bits kept.
		// NaN and numbers beyond 32 bits give none.
		std::optional<std::uint16_t> Damage16(float x)
		{
			if (const auto v = FloatToInt32(x)) {
				// The conversion wraps modulo 65536 and does not clamp: 70000 is stored as 4464,
				// and -5 as 65531.
				return static_cast<std::uint16_t>(*v);
			}
			return std::nullopt;
		}

		// ---- lists a template hands over --------------------------------------
		// The weapon gets its own copies on the game heap, so that a later edit of
		// either weapon's list (which may release or shift the array) leaves the
		// other's intact and valid. The replaced arrays are left to the game.

		template <class T>
		T* HeapCopy(const T* source, std::size_t count)
		{
			// An empty list gives null without touching the heap. Null thus has two meanings, and
			// the caller must look at the count to tell an empty list from a failed allocation.
			if (count == 0) {
				return nullptr;
			}
			auto* block = static_cast<T*>(RE::GameHeapAllocate(sizeof(T) * count));
			if (block) {
				for (std::size_t i = 0; i < count; ++i) {
					// The block is raw memory, so each element is copy-constructed in place. Plain
					// assignment would treat the uninitialized bytes as a live object, which goes
					// wrong for elements that own shared names.
					new (&block[i]) T(source[i]);  // alternate textures share their names
				}
			}
			return block;
		}

		// All three lists or none: false, and the weapon unchanged, when the heap has no block.
		bool CopyTemplateLists(W* weapon, const W* source)
		{
			const auto numTextures = source->numAlternateTextures;
			auto* textures = HeapCopy(source->alternateTextures, numTextures);
			auto* addons = HeapCopy(static_cast<const RE::ModelAddonEntry*>(source->addons), source->numAddons);
			// A null copy counts as success only when the source list was empty.
			const bool copied = (textures || numTextures == 0) && (addons || source->numAddons == 0);
			// The keyword list comes last because this call works on the weapon itself, while the
			// two arrays above are still private. It runs only once both are there, so a failed
			// allocation leaves the weapon's keywords as they were, and no later step can fail.
			if (!copied || !CopyKeywordList(*weapon, *source)) {
				// The copies hold their own shares of the texture names, which must be given back
				// one by one before the block is released. The null check covers a failed texture
				// allocation, where the count is not zero but there are no elements.
				for (std::uint32_t i = 0; textures && i < numTextures; ++i) {
					RE::AlternateTextureRelease(textures[i]);
				}
				RE::GameHeapRelease(textures);
				RE::GameHeapRelease(addons);
				return false;
			}
			// From here on there are only assignments. Each pointer is set together with its
			// count, since a count from one list with the array of another would let readers run
			// past the end.
			weapon->alternateTextures = textures;
			weapon->numAlternateTextures = numTextures;
			weapon->addons = addons;
			weapon->numAddons = source->numAddons;
			return true;
		}

		// Takes over how the source looks, sounds and is held. Damage, speed, reach, weight,
		// flags, skill and keywords stay the weapon's own, which is why single members of data are
		// copied here and not the whole structure as in TemplateFrom.
		void MirrorFrom(W* weapon, const W* source)
		{
			RE::ModelPathSet(*weapon, RE::ModelPathGet(*source));
			// Each place in this code that sets the model path makes this call directly
			// afterwards; keep the pair together when adding another.
			RE::BoundObjectModelChanged(weapon);
			weapon->firstPersonModelObject = source->firstPersonModelObject;
			weapon->attackFailSound = source->attackFailSound;
			RE::EquipSlotSet(*weapon, RE::EquipSlotGet(*source));
			weapon->impactDataSet = source->impactDataSet;
			weapon->altBlockMaterialType = source->altBlockMaterialType;
			weapon->equipSound = source->equipSound;
			weapon->unequipSound = source->unequipSound;
			RE::FixedStringCopy(weapon->messageIcon, source->messageIcon);
			weapon->data.animationAttackMult = source->data.animationAttackMult;
			weapon->data.animationType = source->data.animationType;
			weapon->data.attackAnimation = source->data.attackAnimation;
			weapon->data.rangedData = source->data.rangedData;
		}

		// Returns false with the weapon untouched when the lists cannot be copied, and the caller
		// then logs nothing. On success the weapon's own full name and enchantment remain, as
		// neither is copied.
		bool TemplateFrom(W* weapon, W* source)
		{
			// This is the only step that can fail, so it has to stay ahead of the first
			// assignment. Otherwise a failure would leave a weapon made up of two.
			if (!CopyTemplateLists(weapon, source)) {
				return false;
			}
			weapon->templateWeapon = source;
			RE::FixedStringCopy(weapon->model, source->model);
			RE::BoundObjectModelChanged(weapon);
			weapon->boundData = source->boundData;
			weapon->castingType = source->castingType;
			weapon->weight = source->weight;
			weapon->attackDamage = source->attackDamage;
			weapon->destructibleData = source->destructibleData;
			weapon->equipSlot = source->equipSlot;
			RE::FixedStringCopy(weapon->messageIcon, source->messageIcon);
			weapon->pickupSound = source->pickupSound;
			weapon->putdownSound = source->putdownSound;
			weapon->blockBashImpactDataSet = source->blockBashImpactDataSet;
			weapon->altBlockMaterialType = source->altBlockMaterialType;
			weapon->descriptionChunkOffset = source->descriptionChunkOffset;
			// The whole structure is replaced, so speed, reach, ranges, stagger and hit behavior
			// set earlier by the same instruction give way to the template's.
			weapon->data = source->data;
			weapon->criticalData = source->criticalData;
			weapon->attackSound = source->attackSound;
			weapon->attackSound2D = source->attackSound2D;
			weapon->attackLoopSound = source->attackLoopSound;
			weapon->attackFailSound = source->attackFailSound;
			weapon->idleSound = source->idleSound;
			weapon->equipSound = source->equipSound;
			weapon->unequipSound = source->unequipSound;
			weapon->impactDataSet = source->impactDataSet;
			weapon->firstPersonModelObject = source->firstPersonModelObject;
			weapon->soundLevel = source->soundLevel;
			return true;
		}
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	// The folder walk receives two callbacks: one that turns a line into an instruction and one
	// that applies a list of instructions.
	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
	}

	// Weapons in filterByWeapons are patched without consulting gates or exclusions. If the line
	// gives no filter group besides, the scan is skipped: filterByWeapons with only
	// filterByModNames patches the listed weapons whatever plugin defines them.
	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patch);
	}

	// The order of the steps is part of the behavior. Starting values come first, then additions
	// and multiplications, then the template, and last the keys that match another weapon. With
	// attackDamage=10, attackDamageToAdd=5 and attackDamageMult=2 the weapon ends with (10 + 5) *
	// 2 = 30.
	void* patch(const patch_instruction& line, RE::TESObjectWEAP* curobj)
	{
		auto* weapon = curobj;
		const auto id = weapon->formID;
		// Read again for each log line, because the fullName step changes the name midway. A
		// pointer fetched once here could refer to the old text.
		auto name = [weapon] { return weapon->fullName.c_str(); };

		// Damage fields: the change is skipped when the result is no 16-bit damage.
		auto setDamage = [](std::uint16_t& field, float x) {
			// Without a usable result the field keeps its old value, and the false returned makes
			// the caller leave out its log line, so the log does not report a change that did not
			// happen.
			const auto d = Damage16(x);
			if (d) {
				field = *d;
			}
			return d.has_value();
		};
		// A float field set to the number read: "changed <key> <value>".
		auto setFloat = [&](const std::string& value, float& field, const char* key) {
			WithFloat(value, [&](float n) {
				field = n;
				spdlog::debug("weapon formid: {:08X} {} changed {} {}", id, name(), key, field);
			});
		};
		// Both references stay valid through the whole function: the template and match steps
		// assign into these members in place, so later steps see the copied values through them.
		auto& crit = weapon->criticalData;
		auto& data = weapon->data;

		// Mirroring runs first so that the instruction's own keys, such as equipSound or
		// animationType, can still replace what was mirrored.
		WithForm<W>(line.mirrorWeapon, [&](W* source) {
			MirrorFrom(weapon, source);
			spdlog::debug("weapon formid: {:08X} {} mirrored weapon from {:08X}", id, name(), source->formID);
		});
		WithFloat(line.attackDamage, [&](float n) {
			if (setDamage(weapon->attackDamage, n)) {
				spdlog::debug("weapon formid: {:08X} {} changed damage {}", id, name(), weapon->attackDamage);
			}
		});
		// The sum is formed as a float and converted once: damage 10 with 2.5 added gives 12.5 and
		// is stored as 12.
		WithFloat(line.attackDamageToAdd, [&](float n) {
			if (setDamage(weapon->attackDamage, static_cast<float>(weapon->attackDamage) + n)) {
				spdlog::debug("weapon formid: {:08X} {} added damage {} total {}", id, name(), line.attackDamageToAdd, weapon->attackDamage);
			}
		});
		// The key's value is not read as a number; being given is enough. The base damage is taken
		// after attackDamage and attackDamageToAdd but before attackDamageMult: with 10, 5 and 2
		// for these, critical damage becomes 15 while the base damage goes on to 30.
		if (IsGiven(line.critDamageSetToBase)) {
			crit.damage = weapon->attackDamage;
			spdlog::debug("weapon formid: {:08X} {} set critDamage {} to weapon base damage", id, name(), crit.damage);
		}
		// An explicit critDamage replaces the value taken from the base, and the next two steps
		// build on it: 20, plus 4, times 1.5 ends at 36.
		WithFloat(line.critDamage, [&](float n) {
			if (setDamage(crit.damage, n)) {
				spdlog::debug("weapon formid: {:08X} {} changed critDamage {}", id, name(), crit.damage);
			}
		});
		WithFloat(line.critDamageToAdd, [&](float n) {
			if (setDamage(crit.damage, static_cast<float>(crit.damage) + n)) {
				spdlog::debug("weapon formid: {:08X} {} added critDamage {} total {}", id, name(), line.critDamageToAdd, crit.damage);
			}
		});
		WithFloat(line.critDamageMult, [&](float n) {
			if (setDamage(crit.damage, static_cast<float>(crit.damage) * n)) {
				spdlog::debug("weapon formid: {:08X} {} multiplied critDamage by {} total {}", id, name(), line.critDamageMult, crit.damage);
			}
		});
		setFloat(line.critPercentMult, crit.prcntMult, "critPercentMult");
		setFloat(line.speed, data.speed, "speed");
		// Multiplies the speed as the step above left it, so speed=1.5 with speedMult=2 gives 3.
		ChangeFloat(data.speed, FloatChange::Multiply, line.speedMult, { "weapon", id, name(), "speedMult" },
			[&] { spdlog::debug("weapon formid: {:08X} {} multiplied by {} total {}", id, name(), line.speedMult, data.speed); });
		setFloat(line.reach, data.reach, "reach");
		setFloat(line.rangeMin, data.minRange, "rangeMin");
		setFloat(line.rangeMax, data.maxRange, "rangeMax");
		setFloat(line.stagger, data.stagger, "stagger");
		WithFloat(line.attackDamageMult, [&](float n) {
			if (setDamage(weapon->attackDamage, static_cast<float>(weapon->attackDamage) * n)) {
				spdlog::debug("weapon formid: {:08X} {} multiplied attackDamage to {}", id, name(), weapon->attackDamage);
			}
		});
		PatchFormField("weapon", id, name(), weapon->impactDataSet, line.impactDataSet, "impactDataSet");
		// A sound descriptor, or "null" in any letter case for none.
		constexpr FormOrNullLines kSoundLines{ "weapon formid: {0:08X} {1} changed {2} {3:08X}", "weapon formid: {0:08X} {1} changed {2} to null",
			{ .anyCase = true } };
		PatchFormOrNull(kSoundLines, id, name(), weapon->equipSound, line.equipSound, "equipSound");
		PatchFormOrNull(kSoundLines, id, name(), weapon->unequipSound, line.unequipSound, "unequipSound");
		PatchFormField("weapon", id, name(), weapon->attackFailSound, line.attackFailSound, "attackFailSound");
		// The logged words are looked up by value, so "dismember" and "dismemberonly" produce the
		// same line.
		PatchNamedValue("weapon", id, name(), "changed hit behavior to", data.hitBehavior, kHitBehaviors, line.weaponHitType,
			[](const NamedValue<std::uint32_t>& hit) { return kHitBehaviorText[hit.value]; });
		PatchNamedValue("weapon", id, name(), "changed sound level to", weapon->soundLevel, kSoundLevels, line.soundLevel,
			[](const NamedValue<std::uint32_t>& level) { return kSoundLevelText[level.value]; });
		// The four texts are matched by position: weight, value, weightMult, valueMult. A swapped
		// pair would still compile.
		PatchWeightAndValue("weapon", id, name(), *weapon, *weapon, { line.weight, line.value, line.weightMult, line.valueMult });
		PatchKeywords("weapon", id, *weapon, line.keywordsToAdd, line.keywordsToRemove);
		// The name argument is left empty because neither text has a place for it: they use only
		// {0} and {3}.
		PatchFormOrNull({ "weapon formid: {0:08X} changed objectEffect {3:08X} ", "weapon formid: {0:08X} changed objectEffect null (none)" }, id, {},
			weapon->formEnchanting, line.objectEffect);
		if (IsGiven(line.model)) {
			RE::ModelPathSet(*weapon, line.model.c_str());
			RE::BoundObjectModelChanged(weapon);
			spdlog::debug("weapon formid: {:08X} {} changed model path {}", id, name(), RE::ModelPathGet(*weapon));
		}
		PatchFormField("weapon", id, name(), weapon->firstPersonModelObject, line.modelFirstPerson, "first person model");
		PatchFullName("weapon", id, *weapon, line.fullName);
		// Runs after the steps above and overwrites much of what they set, including damage,
		// critical data, speed, weight, sounds, model and keywords. The keys handled below are
		// applied on top of the template.
		WithForm<W>(line.templateWeapon, [&](W* source) {
			if (TemplateFrom(weapon, source)) {
				spdlog::debug("weapon formid: {:08X} {} changed templateWeapon {:08X}", id, name(), weapon->templateWeapon->formID);
			}
		});
		// This field, the next one and the equip slot are also copied from a template, so their
		// keys must follow that step to have the last word.
		PatchFormField("weapon", id, name(), weapon->altBlockMaterialType, line.altBlockMaterialType, "altBlockMaterialType");
		PatchFormField("weapon", id, name(), weapon->blockBashImpactDataSet, line.blockBashImpactDataSet, "blockBashImpactDataSet");
		PatchEquipSlot("weapon", id, name(), *weapon, line.equipSlot);
		PatchEnchantAmount("weapon", id, name(), *weapon, line.enchantAmount);
		// Resolved by hand, unlike the other weapon references, so that an identifier that yields
		// no weapon is logged. The source's damage replaces the result of all damage steps above.
		if (IsGiven(line.attackDamageMatch)) {
			if (const auto* source = ResolveAs<W>(line.attackDamageMatch)) {
				weapon->attackDamage = source->attackDamage;
				spdlog::debug("weapon formid: {:08X} {} match weapon attack damage of weapon {:08X} {}", id, name(), source->formID,
					source->fullName.c_str());
			} else {
				spdlog::debug("weapon formid: {:08X} {} object is not an weapon {}", id, name(), line.attackDamageMatch);
			}
		}
		// Per item: the field takes the named value (the last valid one stays);
		// a name the table does not hold is warned about.
		auto setNamed = [&]<class T, std::size_t N>(const ValueList& items, const NamedValue<T>(&table)[N], T& field, const char* what) {
			// Items bow, foo, staff store 7, log a warning, then store 8. An unknown name neither
			// stops the loop nor resets the field.
			for (const auto& item : items) {
				if (const auto* named = FindNamed(table, item)) {
					field = named->value;
					spdlog::debug("weapon formid: {:08X} {} {}{}", id, name(), what, named->name);
				} else {
					spdlog::warn("Invalid set flag: {}", item);
				}
			}
		};
		// Placed after the template step, which replaces the whole data structure and would undo
		// these two settings and the flags below.
		setNamed(line.animationType, kAnimationTypes, data.animationType, "set AnimationType ");
		setNamed(line.skillType, kSkills, data.skill, "skill set to ");
		PatchFlags({ .record = "weapon" }, id, name(), data.flags, kFlags, line.setFlags, line.removeFlags);
		// The six texts also go by position, the three minimums before the three maximums.
		PatchBounds("weapon", weapon, weapon->boundData, { line.minX, line.minY, line.minZ, line.maxX, line.maxY, line.maxZ });
		// Takes the complete critical data, so the percent multiplier comes along with the
		// critical damage, and results of the earlier damage, speed and weight keys are replaced.
		WithForm<W>(line.acswMatch, [&](const W* source) {
			weapon->attackDamage = source->attackDamage;
			weapon->criticalData = source->criticalData;
			data.speed = source->data.speed;
			weapon->weight = source->weight;
			spdlog::debug("weapon formid: {:08X} {} changed attackDamage, critical data, speed, weight to {:08X} {}", id, name(), source->formID,
				source->fullName.c_str());
		});
		// Comes last, so with both match keys given, damage and weight are from this weapon while
		// critical data and speed stay from the acswMatch one.
		WithForm<W>(line.dwMatch, [&](const W* source) {
			weapon->attackDamage = source->attackDamage;
			weapon->weight = source->weight;
			spdlog::debug("weapon formid: {:08X} {} changed damage and weight to {:08X} {}", id, name(), source->formID, source->fullName.c_str());
		});
		// ProcessInstructions ignores the result, so null does not signal a failure.
		return nullptr;
	}
}
