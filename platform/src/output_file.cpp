// Files written whole or not at all (platform/output_file.h).
#include "platform/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>

#if defined(_WIN32)
// clang-format off
#	ifndef NOMINMAX
#		define NOMINMAX
#	endif
#	define WIN32_LEAN_AND_MEAN
#	include <windows.h>
// clang-format on
#else
#	include <fcntl.h>
#	include <sys/stat.h>
#	include <unistd.h>

#	include <csignal>
#endif

namespace fs = std::filesystem;

namespace
{
	using Char = fs::path::value_type;
	using Text = fs::path::string_type;

	// The new files not yet in place, where an interrupt finds them: a slot is
	// Held while its file may be there. The interrupt first marks the process
	// as ending, after which no slot is taken, then takes each Held slot in
	// the order of the array (Removing) before it removes the file; an owner
	// that finds its slot taken stays out of the way, since the process is
	// ending. While a file is being made (Opening) or put in place
	// (Committing), the interrupt waits: its owner holds the signals off its
	// own thread meanwhile, so the interrupt runs on another one, and the owner
	// finishes. So the file is either removed or in place, and the files of one
	// commit all in place or none.
	enum SlotState : int
	{
		kFree,
		kFilling,
		kOpening,
		kHeld,
		kCommitting,
		kRemoving
	};

	struct Slot
	{
		std::atomic<int> state{ kFree };
		const Char* path = nullptr;
	};

	static_assert(std::atomic<int>::is_always_lock_free, "the interrupt handler takes slots");
	constexpr std::size_t kSlots = 32;
	Slot g_slots[kSlots];
	std::atomic<bool> g_ending{ false };
	// For tests: the count of files still to be put in place before one fails.
	std::atomic<std::size_t> g_placesBeforeFailure{ 0 };

#if !defined(_WIN32)
	// SIGHUP too: the terminal closed or the session lost. SIGPIPE: a target
	// written through may be a pipe whose reader goes away (`| head`).
	constexpr int kInterrupts[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };
#endif

	// The interrupts held off the calling thread while it lives (on Windows the
	// console's events run on a thread of their own: nothing to hold).
	class InterruptsHeld
	{
	public:
		InterruptsHeld() noexcept
		{
#if !defined(_WIN32)
			sigset_t set;
			sigemptyset(&set);
			for (const int signal : kInterrupts) {
				sigaddset(&set, signal);
			}
			::pthread_sigmask(SIG_BLOCK, &set, &old_);
#endif
		}
		~InterruptsHeld()
		{
#if !defined(_WIN32)
			::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
#endif
		}
		InterruptsHeld(const InterruptsHeld&) = delete;
		InterruptsHeld& operator=(const InterruptsHeld&) = delete;

	private:
#if !defined(_WIN32)
		sigset_t old_{};
#endif
	};

	// An interrupt on another thread removes the files and ends the process.
	[[noreturn]] void AwaitTheEnd() noexcept
	{
		while (true) {
			std::this_thread::sleep_for(std::chrono::seconds(1));
		}
	}

	// A slot Opening for the path, the interrupts held off; null when every
	// slot is taken.
	Slot* Hold(const Char* path) noexcept
	{
		for (auto& slot : g_slots) {
			int free = kFree;
			if (slot.state.compare_exchange_strong(free, kFilling)) {
				// Taken before the interrupt's scan, which then waits for it, or
				// after the end began, when nothing more is made.
				if (g_ending.load()) {
					slot.state.store(kFree);
					AwaitTheEnd();
				}
				slot.path = path;
				slot.state.store(kOpening);
				return &slot;
			}
		}
		return nullptr;
	}

	// From `from` (a state only the owner leaves) to `to`.
	void Move(Slot* slot, int from, int to) noexcept
	{
		if (!slot->state.compare_exchange_strong(from, to)) {
			AwaitTheEnd();
		}
	}

	// Async-signal-safe: atomics without locks and the system's removal.
	void RemoveHeld() noexcept
	{
		g_ending.store(true);
		for (auto& slot : g_slots) {
			int state = slot.state.load();
			// The owner's step runs on another thread and ends soon.
			while (state == kFilling || state == kOpening || state == kCommitting) {
				state = slot.state.load();
			}
			if (state == kHeld && slot.state.compare_exchange_strong(state, kRemoving)) {
#if defined(_WIN32)
				::DeleteFileW(slot.path);
#else
				::unlink(slot.path);
#endif
			}
		}
	}

	// Where a write lands: through the target as it is, or in a new file
	// replacing `file`.
	struct Resolved
	{
		fs::path file;
		bool through = false;
		bool exists = false;
#if !defined(_WIN32)
		mode_t permissions = 0;
#endif
	};

	std::error_code LastError() noexcept
	{
#if defined(_WIN32)
		// In the C library's words where it has them, as the host's other messages are.
		const std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
		const auto condition = error.default_error_condition();
		return condition.category() == std::generic_category() ? std::error_code(condition.value(), std::generic_category()) : error;
#else
		return { errno, std::generic_category() };
#endif
	}

#if defined(_WIN32)
	Resolved Resolve(const fs::path& path, std::error_code& error)
	{
		// Attributes only: no sharing mode of another opener stands in the way.
		const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if (handle == INVALID_HANDLE_VALUE) {
			const DWORD code = ::GetLastError();
			// A missing folder is the create's to report.
			if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
				error = LastError();
			}
			return { path };
		}
		BY_HANDLE_FILE_INFORMATION info{};
		const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
		                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
		Resolved resolved{ path, !regular, true };
		if (regular) {
			// The file a link names, which the rename replaces while the link stays.
			std::wstring final(32768, L'\0');
			const DWORD size = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
			if (size > 0 && size < final.size()) {
				final.resize(size);
				resolved.file = final;
			}
		}
		::CloseHandle(handle);
		return resolved;
	}
#else
	// The file a chain of links ends in, where that file does not exist.
	fs::path FollowLinks(fs::path path, std::error_code& error)
	{
		for (int i = 0; i < 40; ++i) {
			std::error_code notLink;
			const auto next = fs::read_symlink(path, notLink);
			if (notLink) {
				return path;
			}
			path = next.is_absolute() ? next : path.parent_path() / next;
		}
		error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
		return path;
	}

	Resolved Resolve(const fs::path& path, std::error_code& error)
	{
		struct stat status{};
		if (::stat(path.c_str(), &status) != 0) {
			if (errno != ENOENT) {
				error = LastError();
				return {};
			}
			return { FollowLinks(path, error) };
		}
		if (!S_ISREG(status.st_mode)) {
			return { path, true, true };
		}
		// The file a link names, which the rename replaces while the link stays.
		Resolved resolved{ fs::canonical(path, error), false, true };
		resolved.permissions = status.st_mode & 0777;
		return resolved;
	}
#endif

	bool IsContinuation(Char c)
	{
#if defined(_WIN32)
		return c >= 0xDC00 && c <= 0xDFFF;
#else
		return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
#endif
	}

	std::uint64_t RandomName() noexcept
	{
		thread_local std::mt19937_64 random(
			std::random_device{}() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
		return random();
	}

	// .<name>.<n in hex><suffix> beside the file, its name cut so that the
	// new name stays within a name's length whatever the target's.
	fs::path Beside(const fs::path& file, std::uint64_t n, std::string_view suffix)
	{
		Text name = file.filename().native();
		std::size_t keep = std::min<std::size_t>(name.size(), 64);
		while (keep > 0 && keep < name.size() && IsContinuation(name[keep])) {
			--keep;
		}
		name.resize(keep);
		Text leaf(1, Char('.'));
		leaf += name;
		leaf += Char('.');
		for (int shift = 60; shift >= 0; shift -= 4) {
			leaf += static_cast<Char>("0123456789abcdef"[(n >> shift) & 0xF]);
		}
		for (const char c : suffix) {
			leaf += static_cast<Char>(c);
		}
		return file.parent_path() / leaf;
	}
}

struct platform::OutputFile::State
{
	fs::path target;
	fs::path temporary;  // empty: written through
	// The file the target named, kept under this name while a commit may
	// still put it back.
	fs::path kept;
	bool keeping = false;
	bool keptAside = false;
	bool placed = false;
	Slot* slot = nullptr;
#if defined(_WIN32)
	HANDLE handle = INVALID_HANDLE_VALUE;
#else
	int fd = -1;
#endif
	bool finished = false;
	bool committed = false;
	std::error_code error;

	bool IsOpen() const
	{
#if defined(_WIN32)
		return handle != INVALID_HANDLE_VALUE;
#else
		return fd >= 0;
#endif
	}

	// False when it cannot close.
	bool Close()
	{
		if (!IsOpen()) {
			return true;
		}
#if defined(_WIN32)
		const bool closed = ::CloseHandle(handle) != 0;
		handle = INVALID_HANDLE_VALUE;
#else
		const bool closed = ::close(fd) == 0;
		fd = -1;
#endif
		return closed;
	}

	// The write stops: the new file goes, a target written through stays.
	void Discard()
	{
		Close();
		if (!temporary.empty()) {
#if defined(_WIN32)
			::DeleteFileW(temporary.c_str());
#else
			::unlink(temporary.c_str());
#endif
			Move(slot, kHeld, kFree);
			slot = nullptr;
			temporary.clear();
		}
	}

	bool Fail(std::error_code why)
	{
		error = why;
		Discard();
		return false;
	}

	void OpenThrough(const fs::path& path)
	{
#if defined(_WIN32)
		handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
		fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
#endif
		if (!IsOpen()) {
			error = LastError();
		}
	}

	void OpenBeside(const Resolved& resolved)
	{
		target = resolved.file;
		for (int attempt = 0; attempt < 100; ++attempt) {
			const auto n = RandomName();
			temporary = Beside(target, n, ".tmp");
			kept = Beside(target, n, ".old");
			const InterruptsHeld held;
			// Held before it exists, and Opening until it does or not.
			slot = Hold(temporary.c_str());
			if (!slot) {
				temporary.clear();
				error = std::make_error_code(std::errc::too_many_files_open);
				return;
			}
#if defined(_WIN32)
			// Shared for deletion: the interrupt's removal must not wait for its close.
			handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
			const bool taken = !IsOpen() && (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS);
#else
			// Made with no more than the replaced file's bits, so that no one
			// opens the new text whom the file kept out; a new file gets those
			// of a plain create, less the umask.
			fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, resolved.exists ? resolved.permissions : 0666);
			const bool taken = !IsOpen() && errno == EEXIST;
			if (IsOpen() && resolved.exists) {
				// The bits the umask took away; a file system without them keeps its own.
				::fchmod(fd, resolved.permissions);
			}
#endif
			if (IsOpen()) {
				Move(slot, kOpening, kHeld);
				return;
			}
			const auto why = LastError();
			Move(slot, kOpening, kFree);
			slot = nullptr;
			temporary.clear();
			if (!taken) {
				error = why;
				return;
			}
		}
		error = std::make_error_code(std::errc::file_exists);
	}

	// Keeps the file at the target beside it, a link or else a copy, until
	// the commit ends; nothing when no file is there.
	std::error_code Keep() noexcept
	{
#if defined(_WIN32)
		if (::CreateHardLinkW(kept.c_str(), target.c_str(), nullptr)) {
			keeping = true;
			return {};
		}
		const DWORD code = ::GetLastError();
		if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
			return {};
		}
		// A file system without links.
		if (!::CopyFileW(target.c_str(), kept.c_str(), TRUE)) {
			return LastError();
		}
#else
		if (::link(target.c_str(), kept.c_str()) == 0) {
			keeping = true;
			return {};
		}
		if (errno == ENOENT) {
			return {};
		}
		if (errno == EEXIST) {
			return LastError();
		}
		// A file system without links.
		std::error_code copied;
		fs::copy_file(target, kept, fs::copy_options::none, copied);
		if (copied) {
			if (copied != std::errc::file_exists) {
				::unlink(kept.c_str());
			}
			return copied;
		}
#endif
		keeping = true;
		return {};
	}

	void DropKept() noexcept
	{
		if (keeping) {
#if defined(_WIN32)
			::DeleteFileW(kept.c_str());
#else
			::unlink(kept.c_str());
#endif
			keeping = false;
		}
	}

	// The new file in the target's place.
	std::error_code Place() noexcept
	{
		const std::size_t before = g_placesBeforeFailure.load();
		if (before > 0) {
			g_placesBeforeFailure.store(before - 1);
			if (before == 1) {
				return std::make_error_code(std::errc::io_error);
			}
		}
#if defined(_WIN32)
		const bool renamed = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
		const bool renamed = ::rename(temporary.c_str(), target.c_str()) == 0;
#endif
		return renamed ? std::error_code() : LastError();
	}

	// A later file of the commit failed: what stood at the target goes back,
	// and a target that did not exist is gone again. A kept file that cannot
	// go back stays under its name: it is never lost.
	void PutBack() noexcept
	{
#if defined(_WIN32)
		if (keeping) {
			keeping = ::MoveFileExW(kept.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0;
		} else {
			::DeleteFileW(target.c_str());
		}
#else
		if (keeping) {
			keeping = ::rename(kept.c_str(), target.c_str()) != 0;
		} else {
			::unlink(target.c_str());
		}
#endif
	}
};

platform::OutputFile::OutputFile(const fs::path& target) :
	state_(std::make_unique<State>())
{
	auto& p = *state_;
	const auto resolved = Resolve(target, p.error);
	if (p.error) {
		return;
	}
	if (resolved.through) {
		p.OpenThrough(target);
	} else {
		p.OpenBeside(resolved);
	}
}

platform::OutputFile::~OutputFile()
{
	if (!state_->committed) {
		state_->Discard();
	}
}

bool platform::OutputFile::Write(const void* data, std::size_t size)
{
	auto& p = *state_;
	if (p.error) {
		return false;
	}
	if (p.finished) {
		return p.Fail(std::make_error_code(std::errc::bad_file_descriptor));
	}
	const auto* at = static_cast<const char*>(data);
	while (size > 0) {
		const std::size_t part = std::min<std::size_t>(size, 1 << 30);
#if defined(_WIN32)
		DWORD written = 0;
		if (!::WriteFile(p.handle, at, static_cast<DWORD>(part), &written, nullptr)) {
			return p.Fail(LastError());
		}
		const std::size_t n = written;
#else
		const auto result = ::write(p.fd, at, part);
		if (result < 0) {
			if (errno == EINTR) {
				continue;
			}
			return p.Fail(LastError());
		}
		const auto n = static_cast<std::size_t>(result);
#endif
		if (n == 0) {
			return p.Fail(std::make_error_code(std::errc::io_error));
		}
		at += n;
		size -= n;
	}
	return true;
}

bool platform::OutputFile::Finish()
{
	auto& p = *state_;
	if (p.error || p.finished) {
		return !p.error;
	}
	// A new file reaches the device before it replaces anything.
	if (!p.temporary.empty()) {
#if defined(_WIN32)
		const bool flushed = ::FlushFileBuffers(p.handle) != 0;
#else
		const bool flushed = ::fsync(p.fd) == 0;
#endif
		if (!flushed) {
			return p.Fail(LastError());
		}
	}
	if (!p.Close()) {
		return p.Fail(LastError());
	}
	p.finished = true;
	return true;
}

bool platform::OutputFile::CanReplace()
{
	auto& p = *state_;
	if (p.error || p.temporary.empty()) {
		return !p.error;
	}
#if defined(_WIN32)
	// A file another program holds open without sharing its deletion cannot be
	// replaced: found before any file of a commit takes its place.
	const HANDLE handle = ::CreateFileW(p.target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
		FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		const DWORD code = ::GetLastError();
		return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || p.Fail(LastError());
	}
	::CloseHandle(handle);
#endif
	return true;
}

bool platform::OutputFile::Commit()
{
	OutputFile* const self = this;
	return CommitAll({ &self, 1 }) == nullptr;
}

const std::error_code& platform::OutputFile::Error() const noexcept
{
	return state_->error;
}

fs::path platform::OutputFile::KeptAside() const
{
	return state_->keptAside ? state_->kept : fs::path();
}

platform::OutputFile* platform::OutputFile::CommitAll(std::span<OutputFile* const> files) noexcept
{
	for (auto* file : files) {
		if (file && (!file->Finish() || !file->CanReplace())) {
			return file;
		}
	}
	// An interrupt waits until every file of the commit is in place or back.
	// The slots are taken in the order the interrupt takes them, so that
	// neither waits for a slot the other holds.
	const InterruptsHeld held;
	for (auto& slot : g_slots) {
		for (auto* file : files) {
			if (file && file->state_->slot == &slot) {
				Move(&slot, kHeld, kCommitting);
				break;
			}
		}
	}
	// The last file put in place keeps nothing: no later one can fail.
	OutputFile* last = nullptr;
	for (auto* file : files) {
		if (file && file->state_->slot) {
			last = file;
		}
	}
	OutputFile* failed = nullptr;
	for (auto* file : files) {
		if (!file || !file->state_->slot || file->state_->placed) {
			continue;
		}
		auto& p = *file->state_;
		auto why = file == last ? std::error_code() : p.Keep();
		if (!why) {
			why = p.Place();
		}
		if (why) {
			p.error = why;
			p.DropKept();
			failed = file;
			break;
		}
		p.placed = true;
	}
	for (auto* file : files) {
		if (!file || file->state_->committed) {
			continue;
		}
		auto& p = *file->state_;
		if (!p.slot) {
			// Written through: as it stands.
			p.committed = !failed && !p.error;
			continue;
		}
		if (!p.placed) {
			// Not in place: removed with the file, as any that stops (a file
			// given twice is moved once).
			if (p.slot->state.load() == kCommitting) {
				Move(p.slot, kCommitting, kHeld);
			}
			continue;
		}
		if (failed) {
			p.PutBack();
			// One that could not go back stays where it waits, and is told.
			p.keptAside = p.keeping;
			p.keeping = false;
			p.error = std::make_error_code(std::errc::operation_canceled);
		} else {
			p.DropKept();
			p.committed = true;
		}
		p.placed = false;
		Move(p.slot, kCommitting, kFree);
		p.slot = nullptr;
		p.temporary.clear();
	}
	if (failed) {
		failed->state_->Discard();
	}
	return failed;
}

namespace
{
	// Whether the user may write the file (or, for a folder, make files in it).
	std::error_code Writable(const fs::path& path, bool folder)
	{
#if defined(_WIN32)
		// A folder's read-only mark does not keep files out of it; what cannot
		// be read here the write itself reports.
		const DWORD attributes = ::GetFileAttributesW(path.c_str());
		if (folder || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
			return {};
		}
		return std::make_error_code(std::errc::permission_denied);
#else
		// The effective user's rights, as the write itself has them.
		if (::faccessat(AT_FDCWD, path.c_str(), folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0) {
			return {};
		}
		return LastError();
#endif
	}

	// Another user's file in a folder with the sticky bit: only its owner, the
	// folder's or the superuser may rename over it.
	bool ForeignInStickyFolder([[maybe_unused]] const fs::path& file, [[maybe_unused]] const fs::path& folder)
	{
#if defined(_WIN32)
		return false;
#else
		struct stat fileStatus{};
		struct stat folderStatus{};
		const uid_t user = ::geteuid();
		return user != 0 && ::stat(file.c_str(), &fileStatus) == 0 && ::stat(folder.c_str(), &folderStatus) == 0 &&
		       (folderStatus.st_mode & S_ISVTX) != 0 && fileStatus.st_uid != user && folderStatus.st_uid != user;
#endif
	}
}

std::optional<platform::OutputRefusal> platform::RefusedOutput(const fs::path& path, OutputWay way)
{
	auto refused = [&path](std::error_code why) { return OutputRefusal{ path, false, why }; };
	std::error_code error;
	const auto resolved = Resolve(path, error);
	if (error) {
		return refused(error);
	}
	if (resolved.exists) {
		std::error_code notFolder;
		if (resolved.through && fs::is_directory(path, notFolder)) {
			return refused(std::make_error_code(std::errc::is_a_directory));
		}
		if (const auto why = Writable(resolved.file, false)) {
			return refused(why);
		}
		if (resolved.through || way == OutputWay::InPlaceInNewFolders) {
			return std::nullopt;
		}
	}
	auto folder = resolved.file.parent_path();
	if (folder.empty()) {
		folder = ".";
	}
	std::error_code missing;
	if (way != OutputWay::Replaced) {
		// The nearest folder that exists, where the others are made.
		while (!fs::exists(folder, missing) && !missing && folder.has_relative_path()) {
			folder = folder.parent_path();
		}
	}
	const auto status = fs::status(folder, missing);
	if (status.type() == fs::file_type::not_found) {
		return refused(std::make_error_code(std::errc::no_such_file_or_directory));
	}
	if (missing || !fs::is_directory(status)) {
		return refused(missing ? missing : std::make_error_code(std::errc::not_a_directory));
	}
	if (const auto why = Writable(folder, true)) {
		return OutputRefusal{ folder, true, why };
	}
	if (resolved.exists && ForeignInStickyFolder(resolved.file, folder)) {
		return refused(std::make_error_code(std::errc::permission_denied));
	}
	return std::nullopt;
}

void platform::FailPlacingOutputFile(std::size_t n) noexcept
{
	g_placesBeforeFailure.store(n);
}

#if defined(_WIN32)
namespace
{
	BOOL WINAPI OnConsoleEvent(DWORD)
	{
		RemoveHeld();
		// The default handler ends the process.
		return FALSE;
	}
}

void platform::RemoveOutputFilesOnInterrupt()
{
	::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
namespace
{
	void OnInterrupt(int signal)
	{
		RemoveHeld();
		// Delivered again once the handler returns, now to end the process.
		std::signal(signal, SIG_DFL);
		std::raise(signal);
	}
}

void platform::RemoveOutputFilesOnInterrupt()
{
	for (const int signal : kInterrupts) {
		struct sigaction old{};
		if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
			continue;
		}
		struct sigaction action{};
		action.sa_handler = OnInterrupt;
		sigemptyset(&action.sa_mask);
		for (const int held : kInterrupts) {
			sigaddset(&action.sa_mask, held);
		}
		::sigaction(signal, &action, nullptr);
	}
}
#endif

void platform::RemoveOutputFiles() noexcept
{
	RemoveHeld();
}

fs::path platform::OutputTarget(const fs::path& path)
{
	std::error_code error;
	const auto resolved = Resolve(path, error);
	return error || resolved.through ? path : resolved.file;
}
