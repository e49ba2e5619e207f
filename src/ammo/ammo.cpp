/*
 * Turns ammo config lines into edits of RE::TESAmmo records. readConfig walks a folder with two
 * callbacks: one parses a line into a line_content, the other runs parsed lines against the shared
 * rules and hands over patch as the edit to make. The parser and the rules are function-local
 * statics, built on first use and constant afterwards. Inside patch the order of the steps
 * matters, since later steps read what earlier ones wrote to the same record.
 */
#include "ammo/ammo.h"


#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/selection.h"

namespace AMMO
{
	namespace
	{
		using Key = InstructionKey<line_content>;

		// Apart from fullName, each pattern takes the text after "=" up to the next colon, so
		// "attackDamage=10:weight=0.1" yields "10" and "0.1". Only blanks may stand between a key
		// and its "=", which keeps attackDamage from matching in "attackDamageMult=2". A full name
		// is enclosed in tildes instead, so it may itself contain a colon. A new key needs a
		// member in line_content and an entry here.
		const InstructionParser<line_content>& Parser()
		{
			static const InstructionParser<line_content> parser{
				Key::List(&line_content::filterByAmmos, "filterByAmmos\\s*=([^:]+)"),
				Key::List(&line_content::filterByAmmosExcluded, "filterByAmmosExcluded\\s*=([^:]+)"),
				Key::Single(&line_content::filterByWeightLessThan, "filterByWeightLessThan\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&line_content::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::Single(&line_content::weight, "weight\\s*=([^:]+)"),
				Key::Single(&line_content::attackDamage, "attackDamage\\s*=([^:]+)"),
				Key::Single(&line_content::attackDamageToAdd, "attackDamageToAdd\\s*=([^:]+)"),
				Key::Single(&line_content::attackDamageMult, "attackDamageMult\\s*=([^:]+)"),
				Key::Single(&line_content::setNewProjectile, "setNewProjectile\\s*=([^:]+)"),
				Key::List(&line_content::addToFormList, "addToFormList\\s*=([^:]+)"),
				Key::List(&line_content::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&line_content::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&line_content::value, "value\\s*=([^:]+)"),
				Key::Single(&line_content::valueMult, "valueMult\\s*=([^:]+)"),
				Key::Single(&line_content::weightMult, "weightMult\\s*=([^:]+)"),
				Key::Single(&line_content::model, "model\\s*=([^:]+)"),
				Key::Tuples(&line_content::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&line_content::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&line_content::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&line_content::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&line_content::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Single(&line_content::range, "range\\s*=([^:]+)"),
				Key::Single(&line_content::rangeMult, "rangeMult\\s*=([^:]+)"),
				Key::Single(&line_content::speed, "speed\\s*=([^:]+)"),
				Key::Single(&line_content::speedMult, "speedMult\\s*=([^:]+)"),
				Key::Single(&line_content::gravity, "gravity\\s*=([^:]+)"),
				Key::Single(&line_content::gravityMult, "gravityMult\\s*=([^:]+)"),
				Key::Single(&line_content::restrictToBolts, "restrictToBolts\\s*=([^:]+)"),
				Key::Replacing(&line_content::hasPlugins, "hasPlugins\\s*=([^:]+)"),
				Key::Replacing(&line_content::hasPluginsOr, "hasPluginsOr\\s*=([^:]+)"),
				Key::Replacing(&line_content::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&line_content::removeFlags, "removeFlags\\s*=([^:]+)"),
			};
			return parser;
		}

		using AmmoFilter = Filter<line_content, RE::TESAmmo>;

		// Switched on by any text other than "none". The limit is parsed once, when the test is
		// built, and captured by value, so testing an ammo does not read the text again.
		AmmoFilter WeightGroup()
		{
			return { [](const line_content& l) { return l.filterByWeightLessThan != "none"; },
				[](const line_content& l) -> FormTest<RE::TESAmmo> {
					const auto limit = IsGiven(l.filterByWeightLessThan) ? ReadFloat(l.filterByWeightLessThan) : std::nullopt;
					// An empty limit, from text that is not given or not a number, fails the test
					// for every ammo. The comparison is strict: with a limit of 0.5, ammo weighing
					// 0.5 fails and 0.4 passes.
					return [limit](RE::TESAmmo* ammo) { return limit && ammo->weight < *limit; };
				} };
		}

		// restrictToBolts=true keeps only bolts (forms without the not-a-bolt flag).
		AmmoFilter BoltRestriction()
		{
			return { [](const line_content& l) { return IsGiven(l.restrictToBolts); },
				[](const line_content& l) -> FormTest<RE::TESAmmo> {
					// The filter sits in the deselect list, so a true result drops the ammo.
					// "true" in any letter case drops ammo carrying kNonBolt; other given text,
					// such as "false", makes the test false throughout and drops nothing.
					const bool boltsOnly = LowercaseCopy(l.restrictToBolts) == "true";
					return [boltsOnly](RE::TESAmmo* ammo) { return boltsOnly && (ammo->data.flags & RE::TESAmmo::kNonBolt) != 0; };
				} };
		}

		// The filters hold member pointers and small functions instead of values, so one object
		// serves all config lines; the line is handed in when a filter is asked for its test.
		const Selection<line_content, RE::TESAmmo>& Rules()
		{
			using namespace selection;
			using R = line_content;
			using F = RE::TESAmmo;
			static const Selection<R, F> rules{
				.directList = &R::filterByAmmos,
				.gates = StandardGates<R, F>(&R::filterByModNames, &R::hasPlugins, &R::hasPluginsOr),
				.groups = { AlternateTextureGroup<R, F>(&R::filterByAlternateTextures), EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					KeywordGroup<R, F>(&R::filterByKeywords, &R::filterByKeywordsOr), WeightGroup() },
				.deselect = { KeywordExclusion<R, F>(&R::filterByKeywordsExcluded), BoltRestriction(),
					EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded), FormExclusion<R, F>(&R::filterByAmmosExcluded) },
			};
			return rules;
		}

		// Words accepted for the bits of data.flags; patch uses the same table for setting and for
		// removing.
		constexpr NamedValue<std::uint32_t> kFlags[] = {
			{ "ignoresnormalweaponresistance", RE::TESAmmo::kIgnoresNormalWeaponResistance },
			{ "nonplayable", RE::TESAmmo::kNonPlayable },
			{ "nonbolt", RE::TESAmmo::kNonBolt },
		};
	}

	line_content create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<line_content>(folder, create_patch_instruction, process_patch_instructions_ammo);
	}

	void process_patch_instructions_ammo(const std::vector<line_content>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patch);
	}

	// Expects a valid record, since curobj is dereferenced at once. The result is always null and
	// carries no information.
	void* patch(const line_content& line, RE::TESAmmo* curobj)
	{
		auto* ammo = curobj;
		const auto id = ammo->formID;
		// Read afresh at each call, because PatchFullName below may replace the string; log lines
		// after that step then show the new name.
		auto name = [ammo] { return ammo->fullName.c_str(); };

		// Set, add and multiply work on this one reference in that order, so a line with
		// attackDamage 10, attackDamageToAdd 5 and attackDamageMult 2 ends at 30.
		auto& damage = ammo->data.damage;
		ChangeFloat(damage, FloatChange::Set, line.attackDamage, { "ammo", id, name(), "attackDamage" },
			[&] { spdlog::debug("ammo formid: {:08X} {} changed damage {}", id, name(), damage); });
		ChangeFloat(damage, FloatChange::Add, line.attackDamageToAdd, { "ammo", id, name(), "attackDamageToAdd" },
			[&] { spdlog::debug("ammo formid: {:08X} {} changed damage {}", id, name(), line.attackDamageToAdd); });
		ChangeFloat(damage, FloatChange::Multiply, line.attackDamageMult, { "ammo", id, name(), "attackDamageMult" },
			[&] { spdlog::debug("ammo formid: {:08X} {} changed(mult) damage {}", id, name(), damage); });
		if (IsGiven(line.setNewProjectile)) {
			// An identifier that does not resolve to a projectile leaves the current one in place,
			// without a log line.
			if (auto* projectile = ResolveAs<RE::BGSProjectile>(line.setNewProjectile)) {
				ammo->data.projectile = projectile;
				spdlog::debug("projectile set to {:08X} {}", projectile->formID, projectile->fullName.c_str());
			}
		}
		ForEachFormOf<RE::BGSKeyword>(line.keywordsToAdd, [&](RE::BGSKeyword* keyword) {
			// The line is logged only when the insert reports success.
			if (RE::KeywordListInsert(*ammo, keyword)) {
				spdlog::debug("ammo formid: {:08X} {} added keyword {:08X} {} ", id, name(), keyword->formID, RE::FormEditorIDText(keyword));
			}
		});
		ForEachFormOf<RE::BGSListForm>(line.addToFormList, [&](RE::BGSListForm* list) {
			// A list the heap could not grow is left as it was, without the line.
			if (RE::FormListAppend(list, ammo)) {
				spdlog::debug("added ammo {:08X} {} to FormList: {:08X}", id, name(), list->formID);
			}
		});
		PatchFullName("ammo", id, *ammo, line.fullName);
		PatchWeightAndValue("ammo", id, name(), *ammo, *ammo, { line.weight, line.value, line.weightMult, line.valueMult });
		PatchModel("ammo", ammo, name(), *ammo,
			{ line.model, line.alternateTexturesClear, line.alternateTexturesToRemove, line.alternateTexturesToAdd });
		// Read from the record again, so the motion keys act on the projectile set above if the
		// line named one. The edits go to the projectile record itself, which other ammo pointing
		// at it shares. Ammo without a projectile is passed over.
		if (auto* projectile = ammo->data.projectile) {
			PatchProjectileMotion("ammo projectile", id, name(), *projectile,
				{ line.speed, line.speedMult, line.range, line.rangeMult, line.gravity, line.gravityMult });
		}
		PatchFlags({ .record = "ammo" }, id, name(), ammo->data.flags, kFlags, line.setFlags, line.removeFlags);
		return nullptr;
	}
}
