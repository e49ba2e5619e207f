/*
 * Selects magic effects by the filters of a config line and changes their data, texts, keywords,
 * flags and sounds. The parser fills one instruction per line, the rules settle which effects it
 * applies to, and patch works through the changes on one effect. The name tables translate config
 * words into the numbers an effect stores. Selection tests are built from an instruction and then
 * run on effects, so identifiers and words are worked out before the effects are compared. Within
 * patch some steps depend on earlier ones, above all the hit shader, the name and the keywords.
 */
#include "magiceffect/magiceffect.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/parsing/magic_names.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/magic_filters.h"
#include "utility/selecting/selection.h"

namespace MGEF
{
	namespace
	{
		using R = patch_instruction;
		using F = RE::EffectSetting;
		using Key = InstructionKey<R>;

		const InstructionParser<R>& Parser()
		{
			// Most values end at the next colon. fullName and magicItemDescription are enclosed in
			// tildes instead, so these texts may contain colons but no tilde.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByMgefs, "filterByMgefs\\s*=([^:]+)"),
				Key::List(&R::filterBySounds, "filterBySounds\\s*=([^:]+)"),
				Key::Single(&R::filterByDamageHealthMgefs, "filterByDamageHealthMgefs\\s*=([^:]+)"),
				Key::List(&R::filterByMgefsExcluded, "filterByMgefsExcluded\\s*=([^:]+)"),
				Key::List(&R::effectShadersExcluded, "effectShadersExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::magicItemDescription, "magicItemDescription\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::enchantArt, "enchantArt\\s*=([^:]+)"),
				Key::Single(&R::enchantShader, "enchantShader\\s*=([^:]+)"),
				Key::Replacing(&R::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Replacing(&R::modNamesLastOverriddenExcluded, "modNamesLastOverriddenExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::modNamesExcluded, "modNamesExcluded\\s*=([^:]+)"),
				Key::Single(&R::impactDataSet, "impactDataSet\\s*=([^:]+)"),
				Key::Single(&R::baseCost, "baseCost\\s*=([^:]+)"),
				Key::Single(&R::minimumSkillLevel, "minimumSkillLevel\\s*=([^:]+)"),
				Key::Single(&R::spellmakingCastingTime, "spellmakingCastingTime\\s*=([^:]+)"),
				Key::Single(&R::spellmakingArea, "spellmakingArea\\s*=([^:]+)"),
				Key::Single(&R::projectile, "projectile\\s*=([^:]+)"),
				Key::Single(&R::castingType, "castingType\\s*=([^:]+)"),
				Key::Single(&R::castingArt, "castingArt\\s*=([^:]+)"),
				Key::Single(&R::perkToApply, "perkToApply\\s*=([^:]+)"),
				Key::List(&R::restrictToCastingType, "restrictToCastingType\\s*=([^:]+)"),
				Key::List(&R::restrictToDeliveryType, "restrictToDeliveryType\\s*=([^:]+)"),
				Key::List(&R::restrictToMagicSkill, "restrictToMagicSkill\\s*=([^:]+)"),
				Key::Single(&R::removeEdgeGlow, "removeEdgeGlow\\s*=([^:]+)"),
				Key::Single(&R::skillUsageMult, "skillUsageMult\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::filterByArchetypes, "filterByArchetypes\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToActorValue, "restrictToActorValue\\s*=([^:]+)"),
				Key::Single(&R::restrictToAreaEffects, "restrictToAreaEffects\\s*=([^:]+)"),
				Key::Single(&R::restrictToDetrimentalEffects, "restrictToDetrimentalEffects\\s*=([^:]+)"),
				Key::Replacing(&R::restrictToResistType, "restrictToResistType\\s*=([^:]+)"),
				Key::Single(&R::hitShader, "hitShader\\s*=([^:]+)"),
				Key::Tuples(&R::soundsToChange, "soundsToChange\\s*=([^:]+)"),
			};
			return parser;
		}

		// ---- names of the selection ---------------------------------------------

		constexpr NamedValue<std::uint32_t> kArchetypes[] = {
			{ "valuemodifier", 0 }, { "script", 1 }, { "dispel", 2 }, { "curedisease", 3 }, { "absorb", 4 }, { "dualvaluemodifier", 5 },
			{ "calm", 6 }, { "demoralize", 7 }, { "frenzy", 8 }, { "disarm", 9 }, { "commandsummoned", 10 }, { "invisibility", 11 },
			{ "light", 12 }, { "darkness", 13 }, { "nighteye", 14 }, { "lock", 15 }, { "open", 16 }, { "boundweapon", 17 },
			{ "summoncreature", 18 }, { "detectlife", 19 }, { "telekinesis", 20 }, { "paralysis", 21 }, { "reanimate", 22 },
			{ "soultrap", 23 }, { "turnundead", 24 }, { "guide", 25 }, { "werewolffeed", 26 }, { "cureparalysis", 27 },
			{ "cureaddiction", 28 }, { "curepoison", 29 }, { "concussion", 30 }, { "valueandparts", 31 }, { "accumulatemagnitude", 32 },
			{ "stagger", 33 }, { "peakvaluemodifier", 34 }, { "cloak", 35 }, { "werewolf", 36 }, { "slowtime", 37 }, { "rally", 38 },
			{ "enhanceweapon", 39 }, { "spawnhazard", 40 }, { "etherealize", 41 }, { "banish", 42 }, { "spawnscriptedref", 43 },
			{ "disguise", 44 }, { "grabactor", 45 }, { "vampirelord", 46 },
		};

		constexpr NamedValue<std::uint32_t> kDeliveries[] = {
			{ "self", 0 }, { "touch", 1 }, { "aimed", 2 }, { "targetactor", 3 }, { "targetlocation", 4 },
		};

		// The resist values are actor values, but only these six names stand for them.
		constexpr NamedValue<std::int32_t> kResistValues[] = {
			{ "resistpoison", 40 }, { "resistfire", 41 }, { "resistshock", 42 }, { "resistfrost", 43 }, { "resistmagic", 44 },
			{ "resistdisease", 45 },
		};

		// This and the next constant repeat the numbers that kArchetypes gives to "valuemodifier"
		// and "dualvaluemodifier"; the table and the constants must agree.
		constexpr std::uint32_t kValueModifier = 0;
		constexpr std::uint32_t kDualValueModifier = 5;
		constexpr std::int32_t kHealth = 24;

		using EffectFilter = Filter<R, F>;

		// A detrimental value-modifier or dual-value-modifier effect on health;
		// with the value "hostile" (any letter case) also hostile.
		EffectFilter DamageHealthGroup()
		{
			// The value "none" turns the group off. Any other value turns it on, and of those only
			// "hostile" adds a further test.
			return { [](const R& r) { return r.filterByDamageHealthMgefs != "none"; },
				[](const R& r) -> FormTest<F> {
					// Worked out once per instruction and copied into the test, which then needs
					// nothing from the instruction.
					const bool hostile = LowercaseCopy(r.filterByDamageHealthMgefs) == "hostile";
					return [hostile](F* effect) {
						const auto& data = effect->data;
						// Health may be either of the two actor values. A dual value modifier with
						// health as its second value and the detrimental flag set passes; without
						// that flag it fails, whatever the filter's value.
						return (data.archetype == kValueModifier || data.archetype == kDualValueModifier) &&
						       (data.primaryAV == kHealth || data.secondaryAV == kHealth) && (data.flags & F::kDetrimental) != 0 &&
						       (!hostile || (data.flags & F::kHostile) != 0);
					};
				} };
		}

		// A listed sound descriptor among the effect's sounds (any sound id). An
		// item that names no sound descriptor is logged each time the group
		// runs: last of the groups, it runs only while no other selected the effect.
		EffectFilter SoundGroup()
		{
			return EffectFilter{ [](const R& r) { return !r.filterBySounds.empty(); },
				[](const R& r) -> FormTest<F> {
					struct Item
					{
						const RE::BGSSoundDescriptorForm* sound;
						// Points into the instruction's own list, so the instruction must outlive
						// the test built from it.
						const std::string* text;
					};
					std::vector<Item> items;
					for (const auto& text : r.filterBySounds) {
						// An identifier that resolves to nothing is kept with a null sound,
						// because the test needs its text for the warning.
						items.push_back({ ResolveAs<RE::BGSSoundDescriptorForm>(text), &text });
					}
					return [items = std::move(items)](F* effect) {
						for (const auto& item : items) {
							if (!item.sound) {
								spdlog::warn("mgef - Invalid sound filter: {}", *item.text);
								continue;
							}
							const auto& sounds = effect->effectSounds;
							// The first match ends the search, so items after it are neither
							// compared nor, if invalid, logged for this effect.
							if (std::any_of(sounds.begin(), sounds.end(), [&](const RE::EffectSoundEntry& e) { return e.sound == item.sound; })) {
								return true;
							}
						}
						return false;
					};
				} }
				.Logging();
		}

		// "true" keeps the effects that `has` holds for, "false" the others.
		template <class Has>
		EffectFilter TrueFalseRestriction(std::string R::*member, Has has)
		{
			return selection::WordRestriction<R, F>(member, has, "true", "false");
		}

		const Selection<R, F>& Rules()
		{
			using namespace selection;
			// The gates go by mod name, the groups select, and the deselect entries take effects
			// away again. The restrictTo keys sit under deselect, so they narrow a selection and
			// never add to it. Negated turns a group that matches the listed values into one that
			// matches the rest: with restrictToDeliveryType=touch, an effect of delivery 1 stays
			// and one of delivery 0 is dropped.
			static const Selection<R, F> rules{
				.directList = &R::filterByMgefs,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames), ModNamesExcludedGate<R, F>(&R::modNamesExcluded),
					ModNamesLastOverriddenExcludedGate<R, F>(&R::modNamesLastOverriddenExcluded) },
				// Tried in this order while none has selected the effect.
				.groups = { NamedValueGroup<R, F>(&R::filterByArchetypes, kArchetypes, [](const F& e) { return e.data.archetype; }),
					EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), DamageHealthGroup(), SoundGroup() },
				.deselect = { FormExclusion<R, F>(&R::filterByMgefsExcluded),
					ReferenceExclusion<R, F, RE::TESEffectShader>(&R::effectShadersExcluded, [](const F& e) { return e.data.hitShader; }),
					KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded),
					CastingTypeRestriction<R, F>(&R::restrictToCastingType, [](const F& e) { return e.data.castingType; }),
					Negated(NamedValueGroup<R, F>(&R::restrictToDeliveryType, kDeliveries, [](const F& e) { return e.data.delivery; })),
					Negated(NamedValueGroup<R, F>(&R::restrictToResistType, kResistValues, [](const F& e) { return e.data.resistVariable; })),
					ActorValueRestriction<R, F>(&R::restrictToMagicSkill, [](const F& e, std::int32_t av) { return e.data.magicSkill == av; }),
					TrueFalseRestriction(&R::restrictToAreaEffects, [](const F& e) { return e.data.spellmakingArea > 0; }),
					TrueFalseRestriction(&R::restrictToDetrimentalEffects, [](const F& e) { return (e.data.flags & F::kDetrimental) != 0; }),
					ActorValueRestriction<R, F>(&R::restrictToActorValue,
						[](const F& e, std::int32_t av) { return e.data.primaryAV == av || e.data.secondaryAV == av; }) },
			};
			return rules;
		}

		// ---- names of the changes ---------------------------------------------

		constexpr NamedValue<std::uint32_t> kEffectFlags[] = {
			{ "hostile", 0x1 }, { "recover", 0x2 }, { "detrimental", 0x4 }, { "snaptomesh", 0x8 }, { "nohitevent", 0x10 },
			{ "dispelwithkeywords", 0x100 }, { "noduration", 0x200 }, { "nomagnitude", 0x400 }, { "noarea", 0x800 },
			{ "fxpersist", 0x1000 }, { "goryvisuals", 0x4000 }, { "hideinui", 0x8000 }, { "norecast", 0x20000 },
			{ "poweraffectsmagnitude", 0x200000 }, { "poweraffectsduration", 0x400000 }, { "painless", 0x4000000 },
			{ "nohiteffect", 0x8000000 }, { "nodeathdispel", 0x10000000 },
		};
		// Names for the log, matched to kEffectFlags by position: the fourth row there,
		// "snaptomesh" with 0x8, is logged as the fourth word here, "SnapToNavMesh".
		constexpr FlagWord kEffectFlagWords[] = {
			{ "Hostile" }, { "Recover" }, { "Detrimental" }, { "SnapToNavMesh" }, { "NoHitEvent" }, { "DispelWithKeywords" },
			{ "NoDuration" }, { "NoMagnitude" }, { "NoArea" }, { "FXPersist" }, { "GoryVisuals" }, { "HideInUI" }, { "NoRecast" },
			{ "PowerAffectsMagnitude" }, { "PowerAffectsDuration" }, { "Painless" }, { "NoHitEffect" }, { "NoDeathDispel" },
		};
		// Catches a flag added to one table only. It compares lengths, not order, so a new row
		// must go to the same place in both.
		static_assert(std::size(kEffectFlags) == std::size(kEffectFlagWords));

		// The art and shaders take "null" or "clear" as written, after the
		// identifier failed; the line names no effect.
		constexpr FormOrNullLines kArtOrShaderLines{ "mgef formid: {0:08X} {1} changed {2} {3:08X}", "mgef formid: {0:08X} changed {2} null (none)",
			{ .clearToo = true } };
		// The others take "null" in any letter case before the identifier is read.
		constexpr FormOrNullLines kNullAnyCaseLines{ "mgef formid: {0:08X} {1} changed {2} {3:08X}", "mgef formid: {0:08X} {1} changed {2} to null",
			{ .anyCase = true, .beforeResolving = true } };
		// Shares the texts of the lines above and differs only in accepting "clear" as well as
		// "null".
		constexpr FormOrNullLines kNullOrClearAnyCaseLines{ kNullAnyCaseLines.set, kNullAnyCaseLines.cleared,
			{ .clearToo = true, .anyCase = true, .beforeResolving = true } };

		// A float or a 32-bit integer read from the value: "mgef <FormID> <name> changed <what> to <value>".
		template <class T>
		void SetNumber(const RE::EffectSetting& effect, const std::string& value, T& field, const char* what)
		{
			// Runs only when the value could be read, so bad text leaves the field alone. The log
			// prints the field after the assignment and thus shows what was really stored.
			const auto set = [&](T n) {
				field = n;
				spdlog::debug("mgef {:08X} {} changed {} to {}", effect.formID, effect.fullName.c_str(), what, field);
			};
			// The field's type chooses the reader: a float field takes a fraction, the others a
			// whole number. With if constexpr only the branch that fits the type is compiled.
			if constexpr (std::is_same_v<T, float>) {
				WithFloat(value, set);
			} else {
				WithInt(value, set);
			}
		}

		// One item of soundsToChange: sound identifier~sound name.
		void ChangeSound(RE::EffectSetting& effect, const std::vector<std::string>& tuple)
		{
			const auto id = effect.formID;
			if (tuple.size() < 2) {
				spdlog::warn("Invalid soundEntry: expected at least 2 elements (form + name), got {}", tuple.size());
				return;
			}
			const auto& identifier = tuple[0];
			// getSoundId knows lower-case names only, so "Release" has to become "release" to be
			// found as 3.
			const auto name = LowercaseCopy(tuple[1]);
			const auto soundId = getSoundId(name);
			// The sound name is checked before the identifier: even a removal needs a valid name,
			// as it says which sound to remove.
			if (!soundId) {
				spdlog::debug("mgef {:08X} invalid sound name: {}", id, name);
				return;
			}
			auto& sounds = effect.effectSounds;
			if (identifier == "null") {
				bool removed = false;
				// Runs from the end down, so erasing at i doesn't shift the entries still to be
				// visited. The test comes before the decrement: three sounds give 2, 1, 0, and
				// with no sounds the body is never entered. It goes on after a match, so
				// duplicates of the sound id go too.
				for (std::uint32_t i = sounds.size(); i-- > 0;) {
					if (sounds[i].id == *soundId) {
						sounds.erase(i);
						removed = true;
					}
				}
				if (removed) {
					spdlog::debug("mgef {:08X} removed sound {}", id, name);
				} else {
					spdlog::debug("mgef {:08X} sound {} not found for removal", id, name);
				}
				return;
			}
			auto* sound = ResolveAs<RE::BGSSoundDescriptorForm>(identifier);
			// Returns before the sounds are touched: a bad identifier leaves the sound the effect
			// already has.
			if (!sound) {
				spdlog::critical("mgef {:08X} spell sound not found: {}", id, identifier);
				return;
			}
			// Finds the first entry with this id. Reusing it keeps the effect from getting a
			// second entry for the same sound id; unlike removal, this doesn't touch later
			// duplicates.
			const auto held = std::find_if(sounds.begin(), sounds.end(), [&](const RE::EffectSoundEntry& e) { return e.id == *soundId; });
			if (held != sounds.end()) {
				held->sound = sound;
				spdlog::debug("mgef {:08X} sound {} replaced on {}", id, name, identifier);
			} else if (sounds.push_back({ *soundId, sound })) {
				// A sound the heap had no block for is not added, nor logged.
				spdlog::debug("mgef {:08X} sound add {} to {}", id, name, identifier);
			}
		}
	}

	// Translates a sound name into the id stored in the effect's sound entries, or gives nullopt
	// for an unknown name. The comparison is exact, so callers must pass lower case.
	std::optional<std::uint32_t> getSoundId(const std::string& name)
	{
		static const std::unordered_map<std::string, std::uint32_t> ids{
			{ "drawsheathe", 0 }, { "charge", 1 }, { "readyloop", 2 }, { "release", 3 }, { "castloop", 4 }, { "hit", 5 },
		};
		const auto found = ids.find(name);
		return found == ids.end() ? std::nullopt : std::optional(found->second);
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patch);
	}

	// The effect must not be null, as its data is used at once. The result is null in every case.
	// A value that is not given leaves its field as it was, so a line changes only what it names.
	void* patch(patch_instruction line, RE::EffectSetting* curobj)
	{
		auto* effect = curobj;
		auto& data = effect->data;
		const auto id = effect->formID;
		// A function and not a stored pointer, because PatchFullName may change the name midway:
		// log lines before that call show the old name, those after it the new one.
		auto name = [effect] { return effect->fullName.c_str(); };

		PatchFormOrNull(kArtOrShaderLines, id, name(), data.enchantEffectArt, line.enchantArt, "enchantEffectArt");
		PatchFormOrNull(kArtOrShaderLines, id, name(), data.enchantShader, line.enchantShader, "enchantShader");
		// Set before the edge glow step further down, which works on whatever shader the effect
		// has by then.
		PatchFormOrNull(kArtOrShaderLines, id, name(), data.hitShader, line.hitShader, "hitShader");
		PatchFlags({ .record = "mgef setting", .words = kEffectFlagWords }, id, name(), data.flags, kEffectFlags, line.setFlags, line.removeFlags);
		// Additions and removals are two calls, with the removal further down. A keyword given in
		// both lists is therefore added first and then taken away. The location patcher asks for
		// the opposite order.
		PatchKeywords("mgef", id, *effect, line.keywordsToAdd, {});
		PatchFullName("mgef", id, *effect, line.fullName);
		if (IsGiven(line.magicItemDescription)) {
			spdlog::debug("mgef formid: {:08X} {} changed magic item description to {}", id, name(), line.magicItemDescription);
			effect->magicItemDescription = RE::FixedStringFromStd(line.magicItemDescription);
		}
		PatchKeywords("mgef", id, *effect, {}, line.keywordsToRemove);
		PatchFormOrNull(kNullAnyCaseLines, id, name(), data.impactDataSet, line.impactDataSet, "impactDataSet");
		SetNumber(*effect, line.baseCost, data.baseCost, "base cost");
		SetNumber(*effect, line.minimumSkillLevel, data.minimumSkill, "minimum skill level");
		SetNumber(*effect, line.spellmakingCastingTime, data.spellmakingChargeTime, "spellmaking casting time");
		SetNumber(*effect, line.spellmakingArea, data.spellmakingArea, "spellmaking area");
		SetNumber(*effect, line.skillUsageMult, data.skillUsageMult, "skillUsageMult");
		// The number is looked up by name in a table, so castingType takes a word and not a
		// number.
		PatchNamedValue("mgef", id, name(), "changed castingType to", data.castingType, kCastingTypeNames, line.castingType);
		PatchFormOrNull(kNullAnyCaseLines, id, name(), data.projectileBase, line.projectile, "projectileBase");
		// This field and the perk also accept "clear"; the projectile and the impact data set
		// accept only "null".
		PatchFormOrNull(kNullOrClearAnyCaseLines, id, name(), data.castingArt, line.castingArt, "castingArt");
		PatchFormOrNull(kNullOrClearAnyCaseLines, id, name(), data.perk, line.perkToApply, "perk");
		// The shader is shared: every effect and object that uses it loses the glow.
		if (IsGiven(line.removeEdgeGlow) && data.hitShader) {
			// Acts on the shader the effect has now. When the same line sets hitShader, the new
			// shader loses its glow and the former one is left alone; an effect without a shader
			// is passed over.
			RE::EffectShaderClearEdgeGlow(data.hitShader);
			spdlog::debug("mgef {:08X} {} removed edge glow", id, name());
		}
		// Taken in the order written, each on the result of the one before. With null~release
		// followed by a sound for release, the first removes all entries with id 3 and the second
		// adds a single new one.
		for (const auto& tuple : line.soundsToChange) {
			ChangeSound(*effect, tuple);
		}
		return nullptr;
	}
}
