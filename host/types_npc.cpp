// Game-data fields of races and NPCs: their spell lists, attack data,
// factions, perks, inventory and looks.
#include "RE/Actors.h"
#include "RE/Armor.h"
#include "RE/AttackData.h"
#include "gamedata_fields.h"
#include "platform/game.h"

namespace gamedata::detail
{
	namespace
	{
		// The spell data of a spell list: null for none, else its three lists.
		struct SpellData
		{
			// Refers to the spell-list part of a record; races and NPCs are both wrapped in this
			// type below.
			RE::TESSpellList& list;
		};

		void ReadValue(SpellData ref, Value& v, const Context& ctx, const char* name)
		{
			// Cleared before anything is read: null input is then finished, and an exception from
			// one of the readers leaves the record without spell data and not with a partly filled
			// block.
			ref.list.actorEffects = nullptr;
			if (v.IsNull()) {
				return;
			}
			auto* data = HeapNew<RE::TESSpellList::SpellData>(ctx, name);
			// Each array is wrapped together with its own count, and the same pairing appears in
			// WriteValue. An array joined to another list's count would be written with the wrong
			// length.
			ReadKeys(v, ctx, name,
				{ { "spells", [&](Value& x) { ReadValue(HeapFormArray<RE::SpellItem, std::uint32_t>{ data->spells, data->numSpells }, x, ctx, "spells"); } },
					{ "leveledSpells",
						[&](Value& x) { ReadValue(HeapFormArray<RE::TESLevSpell, std::uint32_t>{ data->levSpells, data->numlevSpells }, x, ctx, "leveledSpells"); } },
					{ "shouts", [&](Value& x) { ReadValue(HeapFormArray<RE::TESShout, std::uint32_t>{ data->shouts, data->numShouts }, x, ctx, "shouts"); } } });
			// Attached last, once all three lists have been read.
			ref.list.actorEffects = data;
		}
		json WriteValue(const SpellData& ref)
		{
			auto* data = ref.list.actorEffects;
			// No block is written as null, while a block with empty lists is written as an object.
			// The two states stay apart when the value is read again.
			if (!data) {
				return nullptr;
			}
			return { { "spells", WriteValue(HeapFormArray<RE::SpellItem, std::uint32_t>{ data->spells, data->numSpells }) },
				{ "leveledSpells", WriteValue(HeapFormArray<RE::TESLevSpell, std::uint32_t>{ data->levSpells, data->numlevSpells }) },
				{ "shouts", WriteValue(HeapFormArray<RE::TESShout, std::uint32_t>{ data->shouts, data->numShouts }) } };
		}

		// ---- attack data -------------------------------------------------------

		json RecordJson(const RE::BGSAttackData* record)
		{
			// A map entry may hold no record: ReadRecord returns an empty pointer for null, and
			// this writes it back as null.
			if (!record) {
				return nullptr;
			}
			const auto& d = record->data;
			// The keys must match those in ReadRecord. They are not always the member names:
			// knockDown is written as "knockdown".
			return { { "event", record->event.c_str() }, { "damageMult", FloatJson(d.damageMult) }, { "attackChance", FloatJson(d.attackChance) },
				{ "attackSpell", FormRefJson(d.attackSpell) }, { "flags", d.flags }, { "attackAngle", FloatJson(d.attackAngle) },
				{ "strikeAngle", FloatJson(d.strikeAngle) }, { "staggerOffset", FloatJson(d.staggerOffset) },
				{ "attackType", FormRefJson(d.attackType) }, { "knockdown", FloatJson(d.knockDown) },
				{ "recoveryTime", FloatJson(d.recoveryTime) }, { "staminaMult", FloatJson(d.staminaMult) } };
		}

		RE::NiPointer<RE::BGSAttackData> ReadRecord(Value& v, const Context& ctx)
		{
			// Null is a valid record and gives an empty pointer, which ReadEntries stores under
			// the key like any other.
			if (v.IsNull()) {
				return {};
			}
			// The smart pointer owns the new record from here on, so an exception from a reader
			// below releases it.
			RE::NiPointer<RE::BGSAttackData> record(platform::NewAttackData());
			// Must come before the next statement, which takes a reference into the record.
			if (!record) {
				NoBlock(ctx, "attackData");
			}
			auto& d = record->data;
			// Builds the reader for one float key. The key is captured by value because it is a
			// parameter of this lambda and is gone when the reader runs; the field is captured by
			// reference because it lives in the record and has to be written there.
			auto number = [&](float& field, const char* key) { return KeyReader{ key, [&field, &ctx, key](Value& x) { ReadValue(field, x, ctx, key); } }; };
			ReadKeys(v, ctx, "attackData record",
				{ { "event", [&](Value& x) { ReadValue(record->event, x, ctx, "event"); } }, number(d.damageMult, "damageMult"),
					number(d.attackChance, "attackChance"), { "attackSpell", [&](Value& x) { ReadValue(d.attackSpell, x, ctx, "attackSpell"); } },
					{ "flags", [&](Value& x) { ReadValue(d.flags, x, ctx, "flags"); } }, number(d.attackAngle, "attackAngle"),
					number(d.strikeAngle, "strikeAngle"), number(d.staggerOffset, "staggerOffset"),
					{ "attackType", [&](Value& x) { ReadValue(d.attackType, x, ctx, "attackType"); } }, number(d.knockDown, "knockdown"),
					number(d.recoveryTime, "recoveryTime"), number(d.staminaMult, "staminaMult") });
			return record;
		}

		// The entries of a map, in its order: each a key and a record (or null).
		void ReadEntries(RE::BGSAttackDataMap& map, Value& v, const Context& ctx, const char* name)
		{
			// Adds to the map and never empties it, so the caller has to pass an empty one: the
			// race reader clears its map first, and the NPC reader passes a new one.
			v.ForEachItem([&](Value& item) {
				if (item.kind() != Value::Kind::Object) {
					throw Error(fmt::format("{}: {} entries are objects with key and record", ctx.where(), name));
				}
				// Key and record are declared inside the loop body, so an item can't inherit
				// either from the item before it.
				RE::BSFixedString key;
				RE::NiPointer<RE::BGSAttackData> record;
				ReadKeys(item, ctx, name, { { "key", [&](Value& x) { ReadValue(key, x, ctx, "key"); } }, { "record", [&](Value& x) { record = ReadRecord(x, ctx); } } });
				// insert keeps the existing entry when the key is already there and says so in
				// second. Without the check the later record would be lost in silence: of the keys
				// a, b, a the third item raises the error, which names a.
				if (!map.insert(key, std::move(record)).second) {
					throw Error(fmt::format("{}: {} lists the key '{}' twice", ctx.where(), name, key.c_str()));
				}
			});
		}

		json EntriesJson(RE::BGSAttackDataMap& map)
		{
			// A map without entries becomes [], while the callers write null for no map at all; a
			// reader of the value can tell the two apart.
			json out = json::array();
			for (const auto& [key, record] : map) {
				out.push_back({ { "key", key.c_str() }, { "record", RecordJson(record.get()) } });
			}
			return out;
		}

		// A race's attack data: null, or the entries of its map. A race that an
		// NPC shares the attack data of has a map, also when it lists nothing.
		struct RaceAttackData
		{
			// Holds the whole race and not just its map, because the reader may have to create the
			// map and store it in the race.
			RE::TESRace& race;
		};

		void ReadValue(RaceAttackData ref, Value& v, const Context& ctx, const char* name)
		{
			// Null leaves the race as it is, with any map and entries it has. The NPC reader
			// differs: there null drops the map.
			if (v.IsNull()) {
				return;
			}
			// Checked before the map is created or emptied, so a value of the wrong kind leaves
			// the race's entries untouched.
			if (v.kind() != Value::Kind::Array) {
				throw Error(fmt::format("{}: {} must be null or a list of entries", ctx.where(), name));
			}
			// A map is made only when there is none. Replacing an existing one would part the race
			// from the NPCs that hold the same pointer.
			if (!ref.race.attackDataMap) {
				ref.race.attackDataMap = platform::MakeAttackDataMap();
			}
			// The entries are the value's whole; NPCs that share the map keep sharing it.
			auto& map = *ref.race.attackDataMap;
			// Takes the first entry again on each turn, so no iterator has to survive the erase.
			while (!map.empty()) {
				// The key is copied, not referenced, because erase destroys the entry that a
				// reference would point into.
				const RE::BSFixedString key = map.begin()->first;
				map.erase(key);
			}
			ReadEntries(map, v, ctx, name);
		}
		json WriteValue(const RaceAttackData& ref)
		{
			// The second branch is spelled json(nullptr) so that both branches have the type json.
			return ref.race.attackDataMap ? EntriesJson(*ref.race.attackDataMap) : json(nullptr);
		}

		// The race whose map is this one (the NPC's own race first); null when none.
		const RE::TESRace* RaceSharing(const RE::TESNPC& npc)
		{
			// Sharing means the same map object, not equal entries: two maps with identical
			// contents don't count. The race must also be the one found under its own form ID, so
			// that a reference written for it leads back to this very object.
			auto holds = [&npc](const RE::TESRace* race) {
				return race && race->attackDataMap == npc.attackDataMap && RE::FindFormByFormID(race->formID) == race;
			};
			// The NPC's own race wins even if further races hold the same map, so the result
			// doesn't depend on the registry's order in that case.
			if (holds(npc.race)) {
				return npc.race;
			}
			// Without a registry the search ends with null, and the NPC's map is then written out
			// entry by entry.
			if (auto* registry = RE::FormRegistryInstance()) {
				for (auto* form : RE::FormRegistryFormsOfType(*registry, FormType::Race)) {
					// The registry's list may contain null pointers, and As may give null too;
					// holds rejects a null race, so both cases are passed over.
					if (const auto* race = form ? form->As<RE::TESRace>() : nullptr; holds(race)) {
						return race;
					}
				}
			}
			return nullptr;
		}

		// An NPC's attack data: null, { "race": RACE } for the map of that race,
		// or the entries of a map of its own.
		struct NPCAttackData
		{
			// The whole NPC is needed: writing compares its map with that of its race.
			RE::TESNPC& npc;
		};

		void ReadValue(NPCAttackData ref, Value& v, const Context& ctx, const char* name)
		{
			auto& npc = ref.npc;
			// Lets go of the NPC's pointer and leaves the map's entries alone, since a race or
			// other NPCs may hold the same map. It also allows the check after ReadKeys to see
			// whether a race was read.
			npc.attackDataMap = nullptr;
			if (v.IsNull()) {
				return;
			}
			// An object means sharing: the NPC takes the race's pointer and no entries are copied,
			// so later changes to the race's entries show up in the NPC too.
			if (v.kind() == Value::Kind::Object) {
				ReadKeys(v, ctx, name, { { "race", [&](Value& x) {
											  auto* race = static_cast<RE::TESRace*>(FormRef(x, ctx, "race", FormType::Race));
											  if (!race) {
												  throw Error(fmt::format("{}: {} must name the race whose attack data it shares", ctx.where(), name));
											  }
											  // A race without a map gets an empty one, so there
											  // is something to share. This makes the order of
											  // reading irrelevant: if the race's own entries are
											  // read after the NPC, they go into this same map and
											  // the NPC sees them.
											  if (!race->attackDataMap) {
												  race->attackDataMap = platform::MakeAttackDataMap();
											  }
											  npc.attackDataMap = race->attackDataMap;
										  } } });
				// The lambda rejects a race that is null; this catches an object in which no race
				// was read, such as {}.
				if (!npc.attackDataMap) {
					throw Error(fmt::format("{}: {} must name the race whose attack data it shares", ctx.where(), name));
				}
				return;
			}
			if (v.kind() != Value::Kind::Array) {
				// The doubled braces are fmt's escape for single ones, so the message ends in {
				// "race": RACE }.
				throw Error(fmt::format("{}: {} must be null, a list of entries or {{ \"race\": RACE }}", ctx.where(), name));
			}
			// Always a new map. Emptying the old one instead would wipe the entries of a race that
			// the NPC had been sharing with.
			npc.attackDataMap = platform::MakeAttackDataMap();
			ReadEntries(*npc.attackDataMap, v, ctx, name);
		}
		json WriteValue(const NPCAttackData& ref)
		{
			const auto& npc = ref.npc;
			// Must come before RaceSharing, which compares pointers: a race without a map would
			// equal an NPC without one, and null would be written as a shared race.
			if (!npc.attackDataMap) {
				return nullptr;
			}
			// Sharing is tried before the entries are written out. Otherwise the NPC would come
			// back from its own output with a separate copy of the race's map.
			if (const auto* race = RaceSharing(npc)) {
				return { { "race", FormRefJson(race) } };
			}
			return EntriesJson(*npc.attackDataMap);
		}

		// ---- NPC lists and looks ---------------------------------------------------

		// An array of {form, rank} pairs: factions, perks.
		template <class Entry, class F, F* Entry::*Form, std::int8_t Entry::*Rank>
		struct RankedForms
		{
			// The array inside the NPC. Form and Rank are pointers to members given as template
			// arguments, so one reader and one writer serve entry types whose members have
			// different names.
			RE::BSTArray<Entry>& array;
			// The JSON key of the form, "faction" or "perk" in the registrations below; it is used
			// for reading, writing and the error messages alike.
			const char* formKey;
		};

		template <class Entry, class F, F* Entry::*Form, std::int8_t Entry::*Rank>
		void ReadValue(RankedForms<Entry, F, Form, Rank> ref, Value& v, const Context& ctx, const char* name)
		{
			// The list that is read is the whole value, so the old pairs are removed and not
			// merged with the new ones.
			ref.array.free();
			if (v.kind() != Value::Kind::Array) {
				// With the form key "perk" the text reads: a list of { "perk": identifier, "rank":
				// integer }.
				MustBe(ctx, name, fmt::format("a list of {{ \"{}\": identifier, \"rank\": integer }}", ref.formKey));
			}
			v.ForEachItem([&](Value& item) {
				// Each pair starts from a fresh entry, so a form or rank can't be left over from
				// the previous item.
				Entry entry{};
				if (item.kind() != Value::Kind::Object) {
					throw Error(fmt::format("{}: {} entries are objects with {} and rank", ctx.where(), name, ref.formKey));
				}
				// F::kType is both the type FormRef is asked for and the match for the cast to F,
				// so the two can't drift apart. The rank is read as std::int8_t, the type of the
				// member it goes into.
				ReadKeys(item, ctx, name,
					{ { ref.formKey, [&](Value& x) { entry.*Form = static_cast<F*>(FormRef(x, ctx, ref.formKey, F::kType)); } },
						{ "rank", [&](Value& x) { entry.*Rank = Integer<std::int8_t>(x, ctx, "rank"); } } });
				// A failed push_back is reported here; otherwise the faction or perk would be
				// dropped without notice.
				if (!ref.array.push_back(entry)) {
					NoBlock(ctx, name);
				}
			});
		}
		template <class Entry, class F, F* Entry::*Form, std::int8_t Entry::*Rank>
		json WriteValue(const RankedForms<Entry, F, Form, Rank>& ref)
		{
			// Begins as an array, so an NPC without factions or perks gives [] and not null, which
			// the reader above would refuse.
			json out = json::array();
			for (const auto& entry : ref.array) {
				out.push_back({ { ref.formKey, FormRefJson(entry.*Form) }, { "rank", entry.*Rank } });
			}
			return out;
		}

		using Factions = RankedForms<RE::FACTION_RANK, RE::TESFaction, &RE::FACTION_RANK::faction, &RE::FACTION_RANK::rank>;
		using Perks = RankedForms<RE::PerkRankData, RE::BGSPerk, &RE::PerkRankData::perk, &RE::PerkRankData::currentRank>;

		// Null, or { "hairColor": CLFM or null }.
		struct HeadRelatedData
		{
			RE::TESNPC& npc;
		};

		void ReadValue(HeadRelatedData ref, Value& v, const Context& ctx, const char* name)
		{
			// Follows the same order as the spell data: clear the pointer, stop on null, fill a
			// new block, attach it at the end. An exception in between leaves the NPC with no head
			// data.
			ref.npc.headRelatedData = nullptr;
			if (v.IsNull()) {
				return;
			}
			auto* data = HeapNew<RE::TESNPC::HeadRelatedData>(ctx, name);
			// ReadValue here is the overload for the type of hairColor, not this function; the
			// form may itself be null inside a block that exists.
			ReadKeys(v, ctx, name, { { "hairColor", [&](Value& x) { ReadValue(data->hairColor, x, ctx, "hairColor"); } } });
			ref.npc.headRelatedData = data;
		}
		json WriteValue(const HeadRelatedData& ref)
		{
			const auto* data = ref.npc.headRelatedData;
			// Both branches are made json explicitly, since an object and a null pointer have no
			// common type. No block gives null; a block without a colour still gives an object.
			return data ? json{ { "hairColor", FormRefJson(data->hairColor) } } : json(nullptr);
		}

		// Null, or the face morphs.
		struct FaceData
		{
			RE::TESNPC& npc;
		};

		void ReadValue(FaceData ref, Value& v, const Context& ctx, const char* name)
		{
			constexpr auto kCount = RE::TESNPC::FaceData::kMorphCount;
			// Cleared before the count is checked, so null input means no face data.
			ref.npc.faceData = nullptr;
			if (v.IsNull()) {
				return;
			}
			// Has to come before the items are read: the loop below writes morphs[i++] without a
			// bound of its own, so a longer list would run past the array and a shorter one would
			// leave its end unread.
			if (ItemCount(v, kCount) != kCount) {
				MustBe(ctx, name, fmt::format("null or a list of {} numbers", kCount));
			}
			auto* data = HeapNew<RE::TESNPC::FaceData>(ctx, name);
			std::size_t i = 0;
			// Items are stored by position: the first number goes to morphs[0], the next to
			// morphs[1], up to kCount - 1.
			v.ForEachItem([&](Value& item) { ReadValue(data->morphs[i++], item, ctx, name); });
			ref.npc.faceData = data;
		}
		json WriteValue(const FaceData& ref)
		{
			const auto* data = ref.npc.faceData;
			if (!data) {
				return nullptr;
			}
			json out = json::array();
			// Writes every morph in array order, so the list has the exact length the reader
			// insists on.
			for (const float morph : data->morphs) {
				out.push_back(FloatJson(morph));
			}
			return out;
		}

		// Registers races and NPCs while the variable is initialized. Plain members are handed out
		// by reference; the parts that need their own reading or writing go through the wrapper
		// types, which are returned by value.
		const bool npcFieldsRegistered = [] {
			{
				using T = RE::TESRace;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("startingHealth", [](T& x) -> auto& { return x.data.startingHealth; }));
				f.push_back(MakeField<T>("startingMagicka", [](T& x) -> auto& { return x.data.startingMagicka; }));
				f.push_back(MakeField<T>("startingStamina", [](T& x) -> auto& { return x.data.startingStamina; }));
				f.push_back(MakeField<T>("baseCarryWeight", [](T& x) -> auto& { return x.data.baseCarryWeight; }));
				f.push_back(MakeField<T>("baseMass", [](T& x) -> auto& { return x.data.baseMass; }));
				f.push_back(MakeField<T>("accelerationRate", [](T& x) -> auto& { return x.data.accelerationRate; }));
				f.push_back(MakeField<T>("decelerationRate", [](T& x) -> auto& { return x.data.decelerationRate; }));
				f.push_back(MakeField<T>("healthRegen", [](T& x) -> auto& { return x.data.healthRegen; }));
				f.push_back(MakeField<T>("magickaRegen", [](T& x) -> auto& { return x.data.magickaRegen; }));
				f.push_back(MakeField<T>("staminaRegen", [](T& x) -> auto& { return x.data.staminaRegen; }));
				f.push_back(MakeField<T>("unarmedDamage", [](T& x) -> auto& { return x.data.unarmedDamage; }));
				f.push_back(MakeField<T>("unarmedReach", [](T& x) -> auto& { return x.data.unarmedReach; }));
				f.push_back(MakeField<T>("aimAngleTolerance", [](T& x) -> auto& { return x.data.aimAngleTolerance; }));
				f.push_back(MakeField<T>("angularAccelerationRate", [](T& x) -> auto& { return x.data.angularAccelerationRate; }));
				// The members stored once per sex are split into two fields, each with a fixed
				// index, so either sex can be set without the other.
				f.push_back(MakeField<T>("heightMale", [](T& x) -> auto& { return x.data.height[T::kMale]; }));
				f.push_back(MakeField<T>("heightFemale", [](T& x) -> auto& { return x.data.height[T::kFemale]; }));
				f.push_back(MakeField<T>("weightMale", [](T& x) -> auto& { return x.data.weight[T::kMale]; }));
				f.push_back(MakeField<T>("weightFemale", [](T& x) -> auto& { return x.data.weight[T::kFemale]; }));
				f.push_back(MakeField<T>("skin", [](T& x) -> auto& { return x.skin; }));
				f.push_back(MakeField<T>("modelMale", [](T& x) -> auto& { return x.skeletonModels[T::kMale].model; }));
				f.push_back(MakeField<T>("modelFemale", [](T& x) -> auto& { return x.skeletonModels[T::kFemale].model; }));
				f.push_back(MakeField<T>("defaultVoiceTypeMale", [](T& x) -> auto& { return x.defaultVoiceTypes[T::kMale]; }));
				f.push_back(MakeField<T>("defaultVoiceTypeFemale", [](T& x) -> auto& { return x.defaultVoiceTypes[T::kFemale]; }));
				// The race itself is passed and binds to the wrapper's spell-list reference; the
				// NPC block does the same, so both types use one format.
				f.push_back(MakeField<T>("spellData", [](T& x) { return SpellData{ x }; }));
				f.push_back(MakeField<T>("attackData", [](T& x) { return RaceAttackData{ x }; }));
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
				f.push_back(MakeField<T>("deathItem", [](T& x) -> auto& { return x.deathItem; }));
				f.push_back(MakeField<T>("voiceType", [](T& x) -> auto& { return x.voiceType; }));
				f.push_back(MakeField<T>("combatStyle", [](T& x) -> auto& { return x.combatStyle; }));
				f.push_back(MakeField<T>("skin", [](T& x) -> auto& { return x.skin; }));
				f.push_back(MakeField<T>("defaultOutfit", [](T& x) -> auto& { return x.defaultOutfit; }));
				f.push_back(MakeField<T>("sleepOutfit", [](T& x) -> auto& { return x.sleepOutfit; }));
				// The second argument becomes formKey, so the pairs read { "faction": ..., "rank":
				// ... }.
				f.push_back(MakeField<T>("factions", [](T& x) { return Factions{ x.factions, "faction" }; }));
				f.push_back(MakeField<T>("inventory", [](T& x) { return Inventory{ x }; }));
				f.push_back(MakeField<T>("spellData", [](T& x) { return SpellData{ x }; }));
				f.push_back(MakeField<T>("perks", [](T& x) { return Perks{ x.perks, "perk" }; }));
				// In spite of its name this field covers just the aiFlags member; the three radii
				// of the same structure are fields of their own.
				f.push_back(MakeField<T>("aiData", [](T& x) -> auto& { return x.aiData.aiFlags; }));
				f.push_back(MakeField<T>("warnRadius", [](T& x) -> auto& { return x.aiData.warnRadius; }));
				f.push_back(MakeField<T>("warnOrAttackRadius", [](T& x) -> auto& { return x.aiData.warnOrAttackRadius; }));
				f.push_back(MakeField<T>("attackRadius", [](T& x) -> auto& { return x.aiData.attackRadius; }));
				f.push_back(MakeField<T>("baseValues", [](T& x) { return BaseValues{ x }; }));
				f.push_back(MakeField<T>("skills", [](T& x) -> auto& { return x.playerSkills.values; }));
				f.push_back(MakeField<T>("storedHealth", [](T& x) -> auto& { return x.playerSkills.health; }));
				f.push_back(MakeField<T>("storedMagicka", [](T& x) -> auto& { return x.playerSkills.magicka; }));
				f.push_back(MakeField<T>("storedStamina", [](T& x) -> auto& { return x.playerSkills.stamina; }));
				f.push_back(MakeField<T>("headRelatedData", [](T& x) { return HeadRelatedData{ x }; }));
				f.push_back(MakeField<T>("faceNPC", [](T& x) -> auto& { return x.faceNPC; }));
				f.push_back(MakeField<T>("faceData", [](T& x) { return FaceData{ x }; }));
				f.push_back(MakeField<T>("bodyTintColor", [](T& x) { return ColorValue{ x.bodyTintColor }; }));
				// The count type is std::int8_t here, where the spell lists use std::uint32_t; it
				// goes with the type of numHeadParts.
				f.push_back(MakeField<T>("headParts", [](T& x) { return HeapFormArray<RE::BGSHeadPart, std::int8_t>{ x.headParts, x.numHeadParts }; }));
				f.push_back(MakeField<T>("height", [](T& x) -> auto& { return x.height; }));
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("autoCalcStatsTest", [](T& x) -> auto& { return x.autoCalcStatsTest; }));
				// Reading takes the race to share with from the value and not from the NPC's race
				// member, so it doesn't depend on the race field being read first.
				f.push_back(MakeField<T>("attackData", [](T& x) { return NPCAttackData{ x }; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
