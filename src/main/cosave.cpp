// The co-save handlers of npcStyles.
#include "main/cosave.h"

#include <array>
#include <algorithm>
#include <unordered_map>
#include <mutex>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "main/plugin.h"
#include "main/runtime.h"
#include "platform/services.h"
#include "utility/timing.h"

namespace
{
	constexpr std::uint32_t kCountSize = 8;
	constexpr std::uint32_t kPairSize = 8;

	// Writes the low `size` bytes of the value, lowest first, whatever the byte order of the
	// machine: 0x0102 with size 4 becomes 02 01 00 00. The caller keeps at + size within the
	// array.
	template <std::size_t N>
	void PutLE(std::array<std::uint8_t, N>& out, std::size_t at, std::uint64_t value, std::size_t size)
	{
		for (std::size_t i = 0; i < size; ++i) {
			out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
		}
	}

	template <std::size_t N>
	std::uint64_t GetLE(const std::array<std::uint8_t, N>& in, std::size_t at, std::size_t size)
	{
		std::uint64_t value = 0;
		for (std::size_t i = 0; i < size; ++i) {
			// Widened before the shift, since the eighth byte moves up by 56 bits, more than an
			// int holds.
			value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
		}
		return value;
	}

	// Reads the styles of one record into npcStyles (the caller holds the lock).
	void ReadStyles(SKSE::SerializationInterface* intfc, std::uint32_t length)
	{
		std::array<std::uint8_t, kCountSize> countBytes{};
		// A failed read of the count returns before the clear, so the styles in memory stay as
		// they were.
		if (SKSE::SerializationReadData(intfc, countBytes.data(), kCountSize) != kCountSize) {
			return;
		}
		// No more pairs than the record holds, whatever count it claims.
		const std::uint64_t count = std::min<std::uint64_t>(GetLE(countBytes, 0, 8), (length - kCountSize) / kPairSize);
		npcStyles.clear();
		for (std::uint64_t i = 0; i < count; ++i) {
			std::array<std::uint8_t, kPairSize> pair{};
			if (SKSE::SerializationReadData(intfc, pair.data(), kPairSize) != kPairSize) {
				// Pairs read before a short read are kept.
				break;
			}
			const auto id = static_cast<RE::FormID>(GetLE(pair, 0, 4));
			// Going through the unsigned 32-bit type brings negative indices back: FF FF FF FF
			// reads as -1.
			const auto index = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLE(pair, 4, 4)));
			if (RE::FindFormByFormID(id)) {
				npcStyles[id] = index;
			} else {
				spdlog::debug("NPC with FormID {:X} is no longer valid and was not loaded into npcStyles.", id);
			}
		}
	}
}

void SaveCallback(SKSE::SerializationInterface* intfc)
{
	const auto start = platform::Now();
	// One snapshot: the count written is the number of pairs written.
	std::vector<std::pair<RE::FormID, std::int32_t>> styles;
	{
		// Held only while the pairs are collected; the writing below works on the copy.
		std::lock_guard guard(runtimeLock);
		for (auto it = npcStyles.begin(); it != npcStyles.end();) {
			if (RE::FindFormByFormID(it->first)) {
				styles.emplace_back(it->first, it->second);
				++it;
			} else {
				spdlog::debug("SaveCallback FormID {:08X} failed to look up and is not saved.", it->first);
				// The entry also leaves the live map, and erase returns the next position, so the
				// loop doesn't advance again.
				it = npcStyles.erase(it);
			}
		}
	}
	std::array<std::uint8_t, kCountSize> count{};
	PutLE(count, 0, styles.size(), 8);
	// The count goes in as the record's first data, ahead of the pairs, which is the order
	// ReadStyles expects.
	if (!SKSE::SerializationBeginRecord(intfc, kStylesRecord, kStylesRecordVersion, count.data(), kCountSize)) {
		spdlog::error("SaveCallback: the npc styles record could not be begun; no styles saved.");
		return;
	}
	for (const auto& [id, index] : styles) {
		std::array<std::uint8_t, kPairSize> pair{};
		PutLE(pair, 0, id, 4);
		PutLE(pair, 4, static_cast<std::uint32_t>(index), 4);
		if (!SKSE::SerializationWriteData(intfc, pair.data(), kPairSize)) {
			spdlog::error("SaveCallback: FormID {:08X} could not be written; the npc styles record is incomplete.", id);
			return;
		}
		spdlog::debug("SaveCallback FormID {:08X} saved.", id);
	}
	spdlog::debug(">>>>>>>>>>>>>>>>>>>>>>>>>>> saved {} npc styles in {} seconds", styles.size(), SecondsSince(start));
}

void LoadCallback(SKSE::SerializationInterface* intfc)
{
	const auto start = platform::Now();
	// Styles already in memory are set aside here because ReadStyles clears the map.
	std::unordered_map<RE::FormID, std::int32_t> snapshot;
	{
		std::lock_guard guard(runtimeLock);
		snapshot = npcStyles;
	}
	std::uint32_t type = 0;
	std::uint32_t version = 0;
	std::uint32_t length = 0;
	while (SKSE::SerializationNextRecord(intfc, type, version, length)) {
		// Records of another type or version are passed over, as are those too short to hold the
		// count, on which ReadStyles relies.
		if (type != kStylesRecord || version != kStylesRecordVersion || length < kCountSize) {
			continue;
		}
		std::lock_guard guard(runtimeLock);
		ReadStyles(intfc, length);
	}
	std::size_t loaded = 0;
	{
		std::lock_guard guard(runtimeLock);
		for (const auto& [id, index] : snapshot) {
			// Adds only ids the load didn't bring, so a saved style wins over the one held before:
			// saved 3 and earlier 5 leaves 3. Without a usable record the earlier styles simply
			// remain.
			npcStyles.try_emplace(id, index);
		}
		loaded = npcStyles.size();
	}
	spdlog::debug(">>>>>>>>>>>>>>>>>>>>>>>>>>> loaded {} npc styles in {} seconds", loaded, SecondsSince(start));
}
