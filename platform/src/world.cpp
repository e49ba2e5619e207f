// The game's forms, plugins and registry.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "RE/Actors.h"
#include "RE/AttackData.h"
#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "RE/Items.h"
#include "internal.h"
#include "platform/game.h"

namespace
{
	using RE::FormID;
	using RE::FormType;
	using RE::GameForm;

	// IDs with top byte 0xFF below this value, 0xFF000000 to 0xFF0007FF, still count as run-time
	// IDs for IsRuntimeID, but TakeRuntimeID does not start from them and runtimeIDsHeld leaves
	// them out.
	constexpr FormID kFirstRuntimeID = 0xFF000800;
	constexpr FormID kLastRuntimeID = 0xFFFFFFFF;

	// Ownership is split from look-up: plugins, forms and attackDataMaps own their objects, while
	// byID, byEditorID and the registry's arrays hold plain pointers into them. An owned form may
	// therefore only be freed once these indexes have let go of it, as ResetWorld does.
	struct World
	{
		std::shared_mutex lock;
		// Null until MakeRegistry first runs, and null again after ResetWorld.
		std::unique_ptr<RE::FormRegistry> registry;
		std::vector<std::unique_ptr<RE::PluginFile>> plugins;
		std::vector<std::unique_ptr<GameForm>> forms;
		std::unordered_map<FormID, GameForm*> byID;
		std::unordered_map<std::string, GameForm*> byEditorID;  // key lower-cased
		// Keyed by FormID alone, so an entry needs no form to exist.
		std::unordered_map<FormID, std::string> providerEditorIDs;
		// Deleted forms stay allocated until the reset: other threads may hold them.
		std::unordered_set<const GameForm*> deleted;
		std::vector<std::unique_ptr<RE::BGSAttackDataMap>> attackDataMaps;
		// While false, FindFormByEditorID finds nothing, though names are still recorded in
		// byEditorID and show up once it is true again.
		bool editorIDMapReady = true;
		FormID nextRuntimeID = kFirstRuntimeID;
		FormID lastRuntimeID = kLastRuntimeID;
		// Run-time FormIDs of the range that forms hold: when all are held,
		// no form can be made.
		std::uint64_t runtimeIDsHeld = 0;
	};

	World& TheWorld()
	{
		// Allocated once and not freed at exit, so threads or static destructors that run late
		// still find a live world and lock.
		static auto* world = new World;
		return *world;
	}

	// Type codes as ToCode gives them. A form of another type has its editor ID neither stored by
	// FormSetEditorID nor indexed by Register, and FormEditorIDText reads it as empty.
	constexpr std::array kEditorIDTypes{ 4, 5, 6, 8, 9, 12, 14, 15, 19, 59, 60, 71, 72, 73, 75, 77, 78, 83, 90, 98, 106, 107, 109, 112, 113, 114, 128 };

	bool IsRuntimeID(FormID id)
	{
		// Tests the top byte only: 0xFF000123 passes here but fails InRuntimeRange, which starts
		// at 0xFF000800.
		return (id >> 24) == 0xFF;
	}

	// Caller holds the world's lock.
	bool InRuntimeRange(const World& world, FormID id)
	{
		return id >= kFirstRuntimeID && id <= world.lastRuntimeID;
	}

	// The run-time FormID after `id`; past the last one, the first again.
	FormID RuntimeIDAfter(const World& world, FormID id)
	{
		// Testing against the last ID before adding also keeps 0xFFFFFFFF + 1 from wrapping to 0,
		// the value that TakeRuntimeID uses for "none left".
		return id >= world.lastRuntimeID ? kFirstRuntimeID : id + 1;
	}

	// Caller holds the world's write lock: the next run-time FormID that no
	// form holds (the game data may hold forms made in an earlier run); 0
	// when forms hold every one.
	FormID TakeRuntimeID(World& world)
	{
		// The difference is one less than the number of IDs in the range, hence > and not >=. With
		// a last ID of 0xFF000801 the difference is 1 and there are two IDs: one held still
		// passes, two held returns 0. Without this test the loop below would never end on a full
		// range.
		if (world.runtimeIDsHeld > world.lastRuntimeID - kFirstRuntimeID) {
			return 0;
		}
		for (;;) {
			const FormID id = world.nextRuntimeID;
			world.nextRuntimeID = RuntimeIDAfter(world, id);
			if (!world.byID.contains(id)) {
				// The ID is counted before byID knows it, so the caller must enter the form in
				// byID under the same lock; otherwise the count and the map drift apart.
				++world.runtimeIDsHeld;
				return id;
			}
		}
	}

	// Caller holds the world's write lock.
	void Register(World& world, GameForm* form)
	{
		world.byID[form->formID] = form;
		// The registry keeps one array per type code below Max; a form with a higher code is still
		// found by FormID but stands in no array.
		if (world.registry && RE::ToCode(form->formType) < RE::ToCode(FormType::Max)) {
			world.registry->formArrays[RE::ToCode(form->formType)].push_back(form);
		}
		// A later form with the same editor ID, compared without letter case, takes over the
		// entry.
		if (RE::FormTypeKeepsEditorID(form->formType) && !form->editorID.empty()) {
			world.byEditorID[platform::internal::LowerCopy(form->editorID.view())] = form;
		}
	}
}

namespace RE
{
	GameForm::~GameForm() = default;
	GenericForm::~GenericForm() = default;

	FormRegistry::~FormRegistry() = default;

	FormRegistry* FormRegistryInstance() noexcept
	{
		return TheWorld().registry.get();
	}

	BSTArray<GameForm*>& FormRegistryFormsOfType(FormRegistry& registry, FormType type) noexcept
	{
		// The function returns a reference, so an unknown type needs an array that outlives the
		// call; all such calls share this one.
		static BSTArray<GameForm*> none;
		auto code = ToCode(type);
		return code < ToCode(FormType::Max) ? registry.formArrays[code] : none;
	}

	// The lock covers the look-up only. The returned pointer stays valid afterwards because
	// DeleteForm keeps the form allocated until ResetWorld.
	GameForm* FindFormByFormID(FormID id) noexcept
	{
		auto& world = TheWorld();
		std::shared_lock guard(world.lock);
		auto it = world.byID.find(id);
		return it == world.byID.end() ? nullptr : it->second;
	}

	GameForm* FindFormByEditorID(std::string_view editorID) noexcept
	{
		auto& world = TheWorld();
		std::shared_lock guard(world.lock);
		if (!world.editorIDMapReady || editorID.empty()) {
			return nullptr;
		}
		auto it = world.byEditorID.find(platform::internal::LowerCopy(editorID));
		return it == world.byEditorID.end() ? nullptr : it->second;
	}

	bool FormTypeKeepsEditorID(FormType type) noexcept
	{
		return std::find(kEditorIDTypes.begin(), kEditorIDTypes.end(), ToCode(type)) != kEditorIDTypes.end();
	}

	const char* FormEditorIDText(const GameForm* form) noexcept
	{
		return form && FormTypeKeepsEditorID(form->formType) ? form->editorID.c_str() : "";
	}

	void FormSetEditorID(GameForm* form, std::string_view editorID)
	{
		if (!form || !FormTypeKeepsEditorID(form->formType)) {
			return;
		}
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		form->editorID = editorID;
		// An empty name gets no entry, in line with FindFormByEditorID, which answers null for
		// one.
		if (!editorID.empty()) {
			world.byEditorID[platform::internal::LowerCopy(editorID)] = form;
		}
	}

	PluginFile* FormSourceFile(const GameForm* form, int index) noexcept
	{
		if (!form || form->sourceFiles.empty()) {
			return nullptr;
		}
		// A negative index means the last file. With three source files, -1 gives the third, 0 the
		// first, and 3 gives null.
		if (index < 0) {
			return form->sourceFiles.back();
		}
		return static_cast<std::size_t>(index) < form->sourceFiles.size() ? form->sourceFiles[static_cast<std::size_t>(index)] : nullptr;
	}

	const char* FormDisplayName(const GameForm* form) noexcept
	{
		if (!form) {
			return "";
		}
		auto* name = const_cast<GameForm*>(form)->GetFullName();
		return name ? name->fullName.c_str() : "";
	}

	GameForm* CreateFormOfType(FormType type)
	{
		// Made before the lock is taken: a maker from RegisterFormType may itself look up forms,
		// and the world's lock cannot be taken twice by one thread.
		auto form = platform::MakeForm(type);
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		form->formID = TakeRuntimeID(world);
		// No ID is left; the new form is freed on return and the world is unchanged.
		if (form->formID == 0) {
			return nullptr;
		}
		auto* raw = form.get();
		world.forms.push_back(std::move(form));
		// Created forms are found by FormID but stand in no type array.
		world.byID[raw->formID] = raw;
		return raw;
	}
}

namespace platform
{
	RE::FormRegistry& MakeRegistry()
	{
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		if (!world.registry) {
			world.registry = std::make_unique<RE::FormRegistry>();
		}
		return *world.registry;
	}

	RE::PluginFile* AddPlugin(const std::string& fileName, bool light, bool loaded)
	{
		// Called before the lock below, since MakeRegistry takes the same non-recursive lock
		// itself.
		auto& registry = MakeRegistry();
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		auto plugin = std::make_unique<RE::PluginFile>();
		plugin->fileName = fileName;
		plugin->recordFlags = light ? RE::PluginFile::kLightFlag : 0;
		if (loaded) {
			if (light) {
				// Light plugins are numbered 0 to 0xFFF, so the 4097th loaded one is refused
				// before anything is recorded.
				if (registry.loadedLight.size() >= 0x1000) {
					return nullptr;
				}
				plugin->compileIndex = RE::PluginFile::kLightCompileIndex;
				plugin->smallFileCompileIndex = static_cast<std::uint16_t>(registry.loadedLight.size());
				registry.loadedLight.push_back(plugin.get());
			} else {
				// Regular indexes stop short of kLightCompileIndex, the value that every loaded
				// light plugin shares, so the two kinds cannot be confused.
				if (registry.loadedRegular.size() >= RE::PluginFile::kLightCompileIndex) {
					return nullptr;
				}
				plugin->compileIndex = static_cast<std::uint8_t>(registry.loadedRegular.size());
				registry.loadedRegular.push_back(plugin.get());
			}
		}
		// Plugins that are not loaded are listed here too, but take no compile index.
		registry.files.push_back(plugin.get());
		world.plugins.push_back(std::move(plugin));
		return world.plugins.back().get();
	}

	RE::PluginFile* FindPlugin(std::string_view fileName) noexcept
	{
		auto& world = TheWorld();
		std::shared_lock guard(world.lock);
		// Searched in the order of adding, loaded or not; of two plugins with the same name the
		// first is returned.
		for (auto& p : world.plugins) {
			if (internal::EqualsNoCase(p->fileName, fileName)) {
				return p.get();
			}
		}
		return nullptr;
	}

	namespace
	{
		std::map<FormType, FormMaker>& Makers()
		{
			// Built on first use, so a type can be registered during static initialisation in any
			// order. ResetWorld leaves these makers in place.
			static std::map<FormType, FormMaker> makers;
			return makers;
		}
	}

	void RegisterFormType(FormType type, FormMaker make)
	{
		Makers()[type] = make;
	}

	std::unique_ptr<GameForm> MakeForm(FormType type)
	{
		// A registered maker comes before the built-in classes below and can replace them.
		if (const auto it = Makers().find(type); it != Makers().end()) {
			return it->second();
		}
		switch (type) {
		case FormType::Keyword:
			return std::make_unique<RE::BGSKeyword>();
		case FormType::TextureSet:
			return std::make_unique<RE::BGSTextureSet>();
		case FormType::Static:
			return std::make_unique<RE::TESObjectSTAT>();
		case FormType::SoundRecord:
			return std::make_unique<RE::BGSSoundDescriptorForm>();
		case FormType::Explosion:
			return std::make_unique<RE::BGSExplosion>();
		case FormType::ImpactDataSet:
			return std::make_unique<RE::BGSImpactDataSet>();
		case FormType::MaterialType:
			return std::make_unique<RE::BGSMaterialType>();
		case FormType::EquipSlot:
			return std::make_unique<RE::BGSEquipSlot>();
		case FormType::Enchantment:
			return std::make_unique<RE::EnchantmentItem>();
		case FormType::Projectile:
			return std::make_unique<RE::BGSProjectile>();
		case FormType::Ammo:
			return std::make_unique<RE::TESAmmo>();
		case FormType::FormList:
			return std::make_unique<RE::BGSListForm>();
		case FormType::Class:
			return std::make_unique<RE::TESClass>();
		case FormType::Faction:
			return std::make_unique<RE::TESFaction>();
		case FormType::HeadPart:
			return std::make_unique<RE::BGSHeadPart>();
		case FormType::Spell:
			return std::make_unique<RE::SpellItem>();
		case FormType::LeveledItem:
			return std::make_unique<RE::TESLevItem>();
		case FormType::CombatStyle:
			return std::make_unique<RE::TESCombatStyle>();
		case FormType::LeveledSpell:
			return std::make_unique<RE::TESLevSpell>();
		case FormType::Perk:
			return std::make_unique<RE::BGSPerk>();
		case FormType::VoiceType:
			return std::make_unique<RE::BGSVoiceType>();
		case FormType::Shout:
			return std::make_unique<RE::TESShout>();
		case FormType::Outfit:
			return std::make_unique<RE::BGSOutfit>();
		case FormType::ColorForm:
			return std::make_unique<RE::BGSColorForm>();
		case FormType::MagicEffect:
			return std::make_unique<RE::EffectSetting>();
		case FormType::Race:
			return std::make_unique<RE::TESRace>();
		case FormType::NPC:
			return std::make_unique<RE::TESNPC>();
		case FormType::LeveledNPC:
			return std::make_unique<RE::TESLevCharacter>();
		case FormType::EncounterZone:
			return std::make_unique<RE::BGSEncounterZone>();
		case FormType::Reference:
			return std::make_unique<RE::TESObjectREFR>();
		case FormType::ActorCharacter:
			return std::make_unique<RE::Character>();
		case FormType::Book:
			return std::make_unique<RE::TESObjectBOOK>();
		case FormType::Misc:
			return std::make_unique<RE::TESObjectMISC>();
		case FormType::SoulGem:
			return std::make_unique<RE::TESSoulGem>();
		case FormType::Scroll:
			return std::make_unique<RE::ScrollItem>();
		case FormType::Activator:
		case FormType::TalkingActivator:
		case FormType::Apparatus:
		case FormType::Flora:
		case FormType::Furniture:
		case FormType::KeyMaster:
			// One class serves several types here, so the form has to be told which one it is.
			return std::make_unique<RE::KeywordForm>(type);
		default:
			return std::make_unique<RE::GenericForm>(type);
		}
	}

	GameForm* AddForm(std::unique_ptr<GameForm> form)
	{
		// Without a registry, Register would skip the type array. It must also come before the
		// lock, which MakeRegistry takes itself.
		MakeRegistry();
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		// A null form or a FormID already in use is refused, and the rejected form is freed with
		// the parameter.
		if (!form || world.byID.contains(form->formID)) {
			return nullptr;
		}
		auto* raw = form.get();
		world.forms.push_back(std::move(form));
		if (IsRuntimeID(raw->formID)) {
			// Made in an earlier run: registered as CreateFormOfType made it,
			// and no form made in this run takes its FormID.
			world.byID[raw->formID] = raw;
			if (InRuntimeRange(world, raw->formID)) {
				++world.runtimeIDsHeld;
			}
			// Moves the next ID past the loaded one: with next at 0xFF000800, adding 0xFF000A00
			// makes it 0xFF000A01. A loaded ID below next needs no move, as TakeRuntimeID skips
			// IDs found in byID.
			if (raw->formID >= world.nextRuntimeID) {
				world.nextRuntimeID = RuntimeIDAfter(world, raw->formID);
			}
		} else {
			Register(world, raw);
		}
		return raw;
	}

	std::vector<GameForm*> AllForms()
	{
		auto& world = TheWorld();
		std::shared_lock guard(world.lock);
		std::vector<GameForm*> out;
		out.reserve(world.forms.size());
		for (auto& f : world.forms) {
			if (!world.deleted.contains(f.get())) {
				out.push_back(f.get());
			}
		}
		return out;
	}

	// The form is unlinked under the lock, but the reference clean-up and the event come after its
	// release, so an event sink can call look-ups without a deadlock. By then the FormID finds
	// nothing, while the form itself is still allocated.
	bool DeleteForm(RE::FormID id, bool sendEvent)
	{
		auto& world = TheWorld();
		GameForm* form = nullptr;
		{
			std::unique_lock guard(world.lock);
			const auto it = world.byID.find(id);
			if (it == world.byID.end()) {
				return false;
			}
			form = it->second;
			world.byID.erase(it);
			// The freed ID can be given out again once nextRuntimeID has come round to it.
			if (InRuntimeRange(world, id)) {
				--world.runtimeIDsHeld;
			}
			// Matched by form, not by name: a form may have several entries, and its own name may
			// by now belong to another form.
			std::erase_if(world.byEditorID, [form](const auto& entry) { return entry.second == form; });
			world.deleted.insert(form);
		}
		if (form->Is(FormType::Reference) || form->Is(FormType::ActorCharacter)) {
			internal::ForgetReference(static_cast<RE::TESObjectREFR*>(form));
		}
		if (auto* hub = sendEvent ? RE::ScriptEventHubInstance() : nullptr) {
			const RE::TESFormDeleteEvent event{ id };
			hub->formDeleteEventSource.SendEvent(&event);
		}
		return true;
	}

	RE::BGSAttackDataMap* MakeAttackDataMap()
	{
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		// Each map is allocated on its own, so pointers handed out earlier survive the vector's
		// growth; they end with ResetWorld.
		world.attackDataMaps.push_back(std::make_unique<RE::BGSAttackDataMap>());
		return world.attackDataMaps.back().get();
	}

	void SetEditorIDMapReady(bool ready) noexcept
	{
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		world.editorIDMapReady = ready;
	}

	void SetLastRuntimeID(RE::FormID last) noexcept
	{
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		// The range keeps at least one ID: passing 0 leaves just 0xFF000800. This also stops the
		// subtraction in TakeRuntimeID from going below zero.
		world.lastRuntimeID = std::max(last, kFirstRuntimeID);
	}

	void SetProviderEditorID(RE::FormID id, std::string editorID)
	{
		auto& world = TheWorld();
		std::unique_lock guard(world.lock);
		world.providerEditorIDs[id] = std::move(editorID);
	}

	const char* ProviderEditorID(RE::FormID id) noexcept
	{
		auto& world = TheWorld();
		std::shared_lock guard(world.lock);
		auto it = world.providerEditorIDs.find(id);
		// Null means no entry, which differs from an empty text. The pointer holds until that
		// entry is set again or the world is reset.
		return it == world.providerEditorIDs.end() ? nullptr : it->second.c_str();
	}
}

namespace
{
	// The export of the optional editor-ID provider module.
	const char* ProviderGetFormEditorID(std::uint32_t formID)
	{
		return platform::ProviderEditorID(formID);
	}
}

namespace platform
{
	void LoadEditorIDProviderModule()
	{
		// Away from Windows this address is what GetProcAddress returns, and callers must cast it
		// back to the same signature. On Windows only the name is used: the module's file must
		// export it, or RegisterModule aborts.
		RegisterModule("Brevin_Tweaks", { { "GetFormEditorID", reinterpret_cast<win::FARPROC>(&ProviderGetFormEditorID) } });
	}
}

namespace platform::internal
{
	// Frees everything the world owns, so no form, plugin or registry pointer may be used
	// afterwards.
	void ResetWorld()
	{
		auto& world = TheWorld();
		std::vector<std::unique_ptr<GameForm>> forms;
		std::vector<std::unique_ptr<RE::BGSAttackDataMap>> maps;
		{
			std::unique_lock guard(world.lock);
			// Forms and maps are moved out and destroyed after the lock is released, so a
			// destructor that calls into the world does not deadlock, and finds empty indexes
			// instead of half-destroyed forms.
			forms.swap(world.forms);
			maps.swap(world.attackDataMaps);
			world.deleted.clear();
			world.byID.clear();
			world.byEditorID.clear();
			world.providerEditorIDs.clear();
			world.editorIDMapReady = true;
			world.nextRuntimeID = kFirstRuntimeID;
			world.lastRuntimeID = kLastRuntimeID;
			world.runtimeIDsHeld = 0;
			world.registry.reset();
			world.plugins.clear();
		}
		maps.clear();
		forms.clear();
	}
}
