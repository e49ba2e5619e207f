// The game image: its virtual tables at fixed offsets, and the address-library
// database that maps IDs to those offsets.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "REL/Relocation.h"
#include "SKSE/SKSE.h"
#include "internal.h"
#include "platform/game.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

namespace
{
	constexpr std::size_t kPage = 4096;
	constexpr std::uint32_t kMagic = 0x4C415754;  // "TWAL"

	struct TableInfo
	{
		std::uint64_t id;
		std::size_t page;
	};
	// Each table has a page of its own, so its protection can change alone.
	constexpr TableInfo kTables[] = {
		{ platform::kVtblRace, 1 },
		{ platform::kVtblCharacter, 2 },
		{ platform::kVtblReference, 3 },
	};
	// Game functions: an entry each in a read-only page, through which the
	// stand-in's callers reach them.
	constexpr std::uint64_t kFunctions[] = { 24750, 27397, 40255, 56158, 19800 };
	constexpr std::size_t kFunctionPage = 4;
	// Game data the system reads by ID: a pointer slot each in the writable page.
	constexpr std::uint64_t kData[] = { 400475 };
	constexpr std::size_t kDataPage = 0;
	// One data page, three table pages and one function page. A new table needs an unused page
	// number and a higher count here.
	constexpr std::size_t kImagePages = 5;
	static_assert(platform::kVtblSlots * sizeof(std::uintptr_t) <= kPage);

	// An ID that is not in the array gives N, so callers must compare the result with the array's
	// size before using it as an index.
	template <std::size_t N>
	std::size_t IndexOf(const std::uint64_t (&ids)[N], std::uint64_t id)
	{
		for (std::size_t i = 0; i < N; ++i) {
			if (ids[i] == id) {
				return i;
			}
		}
		return N;
	}

	// FillTables puts this address in every table slot and function entry that has no registered
	// function, so such a call stops with a message instead of jumping through null.
	[[noreturn]] void UnmodelledVirtual()
	{
		std::fputs("game stand-in: a virtual function without a model was called\n", stderr);
		std::abort();
	}

	// The lock guards everything but base, which is set once before the image is handed out. The
	// maps hold what was registered, apart from the pages themselves, so a refill can undo
	// whatever was written over the slots.
	struct Image
	{
		std::mutex lock;
		std::uint8_t* base = nullptr;
		// Kept per page because VirtualProtect must report the earlier protection.
		win::DWORD protection[kImagePages]{};
		std::map<std::pair<std::uint64_t, std::size_t>, std::uintptr_t> defaults;
		std::map<std::uint64_t, std::uintptr_t> functions;
		std::map<std::uint64_t, std::uintptr_t> dataDefaults;
		bool databaseLoaded = false;
		std::map<std::uint64_t, std::uintptr_t> database;
		bool failProtect = false;
		// The tables stand as the last fill left them: nothing changed a
		// protection since (their pages cannot be written without).
		bool asFilled = false;
	};

	Image& TheImage()
	{
		static auto* image = [] {
			auto* img = new Image;
			img->base = platform::internal::AllocatePages(kPage * kImagePages);
			if (!img->base) {
				std::abort();
			}
			return img;
		}();
		return *image;
	}

	bool KnownProtection(win::DWORD protect)
	{
		return protect == win::PAGE_READONLY || protect == win::PAGE_EXECUTE_READ || protect == win::PAGE_READWRITE || protect == win::PAGE_EXECUTE_READWRITE;
	}

	const TableInfo* FindTable(std::uint64_t id)
	{
		for (const auto& t : kTables) {
			if (t.id == id) {
				return &t;
			}
		}
		return nullptr;
	}

	// The index is not checked: it must be below the size of kData.
	std::uintptr_t* DataSlot(Image& image, std::size_t index)
	{
		return reinterpret_cast<std::uintptr_t*>(image.base + kDataPage * kPage) + index;
	}

	// Caller holds the image lock.
	void FillData(Image& image)
	{
		// An ID with no registered value gets 0, so its slot reads as a null pointer.
		for (std::size_t i = 0; i < std::size(kData); ++i) {
			const auto it = image.dataDefaults.find(kData[i]);
			std::atomic_ref(*DataSlot(image, i)).store(it != image.dataDefaults.end() ? it->second : 0);
		}
	}

	// Caller holds the image lock.
	void FillTables(Image& image)
	{
		// An earlier fill left the table pages read-only, and writing to them in that state would
		// fault.
		platform::internal::ProtectPages(image.base, kPage * kImagePages, win::PAGE_READWRITE);
		for (const auto& t : kTables) {
			auto* slots = reinterpret_cast<std::uintptr_t*>(image.base + t.page * kPage);
			for (std::size_t i = 0; i < platform::kVtblSlots; ++i) {
				auto it = image.defaults.find({ t.id, i });
				slots[i] = it != image.defaults.end() ? it->second : reinterpret_cast<std::uintptr_t>(&UnmodelledVirtual);
			}
		}
		auto* functions = reinterpret_cast<std::uintptr_t*>(image.base + kFunctionPage * kPage);
		for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
			const auto it = image.functions.find(kFunctions[i]);
			functions[i] = it != image.functions.end() ? it->second : reinterpret_cast<std::uintptr_t>(&UnmodelledVirtual);
		}
		FillData(image);
		// Tables live in read-only data, as in the game's image.
		platform::internal::ProtectPages(image.base + kPage, kPage * (kImagePages - 1), win::PAGE_READONLY);
		// This record must match the two ProtectPages calls above, since VirtualProtect hands it
		// out as the old protection. Page 0 stays writable for the data slots.
		image.protection[0] = win::PAGE_READWRITE;
		for (std::size_t p = 1; p < kImagePages; ++p) {
			image.protection[p] = win::PAGE_READONLY;
		}
		image.asFilled = true;
	}

	// Caller holds the image lock. The file is a header of three 32-bit values, the magic first
	// and the number of pairs last, followed by that many pairs of 64-bit ID and offset.
	void LoadDatabase(Image& image)
	{
		const auto file = platform::MapWindowsPath(platform::AddressLibraryFileName());
		std::optional<platform::InputFile> opened;
		if (file) {
			opened.emplace(*file);
		}
		// A stream given a null buffer starts in a failed state, so the one test below covers a
		// missing file, a short header and a wrong magic. The opened file must outlive the stream
		// that reads from it.
		std::istream in(opened && opened->is_open() ? &*opened : nullptr);
		std::uint32_t header[3]{};
		if (!in || !in.read(reinterpret_cast<char*>(header), sizeof(header)) || header[0] != kMagic) {
			SKSE::FatalErrorBox(fmt::format("Failed to load the address library database {}", platform::AddressLibraryFileName()));
		}
		for (std::uint32_t i = 0; i < header[2]; ++i) {
			std::uint64_t pair[2]{};
			if (!in.read(reinterpret_cast<char*>(pair), sizeof(pair))) {
				SKSE::FatalErrorBox(fmt::format("The address library database {} is damaged", platform::AddressLibraryFileName()));
			}
			image.database[pair[0]] = static_cast<std::uintptr_t>(pair[1]);
		}
		// Set only after all pairs are read, so a partly read map does not count as loaded.
		image.databaseLoaded = true;
	}
}

namespace REL
{
	std::uintptr_t Module::base() noexcept
	{
		return reinterpret_cast<std::uintptr_t>(TheImage().base);
	}

	// The result is relative to Module::base, not an address. An unknown ID ends in the fatal
	// error, raised after the lock is released.
	std::uintptr_t IDDatabase::id2offset(std::uint64_t id)
	{
		auto& image = TheImage();
		{
			// Threads may meet here on first use: the file is read once.
			std::lock_guard guard(image.lock);
			if (!image.databaseLoaded) {
				LoadDatabase(image);
			}
			auto it = image.database.find(id);
			if (it != image.database.end()) {
				return it->second;
			}
		}
		SKSE::FatalErrorBox(fmt::format("Failed to find the id within the address library: {}", id));
	}
}

namespace win
{
	BOOL VirtualProtect(void* address, std::size_t size, DWORD newProtect, DWORD* oldProtect)
	{
		auto& image = TheImage();
		std::lock_guard guard(image.lock);
		const auto addr = reinterpret_cast<std::uintptr_t>(address);
		const auto start = reinterpret_cast<std::uintptr_t>(image.base);
		// The range must lie inside the image, though it may end exactly at its end: offset 16384
		// with size 4096 passes, with size 4097 it fails.
		if (image.failProtect || !oldProtect || !KnownProtection(newProtect) || size == 0 || addr < start || addr + size > start + kPage * kImagePages) {
			return 0;
		}
		// Protection applies to whole pages, so the range is widened to those it touches. Offset
		// 4090 with size 10 covers pages 0 and 1. The - 1 keeps offset 4096 with size 4096 on page
		// 1 alone.
		const std::size_t first = (addr - start) / kPage;
		const std::size_t last = (addr + size - 1 - start) / kPage;
		if (!platform::internal::ProtectPages(image.base + first * kPage, (last - first + 1) * kPage, newProtect)) {
			return 0;
		}
		// Cleared even if the protection stays the same, since the caller may now write to the
		// tables. The old value is that of the first page only, and is taken before the loop
		// overwrites it.
		image.asFilled = false;
		*oldProtect = image.protection[first];
		for (std::size_t p = first; p <= last; ++p) {
			image.protection[p] = newProtect;
		}
		return 1;
	}
}

namespace platform
{
	const std::uintptr_t* VirtualTable(std::uint64_t id) noexcept
	{
		const auto* t = FindTable(id);
		// An unknown ID gives null. The pointer stays valid across refills, which rewrite the
		// slots in place.
		return t ? reinterpret_cast<const std::uintptr_t*>(TheImage().base + t->page * kPage) : nullptr;
	}

	std::string AddressLibraryFileName()
	{
		const auto v = SKSE::kRuntime_1_6_640;
		// The version is packed as 8, 8, 12 and 4 bits from the top: 0x01062800 would give
		// 1-6-640-0.
		return fmt::format("Data\\SKSE\\Plugins\\versionlib-{}-{}-{}-{}.bin", v >> 24, (v >> 16) & 0xFF, (v >> 4) & 0xFFF, v & 0xF);
	}

	bool WriteAddressLibrary(const std::filesystem::path& file)
	{
		return WriteAddressLibrary(OutputPlace(file, OutputWay::ReplacedInNewFolders));
	}

	bool WriteAddressLibrary(const OutputPlace& place)
	{
		std::string bytes;
		// Appends the value's bytes as they lie in memory, which is how LoadDatabase reads them
		// back; the two must change together.
		auto put = [&bytes](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
		const std::uint32_t header[3] = { kMagic, SKSE::kRuntime_1_6_640,
			static_cast<std::uint32_t>(std::size(kTables) + std::size(kFunctions) + std::size(kData)) };
		// With three tables, five functions and one data entry the count is 9, so the file takes
		// 12 + 9 * 16 = 156 bytes.
		put(header);
		auto pair = [&put](std::uint64_t id, std::uint64_t offset) { put(std::array<std::uint64_t, 2>{ id, offset }); };
		for (const auto& t : kTables) {
			pair(t.id, t.page * kPage);
		}
		// Offsets must follow the order in which FillTables writes the entries. With 8-byte
		// pointers the third function is at 4 * 4096 + 2 * 8 = 16400.
		for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
			pair(kFunctions[i], kFunctionPage * kPage + i * sizeof(std::uintptr_t));
		}
		for (std::size_t i = 0; i < std::size(kData); ++i) {
			pair(kData[i], kDataPage * kPage + i * sizeof(std::uintptr_t));
		}
		OutputFile out(place);
		OutputFile* const one[] = { &out };
		// The commit is tried only if the write succeeded; a failure of either leads to the errno
		// path.
		if (out.Write(bytes.data(), bytes.size()) && !OutputFile::CommitAll(one)) {
			return true;
		}
		// The callers tell the system's reason from errno.
		errno = out.Error().default_error_condition().value();
		return false;
	}

	void FailVirtualProtect(bool fail) noexcept
	{
		auto& image = TheImage();
		std::lock_guard guard(image.lock);
		// Affects VirtualProtect only: FillTables calls ProtectPages directly and still works.
		// ResetImage turns it off.
		image.failProtect = fail;
	}
}

namespace platform::internal
{
	void SetDefaultSlot(std::uint64_t tableID, std::size_t index, std::uintptr_t function)
	{
		auto& image = TheImage();
		std::lock_guard guard(image.lock);
		image.defaults[{ tableID, index }] = function;
		// The table pages are read-only, so the new default gets in through a full refill, which
		// also puts every other slot back to its default.
		FillTables(image);
	}

	void SetGameFunction(std::uint64_t id, std::uintptr_t function)
	{
		auto& image = TheImage();
		std::lock_guard guard(image.lock);
		// FillTables looks up only the IDs in kFunctions, so another ID would be stored without
		// ever reaching an entry.
		if (IndexOf(kFunctions, id) == std::size(kFunctions)) {
			std::abort();  // an ID the image has no entry for
		}
		image.functions[id] = function;
		FillTables(image);
	}

	void SetDefaultData(std::uint64_t id, std::uintptr_t value)
	{
		auto& image = TheImage();
		std::lock_guard guard(image.lock);
		if (IndexOf(kData, id) == std::size(kData)) {
			std::abort();
		}
		image.dataDefaults[id] = value;
		// Rewrites every data slot, so one that SetDataPresent had cleared gets its value back.
		FillData(image);
	}

	void SetDataPresent(std::uint64_t id, bool present)
	{
		auto& image = TheImage();
		std::lock_guard guard(image.lock);
		// An unknown ID is ignored here, where SetDefaultData aborts. Clearing a slot leaves the
		// registered value in dataDefaults, from which a later call with true restores it.
		const auto index = IndexOf(kData, id);
		if (index == std::size(kData)) {
			return;
		}
		const auto it = image.dataDefaults.find(id);
		std::atomic_ref(*DataSlot(image, index)).store(present && it != image.dataDefaults.end() ? it->second : 0);
	}

	void ResetImage()
	{
		auto& image = TheImage();
		std::lock_guard guard(image.lock);
		// Done on every reset: the data page is writable without VirtualProtect, so asFilled says
		// nothing about its slots.
		FillData(image);
		// Protection changes cost a flush of the address translations: skipped
		// when the tables are as filled (runs reset the game thousands of times).
		if (!image.asFilled) {
			FillTables(image);
		}
		// The next id2offset reads the file again, so a replaced or removed database takes effect
		// after a reset. Registered functions and data values are kept.
		image.databaseLoaded = false;
		image.database.clear();
		image.failProtect = false;
	}
}
