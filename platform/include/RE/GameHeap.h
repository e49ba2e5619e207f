#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "platform/api.h"

namespace RE
{
	// Zeroed block from the game's heap, or null when the heap supplies none.
	PLATFORM_API void* GameHeapAllocate(std::size_t bytes) noexcept;
	PLATFORM_API void* GameHeapAllocateZeroed(std::size_t bytes) noexcept;
	// Releases a block of the game heap; null is ignored.
	PLATFORM_API void GameHeapRelease(void* block) noexcept;

	// The game's growable array: data on the game heap, capacity and size.
	// Elements are plain values (pointers, handles) copied bytewise.
	template <class T>
	class BSTArray
	{
		static_assert(std::is_trivially_copyable_v<T>);

	public:
		using value_type = T;
		using size_type = std::uint32_t;
		using iterator = T*;
		using const_iterator = const T*;

		BSTArray() noexcept = default;
		BSTArray(const BSTArray&) = delete;
		BSTArray& operator=(const BSTArray&) = delete;
		BSTArray(BSTArray&& other) noexcept :
			data_(other.data_), capacity_(other.capacity_), size_(other.size_)
		{
			other.data_ = nullptr;
			other.capacity_ = other.size_ = 0;
		}
		BSTArray& operator=(BSTArray&& other) noexcept
		{
			if (this != &other) {
				GameHeapRelease(data_);
				data_ = other.data_;
				capacity_ = other.capacity_;
				size_ = other.size_;
				other.data_ = nullptr;
				other.capacity_ = other.size_ = 0;
			}
			return *this;
		}
		// The storage belongs to the game heap, which is reset with the game.
		~BSTArray() = default;

		[[nodiscard]] T* data() noexcept { return data_; }
		[[nodiscard]] const T* data() const noexcept { return data_; }
		[[nodiscard]] size_type size() const noexcept { return size_; }
		[[nodiscard]] size_type capacity() const noexcept { return capacity_; }
		[[nodiscard]] bool empty() const noexcept { return size_ == 0; }
		T& operator[](size_type i) noexcept { return data_[i]; }
		const T& operator[](size_type i) const noexcept { return data_[i]; }
		iterator begin() noexcept { return data_; }
		iterator end() noexcept { return data_ + size_; }
		const_iterator begin() const noexcept { return data_; }
		const_iterator end() const noexcept { return data_ + size_; }

		// Storage of the given capacity; false when the heap has no block.
		bool reserve(size_type capacity) noexcept
		{
			if (capacity <= capacity_) {
				return true;
			}
			auto* block = static_cast<T*>(GameHeapAllocate(sizeof(T) * capacity));
			if (!block) {
				return false;
			}
			if (size_) {
				std::memcpy(static_cast<void*>(block), data_, sizeof(T) * size_);
			}
			GameHeapRelease(data_);
			data_ = block;
			capacity_ = capacity;
			return true;
		}

		// Appends, growing the storage as the game does; false when the heap has no block.
		bool push_back(const T& value) noexcept
		{
			if (size_ == capacity_ && !reserve(capacity_ ? capacity_ * 2 : 4)) {
				return false;
			}
			data_[size_++] = value;
			return true;
		}

		void erase(size_type index) noexcept
		{
			if (index >= size_) {
				return;
			}
			std::memmove(static_cast<void*>(data_ + index), data_ + index + 1, sizeof(T) * (size_ - index - 1));
			--size_;
		}

		// Count to 0, storage kept.
		void clear() noexcept { size_ = 0; }

		// Frees the storage.
		void free() noexcept
		{
			GameHeapRelease(data_);
			data_ = nullptr;
			capacity_ = size_ = 0;
		}

	private:
		T* data_ = nullptr;
		size_type capacity_ = 0;
		size_type size_ = 0;
	};

	// A private copy: same capacity, same elements, storage from the game heap.
	// An empty array when the heap has no block.
	template <class T>
	BSTArray<T> GameArrayCopy(const BSTArray<T>& source) noexcept
	{
		BSTArray<T> copy;
		if (source.capacity() && copy.reserve(source.capacity())) {
			for (const auto& v : source) {
				copy.push_back(v);
			}
		}
		return copy;
	}

	template <class T>
	void GameArrayFree(BSTArray<T>& array) noexcept
	{
		array.free();
	}
}
