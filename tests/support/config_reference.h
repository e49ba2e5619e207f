#pragma once
// The config-file reference for mod authors (docs/config/*.md) as the tests
// read it: each patcher section's key table, and the example runs, each with
// its config files, its event script, the log lines it names and the changes
// it shows.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testing_support
{
	// Where a piece of the reference stands, for messages.
	struct PageLine
	{
		std::string page;
		int line = 0;
		[[nodiscard]] std::string Text() const { return page + ":" + std::to_string(line); }
	};

	// A config file of an example: "; Tarnwick/<folder>/<file>" on its first
	// line, "; Tarnwick/<folder>/<file> (not read)" for one the example shows
	// the system passing over.
	struct ExampleFile
	{
		std::string folder;    // the patcher folder, as written
		std::string relative;  // under Tarnwick/, as written
		std::string text;
		bool read = true;
		// The path under the game folder.
		[[nodiscard]] std::string Path() const { return "Data/SKSE/Plugins/Tarnwick/" + relative; }
	};

	struct ReferenceExample
	{
		PageLine where;
		std::vector<ExampleFile> files;
		std::optional<std::string> settings;
		std::optional<std::string> events;
		std::vector<std::string> logLines;
		std::string changes;
	};

	// A row of a patcher section's key table: the key, its value column (the
	// kind of value it takes: "number", "whole number", "identifiers", ...) and
	// what it does, as written (a `\|` stands as `|`).
	struct KeyRow
	{
		std::string key;
		std::string value;
		std::string does;
		PageLine where;
	};

	// A key that a general rule does not hold for, with what it does instead:
	// a row of the table right after "<!-- exceptions: RULE -->" on a page,
	// whose columns are folder, key and what it does instead. A cell may list
	// several folders or keys (`weapon/`, `armor/`): each pair is a row here.
	struct RuleException
	{
		std::string folder;  // without its slash
		std::string key;
		std::string instead;
		PageLine where;
	};

	// A row of a table of spellings, the table right after
	// "<!-- spellings: KIND -->": a value as written (its first cell's code
	// span, blanks kept) and what it reads as, one cell for each kind of key
	// the table's header names.
	struct SpellingRow
	{
		std::string spelling;
		std::vector<std::string> readings;
		PageLine where;
	};

	// A log line the reference quotes. The pages write one as the log shows
	// it, without its time: in backticks, its level in brackets, then its
	// message (`[debug] ammo formid: <FormID> <name> changed damage <value>`);
	// `<name>` and `...` in it stand for any text. A row of a table of
	// exceptions whose last cell starts with a level ("debug: ...") and ends
	// in a text in backticks gives that text as its line: the rules tests run
	// those.
	struct QuotedLine
	{
		std::string level;
		std::string text;    // the message
		std::string folder;  // the patcher section it stands in; empty outside one
		PageLine where;
		bool exceptionRow = false;
	};

	// A text in backticks outside the code blocks, as the page writes it (a
	// `\|` in a table stands as `|`).
	struct CodeSpan
	{
		std::string text;
		PageLine where;
		bool logLine = false;  // read as a quoted log line
		// Followed by "(not a log line)": a text that reads like a line of the
		// log and is none.
		bool notLogLine = false;
	};

	// Whether a log message holds the quoted line: its texts between the
	// `<...>` and `...` wildcards, in order.
	bool QuoteMatches(const std::string& quote, const std::string& message);

	// The texts a quote may be in the shape of: the string literals of the
	// plugin's source (src/), where `{...}` stands for any text, and the
	// messages of log lines runs wrote, which hold the words a format and
	// the values given to it put together.
	class LogShapes
	{
	public:
		explicit LogShapes(const std::vector<std::string>& written);
		~LogShapes();
		LogShapes(const LogShapes&) = delete;
		LogShapes& operator=(const LogShapes&) = delete;

		// The text a quote with a blank is in the shape of, if any: one that
		// holds two words or more of the quote in a row, the texts between
		// them alike, where `<...>` or `...` in the quote stand for any text.
		// Either may be a part of a line (a quote leaves out what it does not
		// need, the code joins literals), so the rest of each lies beyond the
		// other's ends.
		[[nodiscard]] std::optional<std::string> Of(const std::string& quote) const;

		// The texts cut for comparing.
		struct Texts;

	private:
		std::unique_ptr<const Texts> texts_;
	};

	struct ReferencePage
	{
		std::string name;
		// The keys of each patcher section's key tables, by its folder, with
		// where each row stands.
		std::map<std::string, std::multimap<std::string, PageLine>> keys;
		// The same rows with their cells, by folder, in the page's order.
		std::map<std::string, std::vector<KeyRow>> rows;
		// The exceptions of each general rule the page lists, by the rule's name.
		std::map<std::string, std::vector<RuleException>> exceptions;
		// The tables of spellings, by their kind.
		std::map<std::string, std::vector<SpellingRow>> spellings;
		std::vector<ReferenceExample> examples;
		std::vector<QuotedLine> quotedLines;
		std::vector<CodeSpan> codeSpans;
		// What the reader could not take: a row that names no single key, an
		// example without its changes, ...
		std::vector<std::string> errors;
	};

	// The folders the patchers read under Tarnwick/, as the patcher table
	// writes them: the data-load patchers' and the race hook's.
	std::set<std::string> ConfigFolders();

	// The reference's folder in the source tree.
	std::filesystem::path ReferenceFolder();
	// Its pages, by file name.
	std::vector<std::string> ReferencePageNames();
	ReferencePage ReadReferencePage(const std::string& name);
	// The key rows of every page, by folder.
	std::map<std::string, std::vector<KeyRow>> AllKeyRows();
}
