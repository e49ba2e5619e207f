// Game-data fields of classes, leveled NPC lists, encounter zones and placed actors.
#include "RE/Actors.h"
#include "RE/Cells.h"
#include "platform/game.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// The extra data of a placed reference that the game data can give.
		struct ExtraData
		{
			// Held by reference, so the wrapper can be passed by value while reads and writes
			// still land on the placed reference.
			RE::TESObjectREFR& reference;
		};

		// Replaces rather than merges: the three types handled here are removed first, then the
		// keys given are added back. A value with only levModifier leaves the actor that one entry
		// of the three; extra data of other types is not touched.
		void ReadValue(ExtraData ref, Value& v, const Context& ctx, const char* name)
		{
			auto& store = ref.reference.extraList;
			// The extra data is the value's whole: what it leaves out the actor has not.
			for (const auto type : { RE::ExtraDataType::LeveledBase, RE::ExtraDataType::LevModifier, RE::ExtraDataType::CombatStyle }) {
				RE::ExtraDataRemove(store, type);
			}
			ReadKeys(v, ctx, name,
				{ { "leveledBase",
					[&](Value& x) {
						// Bound by reference so that the nested readers fill the entry AddExtra
						// returned, not a copy of it.
						auto& extra = AddExtra<RE::LeveledBaseExtra>(store, ctx, "leveledBase");
						ReadKeys(x, ctx, "leveledBase",
							{ { "originalBase", [&](Value& b) { ReadValue(extra.originalBase, b, ctx, "originalBase"); } },
								{ "templateBase", [&](Value& b) { ReadValue(extra.templateBase, b, ctx, "templateBase"); } } });
					} },
					{ "levModifier", [&](Value& x) { AddExtra<RE::LevModifierExtra>(store, ctx, "levModifier").modifier = Integer<std::uint32_t>(x, ctx, "levModifier"); } },
					{ "combatStyle",
						[&](Value& x) { AddExtra<RE::CombatStyleExtra>(store, ctx, "combatStyle").combatStyle = FormRef(x, ctx, "combatStyle", FormType::CombatStyle); } } });
		}
		json WriteValue(const ExtraData& ref)
		{
			json out = json::object();
			const auto& store = ref.reference.extraList;
			// Held until the return, because the entries GetByType finds are still being read
			// after each lookup.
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

		// The position of a name is the index of its list: ReadValue and WriteValue both index by
		// it, so the order here must match that of RE::ProcessLists. For example, middleLow stands
		// for lists[2].
		constexpr const char* kProcessListNames[RE::ProcessLists::kCount] = { "high", "middleHigh", "middleLow", "low" };

		// Which process list holds an actor, if any.
		struct ProcessList
		{
			RE::Actor& actor;
		};

		// Moves the actor to the named list, or to none for null. The removal comes before the
		// value is looked at, so null needs no more work and an actor that was in another list
		// does not end up in two.
		void ReadValue(ProcessList ref, Value& v, const Context& ctx, const char* name)
		{
			platform::RemoveFromProcessLists(&ref.actor);
			if (v.IsNull()) {
				return;
			}
			// A value that is not a string becomes an empty view, which matches none of the names
			// and so ends in the error at the bottom, like a misspelled name.
			const std::string_view text = v.kind() == Value::Kind::String ? v.Text() : std::string_view();
			for (std::size_t i = 0; i < RE::ProcessLists::kCount; ++i) {
				if (text == kProcessListNames[i]) {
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
			// The lists hold handles, not pointers, so the actor's own handle is what is searched
			// for. The search runs from high to low and the first list with a match gives the
			// name.
			const auto handle = platform::ReferenceHandleOf(&ref.actor);
			const auto& lists = RE::ActorProcessLists()->lists;
			for (std::size_t i = 0; i < RE::ProcessLists::kCount; ++i) {
				for (const auto h : lists[i]) {
					if (h == handle) {
						return kProcessListNames[i];
					}
				}
			}
			// In no list: written as null, which ReadValue takes back as the same state.
			return nullptr;
		}

		// The level of the actor's AI process; null for an actor the game does not process.
		struct ProcessLevel
		{
			RE::Actor& actor;
		};

		// Null passes no level at all, which is distinct from level 0, the high one. Numbers from
		// kProcessLevels up are refused before the actor is changed.
		void ReadValue(ProcessLevel ref, Value& v, const Context& ctx, const char* name)
		{
			if (v.IsNull()) {
				ref.actor.SetProcessLevel(std::nullopt);
				return;
			}
			const auto level = Integer<std::uint8_t>(v, ctx, name);
			if (level >= RE::Actor::kProcessLevels) {
				throw Error(fmt::format("{}: {} must be 0 (high) to {} or null", ctx.where(), name, RE::Actor::kProcessLevels - 1));
			}
			ref.actor.SetProcessLevel(level);
		}
		json WriteValue(const ProcessLevel& ref)
		{
			const auto* process = ref.actor.Process();
			// An actor without a process has no level to read, so the pointer is tested first and
			// null is written, the same value ReadValue accepts for it.
			return process ? json(process->processLevel) : json(nullptr);
		}

		struct KnownSpells
		{
			RE::Actor& actor;
		};

		// The list given becomes the whole set, since the spells known before are forgotten first;
		// an empty list leaves the actor with no learned spells.
		void ReadValue(KnownSpells ref, Value& v, const Context& ctx, const char* name)
		{
			ref.actor.ForgetSpells();
			ReadItems(v, ctx, name, "a list of identifiers", [&](Value& item) {
				// Taken before FormRef reads the item, so that the error below can quote the
				// identifier as it was written.
				const auto written = item.Json();
				// The cast relies on FormRef being asked for FormType::Spell; the two must change
				// together.
				auto* spell = static_cast<RE::SpellItem*>(FormRef(item, ctx, name, FormType::Spell));
				// Either no spell came back, or LearnSpell refused it: with the same identifier
				// listed twice, the first is learned and the second throws.
				if (!spell || !ref.actor.LearnSpell(spell)) {
					throw Error(fmt::format("{}: {} lists {}, which is none or given twice", ctx.where(), name, written));
				}
			});
		}
		json WriteValue(const KnownSpells& ref)
		{
			json out = json::array();
			for (const auto* spell : ref.actor.KnownSpells()) {
				// A spell the game deleted is known no more.
				if (auto id = FormRefJson(spell); !id.is_null()) {
					out.push_back(std::move(id));
				}
			}
			return out;
		}

		struct PlayerFlag
		{
			RE::Actor& actor;
		};

		// The flag lives in one global player pointer, not in the actor. False clears it only if
		// it points at this actor, so when A is read as true and B then as false, A stays the
		// player. True for both A and B throws at B, while reading true again for A is accepted.
		void ReadValue(PlayerFlag ref, Value& v, const Context& ctx, const char* name)
		{
			bool player = false;
			ReadValue(player, v, ctx, name);
			auto* current = RE::PlayerActor();
			if (!player) {
				if (current == &ref.actor) {
					platform::SetPlayerActor(nullptr);
				}
				return;
			}
			if (current && current != &ref.actor) {
				throw Error(fmt::format("{}: {} is given to two actors", ctx.where(), name));
			}
			platform::SetPlayerActor(&ref.actor);
		}
		json WriteValue(const PlayerFlag& ref) { return RE::PlayerActor() == &ref.actor; }

		// Initializing this constant runs the lambda, which registers the field tables as a side
		// effect; the returned true only gives the initializer a value.
		const bool actorsFieldsRegistered = [] {
			{
				using T = RE::TESClass;
				std::vector<Field> f;
				// The auto& return type matters: with plain auto the lambda would return a copy,
				// and a value read from game data would not reach the form.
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
				using T = RE::TESLevCharacter;
				std::vector<Field> f;
				AddLeveledListFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::BGSEncounterZone;
				std::vector<Field> f;
				f.push_back(MakeField<T>("minLevel", [](T& x) -> auto& { return x.data.minLevel; }));
				f.push_back(MakeField<T>("maxLevel", [](T& x) -> auto& { return x.data.maxLevel; }));
				f.push_back(MakeField<T>("location", [](T& x) -> auto& { return x.data.location; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::Character;
				std::vector<Field> f;
				// The fields from here on return small wrappers by value instead of a reference to
				// a member. Each wrapper type selects its own ReadValue and WriteValue overloads,
				// which is how state kept outside the actor, such as its process list, can be
				// handled as a field.
				f.push_back(MakeField<T>("base", [](T& x) { return TypedFormRef{ x.baseObject, FormType::NPC }; }));
				f.push_back(MakeField<T>("player", [](T& x) { return PlayerFlag{ x }; }));
				f.push_back(MakeField<T>("processList", [](T& x) { return ProcessList{ x }; }));
				f.push_back(MakeField<T>("extraData", [](T& x) { return ExtraData{ x }; }));
				f.push_back(MakeField<T>("processLevel", [](T& x) { return ProcessLevel{ x }; }));
				f.push_back(MakeField<T>("knownSpells", [](T& x) { return KnownSpells{ x }; }));
				f.push_back(MakeField<T>("baseValues", [](T& x) { return BaseValues{ x }; }));
				f.push_back(MakeField<T>("disabled", [](T& x) { return DisabledFlag{ x.disabled }; }));
				f.push_back(MakeField<T>("loads3D", [](T& x) { return RunCount{ x.loads3D }; }));
				f.push_back(MakeField<T>("resets3D", [](T& x) { return RunCount{ x.resets3D }; }));
				f.push_back(MakeField<T>("skinTintRefreshes", [](T& x) { return RunCount{ x.skinTintRefreshes }; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
