#pragma once
// The random draws of the data-load run: one engine, seeded once per run from
// the game's random source, so that draws within one run differ (whatever the
// clock says) and a run whose source gives a known seed repeats. Any thread;
// the draws are serialised.
#include <cstdint>

namespace run_random
{
	// Seeds the engine with the next value of the game's random source; the
	// data-load run calls it once, before the patchers.
	void Seed();
	// Seeds the engine with a known value.
	void Seed(std::uint32_t seed);
	// Uniform in [0, 1), from 32 bits of one draw.
	double Fraction();
	// floor((maximum - minimum + 1) * f + minimum) for one draw f: a whole
	// number from the minimum to the maximum. Rounding must not carry a draw
	// past the maximum, so when minimum <= maximum the result is capped there;
	// otherwise the formula stands as it is.
	float WholeBetween(float minimum, float maximum);
}
