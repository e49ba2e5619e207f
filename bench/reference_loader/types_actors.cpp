// REFERENCE ONLY, not used by the host: the game-data loader as the host had
// it before it read the file straight into forms (an nlohmann-json document of
// the whole file, then the forms built from it through the field tables). Kept
// unchanged but for its namespace and the dump it had, as the reference of the
// loader's figures in bench/loader_bench.cpp.
// Game-data fields of classes, leveled NPC lists, encounter zones and placed actors.
#include "RE/Actors.h"
#include "RE/Cells.h"
#include "platform/game.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		// The extra data of a placed reference that the game data can give.
		struct ExtraData
		{
			// A thin wrapper whose type picks the matching ReadValue overload. It holds a
			// reference, so what is read lands in the form itself; the wrappers below work the
			// same way.
			RE::TESObjectREFR& reference;
		};

		template <class T>
		T& AddExtra(RE::ExtraDataStore& store)
		{
			// The reference is taken before the move, because extra is empty afterwards. The
			// object stays where it is on the heap while its ownership goes to the store.
			auto extra = std::make_unique<T>();
			auto& added = *extra;
			RE::ExtraDataAdd(store, std::move(extra));
			return added;
		}

		void ReadValue(ExtraData ref, const json& v, const Context& ctx, const char* name)
		{
			// Each key has its own handler, which adds its kind of extra data only when it runs,
			// so one object can give several kinds.
			auto& store = ref.reference.extraList;
			ReadKeys(v, ctx, name,
				{ { "leveledBase",
					[&](const json& x) {
						// Added to the store before its two keys are read; the inner handlers then
						// fill it in place through this reference.
						auto& extra = AddExtra<RE::LeveledBaseExtra>(store);
						ReadKeys(x, ctx, "leveledBase",
							{ { "originalBase", [&](const json& b) { ReadValue(extra.originalBase, b, ctx, "originalBase"); } },
								{ "templateBase", [&](const json& b) { ReadValue(extra.templateBase, b, ctx, "templateBase"); } } });
					} },
					{ "levModifier", [&](const json& x) { AddExtra<RE::LevModifierExtra>(store).modifier = Integer<std::uint32_t>(x, ctx, "levModifier"); } },
					{ "combatStyle",
						[&](const json& x) { AddExtra<RE::CombatStyleExtra>(store).combatStyle = FormRef(x, ctx, "combatStyle", FormType::CombatStyle); } } });
		}

		// The position is the list index handed to AddToProcessList, so the order matters:
		// "middleLow" stands for index 2.
		constexpr const char* kProcessListNames[RE::ProcessLists::kCount] = { "high", "middleHigh", "middleLow", "low" };

		// Which process list holds an actor, if any.
		struct ProcessList
		{
			RE::Actor& actor;
		};

		void ReadValue(ProcessList ref, const json& v, const Context& ctx, const char* name)
		{
			// Null means that no list holds the actor, and nothing is changed.
			if (v.is_null()) {
				return;
			}
			// Tries each name in turn, so "low" matches at index 3. A value that is no text
			// matches nothing and reaches the error after the loop.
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

		// The level of the actor's AI process; null for an actor the game does not process.
		struct ProcessLevel
		{
			RE::Actor& actor;
		};

		void ReadValue(ProcessLevel ref, const json& v, const Context& ctx, const char* name)
		{
			// Null is a real setting here: it clears the level, where a null processList merely
			// does nothing.
			if (v.is_null()) {
				ref.actor.SetProcessLevel(std::nullopt);
				return;
			}
			const auto level = Integer<std::uint8_t>(v, ctx, name);
			// Levels start at 0, so kProcessLevels itself is already out of range and the message
			// names one less as the highest.
			if (level >= RE::Actor::kProcessLevels) {
				throw Error(fmt::format("{}: {} must be 0 (high) to {} or null", ctx.where(), name, RE::Actor::kProcessLevels - 1));
			}
			ref.actor.SetProcessLevel(level);
		}

		struct KnownSpells
		{
			RE::Actor& actor;
		};

		void ReadValue(KnownSpells ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where(), name));
			}
			for (const auto& item : v) {
				// The cast relies on FormRef being asked for FormType::Spell. A null result
				// survives the cast and is caught by the next test.
				auto* spell = static_cast<RE::SpellItem*>(FormRef(item, ctx, name, FormType::Spell));
				// Null is tested first, so LearnSpell only gets a real spell; its false is taken
				// to mean that the actor already knows it. Spells earlier in the list stay learnt
				// when a later one fails.
				if (!spell || !ref.actor.LearnSpell(spell)) {
					throw Error(fmt::format("{}: {} lists {}, which is none or given twice", ctx.where(), name, item.dump()));
				}
			}
		}

		struct PlayerFlag
		{
			RE::Actor& actor;
		};

		void ReadValue(PlayerFlag ref, const json& v, const Context& ctx, const char* name)
		{
			bool player = false;
			ReadValue(player, v, ctx, name);
			// False is the same as leaving the field out, so any number of actors may give it.
			if (!player) {
				return;
			}
			// Looks at the game's current player, not at this form, which is how a second true on
			// another actor is noticed.
			if (RE::PlayerActor()) {
				throw Error(fmt::format("{}: {} is given to two actors", ctx.where(), name));
			}
			platform::SetPlayerActor(&ref.actor);
		}

		// The constant exists so that its initialiser runs the registration at start-up, before
		// Load looks a field up. The order against the other files does not matter, as Registry
		// creates its map on first use.
		const bool actorsFieldsRegistered = [] {
			{
				using T = RE::TESClass;
				std::vector<Field> f;
				// The accessor has to return a reference: without "-> auto&" it would return a
				// copy, and the value read would never reach the form.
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
				// The entries come from a helper templated on the list type, so there are no
				// accessors to keep up here.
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
				// Wrappers are returned by value because they hold the reference themselves. This
				// one also carries the form type that the base has to have, NPC.
				f.push_back(MakeField<T>("base", [](T& x) { return TypedFormRef{ x.baseObject, FormType::NPC }; }));
				f.push_back(MakeField<T>("player", [](T& x) { return PlayerFlag{ x }; }));
				// Independent of processLevel below: this one puts the actor in a list, the other
				// sets the level on the actor, and neither reads the other.
				f.push_back(MakeField<T>("processList", [](T& x) { return ProcessList{ x }; }));
				f.push_back(MakeField<T>("extraData", [](T& x) { return ExtraData{ x }; }));
				f.push_back(MakeField<T>("processLevel", [](T& x) { return ProcessLevel{ x }; }));
				f.push_back(MakeField<T>("knownSpells", [](T& x) { return KnownSpells{ x }; }));
				f.push_back(MakeField<T>("baseValues", [](T& x) { return BaseValues{ x }; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
