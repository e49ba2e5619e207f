// The config reference's rules of a line's grammar (docs/config/README.md,
// "A line's grammar") hold for every key they speak of: the keys come from
// the key tables, by their value column, and each rule's exceptions from the
// table after its "<!-- exceptions: RULE -->" mark. A key the rule holds for
// must not be listed; a listed key must break the rule as its row says.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/config_reference.h"
#include "support/key_samples.h"
#include "support/reference_run.h"

namespace e2e_config_rules_grammar_test
{
namespace
{
	using nlohmann::json;
	using testing_support::ExampleGame;
	using testing_support::FolderSamples;
	using testing_support::HostRun;
	using testing_support::KeyRow;
	using testing_support::ReferenceExample;
	using testing_support::ValueKind;

	// A key that changes forms and takes a number or a text, with its sample.
	struct SampledKey
	{
		std::string folder;
		KeyRow row;
		ValueKind kind = ValueKind::Other;
		std::string select;  // the line's start: the sample form, and a clause the key needs
		std::string value;   // a number the key acts on there

		[[nodiscard]] std::string Name() const { return folder + "/ " + row.key + " (" + row.where.Text() + ")"; }
		[[nodiscard]] std::string Line(const std::string& clause) const { return select + ":" + clause; }
	};

	std::vector<SampledKey> SampledKeys()
	{
		std::vector<SampledKey> keys;
		for (const auto& [folder, rows] : testing_support::AllKeyRows()) {
			std::set<std::string> seen;
			for (const auto& row : rows) {
				const auto sample = testing_support::SampleValue(folder, row);
				if (!sample || testing_support::Selects(row) || !seen.insert(row.key).second) {
					continue;
				}
				keys.push_back({ folder, row, testing_support::KindOf(row), sample->select, sample->value });
			}
		}
		return keys;
	}

	// Every patcher on, the log at debug level: one baseline serves every probe.
	std::string Settings()
	{
		std::set<std::string> folders;
		for (const auto& [folder, sample] : FolderSamples()) {
			folders.insert(folder);
		}
		return testing_support::SettingsFor(folders, true);
	}

	// Runs config files on the example game and keeps what they changed
	// beyond the run without them.
	class Prober
	{
	public:
		struct Result
		{
			json changes;
			std::vector<std::string> log;
		};

		// Each folder's lines in a file of their own, all in one run; a run
		// made before is not made again.
		const Result& Run(const std::map<std::string, std::string>& files)
		{
			std::string name;
			for (const auto& [folder, text] : files) {
				name += folder + "\n" + text + "\n";
			}
			if (const auto it = runs_.find(name); it != runs_.end()) {
				return it->second;
			}
			ReferenceExample example;
			example.settings = settings_;
			for (const auto& [folder, text] : files) {
				example.files.push_back({ folder, folder + "/probe.ini", text });
			}
			const HostRun& baseline = game_.Baseline(example);
			const HostRun run = game_.Play(example, true);
			return runs_.emplace(name, Result{ testing_support::ChangesBeyond(run.changes, baseline.changes), run.log }).first->second;
		}

		// What the key's line changes beyond its start alone.
		Result Run(const SampledKey& key, const std::string& line)
		{
			const auto& run = Run({ { key.folder, line + "\n" } });
			const auto& plain = Run({ { key.folder, key.select + "\n" } });
			return { testing_support::ChangesBeyond(run.changes, plain.changes), run.log };
		}

	private:
		std::string settings_ = Settings();
		ExampleGame game_;
		std::map<std::string, Result> runs_;
	};

	bool NoChange(const json& changes) { return changes["forms"].empty(); }

	// A rule's exceptions in the reference, by folder and key, with what each
	// does instead.
	std::map<std::pair<std::string, std::string>, std::string> Exceptions(const std::string& rule)
	{
		std::map<std::pair<std::string, std::string>, std::string> listed;
		const auto page = testing_support::ReadReferencePage("README.md");
		const auto it = page.exceptions.find(rule);
		if (it != page.exceptions.end()) {
			for (const auto& row : it->second) {
				listed[{ row.folder, row.key }] = row.instead;
			}
		}
		return listed;
	}

	// Each probed key either keeps the rule and is not listed, or breaks it
	// as its listed row says: `broken` names each way a key breaks it (none
	// when it keeps it), and the row's text must hold every name. A listed key
	// the rule does not probe fails too.
	void HeldWithExceptionsNamingEach(const std::string& rule, const std::vector<SampledKey>& keys,
		const std::function<std::vector<std::string>(const SampledKey&)>& broken)
	{
		auto listed = Exceptions(rule);
		for (const auto& key : keys) {
			SCOPED_TRACE("rule " + rule + ", key " + key.Name());
			const auto ways = broken(key);
			const auto row = listed.find({ key.folder, key.row.key });
			if (row == listed.end()) {
				std::string all;
				for (const auto& how : ways) {
					all += (all.empty() ? "" : ", ") + how;
				}
				EXPECT_TRUE(ways.empty()) << "breaks the rule (" << all << ") and is not in its exceptions";
				continue;
			}
			if (ways.empty()) {
				ADD_FAILURE() << "is listed as an exception (\"" << row->second << "\") but keeps the rule";
			}
			for (const auto& how : ways) {
				EXPECT_NE(row->second.find(how), std::string::npos) << "breaks the rule (" << how << "); its row says \"" << row->second << "\"";
			}
			listed.erase(row);
		}
		for (const auto& [key, instead] : listed) {
			ADD_FAILURE() << "rule " << rule << ": " << key.first << "/ " << key.second << " is listed, but the rule does not take that key";
		}
	}

	// As above, for a rule a key breaks in one way at most.
	void HeldWithExceptions(const std::string& rule, const std::vector<SampledKey>& keys,
		const std::function<std::optional<std::string>(const SampledKey&)>& broken)
	{
		HeldWithExceptionsNamingEach(rule, keys, [&](const SampledKey& key) {
			const auto how = broken(key);
			return how ? std::vector{ *how } : std::vector<std::string>{};
		});
	}

	std::string Capitalized(std::string key)
	{
		key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
		return key;
	}

	// The keys whose lines change something. All keys' lines run at once, a
	// file per folder; only when they change something does each key run
	// alone, to name it.
	std::set<std::string> KeysThatChange(Prober& prober, const std::vector<SampledKey>& keys,
		const std::function<std::vector<std::string>(const SampledKey&)>& lines)
	{
		const auto text = [&](const SampledKey& key) {
			std::string all;
			for (const auto& line : lines(key)) {
				all += line + "\n";
			}
			return all;
		};
		const auto changes = [&](const std::map<std::string, std::string>& files, const std::map<std::string, std::string>& plain) {
			return !testing_support::ChangesBeyond(prober.Run(files).changes, prober.Run(plain).changes)["forms"].empty();
		};
		std::map<std::string, std::string> files;
		std::map<std::string, std::string> plain;
		// The lines' starts alone, as many times: what the lines change beyond them.
		for (const auto& key : keys) {
			files[key.folder] += text(key);
			for (std::size_t i = 0; i < lines(key).size(); ++i) {
				plain[key.folder] += key.select + "\n";
			}
		}
		std::set<std::string> changing;
		if (!changes(files, plain)) {
			return changing;
		}
		for (const auto& key : keys) {
			if (changes({ { key.folder, text(key) } }, { { key.folder, key.select + "\n" } })) {
				changing.insert(key.Name());
			}
		}
		return changing;
	}

	// Every number a run stored where its "before" held another: a change of
	// a field of a structure counts, its unchanged fields do not.
	void StoredNumbers(const json* before, const json& after, std::vector<json>& out)
	{
		if (after.is_number()) {
			if (!before || *before != after) {
				out.push_back(after);
			}
		} else if (after.is_object()) {
			for (const auto& [name, item] : after.items()) {
				const bool held = before && before->is_object() && before->contains(name);
				StoredNumbers(held ? &before->at(name) : nullptr, item, out);
			}
		} else if (after.is_array()) {
			const bool sameShape = before && before->is_array() && before->size() == after.size();
			for (std::size_t i = 0; i < after.size(); ++i) {
				StoredNumbers(sameShape ? &before->at(i) : nullptr, after[i], out);
			}
		}
	}

	std::vector<json> StoredNumbers(const json& changes)
	{
		std::vector<json> out;
		for (const auto& form : changes["forms"]) {
			for (const auto& [field, change] : form.items()) {
				if (change.is_object() && change.contains("after")) {
					StoredNumbers(change.contains("before") ? &change["before"] : nullptr, change["after"], out);
				}
			}
		}
		return out;
	}

	std::vector<std::int64_t> StoredWholeNumbers(const json& changes)
	{
		std::vector<std::int64_t> out;
		for (const auto& number : StoredNumbers(changes)) {
			if (number.is_number_integer()) {
				out.push_back(number.get<std::int64_t>());
			}
		}
		return out;
	}

	bool TakesNumber(const SampledKey& key) { return key.kind == ValueKind::Number || key.kind == ValueKind::WholeNumber; }
	bool SetsNumber(const SampledKey& key) { return TakesNumber(key) && key.row.does.starts_with("sets"); }
	bool Multiplies(const SampledKey& key) { return TakesNumber(key) && key.row.does.starts_with("multiplies"); }

	std::vector<SampledKey> Where(const std::vector<SampledKey>& keys, const std::function<bool(const SampledKey&)>& keep)
	{
		std::vector<SampledKey> kept;
		std::copy_if(keys.begin(), keys.end(), std::back_inserter(kept), keep);
		return kept;
	}

	// A rule's keys are every key the key tables give for its kind (by the
	// value column, keys that select left out): none may be lost to a
	// missing sample, and an empty set would hold the rule over nothing.
	void ExpectEveryKeyOfItsKind(const std::vector<SampledKey>& keys, const std::function<bool(const SampledKey&)>& ofKind)
	{
		EXPECT_FALSE(keys.empty()) << "the rule takes no key";
		std::set<std::string> taken;
		for (const auto& key : keys) {
			taken.insert(key.Name());
		}
		for (const auto& [folder, rows] : testing_support::AllKeyRows()) {
			for (const auto& row : rows) {
				const SampledKey key{ folder, row, testing_support::KindOf(row), {}, {} };
				if (!testing_support::Selects(row) && key.kind != ValueKind::Other && ofKind(key)) {
					EXPECT_TRUE(taken.contains(key.Name())) << key.Name() << " is of the rule's kind, and the rule does not take it";
				}
			}
		}
	}

	// The form a key's line selects: the first identifier of its start.
	std::string SelectedForm(const SampledKey& key)
	{
		const auto from = key.select.find('=') + 1;
		return key.select.substr(from, key.select.find_first_of(",:", from) - from);
	}

	// What each key's line changes beyond its start alone, for many keys in
	// few runs: each run takes one key of each folder, in a file of its own,
	// and a key's part of it is the change of the form its line selects. A key
	// whose form shows no change there (a key that changes another form, as the
	// ammunition's projectile) runs alone, and all it changes counts.
	std::map<std::string, json> EachKeysChanges(Prober& prober, const std::vector<SampledKey>& keys,
		const std::function<std::string(const SampledKey&)>& line)
	{
		std::vector<std::vector<const SampledKey*>> rounds;
		std::map<std::string, std::size_t> nextRound;
		for (const auto& key : keys) {
			const auto round = nextRound[key.folder]++;
			rounds.resize(std::max(rounds.size(), round + 1));
			rounds[round].push_back(&key);
		}
		std::map<std::string, json> changes;
		for (const auto& round : rounds) {
			std::map<std::string, std::string> files;
			std::map<std::string, std::string> plain;
			for (const auto* key : round) {
				files[key->folder] = line(*key) + "\n";
				plain[key->folder] = key->select + "\n";
			}
			const json all = testing_support::ChangesBeyond(prober.Run(files).changes, prober.Run(plain).changes);
			for (const auto* key : round) {
				json part = json::array();
				for (const auto& form : all["forms"]) {
					if (form["id"] == SelectedForm(*key)) {
						part.push_back(form);
					}
				}
				changes[key->Name()] = part.empty() ? prober.Run(*key, line(*key)).changes : json{ { "forms", part } };
			}
		}
		return changes;
	}

	// The keys whose line `written` changes otherwise than their line `read`.
	// All keys' lines run at once, a file per folder, in the keys' order and
	// again backwards, so that a later line setting the same field cannot hide
	// an earlier one; where the two runs differ, each half of the keys runs
	// the same way, down to the keys that differ alone.
	std::set<std::string> KeysReadingOtherwise(Prober& prober, const std::vector<SampledKey>& keys,
		const std::function<std::string(const SampledKey&)>& written, const std::function<std::string(const SampledKey&)>& read)
	{
		using Keys = std::vector<SampledKey>;
		const auto files = [](const Keys& some, const std::function<std::string(const SampledKey&)>& line, bool backwards) {
			std::map<std::string, std::string> text;
			for (std::size_t i = 0; i < some.size(); ++i) {
				const auto& key = some[backwards ? some.size() - 1 - i : i];
				text[key.folder] += line(key) + "\n";
			}
			return text;
		};
		const auto differ = [&](const Keys& some) {
			constexpr std::array<bool, 2> kOrders{ false, true };
			return std::any_of(kOrders.begin(), kOrders.end(), [&](bool backwards) {
				return prober.Run(files(some, written, backwards)).changes != prober.Run(files(some, read, backwards)).changes;
			});
		};
		std::set<std::string> otherwise;
		const std::function<void(const Keys&)> split = [&](const Keys& some) {
			if (some.empty() || !differ(some)) {
				return;
			}
			if (some.size() == 1) {
				otherwise.insert(some.front().Name());
				return;
			}
			const auto half = some.begin() + static_cast<std::ptrdiff_t>(some.size() / 2);
			split(Keys(some.begin(), half));
			split(Keys(half, some.end()));
		};
		split(keys);
		return otherwise;
	}

	// The reference's table of one kind of spellings.
	std::vector<testing_support::SpellingRow> Spellings(const std::string& kind)
	{
		auto page = testing_support::ReadReferencePage("README.md");
		const auto it = page.spellings.find(kind);
		if (it == page.spellings.end() || it->second.empty()) {
			ADD_FAILURE() << "README.md has no table after <!-- spellings: " << kind << " -->";
			return {};
		}
		return it->second;
	}

	class KeyRules : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			keys_ = new std::vector<SampledKey>(SampledKeys());
			prober_ = new Prober();
		}
		static void TearDownTestSuite()
		{
			delete acted_;
			delete prober_;
			delete keys_;
			acted_ = nullptr;
		}

		// What each key changes with its sample value, written with blanks
		// around its `=` and `:`; each key must change something.
		static const std::map<std::string, json>& Acted()
		{
			if (!acted_) {
				acted_ = new std::map<std::string, json>(
					EachKeysChanges(*prober_, *keys_, [](const SampledKey& key) { return key.Line(" " + key.row.key + " = " + key.value + " "); }));
				EXPECT_GT(keys_->size(), 100U);
				for (const auto& key : *keys_) {
					EXPECT_FALSE(NoChange(acted_->at(key.Name()))) << key.Name() << " changes nothing with " << key.value << ": give it another sample value";
				}
			}
			return *acted_;
		}

		// The rule's keys: every key of its kind, each changing something with
		// its sample value, so that a line the rule finds changing nothing
		// reached a form.
		static std::vector<SampledKey> RuleKeys(const std::function<bool(const SampledKey&)>& ofKind)
		{
			auto keys = Where(*keys_, ofKind);
			ExpectEveryKeyOfItsKind(keys, ofKind);
			const auto& acted = Acted();
			for (const auto& key : keys) {
				EXPECT_FALSE(NoChange(acted.at(key.Name()))) << key.Name() << ": its line reaches no form, or changes nothing there";
			}
			return keys;
		}

		static std::vector<SampledKey>* keys_;
		static Prober* prober_;
		static std::map<std::string, json>* acted_;
	};

	std::vector<SampledKey>* KeyRules::keys_ = nullptr;
	Prober* KeyRules::prober_ = nullptr;
	std::map<std::string, json>* KeyRules::acted_ = nullptr;

	TEST_F(KeyRules, WhiteSpaceAroundEqualsAndColonDoesNotCount)
	{
		const auto& acted = Acted();
		const auto keys = RuleKeys([](const SampledKey&) { return true; });
		const auto tight = EachKeysChanges(*prober_, keys, [](const SampledKey& key) { return key.Line(key.row.key + "=" + key.value); });
		HeldWithExceptions("white-space", keys, [&](const SampledKey& key) -> std::optional<std::string> {
			if (tight.at(key.Name()) != acted.at(key.Name())) {
				return "a blank after the `=`";
			}
			return std::nullopt;
		});
	}

	TEST_F(KeyRules, KeysThatTakeOneValueAreMatchedInTheirLetterCase)
	{
		const auto keys = RuleKeys([](const SampledKey&) { return true; });
		const auto changing = KeysThatChange(*prober_, keys, [](const SampledKey& key) {
			return std::vector{ key.Line(Capitalized(key.row.key) + "=" + key.value) };
		});
		HeldWithExceptions("key-case", keys, [&](const SampledKey& key) -> std::optional<std::string> {
			if (changing.contains(key.Name())) {
				return "any letter case";
			}
			return std::nullopt;
		});
	}

	// A value that is no number, and whole numbers beyond 32 bits, change nothing.
	TEST_F(KeyRules, RefusedNumbersChangeNothing)
	{
		const auto keys = RuleKeys(TakesNumber);
		const auto refused = [](const SampledKey& key) {
			if (key.kind == ValueKind::WholeNumber) {
				return std::vector<std::string>{ "abc", "", "none", "inf", "nan", "2147483648", "3000000000", "-3000000000" };
			}
			return std::vector<std::string>{ "abc", "", "none", "inf", "infinity", "nan", "1e39", "-1e39" };
		};
		const auto changing = KeysThatChange(*prober_, keys, [&](const SampledKey& key) {
			std::vector<std::string> lines;
			for (const auto& value : refused(key)) {
				lines.push_back(key.Line(key.row.key + "= " + value));
			}
			return lines;
		});
		HeldWithExceptions("refused-values", keys, [&](const SampledKey& key) -> std::optional<std::string> {
			if (!changing.contains(key.Name())) {
				return std::nullopt;
			}
			for (const auto& value : refused(key)) {
				if (!NoChange(prober_->Run(key, key.Line(key.row.key + "= " + value)).changes)) {
					return "`" + value + "`";
				}
			}
			return "?";
		});
	}

	// A number is read up to the first character that cannot continue it; a
	// whole number up to its first character that is no digit.
	TEST_F(KeyRules, ReadingStopsWhereTheNumberEnds)
	{
		const auto written = [](const SampledKey& key) { return key.value + (key.kind == ValueKind::WholeNumber ? ".9abc" : "abc"); };
		const auto& acted = Acted();
		const auto keys = RuleKeys(TakesNumber);
		const auto read = EachKeysChanges(*prober_, keys, [&](const SampledKey& key) { return key.Line(" " + key.row.key + " = " + written(key) + " "); });
		HeldWithExceptions("number-end", keys, [&](const SampledKey& key) -> std::optional<std::string> {
			if (read.at(key.Name()) != acted.at(key.Name())) {
				return "`" + written(key) + "`";
			}
			return std::nullopt;
		});
	}

	// Every spelling of the numbers' table reads on each key that takes a
	// number as the table says for the key's kind: as the number it gives (the
	// key's line with the spelling changes what its line with that number
	// changes), or refused (as if the key were not in the line).
	TEST_F(KeyRules, NumbersReadAsTheirSpellingsTableSays)
	{
		const auto keys = Where(*keys_, TakesNumber);
		std::map<std::string, std::vector<std::string>> otherwise;
		for (const auto& row : Spellings("numbers")) {
			SCOPED_TRACE("the spelling `" + row.spelling + "` at " + row.where.Text());
			ASSERT_EQ(row.readings.size(), 2U) << "a spelling reads as a whole number and as a decimal";
			const auto read = [&](const SampledKey& key) {
				const std::string& number = row.readings[key.kind == ValueKind::WholeNumber ? 0 : 1];
				return number == "refused" ? key.select : key.Line(key.row.key + "= " + number);
			};
			const auto written = [&](const SampledKey& key) { return key.Line(key.row.key + "= " + row.spelling); };
			for (const auto& name : KeysReadingOtherwise(*prober_, keys, written, read)) {
				otherwise[name].push_back("`" + row.spelling + "`");
			}
		}
		HeldWithExceptionsNamingEach("number spellings", keys, [&](const SampledKey& key) {
			const auto it = otherwise.find(key.Name());
			return it == otherwise.end() ? std::vector<std::string>{} : it->second;
		});
	}

	// A multiplied result for a whole-number field beyond the 32-bit range is
	// skipped: nothing whole is stored for it, neither wrapped nor clamped.
	TEST_F(KeyRules, WholeResultsBeyond32BitsAreSkipped)
	{
		HeldWithExceptions("whole-result-range", RuleKeys(Multiplies), [&](const SampledKey& key) -> std::optional<std::string> {
			for (const char* factor : { "1000000000000", "-1000000000000" }) {
				if (!StoredWholeNumbers(prober_->Run(key, key.Line(key.row.key + "= " + factor)).changes).empty()) {
					return "stores a whole number for a result beyond 32 bits";
				}
			}
			for (const auto stored : StoredWholeNumbers(prober_->Run(key, key.Line(key.row.key + "= 1000000")).changes)) {
				if (stored > 2147483647LL) {
					return "up to 4294967295";
				}
			}
			return std::nullopt;
		});
	}

	// Whether a log line holds the text as a word of its own: `-0` is not one
	// in `-0.0`.
	bool LogShows(const std::vector<std::string>& log, const std::string& text)
	{
		return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
			for (auto at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) {
				const auto end = at + text.size();
				const bool before = at == 0 || line[at - 1] == ' ' || line[at - 1] == '=';
				const bool decimals = end + 1 < line.size() && line[end] == '.' && std::isdigit(static_cast<unsigned char>(line[end + 1]));
				const bool after = end == line.size() || (!std::isalnum(static_cast<unsigned char>(line[end])) && !decimals);
				if (before && after) {
					return true;
				}
			}
			return false;
		});
	}

	bool LogShows(const std::vector<std::string>& log, std::int64_t number) { return LogShows(log, std::to_string(number)); }

	// A number set into a field narrower than 32 bits keeps its low bits, and
	// the log shows the stored value. A field whose change stores no whole
	// number is a decimal one, and not narrower.
	TEST_F(KeyRules, NarrowerFieldsKeepTheLowBits)
	{
		HeldWithExceptions("narrower-fields", RuleKeys(SetsNumber), [&](const SampledKey& key) -> std::optional<std::string> {
			for (const std::int64_t given : { 70000LL, -1LL }) {
				const auto run = prober_->Run(key, key.Line(key.row.key + "= " + std::to_string(given)));
				if (NoChange(run.changes)) {
					// A key may refuse a negative number (its page says); that is no narrowing.
					if (given < 0) {
						continue;
					}
					return "refused";
				}
				const auto stored = StoredWholeNumbers(run.changes);
				// A field that holds it (an armour rating holds hundredths).
				if (stored.empty() || std::any_of(stored.begin(), stored.end(), [&](std::int64_t n) { return n == given || n == given * 100; })) {
					continue;
				}
				const std::set<std::int64_t> lowBits{ given & 0xFFFF, given & 0xFF, static_cast<std::int16_t>(given), static_cast<std::int8_t>(given) };
				const auto kept = std::find_if(stored.begin(), stored.end(), [&](std::int64_t n) { return lowBits.contains(n); });
				if (kept == stored.end()) {
					return "stores another number";
				}
				if (LogShows(run.log, given)) {
					return "the log shows the number given";
				}
				if (!LogShows(run.log, *kept)) {
					return "the log does not show the stored value";
				}
			}
			return std::nullopt;
		});
	}

	// A decimal -0 keeps its sign in a decimal field, which the changes file
	// shows as -0.0 and the log line as -0; a field of whole numbers holds 0,
	// and its line shows 0. Each spelling runs alone on the key's form.
	TEST_F(KeyRules, MinusZeroKeepsItsSignInDecimalFields)
	{
		const auto keys = RuleKeys([](const SampledKey& key) { return key.kind == ValueKind::Number; });
		HeldWithExceptionsNamingEach("minus zero", keys, [&](const SampledKey& key) {
			const auto plain = prober_->Run(key, key.select).log;
			std::set<std::string> ways;
			for (const char* zero : { "-0", "-0.0" }) {
				const auto run = prober_->Run(key, key.Line(key.row.key + "= " + zero));
				// The key's lines: those its start alone does not write.
				std::vector<std::string> lines;
				std::copy_if(run.log.begin(), run.log.end(), std::back_inserter(lines),
					[&](const std::string& line) { return std::find(plain.begin(), plain.end(), line) == plain.end(); });
				const auto stored = StoredNumbers(run.changes);
				const bool whole = std::any_of(stored.begin(), stored.end(), [](const json& n) { return n.is_number_integer(); });
				const bool signed_ = std::any_of(stored.begin(), stored.end(), [](const json& n) { return n.is_number_float() && n.get<double>() == 0 && std::signbit(n.get<double>()); });
				if (!whole && !stored.empty() && !signed_) {
					ways.insert("the changes file shows no -0.0");
				}
				if (LogShows(lines, "-0.0")) {
					ways.insert("`-0.0`");
				} else if (LogShows(lines, "-0.000000")) {
					ways.insert("`-0.000000`");
				} else if (!LogShows(lines, whole ? "0" : "-0")) {
					std::string all;
					for (const auto& line : lines) {
						all += "\n  " + line;
					}
					ways.insert(std::string("its line shows no ") + (whole ? "0" : "-0") + " for " + zero + ":" + all);
				}
			}
			return std::vector<std::string>(ways.begin(), ways.end());
		});
	}

	// A text runs between tildes, which it may not hold, and is trimmed; it may
	// hold `:` and `,`. Without tildes the key takes nothing.
	TEST_F(KeyRules, TextsStandInTildes)
	{
		const auto& acted = Acted();
		const auto keys = RuleKeys([](const SampledKey& key) { return key.kind == ValueKind::Text; });
		const auto trimmed = EachKeysChanges(*prober_, keys, [](const SampledKey& key) { return key.Line(key.row.key + "=~  Probe, a: text\t~"); });
		const auto bare = EachKeysChanges(*prober_, keys, [](const SampledKey& key) { return key.Line(key.row.key + "=Probe text"); });
		HeldWithExceptions("tildes", keys, [&](const SampledKey& key) -> std::optional<std::string> {
			if (acted.at(key.Name()).dump().find("\"Probe, a: text\"") == std::string::npos) {
				return "takes no `:` or `,`";
			}
			if (trimmed.at(key.Name()) != acted.at(key.Name())) {
				return "not trimmed";
			}
			if (!NoChange(bare.at(key.Name()))) {
				return "takes a text without tildes";
			}
			return std::nullopt;
		});
	}

	// ":" and a clause that changes the folder's sample form where a line
	// selects it: a line that carries it and changes nothing else shows, by
	// its change, that it reached the form. Nothing for a folder that has no
	// key setting a number or a text: there a line must show it by its own change.
	std::string Marked(const std::string& line, const std::string& folder)
	{
		static const auto keys = SampledKeys();
		for (const auto& key : keys) {
			if (key.folder == folder && key.select == FolderSamples().at(folder).select && (SetsNumber(key) || key.kind == ValueKind::Text)) {
				return line + ":" + key.row.key + "=" + key.value;
			}
		}
		return line;
	}

	// A form of another type than a key wants: the keys that add to an
	// inventory, a leveled list, an outfit or a form list take it as it is,
	// a keyword among them; the others shown pass it over.
	TEST(IdentifierRules, AFormOfAnotherTypeIsTheKeysOwn)
	{
		struct Case
		{
			const char* folder;
			std::string clause;
			bool added;
		};
		const std::string keyword = "Skyrim.esm|A82BB";
		const Case cases[] = {
			{ "container", "addToContainers=" + keyword + "~1", true },
			{ "leveledList", "addToLLs=" + keyword + "~1~1", true },
			{ "leveledList", "addOnceToLLs=" + keyword + "~1~1", true },
			{ "npc", "addOnceToInventory=" + keyword + "~1", true },
			{ "npc", "objectsToAdd=" + keyword + "=1", true },
			{ "outfit", "formsToAdd=" + keyword, true },
			{ "formList", "formsToAdd=" + keyword, true },
			{ "ammo", "keywordsToAdd=Skyrim.esm|1397F", false },
			{ "npc", "keywordsToAdd=Skyrim.esm|1397F", false },
			{ "npc", "spellsToAdd=" + keyword, false },
			{ "npc", "perksToAdd=" + keyword, false },
		};
		Prober prober;
		for (const auto& c : cases) {
			SCOPED_TRACE(std::string(c.folder) + "/: " + c.clause);
			const auto& select = FolderSamples().at(c.folder).select;
			const auto run = prober.Run({ { c.folder, Marked(select + ":" + c.clause, c.folder) + "\n" } });
			const auto plain = prober.Run({ { c.folder, select + "\n" } });
			const auto changes = testing_support::ChangesBeyond(run.changes, plain.changes);
			EXPECT_FALSE(NoChange(changes)) << "the line reaches no form";
			const std::string named = c.clause.substr(c.clause.find('=') + 1, 16);
			EXPECT_EQ(changes.dump().find("\"" + named + "\"") != std::string::npos, c.added) << changes.dump();
		}
	}

	// Every key that adds or appends the forms a list of identifiers names
	// passes over a form of another type than it wants: a keyword where it
	// wants other forms, an arrow where it wants keywords.
	TEST(IdentifierRules, AddKeysPassOverAFormOfAnotherType)
	{
		std::vector<SampledKey> keys;
		for (const auto& [folder, rows] : testing_support::AllKeyRows()) {
			const auto sample = FolderSamples().find(folder);
			for (const auto& row : rows) {
				const bool identifiers = row.value.starts_with("identifiers") || row.value.starts_with("keywords");
				if (sample != FolderSamples().end() && identifiers && (row.does.starts_with("adds") || row.does.starts_with("appends"))) {
					const bool wantsKeywords = row.value.starts_with("keywords") || row.key.starts_with("keywords");
					keys.push_back({ folder, row, ValueKind::Other, sample->second.select, wantsKeywords ? "Skyrim.esm|1397F" : "Skyrim.esm|A82BB" });
				}
			}
		}
		EXPECT_GT(keys.size(), 20U);
		Prober prober;
		HeldWithExceptions("another-type", keys, [&](const SampledKey& key) -> std::optional<std::string> {
			const auto changes = prober.Run(key, Marked(key.Line(key.row.key + "=" + key.value), key.folder)).changes;
			EXPECT_FALSE(NoChange(changes)) << key.Name() << ": the line reaches no form";
			if (changes.dump().find("\"" + key.value + "\"") != std::string::npos) {
				return "takes a form of any type";
			}
			return std::nullopt;
		});
	}

	// How lists and tuples take their items, shown on keys of each shape: each
	// line changes what its plainer twin changes, with the log line named.
	TEST(ListRules, ItemsAreTakenAsTheirShapeSays)
	{
		struct Case
		{
			const char* what;
			const char* folder;
			std::string line;
			std::string twin;
			const char* logs = nullptr;
		};
		const std::string chest = "filterByContainers=Skyrim.esm|10E7C:addToContainers=";
		const std::string arrow = "filterByAmmos=Skyrim.esm|1397D:keywordsToAdd=";
		const Case cases[] = {
			{ "single items: white space trimmed, empty and none items dropped", "ammo",
				arrow + "WeapMaterialSteel , ,\tnone,,\tWeapMaterialElven\t", arrow + "WeapMaterialSteel,WeapMaterialElven" },
			{ "tuples: blanks trimmed", "container", chest + "Skyrim.esm|139BB ~ 3 , Skyrim.esm|1397D~2", chest + "Skyrim.esm|139BB~3,Skyrim.esm|1397D~2" },
			{ "tuples: an empty item names nothing", "container", chest + "Skyrim.esm|139BB~3,,Skyrim.esm|1397D~2",
				chest + "Skyrim.esm|139BB~3,Skyrim.esm|1397D~2", "Form not found: " },
			{ "tuples: an item none names nothing", "container", chest + "none,Skyrim.esm|139BB~3", chest + "Skyrim.esm|139BB~3",
				"Form not found: none" },
			{ "tuples: a tab after a comma stays in the item", "container", chest + "Skyrim.esm|139BB~3,\tSkyrim.esm|1397D~2",
				chest + "Skyrim.esm|139BB~3" },
			{ "pairs: a blank after a comma stays in the item", "npc",
				"filterByNpcs=Skyrim.esm|3DF0A:objectsToAdd=Skyrim.esm|1397D=5, Skyrim.esm|F=25", "filterByNpcs=Skyrim.esm|3DF0A:objectsToAdd=Skyrim.esm|1397D=5" },
		};
		Prober prober;
		for (const auto& c : cases) {
			SCOPED_TRACE(std::string(c.folder) + "/: " + c.what);
			const auto run = prober.Run({ { c.folder, c.line + "\n" } });
			const auto twin = prober.Run({ { c.folder, c.twin + "\n" } });
			EXPECT_FALSE(NoChange(twin.changes));
			EXPECT_EQ(run.changes, twin.changes);
			if (c.logs) {
				EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(), [&](const std::string& m) { return m.find(c.logs) != std::string::npos; }))
					<< "no log line holds \"" << c.logs << "\"";
			}
		}
	}
	// Every spelling of the range items' table gives, on each key whose items
	// are ranges (`name=min~max`), what the item its row names gives, or no
	// item (as if the key were not in the line).
	TEST(ListRules, RangeItemsReadAsTheirSpellingsTableSays)
	{
		std::vector<SampledKey> keys;
		for (const auto& [folder, rows] : testing_support::AllKeyRows()) {
			for (const auto& row : rows) {
				const auto close = row.value.rfind('`');
				if (row.value.starts_with("items") && close != std::string::npos && row.value.substr(0, close).ends_with("min~max")) {
					keys.push_back({ folder, row, ValueKind::Other, FolderSamples().at(folder).select, {} });
				}
			}
		}
		ASSERT_GE(keys.size(), 2U) << "no key table's value column gives items `name=min~max`";
		Prober prober;
		std::map<std::string, std::vector<std::string>> otherwise;
		for (const auto& row : Spellings("range items")) {
			SCOPED_TRACE("the item `" + row.spelling + "` at " + row.where.Text());
			ASSERT_EQ(row.readings.size(), 1U);
			const std::string& reads = row.readings.front();
			const bool none = reads == "no item";
			ASSERT_TRUE(none || (reads.size() > 2 && reads.front() == '`' && reads.back() == '`')) << "reads as an item in backticks or as no item";
			for (const auto& key : keys) {
				const auto& alone = prober.Run({ { key.folder, key.select + "\n" } }).changes;
				const auto& expected = none ? alone : prober.Run({ { key.folder, key.Line(key.row.key + "=" + reads.substr(1, reads.size() - 2)) + "\n" } }).changes;
				EXPECT_TRUE(none || expected != alone) << key.Name() << ": " << reads << " changes nothing";
				if (prober.Run({ { key.folder, key.Line(key.row.key + "=" + row.spelling) + "\n" } }).changes != expected) {
					otherwise[key.Name()].push_back("`" + row.spelling + "`");
				}
			}
		}
		HeldWithExceptionsNamingEach("range item spellings", keys, [&](const SampledKey& key) {
			const auto it = otherwise.find(key.Name());
			return it == otherwise.end() ? std::vector<std::string>{} : it->second;
		});
	}
}
}
