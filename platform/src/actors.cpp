// References and actors, their extra data, handles and process lists, the
// game calls that change what an actor shows, and the script event hub.
#include "RE/Actors.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "SKSE/SKSE.h"
#include "internal.h"
#include "platform/game.h"
#include "platform/services.h"

namespace
{
	// These indices are used twice, by DefaultSlots to fill the tables and by the RE functions
	// below to call through them, so both sides must keep using the same constants.
	constexpr std::size_t kLoad3DSlot = RE::TESObjectREFR::kLoad3DEntry;
	constexpr std::size_t kDisableSlot = RE::TESObjectREFR::kDisableEntry;
	constexpr std::size_t kSetBaseObjectSlot = RE::TESObjectREFR::kSetBaseObjectEntry;
	// Entries of the character table the data-load run calls after setting the stats.
	constexpr std::size_t kCharacterSlotA = 280;
	constexpr std::size_t kCharacterSlotB = 257;
	// Handles count up from here, which leaves 0 free as the answer for a null or forgotten
	// reference.
	constexpr RE::RefHandle kFirstHandle = 0x100001;

	constexpr std::uint64_t kReset3DID = 40255;
	constexpr std::uint64_t kReenableID = 56158;
	constexpr std::uint64_t kAfterBaseSwapID = 19800;
	constexpr std::uint64_t kReferenceInterfaceSingletonID = 400475;

	// State shared by both halves of this code. The lock guards the two maps, the handle counter
	// and the making of the hub; player and hubInstance are atomic so that they can be read
	// without it.
	struct Actors
	{
		std::mutex lock;
		std::unordered_map<RE::RefHandle, RE::TESObjectREFR*> byHandle;
		// The inverse of byHandle while a reference is known. ForgetReference takes the byHandle
		// entry away but leaves one here, so the two maps may differ in size.
		std::unordered_map<const RE::TESObjectREFR*, RE::RefHandle> handleOf;
		RE::RefHandle nextHandle = kFirstHandle;
		RE::ProcessLists processLists;
		std::atomic<RE::Actor*> player{ nullptr };
		std::unique_ptr<RE::ScriptEventHub> hub;
		std::atomic<RE::ScriptEventHub*> hubInstance{ nullptr };
	};

	// Allocated once and never deleted, so references destroyed during static destruction can
	// still take the lock and find the maps.
	Actors& TheActors()
	{
		static auto* actors = new Actors;
		return *actors;
	}

	// The game's own 3D load: the reference's root is set (one node stands for every model).
	RE::NiAVObject* DefaultLoad3D(RE::TESObjectREFR* reference, bool /*background*/)
	{
		// Only the address of this node matters: a non-null root is what marks a reference as
		// loaded.
		static RE::NiAVObject root;
		reference->loads3D.fetch_add(1, std::memory_order_relaxed);
		RE::NiAVObject* expected = nullptr;
		// The root is set only when there is none, so loading twice keeps the first root while
		// loads3D still counts both requests.
		reference->loadedRoot.compare_exchange_strong(expected, &root);
		return reference->loadedRoot.load();
	}

	// The character table's entry takes a character.
	RE::NiAVObject* DefaultLoad3DCharacter(RE::Character* character, bool background)
	{
		// The conversion from Character to its reference base happens here, in typed code. Putting
		// DefaultLoad3D itself in the character table would read a Character pointer as a
		// TESObjectREFR pointer without that conversion.
		return DefaultLoad3D(character, background);
	}

	// Accepts null so that the default functions can record before they look at the reference.
	void Record(RE::TESObjectREFR* reference, RE::TESObjectREFR::Call call)
	{
		if (reference) {
			reference->RecordCall(call);
		}
	}

	// A table entry receives no slot number, so each slot gets its own instance with the number
	// built in as the template argument.
	template <std::size_t Slot>
	void RecordVirtualCall(RE::TESObjectREFR* self)
	{
		Record(self, { .kind = RE::Actor::Call::Kind::Virtual, .number = static_cast<std::int32_t>(Slot) });
	}

	void DefaultDisable(RE::TESObjectREFR* reference)
	{
		// Recorded before the flag changes, so a thread that sees disabled as true also finds the
		// call in the list.
		Record(reference, { .kind = RE::Actor::Call::Kind::Disable });
		reference->disabled.store(true);
	}

	// Swaps the base pointer only. The loaded 3D stays as it was, and the work that follows a swap
	// is a separate call, ReferenceAfterBaseSwap.
	void DefaultSetBaseObject(RE::TESObjectREFR* reference, RE::GameForm* base)
	{
		Record(reference, { .kind = RE::TESObjectREFR::Call::Kind::SetBaseObject, .pointer = base });
		reference->baseObject = base;
	}

	// What the game does after a base swap is its own; only the call is seen.
	void GameAfterBaseSwap(RE::TESObjectREFR* reference, bool argument)
	{
		if (reference) {
			reference->afterBaseSwaps.fetch_add(1, std::memory_order_relaxed);
		}
		Record(reference, { .kind = RE::TESObjectREFR::Call::Kind::AfterBaseSwap, .flag = argument });
	}

	// Drops the root and loads again, so one reset raises both resets3D and loads3D. The load is
	// called directly, not through the table, so a replacement in the 3D load slot does not run
	// here.
	void GameReset3D(RE::Actor* actor, bool argument)
	{
		if (!actor) {
			return;
		}
		actor->resets3D.fetch_add(1, std::memory_order_relaxed);
		actor->RecordCall({ .kind = RE::Actor::Call::Kind::Reset3D, .flag = argument });
		// Must come before the load, because DefaultLoad3D leaves a root that is already set
		// alone.
		actor->loadedRoot.store(nullptr);
		DefaultLoad3D(actor, false);
	}

	// Undoes DefaultDisable by clearing the flag. The interface, the number and the argument have
	// no effect beyond being recorded.
	void GameReenable(void* referenceInterface, std::int32_t number, RE::TESObjectREFR* reference, bool argument)
	{
		if (!reference) {
			return;
		}
		Record(reference, { .kind = RE::Actor::Call::Kind::Reenable, .number = number, .pointer = referenceInterface, .flag = argument });
		reference->disabled.store(false);
	}

	// The interface the singleton holds: an object of the game; its content is not modelled.
	struct ReferenceInterface
	{
		std::uint64_t unused = 0;
	} g_referenceInterface;
	RE::ReferenceInterfaceSingleton g_referenceInterfaceSingleton{ &g_referenceInterface };

	// Exists for its constructor, which fills the tables and registers the game functions while
	// static objects are initialised.
	struct DefaultSlots
	{
		DefaultSlots()
		{
			using platform::internal::SetDefaultSlot;
			for (const auto table : { platform::kVtblReference, platform::kVtblCharacter }) {
				SetDefaultSlot(table, kDisableSlot, reinterpret_cast<std::uintptr_t>(&DefaultDisable));
				SetDefaultSlot(table, kSetBaseObjectSlot, reinterpret_cast<std::uintptr_t>(&DefaultSetBaseObject));
			}
			SetDefaultSlot(platform::kVtblReference, kLoad3DSlot, reinterpret_cast<std::uintptr_t>(&DefaultLoad3D));
			// The character table gets its own wrapper because its 3D load entry is called with a
			// Character pointer, as LoadReference3D does.
			SetDefaultSlot(platform::kVtblCharacter, kLoad3DSlot, reinterpret_cast<std::uintptr_t>(&DefaultLoad3DCharacter));
			SetDefaultSlot(platform::kVtblCharacter, kCharacterSlotA, reinterpret_cast<std::uintptr_t>(&RecordVirtualCall<kCharacterSlotA>));
			SetDefaultSlot(platform::kVtblCharacter, kCharacterSlotB, reinterpret_cast<std::uintptr_t>(&RecordVirtualCall<kCharacterSlotB>));
			platform::internal::SetGameFunction(kReset3DID, reinterpret_cast<std::uintptr_t>(&GameReset3D));
			platform::internal::SetGameFunction(kReenableID, reinterpret_cast<std::uintptr_t>(&GameReenable));
			platform::internal::SetGameFunction(kAfterBaseSwapID, reinterpret_cast<std::uintptr_t>(&GameAfterBaseSwap));
			platform::internal::SetDefaultData(kReferenceInterfaceSingletonID, reinterpret_cast<std::uintptr_t>(&g_referenceInterfaceSingleton));
		}
	} const g_defaultSlots;
}

namespace RE
{
	BGSEncounterZone::~BGSEncounterZone() = default;
	BSExtraData::~BSExtraData() = default;

	// Extra data lives in the game's heap, so every operator new here is paired with a delete that
	// ends in GameHeapRelease.
	void* BSExtraData::operator new(std::size_t bytes)
	{
		void* block = GameHeapAllocate(bytes);
		if (!block) {
			SKSE::FatalErrorBox("out of memory");
		}
		return block;
	}

	// Being noexcept, a null from here makes the new expression skip the constructor and yield
	// null, leaving the failure to the caller.
	void* BSExtraData::operator new(std::size_t bytes, const std::nothrow_t&) noexcept
	{
		return GameHeapAllocate(bytes);
	}

	void BSExtraData::operator delete(void* block) noexcept
	{
		GameHeapRelease(block);
	}

	// The language calls this form only when a constructor throws inside a nothrow new expression;
	// ordinary deletes use the one above.
	void BSExtraData::operator delete(void* block, const std::nothrow_t&) noexcept
	{
		GameHeapRelease(block);
	}
	LevModifierExtra::~LevModifierExtra() = default;
	LeveledBaseExtra::~LeveledBaseExtra() = default;
	CombatStyleExtra::~CombatStyleExtra() = default;
	ExtraDataStore::~ExtraDataStore() = default;
	ActorValueOwner::~ActorValueOwner() = default;

	void ActorValueOwner::SetBaseActorValue(std::int32_t actorValue, float value)
	{
		LoadBaseActorValue(actorValue, value);
	}

	// Stores the value without leaving a call record, unlike Actor::SetBaseActorValue, which
	// records first and then comes here.
	void ActorValueOwner::LoadBaseActorValue(std::int32_t actorValue, float value)
	{
		std::lock_guard guard(valueLock_);
		baseValues_[actorValue] = value;
	}

	// Replaces the whole map: a value missing from the new one is gone and reads as 0 afterwards.
	void ActorValueOwner::LoadBaseActorValues(std::map<std::int32_t, float> values)
	{
		std::lock_guard guard(valueLock_);
		baseValues_ = std::move(values);
	}

	// Returns a copy made under the lock, so the caller can walk it while other threads set
	// values.
	std::map<std::int32_t, float> ActorValueOwner::BaseValues() const
	{
		std::lock_guard guard(valueLock_);
		return baseValues_;
	}

	float ActorValueOwner::GetBaseActorValue(std::int32_t actorValue) const
	{
		std::lock_guard guard(valueLock_);
		const auto it = baseValues_.find(actorValue);
		// A value never set reads as 0, the same as one stored as 0; BaseValues tells the two
		// apart.
		return it == baseValues_.end() ? 0.0F : it->second;
	}

	void ActorSetBaseValue(ActorValueOwner* owner, std::int32_t actorValue, float value)
	{
		if (owner) {
			owner->SetBaseActorValue(actorValue, value);
		}
	}

	// Looks at the presence bit, not at the nodes. After MarkPresent it can be true while
	// GetByType finds nothing.
	bool ExtraDataStore::HasType(ExtraDataType type) const noexcept
	{
		return presence_.test(static_cast<std::uint8_t>(type));
	}

	BSExtraData* ExtraDataStore::GetByType(ExtraDataType type) const noexcept
	{
		for (const auto& node : nodes_) {
			if (node->type == type) {
				return node.get();
			}
		}
		return nullptr;
	}

	// Duplicates are not refused: a second node of a type goes behind the first, and GetByType
	// keeps returning the first. Null is ignored.
	void ExtraDataStore::Add(std::unique_ptr<BSExtraData> node)
	{
		if (node) {
			// The type has to be read before the move, which leaves node empty.
			presence_.set(static_cast<std::uint8_t>(node->type));
			nodes_.push_back(std::move(node));
		}
	}

	// Clears the bit even when no node matches, which also undoes MarkPresent. The result counts
	// the nodes destroyed, and pointers obtained earlier to those nodes are dead afterwards.
	std::size_t ExtraDataStore::Remove(ExtraDataType type) noexcept
	{
		presence_.reset(static_cast<std::uint8_t>(type));
		return std::erase_if(nodes_, [type](const auto& node) { return node->type == type; });
	}

	void ExtraDataStore::MarkPresent(ExtraDataType type) noexcept
	{
		presence_.set(static_cast<std::uint8_t>(type));
	}

	// The store's members take no lock themselves. These four functions do, shared for reading and
	// exclusive for changing, so code already holding the lock must call the members instead.
	bool ExtraDataHas(const ExtraDataStore& store, ExtraDataType type)
	{
		std::shared_lock guard(store.lock);
		return store.HasType(type);
	}

	// The lock ends with the call, so the returned node is good only until someone removes its
	// type.
	BSExtraData* ExtraDataFind(const ExtraDataStore& store, ExtraDataType type)
	{
		std::shared_lock guard(store.lock);
		return store.GetByType(type);
	}

	void ExtraDataAdd(ExtraDataStore& store, std::unique_ptr<BSExtraData> node)
	{
		std::unique_lock guard(store.lock);
		store.Add(std::move(node));
	}

	std::size_t ExtraDataRemove(ExtraDataStore& store, ExtraDataType type)
	{
		std::unique_lock guard(store.lock);
		return store.Remove(type);
	}

	TESObjectREFR::TESObjectREFR() noexcept :
		TESObjectREFR(kType, platform::kVtblReference) {}

	// The table ID decides which entries later calls reach, so a derived class must pass the ID of
	// its own table.
	TESObjectREFR::TESObjectREFR(FormType type, std::uint64_t tableID) noexcept :
		GameForm(type), vtable(platform::VirtualTable(tableID)) {}

	TESObjectREFR::~TESObjectREFR() = default;

	// Overwrites the call's thread and time with those of the caller. Both are taken before the
	// lock, so with several threads the list order may differ slightly from the order of the
	// times.
	void TESObjectREFR::RecordCall(Call call)
	{
		call.thread = std::this_thread::get_id();
		call.time = platform::Now();
		std::lock_guard guard(callLock_);
		calls_.push_back(call);
	}

	std::vector<TESObjectREFR::Call> TESObjectREFR::Calls() const
	{
		std::lock_guard guard(callLock_);
		return calls_;
	}

	Actor::Actor(std::uint64_t tableID) noexcept :
		TESObjectREFR(kType, tableID)
	{
		// Each process carries its own index as its level, so the process pointer alone tells
		// which level an actor is in.
		for (std::uint8_t level = 0; level < kProcessLevels; ++level) {
			processes_[level].processLevel = level;
		}
	}

	Actor::~Actor() = default;

	void Actor::SetBaseActorValue(std::int32_t actorValue, float value)
	{
		RecordCall({ .kind = Call::Kind::SetBaseValue, .number = actorValue, .value = value });
		LoadBaseActorValue(actorValue, value);
	}

	// No level, or one at or above kProcessLevels, leaves the actor without a process, and
	// ActorAIProcess then returns null.
	void Actor::SetProcessLevel(std::optional<std::uint8_t> level) noexcept
	{
		currentProcess_.store(level && *level < kProcessLevels ? &processes_[*level] : nullptr, std::memory_order_release);
	}

	bool Actor::KnowsSpell(const SpellItem* spell) const
	{
		std::lock_guard guard(spellLock_);
		return std::find(knownSpells_.begin(), knownSpells_.end(), spell) != knownSpells_.end();
	}

	// True only when the spell was added; null and known spells give false. Search and insertion
	// share one lock, so two threads cannot both add the same spell. Calling KnowsSpell here would
	// take spellLock_ a second time.
	bool Actor::LearnSpell(SpellItem* spell)
	{
		std::lock_guard guard(spellLock_);
		if (!spell || std::find(knownSpells_.begin(), knownSpells_.end(), spell) != knownSpells_.end()) {
			return false;
		}
		knownSpells_.push_back(spell);
		return true;
	}

	std::vector<SpellItem*> Actor::KnownSpells() const
	{
		std::lock_guard guard(spellLock_);
		return knownSpells_;
	}

	void Actor::ForgetSpells()
	{
		std::lock_guard guard(spellLock_);
		knownSpells_.clear();
	}

	Character::Character() noexcept :
		Actor(platform::kVtblCharacter) {}

	Character::~Character() = default;

	// An unknown or forgotten handle gives a null pointer. The result is built while the lock is
	// held, so ForgetReference cannot drop the entry between the lookup and the copy.
	NiPointer<TESObjectREFR> ResolveReferenceHandle(RefHandle handle)
	{
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		auto it = actors.byHandle.find(handle);
		return NiPointer<TESObjectREFR>(it == actors.byHandle.end() ? nullptr : it->second);
	}

	Actor* PlayerActor() noexcept
	{
		return TheActors().player.load();
	}

	NiAVObject* ReferenceRoot3D(const TESObjectREFR* reference) noexcept
	{
		return reference ? reference->loadedRoot.load() : nullptr;
	}

	AIProcess* ActorAIProcess(const Actor* actor) noexcept
	{
		return actor ? actor->Process() : nullptr;
	}

	bool ActorKnowsSpell(const Actor* actor, const SpellItem* spell)
	{
		return actor && actor->KnowsSpell(spell);
	}

	// Leaves a record only when the spell is new to the actor, so teaching it twice shows as one
	// call.
	void ActorLearnSpell(Actor* actor, SpellItem* spell)
	{
		if (actor && actor->LearnSpell(spell)) {
			actor->RecordCall({ .kind = Actor::Call::Kind::LearnSpell, .pointer = spell });
		}
	}

	// Runs whatever function is registered under the ID. The default, GameReset3D, ignores a null
	// actor, so there is no check here.
	void ActorReset3D(Actor* actor, bool argument)
	{
		platform::internal::GameFunction<void (*)(Actor*, bool)>(kReset3DID)(actor, argument);
	}

	void ActorRefreshSkinTint(Actor* actor)
	{
		if (!actor) {
			return;
		}
		// An actor without a base, or whose base is not an NPC, is refreshed with a default Color.
		const auto* npc = actor->baseObject ? actor->baseObject->As<TESNPC>() : nullptr;
		const Color tint = npc ? npc->bodyTintColor : Color{};
		// Red goes in the lowest byte and alpha in the highest: red 0x11, green 0x22, blue 0x33
		// and alpha 0x44 give 0x44332211. Widening before the shift keeps alpha out of the sign
		// bit of an int.
		const auto packed = static_cast<std::uint32_t>(tint.red) | static_cast<std::uint32_t>(tint.green) << 8 |
		                    static_cast<std::uint32_t>(tint.blue) << 16 | static_cast<std::uint32_t>(tint.alpha) << 24;
		actor->skinTintRefreshes.fetch_add(1, std::memory_order_relaxed);
		actor->RecordCall({ .kind = Actor::Call::Kind::RefreshSkinTint, .number = static_cast<std::int32_t>(packed) });
	}

	// Goes through the reference's table instead of calling DefaultDisable, so a function that has
	// replaced the entry is the one that runs.
	void ReferenceDisable(TESObjectREFR* reference)
	{
		if (reference) {
			reference->CallVirtual<void>(kDisableSlot);
		}
	}

	void ReferenceSetBaseObject(TESObjectREFR* reference, GameForm* base)
	{
		if (reference) {
			reference->CallVirtual<void>(kSetBaseObjectSlot, base);
		}
	}

	void ReferenceAfterBaseSwap(TESObjectREFR* reference, bool argument)
	{
		platform::internal::GameFunction<void (*)(TESObjectREFR*, bool)>(kAfterBaseSwapID)(reference, argument);
	}

	ReferenceInterfaceSingleton* ReferenceInterfaceSingletonInstance()
	{
		return platform::internal::GameData<ReferenceInterfaceSingleton>(kReferenceInterfaceSingletonID);
	}

	void ReferenceReenable(void* referenceInterface, std::int32_t number, TESObjectREFR* reference, bool argument)
	{
		platform::internal::GameFunction<void (*)(void*, std::int32_t, TESObjectREFR*, bool)>(kReenableID)(referenceInterface, number, reference, argument);
	}

	RefHandle ReferenceGetHandle(TESObjectREFR* reference)
	{
		return platform::ReferenceHandleOf(reference);
	}

	const char* ReferenceDisplayName(const TESObjectREFR* reference) noexcept
	{
		return reference ? FormDisplayName(reference->baseObject) : "";
	}

	ProcessLists* ActorProcessLists() noexcept
	{
		return &TheActors().processLists;
	}

	// Null until MakeScriptEventHub has run, and again after ResetActors.
	ScriptEventHub* ScriptEventHubInstance() noexcept
	{
		return TheActors().hubInstance.load();
	}

	void FormDeleteSinkAttach(BSTEventSource<TESFormDeleteEvent>* source, BSTEventSink<TESFormDeleteEvent>* sink)
	{
		if (source && sink) {
			source->AddEventSink(sink);
		}
	}
}

namespace platform
{
	// Gives a reference its handle on first request and the same one after that: the first gets
	// 0x100001, the next 0x100002. Null gives 0.
	RE::RefHandle ReferenceHandleOf(RE::TESObjectREFR* reference)
	{
		if (!reference) {
			return 0;
		}
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		// One call both searches and inserts. The counter moves on only when an entry was added,
		// so repeated requests use up no numbers.
		auto [it, added] = actors.handleOf.try_emplace(reference, actors.nextHandle);
		if (added) {
			actors.byHandle[actors.nextHandle++] = reference;
		}
		return it->second;
	}

	bool AddToProcessList(RE::Actor* actor, std::size_t list)
	{
		if (!actor || list >= RE::ProcessLists::kCount) {
			return false;
		}
		// Fetched before the lock is taken, because ReferenceHandleOf takes the same mutex and it
		// is not recursive.
		const auto handle = ReferenceHandleOf(actor);
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		return actors.processLists.lists[list].push_back(handle);
	}

	// Clears the actor out of every list, including repeated entries, since AddToProcessList does
	// not check for duplicates.
	void RemoveFromProcessLists(RE::Actor* actor)
	{
		if (!actor) {
			return;
		}
		const auto handle = ReferenceHandleOf(actor);
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		for (auto& list : actors.processLists.lists) {
			// Walks from the end so that an erase does not disturb the indices still to be
			// visited. Size 3 visits 2, 1 and 0; an empty list stops at once, before the unsigned
			// index is used.
			for (std::uint32_t i = list.size(); i-- > 0;) {
				if (list[i] == handle) {
					list.erase(i);
				}
			}
		}
	}

	void SetReferenceInterfaceSingletonPresent(bool present) noexcept
	{
		internal::SetDataPresent(kReferenceInterfaceSingletonID, present);
	}

	void SetPlayerActor(RE::Actor* actor) noexcept
	{
		TheActors().player.store(actor);
	}

	// Makes the hub on the first call and returns that same one later; the lock keeps two first
	// calls from making two.
	RE::ScriptEventHub& MakeScriptEventHub()
	{
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		if (!actors.hub) {
			actors.hub = std::make_unique<RE::ScriptEventHub>();
			// Published only after construction, since ScriptEventHubInstance reads this pointer
			// without the lock.
			actors.hubInstance.store(actors.hub.get());
		}
		return *actors.hub;
	}

	RE::NiAVObject* LoadReference3D(RE::TESObjectREFR* reference, bool background)
	{
		if (auto* actor = reference ? reference->As<RE::Actor>() : nullptr) {
			// Entries of the character table take the character.
			using Fn = RE::NiAVObject* (*)(RE::Character*, bool);
			// The table holds plain addresses, so the call must use the exact type of the stored
			// function. The cast requires that the actor really is a Character.
			return reinterpret_cast<Fn>(actor->vtable[kLoad3DSlot])(static_cast<RE::Character*>(actor), background);
		}
		return reference ? reference->CallVirtual<RE::NiAVObject*>(kLoad3DSlot, background) : nullptr;
	}
}

namespace platform::internal
{
	// Keeps the old number in handleOf, so a later request returns a handle that resolves to null
	// instead of registering the reference anew.
	void ForgetReference(const RE::TESObjectREFR* reference)
	{
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		if (const auto it = actors.handleOf.find(reference); it != actors.handleOf.end()) {
			actors.byHandle.erase(it->second);
		} else {
			// A handle asked for later names nothing.
			actors.handleOf.emplace(reference, 0);
		}
		// Without this, PlayerActor would go on returning a reference that has been forgotten.
		if (actors.player.load() == reference) {
			actors.player.store(nullptr);
		}
	}

	void ResetActors()
	{
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		actors.byHandle.clear();
		actors.handleOf.clear();
		// Numbering starts over, so a handle kept from before a reset may name a different
		// reference afterwards.
		actors.nextHandle = kFirstHandle;
		for (auto& list : actors.processLists.lists) {
			list.free();
		}
		actors.player.store(nullptr);
		// Cleared before the hub is destroyed, so ScriptEventHubInstance cannot hand out a hub
		// that is going away.
		actors.hubInstance.store(nullptr);
		actors.hub.reset();
	}
}
