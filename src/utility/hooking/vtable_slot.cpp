/*
 * Patches one pointer-sized table entry in place, lifting the page protection only around the
 * write.
 */
#include "utility/hooking/vtable_slot.h"

#include "REL/Relocation.h"
#include "platform/win32.h"

std::uintptr_t WriteVtableSlot(std::uint64_t id, std::size_t index, std::uintptr_t replacement)
{
	auto* slot = reinterpret_cast<std::uintptr_t*>(REL::IDToAddress(id) + sizeof(std::uintptr_t) * index);
	const std::uintptr_t old = *slot;
	win::DWORD protection = 0;
	if (win::VirtualProtect(slot, sizeof(std::uintptr_t), win::PAGE_EXECUTE_READWRITE, &protection)) {
		*slot = replacement;
		// Puts back the protection saved by the first call, reusing the variable for the required
		// output.
		win::VirtualProtect(slot, sizeof(std::uintptr_t), protection, &protection);
	}
	return old;
}
