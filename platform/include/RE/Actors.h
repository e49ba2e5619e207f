#pragma once
// Encounter zones, placed references and actors, their extra data and
// handles, and the game's script events; with the races, NPCs and leveled
// lists they refer to.
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RE/ActorValueOwner.h"
#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "RE/LeveledLists.h"
#include "RE/Magic.h"
#include "RE/NPC.h"
#include "RE/NiPointer.h"
#include "RE/Race.h"
#include "platform/api.h"

namespace RE
{
	class BGSLocation;

	class PLATFORM_API BGSEncounterZone : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::EncounterZone;
		BGSEncounterZone() noexcept :
			GameForm(kType) {}
		~BGSEncounterZone() override;

		struct Data
		{
			BGSLocation* location = nullptr;
			std::int8_t minLevel = 0;
			std::int8_t maxLevel = 0;
		} data;
	};

	// ---- extra data --------------------------------------------------------------

	// The game's read-write lock.
	class GameRWLock
	{
	public:
		void lock() { mutex_.lock(); }
		void unlock() { mutex_.unlock(); }
		void lock_shared() { mutex_.lock_shared(); }
		void unlock_shared() { mutex_.unlock_shared(); }

	private:
		std::shared_mutex mutex_;
	};

	enum class ExtraDataType : std::uint8_t
	{
		CellMusicType = 7,
		CellSkyRegion = 8,
		LevModifier = 30,
		LeveledBase = 45,
		CellImageSpace = 86,
		CombatStyle = 101,
		EncounterZone = 112,
		CellAcousticSpace = 125,
	};

	// A node of an extra-data list. Nodes live on the game heap: `new` takes a
	// block from it and ends the game ("out of memory") when it has none, as
	// the game does; `new (std::nothrow)` gives null instead.
	class PLATFORM_API BSExtraData
	{
	public:
		explicit BSExtraData(ExtraDataType t) noexcept :
			type(t) {}
		BSExtraData(const BSExtraData&) = delete;
		BSExtraData& operator=(const BSExtraData&) = delete;
		virtual ~BSExtraData();

		static void* operator new(std::size_t bytes);
		static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
		static void operator delete(void* block) noexcept;
		static void operator delete(void* block, const std::nothrow_t&) noexcept;

		ExtraDataType type;
	};

	// The difficulty modifier of a leveled actor.
	class PLATFORM_API LevModifierExtra : public BSExtraData
	{
	public:
		static constexpr ExtraDataType kType = ExtraDataType::LevModifier;
		LevModifierExtra() noexcept :
			BSExtraData(kType) {}
		~LevModifierExtra() override;

		std::uint32_t modifier = 0;
	};

	// The bases of an actor placed from a leveled list.
	class PLATFORM_API LeveledBaseExtra : public BSExtraData
	{
	public:
		static constexpr ExtraDataType kType = ExtraDataType::LeveledBase;
		LeveledBaseExtra() noexcept :
			BSExtraData(kType) {}
		~LeveledBaseExtra() override;

		TESNPC* originalBase = nullptr;
		TESNPC* templateBase = nullptr;
	};

	class PLATFORM_API CombatStyleExtra : public BSExtraData
	{
	public:
		static constexpr ExtraDataType kType = ExtraDataType::CombatStyle;
		CombatStyleExtra() noexcept :
			BSExtraData(kType) {}
		~CombatStyleExtra() override;

		GameForm* combatStyle = nullptr;  // a combat style (80) or null
	};

	// The extra-data list of a reference: presence bits and nodes, both under the
	// game's read-write lock.
	class PLATFORM_API ExtraDataStore
	{
	public:
		ExtraDataStore() = default;
		ExtraDataStore(const ExtraDataStore&) = delete;
		ExtraDataStore& operator=(const ExtraDataStore&) = delete;
		~ExtraDataStore();

		// The caller holds `lock` (shared or exclusive).
		[[nodiscard]] bool HasType(ExtraDataType type) const noexcept;
		[[nodiscard]] BSExtraData* GetByType(ExtraDataType type) const noexcept;
		template <class T>
		[[nodiscard]] T* GetByType() const noexcept
		{
			return static_cast<T*>(GetByType(T::kType));
		}

		// The caller holds `lock` exclusively.
		void Add(std::unique_ptr<BSExtraData> node);
		std::size_t Remove(ExtraDataType type) noexcept;
		// The presence bit alone, with no node of the type: the game's lists can
		// say they hold a type they have no node of (the host builds such a store).
		void MarkPresent(ExtraDataType type) noexcept;

		mutable GameRWLock lock;

	private:
		std::bitset<256> presence_;
		std::vector<std::unique_ptr<BSExtraData>> nodes_;
	};

	// Each takes the store's lock itself.
	PLATFORM_API bool ExtraDataHas(const ExtraDataStore& store, ExtraDataType type);
	PLATFORM_API BSExtraData* ExtraDataFind(const ExtraDataStore& store, ExtraDataType type);
	PLATFORM_API void ExtraDataAdd(ExtraDataStore& store, std::unique_ptr<BSExtraData> node);
	PLATFORM_API std::size_t ExtraDataRemove(ExtraDataStore& store, ExtraDataType type);

	// ---- references and actors -------------------------------------------------

	class NiAVObject
	{};

	using RefHandle = std::uint32_t;

	// A placed reference. Its virtual functions are those of the game's table,
	// which hooks may replace; the model dispatches through that table.
	// As<TESObjectREFR>() matches plain references only; actors are As<Actor>().
	class PLATFORM_API TESObjectREFR : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::Reference;
		// Entries of the reference tables.
		static constexpr std::size_t kLoad3DEntry = 106;
		static constexpr std::size_t kSetBaseObjectEntry = 132;
		static constexpr std::size_t kDisableEntry = 137;

		TESObjectREFR() noexcept;
		~TESObjectREFR() override;

		template <class R, class... Args>
		R CallVirtual(std::size_t index, Args... args)
		{
			using Fn = R (*)(TESObjectREFR*, Args...);
			return reinterpret_cast<Fn>(vtable[index])(this, args...);
		}

		// What the reference was asked to do, in order, with the calling thread and
		// the platform clock's time.
		struct Call
		{
			enum class Kind
			{
				SetBaseValue,     // number: actor value; value
				Virtual,          // number: table slot
				LearnSpell,       // pointer: the spell
				Reset3D,          // flag: the argument
				RefreshSkinTint,  // number: the tint applied (red | green << 8 | blue << 16 | alpha << 24)
				Disable,
				Reenable,         // pointer: the interface; number; flag: the last argument
				SetBaseObject,    // pointer: the new base object
				AfterBaseSwap     // flag: the argument
			};
			Kind kind = Kind::Virtual;
			std::int32_t number = 0;
			float value = 0.0F;
			const void* pointer = nullptr;
			bool flag = false;
			std::thread::id thread{};
			std::chrono::system_clock::time_point time{};
		};
		void RecordCall(Call call);
		[[nodiscard]] std::vector<Call> Calls() const;

		void IncRef() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
		void DecRef() noexcept { refCount.fetch_sub(1, std::memory_order_acq_rel); }

		const std::uintptr_t* vtable;
		GameForm* baseObject = nullptr;
		ExtraDataStore extraList;
		// Counted references handed out (ResolveReferenceHandle).
		std::atomic<std::uint32_t> refCount{ 0 };
		// Set by the game when the 3D has loaded.
		std::atomic<NiAVObject*> loadedRoot{ nullptr };
		// Set by ReferenceDisable, cleared by ReferenceReenable.
		std::atomic<bool> disabled{ false };
		// Runs of the game's own 3D load for the reference (its table's entry
		// or a 3D reset), and calls of the game's after-base-swap function.
		std::atomic<std::uint32_t> loads3D{ 0 };
		std::atomic<std::uint32_t> afterBaseSwaps{ 0 };

	protected:
		TESObjectREFR(FormType type, std::uint64_t tableID) noexcept;

	private:
		mutable std::mutex callLock_;
		std::vector<Call> calls_;
	};

	// The AI process of an actor the game processes; level 0 is the high level.
	struct AIProcess
	{
		std::uint8_t processLevel = 0;
	};

	class PLATFORM_API Actor : public TESObjectREFR, public ActorValueOwner
	{
	public:
		static constexpr FormType kType = FormType::ActorCharacter;
		static constexpr std::uint8_t kProcessLevels = 4;
		~Actor() override;

		// Records the call and stores the value.
		void SetBaseActorValue(std::int32_t actorValue, float value) override;

		// Null for an actor the game does not process; read from any thread.
		[[nodiscard]] AIProcess* Process() const noexcept { return currentProcess_.load(std::memory_order_acquire); }
		// The game's process of the level (0 high to 3 low); none for another level.
		void SetProcessLevel(std::optional<std::uint8_t> level) noexcept;

		[[nodiscard]] bool KnowsSpell(const SpellItem* spell) const;
		// False when the actor knew it already. Records nothing (ActorLearnSpell does).
		bool LearnSpell(SpellItem* spell);
		[[nodiscard]] std::vector<SpellItem*> KnownSpells() const;
		// The actor knows no spell any more (game data read over the actor).
		void ForgetSpells();

		// Calls of the game's 3D reset and skin-tint refresh for the actor.
		std::atomic<std::uint32_t> resets3D{ 0 };
		std::atomic<std::uint32_t> skinTintRefreshes{ 0 };

	protected:
		explicit Actor(std::uint64_t tableID) noexcept;

	private:
		AIProcess processes_[kProcessLevels];
		std::atomic<AIProcess*> currentProcess_{ nullptr };
		mutable std::mutex spellLock_;
		std::vector<SpellItem*> knownSpells_;
	};

	class PLATFORM_API Character : public Actor
	{
	public:
		Character() noexcept;
		~Character() override;
	};

	// A counted reference to the reference of a handle; null when the handle
	// names none.
	PLATFORM_API NiPointer<TESObjectREFR> ResolveReferenceHandle(RefHandle handle);
	// Null until the game has made the player.
	PLATFORM_API Actor* PlayerActor() noexcept;
	// Null until the 3D has loaded.
	PLATFORM_API NiAVObject* ReferenceRoot3D(const TESObjectREFR* reference) noexcept;
	// Null for an actor the game does not process.
	PLATFORM_API AIProcess* ActorAIProcess(const Actor* actor) noexcept;

	// Safe for one actor from several threads.
	PLATFORM_API bool ActorKnowsSpell(const Actor* actor, const SpellItem* spell);
	PLATFORM_API void ActorLearnSpell(Actor* actor, SpellItem* spell);

	// Game calls that change what an actor shows; the game makes them on its
	// main thread (each is recorded with its thread).
	// The game's function of address-library ID 40255: drops the actor's 3D and
	// loads it again with the game's own load, not through the table's entry.
	PLATFORM_API void ActorReset3D(Actor* actor, bool argument);
	// Applies the base NPC's body tint to the actor's 3D. The caller serialises
	// it with writers of the base NPC.
	PLATFORM_API void ActorRefreshSkinTint(Actor* actor);
	// Entry 137 of the reference's table.
	PLATFORM_API void ReferenceDisable(TESObjectREFR* reference);
	// Entry 132 of the reference's table: the reference takes another base object.
	PLATFORM_API void ReferenceSetBaseObject(TESObjectREFR* reference, GameForm* base);
	// The game's function of address-library ID 19800, called after a base swap.
	PLATFORM_API void ReferenceAfterBaseSwap(TESObjectREFR* reference, bool argument);

	// The game singleton of address-library ID 400475; the re-enable call takes
	// the interface it holds.
	struct ReferenceInterfaceSingleton
	{
		void* referenceInterface = nullptr;
	};
	// Null when the game has none.
	PLATFORM_API ReferenceInterfaceSingleton* ReferenceInterfaceSingletonInstance();
	// The game's function of address-library ID 56158: enables the reference again.
	PLATFORM_API void ReferenceReenable(void* referenceInterface, std::int32_t number, TESObjectREFR* reference, bool argument);

	// The reference's handle: made on first use, the same afterwards; a
	// deleted reference's handle resolves to nothing.
	PLATFORM_API RefHandle ReferenceGetHandle(TESObjectREFR* reference);
	// The game's display name of a reference: its base object's; "" when none.
	PLATFORM_API const char* ReferenceDisplayName(const TESObjectREFR* reference) noexcept;

	// The handles of the actors the game is processing, in four arrays.
	struct ProcessLists
	{
		static constexpr std::size_t kCount = 4;
		BSTArray<RefHandle> lists[kCount];  // high, middle high, middle low, low
	};
	PLATFORM_API ProcessLists* ActorProcessLists() noexcept;

	// ---- script events -----------------------------------------------------------

	enum class BSEventNotifyControl : std::uint32_t
	{
		kContinue = 0,
		kStop = 1
	};

	template <class E>
	class BSTEventSource;

	template <class E>
	class BSTEventSink
	{
	public:
		virtual ~BSTEventSink() = default;
		virtual BSEventNotifyControl ReceiveEvent(const E* event, BSTEventSource<E>* source) = 0;
	};

	template <class E>
	class BSTEventSource
	{
	public:
		// A sink already attached is not attached again.
		void AddEventSink(BSTEventSink<E>* sink)
		{
			std::lock_guard guard(lock_);
			for (auto* s : sinks_) {
				if (s == sink) {
					return;
				}
			}
			sinks_.push_back(sink);
		}
		// Sinks in the order they were attached, until one stops the event.
		void SendEvent(const E* event)
		{
			std::vector<BSTEventSink<E>*> sinks;
			{
				std::lock_guard guard(lock_);
				sinks = sinks_;
			}
			for (auto* s : sinks) {
				if (s->ReceiveEvent(event, this) == BSEventNotifyControl::kStop) {
					break;
				}
			}
		}
		[[nodiscard]] std::size_t SinkCount() const
		{
			std::lock_guard guard(lock_);
			return sinks_.size();
		}

	private:
		mutable std::mutex lock_;
		std::vector<BSTEventSink<E>*> sinks_;
	};

	struct TESFormDeleteEvent
	{
		FormID formID = 0;
	};

	class ScriptEventHub
	{
	public:
		BSTEventSource<TESFormDeleteEvent> formDeleteEventSource;
	};

	// Null until the game has made it.
	PLATFORM_API ScriptEventHub* ScriptEventHubInstance() noexcept;
	PLATFORM_API void FormDeleteSinkAttach(BSTEventSource<TESFormDeleteEvent>* source, BSTEventSink<TESFormDeleteEvent>* sink);
}
