#include "utility/selection.h"

#include "utility/extractors.h"

namespace selection
{
	std::vector<RE::GameForm*> ResolveAll(const ValueList& identifiers)
	{
		std::vector<RE::GameForm*> out;
		out.reserve(identifiers.size());
		for (const auto& id : identifiers) {
			out.push_back(ResolveIdentifierToForm(id));
		}
		return out;
	}

	std::vector<std::string> LowerAll(const ValueList& needles)
	{
		std::vector<std::string> out;
		out.reserve(needles.size());
		for (const auto& n : needles) {
			out.push_back(LowercaseCopy(n));
		}
		return out;
	}

	bool ContainsNeedle(const std::string& lowerEditorID, const std::string& lowerNeedle)
	{
		return lowerEditorID.find(lowerNeedle) != std::string::npos;
	}

	std::string LowerEditorID(const RE::GameForm* form)
	{
		return LowercaseCopy(EditorIDOfForm(form));
	}

	const std::string* ModName(const RE::GameForm* form)
	{
		const auto* file = RE::FormSourceFile(form, 0);
		return file ? &file->fileName : nullptr;
	}

	bool KeywordsPass(const RE::KeywordList* keywords, const std::vector<RE::GameForm*>& all, const std::vector<RE::GameForm*>& any)
	{
		auto has = [keywords](const RE::GameForm* k) { return keywords && RE::KeywordListContains(*keywords, k); };
		bool andFlag = all.empty();
		for (const auto* entry : all) {
			if (!entry || !entry->Is(RE::FormType::Keyword)) {
				continue;  // names nothing: leaves the flag as it is
			}
			if (!has(entry)) {
				andFlag = false;
				break;
			}
			andFlag = true;
		}
		if (!andFlag) {
			return false;
		}
		return any.empty() || HasAnyKeyword(keywords, any);
	}

	bool HasAnyKeyword(const RE::KeywordList* keywords, const std::vector<RE::GameForm*>& entries)
	{
		if (!keywords) {
			return false;
		}
		for (const auto* entry : entries) {
			if (entry && entry->Is(RE::FormType::Keyword) && RE::KeywordListContains(*keywords, entry)) {
				return true;
			}
		}
		return false;
	}

	bool EditorIDPasses(const std::string& lowerEditorID, const std::vector<std::string>& all, const std::vector<std::string>& any)
	{
		for (const auto& needle : all) {
			if (!ContainsNeedle(lowerEditorID, needle)) {
				return false;
			}
		}
		return any.empty() || AnyNeedleFound(lowerEditorID, any);
	}

	bool AnyNeedleFound(const std::string& lowerEditorID, const std::vector<std::string>& needles)
	{
		for (const auto& needle : needles) {
			if (ContainsNeedle(lowerEditorID, needle)) {
				return true;
			}
		}
		return false;
	}

	bool AnyPluginLoaded(const ValueList& plugins)
	{
		for (const auto& p : plugins) {
			if (IsPluginLoaded(p)) {
				return true;
			}
		}
		return false;
	}

	bool AllPluginsLoaded(const ValueList& plugins)
	{
		for (const auto& p : plugins) {
			if (!IsPluginLoaded(p)) {
				return false;
			}
		}
		return true;
	}
}
