#include "support/config_reference.h"

#include <algorithm>
#include <cctype>
#include <functional>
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

		// The last word of a text, in lower case, and the text before it.
		std::pair<std::string, std::string_view> LastWord(std::string_view text)
		{
			while (!text.empty() && text.back() == ' ') {
				text.remove_suffix(1);
			}
			std::size_t start = text.size();
			while (start > 0 && std::isalpha(static_cast<unsigned char>(text[start - 1]))) {
				--start;
			}
			std::string word(text.substr(start));
			std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return { word, text.substr(0, start) };
		}

		// The text before a quote introduces a log line: "writes `", "line `",
		// "warning: `", "at debug level `".
		bool IntroducesLogLine(std::string_view before)
		{
			static const std::set<std::string, std::less<>> kVerbs{ "writes", "write", "logs", "line", "lines", "says", "say", "shows", "show" };
			while (!before.empty() && before.back() == ' ') {
				before.remove_suffix(1);
			}
			const bool colon = !before.empty() && before.back() == ':';
			if (colon) {
				before.remove_suffix(1);
			}
			auto [word, rest] = LastWord(before);
			if (!colon && kVerbs.contains(word)) {
				return true;
			}
			if (word == "level") {
				word = LastWord(rest).first;
			}
			return IsLevel(word);
		}

		// The text after a quote gives its level: "` at info level", "` (debug)".
		bool FollowedByLevel(std::string_view after)
		{
			while (!after.empty() && after.front() == ' ') {
				after.remove_prefix(1);
			}
			for (const std::string_view level : { "debug", "info", "warning", "error", "critical" }) {
				if (after.starts_with("at " + std::string(level) + " level") || after.starts_with(std::string("(").append(level).append(")"))) {
					return true;
				}
			}
			return false;
		}

		// The text between two quotes continues a list: ", ", "; ", " and ", " (or ".
		bool ContinuesList(std::string_view between)
		{
			while (!between.empty() && between.back() == ' ') {
				between.remove_suffix(1);
			}
			if (!between.empty() && (between.back() == ',' || between.back() == ';')) {
				return true;
			}
			const auto word = LastWord(between).first;
			return word == "and" || word == "or";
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
			// The log lines a paragraph of prose quotes.
			void Paragraph()
			{
				const std::string text = std::exchange(paragraph_, {});
				const auto lines = std::exchange(paragraphLines_, {});
				bool listing = false;  // the last quote with a blank was a log line
				std::size_t previousEnd = 0;
				for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open)) {
					const auto close = text.find('`', open + 1);
					if (close == std::string::npos) {
						break;
					}
					const std::string quote = text.substr(open + 1, close - open - 1);
					const std::string_view view(text);
					if (quote.find(' ') != std::string::npos) {
						listing = IntroducesLogLine(view.substr(0, open)) || FollowedByLevel(view.substr(close + 1)) ||
						          (listing && ContinuesList(view.substr(previousEnd, open - previousEnd)));
						if (listing) {
							int number = lines.front().second;
							for (const auto& [offset, line] : lines) {
								if (offset <= open) {
									number = line;
								}
							}
							page_.quotedLines.push_back({ quote, folder_.value_or(""), At(number) });
						}
						previousEnd = close + 1;
					}
					open = close + 1;
				}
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
		for (std::size_t i = 0; i < quote.size(); ++i) {
			if (quote.compare(i, 3, "...") == 0) {
				parts.emplace_back();
				i += 2;
			} else if (quote[i] == '<' && quote.find('>', i) != std::string::npos) {
				parts.emplace_back();
				i = quote.find('>', i);
			} else {
				parts.back() += quote[i];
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
