#pragma once
// The Windows calls the system makes, behind one small interface. On Windows
// these map to the real functions; here they are served by the stand-in, which
// reads Windows paths (backslashes, relative to the game's working folder) from
// the host file system.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "platform/api.h"

namespace win
{
	using BOOL = int;
	using DWORD = std::uint32_t;
	using UINT = unsigned int;
	using HMODULE = void*;
	using FARPROC = void (*)();

	constexpr DWORD PAGE_READONLY = 0x02;
	constexpr DWORD PAGE_READWRITE = 0x04;
	constexpr DWORD PAGE_EXECUTE_READ = 0x20;
	constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
	constexpr std::size_t MAX_PATH = 260;

	// Private-profile integer: sections and keys without regard to letter case,
	// the default when the file, section or key is absent.
	PLATFORM_API UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName);

	PLATFORM_API BOOL VirtualProtect(void* address, std::size_t size, DWORD newProtect, DWORD* oldProtect);

	// A module already loaded in the process (never loads one); null when absent.
	PLATFORM_API HMODULE GetModuleHandleA(const char* moduleName);
	PLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* procName);

	// POSIX-style directory listing over the find-file functions. Entries come
	// sorted by name compared without regard to letter case, "." and ".." first.
	struct dirent
	{
		char d_name[MAX_PATH];
	};
	struct DIR;
	PLATFORM_API DIR* opendir(const char* path);
	PLATFORM_API dirent* readdir(DIR* dir);
	PLATFORM_API int closedir(DIR* dir);

	struct FileStatus
	{
		bool isDirectory = false;
		bool isRegular = false;
		std::uint64_t size = 0;
		// The file's identity, as Windows' file information gives it (volume
		// serial number and file index): a folder reached through a link has
		// the identity of the folder it links to.
		std::uint64_t volume = 0;
		std::uint64_t fileIndex = 0;
	};
	// False when the status cannot be read.
	PLATFORM_API bool stat(const char* path, FileStatus* status);

	// A file opened for reading in text mode (a carriage return before a line
	// feed is dropped). The stream is in the failed state when the file cannot be
	// opened.
	PLATFORM_API std::unique_ptr<std::istream> OpenTextFile(const char* path);

	// The most text the system reads of one config or settings file: far above
	// any real one, it stops a file that never ends (a device such as
	// /dev/zero) before it fills the memory.
	inline constexpr std::uint64_t kTextFileMost = std::uint64_t{ 64 } << 20;
	enum class TextFileRead
	{
		Read,
		NotOpened,
		TooLarge
	};
	// The whole text of a file opened as OpenTextFile opens it; past `most`
	// characters, nothing (the text empty) and TooLarge.
	PLATFORM_API TextFileRead ReadTextFile(const char* path, std::string& text, std::uint64_t most = kTextFileMost);

	// Thread pool: the callback runs once on a pool thread; false when the pool
	// cannot take the work.
	using PTP_SIMPLE_CALLBACK = void (*)(void* instance, void* context);
	PLATFORM_API BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context, void* environment);
	PLATFORM_API unsigned HardwareThreadCount() noexcept;

	PLATFORM_API int MessageBoxA(void* window, const char* text, const char* caption, UINT type);
	[[noreturn]] PLATFORM_API void ExitProcess(UINT exitCode);
}
