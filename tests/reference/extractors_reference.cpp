/*
 * Most extractors here work in two stages: KeyValue takes the first capture group of the key
 * pattern's leftmost match, then that value is cut at its separators or scanned with an item
 * pattern. Compiled expressions come through Pattern, which the callers hold as a local or
 * temporary while they match. When the key is not found, single values become "none" and lists
 * stay as they were, except in ExtractValueListReplacing, which empties its list first. On a match
 * some lists are appended to and others replaced, so a caller that reuses its vectors must know
 * which.
 */
#include "reference/extractors_reference.h"

#include <pthread.h>

#include <cctype>
#include <exception>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <utility>

namespace reference
{
	namespace
	{
		std::regex Build(const std::string& pattern, bool ignoreCase)
		{
			auto flags = std::regex::ECMAScript;
			if (ignoreCase) flags |= std::regex::icase;
			return std::regex(pattern, flags);
		}

		// Holds the regex for the duration of one extractor call: either its
		// own copy or a reference into the process-wide cache.
		class Pattern
		{
		public:
			// With EveryCall, regex_ points into this very object, so a copied Pattern would still
			// point at the one it was copied from. A malformed pattern throws std::regex_error out
			// of either path.
			Pattern(const std::string& pattern, bool ignoreCase, Compile compile)
			{
				if (compile == Compile::EveryCall) {
					own_ = Build(pattern, ignoreCase);
					regex_ = &own_;
					return;
				}
				static std::mutex mutex;
				static std::map<std::pair<std::string, bool>, std::regex> cache;
				// The lock covers both lookup and compilation, so two threads cannot build the
				// same entry at once. It may end with the constructor: std::map keeps its nodes in
				// place when others are inserted and nothing is erased here, so regex_ stays
				// valid.
				const std::lock_guard lock(mutex);
				auto found = cache.find({ pattern, ignoreCase });
				if (found == cache.end()) found = cache.emplace(std::make_pair(pattern, ignoreCase), Build(pattern, ignoreCase)).first;
				regex_ = &found->second;
			}
			const std::regex& operator*() const { return *regex_; }

		private:
			std::regex own_;
			const std::regex* regex_ = nullptr;
		};

		// std::isspace is undefined for negative values, which a plain char above 0x7F may have,
		// hence the cast.
		bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

		std::string TrimSpace(const std::string& text)
		{
			std::size_t begin = 0;
			std::size_t end = text.size();
			while (begin < end && IsSpace(text[begin])) ++begin;
			while (end > begin && IsSpace(text[end - 1])) --end;
			return text.substr(begin, end - begin);
		}

		// Strips the space character only, so tabs stay. Text made of spaces alone comes back
		// unchanged, where TrimSpace would return an empty string.
		std::string TrimBlank(const std::string& text)
		{
			const auto first = text.find_first_not_of(' ');
			if (first == std::string::npos) return text;
			const auto last = text.find_last_not_of(' ');
			return text.substr(first, last - first + 1);
		}

		// Gives one part more than there are separators: "a,,b" becomes "a", "", "b", and an empty
		// text becomes one empty part.
		std::vector<std::string> SplitKeepingEmpty(const std::string& text, char separator)
		{
			std::vector<std::string> parts(1);
			for (char c : text) {
				if (c == separator)
					parts.emplace_back();
				else
					parts.back() += c;
			}
			return parts;
		}

		// The first capture group of the leftmost match, or false when there is
		// no match or the group is empty.
		bool KeyValue(const std::string& line, const std::string& keyPattern, bool ignoreCase, Compile compile,
			std::string& value)
		{
			const Pattern pattern(keyPattern, ignoreCase, compile);
			std::smatch match;
			// A pattern without a group gives a match of size 1, and a group that took no part has
			// length 0; both count as no value, and `value` keeps what it held.
			if (!std::regex_search(line, match, *pattern) || match.size() < 2 || match[1].length() == 0) return false;
			value = match[1].str();
			return true;
		}

		std::vector<std::string> ListItems(const std::string& value)
		{
			std::vector<std::string> items;
			for (const std::string& run : SplitKeepingEmpty(value, ',')) {
				// Only runs with no characters at all are dropped. A run of blanks passes this
				// test and is trimmed to an empty item, so "a,, ,none" gives "a" and "".
				if (run.empty()) continue;
				std::string item = TrimSpace(run);
				if (item != "none") items.push_back(item);
			}
			return items;
		}

		// The three vectors stay parallel: both numbers are converted before anything is pushed,
		// so a failed item adds to none of them.
		template <class Number, class Convert>
		void Ranged(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
			std::vector<Number>& minima, std::vector<Number>& maxima, Compile compile, Convert convert)
		{
			std::string value;
			if (!KeyValue(line, keyPattern, true, compile, value)) return;
			const Pattern item(R"((\w+)\s*=\s*([\d.]+)(?:\s*~\s*([\d.]+))?)", true, compile);
			// The iterator refers to both `value` and the regex in `item`, so the two must outlive
			// the loop.
			for (std::sregex_iterator it(value.begin(), value.end(), *item), end; it != end; ++it) {
				const std::smatch& match = *it;
				const std::string name = TrimSpace(match[1].str());
				// The name "none", in exactly this case, ends the whole scan; items before it are
				// kept and those after it are not read.
				if (name == "none") return;
				Number minimum;
				Number maximum;
				try {
					minimum = convert(match[2].str());
					// "Health=10~20" gives 10 and 20, while "Health=10" gives 10 for both.
					maximum = match[3].matched && match[3].length() > 0 ? convert(match[3].str()) : minimum;
				} catch (const std::logic_error&) {
					// [\d.]+ also lets through "." and numbers too large for the type. The
					// conversions then throw invalid_argument or out_of_range, both logic_errors,
					// and only that item is skipped.
					continue;
				}
				names.push_back(name);
				minima.push_back(minimum);
				maxima.push_back(maximum);
			}
		}

		// An exception that left a thread's start routine would end the process, so it is stored
		// for RunWithLargeStack to throw again.
		void* RunWork(void* argument)
		{
			auto& task = *static_cast<std::pair<const std::function<void()>*, std::exception_ptr>*>(argument);
			try {
				(*task.first)();
			} catch (...) {
				task.second = std::current_exception();
			}
			return nullptr;
		}
	}

	void ExtractSingleValue(const std::string& line, const std::string& keyPattern, std::string& out, Compile compile)
	{
		std::string value;
		// The key's case counts here, unlike in the list extractors. A captured value of
		// whitespace alone becomes an empty string, not "none".
		out = KeyValue(line, keyPattern, false, compile, value) ? TrimSpace(value) : "none";
	}

	void ExtractSingleValueAnyCase(const std::string& line, const std::string& keyPattern, std::string& out)
	{
		std::string value;
		out = KeyValue(line, keyPattern, true, Compile::Once, value) ? TrimSpace(value) : "none";
	}

	void ExtractValueList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out,
		Compile compile)
	{
		std::string value;
		if (!KeyValue(line, keyPattern, true, compile, value)) return;
		for (std::string& item : ListItems(value)) out.push_back(std::move(item));
	}

	void ExtractValueListReplacing(const std::string& line, const std::string& keyPattern, std::vector<std::string>& out,
		Compile compile)
	{
		std::string value;
		out.clear();
		if (KeyValue(line, keyPattern, true, compile, value)) out = ListItems(value);
	}

	void ExtractTupleList(const std::string& line, const std::string& keyPattern,
		std::vector<std::vector<std::string>>& out, Compile compile)
	{
		std::string value;
		if (!KeyValue(line, keyPattern, true, compile, value)) return;
		// Everything up to the first '=' in the whole value is dropped: "a=b~c, d" gives the
		// tuples {"b", "c"} and {"d"}. A later '=' stays in its part.
		const auto eq = value.find('=');
		if (eq != std::string::npos) value = value.substr(eq + 1);
		out.clear();
		for (const std::string& item : SplitKeepingEmpty(value, ',')) {
			std::vector<std::string> tuple;
			for (const std::string& part : SplitKeepingEmpty(TrimBlank(item), '~')) tuple.push_back(TrimBlank(part));
			out.push_back(tuple);
		}
	}

	void ExtractRangedIntList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
		std::vector<std::int32_t>& minima, std::vector<std::int32_t>& maxima, Compile compile)
	{
		// std::stoi stops at the first character that is no digit, so "1.5" reads as 1.
		Ranged(line, keyPattern, names, minima, maxima, compile, [](const std::string& text) { return std::stoi(text); });
	}

	void ExtractRangedFloatList(const std::string& line, const std::string& keyPattern, std::vector<std::string>& names,
		std::vector<float>& minima, std::vector<float>& maxima, Compile compile)
	{
		Ranged(line, keyPattern, names, minima, maxima, compile, [](const std::string& text) { return std::stof(text); });
	}

	std::vector<std::string> ParseComparison(const std::string& value, Compile compile)
	{
		// The number comes first in the result, then the operator: ">= 5" gives {"5", ">="}.
		// Without an operator before digits, a text holding any digit is returned whole, so "=5"
		// gives {"=5"}.
		const Pattern comparison(R"(([<>]=?|[<>])\s*(\d+))", false, compile);
		std::smatch match;
		if (std::regex_search(value, match, *comparison)) return { match[2].str(), match[1].str() };
		for (char c : value)
			if (std::isdigit(static_cast<unsigned char>(c))) return { value };
		return { "none" };
	}

	void ExtractLevelRange(const std::string& line, const std::string& pattern, std::string& minimum, std::string& maximum)
	{
		const Pattern regex(pattern, true, Compile::Once);
		std::smatch match;
		if (std::regex_search(line, match, *regex)) {
			// A group that took no part in the match gives an empty string; "none" stands only for
			// no match at all.
			minimum = match[1].str();
			maximum = match[2].str();
			return;
		}
		minimum = "none";
		maximum = "none";
	}

	void ExtractRankedForms(const std::string& line, const std::string& keyPattern, const std::string& itemPattern,
		std::vector<std::string>& forms, std::vector<float>& minima, std::vector<float>& maxima)
	{
		std::string value;
		if (!KeyValue(line, keyPattern, true, Compile::Once, value)) return;
		const Pattern item(itemPattern, true, Compile::Once);
		for (std::sregex_iterator it(value.begin(), value.end(), *item), end; it != end; ++it) {
			const std::smatch& match = *it;
			float minimum = 0;
			float maximum = 0;
			try {
				minimum = std::stof(match[2].str());
				maximum = match[3].matched && match[3].length() > 0 ? std::stof(match[3].str()) : minimum;
			} catch (const std::logic_error&) {
				continue;
			}
			// An item pattern that begins with [^,]+ also captures the blank after a comma, so the
			// form is trimmed. There is no special case for "none" as in Ranged.
			forms.push_back(TrimSpace(match[1].str()));
			minima.push_back(minimum);
			maxima.push_back(maximum);
		}
	}

	void ExtractItemPairs(const std::string& line, const std::string& keyPattern, const std::string& itemPattern,
		std::vector<std::string>& firsts, std::vector<std::string>& seconds)
	{
		std::string value;
		if (!KeyValue(line, keyPattern, true, Compile::Once, value)) return;
		const Pattern item(itemPattern, true, Compile::Once);
		for (std::sregex_iterator it(value.begin(), value.end(), *item), end; it != end; ++it) {
			// Both texts are stored as captured. With kFormCountItem, "X.esm|1=2, Y.esm|3=4" gives
			// the firsts "X.esm|1" and " Y.esm|3", the blank included.
			firsts.push_back((*it)[1].str());
			seconds.push_back((*it)[2].str());
		}
	}

	void ExtractAttackDataList(const std::string& line, const std::string& keyPattern,
		std::vector<std::vector<std::vector<std::string>>>& out)
	{
		std::string value;
		if (!KeyValue(line, keyPattern, true, Compile::Once, value)) return;
		out.clear();
		// The nesting follows ',', then '~', then '=': "a~b=c,d" gives {{{"a"}, {"b", "c"}},
		// {{"d"}}}.
		for (const std::string& item : SplitKeepingEmpty(value, ',')) {
			auto& parts = out.emplace_back();
			for (const std::string& part : SplitKeepingEmpty(item, '~')) {
				auto& texts = parts.emplace_back();
				for (const std::string& text : SplitKeepingEmpty(TrimBlank(part), '=')) texts.push_back(TrimBlank(text));
			}
		}
	}

	bool SearchGroups(const std::string& text, std::size_t from, const std::string& pattern, bool ignoreCase,
		std::vector<Group>& groups)
	{
		const Pattern regex(pattern, ignoreCase, Compile::Once);
		std::smatch match;
		// The bound is tested first, since an iterator past the end is undefined; `from` equal to
		// the size still allows an empty match. The search treats `from` as the beginning, so ^
		// matches there.
		if (from > text.size() || !std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), match, *regex))
			return false;
		groups.clear();
		for (std::size_t i = 0; i < match.size(); ++i) {
			// Offsets count from the start of the text, not from `from`, so results of different
			// starts can be compared.
			const auto offset = match[i].matched ? static_cast<std::size_t>(match[i].first - text.begin()) : std::string::npos;
			groups.push_back({ offset, match[i].str() });
		}
		return true;
	}

	bool MatchesWhole(const std::string& text, const std::string& pattern)
	{
		return std::regex_match(text, *Pattern(pattern, false, Compile::Once));
	}

	void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes)
	{
		std::pair<const std::function<void()>*, std::exception_ptr> task{ &work, nullptr };
		pthread_attr_t attributes;
		pthread_attr_init(&attributes);
		pthread_attr_setstacksize(&attributes, stackBytes);
		pthread_t thread;
		const int failed = pthread_create(&thread, &attributes, RunWork, &task);
		pthread_attr_destroy(&attributes);
		if (failed != 0) throw std::runtime_error("cannot start a thread with a large stack");
		// `task` lives on this stack frame, so the thread must end before the function returns.
		// The join also makes the exception stored by RunWork visible here.
		pthread_join(thread, nullptr);
		if (task.second) std::rethrow_exception(task.second);
	}
}
