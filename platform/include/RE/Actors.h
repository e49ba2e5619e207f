#pragma once
// Races, NPCs, leveled NPC lists, encounter zones, placed references and
// actors, their extra data and handles, and the game's script events.
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	class PLATFORM_API TESRace : public GameForm, public FullNameComponent, public KeywordList
	{
	public:
		static constexpr FormType kType = FormType::Race;
		TESRace() noexcept :
			GameForm(kType) {}
		~TESRace() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		struct Data
		{
			float startingHealth = 0.0F;
			float startingMagicka = 0.0F;
			float startingStamina = 0.0F;
		} data;
	};

	class PLATFORM_API TESNPC : public GameForm, public FullNameComponent, public KeywordList
	{
	public:
		static constexpr FormType kType = FormType::NPC;
		TESNPC() noexcept :
			GameForm(kType) {}
		~TESNPC() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		// The actor base data block; the game copies it as a whole.
		struct ActorBaseData
		{
			std::uint32_t actorBaseFlags = 0;
			std::int16_t magickaOffset = 0;
			std::int16_t staminaOffset = 0;
			std::uint16_t level = 0;
			std::uint16_t calcLevelMin = 0;
			std::uint16_t calcLevelMax = 0;
			std::uint16_t speedMult = 0;
			std::uint16_t dispositionBase = 0;
			std::uint16_t templateFlags = 0;
			std::int16_t healthOffset = 0;
			std::uint16_t bleedoutOverride = 0;
		} actorData;

		TESRace* race = nullptr;
		TESClass* npcClass = nullptr;
	};
	static_assert(sizeof(TESNPC::ActorBaseData) == 24);

	// ---- leveled lists -------------------------------------------------------

	struct LEVELED_OBJECT
	{
		GameForm* form = nullptr;
		std::uint16_t count = 0;
		std::uint16_t level = 0;
		std::uint32_t pad0C = 0;
		void* itemExtra = nullptr;
	};
	static_assert(sizeof(LEVELED_OBJECT) == 24);

	// Entries of a leveled list: one game-heap block that stores the entry count
	// (64 bits) just before the first entry. The list points at the first entry.
	// Zeroed entries; null when the heap has no block or the count is 0.
	PLATFORM_API LEVELED_OBJECT* LeveledEntriesAllocate(std::uint64_t count) noexcept;
	PLATFORM_API void LeveledEntriesRelease(LEVELED_OBJECT* entries) noexcept;
	// The count stored before the first entry; 0 for null.
	PLATFORM_API std::uint64_t LeveledEntriesCount(const LEVELED_OBJECT* entries) noexcept;

	struct LeveledListComponent
	{
		static constexpr std::uint8_t kCalculateFromAllLevels = 0x1;
		static constexpr std::uint8_t kCalculateForEachItem = 0x2;
		static constexpr std::uint8_t kUseAll = 0x4;

		LEVELED_OBJECT* entries = nullptr;
		std::int8_t chanceNone = 0;
		std::uint8_t llFlags = 0;
		std::uint8_t numEntries = 0;
		GameForm* chanceGlobal = nullptr;

		[[nodiscard]] std::span<LEVELED_OBJECT> Entries() const noexcept
		{
			return { entries, static_cast<std::size_t>(LeveledEntriesCount(entries)) };
		}
	};

	class PLATFORM_API TESLevCharacter : public GameForm, public LeveledListComponent
	{
	public:
		static constexpr FormType kType = FormType::LeveledNPC;
		TESLevCharacter() noexcept :
			GameForm(kType) {}
		~TESLevCharacter() override;
	};

	class PLATFORM_API BGSEncounterZone : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::EncounterZone;
		BGSEncounterZone() noexcept :
			GameForm(kType) {}
		~BGSEncounterZone() override;

		struct Data
		{
			GameForm* location = nullptr;  // a location (104) or null
			std::int8_t minLevel = 0;
			std::int8_t maxLevel = 0;
		} data;
	};

	// ---- counted references ----------------------------------------------------

	// A counted reference to a game object that has IncRef and DecRef.
	template <class T>
	class NiPointer
	{
	public:
		NiPointer() noexcept = default;
		explicit NiPointer(T* object) noexcept :
			object_(object)
		{
			if (object_) {
				object_->IncRef();
			}
		}
		NiPointer(const NiPointer& other) noexcept :
			NiPointer(other.object_) {}
		NiPointer(NiPointer&& other) noexcept :
			object_(other.object_) { other.object_ = nullptr; }
		NiPointer& operator=(NiPointer other) noexcept
		{
			std::swap(object_, other.object_);
			return *this;
		}
		~NiPointer() { reset(); }

		void reset() noexcept
		{
			if (object_) {
				object_->DecRef();
				object_ = nullptr;
			}
		}
		[[nodiscard]] T* get() const noexcept { return object_; }
		T* operator->() const noexcept { return object_; }
		T& operator*() const noexcept { return *object_; }
		explicit operator bool() const noexcept { return object_ != nullptr; }

	private:
		T* object_ = nullptr;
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
		LevModifier = 30,
		LeveledBase = 45,
		CombatStyle = 101,
	};

	class PLATFORM_API BSExtraData
	{
	public:
		explicit BSExtraData(ExtraDataType t) noexcept :
			type(t) {}
		BSExtraData(const BSExtraData&) = delete;
		BSExtraData& operator=(const BSExtraData&) = delete;
		virtual ~BSExtraData();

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
		TESObjectREFR() noexcept;
		~TESObjectREFR() override;

		template <class R, class... Args>
		R CallVirtual(std::size_t index, Args... args)
		{
			using Fn = R (*)(TESObjectREFR*, Args...);
			return reinterpret_cast<Fn>(vtable[index])(this, args...);
		}

		void IncRef() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
		void DecRef() noexcept { refCount.fetch_sub(1, std::memory_order_acq_rel); }

		const std::uintptr_t* vtable;
		GameForm* baseObject = nullptr;
		ExtraDataStore extraList;
		// Counted references handed out (ResolveReferenceHandle).
		std::atomic<std::uint32_t> refCount{ 0 };
		// Set by the game when the 3D has loaded.
		std::atomic<NiAVObject*> loadedRoot{ nullptr };

	protected:
		TESObjectREFR(FormType type, std::uint64_t tableID) noexcept;
	};

	class PLATFORM_API Actor : public TESObjectREFR
	{
	public:
		static constexpr FormType kType = FormType::ActorCharacter;
		~Actor() override;

		// What the actor was asked to do (base values, virtual calls), in order.
		struct Call
		{
			enum class Kind
			{
				SetBaseValue,
				Virtual
			} kind;
			std::int32_t number;  // actor value or table slot
			float value;
		};
		void RecordCall(Call call);
		[[nodiscard]] std::vector<Call> Calls() const;
		// The last base value set, per actor value.
		[[nodiscard]] std::map<std::int32_t, float> BaseValues() const;

	protected:
		explicit Actor(std::uint64_t tableID) noexcept;

	private:
		mutable std::mutex callLock_;
		std::vector<Call> calls_;
		std::map<std::int32_t, float> baseValues_;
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
	PLATFORM_API void ActorSetBaseValue(Actor* actor, std::int32_t actorValue, float value);
	// Null until the 3D has loaded.
	PLATFORM_API NiAVObject* ReferenceRoot3D(const TESObjectREFR* reference) noexcept;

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
