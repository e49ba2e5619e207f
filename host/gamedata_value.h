#pragma once
// A value of the game-data file as the loader reads it: straight from the
// file's text, in the file's order, once (no document tree is built). The
// field readers take a Value and read it whole or hand its parts on; a part
// they leave unread is skipped.
#include <cassert>
#include <cstdint>
#include <optional>
#include <string_view>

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

		// Of a number.
		double Double() { return Check(value_.get_double()); }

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
			std::string_view token = value_.raw_json_token();
			while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
				token.remove_suffix(1);
			}
			return token;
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
