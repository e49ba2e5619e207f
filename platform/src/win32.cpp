// The Windows calls, served from the host file system and threads.
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <streambuf>
#include <thread>
#include <unordered_map>

#include "internal.h"
#include "platform/game.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace
{
	struct Process
	{
		std::mutex lock;
		fs::path gameFolder = fs::current_path();
		std::optional<fs::path> documents;
		std::unordered_map<std::string, std::map<std::string, win::FARPROC>> modules;  // key lower-cased
		unsigned hardwareThreads = 0;
		bool failThreadPool = false;
	};

	Process& TheProcess()
	{
		static auto* process = new Process;
		return *process;
	}

	// Names compared as the game's file system lists them: upper-case folding.
	bool LessNoCase(const std::string& a, const std::string& b)
	{
		const auto n = std::min(a.size(), b.size());
		for (std::size_t i = 0; i < n; ++i) {
			const auto ca = static_cast<unsigned char>(platform::internal::FoldUpper(a[i]));
			const auto cb = static_cast<unsigned char>(platform::internal::FoldUpper(b[i]));
			if (ca != cb) {
				return ca < cb;
			}
		}
		if (a.size() != b.size()) {
			return a.size() < b.size();
		}
		return a < b;
	}

	std::string Trim(std::string_view s)
	{
		const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
		std::size_t b = 0;
		std::size_t e = s.size();
		while (b < e && isBlank(s[b])) {
			++b;
		}
		while (e > b && isBlank(s[e - 1])) {
			--e;
		}
		return std::string(s.substr(b, e - b));
	}

	// A private-profile value: optional sign, decimal digits or 0x and hex
	// digits, up to the first other character; 32 bits, wrapping.
	win::UINT ProfileInteger(std::string_view text)
	{
		std::size_t i = 0;
		bool negative = false;
		if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
			negative = text[i] == '-';
			++i;
		}
		unsigned base = 10;
		if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
			base = 16;
			i += 2;
		}
		std::uint32_t value = 0;
		for (; i < text.size(); ++i) {
			const char c = text[i];
			unsigned digit = 0;
			if (c >= '0' && c <= '9') {
				digit = static_cast<unsigned>(c - '0');
			} else if (base == 16 && c >= 'a' && c <= 'f') {
				digit = static_cast<unsigned>(c - 'a' + 10);
			} else if (base == 16 && c >= 'A' && c <= 'F') {
				digit = static_cast<unsigned>(c - 'A' + 10);
			} else {
				break;
			}
			if (digit >= base) {
				break;
			}
			value = value * base + digit;
		}
		return negative ? static_cast<win::UINT>(0U - value) : value;
	}

	// Text mode: a carriage return directly before a line feed is dropped.
	class TextModeBuf : public std::streambuf
	{
	public:
		explicit TextModeBuf(const fs::path& file) :
			in_(file, std::ios::binary) {}
		[[nodiscard]] bool is_open() const { return in_.is_open(); }

	protected:
		int_type underflow() override
		{
			if (gptr() < egptr()) {
				return traits_type::to_int_type(*gptr());
			}
			std::size_t out = 0;
			while (out == 0) {
				char raw[sizeof(buffer_)];
				in_.read(raw, sizeof(raw));
				const auto got = static_cast<std::size_t>(in_.gcount());
				if (got == 0) {
					if (pendingCR_) {
						pendingCR_ = false;
						buffer_[out++] = '\r';
					}
					break;
				}
				for (std::size_t i = 0; i < got; ++i) {
					const char c = raw[i];
					if (pendingCR_) {
						pendingCR_ = false;
						if (c != '\n') {
							buffer_[out++] = '\r';
						}
					}
					if (c == '\r') {
						pendingCR_ = true;
					} else {
						buffer_[out++] = c;
					}
				}
			}
			if (out == 0) {
				return traits_type::eof();
			}
			setg(buffer_, buffer_, buffer_ + out);
			return traits_type::to_int_type(*gptr());
		}

	private:
		std::ifstream in_;
		char buffer_[1 << 16]{};
		bool pendingCR_ = false;
	};

	class TextModeStream : public std::istream
	{
	public:
		explicit TextModeStream(const fs::path& file) :
			std::istream(nullptr), buf_(file)
		{
			rdbuf(&buf_);
			if (!buf_.is_open()) {
				setstate(std::ios::failbit);
			}
		}

	private:
		TextModeBuf buf_;
	};

	struct ThreadPool
	{
		std::mutex lock;
		std::condition_variable wake;
		std::condition_variable idle;
		std::deque<std::pair<win::PTP_SIMPLE_CALLBACK, void*>> work;
		std::vector<std::thread> threads;
		std::set<std::thread::id> used;
		std::size_t running = 0;
		bool stopping = false;

		~ThreadPool()
		{
			{
				std::lock_guard guard(lock);
				stopping = true;
			}
			wake.notify_all();
			for (auto& t : threads) {
				t.join();
			}
		}

		void Worker()
		{
			std::unique_lock guard(lock);
			for (;;) {
				wake.wait(guard, [&] { return stopping || !work.empty(); });
				if (work.empty()) {
					return;
				}
				auto item = work.front();
				work.pop_front();
				++running;
				used.insert(std::this_thread::get_id());
				guard.unlock();
				item.first(nullptr, item.second);
				guard.lock();
				--running;
				if (work.empty() && running == 0) {
					idle.notify_all();
				}
			}
		}

		void Submit(win::PTP_SIMPLE_CALLBACK callback, void* context)
		{
			std::lock_guard guard(lock);
			if (threads.empty()) {
				const unsigned n = std::max(2U, std::thread::hardware_concurrency());
				for (unsigned i = 0; i < n; ++i) {
					threads.emplace_back([this] { Worker(); });
				}
			}
			work.emplace_back(callback, context);
			wake.notify_one();
		}

		void WaitIdle()
		{
			std::unique_lock guard(lock);
			idle.wait(guard, [&] { return work.empty() && running == 0; });
		}
	};

	ThreadPool& ThePool()
	{
		static ThreadPool pool;
		return pool;
	}
}

struct win::DIR
{
	std::vector<std::string> names;
	std::size_t next = 0;
	win::dirent entry{};
};

namespace platform
{
	void SetGameFolder(const fs::path& folder)
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		p.gameFolder = folder;
	}

	fs::path GameFolder()
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		return p.gameFolder;
	}

	void SetDocumentsFolder(std::optional<fs::path> folder)
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		p.documents = std::move(folder);
	}

	std::optional<fs::path> MapWindowsPath(std::string_view path)
	{
		if (path.empty() || path.size() > win::MAX_PATH) {
			return std::nullopt;
		}
		std::string text(path);
		std::replace(text.begin(), text.end(), '\\', '/');
		fs::path current;
		std::size_t pos = 0;
		if (text.front() == '/') {
			current = "/";
		} else if (text.size() > 1 && text[1] == ':') {
			return std::nullopt;  // drive letters name nothing here
		} else {
			current = GameFolder();
		}
		std::error_code ec;
		while (pos <= text.size()) {
			auto slash = text.find('/', pos);
			if (slash == std::string::npos) {
				slash = text.size();
			}
			const std::string part = text.substr(pos, slash - pos);
			pos = slash + 1;
			if (part.empty() || part == ".") {
				continue;
			}
			if (part == "..") {
				current = current.parent_path();
				continue;
			}
			fs::path next = current / part;
			if (!fs::exists(fs::symlink_status(next, ec))) {
				// The game's file system ignores letter case.
				std::vector<std::string> matches;
				for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
					const auto name = it->path().filename().string();
					if (internal::EqualsNoCase(name, part)) {
						matches.push_back(name);
					}
				}
				if (!matches.empty()) {
					std::sort(matches.begin(), matches.end(), LessNoCase);
					next = current / matches.front();
				}
			}
			current = std::move(next);
		}
		return current;
	}

	void RegisterModule(const std::string& name, std::map<std::string, win::FARPROC> exports)
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		std::string key = internal::LowerCopy(name);
		if (key.find('.') == std::string::npos) {
			key += ".dll";
		}
		p.modules[key] = std::move(exports);
	}

	void SetHardwareThreadCount(unsigned count) noexcept
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		p.hardwareThreads = count;
	}

	void FailThreadPool(bool fail) noexcept
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		p.failThreadPool = fail;
	}

	std::size_t ThreadPoolThreadsUsed() noexcept
	{
		auto& pool = ThePool();
		std::lock_guard guard(pool.lock);
		return pool.used.size();
	}
}

namespace platform::internal
{
	std::optional<fs::path> DocumentsFolder()
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		return p.documents;
	}

	void ResetWindows()
	{
		ThePool().WaitIdle();
		{
			std::lock_guard guard(ThePool().lock);
			ThePool().used.clear();
		}
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		p.modules.clear();
		p.hardwareThreads = 0;
		p.failThreadPool = false;
	}
}

namespace win
{
	UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName)
	{
		const auto file = platform::MapWindowsPath(fileName ? fileName : "");
		if (!file || !section || !key) {
			return static_cast<UINT>(defaultValue);
		}
		auto stream = OpenTextFile(fileName);
		if (!*stream) {
			return static_cast<UINT>(defaultValue);
		}
		bool inSection = false;
		bool sectionSeen = false;
		std::string line;
		while (std::getline(*stream, line)) {
			const std::string text = Trim(line);
			if (text.empty() || text.front() == ';') {
				continue;
			}
			if (text.front() == '[') {
				if (sectionSeen) {
					break;  // only the first section of that name counts
				}
				const auto close = text.find(']');
				const std::string name = Trim(std::string_view(text).substr(1, close == std::string::npos ? std::string::npos : close - 1));
				inSection = platform::internal::EqualsNoCase(name, section);
				sectionSeen = inSection;
				continue;
			}
			if (!inSection) {
				continue;
			}
			const auto eq = text.find('=');
			const std::string name = Trim(std::string_view(text).substr(0, eq));
			if (!platform::internal::EqualsNoCase(name, key)) {
				continue;
			}
			std::string value = eq == std::string::npos ? std::string() : Trim(std::string_view(text).substr(eq + 1));
			if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
				value = value.substr(1, value.size() - 2);
			}
			return value.empty() ? static_cast<UINT>(defaultValue) : ProfileInteger(value);
		}
		return static_cast<UINT>(defaultValue);
	}

	HMODULE GetModuleHandleA(const char* moduleName)
	{
		if (!moduleName) {
			return nullptr;
		}
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		std::string key = platform::internal::LowerCopy(moduleName);
		if (key.find('.') == std::string::npos) {
			key += ".dll";
		}
		auto it = p.modules.find(key);
		return it == p.modules.end() ? nullptr : static_cast<HMODULE>(&it->second);
	}

	FARPROC GetProcAddress(HMODULE module, const char* procName)
	{
		if (!module || !procName) {
			return nullptr;
		}
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		const auto& exports = *static_cast<std::map<std::string, FARPROC>*>(module);
		auto it = exports.find(procName);
		return it == exports.end() ? nullptr : it->second;
	}

	DIR* opendir(const char* path)
	{
		const auto folder = platform::MapWindowsPath(path ? path : "");
		std::error_code ec;
		if (!folder || !fs::is_directory(*folder, ec)) {
			return nullptr;
		}
		auto dir = std::make_unique<DIR>();
		fs::directory_iterator it(*folder, ec);
		if (ec) {
			return nullptr;
		}
		for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
			auto name = it->path().filename().string();
			if (name.size() < MAX_PATH) {
				dir->names.push_back(std::move(name));
			}
		}
		std::sort(dir->names.begin(), dir->names.end(), LessNoCase);
		dir->names.insert(dir->names.begin(), { ".", ".." });
		return dir.release();
	}

	dirent* readdir(DIR* dir)
	{
		if (!dir || dir->next >= dir->names.size()) {
			return nullptr;
		}
		const auto& name = dir->names[dir->next++];
		std::memcpy(dir->entry.d_name, name.c_str(), name.size() + 1);
		return &dir->entry;
	}

	int closedir(DIR* dir)
	{
		delete dir;
		return 0;
	}

	bool stat(const char* path, FileStatus* status)
	{
		const auto file = platform::MapWindowsPath(path ? path : "");
		std::error_code ec;
		if (!file || !status) {
			return false;
		}
		const auto st = fs::status(*file, ec);
		if (ec || !fs::exists(st)) {
			return false;
		}
		status->isDirectory = fs::is_directory(st);
		status->isRegular = fs::is_regular_file(st);
		status->size = status->isRegular ? fs::file_size(*file, ec) : 0;
		struct ::stat identity {};
		if (::stat(file->c_str(), &identity) == 0) {
			status->volume = static_cast<std::uint64_t>(identity.st_dev);
			status->fileIndex = static_cast<std::uint64_t>(identity.st_ino);
		}
		return true;
	}

	std::unique_ptr<std::istream> OpenTextFile(const char* path)
	{
		const auto file = platform::MapWindowsPath(path ? path : "");
		std::error_code ec;
		if (!file || fs::is_directory(*file, ec)) {
			auto failed = std::make_unique<std::istream>(nullptr);
			failed->setstate(std::ios::failbit);
			return failed;
		}
		return std::make_unique<TextModeStream>(*file);
	}

	BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context, void* /*environment*/)
	{
		{
			auto& p = TheProcess();
			std::lock_guard guard(p.lock);
			if (p.failThreadPool || !callback) {
				return 0;
			}
		}
		ThePool().Submit(callback, context);
		return 1;
	}

	unsigned HardwareThreadCount() noexcept
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		return p.hardwareThreads ? p.hardwareThreads : std::max(1U, std::thread::hardware_concurrency());
	}

	int MessageBoxA(void* /*window*/, const char* text, const char* caption, UINT /*type*/)
	{
		std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
		std::fflush(stderr);
		return 1;
	}

	void ExitProcess(UINT exitCode)
	{
		std::fflush(nullptr);
		std::_Exit(static_cast<int>(exitCode));
	}
}
