#pragma once
// Game addresses by address-library ID.
#include <cstdint>

#include "platform/api.h"

namespace REL
{
	class PLATFORM_API Module
	{
	public:
		// Base address of the running game image.
		static std::uintptr_t base() noexcept;
	};

	class PLATFORM_API IDDatabase
	{
	public:
		// Offset of a game object from the image base. Loads the database file of
		// the running game version on first use; a missing file or an unknown ID
		// stops the process through FatalErrorBox.
		static std::uintptr_t id2offset(std::uint64_t id);
	};

	// Address of a game object by ID.
	inline std::uintptr_t IDToAddress(std::uint64_t id) { return Module::base() + IDDatabase::id2offset(id); }
}
