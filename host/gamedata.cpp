#include "gamedata.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#if __has_include(<sys/mman.h>)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define TARNWICK_MAPPED_FILES 1
#else
#define TARNWICK_MAPPED_FILES 0
#endif

#include "RE/Actors.h"
#include "RE/Forms.h"
#include "gamedata_fields.h"
#include "platform/game.h"
#include "platform/input_file.h"

namespace gamedata
{
	namespace detail
	{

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
			{ "ANIO", FormType::AnimatedObject }, { "EFSH", FormType::EffectShader }, { "EXPL", FormType::Explosion }, { "IMGS", FormType::ImageSpace },
			{ "IMAD", FormType::ImageAdapter }, { "FLST", FormType::FormList }, { "PERK", FormType::Perk },
			{ "VTYP", FormType::VoiceType }, { "MATT", FormType::MaterialType }, { "IPDS", FormType::ImpactDataSet },
			{ "ARMA", FormType::Armature }, { "ECZN", FormType::EncounterZone }, { "LCTN", FormType::Location },
			{ "RGDL", FormType::Ragdoll }, { "DOBJ", FormType::DefaultObject }, { "LGTM", FormType::LightingMaster },
			{ "MUSC", FormType::MusicType }, { "SMBN", FormType::StoryManagerBranchNode },
			{ "SMQN", FormType::StoryManagerQuestNode }, { "SMEN", FormType::StoryManagerEventNode },
			{ "SHOU", FormType::Shout }, { "EQUP", FormType::EquipSlot }, { "OTFT", FormType::Outfit }, { "ARTO", FormType::ArtObject },
			{ "MOVT", FormType::MovementType }, { "SNDR", FormType::SoundRecord }, { "CLFM", FormType::ColorForm },
		};

		const Signature* SignatureOf(std::string_view text)
		{
			static const auto byText = [] {
				std::unordered_map<std::string_view, const Signature*> out;
				for (const auto& s : kSignatures) {
					out.emplace(s.text, &s);
				}
				return out;
			}();
			const auto found = byText.find(text);
			return found == byText.end() ? nullptr : found->second;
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

		// ---- one load ------------------------------------------------------

		// What a load keeps while it reads the file.
		struct Session
		{
			std::string_view text;    // the whole file
			std::string_view source;  // its name, for messages; empty for text
			// Plugins by the name their entry gives; other spellings are looked up.
			std::unordered_map<std::string_view, RE::PluginFile*> plugins;
			// The plugin found last: references mostly name a few plugins.
			std::string_view lastName;
			RE::PluginFile* last = nullptr;
			// Forms found by FormID, as many as fit; a form once made stays for the load.
			// Sized by the text (a form takes more than 32 bytes of it) up to 8192
			// slots: a small game loaded often pays for no slots it cannot fill.
			static constexpr unsigned kMaxFormCacheBits = 13;
			unsigned formCacheBits = kMaxFormCacheBits;
			std::vector<std::pair<RE::FormID, GameForm*>> forms;

			explicit Session(std::string_view fileText) :
				text(fileText),
				formCacheBits(std::clamp(static_cast<unsigned>(std::bit_width(fileText.size() / 32)), 6U, kMaxFormCacheBits)),
				forms(std::size_t{ 1 } << formCacheBits)
			{
			}

			RE::PluginFile* Plugin(std::string_view name)
			{
				if (last && name == lastName) {
					return last;
				}
				const auto found = plugins.find(name);
				auto* file = found != plugins.end() ? found->second : platform::FindPlugin(name);
				if (file) {
					lastName = file->fileName;
					last = file;
				}
				return file;
			}

			GameForm* Form(RE::FormID id)
			{
				// Plugins number their forms alike: all bits of the FormID pick the slot.
				auto& slot = forms[(id * 0x9E3779B1U) >> (32 - formCacheBits)];
				if (slot.second && slot.first == id) {
					return slot.second;
				}
				auto* form = RE::FindFormByFormID(id);
				if (form) {
					slot = { id, form };
				}
				return form;
			}
		};

		// ---- identifiers -----------------------------------------------------

		// The FormID of a form made at run time: eight hexadecimal digits, FF first.
		std::optional<RE::FormID> RunTimeFormID(std::string_view identifier)
		{
			std::uint32_t id = 0;
			const auto [end, ec] = std::from_chars(identifier.data(), identifier.data() + identifier.size(), id, 16);
			if (identifier.size() != 8 || ec != std::errc() || end != identifier.data() + identifier.size() || (id >> 24) != 0xFF) {
				return std::nullopt;
			}
			return id;
		}

		// Plugin.esp|1A2B to a FormID of a loaded plugin; FF000801 to itself.
		RE::FormID FormIDOf(std::string_view identifier, const Context& ctx)
		{
			const auto bar = identifier.find('|');
			if (bar == std::string_view::npos) {
				if (const auto id = RunTimeFormID(identifier)) {
					return *id;
				}
				throw Error(fmt::format("{}: '{}' is neither a Plugin.esp|1A2B identifier nor the FormID of a form made at run time (FF000801)",
					ctx.where(), identifier));
			}
			const auto plugin = identifier.substr(0, bar);
			const auto hex = identifier.substr(bar + 1);
			std::uint32_t local = 0;
			const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), local, 16);
			if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size()) {
				throw Error(fmt::format("{}: '{}' has no hexadecimal local ID", ctx.where(), identifier));
			}
			const auto* file = ctx.session ? ctx.session->Plugin(plugin) : platform::FindPlugin(plugin);
			if (!file) {
				throw Error(fmt::format("{}: plugin {} is not listed", ctx.where(), plugin));
			}
			if (file->compileIndex == RE::PluginFile::kNotLoaded) {
				throw Error(fmt::format("{}: plugin {} is not loaded", ctx.where(), plugin));
			}
			if (file->IsLight()) {
				if (local > 0xFFF) {
					throw Error(fmt::format("{}: local ID {} is beyond 0xFFF of a light plugin", ctx.where(), hex));
				}
				return 0xFE000000U | static_cast<std::uint32_t>(file->smallFileCompileIndex) << 12 | local;
			}
			if (local > 0xFFFFFF) {
				throw Error(fmt::format("{}: local ID {} is beyond 0xFFFFFF", ctx.where(), hex));
			}
			return static_cast<std::uint32_t>(file->compileIndex) << 24 | local;
		}

		GameForm* FindForm(std::string_view identifier, const Context& ctx)
		{
			const auto id = FormIDOf(identifier, ctx);
			return ctx.session ? ctx.session->Form(id) : RE::FindFormByFormID(id);
		}

		struct TypeFields
		{
			std::vector<Field> inOrder;
			std::unordered_map<std::string_view, const Field*> byName;
		};

		std::map<FormType, TypeFields>& Registry()
		{
			static std::map<FormType, TypeFields> registry;
			return registry;
		}

		void RegisterFields(FormType type, std::vector<Field> fields)
		{
			auto& entry = Registry()[type];
			entry.inOrder = std::move(fields);
			entry.byName.clear();
			for (const auto& field : entry.inOrder) {
				[[maybe_unused]] const bool added = entry.byName.emplace(field.name, &field).second;
				assert(added && "a type names each of its fields once");
			}
		}

		const std::vector<Field>* FieldsOf(FormType type)
		{
			const auto& registry = Registry();
			auto it = registry.find(type);
			return it == registry.end() ? nullptr : &it->second.inOrder;
		}

		const TypeFields* TypeFieldsOf(FormType type)
		{
			const auto& registry = Registry();
			const auto it = registry.find(type);
			return it == registry.end() ? nullptr : &it->second;
		}

		std::string Context::where() const
		{
			return id ? fmt::format("form {}", *id) : "a form";
		}

		bool g_editorIDProvider = false;

		// The keys every form may have, beside its type's fields.
		enum CommonKey : unsigned
		{
			kType,
			kId,
			kEditorId,
			kDeleted,
			kFormFlags,
			kOverrides,
			kCommonKeys,
			kNotCommon = kCommonKeys
		};
		constexpr std::string_view kCommonKeyNames[kCommonKeys] = { "type", "id", "editorId", "deleted", "formFlags", "overrides" };

		CommonKey CommonKeyOf(std::string_view key)
		{
			// Told apart by their length first: most keys are none of them.
			switch (key.size()) {
			case 2:
				return key == "id" ? kId : kNotCommon;
			case 4:
				return key == "type" ? kType : kNotCommon;
			case 7:
				return key == "deleted" ? kDeleted : kNotCommon;
			case 8:
				return key == "editorId" ? kEditorId : kNotCommon;
			case 9:
				return key == "formFlags" ? kFormFlags : key == "overrides" ? kOverrides : kNotCommon;
			default:
				return kNotCommon;
			}
		}

		// Marks a key seen; one seen before is given twice.
		void SeeOnce(std::uint64_t& seen, unsigned index, std::string_view key, const Context* ctx, std::string_view where)
		{
			const std::uint64_t bit = std::uint64_t{ 1 } << index;
			if (seen & bit) {
				throw Error(fmt::format("{}field '{}' is given twice{}", ctx ? ctx->where() + ": " : std::string(), key, where));
			}
			seen |= bit;
		}

		enum class CommonKeys
		{
			PassOver,  // read apart (a form's object in the file)
			Refuse     // not fields of the type (fields set on a form of the game)
		};

		// Reads the members of the object that are fields of the form's type
		// into the form, in the object's order. `seen` is scratch space; `field`
		// names the member being read, for a message.
		void ReadTypeFields(Value& object, GameForm& form, const Context& formCtx, CommonKeys common, std::vector<bool>& seen, std::string_view& field)
		{
			std::vector<std::function<void()>> afterFields;
			Context ctx = formCtx;
			ctx.afterFields = &afterFields;
			const TypeFields* fields = TypeFieldsOf(form.formType);
			const std::size_t count = fields ? fields->inOrder.size() : 0;
			seen.assign(count, false);
			// Fields usually stand in the order the dump writes them.
			std::size_t next = 0;
			object.ForEachMember([&](std::string_view key, Value& v) {
				if (common == CommonKeys::PassOver && CommonKeyOf(key) != kNotCommon) {
					return true;
				}
				field = key;
				const Field* found = nullptr;
				if (next < count && fields->inOrder[next].name == key) {
					found = &fields->inOrder[next];
				} else if (fields) {
					const auto named = fields->byName.find(key);
					found = named == fields->byName.end() ? nullptr : named->second;
				}
				if (!found) {
					throw Error(fmt::format("{}: unknown field '{}' for type {}", ctx.where(), key, SignatureText(form.formType)));
				}
				const auto index = static_cast<std::size_t>(found - fields->inOrder.data());
				if (seen[index]) {
					throw Error(fmt::format("{}: field '{}' is given twice", ctx.where(), key));
				}
				seen[index] = true;
				next = index + 1;
				found->read(form, v, ctx);
				return true;
			});
			for (const auto& step : afterFields) {
				step();
			}
		}

		// Reads the game data from the file's text: the top level (the plugins
		// first, wherever they stand) and every form made with its common keys,
		// so that fields may name forms further on; then, in a second pass over
		// the forms, every form's fields.
		class Loader
		{
		public:
			Loader(Session& session, ondemand::document& document) :
				session_(session), document_(document) {}

			void Run()
			{
				try {
					if (!ReadTopLevel()) {
						WithForms([this](Value& forms) { MakeForms(forms); });
					}
					std::size_t i = 0;
					WithForms([this, &i](Value& forms) {
						forms.ForEachItem([this, &i](Value& form) {
							assert(i < made_.size() && "the second pass meets the forms the first made");
							ReadFields(form, *made_[i++]);
						});
					});
				} catch (const SyntaxError& e) {
					throw Error(SyntaxMessage(e));
				}
			}

		private:
			// The root object, read from its start.
			Value Root()
			{
				document_.rewind();
				ondemand::value root;
				const auto error = document_.get_value().get(root);
				if (error == simdjson::SCALAR_DOCUMENT_AS_VALUE) {
					RefuseScalarDocument();
				}
				if (error) {
					throw SyntaxError{ error, Location() };
				}
				Value out(root);
				if (out.kind() != Value::Kind::Object) {
					// Read whole first: a list cut short is no JSON at all.
					Check(Check(root.get_array()).raw_json());
					RefuseTrailingContent();
					NotAnObject();
				}
				return out;
			}

			[[noreturn]] static void NotAnObject()
			{
				throw Error("the game data must be a JSON object with plugins and forms");
			}

			// A document of one value that is not a list or an object: the
			// parser says so of any text that starts with no '{' or '[', also of
			// one that is no JSON (a comment, NUL bytes), which is told by
			// reading the value.
			[[noreturn]] void RefuseScalarDocument()
			{
				const char* start = Location();
				const auto type = document_.type();
				if (type.error()) {
					throw SyntaxError{ type.error(), start };
				}
				simdjson::error_code error = simdjson::SUCCESS;
				switch (type.value_unsafe()) {
				case ondemand::json_type::number:
					error = document_.get_number().error();
					break;
				case ondemand::json_type::string:
					error = document_.get_string().error();
					break;
				case ondemand::json_type::boolean:
					error = document_.get_bool().error();
					break;
				case ondemand::json_type::null:
					if (const auto null = document_.is_null(); null.error() || !null.value_unsafe()) {
						error = null.error() ? null.error() : simdjson::N_ATOM_ERROR;
					}
					break;
				default:
					break;
				}
				if (error) {
					throw SyntaxError{ error, start };
				}
				RefuseTrailingContent();
				NotAnObject();
			}

			void RefuseTrailingContent()
			{
				if (const char* rest = nullptr; !document_.current_location().get(rest)) {
					throw SyntaxError{ simdjson::TRAILING_CONTENT, rest };
				}
			}

			void MakeForms(Value& forms)
			{
				forms.ForEachItem([this](Value& form) { MakeForm(form); });
			}

			// Reads the top level: the plugins, the provider switch and, when
			// the plugins stand before them, the forms (made with their common
			// keys). True when it made the forms.
			bool ReadTopLevel()
			{
				platform::MakeRegistry();
				bool provider = false;
				bool formsMade = false;
				std::uint64_t seen = 0;
				Value root = Root();
				root.ForEachMember([&](std::string_view key, Value& v) {
					if (key == "plugins") {
						SeeOnce(seen, 0, key, nullptr, " at the top level");
						ReadPlugins(v);
					} else if (key == "editorIdProvider") {
						SeeOnce(seen, 1, key, nullptr, " at the top level");
						if (v.kind() != Value::Kind::Boolean) {
							throw Error("editorIdProvider must be true or false");
						}
						provider = v.Bool();
					} else if (key == "forms") {
						SeeOnce(seen, 2, key, nullptr, " at the top level");
						if (v.kind() != Value::Kind::Array) {
							throw Error("forms must be a list");
						}
						if (seen & 1) {
							MakeForms(v);
							formsMade = true;
						}
					} else {
						throw Error(fmt::format("unknown top-level field '{}'", key));
					}
					return true;
				});
				RefuseTrailingContent();
				g_editorIDProvider = provider;
				if (provider) {
					platform::LoadEditorIDProviderModule();
				}
				return formsMade;
			}

			void ReadPlugins(Value& plugins)
			{
				if (plugins.kind() != Value::Kind::Array) {
					throw Error("plugins must be a list");
				}
				plugins.ForEachItem([this](Value& p) {
					std::optional<std::string_view> name;
					if (p.kind() == Value::Kind::Object) {
						p.ForEachMember([&name](std::string_view key, Value& v) {
							if (key != "name") {
								return true;
							}
							if (v.kind() == Value::Kind::String) {
								name = v.Text();
							}
							return false;
						});
					}
					if (!name || name->empty()) {
						throw Error("every plugin needs a name");
					}
					// An identifier's plugin ends at its first '|': no identifier could name such a plugin's forms.
					if (name->find('|') != std::string_view::npos) {
						throw Error(fmt::format("plugin {}: a plugin name cannot hold '|'", *name));
					}
					bool light = false;
					bool loaded = true;
					std::uint64_t seen = 0;
					p.Rewind();
					p.ForEachMember([&](std::string_view key, Value& v) {
						const unsigned index = key == "name" ? 0 : key == "light" ? 1 : key == "loaded" ? 2 : 3;
						if (index == 3 || (index != 0 && v.kind() != Value::Kind::Boolean)) {
							throw Error(fmt::format("plugin {}: unknown or bad field '{}'", *name, key));
						}
						SeeOnce(seen, index, key, nullptr, fmt::format(" for plugin {}", *name));
						if (index != 0) {
							(index == 1 ? light : loaded) = v.Bool();
						}
						return true;
					});
					if (platform::FindPlugin(*name)) {
						throw Error(fmt::format("plugin {} is listed twice", *name));
					}
					auto* file = platform::AddPlugin(std::string(*name), light, loaded);
					if (!file) {
						throw Error(fmt::format("plugin {}: too many plugins loaded", *name));
					}
					session_.plugins.emplace(file->fileName, file);
				});
			}

			// Calls `read` with the forms list, when the file has one.
			template <class F>
			void WithForms(F&& read)
			{
				Value root = Root();
				root.ForEachMember([&read](std::string_view key, Value& v) {
					if (key != "forms") {
						return true;
					}
					read(v);
					return false;
				});
			}

			// The form's type and id, wherever they stand in it; the form is
			// read again from its start afterwards.
			struct Head
			{
				std::optional<std::string_view> type;
				std::optional<std::string_view> id;
			};
			static Head ReadHead(Value& form)
			{
				Head head;
				bool typeSeen = false;
				bool idSeen = false;
				form.ForEachMember([&](std::string_view key, Value& v) {
					const auto common = CommonKeyOf(key);
					if (common == kType || common == kId) {
						(common == kType ? typeSeen : idSeen) = true;
						if (v.kind() == Value::Kind::String) {
							(common == kType ? head.type : head.id) = v.Text();
						}
					}
					return !(typeSeen && idSeen);
				});
				form.Rewind();
				return head;
			}

			// Makes the form from its common keys and adds it to the game.
			void MakeForm(Value& f)
			{
				Context ctx{ &session_, std::nullopt };
				std::string_view field;
				try {
					if (f.kind() != Value::Kind::Object) {
						throw Error(fmt::format("{}: every form needs a type and an id", ctx.where()));
					}
					const Head head = ReadHead(f);
					ctx.id = head.id;
					if (!head.type || !head.id) {
						throw Error(fmt::format("{}: every form needs a type and an id", ctx.where()));
					}
					const auto* signature = SignatureOf(*head.type);
					if (!signature) {
						throw Error(fmt::format("{}: unknown form type '{}'", ctx.where(), *head.type));
					}
					const auto id = FormIDOf(*head.id, ctx);
					auto form = platform::MakeForm(signature->type);
					form->formID = id;
					// A form made at run time (its id a FormID alone) belongs to no plugin.
					const auto bar = head.id->find('|');
					const bool madeAtRunTime = bar == std::string_view::npos;
					if (!madeAtRunTime) {
						form->sourceFiles.push_back(session_.Plugin(head.id->substr(0, bar)));
					}
					std::optional<std::uint32_t> flags;
					bool deleted = false;
					std::optional<std::string_view> editorID;
					std::uint64_t seen = 0;
					f.ForEachMember([&](std::string_view key, Value& v) {
						const auto common = CommonKeyOf(key);
						if (common == kNotCommon) {
							return true;  // a field of the type, read by the next pass
						}
						field = kCommonKeyNames[common];
						SeeOnce(seen, common, key, &ctx, "");
						switch (common) {
						case kOverrides:
							ReadItems(v, ctx, "overrides", "a list of plugin names", [&](Value& o) {
								const auto written = o.Json();
								if (madeAtRunTime) {
									throw Error(fmt::format("{}: a form made at run time belongs to no plugin, so no plugin overrides it", ctx.where()));
								}
								auto* file = o.kind() == Value::Kind::String ? session_.Plugin(o.Text()) : nullptr;
								if (!file) {
									throw Error(fmt::format("{}: override plugin {} is not listed", ctx.where(), written));
								}
								form->sourceFiles.push_back(file);
							});
							break;
						case kFormFlags:
							flags = Integer<std::uint32_t>(v, ctx, "formFlags");
							break;
						case kDeleted:
							ReadValue(deleted, v, ctx, "deleted");
							break;
						case kEditorId:
							if (v.kind() != Value::Kind::String) {
								throw Error(fmt::format("{}: editorId must be a text", ctx.where()));
							}
							editorID = v.Text();
							break;
						default:
							break;
						}
						return true;
					});
					if (flags) {
						form->formFlags = *flags;
					}
					if (deleted) {
						form->formFlags |= GameForm::kDeleted;
					}
					auto* raw = platform::AddForm(std::move(form));
					if (!raw) {
						throw Error(fmt::format("{}: FormID {:08X} is given twice", ctx.where(), id));
					}
					if (editorID && !editorID->empty()) {
						if (madeAtRunTime && RE::FormTypeKeepsEditorID(raw->formType)) {
							// The game's editor-ID map holds none of its forms made at run time.
							RE::FixedStringAssign(raw->editorID, *editorID);
						} else if (RE::FormTypeKeepsEditorID(raw->formType)) {
							RE::FormSetEditorID(raw, *editorID);
						} else {
							platform::SetProviderEditorID(raw->formID, std::string(*editorID));
						}
					}
					made_.push_back(raw);
				} catch (const SyntaxError& e) {
					throw Error(SyntaxMessage(e, &ctx, field));
				}
			}

			// Reads the fields of the form's type into the form made for it.
			void ReadFields(Value& f, GameForm& form)
			{
				Context ctx{ &session_, ReadHead(f).id };
				std::string_view field;
				try {
					ReadTypeFields(f, form, ctx, CommonKeys::PassOver, seen_, field);
				} catch (const SyntaxError& e) {
					throw Error(SyntaxMessage(e, &ctx, field));
				}
			}

			// Where the parser stands; null at the end of the text.
			const char* Location()
			{
				const char* at = nullptr;
				return document_.current_location().get(at) ? nullptr : at;
			}

			// One line: the file, where in it, the form and the field, what is wrong.
			std::string SyntaxMessage(const SyntaxError& e, const Context* ctx = nullptr, std::string_view field = {})
			{
				ThrowIfOutOfMemory(e.code);
				std::vector<std::string> where;
				const char* at = e.at ? e.at : Location();
				const auto& text = session_.text;
				if (at && at >= text.data() && at <= text.data() + text.size()) {
					const auto before = text.substr(0, static_cast<std::size_t>(at - text.data()));
					const auto lineStart = before.rfind('\n');
					const auto column = lineStart == std::string_view::npos ? before.size() + 1 : before.size() - lineStart;
					where.push_back(fmt::format("line {}, column {}", std::count(before.begin(), before.end(), '\n') + 1, column));
				} else if (!at) {
					where.push_back("at the end of the text");
				}
				if (ctx) {
					where.push_back(ctx->where());
				}
				if (!field.empty()) {
					where.push_back(fmt::format("field {}", field));
				}
				std::string out = session_.source.empty() ? "not valid JSON: " : fmt::format("{}: not valid JSON: ", session_.source);
				for (std::size_t i = 0; i < where.size(); ++i) {
					out += (i == 0 ? "" : ", ") + where[i];
				}
				return out + (where.empty() ? "" : ": ") + simdjson::error_message(e.code);
			}

			Session& session_;
			ondemand::document& document_;
			std::vector<GameForm*> made_;
			std::vector<bool> seen_;
		};

		// A byte-order mark may start the file.
		constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

		// What is read of a file before the rest: enough to see whether it can
		// be JSON at all.
		constexpr std::size_t kHeadBytes = 1 << 16;

		// Text whose first byte past a byte-order mark and white space begins
		// no JSON value: no JSON at all, whatever follows.
		bool CannotBeginJson(std::string_view head)
		{
			if (head.starts_with(kByteOrderMark)) {
				head.remove_prefix(kByteOrderMark.size());
			}
			const auto first = head.find_first_not_of(" \t\r\n");
			return first != std::string_view::npos && std::string_view("{[\"-0123456789tfn").find(head[first]) == std::string_view::npos;
		}

		// Builds the game from the file's text (padded for the parser).
		void LoadPadded(simdjson::padded_string_view text, std::string_view source, ondemand::parser& parser)
		{
			if (std::string_view(text).starts_with(kByteOrderMark)) {
				text = simdjson::padded_string_view(text.data() + kByteOrderMark.size(), text.size() - kByteOrderMark.size(),
					text.capacity() - kByteOrderMark.size());
			}
			Session session(text);
			session.source = source;
			ondemand::document document;
			if (const auto error = parser.iterate(text).get(document)) {
				ThrowIfOutOfMemory(error);
				throw Error(fmt::format("{}not valid JSON: {}", source.empty() ? std::string() : std::string(source) + ": ", simdjson::error_message(error)));
			}
			Loader(session, document).Run();
		}

		// A file a user named is a folder: said as such, where reading it would
		// fail with a reason that does not say so.
		void RefuseFolder(const std::filesystem::path& file, std::string_view what)
		{
			std::error_code ec;
			if (std::filesystem::is_directory(file, ec)) {
				throw Error(fmt::format("{} {} is a folder", what, file.string()));
			}
		}

		// With the system's reason of the open or read that failed.
		[[noreturn]] void FailToRead(const std::filesystem::path& file, std::string_view what)
		{
			throw Error(fmt::format("cannot read {} {}: {}", what, file.string(), std::strerror(errno)));
		}

		// A bound in the largest unit that divides it.
		std::string SizeText(std::uint64_t bytes)
		{
			for (const auto& [shift, unit] : { std::pair{ 30, "GiB" }, std::pair{ 20, "MiB" }, std::pair{ 10, "KiB" } }) {
				if (bytes >= (std::uint64_t{ 1 } << shift) && bytes % (std::uint64_t{ 1 } << shift) == 0) {
					return fmt::format("{} {}", bytes >> shift, unit);
				}
			}
			return fmt::format("{} bytes", bytes);
		}

		void RefuseSize(std::uint64_t size, const std::filesystem::path& file, const FileKind& kind)
		{
			if (size > kind.most) {
				throw Error(fmt::format("{} {} is larger than {}", kind.what, file.string(), SizeText(kind.most)));
			}
		}

		// The rest of an open stream, up to the kind's bound; a read that fails
		// throws Error with the system's reason. (Read through a stream
		// iterator, it would throw the stream's own exception; through a
		// stream insertion, end the text early.)
		std::string ReadRest(std::istream& in, const std::filesystem::path& file, const FileKind& kind, bool isJson)
		{
			std::string text;
			std::array<char, kHeadBytes> block;
			do {
				in.read(block.data(), static_cast<std::streamsize>(block.size()));
				const auto got = static_cast<std::size_t>(in.gcount());
				// A device has no size to check first: it may never end.
				RefuseSize(text.size() + got, file, kind);
				text.append(block.data(), got);
				// The first block tells the parser enough to refuse it.
				if (isJson && text.size() == got && CannotBeginJson(text)) {
					return text;
				}
			} while (in);
			if (in.bad()) {
				FailToRead(file, kind.what);
			}
			return text;
		}

		// The bytes of a file, up to the bound of its kind, with the parser's
		// padding after them: every file a user names is read here. On POSIX
		// systems a regular file is mapped: its pages come from the system's
		// cache in one call, not copied page by page into fresh memory.
		class FileText
		{
		public:
			// `isJson`: text that cannot begin JSON is kept to its first block,
			// for the parser to refuse, and the rest is never read.
			FileText(const std::filesystem::path& file, const FileKind& kind, bool isJson)
			{
				errno = 0;
				platform::InputFile opened(file);
				if (!opened.is_open()) {
					FailToRead(file, kind.what);
				}
#if TARNWICK_MAPPED_FILES
				const int fd = opened.Descriptor();
				struct stat status{};
				if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
					RefuseSize(static_cast<std::uint64_t>(status.st_size), file, kind);
					if (isJson) {
						std::array<char, kHeadBytes> head;
						const auto got = ::pread(fd, head.data(), head.size(), 0);
						if (got > 0 && CannotBeginJson(std::string_view(head.data(), static_cast<std::size_t>(got)))) {
							read_ = simdjson::padded_string(head.data(), static_cast<std::size_t>(got));
							return;
						}
					}
					size_ = static_cast<std::size_t>(status.st_size);
					const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
					mapped_ = (size_ + simdjson::SIMDJSON_PADDING + page - 1) / page * page;
					// Zero pages for the padding, the file over their start.
					void* base = ::mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
					if (base != MAP_FAILED && ::mmap(base, size_, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED) {
						data_ = static_cast<const char*>(base);
						return;
					}
					if (base != MAP_FAILED) {
						::munmap(base, mapped_);
					}
				}
#endif
				std::istream in(&opened);
				// Straight into the padded buffer when the size is known and holds.
				std::error_code ec;
				const auto size = std::filesystem::file_size(file, ec);
				if (!ec) {
					RefuseSize(size, file, kind);
					read_ = simdjson::padded_string(static_cast<std::size_t>(size));
					const auto first = isJson ? std::min(read_.size(), kHeadBytes) : read_.size();
					in.read(read_.data(), static_cast<std::streamsize>(first));
					auto got = static_cast<std::size_t>(in.gcount());
					if (isJson && got > 0 && CannotBeginJson(std::string_view(read_.data(), got))) {
						read_ = simdjson::padded_string(read_.data(), got);
						return;
					}
					if (got == first) {
						in.read(read_.data() + got, static_cast<std::streamsize>(read_.size() - got));
						got += static_cast<std::size_t>(in.gcount());
					}
					if (got == read_.size() && in.peek() == std::char_traits<char>::eof()) {
						return;
					}
					in.clear();
					in.seekg(0);
				}
				read_ = simdjson::padded_string(ReadRest(in, file, kind, isJson));
			}

			FileText(const FileText&) = delete;
			FileText& operator=(const FileText&) = delete;

			~FileText()
			{
#if TARNWICK_MAPPED_FILES
				if (data_) {
					::munmap(const_cast<char*>(data_), mapped_);
				}
#endif
			}

			simdjson::padded_string_view View() const
			{
				return data_ ? simdjson::padded_string_view(data_, size_, mapped_) : simdjson::padded_string_view(read_);
			}

		private:
			const char* data_ = nullptr;
			std::size_t size_ = 0;
			std::size_t mapped_ = 0;
			simdjson::padded_string read_;
		};

		// ---- the dump ------------------------------------------------------------

		json PluginsJson()
		{
			json out = json::array();
			if (const auto* registry = RE::FormRegistryInstance()) {
				for (const auto* p : registry->files) {
					json plugin{ { "name", p->fileName } };
					if (p->IsLight()) {
						plugin["light"] = true;
					}
					if (p->compileIndex == RE::PluginFile::kNotLoaded) {
						plugin["loaded"] = false;
					}
					out.push_back(std::move(plugin));
				}
			}
			return out;
		}

		// A form as the dump writes it; null for a form of a type the file has no signature for.
		json FormJson(GameForm* form)
		{
			const char* signature = SignatureText(form->formType);
			if (!signature) {
				return nullptr;
			}
			json f = json::object();
			// Every key is added once: straight to the end, without a look for it first.
			auto& members = static_cast<json::object_t::Container&>(f.get_ref<json::object_t&>());
			members.emplace_back("type", signature);
			members.emplace_back("id", IdentifierOf(form));
			std::string editorID = RE::FormEditorIDText(form);
			if (editorID.empty()) {
				if (const char* provided = platform::ProviderEditorID(form->formID)) {
					editorID = provided;
				}
			}
			if (!editorID.empty()) {
				members.emplace_back("editorId", std::move(editorID));
			}
			// Written at their defaults too: a key left out would read as one
			// the form does not have, where the changes file compares them.
			members.emplace_back("deleted", form->IsDeleted());
			members.emplace_back("formFlags", form->formFlags & ~GameForm::kDeleted);
			json overrides = json::array();
			// A copy made at run time keeps the source files of the form it
			// copies, but no plugin defines or overrides it.
			if (!MadeAtRunTime(form)) {
				for (std::size_t i = 1; i < form->sourceFiles.size(); ++i) {
					overrides.push_back(form->sourceFiles[i]->fileName);
				}
			}
			members.emplace_back("overrides", std::move(overrides));
			if (const auto* fields = FieldsOf(form->formType)) {
				for (const auto& field : *fields) {
					try {
						members.emplace_back(field.name, field.write(*form));
					} catch (const NotFiniteFloat& e) {
						throw UnwritableValue(
							fmt::format("form {}: field {} holds {}, a number JSON cannot hold", IdentifierOf(form), field.name, e.value));
					}
				}
			}
			return f;
		}

		// Appends the JSON text with `spaces` more spaces after each line break,
		// as it stands nested in a larger text (line breaks in strings are escaped).
		void AppendIndented(std::string& out, std::string_view text, std::size_t spaces)
		{
			for (auto lineBreak = text.find('\n'); lineBreak != std::string_view::npos; lineBreak = text.find('\n')) {
				out.append(text.substr(0, lineBreak + 1));
				out.append(spaces, ' ');
				text.remove_prefix(lineBreak + 1);
			}
			out.append(text);
		}

		// The text of JsonText(Dump(), 2), written form by form: the whole
		// document is never held.
		void WriteDump(FileWriter& out)
		{
			constexpr std::size_t kBlock = 1 << 20;
			auto text2 = [](const json& value) { return JsonText(value, 2); };
			std::string text = "{\n  \"plugins\": ";
			AppendIndented(text, text2(PluginsJson()), 2);
			if (g_editorIDProvider) {
				text += ",\n  \"editorIdProvider\": true";
			}
			text += ",\n  \"forms\": ";
			bool first = true;
			for (auto* form : platform::AllForms()) {
				const auto f = FormJson(form);
				if (f.is_null()) {
					continue;
				}
				text += first ? "[\n    " : ",\n    ";
				first = false;
				AppendIndented(text, text2(f), 4);
				if (text.size() >= kBlock) {
					out.Write(text);
					text.clear();
				}
			}
			text += first ? "[]" : "\n  ]";
			text += "\n}\n";
			out.Write(text);
			out.Close();
		}
	}

	using namespace detail;

	RE::FormID FormIDOfIdentifier(std::string_view identifier)
	{
		detail::Context ctx;
		ctx.id = identifier;
		return detail::FormIDOf(identifier, ctx);
	}

	bool MadeAtRunTime(const RE::GameForm* form)
	{
		// A copy keeps the source files of the form it copies, but not its FormID.
		return form->sourceFiles.empty() || (form->formID >> 24) == 0xFF;
	}

	std::string IdentifierOf(const RE::GameForm* form)
	{
		const auto* file = RE::FormSourceFile(form, 0);
		if (!file || MadeAtRunTime(form)) {
			return fmt::format("{:08X}", form->formID);
		}
		const std::uint32_t local = file->IsLight() ? (form->formID & 0xFFF) : (form->formID & 0xFFFFFF);
		return fmt::format("{}|{:X}", file->fileName, local);
	}

	void Load(const json& document)
	{
		LoadText(document.dump());
	}

	void LoadFile(const std::filesystem::path& file, const FileKind& kind)
	{
		RefuseFolder(file, kind.what);
		const FileText text(file, kind, true);
		// Not kept past the load: its buffers are as large as the text, and
		// the host's peak memory is measured against the game data alone.
		ondemand::parser parser;
		LoadPadded(text.View(), file.string(), parser);
	}

	void LoadText(std::string_view text)
	{
		TextLoader().Load(text);
	}

	struct TextLoader::Buffers
	{
		ondemand::parser parser;
		std::string padded;
	};

	TextLoader::TextLoader() :
		buffers_(std::make_unique<Buffers>())
	{}

	TextLoader::~TextLoader() = default;

	void TextLoader::Load(std::string_view text)
	{
		auto& padded = buffers_->padded;
		padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
		padded.assign(text);
		LoadPadded(simdjson::padded_string_view(padded.data(), padded.size(), padded.capacity()), {}, buffers_->parser);
	}

	json Dump()
	{
		json out;
		out["plugins"] = PluginsJson();
		if (g_editorIDProvider) {
			out["editorIdProvider"] = true;
		}
		out["forms"] = json::array();
		for (auto* form : platform::AllForms()) {
			if (auto f = FormJson(form); !f.is_null()) {
				out["forms"].push_back(std::move(f));
			}
		}
		return out;
	}

	void SetFields(std::string_view identifier, std::string_view fields)
	{
		detail::Context ctx;
		ctx.id = identifier;
		auto* form = RE::FindFormByFormID(detail::FormIDOf(identifier, ctx));
		if (!form) {
			throw Error(fmt::format("{}: no such form in the game", ctx.where()));
		}
		const simdjson::padded_string padded(fields);
		ondemand::parser parser;
		ondemand::document document;
		ondemand::value root;
		std::string_view field;
		try {
			if (const auto error = parser.iterate(padded).get(document)) {
				throw SyntaxError{ error };
			}
			const auto error = document.get_value().get(root);
			if (error && error != simdjson::SCALAR_DOCUMENT_AS_VALUE) {
				throw SyntaxError{ error };
			}
			Value object(root);
			if (error || object.kind() != Value::Kind::Object) {
				throw Error(fmt::format("{}: the fields to set must be an object", ctx.where()));
			}
			std::vector<bool> seen;
			ReadTypeFields(object, *form, ctx, CommonKeys::Refuse, seen, field);
		} catch (const SyntaxError& e) {
			ThrowIfOutOfMemory(e.code);
			throw Error(fmt::format("{}: {}not valid JSON: {}", ctx.where(), field.empty() ? std::string() : fmt::format("field {}: ", field),
				simdjson::error_message(e.code)));
		}
	}

	std::string JsonText(const json& value, int indent)
	{
		return value.dump(indent, ' ', false, json::error_handler_t::replace);
	}

	FileWriter::FileWriter(const platform::OutputPlace& place, const std::filesystem::path& file) :
		file_(file), out_(place)
	{
		Check(!out_.Error());
	}

	void FileWriter::Write(std::string_view text)
	{
		Check(out_.Write(text.data(), text.size()));
	}

	void FileWriter::Close()
	{
		Check(out_.Finish());
	}

	void FileWriter::Commit()
	{
		gamedata::Commit({ this });
	}

	void FileWriter::Check(bool written)
	{
		if (!written) {
			throw Error(fmt::format("cannot write {}: {}", file_.string(), out_.Error().message()));
		}
	}

	void Commit(std::initializer_list<FileWriter*> files, bool last)
	{
		std::vector<platform::OutputFile*> outputs;
		for (auto* file : files) {
			outputs.push_back(file ? &file->out_ : nullptr);
		}
		const auto* failed = platform::OutputFile::CommitAll(outputs, last);
		std::string kept;
		for (auto* file : files) {
			// A file already in place whose replaced file could not go back:
			// the user must hear where that file waits.
			if (const auto aside = file ? file->out_.KeptAside() : std::filesystem::path(); !aside.empty()) {
				kept += fmt::format("; {} could not be put back: the file that stood there is {}", file->file_.string(), aside.string());
			}
		}
		if (failed) {
			const auto at = std::find(outputs.begin(), outputs.end(), failed) - outputs.begin();
			// The file it would replace was to be kept aside, to go back should a later file fail.
			const auto* cannot = failed->NotLinkedAside() ? "cannot keep the file at {} aside by a link: {}{}" : "cannot write {}: {}{}";
			throw Error(fmt::format(fmt::runtime(cannot), files.begin()[at]->file_.string(), failed->Error().message(), kept));
		}
	}

	void WriteDump(FileWriter& out)
	{
		detail::WriteDump(out);
	}

	void DumpFile(const std::filesystem::path& file)
	{
		FileWriter out(platform::OutputPlace(file, platform::OutputWay::Replaced), file);
		gamedata::WriteDump(out);
		out.Commit();
	}

	std::string ReadFile(const std::filesystem::path& file, const FileKind& kind)
	{
		RefuseFolder(file, kind.what);
		const FileText text(file, kind, false);
		return std::string(std::string_view(text.View()));
	}
}
