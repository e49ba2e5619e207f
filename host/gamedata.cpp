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
#include "gamedata_fields.h"
#include "platform/game.h"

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

		std::map<FormType, std::vector<Field>>& Registry()
		{
			static std::map<FormType, std::vector<Field>> registry;
			return registry;
		}

		void RegisterFields(FormType type, std::vector<Field> fields)
		{
			Registry()[type] = std::move(fields);
		}

		const std::vector<Field>* FieldsOf(FormType type)
		{
			const auto& registry = Registry();
			auto it = registry.find(type);
			return it == registry.end() ? nullptr : &it->second;
		}

		bool g_editorIDProvider = false;

		const std::set<std::string> kCommonKeys{ "type", "id", "editorId", "deleted", "formFlags", "overrides" };
	}

	using namespace detail;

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
