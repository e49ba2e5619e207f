#pragma once
#include <cstdint>
#include <string>

// The game's actor-value number for a lower-case name; -1 when the table has none.
std::int32_t ActorValueFromName(const std::string& name);
