#pragma once
// The projectile patcher.
#include <string>
#include <vector>

#include "RE/Forms.h"
#include "utility/parsing/instruction.h"

namespace PROJECTILE
{
	// One line of a projectile config file; one member per key.
	struct patch_instruction
	{
		ValueList filterByProjectiles;
		ValueList filterByProjectilesExcluded;
		std::string range;
		std::string rangeMult;
		std::string speed;
		std::string speedMult;
		std::string gravity;
		std::string gravityMult;
		std::string sound;
		std::string type;
		std::string explosion;
		ValueList setFlags;
		// Read, but nothing acts on them: flags are only ever added, and the
		// projectile's model is left as it is.
		ValueList removeFlags;
		ValueList filterByModNames;
		std::string model;
		TupleList alternateTexturesToAdd;
		ValueList alternateTexturesToRemove;
		std::string alternateTexturesClear;
		// Counts as a selection key but selects no projectile.
		ValueList filterByAlternateTextures;
		ValueList filterByEditorIdContains;
		ValueList filterByEditorIdContainsOr;
		ValueList filterByEditorIdContainsExcluded;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	void* patch(const patch_instruction& line, RE::BGSProjectile* curobj);
}
