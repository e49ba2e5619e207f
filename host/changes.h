#pragma once
// What a run changed: the forms whose fields differ between the game data
// before the run and after it, each changed field with both values, and the
// forms the run made and deleted.
#include <string>

#include <nlohmann/json.hpp>

namespace gamedata
{
	// From two documents as Dump() writes them: { "forms": [...] } with, for
	// each changed form, its type, id and editor ID and every changed field as
	// { "before": ..., "after": ... } (null where the form had no such key);
	// then each form of `after` that `before` lacks (the run made it), named,
	// with "added": true and each of its keys with its value; then each form
	// of `before` that `after` lacks (the run deleted it), named, with
	// "removed": true.
	nlohmann::ordered_json Changes(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after);

	// The changes as JSON text for a reader: a form's names on its first line,
	// then one line per changed field (per key of a form the run made).
	std::string ChangesText(const nlohmann::ordered_json& changes);
}
