#pragma once
// A value of the game-data file as the loader reads it: straight from the
// file's text, in the file's order, once (no document tree is built). The
// field readers take a Value and read it whole or hand its parts on; a part
// they leave unread is skipped.
#include <cassert>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include <new>

#include <simdjson.h>

namespace gamedata::detail
{
	namespace ondemand = simdjson::ondemand;

	// The text is not valid JSON where the reader stands. The loader turns it
	// into an Error that names the form, the field and the line.
	struct SyntaxError
	{
		simdjson::error_code code;
		const char* at = nullptr;  // where in the text; null: where the parser stands
	};

	// The parser that could not get memory says so as an error of the text:
	// it is no fault of the text.
	inline void ThrowIfOutOfMemory(simdjson::error_code code)
	{
		if (code == simdjson::MEMALLOC) {
			throw std::bad_alloc();
		}
	}

	// The result of a parser call, or a SyntaxError (where the parser stands).
	template <class T>
	T Check(simdjson::simdjson_result<T>&& result)
	{
		T out{};
		if (const auto error = std::move(result).get(out)) {
			throw SyntaxError{ error };
		}
		return out;
	}

	namespace text
	{
		// A string's content up to its closing quote, when it holds no escape:
		// then it is the text itself, where it stands in the file.
		inline bool Plain(const char* content, std::string_view& out) noexcept
		{
			for (const char* p = content;; ++p) {
				if (*p == '"') {
					out = std::string_view(content, static_cast<std::size_t>(p - content));
					return true;
				}
				if (*p == '\\') {
					return false;
				}
			}
		}

		// Of a number as JSON writes it, -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?:
		// the power of ten of its first digit that is not 0 (0 for 1 to 9.9,
		// -1 for 0.1 to 0.99; 0 for zero), however long its exponent; none for
		// a text that is no such number.
		inline std::optional<std::int64_t> NumberScale(std::string_view t) noexcept
		{
			std::size_t i = 0;
			// Skips the digits where it stands; how many.
			const auto digits = [&] {
				const std::size_t start = i;
				while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
					++i;
				}
				return i - start;
			};
			if (i < t.size() && t[i] == '-') {
				++i;
			}
			std::int64_t scale = 0;
			bool zero = false;
			if (i < t.size() && t[i] == '0') {
				++i;
				zero = true;
			} else if (const auto count = digits(); count != 0) {
				scale = static_cast<std::int64_t>(count) - 1;
			} else {
				return std::nullopt;
			}
			if (i < t.size() && t[i] == '.') {
				const std::size_t start = ++i;
				if (digits() == 0) {
					return std::nullopt;
				}
				if (const auto first = t.find_first_not_of('0', start); zero && first < i) {
					scale = -static_cast<std::int64_t>(first - start) - 1;
					zero = false;
				}
			}
			if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
				const bool negative = ++i < t.size() && t[i] == '-';
				if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
					++i;
				}
				const std::size_t start = i;
				if (digits() == 0) {
					return std::nullopt;
				}
				// Held up to far beyond the exponents of floats.
				std::int64_t exponent = 0;
				for (std::size_t k = start; k < i && exponent < 1'000'000'000; ++k) {
					exponent = exponent * 10 + (t[k] - '0');
				}
				scale += negative ? -exponent : exponent;
			}
			if (i != t.size()) {
				return std::nullopt;
			}
			return zero ? 0 : scale;
		}
	}

	class Value
	{
	public:
		enum class Kind
		{
			Null,
			Boolean,
			Number,
			String,
			Array,
			Object
		};

		explicit Value(ondemand::value value) noexcept :
			value_(value) {}

		// What the value is; reading it is left to the getters below.
		Kind kind()
		{
			switch (Check(value_.type())) {
			case ondemand::json_type::array:
				return Kind::Array;
			case ondemand::json_type::object:
				return Kind::Object;
			case ondemand::json_type::number:
				return Kind::Number;
			case ondemand::json_type::string:
				return Kind::String;
			case ondemand::json_type::boolean:
				return Kind::Boolean;
			case ondemand::json_type::null:
				break;
			}
			return Kind::Null;
		}

		// True for null (which is then read).
		bool IsNull()
		{
			if (kind() != Kind::Null) {
				return false;
			}
			if (!Check(value_.is_null())) {
				throw SyntaxError{ simdjson::N_ATOM_ERROR };
			}
			return true;
		}

		// Of a Boolean.
		bool Bool() { return Check(value_.get_bool()); }

		// Of a number: the float nearest to it (of two as near, the even one),
		// from the number's own text; none when that is infinite (the number
		// is beyond the largest float by half a step of the float's or more).
		// Through a double the number would be rounded twice: one just short
		// of halfway between two floats can round to the double halfway, and
		// that to the wrong float.
		std::optional<float> Float()
		{
			const std::string_view token = Token();
			const auto scale = text::NumberScale(token);
			if (!scale) {
				throw SyntaxError{ simdjson::NUMBER_ERROR, token.data() };
			}
			float out = 0;
			const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
			assert(end == token.data() + token.size() && "a JSON number is read whole");
			if (ec == std::errc::result_out_of_range) {
				// Nearer to zero than half the smallest float: zero of the
				// number's sign. Else beyond the largest.
				if (*scale < 0) {
					return token.front() == '-' ? -0.0F : 0.0F;
				}
				return std::nullopt;
			}
			return out;
		}

		// Of a number: whether it is written as an integer (no fraction, no
		// exponent), and then whether it is for Int64() (below 2^63) or UInt64().
		enum class Integral
		{
			No,
			Signed,
			Unsigned
		};
		Integral IntegerKind()
		{
			switch (Check(value_.get_number_type())) {
			case ondemand::number_type::signed_integer:
				return Integral::Signed;
			case ondemand::number_type::unsigned_integer:
				return Integral::Unsigned;
			case ondemand::number_type::floating_point_number:
				break;
			}
			return Integral::No;
		}
		// Of an integer: false when it does not fit 64 bits.
		bool Int64(std::int64_t& out) { return Get(value_.get_int64(), out); }
		bool UInt64(std::uint64_t& out) { return Get(value_.get_uint64(), out); }

		// Of a string: its text, valid while the loader's pass over the file
		// lasts. A text without escapes is read where it stands in the file.
		std::string_view Text()
		{
			const std::string_view token = value_.raw_json_token();
			assert(!token.empty() && token.front() == '"' && "Text() reads strings only");
			if (std::string_view plain; !token.empty() && token.front() == '"' && text::Plain(token.data() + 1, plain)) {
				Check(value_.get_raw_json_string());
				return plain;
			}
			return Check(value_.get_string());
		}

		// The value as the file writes it, for messages (a list or an object
		// is read by it; a text, number or literal is left unread).
		std::string_view Json()
		{
			switch (kind()) {
			case Kind::Array:
				return Check(Check(value_.get_array()).raw_json());
			case Kind::Object:
				return Check(Check(value_.get_object()).raw_json());
			default:
				break;
			}
			return Token();
		}

		// Of an array: how many items it has (before they are read), and the items.
		std::size_t Count() { return Check(value_.count_elements()); }
		template <class F>
		void ForEachItem(F&& read)
		{
			auto array = Check(value_.get_array());
			for (auto item : array) {
				Value v(Check(std::move(item)));
				read(v);
			}
		}

		// Of an object: each member in the file's order, until `read` gives
		// false. The key of a member is read where it stands when it has no escape.
		template <class F>
		void ForEachMember(F&& read)
		{
			if (!object_) {
				object_ = Check(value_.get_object());
			}
			for (auto result : *object_) {
				ondemand::field field = Check(std::move(result));
				std::string_view key;
				if (!text::Plain(reinterpret_cast<const char*>(field.key().raw()), key)) {
					key = Check(field.unescaped_key());
				}
				Value v(field.value());
				if (!read(key, v)) {
					return;
				}
			}
		}
		// Back to the first member, to read the object again.
		void Rewind()
		{
			assert(object_ && "Rewind() follows ForEachMember()");
			Check(object_->reset());
		}

	private:
		// The text of a number or a literal, without the blanks after it.
		std::string_view Token()
		{
			std::string_view token = value_.raw_json_token();
			while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
				token.remove_suffix(1);
			}
			return token;
		}

		template <class T>
		bool Get(simdjson::simdjson_result<T>&& result, T& out)
		{
			const auto error = std::move(result).get(out);
			// The parser says a number it cannot hold is of the wrong type.
			if (error == simdjson::NUMBER_OUT_OF_RANGE || error == simdjson::INCORRECT_TYPE) {
				return false;
			}
			if (error) {
				throw SyntaxError{ error };
			}
			return true;
		}

		ondemand::value value_;
		std::optional<ondemand::object> object_;
	};
}
