#pragma once
// The random rolls of the actor runtime: a fresh generator per roll sequence,
// seeded with one value of the game's random device, shared by no thread.
#include <cstddef>
#include <cstdint>
#include <random>

#include "platform/services.h"

class StyleRoll
{
public:
	StyleRoll() :
		generator_(platform::RandomDeviceValue()) {}
	// Uniform from 1 to 100; a chance passes when it is at least the roll.
	std::int32_t Chance() { return std::uniform_int_distribution<std::int32_t>(1, 100)(generator_); }
	// Uniform from 0 to size - 1; size is at least 1.
	std::size_t Index(std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(generator_); }

private:
	std::mt19937 generator_;
};
