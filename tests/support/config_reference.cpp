#include "support/config_reference.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "main/patchers.h"
#include "support/game_fixture.h"

namespace fs = std::filesystem;

namespace testing_support
{
	namespace
	{
		// The mark of an example's config file that the system passes over.
		constexpr std::string_view kNotRead = " (not read)";

		std::string Trimmed(const std::string& text)
		{
			const auto first = text.find_first_not_of(" \t");
			if (first == std::string::npos) {
				return {};
			}
			return text.substr(first, text.find_last_not_of(" \t") - first + 1);
		}

		// The first cell of a table row: the text between its first two bars.
		std::string FirstCell(const std::string& row)
		{
			const auto start = row.find('|');
			const auto end = row.find('|', start + 1);
			return Trimmed(row.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
		}

		// The cells of a table row, trimmed; a `\|` is a bar inside a cell.
		std::vector<std::string> Cells(const std::string& row)
		{
			std::vector<std::string> cells;
			std::string cell;
			bool open = false;
			for (std::size_t i = 0; i < row.size(); ++i) {
				if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
					cell += '|';
					++i;
				} else if (row[i] == '|') {
					if (open) {
						cells.push_back(Trimmed(cell));
					}
					open = true;
					cell.clear();
				} else {
					cell += row[i];
				}
			}
			return cells;
		}

		bool IsWord(const std::string& text)
		{
			return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
		}

		// The folder of a patcher section's heading, "## Title (`folder/`)".
		std::optional<std::string> SectionFolder(const std::string& heading)
		{
			const std::string line = Trimmed(heading);
			const auto open = line.rfind("(`");
			if (open == std::string::npos || !line.ends_with("/`)")) {
				return std::nullopt;
			}
			const std::string folder = line.substr(open + 2, line.size() - open - 5);
			return IsWord(folder) ? std::optional<std::string>(folder) : std::nullopt;
		}

		std::string Joined(const std::vector<std::string>& lines)
		{
			std::string text;
			for (const auto& line : lines) {
				text += line + "\n";
			}
			return text;
		}

		bool IsLevel(std::string_view word)
		{
			return word == "debug" || word == "info" || word == "warning" || word == "error" || word == "critical";
		}

		// The level a quoted log line starts with: "[debug] ...".
		std::optional<std::string> LevelMark(const std::string& text)
		{
			const auto close = text.find("] ");
			if (!text.starts_with('[') || close == std::string::npos || !IsLevel(std::string_view(text).substr(1, close - 1))) {
				return std::nullopt;
			}
			return text.substr(1, close - 1);
		}

		// The length of the wildcard a quoted log line has at the start of
		// `rest`, 0 for none: `...`, or `<...>` (`<FormID>`, `<name>`).
		std::size_t QuoteWildcard(std::string_view rest)
		{
			if (rest.starts_with("...")) {
				return 3;
			}
			const auto close = rest.find('>');
			return rest.starts_with('<') && close != std::string_view::npos ? close + 1 : 0;
		}

		// The texts in backticks of a text, each with where its opening backtick stands.
		std::vector<std::pair<std::size_t, std::string>> Spans(const std::string& text)
		{
			std::vector<std::pair<std::size_t, std::string>> spans;
			for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open)) {
				const auto close = text.find('`', open + 1);
				if (close == std::string::npos) {
					break;
				}
				spans.emplace_back(open, text.substr(open + 1, close - open - 1));
				open = close + 1;
			}
			return spans;
		}

		// A table row with each `\|` as the `|` it stands for.
		std::string Unescaped(const std::string& row)
		{
			std::string text;
			for (std::size_t i = 0; i < row.size(); ++i) {
				if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
					continue;
				}
				text += row[i];
			}
			return text;
		}

		class PageReader
		{
		public:
			explicit PageReader(ReferencePage& page) : page_(page) {}

			void Line(const std::string& line, int number)
			{
				const std::string prose = Trimmed(line);
				const bool breaks = fence_ || prose.empty() || line.starts_with("```") || line.starts_with("#") || prose.starts_with("|") ||
				                    prose.starts_with("<!--") || prose.starts_with("- ");
				if (breaks) {
					Paragraph();
				}
				if (!fence_ && !prose.empty() && !line.starts_with("```") && !line.starts_with("#") && !prose.starts_with("|") && !prose.starts_with("<!--")) {
					paragraphLines_.emplace_back(paragraph_.size(), number);
					paragraph_ += (paragraph_.empty() ? "" : " ") + prose;
				}
				if (fence_) {
					if (Trimmed(line) == "```") {
						Block();
						fence_.reset();
					} else {
						fenceLines_.push_back(line);
					}
					return;
				}
				if (line.starts_with("```")) {
					fence_ = Trimmed(line.substr(3));
					fenceStart_ = number;
					fenceLines_.clear();
					tableRow_ = -1;
					return;
				}
				if (line.starts_with("#")) {
					Heading(line, number);
					return;
				}
				if (Trimmed(line).starts_with("|")) {
					TableRow(Trimmed(line), number);
					return;
				}
				tableRow_ = -1;
				const std::string text = Trimmed(line);
				if (const auto name = Mark(text, "<!-- exceptions: ")) {
					rule_ = name;
					ruleLine_ = number;
					spellingMark_ = false;
					page_.exceptions[*rule_];  // a rule may list none
				} else if (const auto kind = Mark(text, "<!-- spellings: ")) {
					rule_ = kind;
					ruleLine_ = number;
					spellingMark_ = true;
					page_.spellings[*rule_];
				} else if (!text.empty() && rule_) {
					Error(ruleLine_, "the " + MarkName() + " are no table right after their mark");
					rule_.reset();
				}
			}

			void End()
			{
				Paragraph();
				if (rule_) {
					Error(ruleLine_, "the " + MarkName() + " have no table");
				}
				if (fence_) {
					Error(fenceStart_, "a code block is not closed");
				}
				if (pending_) {
					Error(pending_->where.line, "an example has no ```json changes block");
				}
			}

		private:
			// The texts in backticks of a paragraph of prose, each at the line it starts on.
			void Paragraph()
			{
				const std::string text = std::exchange(paragraph_, {});
				const auto lines = std::exchange(paragraphLines_, {});
				for (const auto& [open, span] : Spans(text)) {
					int number = lines.front().second;
					for (const auto& [offset, line] : lines) {
						if (offset <= open) {
							number = line;
						}
					}
					Span(span, std::string_view(text).substr(open + span.size() + 2), number);
				}
			}

			// A text in backticks, and the text after it.
			void Span(const std::string& text, std::string_view after, int number)
			{
				CodeSpan span{ .text = text, .where = At(number), .notLogLine = after.starts_with(" (not a log line)") };
				if (const auto level = LevelMark(text)) {
					span.logLine = true;
					page_.quotedLines.push_back({ *level, text.substr(level->size() + 3), folder_.value_or(""), At(number) });
				}
				page_.codeSpans.push_back(std::move(span));
			}

			PageLine At(int line) const { return { page_.name, line }; }

			// The name of a mark "<!-- START NAME -->".
			static std::optional<std::string> Mark(const std::string& text, std::string_view start)
			{
				if (!text.starts_with(start) || !text.ends_with(" -->")) {
					return std::nullopt;
				}
				return Trimmed(text.substr(start.size(), text.size() - start.size() - 4));
			}

			std::string MarkName() const { return (spellingMark_ ? "spellings of " : "exceptions of ") + *rule_; }
			void Error(int line, const std::string& what) { page_.errors.push_back(At(line).Text() + ": " + what); }

			void Heading(const std::string& line, int number)
			{
				if (pending_) {
					Error(pending_->where.line, "an example has no ```json changes block before the heading at line " + std::to_string(number));
					pending_.reset();
				}
				tableRow_ = -1;
				afterChanges_ = false;
				// A patcher's section: "## Title (`folder/`)"; deeper headings stay in it.
				if (line.starts_with("## ")) {
					folder_ = SectionFolder(line);
				} else if (line.starts_with("# ")) {
					folder_.reset();
				}
			}

			void TableRow(const std::string& row, int number)
			{
				const std::string text = Unescaped(row);
				for (const auto& [open, span] : Spans(text)) {
					Span(span, std::string_view(text).substr(open + span.size() + 2), number);
				}
				const std::string first = FirstCell(row);
				if (tableRow_ < 0) {
					tableRow_ = 0;
					keyTable_ = folder_ && first == "key";
					exceptionTable_.reset();
					spellingTable_.reset();
					(spellingMark_ ? spellingTable_ : exceptionTable_) = rule_;
					rule_.reset();
					if (exceptionTable_ && first != "folder") {
						Error(number, "the exceptions of " + *exceptionTable_ + " are a table of folder, key and what it does instead");
						exceptionTable_.reset();
					}
					return;
				}
				++tableRow_;
				if (tableRow_ < 2) {
					return;  // the header's separator row
				}
				if (exceptionTable_) {
					ExceptionRow(row, number);
					return;
				}
				if (spellingTable_) {
					SpellingRow(row, number);
					return;
				}
				if (!keyTable_) {
					return;
				}
				const std::string key = first.size() > 2 && first.front() == '`' && first.back() == '`' ? first.substr(1, first.size() - 2) : "";
				if (!IsWord(key)) {
					Error(number, "a key table's row names no single key in its first cell: " + first);
					return;
				}
				page_.keys[*folder_].emplace(key, At(number));
				const auto cells = Cells(row);
				page_.rows[*folder_].push_back(
					{ key, cells.size() > 1 ? cells[1] : std::string(), cells.size() > 2 ? cells[2] : std::string(), At(number) });
			}

			// The names in backticks of a cell, each without a trailing slash.
			static std::vector<std::string> Quoted(const std::string& cell)
			{
				std::vector<std::string> names;
				for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
					const auto close = cell.find('`', open + 1);
					if (close == std::string::npos) {
						break;
					}
					std::string name = cell.substr(open + 1, close - open - 1);
					if (name.ends_with('/')) {
						name.pop_back();
					}
					names.push_back(name);
					open = close + 1;
				}
				return names;
			}

			void ExceptionRow(const std::string& row, int number)
			{
				const auto cells = Cells(row);
				const auto folders = cells.size() > 0 ? Quoted(cells[0]) : std::vector<std::string>();
				const auto keys = cells.size() > 1 ? Quoted(cells[1]) : std::vector<std::string>();
				if (cells.size() != 3 || folders.empty() || keys.empty() || cells[2].empty()) {
					Error(number, "an exception names its folders and keys in backticks and what it does instead");
					return;
				}
				for (const auto& folder : folders) {
					for (const auto& key : keys) {
						page_.exceptions[*exceptionTable_].push_back({ folder, key, cells[2], At(number) });
					}
				}
				// "debug: `line`", "warning, for ...: `line`": the row's log line.
				const auto level = cells[2].substr(0, cells[2].find_first_of(",:"));
				if (IsLevel(level) && cells[2].ends_with('`') && !page_.codeSpans.empty() && !page_.codeSpans.back().logLine) {
					auto& span = page_.codeSpans.back();
					span.logLine = true;
					page_.quotedLines.push_back({ level, span.text, folder_.value_or(""), At(number), true });
				}
			}

			// A spelling stands as a code span, which drops one blank at each end
			// when it has both: `` ` 5 ` `` stands for " 5 " written `  5  `.
			void SpellingRow(const std::string& row, int number)
			{
				const auto cells = Cells(row);
				const std::string& first = cells.empty() ? std::string() : cells[0];
				const auto open = first.find('`');
				const auto close = first.rfind('`');
				if (cells.size() < 2 || open != 0 || close == open) {
					Error(number, "a spelling stands in backticks in the first cell, what it reads in the next");
					return;
				}
				std::string spelling = first.substr(open + 1, close - open - 1);
				if (spelling.size() > 2 && spelling.front() == ' ' && spelling.back() == ' ' && spelling.find_first_not_of(' ') != std::string::npos) {
					spelling = spelling.substr(1, spelling.size() - 2);
				}
				page_.spellings[*spellingTable_].push_back({ spelling, { cells.begin() + 1, cells.end() }, At(number) });
			}

			ReferenceExample& Pending()
			{
				if (!pending_) {
					pending_.emplace();
					pending_->where = At(fenceStart_);
				}
				return *pending_;
			}

			void Block()
			{
				const std::string& info = *fence_;
				const bool afterChanges = std::exchange(afterChanges_, false);
				if (info == "ini") {
					const std::string first = fenceLines_.empty() ? std::string() : Trimmed(fenceLines_.front());
					if (first == "; Tarnwick.ini") {
						Pending().settings = Joined(fenceLines_);
					} else if (first.starts_with("; Tarnwick/")) {
						ExampleFile file{ .folder = {}, .relative = first.substr(11), .text = Joined(fenceLines_) };
						if (file.relative.ends_with(kNotRead)) {
							file.relative.resize(file.relative.size() - kNotRead.size());
							file.read = false;
						}
						const auto slash = file.relative.find('/');
						if (slash == 0 || slash == std::string::npos || file.relative.back() == '/') {
							Error(fenceStart_, "a config file is named Tarnwick/<folder>/<file>, not Tarnwick/" + file.relative);
						} else {
							file.folder = file.relative.substr(0, slash);
						}
						Pending().files.push_back(std::move(file));
					}
				} else if (info == "json events") {
					Pending().events = Joined(fenceLines_);
				} else if (info == "log") {
					// Right after an example's changes, its log lines belong to it.
					auto& example = !pending_ && afterChanges ? page_.examples.back() : Pending();
					for (const auto& line : fenceLines_) {
						if (!Trimmed(line).empty()) {
							example.logLines.push_back(Trimmed(line));
						}
					}
					return;
				} else if (info == "json changes") {
					if (!pending_) {
						Error(fenceStart_, "a ```json changes block follows no example");
						return;
					}
					pending_->changes = Joined(fenceLines_);
					page_.examples.push_back(std::move(*pending_));
					pending_.reset();
					afterChanges_ = true;
				}
			}

			ReferencePage& page_;
			std::optional<std::string> folder_;
			std::optional<std::string> fence_;
			int fenceStart_ = 0;
			std::vector<std::string> fenceLines_;
			int tableRow_ = -1;
			bool keyTable_ = false;
			// A rule whose exceptions the next table lists, and the table that does.
			std::optional<std::string> rule_;
			int ruleLine_ = 0;
			std::optional<std::string> exceptionTable_;
			// The mark is one of spellings, and the table that gives them.
			bool spellingMark_ = false;
			std::optional<std::string> spellingTable_;
			std::optional<ReferenceExample> pending_;
			// The last block was an example's changes.
			bool afterChanges_ = false;
			// The prose paragraph being read, with where each of its lines starts in it.
			std::string paragraph_;
			std::vector<std::pair<std::size_t, int>> paragraphLines_;
		};
	}

	bool QuoteMatches(const std::string& quote, const std::string& message)
	{
		// The literal texts between the wildcards.
		std::vector<std::string> parts(1);
		for (std::size_t i = 0; i < quote.size();) {
			if (const auto wild = QuoteWildcard(std::string_view(quote).substr(i))) {
				parts.emplace_back();
				i += wild;
			} else {
				parts.back() += quote[i++];
			}
		}
		std::size_t at = 0;
		for (const auto& part : parts) {
			if (part.empty()) {
				continue;
			}
			at = message.find(part, at);
			if (at == std::string::npos) {
				return false;
			}
			at += part.size();
		}
		return true;
	}

	namespace
	{
		// A text cut for comparing: each word (letters, digits, `_`) and each
		// other character but blanks a token; a part that stands for any text
		// one wildcard.
		struct Token
		{
			std::string text;
			bool wild = false;
			[[nodiscard]] bool Word() const
			{
				return std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
			}
		};

		bool WordCharacter(char c)
		{
			return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
		}

		// `wildcard` gives the length of the wildcard a text starts with, 0 for none.
		std::vector<Token> Tokens(std::string_view text, std::size_t (*wildcard)(std::string_view))
		{
			std::vector<Token> tokens;
			for (std::size_t i = 0; i < text.size();) {
				if (const auto wild = wildcard(text.substr(i))) {
					if (tokens.empty() || !tokens.back().wild) {
						tokens.push_back({ {}, true });
					}
					i += wild;
				} else if (WordCharacter(text[i])) {
					std::size_t end = i;
					while (end < text.size() && WordCharacter(text[end])) {
						++end;
					}
					tokens.push_back({ std::string(text.substr(i, end - i)) });
					i = end;
				} else {
					if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n') {
						tokens.push_back({ std::string(1, text[i]) });
					}
					++i;
				}
			}
			return tokens;
		}

		// A format's `{...}`, not its `{{`.
		std::size_t FormatWildcard(std::string_view rest)
		{
			const auto close = rest.find('}');
			return rest.starts_with('{') && !rest.starts_with("{{") && close != std::string_view::npos ? close + 1 : 0;
		}

		// The string literals of a C++ source, adjacent ones joined, escapes read.
		std::vector<std::string> StringLiterals(const std::string& source)
		{
			std::vector<std::string> literals;
			bool joins = false;  // only blanks and comments since the last literal
			std::size_t i = 0;
			while (i < source.size()) {
				const char c = source[i];
				if (source.compare(i, 2, "//") == 0) {
					i = source.find('\n', i);
				} else if (source.compare(i, 2, "/*") == 0) {
					i = source.find("*/", i);
					i = i == std::string::npos ? i : i + 2;
				} else if (std::isspace(static_cast<unsigned char>(c))) {
					++i;
				} else if (c == '"' || source.compare(i, 2, "R\"") == 0) {
					std::string text;
					if (c == 'R') {
						const auto open = source.find('(', i);
						const std::string end = ")" + source.substr(i + 2, open - i - 2) + "\"";
						const auto close = source.find(end, open);
						text = source.substr(open + 1, close - open - 1);
						i = close == std::string::npos ? close : close + end.size();
					} else {
						for (++i; i < source.size() && source[i] != '"'; ++i) {
							if (source[i] == '\\' && i + 1 < source.size()) {
								++i;
								text += source[i] == 'n' ? '\n' : source[i] == 't' ? '\t' : source[i];
							} else {
								text += source[i];
							}
						}
						++i;
					}
					if (joins) {
						literals.back() += text;
					} else {
						literals.push_back(std::move(text));
					}
					joins = true;
					continue;
				} else if (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(source[i - 1])))) {
					// A character, not a digit separator.
					for (++i; i < source.size() && source[i] != '\''; ++i) {
						i += source[i] == '\\' ? 1 : 0;
					}
					++i;
					joins = false;
				} else {
					++i;
					joins = false;
				}
			}
			return literals;
		}

		// The texts of the plugin's source that may be log lines or parts of
		// them: its string literals that hold a blank and a letter.
		const std::vector<std::pair<std::string, std::vector<Token>>>& SourceTexts()
		{
			static const auto texts = [] {
				std::vector<std::pair<std::string, std::vector<Token>>> out;
				std::set<std::string> seen;
				const fs::path src = fs::path(TARNWICK_SOURCE_DIR) / "src";
				for (const auto& entry : fs::recursive_directory_iterator(src)) {
					const auto extension = entry.path().extension();
					if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
						continue;
					}
					for (auto& literal : StringLiterals(ReadText(entry.path()))) {
						const bool blank = literal.find(' ') != std::string::npos;
						const bool letter = std::any_of(literal.begin(), literal.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
						if (blank && letter && seen.insert(literal).second) {
							auto tokens = Tokens(literal, FormatWildcard);
							out.emplace_back(std::move(literal), std::move(tokens));
						}
					}
				}
				return out;
			}();
			return texts;
		}

		// The most words a quote and a text hold alike in a row (see LogTextLike).
		int WordsAlike(const std::vector<Token>& quote, const std::vector<Token>& text)
		{
			const std::size_t n = quote.size();
			const std::size_t m = text.size();
			// best[i][j]: the words alike with i tokens of the quote and j of the text taken.
			std::vector<int> best((n + 1) * (m + 1), -1);
			const auto at = [&](std::size_t i, std::size_t j) -> int& { return best[i * (m + 1) + j]; };
			int most = 0;
			for (std::size_t i = 0; i <= n; ++i) {
				for (std::size_t j = 0; j <= m; ++j) {
					// Either may start anywhere in the other.
					int& here = at(i, j);
					if (i == 0 || j == 0) {
						here = std::max(here, 0);
					}
					if (here < 0) {
						continue;
					}
					if (i == n || j == m) {
						most = std::max(most, here);
					}
					const auto reach = [&](std::size_t i2, std::size_t j2, int gain) { at(i2, j2) = std::max(at(i2, j2), here + gain); };
					if (i < n && j < m && !quote[i].wild && !text[j].wild && quote[i].text == text[j].text) {
						reach(i + 1, j + 1, quote[i].Word() ? 1 : 0);
					}
					// A wildcard ends, or takes the other's next token.
					if (i < n && quote[i].wild) {
						reach(i + 1, j, 0);
						if (j < m) {
							reach(i, j + 1, 0);
						}
					}
					if (j < m && text[j].wild) {
						reach(i, j + 1, 0);
						if (i < n) {
							reach(i + 1, j, 0);
						}
					}
				}
			}
			return most;
		}
	}

	struct LogShapes::Texts
	{
		virtual ~Texts() = default;
	};

	namespace
	{
		using CutText = std::pair<std::string, std::vector<Token>>;

		// A text cut at its blanks (and around its wildcards): a run's line
		// holds the values it was given whole, so a name (`Skyrim.esm`, a
		// path) is one word there, not words a quote may share.
		std::vector<Token> Pieces(std::string_view text, std::size_t (*wildcard)(std::string_view))
		{
			std::vector<Token> pieces;
			std::string piece;
			const auto end = [&] {
				if (!piece.empty()) {
					pieces.push_back({ std::exchange(piece, {}) });
				}
			};
			for (std::size_t i = 0; i < text.size();) {
				if (const auto wild = wildcard(text.substr(i))) {
					end();
					if (pieces.empty() || !pieces.back().wild) {
						pieces.push_back({ {}, true });
					}
					i += wild;
				} else if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') {
					end();
					++i;
				} else {
					piece += text[i++];
				}
			}
			end();
			return pieces;
		}

		struct CutTexts : LogShapes::Texts
		{
			std::vector<CutText> written;
		};

		// The text of `texts` a quote cut as they are is nearest to, if it
		// holds more words of it in a row than `most`.
		void Nearest(const std::vector<Token>& quote, const std::vector<CutText>& texts, int& most, std::optional<std::string>& nearest)
		{
			std::set<std::string> words;
			for (const auto& token : quote) {
				if (token.Word()) {
					words.insert(token.text);
				}
			}
			if (words.size() < 2) {
				return;
			}
			for (const auto& [text, textTokens] : texts) {
				const auto shared = std::count_if(textTokens.begin(), textTokens.end(), [&](const Token& t) { return words.contains(t.text); });
				if (shared <= most) {
					continue;
				}
				if (const int alike = WordsAlike(quote, textTokens); alike > most) {
					most = alike;
					nearest = text;
				}
			}
		}
	}

	LogShapes::LogShapes(const std::vector<std::string>& written)
	{
		auto texts = std::make_unique<CutTexts>();
		std::set<std::string> seen;
		for (const auto& message : written) {
			if (seen.insert(message).second) {
				texts->written.emplace_back(message, Pieces(message, [](std::string_view) -> std::size_t { return 0; }));
			}
		}
		texts_ = std::move(texts);
	}

	LogShapes::~LogShapes() = default;

	std::optional<std::string> LogShapes::Of(const std::string& quote) const
	{
		if (quote.find(' ') == std::string::npos) {
			return std::nullopt;
		}
		// Two words or more in a row.
		int most = 1;
		std::optional<std::string> nearest;
		Nearest(Tokens(quote, QuoteWildcard), SourceTexts(), most, nearest);
		Nearest(Pieces(quote, QuoteWildcard), static_cast<const CutTexts&>(*texts_).written, most, nearest);
		return nearest;
	}

	std::set<std::string> ConfigFolders()
	{
		std::set<std::string> folders{ "raceHook" };
		for (const auto& row : PatcherTable()) {
			std::string folder = row.folder;
			if (folder.ends_with('\\')) {
				folder.pop_back();
			}
			folders.insert(folder);
		}
		return folders;
	}

	fs::path ReferenceFolder()
	{
		return fs::path(TARNWICK_SOURCE_DIR) / "docs" / "config";
	}

	std::vector<std::string> ReferencePageNames()
	{
		std::vector<std::string> names;
		std::error_code ec;
		for (const auto& entry : fs::directory_iterator(ReferenceFolder(), ec)) {
			if (entry.path().extension() == ".md") {
				names.push_back(entry.path().filename().string());
			}
		}
		std::sort(names.begin(), names.end());
		return names;
	}

	ReferencePage ReadReferencePage(const std::string& name)
	{
		ReferencePage page;
		page.name = name;
		PageReader reader(page);
		int number = 0;
		for (const auto& line : SplitLines(ReadText(ReferenceFolder() / name))) {
			reader.Line(line, ++number);
		}
		reader.End();
		return page;
	}

	std::map<std::string, std::vector<KeyRow>> AllKeyRows()
	{
		std::map<std::string, std::vector<KeyRow>> rows;
		for (const auto& name : ReferencePageNames()) {
			for (auto& [folder, keys] : ReadReferencePage(name).rows) {
				auto& all = rows[folder];
				all.insert(all.end(), keys.begin(), keys.end());
			}
		}
		return rows;
	}
}
