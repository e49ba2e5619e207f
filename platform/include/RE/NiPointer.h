/*
 * Keeps an object referenced by pairing an IncRef on construction or copy with a DecRef on
 * release, while a move hands the existing count over.
 */
#pragma once
#include <utility>

namespace RE
{
	// A counted reference to a game object that has IncRef and DecRef.
	template <class T>
	class NiPointer
	{
	public:
		NiPointer() noexcept = default;
		explicit NiPointer(T* object) noexcept :
			object_(object)
		{
			if (object_) {
				object_->IncRef();
			}
		}
		NiPointer(const NiPointer& other) noexcept :
			NiPointer(other.object_) {}
		NiPointer(NiPointer&& other) noexcept :
			object_(other.object_) { other.object_ = nullptr; }
		// The by-value parameter already holds its own count, and its destructor drops the old
		// object after the swap, so self-assignment goes from 1 to 2 and back to 1.
		NiPointer& operator=(NiPointer other) noexcept
		{
			std::swap(object_, other.object_);
			return *this;
		}
		~NiPointer() { reset(); }

		void reset() noexcept
		{
			if (object_) {
				object_->DecRef();
				object_ = nullptr;
			}
		}
		[[nodiscard]] T* get() const noexcept { return object_; }
		T* operator->() const noexcept { return object_; }
		T& operator*() const noexcept { return *object_; }
		explicit operator bool() const noexcept { return object_ != nullptr; }

	private:
		T* object_ = nullptr;
	};
}
