/*
 * Turns JSON values into members of game forms, checking kind and range first and throwing an
 * Error with the form's description and the field's name when a value does not fit. A Field pairs
 * a name with a closure that MakeField builds from an accessor; what the accessor returns, a
 * member reference or a small wrapper such as LeveledEntries, selects the ReadValue overload that
 * does the work. References between forms go through FormRef, which looks them up among the forms
 * the game already has, so a form must be findable before a field naming it is read. Values are
 * written straight into the form, so an Error can leave it partly filled.
 */
#pragma once
// REFERENCE ONLY, not used by the host: the game-data loader as the host had
// it before it read the file straight into forms (an nlohmann-json document of
// the whole file, then the forms built from it through the field tables). Kept
// unchanged but for its namespace and the dump it had, as the reference of the
// loader's figures in bench/loader_bench.cpp.
// The value kinds of the game-data file and the field tables of the form
// types: each type's file registers its fields; the loader reads every type
// through them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "RE/ActorValueOwner.h"
#include "RE/Components.h"
#include "RE/Container.h"
#include "RE/Forms.h"
#include "RE/LeveledLists.h"
#include "reference_loader.h"

namespace reference_loader::detail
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
			// Borrowed, not owned: the JSON object has to outlive the context.
			const json* form = nullptr;
			std::string where() const;
		};

		// The target type sets the range, so a member's own width is its limit: for std::uint8_t,
		// 255 passes and 256 throws. Nothing is clamped or wrapped to the narrower type.
		template <class T>
		T Integer(const json& v, const Context& ctx, const char* name)
		{
			// A number written with a fraction fails here even when it is whole: 3 is accepted,
			// 3.0 is not.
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
				// A document built in memory holds non-negative numbers as signed.
				if (v.is_number_unsigned() || v.get<std::int64_t>() >= 0) {
					// The sign is settled before this conversion; read as unsigned, -1 would turn
					// into a huge number and be reported as out of range instead of negative.
					const auto n = v.get<std::uint64_t>();
					if (n > std::numeric_limits<T>::max()) {
						throw Error(fmt::format("{}: {} {} is out of range", ctx.where(), name, n));
					}
					return static_cast<T>(n);
				}
				throw Error(fmt::format("{}: {} must not be negative", ctx.where(), name));
			}
		}

		// Resolves an identifier to the form it names. JSON null gives a null pointer and is no
		// error, so callers must cope with null; an identifier that finds no form throws. Passing
		// FormType::None as the required type accepts a form of any type.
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

		// Picks the check from the class at compile time: a class with a kType member demands that
		// form type, one without it gets None and so no type check in FormRef.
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
			// Written as a negated <= so that NaN, which compares false with everything, is
			// refused too. The limit is about 3.4e38, so 1e39 throws here instead of overflowing
			// in the cast below.
			if (!(std::fabs(n) <= static_cast<double>(std::numeric_limits<float>::max()))) {
				throw Error(fmt::format("{}: {} {} is beyond the range of a float", ctx.where(), name, v.dump()));
			}
			ref = static_cast<float>(n);
		}

		inline void ReadValue(bool& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_boolean()) {
				throw Error(fmt::format("{}: {} must be true or false", ctx.where(), name));
			}
			ref = v.get<bool>();
		}

		// bool is an integral type as well, but the non-template overload above is preferred for
		// it, so flags still demand true or false and not 0 or 1.
		template <class T>
			requires std::is_integral_v<T>
		inline void ReadValue(T& ref, const json& v, const Context& ctx, const char* name)
		{
			ref = Integer<T>(v, ctx, name);
		}

		inline void ReadValue(RE::BSFixedString& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_string()) {
				throw Error(fmt::format("{}: {} must be a text", ctx.where(), name));
			}
			ref = v.get<std::string>();
		}

		template <class F>
			requires std::is_base_of_v<GameForm, F>
		inline void ReadValue(F*& ref, const json& v, const Context& ctx, const char* name)
		{
			// The downcast relies on the type check FormRef has just made for a class with kType.
			// A null reference stays null.
			ref = static_cast<F*>(FormRef(v, ctx, name, RequiredType<F>()));
		}

		inline void ReadValue(RE::KeywordList& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where(), name));
			}
			ref = {};
			for (const auto& item : v) {
				auto* keyword = static_cast<RE::BGSKeyword*>(FormRef(item, ctx, name, FormType::Keyword));
				// A null item is skipped and takes no place in the list. A failed insert is taken
				// to mean the keyword is already there.
				if (keyword && !RE::KeywordListInsert(ref, keyword)) {
					throw Error(fmt::format("{}: {} lists {} twice", ctx.where(), name, item.dump()));
				}
			}
		}

		inline void ReadValue(RE::BSTArray<GameForm*>& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where(), name));
			}
			ref.free();
			for (const auto& item : v) {
				// Nulls and repeats are kept, unlike in the keyword list, so an entry's index
				// equals its index in the file.
				ref.push_back(FormRef(item, ctx, name, FormType::None));
			}
		}

		using KeyReader = std::pair<std::string_view, std::function<void(const json&)>>;

		// An object of known keys, each read by its reader in the object's order.
		inline void ReadKeys(const json& object, const Context& ctx, const char* name, std::initializer_list<KeyReader> readers)
		{
			if (!object.is_object()) {
				throw Error(fmt::format("{}: {} must be an object", ctx.where(), name));
			}
			// Only the keys present are visited. A reader whose key is missing is not called, so
			// callers set their defaults before calling this, as the inventory does with count and
			// health.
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
			// The wrapper is passed by value but holds a reference, so the reader changes the
			// form's own model. Its distinct type is what selects the overload below.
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
				// The block is raw memory, so each entry is constructed in place before its keys
				// are assigned. Keys the item leaves out keep what the constructor gave.
				auto* entry = new (&entries[n]) RE::AlternateTextureEntry();
				ReadKeys(item, ctx, name,
					{ { "textureSet", [&](const json& x) { entry->textureSet = static_cast<RE::BGSTextureSet*>(FormRef(x, ctx, "textureSet", FormType::TextureSet)); } },
						{ "name3D", [&](const json& x) { ReadValue(entry->name3D, x, ctx, "name3D"); } },
						{ "index3D", [&](const json& x) { entry->index3D = Integer<std::uint32_t>(x, ctx, "index3D"); } } });
				++n;
			}
			// Pointer and count are set together once the entries are read; until then the model
			// shows an empty list, also when an item throws.
			model.alternateTextures = entries;
			model.numAlternateTextures = n;
		}

		// A reference to a form of a type the stand-in models without a class of its own.
		struct TypedFormRef
		{
			// A reference to the form's pointer member, so assigning through the wrapper fills the
			// form. The required type travels beside it as a value because there is no class whose
			// kType could supply it.
			GameForm*& ref;
			FormType type;
		};

		inline void ReadValue(TypedFormRef ref, const json& v, const Context& ctx, const char* name)
		{
			ref.ref = FormRef(v, ctx, name, ref.type);
		}

		template <class T, std::size_t N>
			requires std::is_integral_v<T>
		inline void ReadValue(T (&ref)[N], const json& v, const Context& ctx, const char* name)
		{
			// The length must match exactly; a shorter list is not padded with zeros.
			if (!v.is_array() || v.size() != N) {
				throw Error(fmt::format("{}: {} must be a list of {} integers", ctx.where(), name, N));
			}
			for (std::size_t i = 0; i < N; ++i) {
				// Elements are stored as they are read: if the third of four is bad, the first two
				// have already been replaced.
				ref[i] = Integer<T>(v[i], ctx, name);
			}
		}

		// The game heap has no block for what the data asks.
		[[noreturn]] inline void NoBlock(const Context& ctx, const char* name)
		{
			throw Error(fmt::format("{}: the game heap has no block for {}", ctx.where(), name));
		}

		// One value-initialised T in a block of the game heap.
		template <class T>
		T* HeapNew(const Context& ctx, const char* name)
		{
			// The null check has to come before the placement new, which must not construct into a
			// null block.
			void* block = RE::GameHeapAllocate(sizeof(T));
			if (!block) {
				NoBlock(ctx, name);
			}
			return new (block) T();
		}

		// A game-heap array of pointers to forms of one type and its count (null
		// entries and repeats allowed), as spell lists and head parts keep them.
		template <class F, class Count>
		struct HeapFormArray
		{
			F**& data;
			Count& count;
		};

		template <class F, class Count>
		void ReadValue(HeapFormArray<F, Count> ref, const json& v, const Context& ctx, const char* name)
		{
			// The limit follows the width of the form's count member: an 8-bit unsigned count
			// allows 255 items, so the cast at the end cannot cut the size.
			constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<Count>::max());
			if (!v.is_array() || v.size() > kMax) {
				throw Error(fmt::format("{}: {} must be a list of at most {} identifiers", ctx.where(), name, kMax));
			}
			ref.data = nullptr;
			ref.count = 0;
			if (v.empty()) {
				return;
			}
			auto* block = static_cast<F**>(RE::GameHeapAllocate(sizeof(F*) * v.size()));
			if (!block) {
				NoBlock(ctx, name);
			}
			for (std::size_t i = 0; i < v.size(); ++i) {
				// A null item stays as a null pointer in its place. F must have a kType here, so
				// the cast matches the type FormRef checked.
				block[i] = static_cast<F*>(FormRef(v[i], ctx, name, F::kType));
			}
			ref.data = block;
			ref.count = static_cast<Count>(v.size());
		}

		// A colour: red, green, blue and the fourth byte.
		struct ColorValue
		{
			RE::Color& color;
		};

		inline void ReadValue(ColorValue ref, const json& v, const Context& ctx, const char* name)
		{
			// Read into a local array first, so a bad component leaves the form's colour as it
			// was. The array overload demands exactly four integers from 0 to 255.
			std::uint8_t bytes[4]{};
			ReadValue(bytes, v, ctx, name);
			ref.color = { bytes[0], bytes[1], bytes[2], bytes[3] };
		}

		// Base actor values by actor value, written as an object whose keys are
		// the actor-value numbers.
		struct BaseValues
		{
			RE::ActorValueOwner& owner;
		};

		inline void ReadValue(BaseValues ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_object()) {
				throw Error(fmt::format("{}: {} must be an object of actor values", ctx.where(), name));
			}
			// Compares parsed numbers, not key texts: "5" and "05" are different JSON keys but the
			// same actor value, and the second one throws.
			std::vector<std::int32_t> seen;
			for (const auto& item : v.items()) {
				const std::string& key = item.key();
				std::int32_t actorValue = 0;
				const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), actorValue);
				// from_chars stops at the first character it cannot use, so the end must be
				// compared as well: "12x" parses as 12 but ends one character early. Leading
				// spaces, a plus sign and numbers beyond 32 bits are refused too.
				if (key.empty() || ec != std::errc() || end != key.data() + key.size()) {
					throw Error(fmt::format("{}: {} key '{}' is not an actor-value number", ctx.where(), name, key));
				}
				if (std::find(seen.begin(), seen.end(), actorValue) != seen.end()) {
					throw Error(fmt::format("{}: {} gives actor value {} twice", ctx.where(), name, actorValue));
				}
				seen.push_back(actorValue);
				float value = 0.0F;
				ReadValue(value, item.value(), ctx, name);
				ref.owner.LoadBaseActorValue(actorValue, value);
			}
		}

		// The entries of a leveled list.
		struct LeveledEntries
		{
			RE::LeveledListComponent& list;
		};

		inline void ReadValue(LeveledEntries ref, const json& v, const Context& ctx, const char* name)
		{
			// numEntries is filled through a cast to std::uint8_t; without this limit a list of
			// 256 entries would be stored as 0.
			constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint8_t>::max();
			if (!v.is_array() || v.size() > kMaxEntries) {
				throw Error(fmt::format("{}: {} must be a list of at most {} entries", ctx.where(), name, kMaxEntries));
			}
			auto& list = ref.list;
			// The old entries are given back first and the pointer is cleared right after, so an
			// early return or an Error below does not leave the list pointing at released memory.
			RE::LeveledEntriesRelease(list.entries);
			list.entries = nullptr;
			list.numEntries = 0;
			if (v.empty()) {
				return;
			}
			auto* entries = RE::LeveledEntriesAllocate(v.size());
			if (!entries) {
				NoBlock(ctx, name);
			}
			// Attached before the items are read, unlike the other heap lists here: if an item
			// throws, the block is still reachable through the list and a later read releases it.
			list.entries = entries;
			list.numEntries = static_cast<std::uint8_t>(v.size());
			for (std::size_t i = 0; i < v.size(); ++i) {
				const auto& item = v[i];
				if (!item.is_object()) {
					throw Error(fmt::format("{}: {} entries are objects with form, count and level", ctx.where(), name));
				}
				auto& entry = entries[i];
				ReadKeys(item, ctx, name,
					{ { "form", [&](const json& x) { entry.form = FormRef(x, ctx, "form", FormType::None); } },
						{ "count", [&](const json& x) { entry.count = Integer<std::uint16_t>(x, ctx, "count"); } },
						{ "level", [&](const json& x) { entry.level = Integer<std::uint16_t>(x, ctx, "level"); } } });
			}
		}

		// An inventory: its slots in order, each null (an empty slot) or an entry
		// with its object, count and extra data (null: none).
		struct Inventory
		{
			RE::TESContainer& container;
		};

		inline void ReadValue(Inventory ref, const json& v, const Context& ctx, const char* name)
		{
			constexpr std::size_t kMaxSlots = std::numeric_limits<std::uint32_t>::max();
			if (!v.is_array() || v.size() > kMaxSlots) {
				throw Error(fmt::format("{}: {} must be a list of entries", ctx.where(), name));
			}
			auto& container = ref.container;
			container.containerObjects = nullptr;
			container.numContainerObjects = 0;
			if (v.empty()) {
				return;
			}
			// Zeroed memory matters because null items are skipped below without a write; their
			// slots must already hold null.
			auto* slots = static_cast<RE::ContainerObject**>(RE::GameHeapAllocateZeroed(sizeof(RE::ContainerObject*) * v.size()));
			if (!slots) {
				NoBlock(ctx, name);
			}
			for (std::size_t i = 0; i < v.size(); ++i) {
				const auto& item = v[i];
				if (item.is_null()) {
					continue;
				}
				if (!item.is_object()) {
					throw Error(fmt::format("{}: {} entries are null or objects with object, count and extra", ctx.where(), name));
				}
				auto* entry = HeapNew<RE::ContainerObject>(ctx, name);
				// An entry without a count means one item. Set before ReadKeys so that a count in
				// the file replaces it.
				entry->count = 1;
				ReadKeys(item, ctx, name,
					{ { "object", [&](const json& x) { entry->obj = FormRef(x, ctx, "object", FormType::None); } },
						{ "count", [&](const json& x) { entry->count = Integer<std::int32_t>(x, ctx, "count"); } },
						{ "extra", [&](const json& x) {
							 entry->itemExtra = nullptr;
							 if (x.is_null()) {
								 return;
							 }
							 auto* extra = HeapNew<RE::ContainerItemExtra>(ctx, name);
							 // The default when extra data gives no health, for example when it
							 // only names an owner.
							 extra->health = 100.0F;
							 ReadKeys(x, ctx, "extra",
								 { { "owner", [&](const json& o) { extra->owner = FormRef(o, ctx, "owner", FormType::None); } },
									 { "health", [&](const json& h) { ReadValue(extra->health, h, ctx, "health"); } } });
							 // Linked only after its keys are read, so the entry does not point at
							 // half-read extra data.
							 entry->itemExtra = extra;
						 } } });
				slots[i] = entry;
			}
			container.containerObjects = slots;
			// Counts slots, not items: a list of one null and one entry gives 2, with a null first
			// slot. Code walking the container has to test each pointer.
			container.numContainerObjects = static_cast<std::uint32_t>(v.size());
		}

		// ---- form types --------------------------------------------------------

		struct Field
		{
			// Only the pointer is kept, here and in the closure MakeField builds, so the name must
			// outlive the table; string literals do.
			const char* name;
			std::function<void(GameForm&, const json&, const Context&)> read;
		};

		// T is not checked at run time: the cast assumes the form really is a T, so a field may
		// only be registered for form types whose class is T or derives from it.
		template <class T, class Access>
		Field MakeField(const char* name, Access access)
		{
			return Field{
				name,
				[access, name](GameForm& form, const json& v, const Context& ctx) {
					// decltype(auto) keeps a returned reference as a reference, while a wrapper is
					// held by value. Plain auto would copy the member, and the value read would be
					// lost with the copy.
					decltype(auto) ref = access(static_cast<T&>(form));
					ReadValue(ref, v, ctx, name);
				}
			};
		}

		// T must derive from RE::ModelComponent, since the wrapper binds a reference to that base.
		template <class T>
		inline void AddModelFields(std::vector<Field>& fields)
		{
			// The return type is spelled out because a lambda otherwise returns a copy, and the
			// text would not reach the form.
			fields.push_back(MakeField<T>("model", [](T& f) -> RE::BSFixedString& { return f.model; }));
			fields.push_back(MakeField<T>("alternateTextures", [](T& f) { return AlternateTextures{ f }; }));
		}

		template <class T>
		inline void AddLeveledListFields(std::vector<Field>& fields)
		{
			fields.push_back(MakeField<T>("listFlags", [](T& x) -> auto& { return x.llFlags; }));
			fields.push_back(MakeField<T>("chanceNone", [](T& x) -> auto& { return x.chanceNone; }));
			// The wrapper can be returned by value: it refers to the form's member, not to
			// anything local to the lambda.
			fields.push_back(MakeField<T>("chanceGlobal", [](T& x) { return TypedFormRef{ x.chanceGlobal, FormType::Global }; }));
			fields.push_back(MakeField<T>("entries", [](T& x) { return LeveledEntries{ x }; }));
		}

		// The fields of a form type.
		void RegisterFields(FormType type, std::vector<Field> fields);
}
