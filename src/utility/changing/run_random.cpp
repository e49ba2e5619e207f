/*
 * Draws come from one process-wide Mersenne Twister, or from a replacement source while one is
 * set; a single lock covers seeding, drawing and swapping the source.
 */
#include "utility/changing/run_random.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <utility>

#include "platform/services.h"
#include "utility/seams.h"

namespace
{
	struct Engine
	{
		std::mutex lock;
		std::mt19937 engine;
		std::function<std::uint32_t()> source;  // a test's draws, or none
	};

	Engine& TheEngine()
	{
		// Never deleted, so it outlives static destruction at exit.
		static auto* engine = new Engine;
		return *engine;
	}
}

namespace run_random
{
	void Seed()
	{
		Seed(platform::RandomDeviceValue());
	}

	void Seed(std::uint32_t seed)
	{
		auto& e = TheEngine();
		const std::lock_guard guard(e.lock);
		e.engine.seed(seed);
	}

	double Fraction()
	{
		auto& e = TheEngine();
		const std::lock_guard guard(e.lock);
		// The source runs with the lock held, so it must not call back into these functions.
		const std::uint32_t draw = e.source ? e.source() : static_cast<std::uint32_t>(e.engine());
		return static_cast<double>(draw) * 0x1.0p-32;
	}

	float WholeBetween(float minimum, float maximum)
	{
		const double m = minimum;
		// From 1 to 3, a fraction of 0.5 gives floor(3 * 0.5 + 1) = 2.
		const double drawn = std::floor((static_cast<double>(maximum) - m + 1.0) * Fraction() + m);
		return static_cast<float>(minimum <= maximum ? std::min(drawn, static_cast<double>(maximum)) : drawn);
	}
}

void SetRandomDraws(std::function<std::uint32_t()> source)
{
	auto& e = TheEngine();
	const std::lock_guard guard(e.lock);
	e.source = std::move(source);
}
