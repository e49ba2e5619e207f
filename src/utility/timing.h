#pragma once
// Elapsed times of the timing lines: whole microseconds on the game's clock,
// as seconds.
#include <chrono>

#include "platform/services.h"

inline double SecondsSince(platform::Clock::time_point start)
{
	const auto us = std::chrono::duration_cast<std::chrono::microseconds>(platform::Now() - start).count();
	return static_cast<double>(us) / 1'000'000.0;
}
