// What the config reference says the log writes (docs/config/README.md, "What
// the log says"), held over every key of the key tables: each rule gives the
// keys of its kind (by what their value column takes, alone or as a part of a
// tuple, item or pair) a value that changes nothing, and
// the key writes no line at any level, unless the rule's exceptions table
// lists it with the level it writes at. A listed key that writes nothing
// fails as well, so the list stays the list of keys that write. The same for
// what the selection does with deleted forms ("Selection"): every filter that
// takes identifiers or texts passes them over and the direct list patches
// them, but where the lists say otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/config_reference.h"
#include "support/game_fixture.h"
#include "support/key_samples.h"
#include "support/log_probes.h"
#include "support/reference_run.h"

namespace e2e_config_rules_log_test
{
namespace
{
	using testing_support::KeyRow;
	using testing_support::Probe;
	using testing_support::ProbeLine;
	using testing_support::RuleException;

	std::string Lower(std::string text)
	{
		std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		return text;
	}

	bool Has(const std::string& text, const std::string& part)
	{
		return Lower(text).find(part) != std::string::npos;
	}

	// An identifier of the example game's plugin that names no form.
	constexpr const char* kNothing = "Skyrim.esm|ABCDE";

	// What a part of a value shape (`identifier~count`, `sound~sound name`,
	// `Plugin|ID=Plugin|ID`, ...) takes: a form, a number, a name of a table
	// or a free text.
	enum class Part
	{
		Form,
		Number,
		Name,
		Text,
	};

	// The type of form a part names, by its word; none for a part that names no form.
	std::optional<std::string> FormTypeOf(const std::string& part)
	{
		static const std::map<std::string, std::string> kTypes{ { "identifier", "MISC" }, { "old", "MISC" }, { "new", "MISC" },
			{ "plugin|id", "MISC" }, { "list", "FLST" }, { "addon", "ARMA" }, { "race", "RACE" }, { "effect", "MGEF" },
			{ "texture set", "TXST" }, { "textureset", "TXST" }, { "faction", "FACT" }, { "keyword", "KYWD" }, { "sound", "SNDR" } };
		const auto it = kTypes.find(Lower(part));
		return it == kTypes.end() ? std::nullopt : std::optional{ it->second };
	}

	Part PartOf(const std::string& part)
	{
		static const std::set<std::string> kNumbers{ "count", "factor", "chance", "amount", "per", "level", "min", "max", "magnitude",
			"duration", "area", "multiplier", "number", "value", "rank", "3d index", "p0", "p1", "p2", "p3", "p4", "p5", "p6" };
		static const std::set<std::string> kTexts{ "text", "3d name" };
		if (FormTypeOf(part)) {
			return Part::Form;
		}
		if (kTexts.contains(Lower(part))) {
			return Part::Text;
		}
		return kNumbers.contains(Lower(part)) ? Part::Number : Part::Name;
	}

	// A name or text its key takes, for the parts of a shape that name one.
	std::string TakenName(const std::string& shape, const std::string& part)
	{
		static const std::map<std::string, std::string> kNames{ { "sound name", "release" }, { "skill", "onehanded" }, { "word", "no" },
			{ "text", "Actor" } };
		if (Lower(part) == "name") {
			return shape.find('~') < shape.find('=') ? "warn" : "health";
		}
		const auto it = kNames.find(Lower(part));
		return it == kNames.end() ? "1" : it->second;
	}

	// The first form of the type in the example game.
	std::string FormOfType(const std::string& type)
	{
		for (const auto& form : testing_support::ExampleGameData()["forms"]) {
			if (form.value("type", "") == type) {
				return form.value("id", "");
			}
		}
		ADD_FAILURE() << "the example game has no " << type;
		return kNothing;
	}

	// The shape a value column gives (`identifier~count`, ...), without its
	// optional parts; empty for a column of one value.
	std::string ShapeOf(const std::string& column)
	{
		const auto open = column.find('`');
		const auto close = open == std::string::npos ? open : column.find('`', open + 1);
		if (close == std::string::npos) {
			return {};
		}
		std::string shape;
		int optional = 0;
		for (const char c : column.substr(open + 1, close - open - 1)) {
			optional += c == '[' ? 1 : c == ']' ? -1 : 0;
			if (optional == 0 && c != ']' && c != '.' && c != '\\') {
				shape += c;
			}
		}
		const bool parted = shape.find_first_of("~=") != std::string::npos && !shape.starts_with('~');
		return parted ? shape : std::string{};
	}

	// The parts of a shape, split at `~` and `=`.
	std::vector<std::string> PartsOf(const std::string& shape)
	{
		std::vector<std::string> parts(1);
		for (const char c : shape) {
			if (c == '~' || c == '=') {
				parts.emplace_back();
			} else {
				parts.back() += c;
			}
		}
		return parts;
	}

	bool HasPart(const std::string& shape, Part kind)
	{
		const auto parts = PartsOf(shape);
		return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) { return PartOf(part) == kind; });
	}

	// A value of the shape whose parts of `kind` are `probe` and whose other
	// parts are what they take (a form of their type, 1, a known name).
	std::string Shaped(const std::string& shape, const std::string& probe, Part kind)
	{
		std::string value;
		const auto parts = PartsOf(shape);
		std::size_t at = 0;
		for (std::size_t i = 0; i < parts.size(); ++i) {
			at += parts[i].size();
			const Part part = PartOf(parts[i]);
			value += part == kind ? probe : part == Part::Form ? FormOfType(*FormTypeOf(parts[i])) : part == Part::Number ? "1" : TakenName(shape, parts[i]);
			if (at < shape.size()) {
				value += shape[at++];
			}
		}
		return value;
	}

	// A form of the type that no form of the example game holds: its
	// identifier stands nowhere in the game data but in its own form.
	std::string Unheld(const std::string& type)
	{
		const auto& data = testing_support::ExampleGameData();
		const std::string text = data.dump();
		for (const auto& form : data["forms"]) {
			const std::string id = std::string("\"").append(form.value("id", "")).append("\"");
			if (form.value("type", "") == type && text.find(id) == text.rfind(id)) {
				return form.value("id", "");
			}
		}
		ADD_FAILURE() << "the example game has no " << type << " that no form holds";
		return kNothing;
	}

	// The type of what a key that removes takes, by the words of its value column.
	std::optional<std::string> RemovedType(const KeyRow& row)
	{
		static const std::vector<std::pair<std::string, std::string>> kWords{ { "keyword", "KYWD" }, { "texture", "TXST" }, { "spell", "SPEL" }, { "faction", "FACT" } };
		for (const auto& [word, type] : kWords) {
			if (Has(row.value, word) || (Has(row.value, "identifier") && Has(row.key, word))) {
				return type;
			}
		}
		return std::nullopt;
	}

	// A general rule of the log: the keys it speaks of, the value each gets,
	// and its name in the reference's exceptions marks.
	struct LogRule
	{
		std::string name;
		std::string what;
		// The value of one key of a folder, given the folder's key rows; none for
		// a key the rule does not speak of.
		std::function<std::optional<std::string>(const std::vector<KeyRow>&, const KeyRow&)> value;
		// Its lines are to select no form: the rule holds where they reach none,
		// while the same line excluding no form reaches one.
		bool selectsNothing = false;
	};

	// A line of "line selecting nothing" whose exclusion of every form leaves
	// forms selected (those without keywords, factions, a class, an addon or
	// a hit shader; armour names, which are no editor IDs; the leveled item
	// lists that noFilterLL selects, which the editor-ID exclusion does not
	// take out): narrowed to one form that holds what it excludes, by its
	// editor ID, with the value or the start the key needs.
	struct Narrowing
	{
		std::string editorId;
		std::string value;
		std::optional<std::string> start;
	};

	void NarrowToNothing(Probe& probe)
	{
		static const std::map<std::pair<std::string, std::string>, Narrowing> kNarrowings{
			{ { "armor", "filterByKeywordsExcluded" }, { "ArmorIronCuirass", "", std::nullopt } },
			{ { "armor", "filterByNameContainsExcluded" }, { "ArmorIronCuirass", "Iron Armor", std::nullopt } },
			{ { "armor", "filterByArmorAddonsExcluded" }, { "ArmorIronHelmet", "", std::nullopt } },
			{ { "book", "filterByKeywordsExcluded" }, { "SpellTomeFlames", "", std::nullopt } },
			{ { "enchantment", "filterByKeywordsExcluded" }, { "EnchWeaponFireDamage01", "", std::nullopt } },
			{ { "magicEffect", "filterByKeywordsExcluded" }, { "FireDamageFFAimed", "", std::nullopt } },
			{ { "magicEffect", "effectShadersExcluded" }, { "FireDamageFFAimed", "", std::nullopt } },
			{ { "misc", "filterByKeywordsExcluded" }, { "IngotIron", "", std::nullopt } },
			{ { "npc", "filterByKeywordsExcluded" }, { "EncBandit01MeleeNordM", "", std::nullopt } },
			{ { "npc", "filterByFactionsExcluded" }, { "EncBandit01MeleeNordM", "", std::nullopt } },
			{ { "npc", "filterByClassExclude" }, { "EncBandit01MeleeNordM", "", std::nullopt } },
			{ { "race", "filterByKeywordsExcluded" }, { "NordRace", "", std::nullopt } },
			{ { "scroll", "filterByKeywordsExcluded" }, { "FireballScroll", "", std::nullopt } },
			{ { "spell", "filterByKeywordsExcluded" }, { "Flames", "", std::nullopt } },
			{ { "spell", "filterByMgefsExcluded" }, { "Flames", "", std::nullopt } },
			{ { "weapon", "filterByKeywordsExcluded" }, { "IronSword", "", std::nullopt } },
			{ { "leveledList", "filterByEditorIdContainsExcluded" }, { "", "", "" } },
		};
		const auto it = kNarrowings.find({ probe.folder, probe.key });
		if (it == kNarrowings.end()) {
			return;
		}
		const auto& narrowing = it->second;
		const auto filters = probe.value.find(':');
		std::string value = narrowing.value.empty() ? probe.value.substr(0, filters) : narrowing.value;
		if (!narrowing.editorId.empty()) {
			value += ":filterByEditorIdContainsOr=" + narrowing.editorId;
		} else if (filters != std::string::npos) {
			value += probe.value.substr(filters);
		}
		probe.value = value;
		probe.start = narrowing.start;
	}

	// The example game, where one spell, scroll, enchantment and race holds a
	// keyword (the game's hold none): their keyword exclusions have a form to
	// take out. Each keyword is one other forms hold already, so that what no
	// form holds stays so.
	std::string ProbeGameData()
	{
		static const std::map<std::string, std::string> kKeywords{ { "Flames", "MagicDamageFire" }, { "FireballScroll", "MagicDamageFire" },
			{ "EnchWeaponFireDamage01", "MagicDamageFire" }, { "NordRace", "ActorTypeNPC" } };
		auto data = testing_support::ExampleGameData();
		std::map<std::string, std::string> ids;
		for (const auto& form : data["forms"]) {
			ids[form.value("editorId", "")] = form.value("id", "");
		}
		for (auto& form : data["forms"]) {
			const auto it = kKeywords.find(form.value("editorId", ""));
			if (it != kKeywords.end()) {
				form["keywords"] = nlohmann::json::array({ ids.at(it->second) });
			}
		}
		return data.dump();
	}

	std::vector<LogRule> Rules()
	{
		return {
			{ "refused number writes no line", "a number it cannot take",
				[](const std::vector<KeyRow>&, const KeyRow& row) -> std::optional<std::string> {
					const std::string column = Lower(row.value);
					if (column.starts_with("number") || column.starts_with("whole number")) {
						return "abc";
					}
					// A number inside a tuple or pair: its other parts as the key takes them.
					const auto shape = ShapeOf(row.value);
					if (HasPart(shape, Part::Number)) {
						return Shaped(shape, "abc", Part::Number);
					}
					return std::nullopt;
				} },
			{ "identifier naming nothing writes no line", "an identifier that names nothing",
				[](const std::vector<KeyRow>&, const KeyRow& row) -> std::optional<std::string> {
					// A form inside any shape (`sound~sound name`, `old=new`, ...) as well.
					const auto shape = ShapeOf(row.value);
					if (HasPart(shape, Part::Form)) {
						return Shaped(shape, kNothing, Part::Form);
					}
					if (Has(row.value, "identifier") || Has(row.value, "keyword")) {
						return std::string(kNothing);
					}
					return std::nullopt;
				} },
			{ "unknown name writes no line", "a name its table does not hold",
				[](const std::vector<KeyRow>&, const KeyRow& row) -> std::optional<std::string> {
					const std::string column = Lower(row.value);
					if ((Has(column, "name") || Has(column, "soul level")) && !Has(column, "plugin") && !Has(column, "identifier")) {
						const auto shape = ShapeOf(row.value);
						if (shape.empty()) {
							return "nosuchname";
						}
						if (HasPart(shape, Part::Name)) {
							return Shaped(shape, "nosuchname", Part::Name);
						}
					}
					return std::nullopt;
				} },
			{ "none writes no line", "the word none", [](const std::vector<KeyRow>&, const KeyRow&) -> std::optional<std::string> { return "none"; } },
			{ "form not held writes no line", "a form to remove that no form holds",
				[](const std::vector<KeyRow>&, const KeyRow& row) -> std::optional<std::string> {
					const auto type = RemovedType(row);
					if (type && Lower(row.does).starts_with("removes")) {
						return Unheld(*type);
					}
					return std::nullopt;
				} },
			{ "line selecting nothing writes no line", "an exclusion of every form",
				[](const std::vector<KeyRow>& folder, const KeyRow& row) -> std::optional<std::string> {
					// The exclusions of forms, keywords and editor IDs, whose names say
					// so in every folder (`...Excluded`, `...Exclude`).
					if (row.key.find("Exclude") == std::string::npos || !(Has(row.value, "identifier") || Has(row.value, "keyword") || Has(row.value, "text"))) {
						return std::nullopt;
					}
					std::string value = Has(row.value, "text") ? testing_support::EveryEditorId() : testing_support::EveryFormId();
					// With a filter that selects every form, where the folder has
					// one, as well as with none.
					constexpr const char* kEveryName = "filterByEditorIdContainsOr";
					if (std::any_of(folder.begin(), folder.end(), [&](const KeyRow& other) { return other.key == kEveryName; })) {
						value += std::string(":") + kEveryName + "=" + testing_support::EveryEditorId();
					}
					return value;
				},
				true },
		};
	}

	std::string Shown(const std::vector<ProbeLine>& lines)
	{
		std::string text;
		for (const auto& line : lines) {
			text += "\n    [" + line.level + "] " + line.message;
		}
		return text;
	}

	// The highest level of the lines.
	std::string Highest(const std::vector<ProbeLine>& lines)
	{
		std::string highest;
		for (const auto& line : lines) {
			if (testing_support::LevelRank(line.level) > testing_support::LevelRank(highest)) {
				highest = line.level;
			}
		}
		return highest;
	}

	// The level an exception says its key writes at: the first word of what it does instead.
	std::string SaidLevel(const RuleException& exception)
	{
		std::string word;
		for (const char c : exception.instead) {
			if (!std::isalpha(static_cast<unsigned char>(c))) {
				break;
			}
			word += c;
		}
		return word;
	}

	// The log line an exception quotes: the last text in backticks of what it does instead.
	std::string QuotedLine(const RuleException& exception)
	{
		const auto close = exception.instead.rfind('`');
		const auto open = close == std::string::npos || close == 0 ? std::string::npos : exception.instead.rfind('`', close - 1);
		return open == std::string::npos ? std::string() : exception.instead.substr(open + 1, close - open - 1);
	}

	bool IsFormId(const std::string& word)
	{
		return word.size() == 8 && std::all_of(word.begin(), word.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
	}

	// A line as another folder or form writes it: its record word before
	// "formid", its FormIDs, and the name after each (words in capitals, "of"
	// and "the") left out.
	std::string Shape(const std::string& line)
	{
		std::vector<std::string> words;
		std::string word;
		for (const char c : line + " ") {
			if (c != ' ') {
				word += c;
			} else if (!word.empty()) {
				words.push_back(std::exchange(word, {}));
			}
		}
		std::string shape;
		bool afterId = false;
		for (std::size_t i = 0; i < words.size(); ++i) {
			std::string part = words[i];
			if (IsFormId(part)) {
				part = "#";
				afterId = true;
			} else if (afterId && (std::isupper(static_cast<unsigned char>(part[0])) || part == "of" || part == "the")) {
				continue;
			} else {
				afterId = false;
				if (i == 0 && words.size() > 1 && words[1].starts_with("formid")) {
					part = "*";
				}
			}
			shape += (shape.empty() ? "" : " ") + part;
		}
		return shape;
	}

	// Whether the lines hold the exception's quoted line: as written for the
	// first folder and key of its row, in its shape for the others.
	bool WritesQuote(const std::vector<ProbeLine>& lines, const std::string& quote, bool first)
	{
		return std::any_of(lines.begin(), lines.end(), [&](const ProbeLine& line) {
			return first ? line.message.find(quote) != std::string::npos : Shape(line.message).find(Shape(quote)) != std::string::npos;
		});
	}

	TEST(ConfigRulesLog, EveryKeyOfARuleWritesNoLineButItsListedExceptions)
	{
		const auto reference = testing_support::ReadReferencePage("README.md");
		const auto rows = testing_support::AllKeyRows();
		const auto rules = Rules();

		// Every rule's probes, in one list, so one run serves them all.
		std::vector<Probe> probes;
		std::vector<std::size_t> ruleOf;
		std::vector<bool> selects;
		std::map<std::string, std::set<std::pair<std::string, std::string>>> spoken;
		for (std::size_t r = 0; r < rules.size(); ++r) {
			for (const auto& [folder, keys] : rows) {
				for (const auto& row : keys) {
					const auto value = rules[r].value(keys, row);
					if (!value || !spoken[rules[r].name].insert({ folder, row.key }).second) {
						continue;
					}
					probes.push_back({ folder, row.key, *value, rules[r].what });
					if (rules[r].selectsNothing) {
						NarrowToNothing(probes.back());
					}
					ruleOf.push_back(r);
					selects.push_back(testing_support::Selects(row));
				}
			}
		}
		// A line that is to select nothing, with its twin excluding no form:
		// the twin reaching a form shows the line is read as written.
		std::map<std::size_t, std::size_t> twinOf;
		for (std::size_t i = 0, count = probes.size(); i < count; ++i) {
			if (rules[ruleOf[i]].selectsNothing) {
				const auto filters = probes[i].value.find(':');
				twinOf[i] = probes.size();
				auto twin = probes[i];
				twin.value = kNothing + (filters == std::string::npos ? "" : probes[i].value.substr(filters));
				twin.what = "the same line excluding no form";
				probes.push_back(twin);
			}
		}
		testing_support::ExampleGame game;
		game.UseGameData(ProbeGameData());
		const auto results = testing_support::RunProbes(game, probes);
		// The probes no mark shows the reach of: the folders whose keys log
		// nothing when the line is read, and the form list's keys that add
		// and remove, the only ones of the folder that log.
		std::set<std::string> unmarked;
		std::vector<std::vector<ProbeLine>> lines;
		for (const auto& result : results) {
			lines.push_back(result.lines);
		}

		for (std::size_t r = 0; r < rules.size(); ++r) {
			const auto& rule = rules[r];
			const auto listed = reference.exceptions.find(rule.name);
			ASSERT_NE(listed, reference.exceptions.end()) << "README.md has no <!-- exceptions: " << rule.name << " --> table";
			EXPECT_FALSE(spoken[rule.name].empty()) << "rule \"" << rule.name << "\" takes no key";
			std::map<std::pair<std::string, std::string>, RuleException> exceptions;
			// The first folder and key of each row, by its line.
			std::map<int, std::pair<std::string, std::string>> firstOfRow;
			for (const auto& exception : listed->second) {
				exceptions.emplace(std::pair{ exception.folder, exception.key }, exception);
				firstOfRow.emplace(exception.where.line, std::pair{ exception.folder, exception.key });
				EXPECT_TRUE(spoken[rule.name].contains({ exception.folder, exception.key }))
					<< exception.where.Text() << ": " << exception.folder << "/" << exception.key << " is listed under \"" << rule.name
					<< "\", but its value column is not of the rule's kind";
				EXPECT_GE(testing_support::LevelRank(SaidLevel(exception)), 0)
					<< exception.where.Text() << ": what " << exception.folder << "/" << exception.key << " does instead starts with no level";
			}
			for (std::size_t i = 0; i < ruleOf.size(); ++i) {
				if (ruleOf[i] != r) {
					continue;
				}
				const auto& probe = probes[i];
				// A probe shows the rule only where its line reached a form (a
				// key that selects decides that itself), or, for a line that
				// is to select nothing, reached none while its twin reached one.
				if (!results[i].reached) {
					unmarked.insert(probe.folder + "/ " + probe.key);
				} else if (rule.selectsNothing) {
					EXPECT_FALSE(*results[i].reached) << "rule \"" << rule.name << "\": " << probe.Name() << " reaches a form: it selects some";
					EXPECT_TRUE(results[twinOf.at(i)].reached.value_or(false))
						<< "rule \"" << rule.name << "\": " << probes[twinOf.at(i)].Name() << " reaches no form: the probe's line is not read as written";
				} else if (!selects[i] && !*results[i].reached) {
					ADD_FAILURE() << "rule \"" << rule.name << "\": " << probe.Name()
								  << " reaches no form (its line is dropped, or its selecting start names none): it shows nothing of the rule";
					continue;
				}
				const auto it = exceptions.find({ probe.folder, probe.key });
				if (it == exceptions.end()) {
					EXPECT_TRUE(lines[i].empty()) << "rule \"" << rule.name << "\": " << probe.Name() << " writes, and no exception lists it:"
												  << Shown(lines[i]);
				} else if (lines[i].empty()) {
					ADD_FAILURE() << it->second.where.Text() << ": rule \"" << rule.name << "\" lists " << probe.Name()
								  << " as an exception, but it writes no line";
				} else {
					EXPECT_EQ(Highest(lines[i]), SaidLevel(it->second))
						<< it->second.where.Text() << ": rule \"" << rule.name << "\": " << probe.Name() << " writes" << Shown(lines[i]);
					const std::string quote = QuotedLine(it->second);
					const bool first = firstOfRow.at(it->second.where.line) == std::pair{ probe.folder, probe.key };
					EXPECT_TRUE(!quote.empty() && WritesQuote(lines[i], quote, first))
						<< it->second.where.Text() << ": rule \"" << rule.name << "\": " << probe.Name() << " writes no line "
						<< (first ? "holding" : "shaped as") << " \"" << quote << "\":" << Shown(lines[i]);
				}
			}
		}
		for (const auto& name : unmarked) {
			EXPECT_TRUE(name.starts_with("raceHook/") || name.starts_with("reference/") || name == "formList/ formsToAdd" || name == "formList/ formsToRemove")
				<< name << ": no mark shows that its probes reach a form";
		}
	}

	// The record types each folder's patcher changes, from the reference's
	// table of folders: "| 3 | `weapon/` | `iEnable...` | weapons (`WEAP`) | ... |".
	std::map<std::string, std::vector<std::string>> FolderTypes()
	{
		std::map<std::string, std::vector<std::string>> types;
		for (const auto& line : testing_support::SplitLines(testing_support::ReadText(testing_support::ReferenceFolder() / "README.md"))) {
			std::vector<std::string> cells;
			std::string cell;
			for (const char c : line) {
				if (c == '|') {
					cells.push_back(cell);
					cell.clear();
				} else {
					cell += c;
				}
			}
			if (!line.starts_with("| ") || cells.size() < 5) {
				continue;
			}
			const auto folderOpen = cells[2].find('`');
			const auto folderEnd = cells[2].find("/`");
			if (folderOpen == std::string::npos || folderEnd == std::string::npos) {
				continue;
			}
			const std::string folder = cells[2].substr(folderOpen + 1, folderEnd - folderOpen - 1);
			for (auto open = cells[4].find('`'); open != std::string::npos; open = cells[4].find('`', open + 1)) {
				const auto close = cells[4].find('`', open + 1);
				if (close == std::string::npos) {
					break;
				}
				types[folder].push_back(cells[4].substr(open + 1, close - open - 1));
				open = close;
			}
		}
		return types;
	}

	// Whether the run changed the form, or with `types`, any form of these types.
	bool Changed(const testing_support::HostRun& run, const std::string& id, const std::vector<std::string>& types = {})
	{
		for (const auto& form : run.changes.value("forms", nlohmann::json::array())) {
			if (form.value("id", "") == id || std::find(types.begin(), types.end(), form.value("type", "")) != types.end()) {
				return true;
			}
		}
		return false;
	}

	// A row of a filter: a group of its page, or one of the leveled lists'
	// numbered selections by text.
	bool IsFilter(const KeyRow& row)
	{
		const std::string does = Lower(row.does);
		const bool numbered = does.starts_with("selection") && Has(row.value, "text");
		return does.find("group") < does.find(':') || (numbered && does.find(": not") == std::string::npos);
	}

	// A row of a direct list, or of the leveled lists' numbered selections by identifier.
	bool IsDirectList(const KeyRow& row)
	{
		const std::string does = Lower(row.does);
		return does.starts_with("direct list") || (does.starts_with("selection") && Has(row.value, "identifier"));
	}

	// The identifiers the example game's forms of these types name in their fields, each once.
	std::vector<std::string> NamedBy(const std::vector<std::string>& types)
	{
		std::vector<std::string> ids;
		std::set<std::string> known;
		for (const auto& other : testing_support::ExampleGameData()["forms"]) {
			known.insert(other.value("id", ""));
		}
		std::set<std::string> seen;
		const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& value) {
			if (value.is_string() && known.contains(value.get<std::string>()) && seen.insert(value.get<std::string>()).second) {
				ids.push_back(value.get<std::string>());
			} else if (value.is_structured()) {
				for (const auto& item : value) {
					walk(item);
				}
			}
		};
		for (const auto& form : testing_support::ExampleGameData()["forms"]) {
			if (std::find(types.begin(), types.end(), form.value("type", "")) != types.end()) {
				for (const auto& [field, value] : form.items()) {
					if (field != "id") {
						walk(value);
					}
				}
			}
		}
		return ids;
	}

	TEST(ConfigRulesSelection, FiltersPassOverDeletedFormsAndTheDirectListPatchesThemButTheListedKeys)
	{
		const auto reference = testing_support::ReadReferencePage("README.md");
		const auto rows = testing_support::AllKeyRows();
		const auto& data = testing_support::ExampleGameData();
		const auto folderTypes = FolderTypes();

		// Each folder's target: a form of its first type with an editor ID; a
		// change: its first key that sets a number, else a text.
		struct Target
		{
			std::vector<std::string> named;
			// The texts of its fields: its name, its models, ...
			std::vector<std::string> texts;
			std::string id;
			std::string editorId;
			std::string change;
		};
		std::map<std::string, Target> targets;
		for (const auto& [folder, types] : folderTypes) {
			const auto keys = rows.find(folder);
			if (keys == rows.end()) {
				continue;
			}
			Target target;
			for (const auto& form : data["forms"]) {
				// The last such form: the first NPC is the player's, which filters never select.
				if (form.value("type", "") == types.front() && !form.value("editorId", "").empty() && !form.value("deleted", false)) {
					target.id = form.value("id", "");
					target.texts.clear();
					for (const auto& [field, value] : form.items()) {
						if (value.is_string() && field != "id") {
							target.texts.push_back(value.get<std::string>());
						}
					}
					target.editorId = form.value("editorId", "");
				}
			}
			for (const auto& row : keys->second) {
				const std::string column = Lower(row.value);
				if (!Lower(row.does).starts_with("sets")) {
					continue;
				}
				if (column.starts_with("number") || column.starts_with("whole number")) {
					target.change = row.key + "=3";
					break;
				}
				if (column.starts_with("text in") && target.change.empty()) {
					target.change = row.key + "=~Probe~";
				}
			}
			if (!target.id.empty() && !target.change.empty()) {
				target.named = NamedBy(types);
				targets[folder] = target;
			}
		}
		// The game the probes run on: every form that holds keywords or
		// alternate textures holds one more keyword and texture set, so that a
		// filter wanting all of its keywords reaches forms of every type.
		const std::string commonKeyword = FormOfType("KYWD");
		auto probeData = data;
		for (auto& form : probeData["forms"]) {
			const auto holds = [&](const char* field, const std::string& id) { return form[field].dump().find("\"" + id + "\"") != std::string::npos; };
			if (form.contains("keywords") && form["keywords"].is_array() && !holds("keywords", commonKeyword)) {
				form["keywords"].push_back(commonKeyword);
			}
			// A form with a model may hold alternate textures where the game data leaves them out.
			if (form.contains("model") && !form.contains("alternateTextures")) {
				form["alternateTextures"] = nlohmann::json::array();
			}
			if (form.contains("alternateTextures") && !holds("alternateTextures", FormOfType("TXST"))) {
				form["alternateTextures"].push_back({ { "textureSet", FormOfType("TXST") }, { "name3D", "Probe" }, { "index3D", 0 } });
			}
		}
		// Every form of the folders' types deleted: a filter that selects deleted
		// forms changes one of them, whichever its value reaches.
		auto deleted = probeData;
		for (auto& form : deleted["forms"]) {
			for (const auto& [folder, target] : targets) {
				const auto& types = folderTypes.at(folder);
				if (std::find(types.begin(), types.end(), form.value("type", "")) != types.end()) {
					form["deleted"] = true;
				}
			}
		}

		// A rule: the keys of each folder that select, each with the values to
		// try in turn until one reaches a form; whether the rule has the deleted
		// forms changed.
		struct SelectionRule
		{
			std::string name;
			bool patchesDeleted;
			// The rows of the keys it speaks of, by their words.
			std::function<bool(const KeyRow&)> speaksOf;
			std::function<std::vector<std::pair<std::string, std::vector<std::string>>>(const std::vector<KeyRow>&, const Target&)> keys;
		};
		const std::vector<SelectionRule> selectionRules{
			{ "filters pass over deleted forms", false,
				[](const KeyRow& row) {
					return Lower(row.does).starts_with("group") && (Has(row.value, "identifier") || Has(row.value, "keyword") || Has(row.value, "text"));
				},
				[&commonKeyword](const std::vector<KeyRow>& keys, const Target& target) {
					// Every filter (a "group" of its page): a value of its kind that
					// names every form, the target's editor ID, then each form that a
					// form of the folder names (for the filters that want all of them).
					std::vector<std::pair<std::string, std::vector<std::string>>> out;
					for (const auto& row : keys) {
						if (row.key.starts_with("noFilter")) {
							out.push_back({ row.key, { "true" } });
						}
						if (!IsFilter(row)) {
							continue;
						}
						std::vector<std::string> values;
						if (Has(row.value, "identifier") || Has(row.value, "keyword")) {
							values = { testing_support::EveryFormId(), commonKeyword };
							values.insert(values.end(), target.named.begin(), target.named.end());
						} else if (Has(row.value, "text")) {
							values = { target.editorId, testing_support::EveryEditorId() };
							values.insert(values.end(), target.texts.begin(), target.texts.end());
						}
						if (!values.empty()) {
							out.emplace_back(row.key, values);
						}
					}
					return out;
				} },
			{ "the direct list patches deleted forms", true, [](const KeyRow& row) { return Lower(row.does).starts_with("direct list"); },
				[](const std::vector<KeyRow>& keys, const Target& target) {
					std::vector<std::pair<std::string, std::vector<std::string>>> out;
					for (const auto& row : keys) {
						if (IsDirectList(row)) {
							out.push_back({ row.key, { target.id, testing_support::EveryFormId() } });
						}
					}
					return out;
				} },
		};

		const std::string probeText = probeData.dump();
		const std::string deletedText = deleted.dump();
		testing_support::ExampleGame game;
		for (const auto& rule : selectionRules) {
			const auto listed = reference.exceptions.find(rule.name);
			ASSERT_NE(listed, reference.exceptions.end()) << "README.md has no <!-- exceptions: " << rule.name << " --> table";
			std::map<std::pair<std::string, std::string>, RuleException> exceptions;
			for (const auto& exception : listed->second) {
				exceptions.emplace(std::pair{ exception.folder, exception.key }, exception);
			}
			// Each folder's keys in turn, one line of each folder per run in a
			// file of its own; a key's next value only where the last one reached
			// no form on the game without deleted forms.
			struct Pending
			{
				std::string key;
				std::vector<std::string> values;
				std::size_t value = 0;
			};
			std::map<std::string, std::vector<Pending>> pending;
			std::set<std::pair<std::string, std::string>> taken;
			for (const auto& [folder, target] : targets) {
				for (auto& [key, values] : rule.keys(rows.at(folder), target)) {
					pending[folder].push_back({ key, values });
					taken.insert({ folder, key });
				}
			}
			// Every key of the rule's kind, by the words of its row, is
			// probed: a rule that takes fewer, or none, holds over less than it says.
			for (const auto& [folder, target] : targets) {
				for (const auto& row : rows.at(folder)) {
					if (rule.speaksOf(row) && !taken.contains({ folder, row.key })) {
						ADD_FAILURE() << row.where.Text() << ": rule \"" << rule.name << "\" does not probe " << folder << "/ " << row.key;
					}
				}
			}
			EXPECT_FALSE(taken.empty()) << "rule \"" << rule.name << "\" probes no key";
			std::set<std::pair<std::string, std::string>> probed;
			for (;;) {
				testing_support::ReferenceExample example;
				std::set<std::string> folders;
				for (const auto& [folder, keys] : pending) {
					if (!keys.empty()) {
						folders.insert(folder);
						const auto& key = keys.front();
						const auto& target = targets.at(folder);
						example.files.push_back({ .folder = folder,
							.relative = folder + "/deleted.ini",
							.text = key.key + "=" + key.values[key.value] + ":" + target.change + "\n",
							.read = true });
					}
				}
				if (folders.empty()) {
					break;
				}
				example.settings = testing_support::SettingsFor(folders, true);
				game.UseGameData(probeText);
				const auto reaching = game.Play(example, true);
				game.UseGameData(deletedText);
				const auto onDeleted = game.Play(example, true);
				for (const auto& folder : folders) {
					auto& keys = pending.at(folder);
					auto& key = keys.front();
					const auto& target = targets.at(folder);
					// The line may change any form of the types: every one is deleted.
					const auto& types = folderTypes.at(folder);
					const std::string name = "rule \"" + rule.name + "\": " + folder + "/ " + key.key + "=" + key.values[key.value].substr(0, 40);
					if (!Changed(reaching, target.id, types)) {
						if (++key.value == key.values.size()) {
							ADD_FAILURE() << name << ": the line with " << target.change << " changes no form when none is deleted, with any value tried";
							keys.erase(keys.begin());
						}
						continue;
					}
					probed.insert({ folder, key.key });
					const bool patched = Changed(onDeleted, target.id, types);
					const auto it = exceptions.find({ folder, key.key });
					if (it == exceptions.end()) {
						EXPECT_EQ(patched, rule.patchesDeleted) << name << (patched ? " patches" : " passes over") << " deleted forms, and no exception lists it";
					} else {
						EXPECT_NE(patched, rule.patchesDeleted)
							<< it->second.where.Text() << ": " << name << " is listed as an exception, but does as the rule says";
					}
					keys.erase(keys.begin());
				}
			}
			game.UseGameData({});
			for (const auto& exception : listed->second) {
				EXPECT_TRUE(probed.contains({ exception.folder, exception.key }))
					<< exception.where.Text() << ": " << exception.folder << "/" << exception.key << " is listed under \"" << rule.name
					<< "\", but the rule does not probe it";
			}
		}
	}
}
}
