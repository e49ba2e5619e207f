#pragma once
// The plugin module as the script extender loads it: a library opened by its
// file, its exports looked up by name. Modules stay loaded: the game does not
// unload its plugins.
#include <filesystem>
#include <string>

namespace host
{
	// The plugin's file beside this program.
	std::filesystem::path DefaultPluginPath(const char* argv0);
	// The opened module, or null with the reason in error; std::bad_alloc when
	// the system lacked the memory to load it.
	void* OpenModule(const std::filesystem::path& file, std::string& error);
	// The address of an export (function or data), or null.
	void* ModuleExport(void* module, const char* name);
}
