// Game-data fields of classes, races, NPCs, leveled NPC lists, encounter zones and placed actors.
#include "RE/Actors.h"
#include "platform/game.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// The entries of a leveled list.
		struct LeveledEntries
		{
			RE::LeveledListComponent& list;
		};

		void ReadValue(LeveledEntries ref, const json& v, const Context& ctx, const char* name)
		{
			constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint8_t>::max();
			if (!v.is_array() || v.size() > kMaxEntries) {
				throw Error(fmt::format("{}: {} must be a list of at most {} entries", ctx.where(), name, kMaxEntries));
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
				throw Error(fmt::format("{}: the game heap has no block for {}", ctx.where(), name));
			}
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
						throw Error(fmt::format("{}: the game heap has no block for {}", ctx.where(), name));
					}
					return;
				}
			}
			throw Error(fmt::format("{}: {} must be high, middleHigh, middleLow, low or null", ctx.where(), name));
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
				throw Error(fmt::format("{}: {} is given to two actors", ctx.where(), name));
			}
			platform::SetPlayerActor(&ref.actor);
		}
		json WriteValue(const PlayerFlag& ref) { return RE::PlayerActor() == &ref.actor; }

		const bool registered = [] {
			{
				using T = RE::TESClass;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("description", [](T& x) -> auto& { return x.description; }));
				f.push_back(MakeField<T>("teaches", [](T& x) -> auto& { return x.data.teaches; }));
				f.push_back(MakeField<T>("maximumTrainingLevel", [](T& x) -> auto& { return x.data.maximumTrainingLevel; }));
				f.push_back(MakeField<T>("skillWeights", [](T& x) -> auto& { return x.data.skillWeights; }));
				f.push_back(MakeField<T>("bleedoutDefault", [](T& x) -> auto& { return x.data.bleedoutDefault; }));
				f.push_back(MakeField<T>("voicePoints", [](T& x) -> auto& { return x.data.voicePoints; }));
				f.push_back(MakeField<T>("attributeWeights", [](T& x) -> auto& { return x.data.attributeWeights; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESRace;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("startingHealth", [](T& x) -> auto& { return x.data.startingHealth; }));
				f.push_back(MakeField<T>("startingMagicka", [](T& x) -> auto& { return x.data.startingMagicka; }));
				f.push_back(MakeField<T>("startingStamina", [](T& x) -> auto& { return x.data.startingStamina; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESNPC;
				std::vector<Field> f;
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
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESLevCharacter;
				std::vector<Field> f;
				f.push_back(MakeField<T>("listFlags", [](T& x) -> auto& { return x.llFlags; }));
				f.push_back(MakeField<T>("chanceNone", [](T& x) -> auto& { return x.chanceNone; }));
				f.push_back(MakeField<T>("chanceGlobal", [](T& x) { return TypedFormRef{ x.chanceGlobal, FormType::Global }; }));
				f.push_back(MakeField<T>("entries", [](T& x) { return LeveledEntries{ x }; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::BGSEncounterZone;
				std::vector<Field> f;
				f.push_back(MakeField<T>("minLevel", [](T& x) -> auto& { return x.data.minLevel; }));
				f.push_back(MakeField<T>("maxLevel", [](T& x) -> auto& { return x.data.maxLevel; }));
				f.push_back(MakeField<T>("location", [](T& x) { return TypedFormRef{ x.data.location, FormType::Location }; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::Character;
				std::vector<Field> f;
				f.push_back(MakeField<T>("base", [](T& x) { return TypedFormRef{ x.baseObject, FormType::NPC }; }));
				f.push_back(MakeField<T>("player", [](T& x) { return PlayerFlag{ x }; }));
				f.push_back(MakeField<T>("processList", [](T& x) { return ProcessList{ x }; }));
				f.push_back(MakeField<T>("extraData", [](T& x) { return ExtraData{ x }; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
