/*
 * Sets the speeds of movement types from config lines. readConfig passes the parser and the
 * processing function to the folder walk; processing pairs the instructions with the selection
 * rules and patch. patch then goes through kSteps, which links each text member to a slot of the
 * speeds array and says whether the number needs converting from degrees.
 */
#include "movetype/movetype.h"

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace MOVETYPE
{
	namespace
	{
		using R = patch_instruction;
		using Key = InstructionKey<R>;
		using Speed = RE::BGSMovementType::Speed;

		const InstructionParser<R>& Parser()
		{
			// Built once, on the first call. Each pattern takes the text up to the next colon, so
			// "walkLeft=80:runLeft=300" gives "80" and "300". A speed key listed here also needs a
			// row in kSteps, or its value is parsed and never applied.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByMovementTypes, "filterByMovementTypes\\s*=([^:]+)"),
				Key::List(&R::filterByMovementTypesExcluded, "filterByMovementTypesExcluded\\s*=([^:]+)"),
				Key::Single(&R::walkLeft, "walkLeft\\s*=([^:]+)"),
				Key::Single(&R::runLeft, "runLeft\\s*=([^:]+)"),
				Key::Single(&R::walkRight, "walkRight\\s*=([^:]+)"),
				Key::Single(&R::runRight, "runRight\\s*=([^:]+)"),
				Key::Single(&R::walkForward, "walkForward\\s*=([^:]+)"),
				Key::Single(&R::runForward, "runForward\\s*=([^:]+)"),
				Key::Single(&R::walkBack, "walkBack\\s*=([^:]+)"),
				Key::Single(&R::runBack, "runBack\\s*=([^:]+)"),
				Key::Single(&R::rotateInPlaceRun, "rotateInPlaceRun\\s*=([^:]+)"),
				Key::Single(&R::rotateInPlaceWalk, "rotateInPlaceWalk\\s*=([^:]+)"),
				Key::Single(&R::rotateWhileMovingRun, "rotateWhileMovingRun\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<R, RE::BGSMovementType>& Rules()
		{
			// Besides the direct list, only mod names and an exclusion list take part in the
			// selection.
			static const auto rules = selection::DirectGateExclusion<R, RE::BGSMovementType>(&R::filterByMovementTypes, &R::filterByModNames, &R::filterByMovementTypesExcluded);
			return rules;
		}

		// One speed key: the speed it sets and whether the value is in degrees
		// (stored in radians, the stored value logged) or stored as written (the
		// text logged).
		struct SpeedStep
		{
			// A pointer to a member of the instruction, so one loop can read a different text for
			// each row.
			std::string R::*value;
			// Used for the log only; the parser has its own copy of the key in its pattern.
			const char* key;
			Speed speed;
			bool degrees;
		};

		// Rows are applied from top to bottom, whatever the order of keys in the config line. Each
		// row names a different speed, so none overwrites another.
		constexpr SpeedStep kSteps[] = {
			{ &R::walkLeft, "walkLeft", Speed::kLeftWalk, false },
			{ &R::runLeft, "runLeft", Speed::kLeftRun, false },
			{ &R::walkRight, "walkRight", Speed::kRightWalk, false },
			{ &R::runRight, "runRight", Speed::kRightRun, false },
			{ &R::walkForward, "walkForward", Speed::kForwardWalk, false },
			{ &R::runForward, "runForward", Speed::kForwardRun, false },
			{ &R::walkBack, "walkBack", Speed::kBackWalk, false },
			{ &R::runBack, "runBack", Speed::kBackRun, false },
			{ &R::rotateWhileMovingRun, "rotateWhileMovingRun", Speed::kRotateWhileMovingRun, true },
			{ &R::rotateInPlaceWalk, "rotateInPlaceWalk", Speed::kRotateInPlaceWalk, true },
			{ &R::rotateInPlaceRun, "rotateInPlaceRun", Speed::kRotateInPlaceRun, true },
		};

		// Pi divided by 180.
		constexpr double kRadiansPerDegree = 0.017453292519943295;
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

	// curobj must not be null, as its form ID is read at once.
	void* patch(const patch_instruction& line, RE::BGSMovementType* curobj)
	{
		const auto id = curobj->formID;
		for (const auto& step : kSteps) {
			const std::string& value = line.*(step.value);
			// The number arrives through the callback, so a speed is written only if WithFloat
			// calls it.
			WithFloat(value, [&](float n) {
				float& speed = curobj->data.speeds[step.speed];
				if (!step.degrees) {
					speed = n;
					spdlog::debug("movementType formid: {:08X} changed {} {}", id, step.key, value);
					// Leaves the lambda only; the loop goes on with the next speed.
					return;
				}
				// Multiplied as double and rounded to float once, at the end: 90 degrees is stored
				// as about 1.5708, and 180 as about 3.1416.
				speed = static_cast<float>(static_cast<double>(n) * kRadiansPerDegree);
				spdlog::debug("movementType formid: {:08X} changed {} {}", id, step.key, speed);
			});
		}
		return nullptr;
	}
}
