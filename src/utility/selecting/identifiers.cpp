#include "utility/selecting/identifiers.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/win32.h"
#include "utility/reading/text.h"

namespace
{
	bool SameNameNoCase(std::string_view a, std::string_view b) noexcept
	{
		if (a.size() != b.size()) {
			return false;
		}
		for (std::size_t i = 0; i < a.size(); ++i) {
			if (AsciiLower(a[i]) != AsciiLower(b[i])) {
				return false;
			}
		}
		return true;
	}

	// The game's plugins by lower-cased file name, built once while plugin
	// name scopes are open on the thread (a load order has a thousand plugins
	// or more, and every config file and identifier names one).
	struct PluginName
	{
		const RE::PluginFile* firstKnown = nullptr;  // the first the game knows, loaded or not
		bool loaded = false;                          // some loaded plugin, regular or light, has the name
	};
	struct PluginNames
	{
		const RE::FormRegistry* registry = nullptr;
		std::unordered_map<std::string, PluginName> byName;
		std::string key;
	};
	thread_local int t_pluginNameScopes = 0;
	thread_local PluginNames t_pluginNames;

	std::string& LowerKey(std::string& key, std::string_view name)
	{
		key.assign(name);
		for (char& c : key) {
			c = AsciiLower(c);
		}
		return key;
	}

	// The index entry of the name; null when no scope is open.
	const PluginName* IndexedPlugin(const RE::FormRegistry& registry, std::string_view name)
	{
		if (t_pluginNameScopes == 0) {
			return nullptr;
		}
		auto& index = t_pluginNames;
		if (index.registry != &registry) {
			index.byName.clear();
			index.registry = &registry;
			for (const auto* file : registry.files) {
				if (file) {
					index.byName.try_emplace(LowerKey(index.key, file->fileName)).first->second.firstKnown = file;
				}
			}
			for (const auto* list : { &registry.loadedRegular, &registry.loadedLight }) {
				for (const auto* file : *list) {
					if (file) {
						index.byName[LowerKey(index.key, file->fileName)].loaded = true;
					}
				}
			}
		}
		static const PluginName kUnknownPlugin;
		const auto it = index.byName.find(LowerKey(index.key, name));
		return it == index.byName.end() ? &kUnknownPlugin : &it->second;
	}

	// The first plugin the game knows (loaded or not) with this file name.
	const RE::PluginFile* FindKnownPlugin(const RE::FormRegistry& registry, std::string_view name)
	{
		if (const auto* indexed = IndexedPlugin(registry, name)) {
			return indexed->firstKnown;
		}
		for (const auto* file : registry.files) {
			if (file && SameNameNoCase(file->fileName, name)) {
				return file;
			}
		}
		return nullptr;
	}

	using GetFormEditorIDFn = const char* (*)(std::uint32_t);

	// The provider's export, looked up once per process (double-checked so the
	// per-form calls of a scan take no lock).
	std::mutex g_providerLock;
	std::atomic<bool> g_providerLooked{ false };
	std::atomic<GetFormEditorIDFn> g_getFormEditorID{ nullptr };

	GetFormEditorIDFn ProviderExport()
	{
		if (!g_providerLooked.load(std::memory_order_acquire)) {
			std::lock_guard guard(g_providerLock);
			if (!g_providerLooked.load(std::memory_order_relaxed)) {
				GetFormEditorIDFn fn = nullptr;
				if (auto* module = win::GetModuleHandleA("Brevin_Tweaks")) {
					fn = reinterpret_cast<GetFormEditorIDFn>(win::GetProcAddress(module, "GetFormEditorID"));
				}
				g_getFormEditorID.store(fn, std::memory_order_relaxed);
				g_providerLooked.store(true, std::memory_order_release);
			}
		}
		return g_getFormEditorID.load(std::memory_order_relaxed);
	}
}

std::optional<std::uint32_t> ParseIdentifierNumber(std::string_view text) noexcept
{
	std::size_t i = 0;
	while (i < text.size() && IsWhiteSpace(text[i])) {
		++i;
	}
	bool negative = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
		negative = text[i] == '-';
		++i;
	}
	auto hexDigit = [](char c) -> int {
		if (c >= '0' && c <= '9') {
			return c - '0';
		}
		if (c >= 'a' && c <= 'f') {
			return c - 'a' + 10;
		}
		if (c >= 'A' && c <= 'F') {
			return c - 'A' + 10;
		}
		return -1;
	};
	// "0x" counts as a prefix only when a hex digit follows; otherwise the 0 is the number.
	if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hexDigit(text[i + 2]) >= 0) {
		i += 2;
	}
	std::uint64_t value = 0;
	bool any = false;
	for (; i < text.size(); ++i) {
		const int d = hexDigit(text[i]);
		if (d < 0) {
			break;
		}
		any = true;
		value = value * 16 + static_cast<std::uint64_t>(d);
		if (value > 0xFFFFFFFFULL) {
			return std::nullopt;
		}
	}
	if (!any) {
		return std::nullopt;
	}
	auto result = static_cast<std::uint32_t>(value);
	// The standard unsigned conversion negates a signed number modulo 2^32.
	return negative ? static_cast<std::uint32_t>(0U - result) : result;
}

bool HasUnreadableIDPart(std::string_view identifier) noexcept
{
	const auto bar = identifier.find('|');
	return bar != std::string_view::npos && !ParseIdentifierNumber(identifier.substr(bar + 1));
}

namespace
{
	// What the open resolution scopes of the thread have resolved.
	struct Resolved
	{
		std::string identifier;
		RE::GameForm* form;
	};
	thread_local std::vector<Resolved> t_resolved;
	thread_local int t_resolutionScopes = 0;
	// The plugin the last identifier of the open scopes named (the entries of
	// a list mostly name one plugin); the game's plugins stay as they are meanwhile.
	struct LastPlugin
	{
		std::string name;
		const RE::PluginFile* file = nullptr;
		bool found = false;
	};
	thread_local LastPlugin t_lastPlugin;

	const RE::PluginFile* KnownPlugin(const RE::FormRegistry& registry, std::string_view name)
	{
		if (t_resolutionScopes == 0) {
			return FindKnownPlugin(registry, name);
		}
		if (!t_lastPlugin.found || t_lastPlugin.name != name) {
			t_lastPlugin.name.assign(name);
			t_lastPlugin.file = FindKnownPlugin(registry, name);
			t_lastPlugin.found = true;
		}
		return t_lastPlugin.file;
	}
	// An instruction names few forms; past this many, resolve without keeping.
	constexpr std::size_t kMostResolved = 64;

	RE::GameForm* Resolve(const std::string& identifier)
	{
		const auto bar = identifier.find('|');
		if (bar == std::string::npos) {
			return RE::FindFormByEditorID(identifier);
		}
		const std::string_view plugin(identifier.data(), bar);
		const auto number = ParseIdentifierNumber(std::string_view(identifier).substr(bar + 1));
		if (!number) {
			return nullptr;
		}
		const auto* registry = RE::FormRegistryInstance();
		if (!registry) {
			return nullptr;
		}
		const auto* file = KnownPlugin(*registry, plugin);
		if (!file || file->compileIndex == RE::PluginFile::kNotLoaded) {
			return nullptr;
		}
		const std::uint32_t local = file->IsLight() ? (*number & 0xFFF) : (*number & 0xFFFFFF);
		const std::uint32_t formID = static_cast<std::uint32_t>(file->compileIndex) * 0x1000000U +
		                             static_cast<std::uint32_t>(file->smallFileCompileIndex) * 0x1000U + local;
		return RE::FindFormByFormID(formID);
	}
}

ResolutionScope::ResolutionScope(bool remember) noexcept : remember_(remember)
{
	if (remember_) {
		++t_resolutionScopes;
	}
}

ResolutionScope::~ResolutionScope()
{
	if (remember_ && --t_resolutionScopes == 0) {
		t_resolved.clear();
		t_lastPlugin = {};
	}
}

RE::GameForm* ResolveIdentifierToForm(const std::string& identifier)
{
	if (t_resolutionScopes == 0) {
		return Resolve(identifier);
	}
	for (const auto& resolved : t_resolved) {
		if (resolved.identifier == identifier) {
			return resolved.form;
		}
	}
	auto* form = Resolve(identifier);
	if (t_resolved.size() < kMostResolved) {
		t_resolved.push_back({ identifier, form });
	}
	return form;
}

std::uint32_t BuildFormIDFromIdentifier(const std::string& identifier)
{
	const auto* registry = RE::FormRegistryInstance();
	if (!registry) {
		return 0;
	}
	const auto bar = identifier.find('|');
	if (identifier.empty() || bar == std::string::npos) {
		spdlog::warn("Invalid identifier format: {}", identifier);
		return 0;
	}
	const std::string plugin = identifier.substr(0, bar);
	const auto number = ParseIdentifierNumber(std::string_view(identifier).substr(bar + 1));
	if (!number) {
		spdlog::warn("Invalid identifier format: {}", identifier);
		return 0;
	}
	const auto* file = FindKnownPlugin(*registry, plugin);
	if (!file || file->compileIndex == RE::PluginFile::kNotLoaded) {
		spdlog::warn("Mod not found: {}", plugin);
		return 0;
	}
	if (file->IsLight()) {
		return 0xFE000000U | (static_cast<std::uint32_t>(file->smallFileCompileIndex) << 12) | (*number & 0xFFF);
	}
	return (static_cast<std::uint32_t>(file->compileIndex) << 24) | (*number & 0xFFFFFF);
}

PluginNamesScope::PluginNamesScope() noexcept
{
	++t_pluginNameScopes;
}

PluginNamesScope::~PluginNamesScope()
{
	if (--t_pluginNameScopes == 0) {
		t_pluginNames = {};
	}
}

bool IsPluginLoaded(const char* fileName)
{
	const auto* registry = RE::FormRegistryInstance();
	if (!registry || !fileName) {
		return false;
	}
	const std::string_view name(fileName);
	if (const auto* indexed = IndexedPlugin(*registry, name)) {
		return indexed->loaded;
	}
	for (const auto* file : registry->loadedRegular) {
		if (file && SameNameNoCase(file->fileName, name)) {
			return true;
		}
	}
	for (const auto* file : registry->loadedLight) {
		if (file && SameNameNoCase(file->fileName, name)) {
			return true;
		}
	}
	return false;
}

std::string EditorIDOfForm(const RE::GameForm* form)
{
	if (!form) {
		return {};
	}
	if (RE::FormTypeKeepsEditorID(form->formType)) {
		return RE::FormEditorIDText(form);
	}
	// Looked up once, without loading the module; kept even if it loads later.
	const auto getFormEditorID = ProviderExport();
	if (!getFormEditorID) {
		return {};
	}
	const char* text = getFormEditorID(form->formID);
	return text ? std::string(text) : std::string();
}

void ResetEditorIDProvider()
{
	std::lock_guard guard(g_providerLock);
	g_getFormEditorID.store(nullptr, std::memory_order_relaxed);
	g_providerLooked.store(false, std::memory_order_release);
}
