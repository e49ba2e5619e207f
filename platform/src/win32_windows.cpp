// The Windows calls on Windows: the real ones. Paths are the system's own
// texts, relative ones resolved by Windows against the current folder, which is
// the game's.
#if defined(_WIN32)

#	include <cstdio>
#	include <cstdlib>
#	include <fstream>
#	include <mutex>
#	include <new>

#	include "internal.h"
#	include "platform/game.h"
#	include "platform/win32.h"

// After the platform's headers: windows.h makes macros of names they declare
// (MAX_PATH, PAGE_READONLY, ...).
// clang-format off
#	ifndef NOMINMAX
#		define NOMINMAX
#	endif
#	define WIN32_LEAN_AND_MEAN
#	include <windows.h>
#	include <process.h>
#	include <knownfolders.h>
#	include <shlobj.h>
// clang-format on

namespace fs = std::filesystem;

namespace
{
	// A path text as Windows' own 8-bit calls read it (the ANSI code page), but
	// without their cap of 259 characters, which would count the listing's "\*"
	// against the folder: the path-length rule is FitsWindowsPath's.
	std::wstring Wide(const char* text)
	{
		const int size = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
		if (size <= 0) {
			return {};
		}
		std::wstring wide(static_cast<std::size_t>(size), L'\0');
		::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
		wide.resize(static_cast<std::size_t>(size) - 1);
		return wide;
	}

	// A name as 8-bit text (the ANSI code page); representable is false when a
	// character has no 8-bit form.
	std::string Narrow(const wchar_t* text, bool& representable)
	{
		BOOL usedDefault = FALSE;
		const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &usedDefault);
		representable = size > 0 && !usedDefault;
		if (size <= 0) {
			return {};
		}
		std::string narrow(static_cast<std::size_t>(size), '\0');
		::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, narrow.data(), size, nullptr, nullptr);
		narrow.resize(static_cast<std::size_t>(size) - 1);
		return narrow;
	}

	struct Modules
	{
		std::mutex lock;
		std::vector<::HMODULE> loaded;
	};

	Modules& TheModules()
	{
		static auto* modules = new Modules;
		return *modules;
	}

	// The folder of the platform library, where the modules it stands in for lie.
	fs::path PlatformFolder()
	{
		static const char anchor = 0;
		::HMODULE self = nullptr;
		::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, reinterpret_cast<LPCWSTR>(&anchor), &self);
		std::wstring file(32768, L'\0');
		const DWORD length = ::GetModuleFileNameW(self, file.data(), static_cast<DWORD>(file.size()));
		file.resize(length);
		return fs::path(file).parent_path();
	}

	[[noreturn]] void StandInFault(const std::string& what)
	{
		std::fprintf(stderr, "game stand-in: %s\n", what.c_str());
		std::abort();
	}

	struct PoolWork
	{
		win::PTP_SIMPLE_CALLBACK callback;
		void* context;
	};

	void CALLBACK RunWork(PTP_CALLBACK_INSTANCE instance, PVOID parameter)
	{
		const PoolWork work = *static_cast<PoolWork*>(parameter);
		delete static_cast<PoolWork*>(parameter);
		platform::internal::RunPoolWork(work.callback, instance, work.context);
	}
}

namespace platform
{
	std::optional<fs::path> MapWindowsPath(std::string_view path)
	{
		const std::string text(path);
		if (!internal::FitsWindowsPath(text.c_str())) {
			return std::nullopt;
		}
		std::error_code ec;
		auto absolute = fs::absolute(fs::path(Wide(text.c_str())), ec);
		return ec ? std::nullopt : std::optional<fs::path>(std::move(absolute));
	}

	// The module file of that name beside the platform library, which must have
	// these exports.
	void RegisterModule(const std::string& name, std::map<std::string, win::FARPROC> exports)
	{
		const auto file = PlatformFolder() / (name + ".dll");
		::HMODULE module = ::LoadLibraryW(file.c_str());
		if (!module) {
			StandInFault("cannot load " + file.string());
		}
		for (const auto& e : exports) {
			if (!::GetProcAddress(module, e.first.c_str())) {
				StandInFault(file.string() + " does not export " + e.first);
			}
		}
		auto& modules = TheModules();
		std::lock_guard guard(modules.lock);
		modules.loaded.push_back(module);
	}
}

namespace platform::internal
{
	std::optional<fs::path> KnownDocumentsFolder()
	{
		PWSTR path = nullptr;
		std::optional<fs::path> folder;
		if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path))) {
			folder = fs::path(path);
		}
		::CoTaskMemFree(path);
		return folder;
	}

	void EnterGameFolder(const fs::path& folder)
	{
		::SetCurrentDirectoryW(folder.c_str());
	}

	bool ListFolder(const char* path, std::vector<std::string>& names)
	{
		std::wstring pattern = Wide(path);
		if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
			pattern += L'\\';
		}
		pattern += L'*';
		WIN32_FIND_DATAW data{};
		const HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
		if (find == INVALID_HANDLE_VALUE) {
			return false;
		}
		do {
			bool representable = false;
			bool shortRepresentable = false;
			std::string name = Narrow(data.cFileName, representable);
			std::string shortName = Narrow(data.cAlternateFileName, shortRepresentable);
			names.push_back(EntryName(std::move(name), representable, shortRepresentable ? std::move(shortName) : std::string()));
		} while (::FindNextFileW(find, &data));
		::FindClose(find);
		return true;
	}

	struct NativeStart
	{
		void (*run)(void*);
		void* context;
	};

	unsigned __stdcall RunNativeThread(void* argument)
	{
		const NativeStart start = *static_cast<NativeStart*>(argument);
		delete static_cast<NativeStart*>(argument);
		start.run(start.context);
		return 0;
	}

	bool StartNativeThread(void (*run)(void*), void* context)
	{
		auto* start = new (std::nothrow) NativeStart{ run, context };
		if (!start) {
			return false;
		}
		// Through the C runtime, which sets up its own data for the thread.
		const auto thread = ::_beginthreadex(nullptr, 0, RunNativeThread, start, 0, nullptr);
		if (thread == 0) {
			delete start;
			return false;
		}
		::CloseHandle(reinterpret_cast<HANDLE>(thread));
		return true;
	}

	bool SubmitPoolWork(win::PTP_SIMPLE_CALLBACK callback, void* context, void* environment)
	{
		auto* work = new (std::nothrow) PoolWork{ callback, context };
		if (!work) {
			return false;
		}
		if (!::TrySubmitThreadpoolCallback(RunWork, work, static_cast<PTP_CALLBACK_ENVIRON>(environment))) {
			delete work;
			return false;
		}
		return true;
	}

	void ResetModules()
	{
		auto& modules = TheModules();
		std::lock_guard guard(modules.lock);
		for (auto module : modules.loaded) {
			::FreeLibrary(module);
		}
		modules.loaded.clear();
	}

	std::uint8_t* AllocatePages(std::size_t bytes)
	{
		return static_cast<std::uint8_t*>(::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
	}

	bool ProtectPages(void* address, std::size_t bytes, win::DWORD protect) noexcept
	{
		DWORD old = 0;
		return ::VirtualProtect(address, bytes, protect, &old) != 0;
	}
}

namespace win
{
	UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName)
	{
		return ::GetPrivateProfileIntA(section, key, defaultValue, fileName);
	}

	HMODULE GetModuleHandleA(const char* moduleName)
	{
		return moduleName ? static_cast<HMODULE>(::GetModuleHandleA(moduleName)) : nullptr;
	}

	FARPROC GetProcAddress(HMODULE module, const char* procName)
	{
		if (!module || !procName) {
			return nullptr;
		}
		return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), procName));
	}

	bool stat(const char* path, FileStatus* status)
	{
		if (!status || !platform::internal::FitsWindowsPath(path)) {
			return false;
		}
		// Opened through links and junctions: the identity is the target's.
		const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if (file == INVALID_HANDLE_VALUE) {
			return false;
		}
		BY_HANDLE_FILE_INFORMATION info{};
		const bool read = ::GetFileInformationByHandle(file, &info) != 0;
		::CloseHandle(file);
		if (!read) {
			return false;
		}
		status->isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
		status->isRegular = !status->isDirectory && (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
		status->size = status->isRegular ? (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) : 0;
		status->volume = info.dwVolumeSerialNumber;
		status->fileIndex = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
		return true;
	}

	// Text mode of the C runtime: a carriage return before a line feed is
	// dropped, and Ctrl-Z ends the file.
	std::unique_ptr<std::istream> OpenTextFile(const char* path)
	{
		const std::wstring file = platform::internal::FitsWindowsPath(path) ? Wide(path) : std::wstring();
		const DWORD attributes = file.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(file.c_str());
		if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
			auto failed = std::make_unique<std::istream>(nullptr);
			failed->setstate(std::ios::failbit);
			return failed;
		}
		return std::make_unique<std::ifstream>(fs::path(file));
	}

	int MessageBoxA(void* window, const char* text, const char* caption, UINT type)
	{
		// The host is a console program: its user, and a test, read the message
		// on standard error as on Linux; a box alone shows nowhere without a desktop.
		std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
		std::fflush(stderr);
		return ::MessageBoxA(static_cast<HWND>(window), text, caption, type);
	}

	void ExitProcess(UINT exitCode)
	{
		std::fflush(nullptr);
		::ExitProcess(exitCode);
	}
}

#endif
