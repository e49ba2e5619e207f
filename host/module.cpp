#include "module.h"

#if defined(_WIN32)
#	ifndef NOMINMAX
#		define NOMINMAX
#	endif
#	define WIN32_LEAN_AND_MEAN
#	include <windows.h>
#else
#	include <dlfcn.h>
#	include <sys/stat.h>
#	include <sys/statvfs.h>

#	include "platform/input_file.h"
#endif

#include <array>
#include <new>
#include <string_view>

namespace fs = std::filesystem;

namespace host
{
#if defined(_WIN32)
	fs::path DefaultPluginPath(const char* /*argv0*/)
	{
		std::wstring self(32768, L'\0');
		self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
		return fs::path(self).parent_path() / "Tarnwick.dll";
	}

	void* OpenModule(const fs::path& file, std::string& error)
	{
		HMODULE module = ::LoadLibraryW(file.c_str());
		if (!module) {
			const DWORD code = ::GetLastError();
			if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY || code == ERROR_COMMITMENT_LIMIT) {
				throw std::bad_alloc();
			}
			char* text = nullptr;
			const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
				code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
			std::string reason = length ? std::string(text, length) : "error " + std::to_string(code);
			::LocalFree(text);
			while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
				reason.pop_back();
			}
			error = file.string() + ": " + reason;
		}
		return module;
	}

	void* ModuleExport(void* module, const char* name)
	{
		return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
	}
#else
	fs::path DefaultPluginPath(const char* argv0)
	{
		std::error_code ec;
		auto self = fs::read_symlink("/proc/self/exe", ec);
		if (ec) {
			self = fs::absolute(argv0);
		}
		return self.parent_path() / "Tarnwick.so";
	}

	namespace
	{
		// The loader keeps no errno: its words tell an allocation, or a mapping
		// of a library, that the system refused. A mapping is refused for want
		// of address space, unless the file's file system forbids running code
		// from it.
		bool ForWantOfMemory(std::string_view reason, const fs::path& file)
		{
			// The words after the file's name, which may hold any words.
			if (const std::string named = file.string() + ": "; reason.starts_with(named)) {
				reason.remove_prefix(named.size());
			}
			constexpr std::array kAllocation{ "out of memory", "cannot allocate", "Cannot allocate memory", "cannot map zero-fill pages" };
			for (const std::string_view words : kAllocation) {
				if (reason.find(words) != std::string_view::npos) {
					return true;
				}
			}
			struct statvfs system{};
			return reason.find("failed to map segment from shared object") != std::string_view::npos &&
			       !(::statvfs(file.c_str(), &system) == 0 && (system.f_flag & ST_NOEXEC) != 0);
		}
	}

	void* OpenModule(const fs::path& file, std::string& error)
	{
		// The loader's open of a FIFO would wait for a writer.
		const platform::InputFile opened(file);
		if (struct stat status{}; opened.is_open() && ::fstat(opened.Descriptor(), &status) == 0 && S_ISFIFO(status.st_mode)) {
			error = file.string() + ": a FIFO, not a library";
			return nullptr;
		}
		void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!module) {
			error = ::dlerror();
			if (ForWantOfMemory(error, file)) {
				throw std::bad_alloc();
			}
		}
		return module;
	}

	void* ModuleExport(void* module, const char* name)
	{
		return ::dlsym(module, name);
	}
#endif
}
