#pragma once
// What the platform library and the plugin module export. The platform library
// exports what PLATFORM_API marks, and nothing else, on Linux as on Windows; a
// plugin module exports what PLUGIN_EXPORT marks (its two entry points).
#if defined(_WIN32)
#	if defined(TARNWICK_PLATFORM_BUILD)
#		define PLATFORM_API __declspec(dllexport)
#	else
#		define PLATFORM_API __declspec(dllimport)
#	endif
#	define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#	define PLATFORM_API __attribute__((visibility("default")))
#	define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
