// The Windows calls away from Windows: served from the host file system and
// threads, behaving as the real calls do where the system depends on them.
#if !defined(_WIN32)

#	include <sys/mman.h>
#	include <sys/stat.h>

#	include <algorithm>
#	include <condition_variable>
#	include <cstdio>
#	include <cstdlib>
#	include <cstring>
#	include <deque>
#	include <istream>
#	include <map>
#	include <mutex>
#	include <streambuf>
#	include <system_error>
#	include <thread>
#	include <unordered_map>

#	include "internal.h"
#	include "platform/game.h"
#	include "platform/input_file.h"
#	include "platform/win32.h"

namespace fs = std::filesystem;

namespace
{
	constexpr char kEndOfText = 0x1A;  // Ctrl-Z: the C runtime's end of a text file

	struct Modules
	{
		std::mutex lock;
		std::unordered_map<std::string, std::map<std::string, win::FARPROC>> byName;  // key lower-cased
	};

	Modules& TheModules()
	{
		static auto* modules = new Modules;
		return *modules;
	}

	std::string ModuleKey(std::string_view name)
	{
		std::string key = platform::internal::LowerCopy(name);
		if (key.find('.') == std::string::npos) {
			key += ".dll";
		}
		return key;
	}

	bool IsWhiteSpace(char c)
	{
		return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
	}

	std::string Trim(std::string_view s)
	{
		std::size_t b = 0;
		std::size_t e = s.size();
		while (b < e && IsWhiteSpace(s[b])) {
			++b;
		}
		while (e > b && IsWhiteSpace(s[e - 1])) {
			--e;
		}
		return std::string(s.substr(b, e - b));
	}

	// The integer of a private-profile value, as the real call converts it:
	// characters up to and including the blank skipped, an optional sign, then
	// 0x, 0o or 0b (lower case only) for base 16, 8 or 2, else base 10, digits up
	// to the first other character; 32 bits, wrapping.
	win::UINT ProfileInteger(std::string_view text)
	{
		std::size_t i = 0;
		while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') {
			++i;
		}
		bool negative = false;
		if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
			negative = text[i] == '-';
			++i;
		}
		unsigned base = 10;
		if (i + 1 < text.size() && text[i] == '0') {
			const char prefix = text[i + 1];
			base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
			if (base != 10) {
				i += 2;
			}
		}
		std::uint32_t value = 0;
		for (; i < text.size(); ++i) {
			const char c = text[i];
			unsigned digit = 0;
			if (c >= '0' && c <= '9') {
				digit = static_cast<unsigned>(c - '0');
			} else if (c >= 'a' && c <= 'f') {
				digit = static_cast<unsigned>(c - 'a' + 10);
			} else if (c >= 'A' && c <= 'F') {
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

	void AppendUtf8(std::string& out, std::uint32_t code)
	{
		if (code < 0x80) {
			out += static_cast<char>(code);
		} else if (code < 0x800) {
			out += static_cast<char>(0xC0 | (code >> 6));
			out += static_cast<char>(0x80 | (code & 0x3F));
		} else if (code < 0x10000) {
			out += static_cast<char>(0xE0 | (code >> 12));
			out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (code & 0x3F));
		} else {
			out += static_cast<char>(0xF0 | (code >> 18));
			out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
			out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (code & 0x3F));
		}
	}

	// A file that starts with the UTF-16LE byte-order mark is UTF-16 text; a
	// UTF-8 byte-order mark is dropped, as the real call does, so the first
	// section's header still opens it.
	std::string ProfileText(std::string bytes)
	{
		if (bytes.starts_with("\xEF\xBB\xBF")) {
			return bytes.substr(3);
		}
		if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
			return bytes;
		}
		std::string text;
		for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
			std::uint32_t unit = static_cast<unsigned char>(bytes[i]) | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
			if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
				const std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8;
				if (low >= 0xDC00 && low < 0xE000) {
					unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
					i += 2;
				}
			}
			AppendUtf8(text, unit >= 0xD800 && unit < 0xE000 ? '?' : unit);
		}
		return text;
	}

	// Lines of a private-profile file: a line feed, a carriage return, or both
	// together end a line.
	std::vector<std::string_view> ProfileLines(std::string_view text)
	{
		std::vector<std::string_view> lines;
		std::size_t start = 0;
		while (start < text.size()) {
			const auto end = text.find_first_of("\r\n", start);
			if (end == std::string_view::npos) {
				lines.push_back(text.substr(start));
				break;
			}
			lines.push_back(text.substr(start, end - start));
			start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
		}
		return lines;
	}

	// Text mode, as the C runtime reads: a carriage return directly before a
	// line feed is dropped, and Ctrl-Z ends the file.
	class TextModeBuf : public std::streambuf
	{
	public:
		explicit TextModeBuf(const fs::path& file) :
			file_(file) {}
		[[nodiscard]] bool is_open() const { return file_.is_open(); }

	protected:
		int_type underflow() override
		{
			if (gptr() < egptr()) {
				return traits_type::to_int_type(*gptr());
			}
			std::size_t out = 0;
			while (out == 0 && !ended_) {
				char raw[sizeof(buffer_)];
				in_.read(raw, sizeof(raw));
				const auto got = static_cast<std::size_t>(in_.gcount());
				if (got == 0) {
					ended_ = true;
				}
				for (std::size_t i = 0; i < got && !ended_; ++i) {
					const char c = raw[i];
					if (pendingCR_) {
						pendingCR_ = false;
						if (c != '\n') {
							buffer_[out++] = '\r';
						}
					}
					if (c == kEndOfText) {
						ended_ = true;
					} else if (c == '\r') {
						pendingCR_ = true;
					} else {
						buffer_[out++] = c;
					}
				}
				if (ended_ && pendingCR_) {
					pendingCR_ = false;
					buffer_[out++] = '\r';
				}
			}
			if (out == 0) {
				return traits_type::eof();
			}
			setg(buffer_, buffer_, buffer_ + out);
			return traits_type::to_int_type(*gptr());
		}

	private:
		platform::InputFile file_;
		std::istream in_{ &file_ };
		char buffer_[1 << 16];  // written before it is read: no need to clear 64 KB a file
		bool pendingCR_ = false;
		bool ended_ = false;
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

	// The stand-in of the Windows thread pool: a few threads that take work in
	// the order it came.
	struct ThreadPool
	{
		struct Work
		{
			win::PTP_SIMPLE_CALLBACK callback;
			void* context;
		};
		std::mutex lock;
		std::condition_variable wake;
		std::deque<Work> work;
		std::vector<std::thread> threads;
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
				const Work item = work.front();
				work.pop_front();
				guard.unlock();
				platform::internal::RunPoolWork(item.callback, nullptr, item.context);
				guard.lock();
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
			work.push_back({ callback, context });
			wake.notify_one();
		}
	};

	ThreadPool& TheThreadPool()
	{
		static ThreadPool pool;
		return pool;
	}

	int ToProt(win::DWORD protect)
	{
		switch (protect) {
		case win::PAGE_READONLY:
		case win::PAGE_EXECUTE_READ:
			return PROT_READ;
		case win::PAGE_READWRITE:
		case win::PAGE_EXECUTE_READWRITE:
			return PROT_READ | PROT_WRITE;
		default:
			return -1;
		}
	}

	// Whether 8-bit text can hold the name: it has no character beyond 255
	// once read as UTF-8 (a name that is no UTF-8 is taken as 8-bit text).
	bool IsEightBit(std::string_view name)
	{
		for (std::size_t i = 0; i < name.size();) {
			const auto c = static_cast<unsigned char>(name[i]);
			const std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
			if (length == 0 || i + length > name.size()) {
				return true;
			}
			std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
			for (std::size_t k = 1; k < length; ++k) {
				const auto next = static_cast<unsigned char>(name[i + k]);
				if ((next & 0xC0) != 0x80) {
					return true;
				}
				code = code << 6 | (next & 0x3F);
			}
			if (code > 0xFF) {
				return false;
			}
			i += length;
		}
		return true;
	}
}

namespace
{
	// The path as it stands, its parts joined as the game's file system would
	// find them when every part exists in that letter case; none for a path
	// that names nothing here or goes up a folder ("..", which the walk below
	// takes as written, not as the links it passes would). When this path
	// exists, every folder on it does, so the walk below would take each part
	// as written: one look-up of the whole path stands for one per part.
	std::optional<fs::path> PathAsWritten(std::string_view path)
	{
		if (path.empty() || path.size() > win::MAX_PATH) {
			return std::nullopt;
		}
		fs::path current;
		std::size_t pos = 0;
		const auto isSlash = [](char c) { return c == '\\' || c == '/'; };
		if (isSlash(path.front())) {
			current = "/";
		} else if (path.size() > 1 && path[1] == ':') {
			return std::nullopt;
		} else {
			current = platform::GameFolder();
		}
		while (pos <= path.size()) {
			auto slash = pos;
			while (slash < path.size() && !isSlash(path[slash])) {
				++slash;
			}
			const std::string_view part = path.substr(pos, slash - pos);
			pos = slash + 1;
			if (part == "..") {
				return std::nullopt;
			}
			if (!part.empty() && part != ".") {
				current /= part;
			}
		}
		return current;
	}
}

namespace platform
{
	std::optional<fs::path> MapWindowsPath(std::string_view path)
	{
		std::error_code ec;
		if (auto written = PathAsWritten(path); written && fs::exists(fs::symlink_status(*written, ec))) {
			return written;
		}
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
					std::sort(matches.begin(), matches.end());
					next = current / matches.front();
				}
			}
			current = std::move(next);
		}
		return current;
	}

	void RegisterModule(const std::string& name, std::map<std::string, win::FARPROC> exports)
	{
		auto& modules = TheModules();
		std::lock_guard guard(modules.lock);
		modules.byName[ModuleKey(name)] = std::move(exports);
	}
}

namespace platform::internal
{
	std::optional<fs::path> KnownDocumentsFolder()
	{
		const char* home = std::getenv("HOME");
		if (!home || !*home) {
			return std::nullopt;
		}
		return fs::path(home) / "Documents";
	}

	void EnterGameFolder(const fs::path& /*folder*/)
	{
		// Relative paths are resolved against the game folder by MapWindowsPath.
	}

	bool ListFolder(const char* path, std::vector<std::string>& names)
	{
		const auto folder = MapWindowsPath(path);
		std::error_code ec;
		if (!folder || !fs::is_directory(*folder, ec)) {
			return false;
		}
		fs::directory_iterator it(*folder, ec);
		if (ec) {
			return false;
		}
		for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
			auto name = it->path().filename().string();
			const bool eightBit = IsEightBit(name);
			names.push_back(EntryName(std::move(name), eightBit, {}));
		}
		return true;
	}

	bool StartNativeThread(void (*run)(void*), void* context)
	{
		try {
			std::thread(run, context).detach();
		} catch (const std::system_error&) {
			return false;
		}
		return true;
	}

	bool SubmitPoolWork(win::PTP_SIMPLE_CALLBACK callback, void* context, void* /*environment*/)
	{
		TheThreadPool().Submit(callback, context);
		return true;
	}

	void ResetModules()
	{
		auto& modules = TheModules();
		std::lock_guard guard(modules.lock);
		modules.byName.clear();
	}

	std::uint8_t* AllocatePages(std::size_t bytes)
	{
		void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		return mem == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mem);
	}

	bool ProtectPages(void* address, std::size_t bytes, win::DWORD protect) noexcept
	{
		const int prot = ToProt(protect);
		return prot >= 0 && ::mprotect(address, bytes, prot) == 0;
	}
}

namespace win
{
	UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName)
	{
		const auto file = platform::MapWindowsPath(fileName ? fileName : "");
		std::error_code ec;
		if (!file || !section || !key || fs::is_directory(*file, ec)) {
			return static_cast<UINT>(defaultValue);
		}
		platform::InputFile opened(*file);
		if (!opened.is_open()) {
			return static_cast<UINT>(defaultValue);
		}
		std::istream in(&opened);
		const std::string text = ProfileText(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
		bool inSection = false;
		bool sectionSeen = false;
		for (const auto line : ProfileLines(text)) {
			const std::string entry = Trim(line);
			if (entry.empty() || entry.front() == ';') {
				continue;
			}
			// A section header ends at the last ']' of its line; without one the
			// line is a key line.
			if (const auto close = entry.rfind(']'); entry.front() == '[' && close != std::string::npos) {
				if (sectionSeen) {
					break;  // only the first section of that name counts
				}
				inSection = platform::internal::EqualsNoCase(Trim(std::string_view(entry).substr(1, close - 1)), section);
				sectionSeen = inSection;
				continue;
			}
			if (!inSection) {
				continue;
			}
			const auto eq = entry.find('=');
			if (!platform::internal::EqualsNoCase(Trim(std::string_view(entry).substr(0, eq)), key)) {
				continue;
			}
			std::string value = eq == std::string::npos ? std::string() : Trim(std::string_view(entry).substr(eq + 1));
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
		auto& modules = TheModules();
		std::lock_guard guard(modules.lock);
		auto it = modules.byName.find(ModuleKey(moduleName));
		return it == modules.byName.end() ? nullptr : static_cast<HMODULE>(&it->second);
	}

	FARPROC GetProcAddress(HMODULE module, const char* procName)
	{
		if (!module || !procName) {
			return nullptr;
		}
		auto& modules = TheModules();
		std::lock_guard guard(modules.lock);
		const auto& exports = *static_cast<std::map<std::string, FARPROC>*>(module);
		auto it = exports.find(procName);
		return it == exports.end() ? nullptr : it->second;
	}

	bool stat(const char* path, FileStatus* status)
	{
		if (!status) {
			return false;
		}
		// A path that exists as written maps to itself: its status is then
		// the one look-up.
		struct ::stat found {};
		const auto written = PathAsWritten(path ? path : "");
		if (!written || ::stat(written->c_str(), &found) != 0) {
			const auto file = platform::MapWindowsPath(path ? path : "");
			if (!file || ::stat(file->c_str(), &found) != 0) {
				return false;
			}
		}
		status->isDirectory = S_ISDIR(found.st_mode);
		status->isRegular = S_ISREG(found.st_mode);
		status->size = status->isRegular ? static_cast<std::uint64_t>(found.st_size) : 0;
		status->volume = static_cast<std::uint64_t>(found.st_dev);
		status->fileIndex = static_cast<std::uint64_t>(found.st_ino);
		return true;
	}

	std::unique_ptr<std::istream> OpenTextFile(const char* path)
	{
		// A path that exists as written maps to itself: its status is the one look-up.
		struct ::stat found {};
		auto file = PathAsWritten(path ? path : "");
		bool folder = false;
		if (file && ::stat(file->c_str(), &found) == 0) {
			folder = S_ISDIR(found.st_mode);
		} else {
			file = platform::MapWindowsPath(path ? path : "");
			std::error_code ec;
			folder = file && fs::is_directory(*file, ec);
		}
		if (!file || folder) {
			auto failed = std::make_unique<std::istream>(nullptr);
			failed->setstate(std::ios::failbit);
			return failed;
		}
		return std::make_unique<TextModeStream>(*file);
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

#endif
