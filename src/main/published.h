#pragma once
// A value that is replaced now and then (at data load) and read meanwhile on
// other threads without a lock (the 3D-load hooks on the game's loader
// threads). Readers touch no shared line but the pointer, which only a
// replacement writes.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

template <class T>
class Published
{
public:
	Published() { Reset(); }
	Published(const Published&) = delete;
	Published& operator=(const Published&) = delete;

	// The value published last, whole. It stays valid and unchanged until
	// Reset, also when another is published meanwhile.
	[[nodiscard]] const T& Get() const noexcept { return *current_.load(std::memory_order_acquire); }

	// Readers see `value` from now on. The value it replaces is kept, not
	// freed: a reader may still hold it, and replacements are rare.
	void Publish(T value)
	{
		auto next = std::make_unique<const T>(std::move(value));
		std::lock_guard guard(lock_);
		kept_.push_back(std::move(next));
		current_.store(kept_.back().get(), std::memory_order_release);
	}

	// Back to an empty value, every earlier one freed: no reader may run.
	void Reset()
	{
		std::vector<std::unique_ptr<const T>> fresh;
		fresh.push_back(std::make_unique<const T>());
		std::lock_guard guard(lock_);
		current_.store(fresh.back().get(), std::memory_order_release);
		kept_.swap(fresh);
	}

private:
	// On a line of its own: no write elsewhere makes the readers fetch it again.
	alignas(64) std::atomic<const T*> current_{ nullptr };
	std::mutex lock_;
	std::vector<std::unique_ptr<const T>> kept_;
};
