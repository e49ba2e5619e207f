#pragma once
// Symbols of the platform library are visible to the host and to the plugin
// module, which is built with hidden visibility.
#define PLATFORM_API __attribute__((visibility("default")))
