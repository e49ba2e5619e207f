#pragma once
// What the tests of the config reference's general rules run a key on: a line
// start that selects one known form of each folder's record type, the
// settings that switch the folders' patchers on, and the kind of value a key
// row's value column names.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/config_reference.h"

namespace testing_support
{
	// One form of the example game that a folder's line selects on its own.
	struct FolderSample
	{
		std::string folder;
		std::string select;  // the line's start: "filterByAmmos=Skyrim.esm|1397D"
		std::string form;    // that form: "Skyrim.esm|1397D"
	};

	// By folder; every folder the patchers read but `reference/` (its lines act
	// only when a reference's 3D loads).
	const std::map<std::string, FolderSample>& FolderSamples();

	// A settings file that switches on the patchers of these folders, with the
	// log at debug level when `debugLog`.
	std::string SettingsFor(const std::set<std::string>& folders, bool debugLog);

	// The kinds of value a key row's value column names.
	enum class ValueKind
	{
		Number,       // "number", "number after a blank"
		WholeNumber,  // "whole number", "whole number, 0 to 255", ...
		Text,         // "text in ~tildes~"
		Other,
	};
	ValueKind KindOf(const KeyRow& row);

	// A row whose key selects forms (direct list, gate, group, exclusion,
	// restriction) rather than changing them.
	bool Selects(const KeyRow& row);

	// A line's start and a value a key acts on there: a changed value, a
	// multiplier other than 1, an amount other than 0, a text in tildes. The
	// start selects the folder's sample form, another form where the sample's
	// field would not show the change, and holds the clause a key needs to act
	// (the NPC's health bonus acts with `changeStats=calchealth=...`).
	struct KeySample
	{
		std::string select;
		std::string value;
	};
	// For a key that takes a number or a text; none for the others.
	std::optional<KeySample> SampleValue(const std::string& folder, const KeyRow& row);
}
