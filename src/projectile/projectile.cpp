/*
 * Changes projectile records as config lines direct: motion values, sound, type, flags and
 * explosion. A line of text becomes a patch_instruction through Parser, Rules decides which
 * projectiles it reaches, and patch writes to those records. readConfig starts this by giving the
 * folder walk the functions for parsing and processing. The name tables translate config words
 * into the numbers stored in the record.
 */
#include "projectile/projectile.h"

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace PROJECTILE
{
	namespace
	{
		using R = patch_instruction;
		using Key = InstructionKey<R>;

		const InstructionParser<R>& Parser()
		{
			// The key must be followed by the equals sign, with at most whitespace between them,
			// so range does not match rangeMult= and both can stand in one line. A value ends at
			// the next colon.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByProjectiles, "filterByProjectiles\\s*=([^:]+)"),
				Key::List(&R::filterByProjectilesExcluded, "filterByProjectilesExcluded\\s*=([^:]+)"),
				Key::Single(&R::range, "range\\s*=([^:]+)"),
				Key::Single(&R::rangeMult, "rangeMult\\s*=([^:]+)"),
				Key::Single(&R::speed, "speed\\s*=([^:]+)"),
				Key::Single(&R::speedMult, "speedMult\\s*=([^:]+)"),
				Key::Single(&R::gravity, "gravity\\s*=([^:]+)"),
				Key::Single(&R::gravityMult, "gravityMult\\s*=([^:]+)"),
				Key::Single(&R::sound, "sound\\s*=([^:]+)"),
				Key::Single(&R::type, "type\\s*=([^:]+)"),
				Key::Single(&R::explosion, "explosion\\s*=([^:]+)"),
				Key::Replacing(&R::setFlags, "setFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeFlags, "removeFlags\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Single(&R::model, "model\\s*=([^:]+)"),
				Key::Tuples(&R::alternateTexturesToAdd, "alternateTexturesToAdd\\s*=([^:]+)"),
				Key::List(&R::alternateTexturesToRemove, "alternateTexturesToRemove\\s*=([^:]+)"),
				Key::Single(&R::alternateTexturesClear, "alternateTexturesClear\\s*=([^:]+)"),
				Key::List(&R::filterByAlternateTextures, "filterByAlternateTextures\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
			};
			return parser;
		}

		using ProjectileFilter = Filter<R, RE::BGSProjectile>;

		// A given list lets the scan run beside a direct list and keeps a line
		// without other groups from selecting every projectile; no projectile
		// is tested against it.
		ProjectileFilter AlternateTextureGroup()
		{
			// The three functions tell whether the list is given, build a test that fails for any
			// projectile, and answer the index scan with an engaged but empty set of positions,
			// which is not the same as nullopt. They capture nothing, so they hold no reference to
			// an instruction.
			return { [](const R& r) { return !r.filterByAlternateTextures.empty(); },
				[](const R&) -> FormTest<RE::BGSProjectile> { return [](RE::BGSProjectile*) { return false; }; },
				[](const R&, selection::ScanIndex&) -> std::optional<selection::Positions> { return selection::Positions{}; } };
		}

		const Selection<R, RE::BGSProjectile>& Rules()
		{
			using namespace selection;
			using F = RE::BGSProjectile;
			static const Selection<R, F> rules{
				.directList = &R::filterByProjectiles,
				.gates = { ModNamesGate<R, F>(&R::filterByModNames) },
				.groups = { EditorIDGroup<R, F>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr), AlternateTextureGroup() },
				.deselect = { EditorIDExclusion<R, F>(&R::filterByEditorIdContainsExcluded),
					FormExclusion<R, F>(&R::filterByProjectilesExcluded, "Projectile Excluded.") },
			};
			return rules;
		}

		// The config word is on the left, the stored number on the right: beam stands for 4. The
		// numbers are separate bits, not a running count, so a new entry must not simply take the
		// next integer.
		constexpr NamedValue<std::uint16_t> kTypes[] = {
			{ "missile", 1 },
			{ "grenade", 2 },
			{ "beam", 4 },
			{ "flamethrower", 8 },
			{ "cone", 16 },
			{ "barrier", 32 },
			{ "arrow", 64 },
		};

		// Bits to be combined: naming hitscan and supersonic gives 0x1 | 0x80 = 0x81. Bit 0x10 has
		// no name here, so a config line cannot set it by word.
		constexpr NamedValue<std::uint16_t> kFlags[] = {
			{ "hitscan", 0x1 },
			{ "explosion", 0x2 },
			{ "explosionalttrigger", 0x4 },
			{ "muzzleflash", 0x8 },
			{ "canturnoff", 0x20 },
			{ "canpickup", 0x40 },
			{ "supersonic", 0x80 },
			{ "pinslimbs", 0x100 },
			{ "passsmtransparent", 0x200 },
			{ "disablecombataimcorrection", 0x400 },
			{ "continuousupdate", 0x800 },
		};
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

	// curobj is dereferenced at once and must not be null. The result is null on every path and
	// carries no information.
	void* patch(const patch_instruction& line, RE::BGSProjectile* curobj)
	{
		auto* projectile = curobj;
		// This has to be a reference: with a plain auto the sound, type, flag and explosion
		// changes would land in a local copy and be lost.
		auto& data = projectile->data;
		const auto id = projectile->formID;
		const char* name = projectile->fullName.c_str();

		// The values are matched by place, each followed by its multiplier, in the order speed,
		// range, gravity.
		PatchProjectileMotion("projectile", id, name, *projectile,
			{ line.speed, line.speedMult, line.range, line.rangeMult, line.gravity, line.gravityMult });
		PatchFormField("projectile", id, name, data.sound, line.sound, "sound");
		PatchNamedValue("projectile", id, name, "changed types to", data.types, kTypes, line.type);
		// Flags are only ever added: removeFlags is read but clears nothing.
		PatchFlags({ .record = "projectile" }, id, name, data.flags, kFlags, line.setFlags, {});
		// The texts use numbered arguments: 0 is the form ID, 1 the name and 3 the new explosion's
		// ID. The second text names no explosion because it reports the field being emptied.
		PatchFormOrNull({ "projectile formid: {0:08X} {1} changed explosion {3:08X}", "projectile formid: {0:08X} {1} removed explosion" }, id, name,
			data.explosion, line.explosion);
		return nullptr;
	}
}
