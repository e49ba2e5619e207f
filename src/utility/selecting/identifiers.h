#pragma once
// Turning config-file text into game objects: identifiers, plugin tests,
// editor IDs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "RE/GameForm.h"

// The ID part of an identifier, read as an unsigned base-16 number by the
// standard rules (leading white space, optional sign and 0x prefix, digits up
// to the first other character). None when no digit can be read or the number
// does not fit in 32 bits.
std::optional<std::uint32_t> ParseIdentifierNumber(std::string_view text) noexcept;

// Whether the identifier has a plugin part and an ID part after it that
// ParseIdentifierNumber cannot read (Plugin.esp|xyz); such an identifier names nothing.
bool HasUnreadableIDPart(std::string_view identifier) noexcept;

// The form an identifier names (Plugin.esp|1A2B or an editor ID), or null.
// The form type is not checked.
RE::GameForm* ResolveIdentifierToForm(const std::string& identifier);

// While a scope that remembers is open on the thread, each identifier is
// resolved once and its form kept (the selection opens one per instruction).
// A patch never changes what an identifier names: the forms it creates get
// run-time FormIDs no identifier reaches, and it sets no editor IDs.
class ResolutionScope
{
public:
	explicit ResolutionScope(bool remember) noexcept;
	~ResolutionScope();
	ResolutionScope(const ResolutionScope&) = delete;
	ResolutionScope& operator=(const ResolutionScope&) = delete;

private:
	bool remember_;
};

// The FormID a Plugin.esp|1A2B identifier names without looking the form up;
// 0 (with a warning) when none can be built.
std::uint32_t BuildFormIDFromIdentifier(const std::string& identifier);

// While a scope is open on the thread the game's plugins stay as they are
// (a config walk): plugin names are then looked up in an index of them built
// at the first look-up, not compared with every plugin of the load order.
class PluginNamesScope
{
public:
	PluginNamesScope() noexcept;
	~PluginNamesScope();
	PluginNamesScope(const PluginNamesScope&) = delete;
	PluginNamesScope& operator=(const PluginNamesScope&) = delete;
};

// True when a loaded plugin (regular or light) has exactly this file name,
// letter case ignored.
bool IsPluginLoaded(const char* fileName);
inline bool IsPluginLoaded(const std::string& fileName) { return IsPluginLoaded(fileName.c_str()); }

// The form's editor ID: the game's for the types that keep one, otherwise the
// optional provider module's; empty when neither has one.
std::string EditorIDOfForm(const RE::GameForm* form);

// Forgets the provider lookup (tests start each game fresh).
void ResetEditorIDProvider();

// The form an identifier names when it is of type T (RE::GameForm: of any
// type); null otherwise.
template <class T>
T* ResolveAs(const std::string& identifier)
{
	auto* form = ResolveIdentifierToForm(identifier);
	if constexpr (std::is_same_v<T, RE::GameForm>) {
		return form;
	} else {
		return form ? form->As<T>() : nullptr;
	}
}
