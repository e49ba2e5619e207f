#pragma once
// Control of the in-memory game process, for the host and the tests: building
// a game, driving the script extender, and the switches that make the
// platform fail where the game or Windows can fail.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RE/GameForm.h"
#include "platform/api.h"
#include "platform/win32.h"

namespace RE
{
	class Actor;
	class BGSAttackData;
	class BGSAttackDataMap;
	class NiAVObject;
	class ScriptEventHub;
	class TESObjectREFR;
	class TESRace;
}

namespace platform
{
	class OutputPlace;

	// Back to a fresh game process: no registry, no forms, no plugins, an empty
	// heap, no listeners, handlers, tasks or modules, default switches, the
	// virtual tables as the game ships them.
	PLATFORM_API void ResetGame();

	// ---- building a game -------------------------------------------------

	// Makes the registry exist (FormRegistryInstance is null until then).
	PLATFORM_API RE::FormRegistry& MakeRegistry();
	// Adds a known plugin; loaded ones get the next compile (or light) index.
	PLATFORM_API RE::PluginFile* AddPlugin(const std::string& fileName, bool light, bool loaded);
	PLATFORM_API RE::PluginFile* FindPlugin(std::string_view fileName) noexcept;
	// Registers the class that models a form type; its file does so from a
	// static initialiser (RegisterFormType<T>()).
	using FormMaker = std::unique_ptr<RE::GameForm> (*)();
	PLATFORM_API void RegisterFormType(RE::FormType type, FormMaker make);
	template <class T>
	bool RegisterFormType()
	{
		RegisterFormType(T::kType, []() -> std::unique_ptr<RE::GameForm> { return std::make_unique<T>(); });
		return true;
	}
	// A default-constructed form of the type (a generic form for types without a model).
	PLATFORM_API std::unique_ptr<RE::GameForm> MakeForm(RE::FormType type);
	// Registers a form (its FormID set) in the type arrays and the FormID map.
	// A form with a run-time FormID (FF first, made in an earlier run) is
	// registered as CreateFormOfType registers one: in the FormID map alone;
	// the forms made afterwards get FormIDs past it.
	PLATFORM_API RE::GameForm* AddForm(std::unique_ptr<RE::GameForm> form);
	// Forms in the order they were added or created; deleted ones left out.
	PLATFORM_API std::vector<RE::GameForm*> AllForms();
	// The game deletes a form, from any thread: lookups (by FormID, editor ID
	// and handle) no longer find it, then the script event hub, when there is
	// one, sends the form-delete event on the calling thread (unless
	// `sendEvent` is false: a form gone without the listeners hearing of it).
	// The form's memory lives on until the game is reset, for readers that
	// still hold it. False when no form of that FormID is found.
	PLATFORM_API bool DeleteForm(RE::FormID id, bool sendEvent = true);
	// A new empty attack-data map that lives as long as the game.
	PLATFORM_API RE::BGSAttackDataMap* MakeAttackDataMap();
	// A new attack-data record, as the game makes one (without references, in a
	// game-heap block); null when the heap has no block.
	PLATFORM_API RE::BGSAttackData* NewAttackData();
	// The editor-ID map exists from the start; tests can remove it.
	PLATFORM_API void SetEditorIDMapReady(bool ready) noexcept;
	// The last run-time FormID a form is made with: FFFFFFFF, the game's; tests
	// set a small range to fill, on a fresh game.
	PLATFORM_API void SetLastRuntimeID(RE::FormID last) noexcept;
	// Editor IDs of forms whose type keeps none, served by the optional provider module.
	PLATFORM_API void SetProviderEditorID(RE::FormID id, std::string editorID);
	PLATFORM_API const char* ProviderEditorID(RE::FormID id) noexcept;
	// Registers the optional editor-ID provider module with its export.
	PLATFORM_API void LoadEditorIDProviderModule();

	// ---- references, actors and script events --------------------------------

	// The handle of a reference: made on first use, the same afterwards.
	PLATFORM_API std::uint32_t ReferenceHandleOf(RE::TESObjectREFR* reference);
	// Appends the actor's handle to process list 0 (high) to 3 (low); false for
	// another list or when the heap has no block.
	PLATFORM_API bool AddToProcessList(RE::Actor* actor, std::size_t list);
	// Takes the actor's handle out of every process list.
	PLATFORM_API void RemoveFromProcessLists(RE::Actor* actor);
	PLATFORM_API void SetPlayerActor(RE::Actor* actor) noexcept;
	// Makes the script event hub exist (ScriptEventHubInstance is null until then).
	PLATFORM_API RE::ScriptEventHub& MakeScriptEventHub();
	// The game loads a reference's 3D: a call through its table's Load3D entry.
	PLATFORM_API RE::NiAVObject* LoadReference3D(RE::TESObjectREFR* reference, bool background);
	// The game loads a race's data, from any thread: a call through entry 19 of
	// its table. The game's own entry gives true, false for a race named below.
	PLATFORM_API bool RaceLoadData(RE::TESRace* race, void* a1, void* a2, void* a3);
	PLATFORM_API void FailRaceLoadData(const RE::TESRace* race, bool fail = true);
	// The singleton of address-library ID 400475 exists from the start; tests can remove it.
	PLATFORM_API void SetReferenceInterfaceSingletonPresent(bool present) noexcept;

	// ---- the game heap ---------------------------------------------------

	namespace heap
	{
		// The k-th allocation from now (1 = the next) supplies no block; 0 disarms.
		PLATFORM_API void FailAllocation(std::uint64_t k) noexcept;
		// Every allocation supplies no block while set.
		PLATFORM_API void SetExhausted(bool exhausted) noexcept;
		PLATFORM_API std::uint64_t AllocationCount() noexcept;
		PLATFORM_API std::size_t LiveBlocks() noexcept;
		// Releases of pointers the heap never gave out (or gave out and took back).
		PLATFORM_API std::size_t InvalidReleases() noexcept;
		PLATFORM_API bool IsLiveBlock(const void* block) noexcept;
		// The size asked for a live block; 0 for anything else.
		PLATFORM_API std::size_t BlockSize(const void* block) noexcept;
	}

	// ---- the script extender ---------------------------------------------

	namespace skse
	{
		PLATFORM_API void DispatchMessage(const char* sender, std::uint32_t type, void* data = nullptr, std::uint32_t dataLen = 0);
		// Runs the queued tasks on the calling thread, which plays the main thread.
		PLATFORM_API std::size_t RunPendingTasks();
		PLATFORM_API std::size_t PendingTaskCount() noexcept;
		PLATFORM_API void FailRegisterListener(bool fail) noexcept;
		PLATFORM_API std::uint32_t SerializationUniqueID() noexcept;
		// Calls the save handler and returns the co-save bytes it wrote.
		PLATFORM_API std::vector<std::uint8_t> SaveCoSave();
		// Calls the load handler on co-save bytes.
		PLATFORM_API void LoadCoSave(const std::vector<std::uint8_t>& bytes);
		PLATFORM_API void FailSerializationWrites(bool fail) noexcept;
	}

	// ---- virtual tables and the address library ----------------------------

	// IDs of the virtual tables the game image holds.
	constexpr std::uint64_t kVtblRace = 195941;
	constexpr std::uint64_t kVtblCharacter = 207886;
	constexpr std::uint64_t kVtblReference = 190259;
	constexpr std::size_t kVtblSlots = 320;

	// The table's slots as they stand now (the ones the game dispatches through).
	PLATFORM_API const std::uintptr_t* VirtualTable(std::uint64_t id) noexcept;
	// The database file of the running game version, relative to the game folder.
	PLATFORM_API std::string AddressLibraryFileName();
	// Writes the database file the running game version ships with (at its
	// place, made before).
	PLATFORM_API bool WriteAddressLibrary(const std::filesystem::path& file);
	PLATFORM_API bool WriteAddressLibrary(const OutputPlace& place);

	// ---- the process and Windows ------------------------------------------

	// The game's working folder, against which relative Windows paths resolve.
	PLATFORM_API void SetGameFolder(const std::filesystem::path& folder);
	PLATFORM_API std::filesystem::path GameFolder();
	// The user's Documents known folder; none means it cannot be found.
	PLATFORM_API void SetDocumentsFolder(std::optional<std::filesystem::path> folder);
	// Maps a Windows path (backslashes, relative to the game folder) onto the host
	// file system; letter case of components is ignored where the exact name is
	// absent. None when the path cannot name a file (too long, empty).
	PLATFORM_API std::optional<std::filesystem::path> MapWindowsPath(std::string_view path);

	PLATFORM_API void FailVirtualProtect(bool fail) noexcept;
	// Makes a module of that name with these exports present in the process. On
	// Windows it is the module file of that name beside the platform library,
	// which must have these exports.
	PLATFORM_API void RegisterModule(const std::string& name, std::map<std::string, win::FARPROC> exports);
	// 0 gives the machine's own count.
	PLATFORM_API void SetHardwareThreadCount(unsigned count) noexcept;
	PLATFORM_API void FailThreadPool(bool fail) noexcept;
	// Replaces the message box and exit of FatalErrorBox (tests throw from it). It
	// must not return.
	PLATFORM_API void SetFatalErrorHandler(std::function<void(std::string_view)> handler);
	// The IDs of threads that ran pool work since the last reset.
	PLATFORM_API std::size_t ThreadPoolThreadsUsed() noexcept;
}
