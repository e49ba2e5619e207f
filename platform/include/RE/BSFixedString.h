#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/api.h"

namespace RE
{
	namespace detail
	{
		struct StringEntry;
	}

	// The game's pooled string: one entry per distinct text, shared by reference
	// count. All zero bytes is a valid unset string, so the type can live in
	// zeroed blocks of the game heap.
	class PLATFORM_API BSFixedString
	{
	public:
		BSFixedString() noexcept = default;
		BSFixedString(const char* text);  // NOLINT: implicit like the game's
		BSFixedString(std::string_view text);
		BSFixedString(const std::string& text) :
			BSFixedString(std::string_view(text)) {}
		BSFixedString(const BSFixedString& other) noexcept;
		BSFixedString(BSFixedString&& other) noexcept;
		BSFixedString& operator=(const BSFixedString& other) noexcept;
		BSFixedString& operator=(BSFixedString&& other) noexcept;
		BSFixedString& operator=(std::string_view text);
		BSFixedString& operator=(const std::string& text) { return *this = std::string_view(text); }
		BSFixedString& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }
		~BSFixedString();

		// "" when unset.
		[[nodiscard]] const char* c_str() const noexcept;
		[[nodiscard]] std::string_view view() const noexcept { return c_str(); }
		[[nodiscard]] bool empty() const noexcept;
		[[nodiscard]] bool is_set() const noexcept { return entry_ != nullptr; }

		// Drops this string's reference; the string is unset afterwards.
		void release() noexcept;

		// References the pool entry holds (0 when unset); for tests.
		[[nodiscard]] std::uint32_t use_count() const noexcept;

		friend bool operator==(const BSFixedString& a, const BSFixedString& b) noexcept { return a.entry_ == b.entry_; }

	private:
		detail::StringEntry* entry_ = nullptr;
	};
	static_assert(sizeof(BSFixedString) == 8);

	PLATFORM_API const char* FixedStringText(const BSFixedString& s) noexcept;
	// Releases the old text first.
	PLATFORM_API void FixedStringAssign(BSFixedString& s, std::string_view text);
	PLATFORM_API void FixedStringRelease(BSFixedString& s) noexcept;
	// Unset for an empty text.
	PLATFORM_API BSFixedString FixedStringFromStd(const std::string& text);
	// Shares the source's entry (its count rises).
	PLATFORM_API void FixedStringCopy(BSFixedString& dst, const BSFixedString& src) noexcept;
}
