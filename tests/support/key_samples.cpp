/*
 * Turns a folder name or a row of the config reference into something a test can run: a selecting
 * line start, a settings text, or a value that shows an effect. The table of samples is the base,
 * and SampleValue joins a folder's line start with a value fitting the kind that KindOf reads from
 * the row. KindOf and Selects judge a row by the opening words of its text, so rewording the
 * reference can change their answers.
 */
#include "support/key_samples.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "main/patchers.h"

namespace testing_support
{
	namespace
	{
		FolderSample Sample(const std::string& folder, const std::string& key, const std::string& form)
		{
			return { folder, key + "=" + form, form };
		}

		bool StartsWithAny(std::string_view text, std::initializer_list<std::string_view> starts)
		{
			// The comparison is case-sensitive, and the text may go on after the start: "group"
			// also accepts "groups".
			for (const auto start : starts) {
				if (text.starts_with(start)) {
					return true;
				}
			}
			return false;
		}
	}

	const std::map<std::string, FolderSample>& FolderSamples()
	{
		// Built on the first call and kept until the program ends, so references and iterators
		// into it stay valid.
		static const std::map<std::string, FolderSample> samples = [] {
			std::map<std::string, FolderSample> all;
			for (auto sample : {
					 Sample("magicEffect", "filterByMgefs", "Skyrim.esm|13CA8"),
					 Sample("ammo", "filterByAmmos", "Skyrim.esm|1397D"),
					 Sample("weapon", "filterByWeapons", "Skyrim.esm|12EB7"),
					 Sample("armor", "filterByArmors", "Skyrim.esm|12E49"),
					 Sample("race", "filterByRaces", "Skyrim.esm|13746"),
					 Sample("raceHook", "filterByRaces", "Skyrim.esm|13740"),
					 Sample("npc", "filterByNpcs", "Skyrim.esm|1B08A"),
					 Sample("ingestible", "filterByAlchs", "Skyrim.esm|3EADE"),
					 Sample("ingredient", "filterByIngs", "Skyrim.esm|4DA25"),
					 Sample("spell", "filterBySpells", "Skyrim.esm|12FCD"),
					 Sample("enchantment", "filterByEnchs", "Skyrim.esm|4605A"),
					 Sample("projectile", "filterByProjectiles", "Skyrim.esm|3BE12"),
					 Sample("outfit", "filterByOutfits", "Skyrim.esm|1A3A0"),
					 Sample("scroll", "filterByScrolls", "Skyrim.esm|A4A14"),
					 Sample("misc", "filterByMiscs", "Skyrim.esm|5ACE4"),
					 Sample("soulGem", "filterBySoulGems", "Skyrim.esm|2E4FF"),
					 Sample("faction", "filterByFactions", "Skyrim.esm|1BCC0"),
					 Sample("constructibleObject", "filterByCobjs", "Skyrim.esm|E0CF4"),
					 Sample("book", "filterByBooks", "Skyrim.esm|1AFD5"),
					 Sample("movementType", "filterByMovementTypes", "Skyrim.esm|13F25"),
					 Sample("leveledList", "filterByLLs", "Skyrim.esm|C8FC0"),
					 Sample("container", "filterByContainers", "Skyrim.esm|10E7B"),
					 Sample("formList", "filterByFormLists", "Skyrim.esm|10F7E0"),
					 Sample("cell", "filterByCells", "Skyrim.esm|16BD6"),
					 Sample("location", "filterByLocations", "Skyrim.esm|18A56"),
					 Sample("encounterzone", "filterByEncounterZones", "Skyrim.esm|2A3E4"),
				 }) {
				// emplace keeps the first entry of a folder, so a second sample for the same
				// folder would be ignored without notice.
				all.emplace(sample.folder, sample);
			}
			return all;
		}();
		return samples;
	}

	std::string SettingsFor(const std::set<std::string>& folders, bool debugLog)
	{
		std::string text = "[Log]\niEnablelog=" + std::string(debugLog ? "1" : "0") + "\n[Patcher]\n";
		for (const auto& row : PatcherTable()) {
			std::string folder = row.folder;
			// The table's folder may end in a backslash, but the names passed in have none;
			// without this cut they would not match.
			if (folder.ends_with('\\')) {
				folder.pop_back();
			}
			// A name that matches no row adds no line and raises no error.
			if (folders.contains(folder)) {
				text += std::string(row.key) + "=1\n";
			}
		}
		// This key is written here by name instead of being taken from a row of PatcherTable.
		if (folders.contains("raceHook")) {
			text += "iEnableRaceHookPatching=1\n";
		}
		return text;
	}

	ValueKind KindOf(const KeyRow& row)
	{
		// The column's first words name the kind; what follows (a range, "or
		// `null`", "after a blank") qualifies it. A plural is a list.
		std::string column = row.value;
		// The character goes through unsigned char because tolower is undefined for negative
		// values other than EOF.
		std::transform(column.begin(), column.end(), column.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		const auto names = [&](std::string_view kind) {
			// "number" and "number after a blank" pass, while "numbers" fails on the "s" and ends
			// up as Other. The size test comes first so that the index stays within the text.
			return column.starts_with(kind) && (column.size() == kind.size() || column[kind.size()] != 's');
		};
		if (names("whole number")) {
			return ValueKind::WholeNumber;
		}
		if (names("number")) {
			return ValueKind::Number;
		}
		if (column.starts_with("text in") && column.find("tildes") != std::string::npos) {
			return ValueKind::Text;
		}
		return ValueKind::Other;
	}

	bool Selects(const KeyRow& row)
	{
		// Either column is enough: the key's own name, or a description that opens with one of
		// these words.
		return StartsWithAny(row.key, { "filterBy", "restrictTo", "hasPlugins", "noFilter" }) ||
		       StartsWithAny(row.does, { "direct list", "group", "gate", "exclusion", "restriction", "selection", "scan", "keeps", "takes", "only" });
	}

	std::optional<KeySample> SampleValue(const std::string& folder, const KeyRow& row)
	{
		const auto sample = FolderSamples().find(folder);
		// Past this check `sample` can be dereferenced; an unknown folder ends here just like a
		// value of another kind.
		if (KindOf(row) == ValueKind::Other || sample == FolderSamples().end()) {
			return std::nullopt;
		}
		// Where 9 on the folder's sample would not show.
		const std::map<std::pair<std::string, std::string>, KeySample> other{
			{ { "ammo", "weightMult" }, { "filterByAmmos=ArcheryOverhaul.esp|840", "7" } },  // the sample weighs 0
			{ { "weapon", "weight" }, { sample->second.select, "8" } },  // the sample weighs 9
			{ { "encounterzone", "maxLevelMult" }, { "filterByEncounterZones=Skyrim.esm|2A3E5", "2" } },  // 0 on the sample, 127 at most
			{ { "npc", "healthBonus" }, { sample->second.select + ":changeStats=calchealth=10", "9" } },
			{ { "npc", "magickaBonus" }, { sample->second.select + ":changeStats=calcmagicka=10", "9" } },
			{ { "npc", "staminaBonus" }, { sample->second.select + ":changeStats=calcstamina=10", "9" } },
		};
		// The exceptions go before the general value. For "npc" and "healthBonus" the start
		// becomes "filterByNpcs=Skyrim.esm|1B08A:changeStats=calchealth=10", with value 9. Some
		// entries are built from the asked folder's start, which does no harm under other folders'
		// names because the lookup needs folder and key to match.
		if (const auto it = other.find({ folder, row.key }); it != other.end()) {
			return it->second;
		}
		// The text holds a comma and a colon on purpose to be more than a plain word: outside
		// tildes these part list entries and clauses of a line.
		return KeySample{ sample->second.select, KindOf(row) == ValueKind::Text ? "~Probe, a: text~" : "9" };
	}
}
