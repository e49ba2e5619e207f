// The clock, the random device and detached threads, each replaceable by tests.
#include "platform/services.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <random>
#include <thread>

#include "internal.h"

namespace
{
	using namespace std::chrono_literals;

	// Where the fake clocks start: a fixed, unremarkable date.
	constexpr auto kFakeStart = platform::Clock::time_point(std::chrono::seconds(1'700'000'000));

	// One condition variable serves sleepers and the threads that wait for sleepers, so each
	// change wakes all of them and each checks its own condition again under the lock.
	struct FakeClock
	{
		std::mutex lock;
		std::condition_variable changed;
		platform::ClockMode mode = platform::ClockMode::Real;
		platform::Clock::duration elapsed{};
		// Bumped when the mode changes or the game is reset: every sleeper returns.
		std::uint64_t epoch = 0;
		std::size_t sleepers = 0;
		// Sleeps begun on the manual clock since the mode was set.
		std::uint64_t sleepsBegun = 0;
		// When each sleeper on the manual clock wakes, as elapsed time.
		std::multiset<platform::Clock::duration> wakeTimes;
	};

	// Allocated once and never destroyed, so a detached thread still running at exit can use it.
	FakeClock& TheClock()
	{
		static auto* clock = new FakeClock;
		return *clock;
	}

	struct RandomSource
	{
		std::mutex lock;
		std::function<std::uint32_t()> source;
		std::random_device device;
	};

	RandomSource& TheRandom()
	{
		static auto* random = new RandomSource;
		return *random;
	}

	struct Workers
	{
		std::mutex lock;
		std::condition_variable idle;
		std::size_t live = 0;
		bool failStart = false;
	};

	Workers& TheWorkers()
	{
		static auto* workers = new Workers;
		return *workers;
	}

	void WorkerEnded()
	{
		auto& workers = TheWorkers();
		std::lock_guard guard(workers.lock);
		if (--workers.live == 0) {
			workers.idle.notify_all();
		}
	}

	// Owns the heap-allocated body that StartDetachedThread released to it, and frees it here.
	void RunWorker(void* context)
	{
		// The body and what it holds end before the worker counts as ended.
		std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(context));
		(*body)();
		body.reset();
		WorkerEnded();
	}
}

namespace platform
{
	Clock::time_point Now()
	{
		auto& clock = TheClock();
		std::lock_guard guard(clock.lock);
		return clock.mode == ClockMode::Real ? Clock::now() : kFakeStart + clock.elapsed;
	}

	void SleepFor(std::chrono::milliseconds duration)
	{
		auto& clock = TheClock();
		std::unique_lock guard(clock.lock);
		switch (clock.mode) {
		case ClockMode::Real:
			// The lock is given up first, or a real sleep would block every other user of the
			// clock.
			guard.unlock();
			std::this_thread::sleep_for(duration);
			return;
		case ClockMode::Auto:
			clock.elapsed += duration;
			clock.changed.notify_all();
			return;
		case ClockMode::Manual:
			break;
		}
		// With 100 ms elapsed, a sleep of 50 ms gets the deadline 150 ms. A sleep of zero is
		// already due, so it counts as begun but does not block.
		const auto deadline = clock.elapsed + duration;
		const auto epoch = clock.epoch;
		++clock.sleepers;
		++clock.sleepsBegun;
		const auto wake = clock.wakeTimes.insert(deadline);
		// Wakes WaitForSleepers and WaitForSleeps; they see the new counts once the wait below
		// lets go of the lock.
		clock.changed.notify_all();
		clock.changed.wait(guard, [&] { return clock.elapsed >= deadline || clock.epoch != epoch; });
		clock.wakeTimes.erase(wake);
		--clock.sleepers;
	}

	// The replacement source runs with the lock held, so it must not call this function or
	// SetRandomSource itself.
	std::uint32_t RandomDeviceValue()
	{
		auto& random = TheRandom();
		std::lock_guard guard(random.lock);
		return random.source ? random.source() : random.device();
	}

	bool StartDetachedThread(std::function<void()> body)
	{
		auto& workers = TheWorkers();
		{
			std::lock_guard guard(workers.lock);
			if (workers.failStart || !body) {
				return false;
			}
			// Counted before the thread starts: a quick worker could otherwise end first and take
			// the count below zero. A failed start takes the count back through WorkerEnded.
			++workers.live;
		}
		auto work = std::make_unique<std::function<void()>>(std::move(body));
		if (!internal::StartNativeThread(RunWorker, work.get())) {
			WorkerEnded();
			return false;
		}
		// The new thread owns the body by now and may already have deleted it, so the pointer is
		// only let go, not used.
		work.release();
		return true;
	}

	void SetClockMode(ClockMode mode)
	{
		auto& clock = TheClock();
		std::lock_guard guard(clock.lock);
		clock.mode = mode;
		clock.elapsed = {};
		clock.sleepsBegun = 0;
		// Elapsed time goes back to zero, so a sleeper with a deadline of 700 ms would sleep on;
		// the new epoch is what lets it return. Each sleeper lowers the sleeper count itself, so
		// that is not reset here.
		++clock.epoch;
		clock.changed.notify_all();
	}

	void AdvanceClock(std::chrono::milliseconds duration)
	{
		auto& clock = TheClock();
		std::lock_guard guard(clock.lock);
		clock.elapsed += duration;
		clock.changed.notify_all();
	}

	bool WaitForSleepers(std::size_t count, std::chrono::milliseconds timeout)
	{
		auto& clock = TheClock();
		std::unique_lock guard(clock.lock);
		return clock.changed.wait_for(guard, timeout, [&] { return clock.sleepers >= count; });
	}

	// Counts sleeps begun, not sleepers present: a sleep that has already ended still counts,
	// which it does not in WaitForSleepers.
	bool WaitForSleeps(std::uint64_t count, std::chrono::milliseconds timeout)
	{
		auto& clock = TheClock();
		std::unique_lock guard(clock.lock);
		return clock.changed.wait_for(guard, timeout, [&] { return clock.sleepsBegun >= count; });
	}

	std::size_t ClockWaiters() noexcept
	{
		auto& clock = TheClock();
		std::lock_guard guard(clock.lock);
		// Sleepers whose time has come but who have not run yet are left out. With 100 ms elapsed
		// and wake times 100, 150 and 150, the result is 2.
		return static_cast<std::size_t>(std::distance(clock.wakeTimes.upper_bound(clock.elapsed), clock.wakeTimes.end()));
	}

	std::optional<std::chrono::milliseconds> NextClockWake() noexcept
	{
		auto& clock = TheClock();
		std::lock_guard guard(clock.lock);
		const auto next = clock.wakeTimes.upper_bound(clock.elapsed);
		if (next == clock.wakeTimes.end()) {
			return std::nullopt;
		}
		// Rounded up, so that advancing the clock by the result reaches the wake time. With 100 ms
		// elapsed and the next wake at 150, it is 50 ms.
		return std::chrono::ceil<std::chrono::milliseconds>(*next - clock.elapsed);
	}

	void SetRandomSource(std::function<std::uint32_t()> source)
	{
		auto& random = TheRandom();
		std::lock_guard guard(random.lock);
		random.source = std::move(source);
	}

	void FailThreadStart(bool fail) noexcept
	{
		auto& workers = TheWorkers();
		std::lock_guard guard(workers.lock);
		workers.failStart = fail;
	}

	std::size_t LiveWorkers() noexcept
	{
		auto& workers = TheWorkers();
		std::lock_guard guard(workers.lock);
		return workers.live;
	}

	bool WaitForWorkersIdle(std::chrono::milliseconds timeout)
	{
		auto& workers = TheWorkers();
		std::unique_lock guard(workers.lock);
		return workers.idle.wait_for(guard, timeout, [&] { return workers.live == 0; });
	}
}

namespace platform::internal
{
	void ResetServices()
	{
		// Sleepers wake first, so that the workers can end before the game they
		// use goes away.
		SetClockMode(ClockMode::Real);
		if (!WaitForWorkersIdle(60s)) {
			std::fputs("game stand-in: a worker thread did not end within a minute of a reset\n", stderr);
			std::abort();
		}
		FailThreadStart(false);
		SetRandomSource(nullptr);
	}
}
