// Races, NPCs, leveled lists, encounter zones, references and actors, their
// extra data, handles and process lists, and the script event hub.
#include "RE/Actors.h"

#include <cstring>
#include <unordered_map>

#include "internal.h"
#include "platform/game.h"

namespace
{
	constexpr std::size_t kLoad3DSlot = 106;
	// Entries of the character table the data-load run calls after setting the stats.
	constexpr std::size_t kCharacterSlotA = 280;
	constexpr std::size_t kCharacterSlotB = 257;
	constexpr RE::RefHandle kFirstHandle = 0x100001;

	struct Actors
	{
		std::mutex lock;
		std::unordered_map<RE::RefHandle, RE::TESObjectREFR*> byHandle;
		std::unordered_map<const RE::TESObjectREFR*, RE::RefHandle> handleOf;
		RE::RefHandle nextHandle = kFirstHandle;
		RE::ProcessLists processLists;
		std::atomic<RE::Actor*> player{ nullptr };
		std::unique_ptr<RE::ScriptEventHub> hub;
		std::atomic<RE::ScriptEventHub*> hubInstance{ nullptr };
	};

	Actors& TheActors()
	{
		static auto* actors = new Actors;
		return *actors;
	}

	// The game's own 3D load: the reference's root is set (one node stands for every model).
	RE::NiAVObject* DefaultLoad3D(RE::TESObjectREFR* reference, bool /*background*/)
	{
		static RE::NiAVObject root;
		RE::NiAVObject* expected = nullptr;
		reference->loadedRoot.compare_exchange_strong(expected, &root);
		return reference->loadedRoot.load();
	}

	template <std::size_t Slot>
	void RecordVirtualCall(RE::TESObjectREFR* self)
	{
		static_cast<RE::Actor*>(self)->RecordCall({ RE::Actor::Call::Kind::Virtual, static_cast<std::int32_t>(Slot), 0.0F });
	}

	struct DefaultSlots
	{
		DefaultSlots()
		{
			using platform::internal::SetDefaultSlot;
			SetDefaultSlot(platform::kVtblReference, kLoad3DSlot, reinterpret_cast<std::uintptr_t>(&DefaultLoad3D));
			SetDefaultSlot(platform::kVtblCharacter, kLoad3DSlot, reinterpret_cast<std::uintptr_t>(&DefaultLoad3D));
			SetDefaultSlot(platform::kVtblCharacter, kCharacterSlotA, reinterpret_cast<std::uintptr_t>(&RecordVirtualCall<kCharacterSlotA>));
			SetDefaultSlot(platform::kVtblCharacter, kCharacterSlotB, reinterpret_cast<std::uintptr_t>(&RecordVirtualCall<kCharacterSlotB>));
		}
	} const g_defaultSlots;

	// The count word before the first entry.
	std::uint64_t* CountWord(RE::LEVELED_OBJECT* entries) noexcept
	{
		return reinterpret_cast<std::uint64_t*>(entries) - 1;
	}
}

namespace RE
{
	TESRace::~TESRace() = default;
	TESNPC::~TESNPC() = default;
	TESLevCharacter::~TESLevCharacter() = default;
	BGSEncounterZone::~BGSEncounterZone() = default;
	BSExtraData::~BSExtraData() = default;
	LevModifierExtra::~LevModifierExtra() = default;
	LeveledBaseExtra::~LeveledBaseExtra() = default;
	CombatStyleExtra::~CombatStyleExtra() = default;
	ExtraDataStore::~ExtraDataStore() = default;

	LEVELED_OBJECT* LeveledEntriesAllocate(std::uint64_t count) noexcept
	{
		if (count == 0 || count > (SIZE_MAX - sizeof(std::uint64_t)) / sizeof(LEVELED_OBJECT)) {
			return nullptr;
		}
		auto* block = static_cast<std::uint64_t*>(GameHeapAllocate(sizeof(std::uint64_t) + sizeof(LEVELED_OBJECT) * count));
		if (!block) {
			return nullptr;
		}
		*block = count;
		return reinterpret_cast<LEVELED_OBJECT*>(block + 1);
	}

	void LeveledEntriesRelease(LEVELED_OBJECT* entries) noexcept
	{
		if (entries) {
			GameHeapRelease(CountWord(entries));
		}
	}

	std::uint64_t LeveledEntriesCount(const LEVELED_OBJECT* entries) noexcept
	{
		return entries ? *CountWord(const_cast<LEVELED_OBJECT*>(entries)) : 0;
	}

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

	void ExtraDataStore::Add(std::unique_ptr<BSExtraData> node)
	{
		if (node) {
			presence_.set(static_cast<std::uint8_t>(node->type));
			nodes_.push_back(std::move(node));
		}
	}

	std::size_t ExtraDataStore::Remove(ExtraDataType type) noexcept
	{
		presence_.reset(static_cast<std::uint8_t>(type));
		return std::erase_if(nodes_, [type](const auto& node) { return node->type == type; });
	}

	bool ExtraDataHas(const ExtraDataStore& store, ExtraDataType type)
	{
		std::shared_lock guard(store.lock);
		return store.HasType(type);
	}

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

	TESObjectREFR::TESObjectREFR(FormType type, std::uint64_t tableID) noexcept :
		GameForm(type), vtable(platform::VirtualTable(tableID)) {}

	TESObjectREFR::~TESObjectREFR() = default;

	Actor::Actor(std::uint64_t tableID) noexcept :
		TESObjectREFR(kType, tableID) {}

	Actor::~Actor() = default;

	void Actor::RecordCall(Call call)
	{
		std::lock_guard guard(callLock_);
		calls_.push_back(call);
		if (call.kind == Call::Kind::SetBaseValue) {
			baseValues_[call.number] = call.value;
		}
	}

	std::vector<Actor::Call> Actor::Calls() const
	{
		std::lock_guard guard(callLock_);
		return calls_;
	}

	std::map<std::int32_t, float> Actor::BaseValues() const
	{
		std::lock_guard guard(callLock_);
		return baseValues_;
	}

	Character::Character() noexcept :
		Actor(platform::kVtblCharacter) {}

	Character::~Character() = default;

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

	void ActorSetBaseValue(Actor* actor, std::int32_t actorValue, float value)
	{
		if (actor) {
			actor->RecordCall({ Actor::Call::Kind::SetBaseValue, actorValue, value });
		}
	}

	NiAVObject* ReferenceRoot3D(const TESObjectREFR* reference) noexcept
	{
		return reference ? reference->loadedRoot.load() : nullptr;
	}

	ProcessLists* ActorProcessLists() noexcept
	{
		return &TheActors().processLists;
	}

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
	RE::RefHandle ReferenceHandleOf(RE::TESObjectREFR* reference)
	{
		if (!reference) {
			return 0;
		}
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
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
		const auto handle = ReferenceHandleOf(actor);
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		return actors.processLists.lists[list].push_back(handle);
	}

	void SetPlayerActor(RE::Actor* actor) noexcept
	{
		TheActors().player.store(actor);
	}

	RE::ScriptEventHub& MakeScriptEventHub()
	{
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		if (!actors.hub) {
			actors.hub = std::make_unique<RE::ScriptEventHub>();
			actors.hubInstance.store(actors.hub.get());
		}
		return *actors.hub;
	}

	RE::NiAVObject* LoadReference3D(RE::TESObjectREFR* reference, bool background)
	{
		return reference ? reference->CallVirtual<RE::NiAVObject*>(kLoad3DSlot, background) : nullptr;
	}
}

namespace platform::internal
{
	void ResetActors()
	{
		auto& actors = TheActors();
		std::lock_guard guard(actors.lock);
		actors.byHandle.clear();
		actors.handleOf.clear();
		actors.nextHandle = kFirstHandle;
		for (auto& list : actors.processLists.lists) {
			list.free();
		}
		actors.player.store(nullptr);
		actors.hubInstance.store(nullptr);
		actors.hub.reset();
	}
}
