#include "module.h"

#if defined(_WIN32)
#	ifndef NOMINMAX
#		define NOMINMAX
#	endif
#	define WIN32_LEAN_AND_MEAN
#	include <windows.h>
#else
#	include <dlfcn.h>
#endif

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

	void* OpenModule(const fs::path& file, std::string& error)
	{
		void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!module) {
			error = ::dlerror();
		}
		return module;
	}

	void* ModuleExport(void* module, const char* name)
	{
		return ::dlsym(module, name);
	}
#endif
}
