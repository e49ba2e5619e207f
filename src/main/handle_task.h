#pragma once
// Work handed to the game's main thread for a reference. The task holds the
// reference's handle, never the reference: the handle is resolved when the
// task runs, and a reference gone by then is skipped.
#include <functional>
#include <utility>

#include "RE/Actors.h"
#include "SKSE/SKSE.h"

// The reference of a handle as T (a counted reference), null when it is gone
// or of another kind.
template <class T>
class ResolvedHandle
{
public:
	explicit ResolvedHandle(RE::RefHandle handle) :
		reference_(RE::ResolveReferenceHandle(handle)),
		as_(reference_ ? reference_->template As<T>() : nullptr)
	{}
	[[nodiscard]] T* get() const noexcept { return as_; }
	T* operator->() const noexcept { return as_; }
	explicit operator bool() const noexcept { return as_ != nullptr; }

private:
	RE::NiPointer<RE::TESObjectREFR> reference_;
	T* as_;
};

// Queues `work` for the main thread; it runs with the reference of the handle
// as T, or not at all when that is gone.
template <class T>
void QueueHandleTask(RE::RefHandle handle, std::function<void(T*)> work)
{
	SKSE::TaskQueueAdd([handle, work = std::move(work)]() {
		const ResolvedHandle<T> reference(handle);
		if (reference) {
			work(reference.get());
		}
	});
}
