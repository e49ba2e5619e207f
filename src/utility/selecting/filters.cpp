/*
 * Resolves the identifiers of a filter to forms or form IDs and answers the membership and plugin
 * tests made with them.
 */
#include "utility/selecting/filters.h"

#include <algorithm>

#include "utility/selecting/identifiers.h"

namespace selection
{
	std::vector<RE::GameForm*> ResolveAll(const ValueList& identifiers)
	{
		std::vector<RE::GameForm*> out;
		out.reserve(identifiers.size());
		for (const auto& id : identifiers) {
			// A null result is kept, so out[i] still belongs to identifiers[i]; callers must
			// expect nulls.
			out.push_back(ResolveIdentifierToForm(id));
		}
		return out;
	}

	std::vector<RE::FormID> FormIDsOfType(const ValueList& identifiers, RE::FormType type)
	{
		std::vector<RE::FormID> ids;
		for (const auto& id : identifiers) {
			const auto* form = ResolveIdentifierToForm(id);
			if (form && form->Is(type)) {
				ids.push_back(form->formID);
			}
		}
		return ids;
	}

	bool ContainsID(const std::vector<RE::FormID>& ids, RE::FormID id)
	{
		return std::find(ids.begin(), ids.end(), id) != ids.end();
	}

	bool PluginsLoaded(const ValueList& plugins, bool all)
	{
		for (const auto& p : plugins) {
			// The first plugin that settles the answer ends the loop: an unloaded one gives false
			// when all is true, a loaded one gives true when all is false. An empty list returns
			// all itself.
			if (IsPluginLoaded(p) != all) {
				return !all;
			}
		}
		return all;
	}
}
