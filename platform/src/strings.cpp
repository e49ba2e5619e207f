/*
 * Keeps one shared, counted copy of each distinct non-empty text, at which BSFixedString objects
 * point. Construction and assignment from text go through Acquire, copies through AddRef, and
 * replacement or destruction through Release, which frees an entry with its last reference; a move
 * hands the pointer over without a new reference. One pool lock guards both the map and the
 * counts, so strings on different threads can share an entry. Empty text is a null entry and never
 * enters the pool.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "RE/BSFixedString.h"
#include "internal.h"

namespace RE::detail
{
	struct StringEntry
	{
		std::uint32_t refs = 0;  // guarded by the pool lock
		std::string text;
	};
}

namespace
{
	using RE::detail::StringEntry;

	struct StringPool
	{
		std::mutex lock;
		std::unordered_map<std::string_view, StringEntry*> entries;
	};

	// Never destroyed: strings in forms may be released during static destruction.
	StringPool& TheStringPool()
	{
		static auto* pool = new StringPool;
		return *pool;
	}

	StringEntry* Acquire(std::string_view text)
	{
		if (text.empty()) {
			return nullptr;
		}
		auto& pool = TheStringPool();
		std::lock_guard guard(pool.lock);
		auto it = pool.entries.find(text);
		if (it != pool.entries.end()) {
			++it->second->refs;
			return it->second;
		}
		auto* entry = new StringEntry{ 1, std::string(text) };
		// The key views the entry's own text, so that text must not change while the entry is in
		// the pool.
		pool.entries.emplace(std::string_view(entry->text), entry);
		return entry;
	}

	void AddRef(StringEntry* entry)
	{
		if (entry) {
			std::lock_guard guard(TheStringPool().lock);
			++entry->refs;
		}
	}

	void Release(StringEntry* entry)
	{
		if (!entry) {
			return;
		}
		auto& pool = TheStringPool();
		std::lock_guard guard(pool.lock);
		if (--entry->refs == 0) {
			// Erased before the delete, because the key in the map points into the entry's text.
			pool.entries.erase(std::string_view(entry->text));
			delete entry;
		}
	}
}

namespace RE
{
	BSFixedString::BSFixedString(const char* text) :
		entry_(text ? Acquire(text) : nullptr) {}

	BSFixedString::BSFixedString(std::string_view text) :
		entry_(Acquire(text)) {}

	BSFixedString::BSFixedString(const BSFixedString& other) noexcept :
		entry_(other.entry_)
	{
		AddRef(entry_);
	}

	BSFixedString::BSFixedString(BSFixedString&& other) noexcept :
		entry_(other.entry_)
	{
		other.entry_ = nullptr;
	}

	BSFixedString& BSFixedString::operator=(const BSFixedString& other) noexcept
	{
		// Equal texts share one entry, so this covers self-assignment and equal values alike.
		if (entry_ != other.entry_) {
			AddRef(other.entry_);
			Release(entry_);
			entry_ = other.entry_;
		}
		return *this;
	}

	BSFixedString& BSFixedString::operator=(BSFixedString&& other) noexcept
	{
		if (this != &other) {
			Release(entry_);
			entry_ = other.entry_;
			other.entry_ = nullptr;
		}
		return *this;
	}

	BSFixedString& BSFixedString::operator=(std::string_view text)
	{
		// Acquired before the old entry is released, since the text may be a view of this very
		// string. With one reference the count goes to 2 and back to 1; the other order would free
		// the text first.
		auto* entry = Acquire(text);
		Release(entry_);
		entry_ = entry;
		return *this;
	}

	BSFixedString::~BSFixedString() { Release(entry_); }

	const char* BSFixedString::c_str() const noexcept { return entry_ ? entry_->text.c_str() : ""; }

	bool BSFixedString::empty() const noexcept { return !entry_ || entry_->text.empty(); }

	void BSFixedString::release() noexcept
	{
		Release(entry_);
		entry_ = nullptr;
	}

	std::uint32_t BSFixedString::use_count() const noexcept
	{
		if (!entry_) {
			return 0;
		}
		std::lock_guard guard(TheStringPool().lock);
		return entry_->refs;
	}

	const char* FixedStringText(const BSFixedString& s) noexcept { return s.c_str(); }

	void FixedStringAssign(BSFixedString& s, std::string_view text) { s = text; }

	void FixedStringRelease(BSFixedString& s) noexcept { s.release(); }

	BSFixedString FixedStringFromStd(const std::string& text) { return BSFixedString(std::string_view(text)); }

	void FixedStringCopy(BSFixedString& dst, const BSFixedString& src) noexcept { dst = src; }
}

namespace platform::internal
{
	void ResetStrings()
	{
		// Entries still referenced by blocks of the old heap stay; they are
		// harmless and reachable.
	}
}
