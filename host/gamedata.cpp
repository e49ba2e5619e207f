#include "gamedata.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <cmath>
#include <sstream>
#include <type_traits>

#include <fmt/format.h>

#include "RE/Actors.h"
#include "RE/Forms.h"
#include "platform/game.h"

namespace gamedata
{
	namespace
	{
		using json = nlohmann::ordered_json;
		using RE::FormType;
		using RE::GameForm;

		// ---- signatures ------------------------------------------------------

		struct Signature
		{
			const char* text;
			FormType type;
		};

		constexpr Signature kSignatures[] = {
			{ "KYWD", FormType::Keyword }, { "LCRT", FormType::LocationRefType }, { "AACT", FormType::Action },
			{ "TXST", FormType::TextureSet }, { "MICN", FormType::MenuIcon }, { "GLOB", FormType::Global },
			{ "CLAS", FormType::Class }, { "FACT", FormType::Faction }, { "HDPT", FormType::HeadPart },
			{ "EYES", FormType::Eyes }, { "RACE", FormType::Race }, { "SOUN", FormType::SoundMarker },
			{ "ASPC", FormType::AcousticSpace }, { "MGEF", FormType::MagicEffect }, { "SCPT", FormType::Script },
			{ "ENCH", FormType::Enchantment }, { "SPEL", FormType::Spell }, { "SCRL", FormType::Scroll },
			{ "ACTI", FormType::Activator }, { "ARMO", FormType::Armor }, { "BOOK", FormType::Book },
			{ "CONT", FormType::Container }, { "DOOR", FormType::Door }, { "INGR", FormType::Ingredient },
			{ "LIGH", FormType::Light }, { "MISC", FormType::Misc }, { "STAT", FormType::Static },
			{ "WEAP", FormType::Weapon }, { "AMMO", FormType::Ammo }, { "NPC_", FormType::NPC },
			{ "LVLN", FormType::LeveledNPC }, { "KEYM", FormType::KeyMaster }, { "ALCH", FormType::AlchemyItem },
			{ "COBJ", FormType::ConstructibleObject }, { "PROJ", FormType::Projectile }, { "HAZD", FormType::Hazard },
			{ "SLGM", FormType::SoulGem }, { "LVLI", FormType::LeveledItem }, { "REGN", FormType::Region },
			{ "NAVI", FormType::NavMeshInfoMap }, { "CELL", FormType::Cell }, { "REFR", FormType::Reference },
			{ "ACHR", FormType::ActorCharacter }, { "WRLD", FormType::WorldSpace }, { "LAND", FormType::Land },
			{ "NAVM", FormType::NavMesh }, { "DIAL", FormType::Dialogue }, { "QUST", FormType::Quest },
			{ "IDLE", FormType::Idle }, { "CSTY", FormType::CombatStyle }, { "LVSP", FormType::LeveledSpell },
			{ "ANIO", FormType::AnimatedObject }, { "EXPL", FormType::Explosion }, { "IMGS", FormType::ImageSpace },
			{ "IMAD", FormType::ImageAdapter }, { "FLST", FormType::FormList }, { "PERK", FormType::Perk },
			{ "VTYP", FormType::VoiceType }, { "MATT", FormType::MaterialType }, { "IPDS", FormType::ImpactDataSet },
			{ "ARMA", FormType::Armature }, { "ECZN", FormType::EncounterZone }, { "LCTN", FormType::Location },
			{ "RGDL", FormType::Ragdoll }, { "DOBJ", FormType::DefaultObject }, { "LGTM", FormType::LightingMaster },
			{ "MUSC", FormType::MusicType }, { "SMBN", FormType::StoryManagerBranchNode },
			{ "SMQN", FormType::StoryManagerQuestNode }, { "SMEN", FormType::StoryManagerEventNode },
			{ "SHOU", FormType::Shout }, { "EQUP", FormType::EquipSlot }, { "OTFT", FormType::Outfit },
			{ "MOVT", FormType::MovementType }, { "SNDR", FormType::SoundRecord }, { "CLFM", FormType::ColorForm },
		};

		const Signature* SignatureOf(std::string_view text)
		{
			for (const auto& s : kSignatures) {
				if (text == s.text) {
					return &s;
				}
			}
			return nullptr;
		}

		const char* SignatureText(FormType type)
		{
			for (const auto& s : kSignatures) {
				if (s.type == type) {
					return s.text;
				}
			}
			return nullptr;
		}

		// ---- identifiers -----------------------------------------------------

		std::string Where(const json& form)
		{
			if (form.is_object() && form.contains("id") && form["id"].is_string()) {
				return fmt::format("form {}", form["id"].get<std::string>());
			}
			return "a form";
		}

		// Plugin.esp|1A2B to a FormID of a loaded plugin.
		RE::FormID FormIDOf(const std::string& identifier, const std::string& where)
		{
			const auto bar = identifier.find('|');
			if (bar == std::string::npos) {
				throw Error(fmt::format("{}: '{}' is not a Plugin.esp|1A2B identifier", where, identifier));
			}
			const std::string plugin = identifier.substr(0, bar);
			const std::string hex = identifier.substr(bar + 1);
			std::uint32_t local = 0;
			const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), local, 16);
			if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size()) {
				throw Error(fmt::format("{}: '{}' has no hexadecimal local ID", where, identifier));
			}
			const auto* file = platform::FindPlugin(plugin);
			if (!file) {
				throw Error(fmt::format("{}: plugin {} is not listed", where, plugin));
			}
			if (file->compileIndex == RE::PluginFile::kNotLoaded) {
				throw Error(fmt::format("{}: plugin {} is not loaded", where, plugin));
			}
			if (file->IsLight()) {
				if (local > 0xFFF) {
					throw Error(fmt::format("{}: local ID {} is beyond 0xFFF of a light plugin", where, hex));
				}
				return 0xFE000000U | static_cast<std::uint32_t>(file->smallFileCompileIndex) << 12 | local;
			}
			if (local > 0xFFFFFF) {
				throw Error(fmt::format("{}: local ID {} is beyond 0xFFFFFF", where, hex));
			}
			return static_cast<std::uint32_t>(file->compileIndex) << 24 | local;
		}

		// ---- value kinds -----------------------------------------------------

		struct Context
		{
			std::string where;
		};

		template <class T>
		T Integer(const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_number_integer()) {
				throw Error(fmt::format("{}: {} must be an integer", ctx.where, name));
			}
			if constexpr (std::is_signed_v<T>) {
				const auto n = v.get<std::int64_t>();
				if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
					throw Error(fmt::format("{}: {} {} is out of range", ctx.where, name, n));
				}
				return static_cast<T>(n);
			} else {
				if (v.is_number_unsigned()) {
					const auto n = v.get<std::uint64_t>();
					if (n > std::numeric_limits<T>::max()) {
						throw Error(fmt::format("{}: {} {} is out of range", ctx.where, name, n));
					}
					return static_cast<T>(n);
				}
				throw Error(fmt::format("{}: {} must not be negative", ctx.where, name));
			}
		}

		// Floats are written in their shortest form, so 0.1 reads back as 0.1.
		json FloatJson(float f)
		{
			if (!std::isfinite(f)) {
				return nullptr;
			}
			return std::stod(fmt::format("{}", f));
		}

		GameForm* FormRef(const json& v, const Context& ctx, const char* name, FormType required)
		{
			if (v.is_null()) {
				return nullptr;
			}
			if (!v.is_string()) {
				throw Error(fmt::format("{}: {} must be an identifier or null", ctx.where, name));
			}
			const auto id = FormIDOf(v.get<std::string>(), ctx.where);
			auto* form = RE::FindFormByFormID(id);
			if (!form) {
				throw Error(fmt::format("{}: {} names {}, which is not in the game data", ctx.where, name, v.get<std::string>()));
			}
			if (required != FormType::None && form->formType != required) {
				throw Error(fmt::format("{}: {} names {}, which is not a {}", ctx.where, name, v.get<std::string>(), SignatureText(required)));
			}
			return form;
		}

		json FormRefJson(const GameForm* form)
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

		void ReadValue(float& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_number()) {
				throw Error(fmt::format("{}: {} must be a number", ctx.where, name));
			}
			ref = v.get<float>();
		}
		json WriteValue(const float& ref) { return FloatJson(ref); }

		void ReadValue(bool& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_boolean()) {
				throw Error(fmt::format("{}: {} must be true or false", ctx.where, name));
			}
			ref = v.get<bool>();
		}

		template <class T>
			requires std::is_integral_v<T>
		void ReadValue(T& ref, const json& v, const Context& ctx, const char* name)
		{
			ref = Integer<T>(v, ctx, name);
		}
		template <class T>
			requires std::is_integral_v<T>
		json WriteValue(const T& ref)
		{
			return ref;
		}

		void ReadValue(RE::BSFixedString& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_string()) {
				throw Error(fmt::format("{}: {} must be a text", ctx.where, name));
			}
			ref = v.get<std::string>();
		}
		json WriteValue(const RE::BSFixedString& ref) { return ref.c_str(); }

		template <class F>
			requires std::is_base_of_v<GameForm, F>
		void ReadValue(F*& ref, const json& v, const Context& ctx, const char* name)
		{
			ref = static_cast<F*>(FormRef(v, ctx, name, RequiredType<F>()));
		}
		template <class F>
			requires std::is_base_of_v<GameForm, F>
		json WriteValue(F* const& ref)
		{
			return FormRefJson(ref);
		}

		void ReadValue(RE::KeywordList& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where, name));
			}
			ref = {};
			for (const auto& item : v) {
				auto* keyword = static_cast<RE::BGSKeyword*>(FormRef(item, ctx, name, FormType::Keyword));
				if (keyword && !RE::KeywordListInsert(ref, keyword)) {
					throw Error(fmt::format("{}: {} lists {} twice", ctx.where, name, item.dump()));
				}
			}
		}
		json WriteValue(const RE::KeywordList& ref)
		{
			json out = json::array();
			for (auto* k : ref) {
				out.push_back(FormRefJson(k));
			}
			return out;
		}

		void ReadValue(RE::BSTArray<GameForm*>& ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where, name));
			}
			ref.free();
			for (const auto& item : v) {
				ref.push_back(FormRef(item, ctx, name, FormType::None));
			}
		}
		json WriteValue(const RE::BSTArray<GameForm*>& ref)
		{
			json out = json::array();
			for (auto* f : ref) {
				out.push_back(FormRefJson(f));
			}
			return out;
		}

		using KeyReader = std::pair<std::string_view, std::function<void(const json&)>>;

		// An object of known keys, each read by its reader in the object's order.
		void ReadKeys(const json& object, const Context& ctx, const char* name, std::initializer_list<KeyReader> readers)
		{
			if (!object.is_object()) {
				throw Error(fmt::format("{}: {} must be an object", ctx.where, name));
			}
			for (const auto& item : object.items()) {
				const std::string& key = item.key();
				const auto reader = std::find_if(readers.begin(), readers.end(), [&](const KeyReader& r) { return r.first == key; });
				if (reader == readers.end()) {
					throw Error(fmt::format("{}: unknown field '{}' in {}", ctx.where, key, name));
				}
				reader->second(item.value());
			}
		}

		// The alternate-texture list of a model.
		struct AlternateTextures
		{
			RE::ModelComponent& model;
		};

		void ReadValue(AlternateTextures ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list", ctx.where, name));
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
					throw Error(fmt::format("{}: {} entries are objects with textureSet, name3D and index3D", ctx.where, name));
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
		json WriteValue(const AlternateTextures& ref)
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

		void ReadValue(TypedFormRef ref, const json& v, const Context& ctx, const char* name)
		{
			ref.ref = FormRef(v, ctx, name, ref.type);
		}
		json WriteValue(const TypedFormRef& ref) { return FormRefJson(ref.ref); }

		template <class T, std::size_t N>
			requires std::is_integral_v<T>
		void ReadValue(T (&ref)[N], const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array() || v.size() != N) {
				throw Error(fmt::format("{}: {} must be a list of {} integers", ctx.where, name, N));
			}
			for (std::size_t i = 0; i < N; ++i) {
				ref[i] = Integer<T>(v[i], ctx, name);
			}
		}
		template <class T, std::size_t N>
			requires std::is_integral_v<T>
		json WriteValue(const T (&ref)[N])
		{
			json out = json::array();
			for (const auto& x : ref) {
				out.push_back(x);
			}
			return out;
		}

		// The entries of a leveled list.
		struct LeveledEntries
		{
			RE::LeveledListComponent& list;
		};

		void ReadValue(LeveledEntries ref, const json& v, const Context& ctx, const char* name)
		{
			constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint8_t>::max();
			if (!v.is_array() || v.size() > kMaxEntries) {
				throw Error(fmt::format("{}: {} must be a list of at most {} entries", ctx.where, name, kMaxEntries));
			}
			auto& list = ref.list;
			RE::LeveledEntriesRelease(list.entries);
			list.entries = nullptr;
			list.numEntries = 0;
			if (v.empty()) {
				return;
			}
			auto* entries = RE::LeveledEntriesAllocate(v.size());
			if (!entries) {
				throw Error(fmt::format("{}: the game heap has no block for {}", ctx.where, name));
			}
			list.entries = entries;
			list.numEntries = static_cast<std::uint8_t>(v.size());
			for (std::size_t i = 0; i < v.size(); ++i) {
				const auto& item = v[i];
				if (!item.is_object()) {
					throw Error(fmt::format("{}: {} entries are objects with form, count and level", ctx.where, name));
				}
				auto& entry = entries[i];
				ReadKeys(item, ctx, name,
					{ { "form", [&](const json& x) { entry.form = FormRef(x, ctx, "form", FormType::None); } },
						{ "count", [&](const json& x) { entry.count = Integer<std::uint16_t>(x, ctx, "count"); } },
						{ "level", [&](const json& x) { entry.level = Integer<std::uint16_t>(x, ctx, "level"); } } });
			}
		}
		json WriteValue(const LeveledEntries& ref)
		{
			json out = json::array();
			for (const auto& e : ref.list.Entries()) {
				out.push_back({ { "form", FormRefJson(e.form) }, { "count", e.count }, { "level", e.level } });
			}
			return out;
		}

		// The extra data of a placed reference that the game data can give.
		struct ExtraData
		{
			RE::TESObjectREFR& reference;
		};

		template <class T>
		T& AddExtra(RE::ExtraDataStore& store)
		{
			auto extra = std::make_unique<T>();
			auto& added = *extra;
			RE::ExtraDataAdd(store, std::move(extra));
			return added;
		}

		void ReadValue(ExtraData ref, const json& v, const Context& ctx, const char* name)
		{
			auto& store = ref.reference.extraList;
			ReadKeys(v, ctx, name,
				{ { "leveledBase",
					[&](const json& x) {
						auto& extra = AddExtra<RE::LeveledBaseExtra>(store);
						ReadKeys(x, ctx, "leveledBase",
							{ { "originalBase", [&](const json& b) { ReadValue(extra.originalBase, b, ctx, "originalBase"); } },
								{ "templateBase", [&](const json& b) { ReadValue(extra.templateBase, b, ctx, "templateBase"); } } });
					} },
					{ "levModifier", [&](const json& x) { AddExtra<RE::LevModifierExtra>(store).modifier = Integer<std::uint32_t>(x, ctx, "levModifier"); } },
					{ "combatStyle",
						[&](const json& x) { AddExtra<RE::CombatStyleExtra>(store).combatStyle = FormRef(x, ctx, "combatStyle", FormType::CombatStyle); } } });
		}
		json WriteValue(const ExtraData& ref)
		{
			json out = json::object();
			const auto& store = ref.reference.extraList;
			std::shared_lock guard(store.lock);
			if (const auto* extra = store.GetByType<RE::LeveledBaseExtra>()) {
				out["leveledBase"] = { { "originalBase", FormRefJson(extra->originalBase) }, { "templateBase", FormRefJson(extra->templateBase) } };
			}
			if (const auto* extra = store.GetByType<RE::LevModifierExtra>()) {
				out["levModifier"] = extra->modifier;
			}
			if (const auto* extra = store.GetByType<RE::CombatStyleExtra>()) {
				out["combatStyle"] = FormRefJson(extra->combatStyle);
			}
			return out;
		}

		constexpr const char* kProcessListNames[RE::ProcessLists::kCount] = { "high", "middleHigh", "middleLow", "low" };

		// Which process list holds an actor, if any.
		struct ProcessList
		{
			RE::Actor& actor;
		};

		void ReadValue(ProcessList ref, const json& v, const Context& ctx, const char* name)
		{
			if (v.is_null()) {
				return;
			}
			for (std::size_t i = 0; i < RE::ProcessLists::kCount; ++i) {
				if (v.is_string() && v.get<std::string>() == kProcessListNames[i]) {
					if (!platform::AddToProcessList(&ref.actor, i)) {
						throw Error(fmt::format("{}: the game heap has no block for {}", ctx.where, name));
					}
					return;
				}
			}
			throw Error(fmt::format("{}: {} must be high, middleHigh, middleLow, low or null", ctx.where, name));
		}
		json WriteValue(const ProcessList& ref)
		{
			const auto handle = platform::ReferenceHandleOf(&ref.actor);
			const auto& lists = RE::ActorProcessLists()->lists;
			for (std::size_t i = 0; i < RE::ProcessLists::kCount; ++i) {
				for (const auto h : lists[i]) {
					if (h == handle) {
						return kProcessListNames[i];
					}
				}
			}
			return nullptr;
		}

		struct PlayerFlag
		{
			RE::Actor& actor;
		};

		void ReadValue(PlayerFlag ref, const json& v, const Context& ctx, const char* name)
		{
			bool player = false;
			ReadValue(player, v, ctx, name);
			if (!player) {
				return;
			}
			if (RE::PlayerActor()) {
				throw Error(fmt::format("{}: {} is given to two actors", ctx.where, name));
			}
			platform::SetPlayerActor(&ref.actor);
		}
		json WriteValue(const PlayerFlag& ref) { return RE::PlayerActor() == &ref.actor; }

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
		void AddModelFields(std::vector<Field>& fields)
		{
			fields.push_back(MakeField<T>("model", [](T& f) -> RE::BSFixedString& { return f.model; }));
			fields.push_back(MakeField<T>("alternateTextures", [](T& f) { return AlternateTextures{ f }; }));
		}

		using FieldTable = std::map<FormType, std::vector<Field>>;

		FieldTable BuildFieldTable()
		{
			FieldTable table;
			{
				using T = RE::BGSProjectile;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("speed", [](T& x) -> auto& { return x.data.speed; }));
				f.push_back(MakeField<T>("range", [](T& x) -> auto& { return x.data.range; }));
				f.push_back(MakeField<T>("gravity", [](T& x) -> auto& { return x.data.gravity; }));
				f.push_back(MakeField<T>("projectileFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("projectileType", [](T& x) -> auto& { return x.data.types; }));
				f.push_back(MakeField<T>("explosion", [](T& x) -> auto& { return x.data.explosion; }));
				f.push_back(MakeField<T>("sound", [](T& x) -> auto& { return x.data.sound; }));
				AddModelFields<T>(f);
			}
			{
				using T = RE::TESAmmo;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("damage", [](T& x) -> auto& { return x.data.damage; }));
				f.push_back(MakeField<T>("projectile", [](T& x) -> auto& { return x.data.projectile; }));
				f.push_back(MakeField<T>("ammoFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				AddModelFields<T>(f);
			}
			{
				using T = RE::BGSListForm;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("forms", [](T& x) -> auto& { return x.forms; }));
			}
			{
				using T = RE::TESClass;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("description", [](T& x) -> auto& { return x.description; }));
				f.push_back(MakeField<T>("teaches", [](T& x) -> auto& { return x.data.teaches; }));
				f.push_back(MakeField<T>("maximumTrainingLevel", [](T& x) -> auto& { return x.data.maximumTrainingLevel; }));
				f.push_back(MakeField<T>("skillWeights", [](T& x) -> auto& { return x.data.skillWeights; }));
				f.push_back(MakeField<T>("bleedoutDefault", [](T& x) -> auto& { return x.data.bleedoutDefault; }));
				f.push_back(MakeField<T>("voicePoints", [](T& x) -> auto& { return x.data.voicePoints; }));
				f.push_back(MakeField<T>("attributeWeights", [](T& x) -> auto& { return x.data.attributeWeights; }));
			}
			{
				using T = RE::TESRace;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("startingHealth", [](T& x) -> auto& { return x.data.startingHealth; }));
				f.push_back(MakeField<T>("startingMagicka", [](T& x) -> auto& { return x.data.startingMagicka; }));
				f.push_back(MakeField<T>("startingStamina", [](T& x) -> auto& { return x.data.startingStamina; }));
			}
			{
				using T = RE::TESNPC;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("race", [](T& x) -> auto& { return x.race; }));
				f.push_back(MakeField<T>("class", [](T& x) -> auto& { return x.npcClass; }));
				f.push_back(MakeField<T>("actorFlags", [](T& x) -> auto& { return x.actorData.actorBaseFlags; }));
				f.push_back(MakeField<T>("healthOffset", [](T& x) -> auto& { return x.actorData.healthOffset; }));
				f.push_back(MakeField<T>("magickaOffset", [](T& x) -> auto& { return x.actorData.magickaOffset; }));
				f.push_back(MakeField<T>("staminaOffset", [](T& x) -> auto& { return x.actorData.staminaOffset; }));
				f.push_back(MakeField<T>("level", [](T& x) -> auto& { return x.actorData.level; }));
				f.push_back(MakeField<T>("calcLevelMin", [](T& x) -> auto& { return x.actorData.calcLevelMin; }));
				f.push_back(MakeField<T>("calcLevelMax", [](T& x) -> auto& { return x.actorData.calcLevelMax; }));
				f.push_back(MakeField<T>("speedMult", [](T& x) -> auto& { return x.actorData.speedMult; }));
				f.push_back(MakeField<T>("dispositionBase", [](T& x) -> auto& { return x.actorData.dispositionBase; }));
				f.push_back(MakeField<T>("templateFlags", [](T& x) -> auto& { return x.actorData.templateFlags; }));
				f.push_back(MakeField<T>("bleedoutOverride", [](T& x) -> auto& { return x.actorData.bleedoutOverride; }));
			}
			{
				using T = RE::TESLevCharacter;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("listFlags", [](T& x) -> auto& { return x.llFlags; }));
				f.push_back(MakeField<T>("chanceNone", [](T& x) -> auto& { return x.chanceNone; }));
				f.push_back(MakeField<T>("chanceGlobal", [](T& x) { return TypedFormRef{ x.chanceGlobal, FormType::Global }; }));
				f.push_back(MakeField<T>("entries", [](T& x) { return LeveledEntries{ x }; }));
			}
			{
				using T = RE::BGSEncounterZone;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("minLevel", [](T& x) -> auto& { return x.data.minLevel; }));
				f.push_back(MakeField<T>("maxLevel", [](T& x) -> auto& { return x.data.maxLevel; }));
				f.push_back(MakeField<T>("location", [](T& x) { return TypedFormRef{ x.data.location, FormType::Location }; }));
			}
			{
				using T = RE::Character;
				auto& f = table[T::kType];
				f.push_back(MakeField<T>("base", [](T& x) { return TypedFormRef{ x.baseObject, FormType::NPC }; }));
				f.push_back(MakeField<T>("player", [](T& x) { return PlayerFlag{ x }; }));
				f.push_back(MakeField<T>("processList", [](T& x) { return ProcessList{ x }; }));
				f.push_back(MakeField<T>("extraData", [](T& x) { return ExtraData{ x }; }));
			}
			return table;
		}

		const FieldTable& Fields()
		{
			static const FieldTable table = BuildFieldTable();
			return table;
		}

		const std::vector<Field>* FieldsOf(FormType type)
		{
			const auto& table = Fields();
			auto it = table.find(type);
			return it == table.end() ? nullptr : &it->second;
		}

		bool g_editorIDProvider = false;

		const std::set<std::string> kCommonKeys{ "type", "id", "editorId", "deleted", "formFlags", "overrides" };
	}

	std::string IdentifierOf(const RE::GameForm* form)
	{
		const auto* file = RE::FormSourceFile(form, 0);
		if (!file) {
			return fmt::format("{:08X}", form->formID);
		}
		const std::uint32_t local = file->IsLight() ? (form->formID & 0xFFF) : (form->formID & 0xFFFFFF);
		return fmt::format("{}|{:X}", file->fileName, local);
	}

	void Load(const json& document)
	{
		if (!document.is_object()) {
			throw Error("the game data must be a JSON object with plugins and forms");
		}
		for (const auto& [key, value] : document.items()) {
			if (key != "plugins" && key != "forms" && key != "editorIdProvider") {
				throw Error(fmt::format("unknown top-level field '{}'", key));
			}
		}
		platform::MakeRegistry();

		const json plugins = document.value("plugins", json::array());
		if (!plugins.is_array()) {
			throw Error("plugins must be a list");
		}
		for (const auto& p : plugins) {
			if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || p["name"].get<std::string>().empty()) {
				throw Error("every plugin needs a name");
			}
			const auto name = p["name"].get<std::string>();
			for (const auto& [key, value] : p.items()) {
				if ((key != "name" && key != "light" && key != "loaded") || (key != "name" && !value.is_boolean())) {
					throw Error(fmt::format("plugin {}: unknown or bad field '{}'", name, key));
				}
			}
			if (platform::FindPlugin(name)) {
				throw Error(fmt::format("plugin {} is listed twice", name));
			}
			if (!platform::AddPlugin(name, p.value("light", false), p.value("loaded", true))) {
				throw Error(fmt::format("plugin {}: too many plugins loaded", name));
			}
		}

		g_editorIDProvider = document.value("editorIdProvider", false);
		if (g_editorIDProvider) {
			platform::LoadEditorIDProviderModule();
		}

		const json forms = document.value("forms", json::array());
		if (!forms.is_array()) {
			throw Error("forms must be a list");
		}
		// First every form, so that references may point forward.
		std::vector<std::pair<GameForm*, const json*>> made;
		for (const auto& f : forms) {
			const auto where = Where(f);
			if (!f.is_object() || !f.contains("type") || !f["type"].is_string() || !f.contains("id") || !f["id"].is_string()) {
				throw Error(fmt::format("{}: every form needs a type and an id", where));
			}
			const auto* signature = SignatureOf(f["type"].get<std::string>());
			if (!signature) {
				throw Error(fmt::format("{}: unknown form type '{}'", where, f["type"].get<std::string>()));
			}
			const auto id = FormIDOf(f["id"].get<std::string>(), where);
			auto form = platform::MakeForm(signature->type);
			form->formID = id;
			const auto plugin = f["id"].get<std::string>().substr(0, f["id"].get<std::string>().find('|'));
			form->sourceFiles.push_back(platform::FindPlugin(plugin));
			if (f.contains("overrides")) {
				if (!f["overrides"].is_array()) {
					throw Error(fmt::format("{}: overrides must be a list of plugin names", where));
				}
				for (const auto& o : f["overrides"]) {
					auto* file = o.is_string() ? platform::FindPlugin(o.get<std::string>()) : nullptr;
					if (!file) {
						throw Error(fmt::format("{}: override plugin {} is not listed", where, o.dump()));
					}
					form->sourceFiles.push_back(file);
				}
			}
			const Context ctx{ where };
			if (f.contains("formFlags")) {
				form->formFlags = Integer<std::uint32_t>(f["formFlags"], ctx, "formFlags");
			}
			if (f.contains("deleted")) {
				bool deleted = false;
				ReadValue(deleted, f["deleted"], ctx, "deleted");
				if (deleted) {
					form->formFlags |= GameForm::kDeleted;
				}
			}
			std::string editorID;
			if (f.contains("editorId")) {
				if (!f["editorId"].is_string()) {
					throw Error(fmt::format("{}: editorId must be a text", where));
				}
				editorID = f["editorId"].get<std::string>();
			}
			auto* raw = platform::AddForm(std::move(form));
			if (!raw) {
				throw Error(fmt::format("{}: FormID {:08X} is given twice", where, id));
			}
			if (!editorID.empty()) {
				if (RE::FormTypeKeepsEditorID(raw->formType)) {
					RE::FormSetEditorID(raw, editorID);
				} else {
					platform::SetProviderEditorID(raw->formID, editorID);
				}
			}
			made.emplace_back(raw, &f);
		}
		for (auto& [form, f] : made) {
			const Context ctx{ Where(*f) };
			const auto* fields = FieldsOf(form->formType);
			for (const auto& [key, value] : f->items()) {
				if (kCommonKeys.contains(key)) {
					continue;
				}
				const Field* field = nullptr;
				if (fields) {
					for (const auto& candidate : *fields) {
						if (key == candidate.name) {
							field = &candidate;
						}
					}
				}
				if (!field) {
					throw Error(fmt::format("{}: unknown field '{}' for type {}", ctx.where, key, (*f)["type"].get<std::string>()));
				}
				field->read(*form, value, ctx);
			}
		}
	}

	void LoadFile(const std::filesystem::path& file)
	{
		std::ifstream in(file, std::ios::binary);
		if (!in) {
			throw Error(fmt::format("cannot read the game data file {}", file.string()));
		}
		std::stringstream text;
		text << in.rdbuf();
		try {
			Load(json::parse(text.str()));
		} catch (const json::exception& e) {
			throw Error(fmt::format("{}: not valid JSON: {}", file.string(), e.what()));
		}
	}

	void LoadText(std::string_view text)
	{
		try {
			Load(json::parse(text));
		} catch (const json::exception& e) {
			throw Error(fmt::format("not valid JSON: {}", e.what()));
		}
	}

	json Dump()
	{
		json out;
		out["plugins"] = json::array();
		if (const auto* registry = RE::FormRegistryInstance()) {
			for (const auto* p : registry->files) {
				json plugin{ { "name", p->fileName } };
				if (p->IsLight()) {
					plugin["light"] = true;
				}
				if (p->compileIndex == RE::PluginFile::kNotLoaded) {
					plugin["loaded"] = false;
				}
				out["plugins"].push_back(std::move(plugin));
			}
		}
		if (g_editorIDProvider) {
			out["editorIdProvider"] = true;
		}
		out["forms"] = json::array();
		for (auto* form : platform::AllForms()) {
			const char* signature = SignatureText(form->formType);
			if (!signature || form->sourceFiles.empty()) {
				continue;  // forms the game made at run time belong to no plugin
			}
			json f;
			f["type"] = signature;
			f["id"] = IdentifierOf(form);
			std::string editorID = RE::FormEditorIDText(form);
			if (editorID.empty() && platform::ProviderEditorID(form->formID)) {
				editorID = platform::ProviderEditorID(form->formID);
			}
			if (!editorID.empty()) {
				f["editorId"] = editorID;
			}
			if (form->IsDeleted()) {
				f["deleted"] = true;
			}
			if (form->formFlags & ~GameForm::kDeleted) {
				f["formFlags"] = form->formFlags & ~GameForm::kDeleted;
			}
			if (form->sourceFiles.size() > 1) {
				json overrides = json::array();
				for (std::size_t i = 1; i < form->sourceFiles.size(); ++i) {
					overrides.push_back(form->sourceFiles[i]->fileName);
				}
				f["overrides"] = std::move(overrides);
			}
			if (const auto* fields = FieldsOf(form->formType)) {
				for (const auto& field : *fields) {
					f[field.name] = field.write(*form);
				}
			}
			out["forms"].push_back(std::move(f));
		}
		return out;
	}

	void DumpFile(const std::filesystem::path& file)
	{
		std::ofstream out(file, std::ios::binary | std::ios::trunc);
		if (!out) {
			throw Error(fmt::format("cannot write {}", file.string()));
		}
		out << Dump().dump(2) << '\n';
	}
}
