/*
 * Builds the version record as a constant expression with a checked binary layout.
 * MakePluginVersionRecord starts from zeroes and fills in the fields, the texts through CopyText.
 * The asserts stop the build when a field moves, since a binary record is read by offset.
 */
#pragma once
// The plugin's version record, read by the script extender before it loads us.
#include <cstddef>
#include <cstdint>

#include "SKSE/SKSE.h"

struct PluginVersionRecord
{
	static constexpr std::uint32_t kDataVersion = 1;
	// Finds game functions through the address library, post-1.6 runtimes.
	static constexpr std::uint32_t kAddressLibrary = 1U << 0;
	// Uses the structure layouts that follow runtime 1.6.629.
	static constexpr std::uint32_t kStructsPost629 = 1U << 2;

	std::uint32_t dataVersion;
	std::uint32_t pluginVersion;
	char pluginName[256];
	char author[256];
	char supportEmail[252];
	std::uint32_t extendedIndependenceFlags;
	std::uint32_t versionIndependenceFlags;
	std::uint32_t compatibleVersions[16];  // 0 ends the list
	std::uint32_t seVersionRequired;
};

// The offsets are running sums: 8 + 256 = 264, 264 + 256 = 520, 520 + 252 = 772, and 780 + 16 * 4
// = 844. Resizing one array shifts every field after it.
static_assert(sizeof(PluginVersionRecord) == 848);
static_assert(offsetof(PluginVersionRecord, dataVersion) == 0);
static_assert(offsetof(PluginVersionRecord, pluginVersion) == 4);
static_assert(offsetof(PluginVersionRecord, pluginName) == 8);
static_assert(offsetof(PluginVersionRecord, author) == 264);
static_assert(offsetof(PluginVersionRecord, supportEmail) == 520);
static_assert(offsetof(PluginVersionRecord, extendedIndependenceFlags) == 772);
static_assert(offsetof(PluginVersionRecord, versionIndependenceFlags) == 776);
static_assert(offsetof(PluginVersionRecord, compatibleVersions) == 780);
static_assert(offsetof(PluginVersionRecord, seVersionRequired) == 844);

namespace detail
{
	template <std::size_t N>
	constexpr void CopyText(char (&field)[N], const char* text)
	{
		std::size_t i = 0;
		// One place is kept for the terminator, so a text of N or more characters is cut to N - 1.
		for (; text[i] != '\0' && i + 1 < N; ++i) {
			field[i] = text[i];
		}
		for (; i < N; ++i) {
			field[i] = '\0';
		}
	}
}

constexpr PluginVersionRecord MakePluginVersionRecord()
{
	// The zeroing also ends compatibleVersions: only entry 0 is set below, so entry 1 stays 0.
	PluginVersionRecord r{};
	r.dataVersion = PluginVersionRecord::kDataVersion;
	r.pluginVersion = SKSE::PackVersion(6, 0, 0, 0);
	detail::CopyText(r.pluginName, "Tarnwick");
	detail::CopyText(r.author, "Tarnwick developers");
	detail::CopyText(r.supportEmail, "");
	r.extendedIndependenceFlags = 0;
	r.versionIndependenceFlags = PluginVersionRecord::kAddressLibrary | PluginVersionRecord::kStructsPost629;
	r.compatibleVersions[0] = SKSE::kRuntime_1_6_640;
	r.seVersionRequired = 0;
	return r;
}
