#pragma once
// The process services the system uses beside the game: the clock, the
// random device and detached threads. On Windows they are the standard
// library's; here tests can replace each.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/api.h"

namespace platform
{
	using Clock = std::chrono::system_clock;

	PLATFORM_API Clock::time_point Now();
	PLATFORM_API void SleepFor(std::chrono::milliseconds duration);
	// One value of the machine's non-deterministic random device.
	PLATFORM_API std::uint32_t RandomDeviceValue();
	// Runs the body on a new thread that nobody joins; false when the thread
	// cannot be started (the body is dropped).
	PLATFORM_API bool StartDetachedThread(std::function<void()> body);

	// ---- for tests ---------------------------------------------------------

	enum class ClockMode
	{
		Real,    // the system clock; sleeps take real time
		Manual,  // time stands until AdvanceClock; a sleep waits for it
		Auto     // a sleep moves time on by its duration and returns at once
	};
	// The fake modes start at a fixed time.
	PLATFORM_API void SetClockMode(ClockMode mode);
	PLATFORM_API void AdvanceClock(std::chrono::milliseconds duration);
	// Waits (in real time, at most `timeout`) until `count` threads sleep on the
	// manual clock; false on timeout.
	PLATFORM_API bool WaitForSleepers(std::size_t count, std::chrono::milliseconds timeout);

	// Waits (in real time, at most `timeout`) until `count` sleeps have begun
	// on the manual clock since its mode was set: the count-th sleeper is then
	// waiting for the clock; false on timeout.
	PLATFORM_API bool WaitForSleeps(std::uint64_t count, std::chrono::milliseconds timeout);

	// Threads sleeping on the manual clock whose wake time has not come: they
	// stay asleep until the clock is advanced.
	PLATFORM_API std::size_t ClockWaiters() noexcept;
	// How far the manual clock must move for the first of those to wake; none
	// when no thread waits for it.
	PLATFORM_API std::optional<std::chrono::milliseconds> NextClockWake() noexcept;

	// Replaces the random device (null: the machine's); called under a lock.
	PLATFORM_API void SetRandomSource(std::function<std::uint32_t()> source);

	PLATFORM_API void FailThreadStart(bool fail) noexcept;
	// Threads started by StartDetachedThread that have not ended.
	PLATFORM_API std::size_t LiveWorkers() noexcept;
	// Waits (in real time, at most `timeout`) until no worker runs; false on timeout.
	PLATFORM_API bool WaitForWorkersIdle(std::chrono::milliseconds timeout);
}
