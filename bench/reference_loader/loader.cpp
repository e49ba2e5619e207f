// REFERENCE ONLY, not used by the host: the game-data loader as the host had
// it before it read the file straight into forms (an nlohmann-json document of
// the whole file, then the forms built from it through the field tables). Kept
// unchanged but for its namespace and the dump it had, as the reference of the
// loader's figures in bench/loader_bench.cpp.
#include "reference_loader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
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
#include <unordered_map>

#include <fmt/format.h>

#include "RE/Actors.h"
#include "RE/Forms.h"
#include "fields.h"
#include "platform/game.h"

namespace reference_loader
{
	namespace detail
	{

		// ---- signatures ------------------------------------------------------

		struct Signature
		{
			// The match is exact and case-sensitive, and the text is a literal that lives as long
			// as the program, so string views of it stay valid.
			const char* text;
			FormType type;
		};

		// One table serves both directions: SignatureOf goes from text to row and SignatureText
		// from type to text. Keep both columns free of repeats, since a second row with the same
		// text or the same type would never be found.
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
			// Built once, on the first call. The keys view the literals and the values point into
			// kSignatures, both of static storage, so nothing here can dangle.
			static const auto byText = [] {
				std::unordered_map<std::string_view, const Signature*> out;
				for (const auto& s : kSignatures) {
					out.emplace(s.text, &s);
				}
				return out;
			}();
			// "WEAP" finds its row, while "weap" or "WEAP " gives null, which Load reports as an
			// unknown form type.
			const auto found = byText.find(text);
			return found == byText.end() ? nullptr : found->second;
		}

		const char* SignatureText(FormType type)
		{
			// A plain scan in table order; a type without a row gives null, so callers have to
			// test the result.
			for (const auto& s : kSignatures) {
				if (s.type == type) {
					return s.text;
				}
			}
			return nullptr;
		}

		// ---- identifiers -----------------------------------------------------

		// Plugin.esp|1A2B to a FormID of a loaded plugin.
		RE::FormID FormIDOf(const std::string& identifier, const Context& ctx)
		{
			// The first bar splits the text: "Plugin.esp|1A2B" gives the plugin "Plugin.esp" and
			// the digits "1A2B".
			const auto bar = identifier.find('|');
			if (bar == std::string::npos) {
				throw Error(fmt::format("{}: '{}' is not a Plugin.esp|1A2B identifier", ctx.where(), identifier));
			}
			const std::string plugin = identifier.substr(0, bar);
			const std::string hex = identifier.substr(bar + 1);
			std::uint32_t local = 0;
			// from_chars takes no sign or 0x prefix here and stops at the first character that is
			// no hexadecimal digit. Comparing end with the end of the text is therefore what
			// rejects "12G4", or "0x12", which would otherwise read as 0. More than 32 bits of
			// value comes back as an error in ec.
			const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), local, 16);
			if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size()) {
				throw Error(fmt::format("{}: '{}' has no hexadecimal local ID", ctx.where(), identifier));
			}
			// Finds only plugins already added, which is why Load goes through the plugin list
			// before the first form.
			const auto* file = platform::FindPlugin(plugin);
			if (!file) {
				throw Error(fmt::format("{}: plugin {} is not listed", ctx.where(), plugin));
			}
			// A listed plugin that is not loaded carries a marker instead of an index, so no
			// FormID can be composed from it.
			if (file->compileIndex == RE::PluginFile::kNotLoaded) {
				throw Error(fmt::format("{}: plugin {} is not loaded", ctx.where(), plugin));
			}
			// Light plugins share the top byte 0xFE and have 12 bits for the local ID; a larger
			// one would spill into the bits of the plugin's own index.
			if (file->IsLight()) {
				if (local > 0xFFF) {
					throw Error(fmt::format("{}: local ID {} is beyond 0xFFF of a light plugin", ctx.where(), hex));
				}
				// The shift binds tighter than the bars: light index 2 with local ID 0x801 gives
				// 0xFE000000 | 0x2000 | 0x801 = 0xFE002801.
				return 0xFE000000U | static_cast<std::uint32_t>(file->smallFileCompileIndex) << 12 | local;
			}
			if (local > 0xFFFFFF) {
				throw Error(fmt::format("{}: local ID {} is beyond 0xFFFFFF", ctx.where(), hex));
			}
			// Index 5 with local ID 0x1A2B gives 0x05001A2B. The cast makes the shift unsigned, so
			// an index of 0x80 or more does not run into a sign bit.
			return static_cast<std::uint32_t>(file->compileIndex) << 24 | local;
		}

		struct TypeFields
		{
			// Owns the fields. Once byName is filled this vector must not grow or be reassigned,
			// because byName points at its elements.
			std::vector<Field> inOrder;
			std::unordered_map<std::string_view, const Field*> byName;
		};

		std::map<FormType, TypeFields>& Registry()
		{
			// A local static, because the field tables are registered from initialisers of
			// namespace-scope constants in several source files, whose order is not fixed. The
			// first caller creates the map, whichever file that is.
			static std::map<FormType, TypeFields> registry;
			return registry;
		}

		void RegisterFields(FormType type, std::vector<Field> fields)
		{
			// Creates the entry on a type's first registration. A second registration for the same
			// type replaces the whole table and does not merge with it.
			auto& entry = Registry()[type];
			// The fields go to their final place before the loop takes their addresses.
			entry.inOrder = std::move(fields);
			entry.byName.clear();
			for (const auto& field : entry.inOrder) {
				// When two fields share a name, the lookup ends up with the later one, though both
				// stay in inOrder.
				entry.byName.insert_or_assign(field.name, &field);
			}
		}

		// A type's field of that name; null when it has none.
		const Field* FieldNamed(FormType type, std::string_view name)
		{
			// Uses find at both levels, so asking for a type never adds an empty entry. Null
			// covers a type with no table as well as a name the table lacks.
			const auto& registry = Registry();
			const auto type_ = registry.find(type);
			if (type_ == registry.end()) {
				return nullptr;
			}
			const auto field = type_->second.byName.find(name);
			return field == type_->second.byName.end() ? nullptr : field->second;
		}

		std::string Context::where() const
		{
			// Has to cope with a form that is not checked yet, as Load uses it in the very errors
			// about a missing or bad id. Anything but an object with a text id falls through to
			// the general wording.
			if (form && form->is_object()) {
				if (const auto id = form->find("id"); id != form->end() && id->is_string()) {
					return fmt::format("form {}", id->get<std::string>());
				}
			}
			return "a form";
		}

		bool g_editorIDProvider = false;

		// The first pass of Load deals with these keys, and the second skips them. A field
		// registered under one of these names would never be read, and a common key missing here
		// would be refused as unknown.
		const std::set<std::string> kCommonKeys{ "type", "id", "editorId", "deleted", "formFlags", "overrides" };
	}

	using namespace detail;

	// The stages depend on each other: plugins come before forms because FormIDOf needs their
	// indexes, and all forms exist before any field is read. An error throws from the middle, and
	// nothing built up to then is undone here.
	void Load(const json& document)
	{
		if (!document.is_object()) {
			throw Error("the game data must be a JSON object with plugins and forms");
		}
		// Refusing unknown keys turns a misspelt "forms" into an error instead of a game without
		// forms.
		for (const auto& [key, value] : document.items()) {
			if (key != "plugins" && key != "forms" && key != "editorIdProvider") {
				throw Error(fmt::format("unknown top-level field '{}'", key));
			}
		}
		platform::MakeRegistry();

		// Members are looked at where they stand: the document can be large.
		const json noItems = json::array();
		// A missing list reads as the empty noItems, so both lists are optional. The explicit
		// return type keeps the result a reference; without it each call would copy the whole
		// list.
		auto member = [&document, &noItems](const char* key) -> const json& {
			const auto found = document.find(key);
			return found == document.end() ? noItems : *found;
		};
		const json& plugins = member("plugins");
		if (!plugins.is_array()) {
			throw Error("plugins must be a list");
		}
		for (const auto& p : plugins) {
			// For an entry that is no object, end() is only a placeholder: the test below checks
			// is_object first and never dereferences it.
			const auto nameValue = p.is_object() ? p.find("name") : p.end();
			if (!p.is_object() || nameValue == p.end() || !nameValue->is_string() || nameValue->get_ref<const std::string&>().empty()) {
				throw Error("every plugin needs a name");
			}
			const auto& name = nameValue->get_ref<const std::string&>();
			for (const auto& [key, value] : p.items()) {
				// The name was checked above, so the boolean test is for the other two. After it,
				// the value() calls below cannot meet a wrong type.
				if ((key != "name" && key != "light" && key != "loaded") || (key != "name" && !value.is_boolean())) {
					throw Error(fmt::format("plugin {}: unknown or bad field '{}'", name, key));
				}
			}
			if (platform::FindPlugin(name)) {
				throw Error(fmt::format("plugin {} is listed twice", name));
			}
			// A plugin that gives only its name is a full plugin and loaded.
			if (!platform::AddPlugin(name, p.value("light", false), p.value("loaded", true))) {
				throw Error(fmt::format("plugin {}: too many plugins loaded", name));
			}
		}

		// A value that is no boolean makes the JSON library throw its own exception, which
		// LoadFile and LoadText turn into Error.
		g_editorIDProvider = document.value("editorIdProvider", false);
		if (g_editorIDProvider) {
			platform::LoadEditorIDProviderModule();
		}

		const json& forms = member("forms");
		if (!forms.is_array()) {
			throw Error("forms must be a list");
		}
		// First every form, so that references may point forward.
		std::vector<std::pair<GameForm*, const json*>> made;
		// The pairs point into the document, which stays unchanged until Load returns, so no
		// form's JSON is copied.
		made.reserve(forms.size());
		for (const auto& f : forms) {
			const Context ctx{ &f };
			const auto typeValue = f.is_object() ? f.find("type") : f.end();
			const auto idValue = f.is_object() ? f.find("id") : f.end();
			if (!f.is_object() || typeValue == f.end() || !typeValue->is_string() || idValue == f.end() || !idValue->is_string()) {
				throw Error(fmt::format("{}: every form needs a type and an id", ctx.where()));
			}
			const auto& type = typeValue->get_ref<const std::string&>();
			const auto& identifier = idValue->get_ref<const std::string&>();
			const auto* signature = SignatureOf(type);
			if (!signature) {
				throw Error(fmt::format("{}: unknown form type '{}'", ctx.where(), type));
			}
			const auto id = FormIDOf(identifier, ctx);
			auto form = platform::MakeForm(signature->type);
			form->formID = id;
			// The form's own plugin comes first and the overrides follow in the order given. The
			// lookup cannot fail here, since FormIDOf has already found the same plugin.
			form->sourceFiles.push_back(platform::FindPlugin(identifier.substr(0, identifier.find('|'))));
			if (const auto overrides = f.find("overrides"); overrides != f.end()) {
				if (!overrides->is_array()) {
					throw Error(fmt::format("{}: overrides must be a list of plugin names", ctx.where()));
				}
				for (const auto& o : *overrides) {
					// An entry that is no text and a name that is not listed both end as null and
					// share one error; dump() can print either.
					auto* file = o.is_string() ? platform::FindPlugin(o.get_ref<const std::string&>()) : nullptr;
					if (!file) {
						throw Error(fmt::format("{}: override plugin {} is not listed", ctx.where(), o.dump()));
					}
					form->sourceFiles.push_back(file);
				}
			}
			if (const auto flags = f.find("formFlags"); flags != f.end()) {
				form->formFlags = Integer<std::uint32_t>(*flags, ctx, "formFlags");
			}
			// Comes after formFlags, whose assignment would wipe the bit. "deleted": false leaves
			// the flags alone, even if formFlags already has the deleted bit.
			if (const auto deletedValue = f.find("deleted"); deletedValue != f.end()) {
				bool deleted = false;
				ReadValue(deleted, *deletedValue, ctx, "deleted");
				if (deleted) {
					form->formFlags |= GameForm::kDeleted;
				}
			}
			// Only remembered here, as the ID is set on the form once it has been added. The
			// pointer leads into the document, and null means none was given.
			const std::string* editorID = nullptr;
			if (const auto editorIDValue = f.find("editorId"); editorIDValue != f.end()) {
				if (!editorIDValue->is_string()) {
					throw Error(fmt::format("{}: editorId must be a text", ctx.where()));
				}
				editorID = &editorIDValue->get_ref<const std::string&>();
			}
			// Ownership leaves form here, so the code below uses raw. The clash is found by
			// number, not by text: "Plugin.esp|1" and "Plugin.esp|0001" are the same FormID.
			auto* raw = platform::AddForm(std::move(form));
			if (!raw) {
				throw Error(fmt::format("{}: FormID {:08X} is given twice", ctx.where(), id));
			}
			// An empty text counts as no editor ID. Types that do not keep one on the form have it
			// recorded with the provider under their FormID.
			if (editorID && !editorID->empty()) {
				if (RE::FormTypeKeepsEditorID(raw->formType)) {
					RE::FormSetEditorID(raw, *editorID);
				} else {
					platform::SetProviderEditorID(raw->formID, *editorID);
				}
			}
			made.emplace_back(raw, &f);
		}
		// Second pass: every form now exists, so a field may refer to one that stands later in the
		// document.
		for (auto& [form, f] : made) {
			const Context ctx{ f };
			for (const auto& [key, value] : f->items()) {
				if (kCommonKeys.contains(key)) {
					continue;
				}
				const Field* field = FieldNamed(form->formType, key);
				if (!field) {
					// Indexing a const document needs the key to be there; the first pass made
					// sure of "type".
					throw Error(fmt::format("{}: unknown field '{}' for type {}", ctx.where(), key, (*f)["type"].get<std::string>()));
				}
				field->read(*form, value, ctx);
			}
		}
	}

	void LoadFile(const std::filesystem::path& file)
	{
		// With an error code, a path that does not exist gives false instead of an exception, and
		// the failed open below reports it.
		std::error_code ec;
		if (std::filesystem::is_directory(file, ec)) {
			throw Error(fmt::format("the game data file {} is a folder", file.string()));
		}
		// Binary mode hands the bytes to the parser without any newline translation.
		std::ifstream in(file, std::ios::binary);
		if (!in) {
			throw Error(fmt::format("cannot read the game data file {}: {}", file.string(), std::strerror(errno)));
		}
		std::stringstream text;
		// An empty file leaves the text empty, which the parser then refuses as invalid.
		text << in.rdbuf();
		// Covers Load as well as the parse, so the library's type errors also gain the file name.
		// Load's own Error is no json::exception and passes through unchanged.
		try {
			Load(json::parse(text.str()));
		} catch (const json::exception& e) {
			throw Error(fmt::format("{}: not valid JSON: {}", file.string(), e.what()));
		}
	}

	void LoadText(std::string_view text)
	{
		// Same handling as in LoadFile, without a file name to report.
		try {
			Load(json::parse(text));
		} catch (const json::exception& e) {
			throw Error(fmt::format("not valid JSON: {}", e.what()));
		}
	}
}
