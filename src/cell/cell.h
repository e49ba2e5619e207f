/*
 * Carries cell settings from config text to a cell: readConfig takes a folder,
 * create_patch_instruction turns one line into a patch_instruction, process_patch_instructions
 * takes a batch of them, and patch pairs one instruction with one cell. The instruction holds its
 * values as text, singly or in lists, so numbers still have to be converted before they can reach
 * the cell.
 */
#pragma once
// The cell patcher.
#include <string>
#include <vector>

#include "RE/Cells.h"
#include "utility/parsing/instruction.h"

namespace CELL
{
	// One line of a cell config file; one member per key. `waterType` is read
	// and applied nowhere.
	struct patch_instruction
	{
		ValueList skipRecordByLightingTemplateFromMod;
		ValueList filterByCells;
		ValueList filterByCellsExcluded;
		std::string acousticSpace;
		std::string musicType;
		std::string skyRegion;
		std::string imageSpace;
		std::string encounterZone;
		std::string waterHeight;
		std::string waterType;
		std::string fullName;
		ValueList filterByAcousticSpace;
		ValueList filterByMusicType;
		ValueList filterBySkyRegion;
		ValueList filterByImageSpace;
		ValueList setCellFlags;
		ValueList removeCellFlags;
		ValueList skipRecordByModNameContains;
		// Numbers stay strings here, so a value of "0" remains distinct from a key that was not
		// given, which leaves its string empty.
		std::string fogNear;
		std::string fogFar;
		std::string fogPower;
		std::string clipDist;
		// The channel order differs between groups: ambient runs blue, green, red; directional
		// runs red, blue, green; the fog colour runs red, green, blue. Go by member name, not by
		// position.
		std::string ambientBlue;
		std::string ambientGreen;
		std::string ambientRed;
		std::string directionalRed;
		std::string directionalBlue;
		std::string directionalGreen;
		std::string fogColorNearRed;
		std::string fogColorNearGreen;
		std::string fogColorNearBlue;
		std::string directionalAmbientXMinRed;
		std::string directionalAmbientXMinGreen;
		std::string directionalAmbientXMinBlue;
		std::string directionalAmbientXMaxRed;
		std::string directionalAmbientXMaxGreen;
		std::string directionalAmbientXMaxBlue;
		std::string directionalAmbientYMinRed;
		std::string directionalAmbientYMinGreen;
		std::string directionalAmbientYMinBlue;
		std::string directionalAmbientYMaxRed;
		std::string directionalAmbientYMaxGreen;
		std::string directionalAmbientYMaxBlue;
		std::string directionalAmbientZMinRed;
		std::string directionalAmbientZMinGreen;
		std::string directionalAmbientZMinBlue;
		std::string directionalAmbientZMaxRed;
		std::string directionalAmbientZMaxGreen;
		std::string directionalAmbientZMaxBlue;
		std::string directionalAmbientSpecularRed;
		std::string directionalAmbientSpecularGreen;
		std::string directionalAmbientSpecularBlue;
		ValueList setInheritanceFlags;
		ValueList removeInheritanceFlags;
		std::string directionalXY;
		std::string directionalZ;
		std::string lightingTemplate;
	};

	patch_instruction create_patch_instruction(const std::string& line);
	void readConfig(const std::string& folder);
	void process_patch_instructions(const std::vector<patch_instruction>& tokens);
	// The instruction is const and the cell is not, so changes can only go to `curobj`.
	void* patch(const patch_instruction& line, RE::TESObjectCELL* curobj);
}
