// The Windows calls: what both sides share. The calls themselves are the real
// ones on Windows (win32_windows.cpp) and served from the host file system and
// threads elsewhere (win32_posix.cpp); the listing order, the path-length rule,
// the process settings and the thread-pool book-keeping stand here once.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "internal.h"
#include "platform/game.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace
{
	struct Process
	{
		std::mutex lock;
		fs::path gameFolder = [] {
			std::error_code ec;  // none where the current folder was removed
			return fs::current_path(ec);
		}();
		// Empty when no documents folder is known, in which case log_directory returns nothing
		// too.
		std::optional<fs::path> documents = platform::internal::KnownDocumentsFolder();
		// Zero means no override: HardwareThreadCount then asks the system.
		unsigned hardwareThreads = 0;
		bool failThreadPool = false;
	};

	Process& TheProcess()
	{
		static auto* process = new Process;
		return *process;
	}

	// Work handed to the pool and not finished yet, and the threads that ran
	// work: the tests' view of the pool, and what a reset waits for.
	struct PoolRecord
	{
		std::mutex lock;
		std::condition_variable idle;
		std::size_t pending = 0;
		std::set<std::thread::id> used;
	};

	PoolRecord& ThePoolRecord()
	{
		static auto* record = new PoolRecord;
		return *record;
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
		// Names that differ only in letter case are ordered by their exact bytes, "A" before "a",
		// so that the sort gives one fixed order.
		return a < b;
	}
}

namespace win
{
	// Reads in blocks of 65,536 bytes and checks the limit before each append, so the text never
	// grows past it. With a limit of 100,000, a longer file fails on its second block; a file of
	// exactly the limit is read. The text is left empty when the file is not opened or is too
	// large.
	TextFileRead ReadTextFile(const char* path, std::string& text, std::uint64_t most)
	{
		text.clear();
		const auto in = OpenTextFile(path);
		if (!*in) {
			return TextFileRead::NotOpened;
		}
		std::array<char, 1 << 16> block;
		while (*in) {
			in->read(block.data(), static_cast<std::streamsize>(block.size()));
			const auto got = static_cast<std::size_t>(in->gcount());
			if (text.size() + got > most) {
				text.clear();
				text.shrink_to_fit();
				return TextFileRead::TooLarge;
			}
			text.append(block.data(), got);
		}
		return TextFileRead::Read;
	}
}

struct win::DIR
{
	std::vector<std::string> names;
	std::size_t next = 0;
	// The storage readdir returns: each call overwrites it, and closedir frees it.
	win::dirent entry{};
};

namespace platform
{
	void SetGameFolder(const fs::path& folder)
	{
		// Runs before the lock is taken, so the recorded folder changes only once this call has
		// returned.
		internal::EnterGameFolder(folder);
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
		auto& record = ThePoolRecord();
		std::lock_guard guard(record.lock);
		return record.used.size();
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

	bool FitsWindowsPath(const char* path) noexcept
	{
		if (!path || !*path) {
			return false;
		}
		return std::strlen(path) <= win::MAX_PATH;
	}

	// Falls back to the short name, then to "?", when the name itself cannot be represented.
	std::string EntryName(std::string name, bool representable, std::string shortName)
	{
		if (representable) {
			return name;
		}
		return shortName.empty() ? std::string("?") : shortName;
	}

	// Runs one piece of work that TrySubmitThreadpoolCallback has already counted as pending, and
	// takes it off the count when the callback has returned.
	void RunPoolWork(win::PTP_SIMPLE_CALLBACK callback, void* instance, void* context)
	{
		auto& record = ThePoolRecord();
		{
			std::lock_guard guard(record.lock);
			record.used.insert(std::this_thread::get_id());
		}
		// Called without the lock, so the work may submit more work.
		callback(instance, context);
		std::lock_guard guard(record.lock);
		if (--record.pending == 0) {
			record.idle.notify_all();
		}
	}

	void ResetWindows()
	{
		{
			auto& record = ThePoolRecord();
			std::unique_lock guard(record.lock);
			// Waits without a time limit, so work that never ends would hold up the reset. The
			// modules are reset only after the pool is idle, as running work might still use them.
			record.idle.wait(guard, [&] { return record.pending == 0; });
			record.used.clear();
		}
		ResetModules();
		// The game folder and the documents folder keep their values through a reset.
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		p.hardwareThreads = 0;
		p.failThreadPool = false;
	}
}

namespace win
{
	DIR* opendir(const char* path)
	{
		auto dir = std::make_unique<DIR>();
		if (!platform::internal::FitsWindowsPath(path) || !platform::internal::ListFolder(path, dir->names)) {
			return nullptr;
		}
		// Dropping names of MAX_PATH characters or more keeps what readdir copies, terminator
		// included, within MAX_PATH bytes.
		dir->names.erase(std::remove_if(dir->names.begin(), dir->names.end(),
							 [](const std::string& name) { return name.empty() || name == "." || name == ".." || name.size() >= MAX_PATH; }),
			dir->names.end());
		std::sort(dir->names.begin(), dir->names.end(), LessNoCase);
		// Added after the sort, so the two dot entries come first and exactly once, whether or not
		// the host listed them.
		dir->names.insert(dir->names.begin(), { ".", ".." });
		// The caller owns the listing from here and gives it back with closedir; on the failure
		// path above it is freed at once.
		return dir.release();
	}

	dirent* readdir(DIR* dir)
	{
		if (!dir || dir->next >= dir->names.size()) {
			return nullptr;
		}
		const auto& name = dir->names[dir->next++];
		// The extra byte is the terminating null.
		std::memcpy(dir->entry.d_name, name.c_str(), name.size() + 1);
		return &dir->entry;
	}

	int closedir(DIR* dir)
	{
		delete dir;
		return 0;
	}

	BOOL TrySubmitThreadpoolCallback(PTP_SIMPLE_CALLBACK callback, void* context, void* environment)
	{
		{
			auto& p = TheProcess();
			std::lock_guard guard(p.lock);
			if (p.failThreadPool || !callback) {
				return 0;
			}
		}
		auto& record = ThePoolRecord();
		{
			std::lock_guard guard(record.lock);
			// Counted before the submit, since the work may finish before that call returns and
			// would otherwise lower a count of zero. A failed submit takes the count back and
			// wakes a waiting reset.
			++record.pending;
		}
		if (platform::internal::SubmitPoolWork(callback, context, environment)) {
			return 1;
		}
		std::lock_guard guard(record.lock);
		if (--record.pending == 0) {
			record.idle.notify_all();
		}
		return 0;
	}

	unsigned HardwareThreadCount() noexcept
	{
		auto& p = TheProcess();
		std::lock_guard guard(p.lock);
		// The standard library may report 0 when it cannot tell, so the result is raised to at
		// least 1.
		return p.hardwareThreads ? p.hardwareThreads : std::max(1U, std::thread::hardware_concurrency());
	}
}
