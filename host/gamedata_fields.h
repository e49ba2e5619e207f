#pragma once
// The value kinds of the game-data file and the field tables of the form
// types: each type's file registers its fields; the loader and the dumper
// read and write every type through them. Readers take the file's values as
// the loader meets them (gamedata_value.h); writers give JSON values.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "RE/ActorValueOwner.h"
#include "RE/Actors.h"
#include "RE/Components.h"
#include "RE/Container.h"
#include "RE/Forms.h"
#include "RE/LeveledLists.h"
#include "gamedata.h"
#include "gamedata_value.h"

namespace gamedata::detail
{
		using json = nlohmann::ordered_json;
		using RE::FormType;
		using RE::GameForm;

		// Defined by the loader.
		const char* SignatureText(FormType type);
		struct Context;
		// The form an identifier names (it must be well formed); null when none has its FormID.
		GameForm* FindForm(std::string_view identifier, const Context& ctx);

		// ---- value kinds -----------------------------------------------------

		struct Session;

		// The form being read; its name is built only for a message.
		struct Context
		{
			Session* session = nullptr;
			// The form's id as the file writes it; none before it is known.
			std::optional<std::string_view> id;
			// Steps left until the form's other fields are read: a field that
			// tells the state of what another builds (the entry count of a
			// leveled list's block) applies to what that one left, whatever
			// their order in the object. Null where no object is being read.
			std::vector<std::function<void()>>* afterFields = nullptr;
			std::string where() const;
			// Runs `step` once the object's other fields are read (at once
			// where no object is being read).
			void AfterFields(std::function<void()> step) const
			{
				if (afterFields) {
					afterFields->push_back(std::move(step));
				} else {
					step();
				}
			}
		};

		template <class T>
		T Integer(Value& v, const Context& ctx, const char* name)
		{
			const auto integral = v.kind() == Value::Kind::Number ? v.IntegerKind() : Value::Integral::No;
			if (integral == Value::Integral::No) {
				throw Error(fmt::format("{}: {} must be an integer", ctx.where(), name));
			}
			auto outOfRange = [&] { return Error(fmt::format("{}: {} {} is out of range", ctx.where(), name, v.Json())); };
			if (integral == Value::Integral::Unsigned) {
				std::uint64_t n = 0;
				if (!v.UInt64(n) || !std::in_range<T>(n)) {
					throw outOfRange();
				}
				return static_cast<T>(n);
			}
			std::int64_t n = 0;
			if (!v.Int64(n)) {
				throw outOfRange();
			}
			if (std::is_unsigned_v<T> && n < 0) {
				throw Error(fmt::format("{}: {} must not be negative", ctx.where(), name));
			}
			if (!std::in_range<T>(n)) {
				throw outOfRange();
			}
			return static_cast<T>(n);
		}

		// A float that is not finite: JSON has no number for it (a writer
		// would put null), so the form's writer stops there and names the field.
		struct NotFiniteFloat
		{
			float value;
		};

		// Floats are written in their shortest form, so 0.1 reads back as 0.1.
		inline json FloatJson(float f)
		{
			if (!std::isfinite(f)) {
				throw NotFiniteFloat{ f };
			}
			return std::stod(fmt::format("{}", f));
		}

		inline GameForm* FormRef(Value& v, const Context& ctx, const char* name, FormType required)
		{
			if (v.IsNull()) {
				return nullptr;
			}
			if (v.kind() != Value::Kind::String) {
				throw Error(fmt::format("{}: {} must be an identifier or null", ctx.where(), name));
			}
			const auto identifier = v.Text();
			auto* form = FindForm(identifier, ctx);
			if (!form) {
				throw Error(fmt::format("{}: {} names {}, which is not in the game data", ctx.where(), name, identifier));
			}
			if (required != FormType::None && form->formType != required) {
				throw Error(fmt::format("{}: {} names {}, which is not a {}", ctx.where(), name, identifier, SignatureText(required)));
			}
			return form;
		}

		// A form the game deleted is no longer in its data: written as none.
		inline json FormRefJson(const GameForm* form)
		{
			return form && RE::FindFormByFormID(form->formID) == form ? json(IdentifierOf(form)) : json(nullptr);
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

		inline void ReadValue(float& ref, Value& v, const Context& ctx, const char* name)
		{
			if (v.kind() != Value::Kind::Number) {
				throw Error(fmt::format("{}: {} must be a number", ctx.where(), name));
			}
			// A float holds no infinity the file could write back.
			const auto n = v.Float();
			if (!n) {
				throw Error(fmt::format("{}: {} {} is beyond the range of a float", ctx.where(), name, v.Json()));
			}
			ref = *n;
		}
		inline json WriteValue(const float& ref) { return FloatJson(ref); }

		inline void ReadValue(bool& ref, Value& v, const Context& ctx, const char* name)
		{
			if (v.kind() != Value::Kind::Boolean) {
				throw Error(fmt::format("{}: {} must be true or false", ctx.where(), name));
			}
			ref = v.Bool();
		}

		template <class T>
			requires std::is_integral_v<T>
		inline void ReadValue(T& ref, Value& v, const Context& ctx, const char* name)
		{
			ref = Integer<T>(v, ctx, name);
		}
		template <class T>
			requires std::is_integral_v<T>
		inline json WriteValue(const T& ref)
		{
			return ref;
		}

		inline void ReadValue(RE::BSFixedString& ref, Value& v, const Context& ctx, const char* name)
		{
			if (v.kind() != Value::Kind::String) {
				throw Error(fmt::format("{}: {} must be a text", ctx.where(), name));
			}
			ref = v.Text();
		}
		inline json WriteValue(const RE::BSFixedString& ref) { return ref.c_str(); }

		template <class F>
			requires std::is_base_of_v<GameForm, F>
		inline void ReadValue(F*& ref, Value& v, const Context& ctx, const char* name)
		{
			ref = static_cast<F*>(FormRef(v, ctx, name, RequiredType<F>()));
		}
		template <class F>
			requires std::is_base_of_v<GameForm, F>
		inline json WriteValue(F* const& ref)
		{
			return FormRefJson(ref);
		}

		[[noreturn]] inline void MustBe(const Context& ctx, const char* name, std::string_view what)
		{
			throw Error(fmt::format("{}: {} must be {}", ctx.where(), name, what));
		}

		// The items of a list, each read by `read`; `what` says what the list must be.
		template <class F>
		void ReadItems(Value& v, const Context& ctx, const char* name, const char* what, F&& read)
		{
			if (v.kind() != Value::Kind::Array) {
				MustBe(ctx, name, what);
			}
			v.ForEachItem(std::forward<F>(read));
		}

		// The number of items of a list, before they are read; none when the
		// value is no list or holds more than `most`.
		inline std::optional<std::size_t> ItemCount(Value& v, std::size_t most)
		{
			if (v.kind() != Value::Kind::Array) {
				return std::nullopt;
			}
			const std::size_t count = v.Count();
			return count <= most ? std::optional(count) : std::nullopt;
		}

		inline void ReadValue(RE::KeywordList& ref, Value& v, const Context& ctx, const char* name)
		{
			ref = {};
			ReadItems(v, ctx, name, "a list of identifiers", [&](Value& item) {
				const auto written = item.Json();
				auto* keyword = static_cast<RE::BGSKeyword*>(FormRef(item, ctx, name, FormType::Keyword));
				// The list holds no empty entry: a null would be lost without a word.
				if (!keyword) {
					throw Error(fmt::format("{}: {} lists null, which names no keyword", ctx.where(), name));
				}
				if (!RE::KeywordListInsert(ref, keyword)) {
					throw Error(fmt::format("{}: {} lists {} twice", ctx.where(), name, written));
				}
			});
		}
		inline json WriteValue(const RE::KeywordList& ref)
		{
			json out = json::array();
			for (auto* k : ref) {
				// A keyword the game deleted is carried no more.
				if (auto id = FormRefJson(k); !id.is_null()) {
					out.push_back(std::move(id));
				}
			}
			return out;
		}

		inline void ReadValue(RE::BSTArray<GameForm*>& ref, Value& v, const Context& ctx, const char* name)
		{
			ref.free();
			ReadItems(v, ctx, name, "a list of identifiers", [&](Value& item) { ref.push_back(FormRef(item, ctx, name, FormType::None)); });
		}
		inline json WriteValue(const RE::BSTArray<GameForm*>& ref)
		{
			json out = json::array();
			for (auto* f : ref) {
				out.push_back(FormRefJson(f));
			}
			return out;
		}

		using KeyReader = std::pair<std::string_view, std::function<void(Value&)>>;

		// An object of known keys, each given at most once and read by its
		// reader, in the object's order.
		inline void ReadKeys(Value& object, const Context& ctx, const char* name, std::span<const KeyReader> readers)
		{
			if (object.kind() != Value::Kind::Object) {
				throw Error(fmt::format("{}: {} must be an object", ctx.where(), name));
			}
			assert(readers.size() <= 64 && "ReadKeys tells at most 64 keys apart");
			std::uint64_t seen = 0;
			object.ForEachMember([&](std::string_view key, Value& v) {
				const auto reader = std::find_if(readers.begin(), readers.end(), [&](const KeyReader& r) { return r.first == key; });
				if (reader == readers.end()) {
					throw Error(fmt::format("{}: unknown field '{}' in {}", ctx.where(), key, name));
				}
				const std::uint64_t bit = std::uint64_t{ 1 } << (reader - readers.begin());
				if (seen & bit) {
					throw Error(fmt::format("{}: field '{}' is given twice in {}", ctx.where(), key, name));
				}
				seen |= bit;
				reader->second(v);
				return true;
			});
		}
		inline void ReadKeys(Value& object, const Context& ctx, const char* name, std::initializer_list<KeyReader> readers)
		{
			ReadKeys(object, ctx, name, std::span<const KeyReader>(readers.begin(), readers.size()));
		}

		// The game heap has no block for what the data asks.
		[[noreturn]] inline void NoBlock(const Context& ctx, const char* name)
		{
			throw Error(fmt::format("{}: the game heap has no block for {}", ctx.where(), name));
		}

		// A block of the game heap for `count` T (uninitialised).
		template <class T>
		T* HeapBlock(std::size_t count, const Context& ctx, const char* name)
		{
			void* block = RE::GameHeapAllocate(sizeof(T) * count);
			if (!block) {
				NoBlock(ctx, name);
			}
			return static_cast<T*>(block);
		}

		// One value-initialised T in a block of the game heap.
		template <class T>
		T* HeapNew(const Context& ctx, const char* name)
		{
			return new (HeapBlock<T>(1, ctx, name)) T();
		}

		// A new node of extra data of type T added to the store (a node of the game heap).
		template <class T>
		T& AddExtra(RE::ExtraDataStore& store, const Context& ctx, const char* name)
		{
			std::unique_ptr<T> extra(new (std::nothrow) T());
			if (!extra) {
				NoBlock(ctx, name);
			}
			auto& added = *extra;
			RE::ExtraDataAdd(store, std::move(extra));
			return added;
		}

		// The alternate-texture list of a model.
		struct AlternateTextures
		{
			RE::ModelComponent& model;
		};

		inline void ReadValue(AlternateTextures ref, Value& v, const Context& ctx, const char* name)
		{
			auto& model = ref.model;
			model.alternateTextures = nullptr;
			model.numAlternateTextures = 0;
			const auto count = ItemCount(v, std::numeric_limits<std::uint32_t>::max());
			if (!count) {
				MustBe(ctx, name, "a list");
			}
			if (*count == 0) {
				return;
			}
			auto* entries = HeapBlock<RE::AlternateTextureEntry>(*count, ctx, name);
			std::uint32_t n = 0;
			v.ForEachItem([&](Value& item) {
				if (item.kind() != Value::Kind::Object) {
					throw Error(fmt::format("{}: {} entries are objects with textureSet, name3D and index3D", ctx.where(), name));
				}
				auto* entry = new (&entries[n]) RE::AlternateTextureEntry();
				ReadKeys(item, ctx, name,
					{ { "textureSet", [&](Value& x) { entry->textureSet = static_cast<RE::BGSTextureSet*>(FormRef(x, ctx, "textureSet", FormType::TextureSet)); } },
						{ "name3D", [&](Value& x) { ReadValue(entry->name3D, x, ctx, "name3D"); } },
						{ "index3D", [&](Value& x) { entry->index3D = Integer<std::uint32_t>(x, ctx, "index3D"); } } });
				++n;
			});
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

		inline void ReadValue(TypedFormRef ref, Value& v, const Context& ctx, const char* name)
		{
			ref.ref = FormRef(v, ctx, name, ref.type);
		}
		inline json WriteValue(const TypedFormRef& ref) { return FormRefJson(ref.ref); }

		template <class T, std::size_t N>
			requires std::is_integral_v<T>
		inline void ReadValue(T (&ref)[N], Value& v, const Context& ctx, const char* name)
		{
			if (ItemCount(v, N) != N) {
				MustBe(ctx, name, fmt::format("a list of {} integers", N));
			}
			std::size_t i = 0;
			v.ForEachItem([&](Value& item) { ref[i++] = Integer<T>(item, ctx, name); });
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

		// A game-heap array of pointers to forms of one type and its count (null
		// entries and repeats allowed), as spell lists and head parts keep them.
		template <class F, class Count>
		struct HeapFormArray
		{
			F**& data;
			Count& count;
		};

		template <class F, class Count>
		void ReadValue(HeapFormArray<F, Count> ref, Value& v, const Context& ctx, const char* name)
		{
			constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<Count>::max());
			ref.data = nullptr;
			ref.count = 0;
			const auto count = ItemCount(v, kMax);
			if (!count) {
				MustBe(ctx, name, fmt::format("a list of at most {} identifiers", kMax));
			}
			if (*count == 0) {
				return;
			}
			auto* block = HeapBlock<F*>(*count, ctx, name);
			std::size_t i = 0;
			v.ForEachItem([&](Value& item) { block[i++] = static_cast<F*>(FormRef(item, ctx, name, F::kType)); });
			ref.data = block;
			ref.count = static_cast<Count>(*count);
		}
		template <class F, class Count>
		json WriteValue(const HeapFormArray<F, Count>& ref)
		{
			json out = json::array();
			for (Count i = 0; i < ref.count; ++i) {
				out.push_back(FormRefJson(ref.data[i]));
			}
			return out;
		}

		// A colour: red, green, blue and the fourth byte.
		struct ColorValue
		{
			RE::Color& color;
		};

		inline void ReadValue(ColorValue ref, Value& v, const Context& ctx, const char* name)
		{
			std::uint8_t bytes[4]{};
			ReadValue(bytes, v, ctx, name);
			ref.color = { bytes[0], bytes[1], bytes[2], bytes[3] };
		}
		inline json WriteValue(const ColorValue& ref)
		{
			return json::array({ ref.color.red, ref.color.green, ref.color.blue, ref.color.alpha });
		}

		// Base actor values by actor value, written as an object whose keys are
		// the actor-value numbers.
		struct BaseValues
		{
			RE::ActorValueOwner& owner;
		};

		inline void ReadValue(BaseValues ref, Value& v, const Context& ctx, const char* name)
		{
			if (v.kind() != Value::Kind::Object) {
				throw Error(fmt::format("{}: {} must be an object of actor values", ctx.where(), name));
			}
			std::map<std::int32_t, float> values;
			v.ForEachMember([&](std::string_view key, Value& item) {
				std::int32_t actorValue = 0;
				const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), actorValue);
				if (key.empty() || ec != std::errc() || end != key.data() + key.size()) {
					throw Error(fmt::format("{}: {} key '{}' is not an actor-value number", ctx.where(), name, key));
				}
				if (values.contains(actorValue)) {
					throw Error(fmt::format("{}: {} gives actor value {} twice", ctx.where(), name, actorValue));
				}
				ReadValue(values[actorValue], item, ctx, name);
				return true;
			});
			ref.owner.LoadBaseActorValues(std::move(values));
		}
		inline json WriteValue(const BaseValues& ref)
		{
			json out = json::object();
			for (const auto& [actorValue, value] : ref.owner.BaseValues()) {
				out[std::to_string(actorValue)] = FloatJson(value);
			}
			return out;
		}

		// Whether the game has disabled a placed reference or actor.
		struct DisabledFlag
		{
			std::atomic<bool>& disabled;
		};

		inline void ReadValue(DisabledFlag ref, Value& v, const Context& ctx, const char* name)
		{
			bool disabled = false;
			ReadValue(disabled, v, ctx, name);
			ref.disabled.store(disabled);
		}
		inline json WriteValue(const DisabledFlag& ref) { return ref.disabled.load(); }

		// A count the game keeps as it runs (calls of a game function); the
		// game data may start it anywhere.
		struct RunCount
		{
			std::atomic<std::uint32_t>& count;
		};

		inline void ReadValue(RunCount ref, Value& v, const Context& ctx, const char* name)
		{
			ref.count.store(Integer<std::uint32_t>(v, ctx, name));
		}
		inline json WriteValue(const RunCount& ref) { return ref.count.load(); }

		// The entries of a leveled list: every entry of its block, whatever the
		// list's entry count says.
		struct LeveledEntries
		{
			RE::LeveledListComponent& list;
		};

		inline void ReadValue(LeveledEntries ref, Value& v, const Context& ctx, const char* name)
		{
			constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint8_t>::max();
			auto& list = ref.list;
			const auto count = ItemCount(v, kMaxEntries);
			if (!count) {
				MustBe(ctx, name, fmt::format("a list of at most {} entries", kMaxEntries));
			}
			RE::LeveledEntriesRelease(list.entries);
			list.entries = nullptr;
			list.numEntries = 0;
			if (*count == 0) {
				return;
			}
			auto* entries = RE::LeveledEntriesAllocate(*count);
			if (!entries) {
				NoBlock(ctx, name);
			}
			list.entries = entries;
			list.numEntries = static_cast<std::uint8_t>(*count);
			std::size_t i = 0;
			v.ForEachItem([&](Value& item) {
				if (item.kind() != Value::Kind::Object) {
					throw Error(fmt::format("{}: {} entries are objects with form, count and level", ctx.where(), name));
				}
				auto& entry = entries[i++];
				ReadKeys(item, ctx, name,
					{ { "form", [&](Value& x) { entry.form = FormRef(x, ctx, "form", FormType::None); } },
						{ "count", [&](Value& x) { entry.count = Integer<std::uint16_t>(x, ctx, "count"); } },
						{ "level", [&](Value& x) { entry.level = Integer<std::uint16_t>(x, ctx, "level"); } } });
			});
		}
		inline json WriteValue(const LeveledEntries& ref)
		{
			json out = json::array();
			for (const auto& e : ref.list.Entries()) {
				out.push_back({ { "form", FormRefJson(e.form) }, { "count", e.count }, { "level", e.level } });
			}
			return out;
		}

		// The entry count of a leveled list, which the game keeps apart from the
		// count word of the list's entry block: the entries set it to theirs, a
		// list whose two counts differ is given its own. Applied after the other
		// fields, to the block the entries leave.
		struct LeveledEntryCount
		{
			RE::LeveledListComponent& list;
		};

		inline void ReadValue(LeveledEntryCount ref, Value& v, const Context& ctx, const char* name)
		{
			const auto count = Integer<std::uint8_t>(v, ctx, name);
			ctx.AfterFields([&list = ref.list, count, &ctx, name] {
				if (!list.entries && count != 0) {
					throw Error(fmt::format("{}: {} {} counts entries of a list that has none", ctx.where(), name, count));
				}
				list.numEntries = count;
			});
		}
		inline json WriteValue(const LeveledEntryCount& ref) { return ref.list.numEntries; }

		// An inventory: its slots in order, each null (an empty slot) or an entry
		// with its object, count and extra data (null: none).
		struct Inventory
		{
			RE::TESContainer& container;
		};

		inline void ReadValue(Inventory ref, Value& v, const Context& ctx, const char* name)
		{
			auto& container = ref.container;
			container.containerObjects = nullptr;
			container.numContainerObjects = 0;
			const auto count = ItemCount(v, std::numeric_limits<std::uint32_t>::max());
			if (!count) {
				MustBe(ctx, name, "a list of entries");
			}
			if (*count == 0) {
				return;
			}
			auto* slots = static_cast<RE::ContainerObject**>(RE::GameHeapAllocateZeroed(sizeof(RE::ContainerObject*) * *count));
			if (!slots) {
				NoBlock(ctx, name);
			}
			std::size_t i = 0;
			v.ForEachItem([&](Value& item) {
				const std::size_t slot = i++;
				if (item.IsNull()) {
					return;
				}
				if (item.kind() != Value::Kind::Object) {
					throw Error(fmt::format("{}: {} entries are null or objects with object, count and extra", ctx.where(), name));
				}
				auto* entry = HeapNew<RE::ContainerObject>(ctx, name);
				entry->count = 1;
				ReadKeys(item, ctx, name,
					{ { "object", [&](Value& x) { entry->obj = FormRef(x, ctx, "object", FormType::None); } },
						{ "count", [&](Value& x) { entry->count = Integer<std::int32_t>(x, ctx, "count"); } },
						{ "extra", [&](Value& x) {
							 entry->itemExtra = nullptr;
							 if (x.IsNull()) {
								 return;
							 }
							 auto* extra = HeapNew<RE::ContainerItemExtra>(ctx, name);
							 extra->health = 100.0F;
							 ReadKeys(x, ctx, "extra",
								 { { "owner", [&](Value& o) { extra->owner = FormRef(o, ctx, "owner", FormType::None); } },
									 { "health", [&](Value& h) { ReadValue(extra->health, h, ctx, "health"); } } });
							 entry->itemExtra = extra;
						 } } });
				slots[slot] = entry;
			});
			container.containerObjects = slots;
			container.numContainerObjects = static_cast<std::uint32_t>(*count);
		}
		inline json WriteValue(const Inventory& ref)
		{
			json out = json::array();
			const auto& container = ref.container;
			for (std::uint32_t i = 0; i < container.numContainerObjects; ++i) {
				const auto* entry = container.containerObjects[i];
				if (!entry) {
					out.push_back(nullptr);
					continue;
				}
				json extra = nullptr;
				if (const auto* e = entry->itemExtra) {
					extra = { { "owner", FormRefJson(e->owner) }, { "health", FloatJson(e->health) } };
				}
				out.push_back({ { "object", FormRefJson(entry->obj) }, { "count", entry->count }, { "extra", std::move(extra) } });
			}
			return out;
		}

		// ---- form types --------------------------------------------------------

		struct Field
		{
			const char* name;
			std::function<void(GameForm&, Value&, const Context&)> read;
			std::function<json(GameForm&)> write;
		};

		template <class T, class Access>
		Field MakeField(const char* name, Access access)
		{
			return Field{
				name,
				[access, name](GameForm& form, Value& v, const Context& ctx) {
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

		template <class T>
		inline void AddLeveledListFields(std::vector<Field>& fields)
		{
			fields.push_back(MakeField<T>("listFlags", [](T& x) -> auto& { return x.llFlags; }));
			fields.push_back(MakeField<T>("chanceNone", [](T& x) -> auto& { return x.chanceNone; }));
			fields.push_back(MakeField<T>("chanceGlobal", [](T& x) { return TypedFormRef{ x.chanceGlobal, FormType::Global }; }));
			fields.push_back(MakeField<T>("entries", [](T& x) { return LeveledEntries{ x }; }));
			fields.push_back(MakeField<T>("entryCount", [](T& x) { return LeveledEntryCount{ x }; }));
		}

		// The fields of a form type, in the order the dump writes them.
		void RegisterFields(FormType type, std::vector<Field> fields);
		const std::vector<Field>* FieldsOf(FormType type);
}
