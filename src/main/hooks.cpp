#include "main/hooks.h"

#include <spdlog/spdlog.h>

#include "REL/Relocation.h"
#include "platform/win32.h"

std::uintptr_t WriteVtableSlot(std::uint64_t id, std::size_t index, std::uintptr_t replacement)
{
	auto* slot = reinterpret_cast<std::uintptr_t*>(REL::IDToAddress(id) + sizeof(std::uintptr_t) * index);
	const std::uintptr_t old = *slot;
	win::DWORD protection = 0;
	if (win::VirtualProtect(slot, sizeof(std::uintptr_t), win::PAGE_EXECUTE_READWRITE, &protection)) {
		*slot = replacement;
		win::VirtualProtect(slot, sizeof(std::uintptr_t), protection, &protection);
	}
	return old;
}

RE::NiAVObject* Load3D::thunk(RE::Character* character, bool backgroundLoading)
{
	using Fn = RE::NiAVObject* (*)(RE::Character*, bool);
	return reinterpret_cast<Fn>(previous)(character, backgroundLoading);
}

RE::NiAVObject* Load3DREFR::thunk(RE::TESObjectREFR* reference, bool backgroundLoading)
{
	using Fn = RE::NiAVObject* (*)(RE::TESObjectREFR*, bool);
	return reinterpret_cast<Fn>(previous)(reference, backgroundLoading);
}

void ResetHooks()
{
	Load3D::previous = 0;
	Load3DREFR::previous = 0;
	RACE::LoadRaceDataHook::previous = 0;
}
