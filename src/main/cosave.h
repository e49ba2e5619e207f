#pragma once
// The co-save record of the chosen visual styles, "STYL" version 1: a u64
// count, then per entry a u32 reference FormID and an i32 style index, all
// little-endian. FormIDs are stored as the saving game had them.
#include <cstdint>

inline constexpr std::uint32_t kStylesRecord = 0x5354594C;  // 'STYL', also the plugin's co-save tag
inline constexpr std::uint32_t kStylesRecordVersion = 1;
