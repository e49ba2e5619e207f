#pragma once
// REFERENCE ONLY, not used by the host: the game-data loader as the host had
// it before it read the file straight into forms (an nlohmann-json document of
// the whole file, then the forms built from it through the field tables). Kept
// unchanged but for its namespace and the dump it had, as the reference of the
// loader's figures in bench/loader_bench.cpp.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "RE/GameForm.h"

namespace reference_loader
{
	// Bad game data: the message is one line that says what and where.
	class Error : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// Builds the game from a parsed document (the platform must be fresh).
	void Load(const nlohmann::ordered_json& document);
	void LoadFile(const std::filesystem::path& file);
	// Builds the game from JSON text.
	void LoadText(std::string_view text);
}
