#pragma once
// The value kinds of the game-data file and the field tables of the form
// types: each type's file registers its fields; the loader and the dumper
// read and write every type through them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "gamedata.h"

namespace gamedata::detail
{
		using json = nlohmann::ordered_json;
		using RE::FormType;
		using RE::GameForm;

		// Defined by the loader.
		const char* SignatureText(FormType type);
		struct Context;
		RE::FormID FormIDOf(const std::string& identifier, const Context& ctx);

		// ---- value kinds -----------------------------------------------------

		// The form being read; its name is built only for a message.
		struct Context
		{
			const json* form = nullptr;
			std::string where() const;
		};

		template <class T>
		T Integer(const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_number_integer()) {
				throw Error(fmt::format("{}: {} must be an integer", ctx.where(), name));
			}
			if constexpr (std::is_signed_v<T>) {
				const auto n = v.get<std::int64_t>();
				if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
					throw Error(fmt::format("{}: {} {} is out of range", ctx.where(), name, n));
				}
				return static_cast<T>(n);
			} else {
				if (v.is_number_unsigned()) {
					const auto n = v.get<std::uint64_t>();
					if (n > std::numeric_limits<T>::max()) {
						throw Error(fmt::format("{}: {} {} is out of range", ctx.where(), name, n));
					}
					return static_cast<T>(n);
				}
				throw Error(fmt::format("{}: {} must not be negative", ctx.where(), name));
			}
		}

		// Floats are written in their shortest form, so 0.1 reads back as 0.1.
		inline json FloatJson(float f)
		{
			if (!std::isfinite(f)) {
				return nullptr;
			}
			return std::stod(fmt::format("{}", f));
		}

		inline GameForm* FormRef(const json& v, const Context& ctx, const char* name, FormType required)
		{
			if (v.is_null()) {
				return nullptr;
			}
			if (!v.is_string()) {
				throw Error(fmt::format("{}: {} must be an identifier or null", ctx.where(), name));
			}
			const auto id = FormIDOf(v.get<std::string>(), ctx);
			auto* form = RE::FindFormByFormID(id);
			if (!form) {
				throw Error(fmt::format("{}: {} names {}, which is not in the game data", ctx.where(), name, v.get<std::string>()));
			}
			if (required != FormType::None && form->formType != required) {
				throw Error(fmt::format("{}: {} names {}, which is not a {}", ctx.where(), name, v.get<std::string>(), SignatureText(required)));
			}
			return form;
		}

		inline json FormRefJson(const GameForm* form)
		{
			return form ? json(IdentifierOf(form)) : json(nullptr);
		}

		template <class T>
		constexpr FormType RequiredType()
		{
			if constexpr (requires { T::kType; }) {
				return T::kType;
			} else {
				return FormType::None;
			}
		}

		inline void ReadValue(float& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_number()) {
				throw Error(fmt::format("{}: {} must be a number", ctx.where(), name));
			}
			// A float holds no infinity the file could write back.
			const auto n = v.get<double>();
			if (!(std::fabs(n) <= static_cast<double>(std::numeric_limits<float>::max()))) {
				throw Error(fmt::format("{}: {} {} is beyond the range of a float", ctx.where(), name, v.dump()));
			}
			ref = static_cast<float>(n);
		}
		inline json WriteValue(const float& ref) { return FloatJson(ref); }

		inline void ReadValue(bool& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_boolean()) {
				throw Error(fmt::format("{}: {} must be true or false", ctx.where(), name));
			}
			ref = v.get<bool>();
		}

		template <class T>
			requires std::is_integral_v<T>
		inline void ReadValue(T& ref, const json& v, const Context& ctx, const char* name)
		{
			ref = Integer<T>(v, ctx, name);
		}
		template <class T>
			requires std::is_integral_v<T>
		inline json WriteValue(const T& ref)
		{
			return ref;
		}

		inline void ReadValue(RE::BSFixedString& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_string()) {
				throw Error(fmt::format("{}: {} must be a text", ctx.where(), name));
			}
			ref = v.get<std::string>();
		}
		inline json WriteValue(const RE::BSFixedString& ref) { return ref.c_str(); }

		template <class F>
			requires std::is_base_of_v<GameForm, F>
		inline void ReadValue(F*& ref, const json& v, const Context& ctx, const char* name)
		{
			ref = static_cast<F*>(FormRef(v, ctx, name, RequiredType<F>()));
		}
		template <class F>
			requires std::is_base_of_v<GameForm, F>
		inline json WriteValue(F* const& ref)
		{
			return FormRefJson(ref);
		}

		inline void ReadValue(RE::KeywordList& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where(), name));
			}
			ref = {};
			for (const auto& item : v) {
				auto* keyword = static_cast<RE::BGSKeyword*>(FormRef(item, ctx, name, FormType::Keyword));
				if (keyword && !RE::KeywordListInsert(ref, keyword)) {
					throw Error(fmt::format("{}: {} lists {} twice", ctx.where(), name, item.dump()));
				}
			}
		}
		inline json WriteValue(const RE::KeywordList& ref)
		{
			json out = json::array();
			for (auto* k : ref) {
				out.push_back(FormRefJson(k));
			}
			return out;
		}

		inline void ReadValue(RE::BSTArray<GameForm*>& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where(), name));
			}
			ref.free();
			for (const auto& item : v) {
				ref.push_back(FormRef(item, ctx, name, FormType::None));
			}
		}
		inline json WriteValue(const RE::BSTArray<GameForm*>& ref)
		{
			json out = json::array();
			for (auto* f : ref) {
				out.push_back(FormRefJson(f));
			}
			return out;
		}

		using KeyReader = std::pair<std::string_view, std::function<void(const json&)>>;

		// An object of known keys, each read by its reader in the object's order.
		inline void ReadKeys(const json& object, const Context& ctx, const char* name, std::initializer_list<KeyReader> readers)
		{
			if (!object.is_object()) {
				throw Error(fmt::format("{}: {} must be an object", ctx.where(), name));
			}
			for (const auto& item : object.items()) {
				const std::string& key = item.key();
				const auto reader = std::find_if(readers.begin(), readers.end(), [&](const KeyReader& r) { return r.first == key; });
				if (reader == readers.end()) {
					throw Error(fmt::format("{}: unknown field '{}' in {}", ctx.where(), key, name));
				}
				reader->second(item.value());
			}
		}

		// The alternate-texture list of a model.
		struct AlternateTextures
		{
			RE::ModelComponent& model;
		};

		inline void ReadValue(AlternateTextures ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list", ctx.where(), name));
			}
			auto& model = ref.model;
			model.alternateTextures = nullptr;
			model.numAlternateTextures = 0;
			if (v.empty()) {
				return;
			}
			auto* entries = static_cast<RE::AlternateTextureEntry*>(RE::GameHeapAllocate(sizeof(RE::AlternateTextureEntry) * v.size()));
			std::uint32_t n = 0;
			for (const auto& item : v) {
				if (!item.is_object()) {
					throw Error(fmt::format("{}: {} entries are objects with textureSet, name3D and index3D", ctx.where(), name));
				}
				auto* entry = new (&entries[n]) RE::AlternateTextureEntry();
				ReadKeys(item, ctx, name,
					{ { "textureSet", [&](const json& x) { entry->textureSet = static_cast<RE::BGSTextureSet*>(FormRef(x, ctx, "textureSet", FormType::TextureSet)); } },
						{ "name3D", [&](const json& x) { ReadValue(entry->name3D, x, ctx, "name3D"); } },
						{ "index3D", [&](const json& x) { entry->index3D = Integer<std::uint32_t>(x, ctx, "index3D"); } } });
				++n;
			}
			model.alternateTextures = entries;
			model.numAlternateTextures = n;
		}
		inline json WriteValue(const AlternateTextures& ref)
		{
			json out = json::array();
			for (std::uint32_t i = 0; i < ref.model.numAlternateTextures; ++i) {
				const auto& e = ref.model.alternateTextures[i];
				out.push_back({ { "textureSet", FormRefJson(e.textureSet) }, { "name3D", e.name3D.c_str() }, { "index3D", e.index3D } });
			}
			return out;
		}

		// A reference to a form of a type the stand-in models without a class of its own.
		struct TypedFormRef
		{
			GameForm*& ref;
			FormType type;
		};

		inline void ReadValue(TypedFormRef ref, const json& v, const Context& ctx, const char* name)
		{
			ref.ref = FormRef(v, ctx, name, ref.type);
		}
		inline json WriteValue(const TypedFormRef& ref) { return FormRefJson(ref.ref); }

		template <class T, std::size_t N>
			requires std::is_integral_v<T>
		inline void ReadValue(T (&ref)[N], const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array() || v.size() != N) {
				throw Error(fmt::format("{}: {} must be a list of {} integers", ctx.where(), name, N));
			}
			for (std::size_t i = 0; i < N; ++i) {
				ref[i] = Integer<T>(v[i], ctx, name);
			}
		}
		template <class T, std::size_t N>
			requires std::is_integral_v<T>
		inline json WriteValue(const T (&ref)[N])
		{
			json out = json::array();
			for (const auto& x : ref) {
				out.push_back(x);
			}
			return out;
		}

		// ---- form types --------------------------------------------------------

		struct Field
		{
			const char* name;
			std::function<void(GameForm&, const json&, const Context&)> read;
			std::function<json(GameForm&)> write;
		};

		template <class T, class Access>
		Field MakeField(const char* name, Access access)
		{
			return Field{
				name,
				[access, name](GameForm& form, const json& v, const Context& ctx) {
					decltype(auto) ref = access(static_cast<T&>(form));
					ReadValue(ref, v, ctx, name);
				},
				[access](GameForm& form) -> json { return WriteValue(access(static_cast<T&>(form))); }
			};
		}

		template <class T>
		inline void AddModelFields(std::vector<Field>& fields)
		{
			fields.push_back(MakeField<T>("model", [](T& f) -> RE::BSFixedString& { return f.model; }));
			fields.push_back(MakeField<T>("alternateTextures", [](T& f) { return AlternateTextures{ f }; }));
		}

		// The fields of a form type, in the order the dump writes them.
		void RegisterFields(FormType type, std::vector<Field> fields);
		const std::vector<Field>* FieldsOf(FormType type);
}
