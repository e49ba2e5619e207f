#pragma once
// Writing one entry of a game virtual table: how every hook is installed.
#include <cstddef>
#include <cstdint>

// Replaces one 8-byte entry of a game virtual table; returns the entry that was
// there (also when the table could not be made writable and stays unchanged).
std::uintptr_t WriteVtableSlot(std::uint64_t id, std::size_t index, std::uintptr_t replacement);
