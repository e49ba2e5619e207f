// Files written whole or not at all (platform/output_file.h).
#include "platform/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#if defined(_WIN32)
// clang-format off
#	ifndef NOMINMAX
#		define NOMINMAX
#	endif
#	define WIN32_LEAN_AND_MEAN
#	include <windows.h>
// clang-format on
#else
#	include <acl/libacl.h>
#	include <attr/libattr.h>
#	include <fcntl.h>
#	include <sys/stat.h>
#	include <unistd.h>

#	include <csignal>
#	include <cstdlib>
#endif

#if !defined(_WIN32)
// For tests: a test program may define it, to fail a rename of a commit (its
// errno) or stop the process meanwhile; no program a user runs does.
extern "C" __attribute__((weak)) int TarnwickCommitRenameSeam();
#endif

namespace fs = std::filesystem;
using platform::FileId;
using platform::FileIdentity;

namespace
{
	using Char = fs::path::value_type;
	using Text = fs::path::string_type;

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

	std::error_code Errc(std::errc e) noexcept
	{
		return std::make_error_code(e);
	}

	// An open folder or file, closed with its owner.
	class Handle
	{
	public:
#if defined(_WIN32)
		using Native = HANDLE;
		static inline const Native kNone = INVALID_HANDLE_VALUE;
#else
		using Native = int;
		static constexpr Native kNone = -1;
#endif
		Handle() = default;
		explicit Handle(Native native) : native_(native) {}
		~Handle() { Close(); }
		Handle(Handle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
		Handle& operator=(Handle other) noexcept
		{
			std::swap(native_, other.native_);
			return *this;
		}
		[[nodiscard]] Native Get() const { return native_; }
		explicit operator bool() const { return native_ != kNone; }
		bool Close() noexcept
		{
			const auto native = std::exchange(native_, kNone);
#if defined(_WIN32)
			return native == kNone || ::CloseHandle(native) != 0;
#else
			return native == kNone || ::close(native) == 0;
#endif
		}

	private:
		Native native_ = kNone;
	};

	// Names not there yet are compared in upper case: on Windows every letter,
	// through the system's table (é as É), elsewhere the ASCII letters.
	Text InUpperCase(Text name)
	{
#if defined(_WIN32)
		Text upper(name.size(), L'\0');
		const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()), upper.data(),
			static_cast<int>(upper.size()), nullptr, nullptr, 0);
		upper.resize(static_cast<std::size_t>(std::max(size, 0)));
		return size > 0 ? upper : name;
#else
		std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
		return name;
#endif
	}

	// What a path leads to: the longest start of it that exists, links
	// followed, and the names below it that do not exist yet.
	struct Resolution
	{
		fs::path existing;
		std::vector<Text> missing;
		FileId id;  // of `existing`
		bool regular = false;
		bool folder = false;
	};

#if defined(_WIN32)
	Handle OpenExisting(const fs::path& path, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, DWORD flags = 0)
	{
		return Handle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
	}

	FileIdentity IdentityOfOpen(const Handle& file, Resolution* r = nullptr)
	{
		BY_HANDLE_FILE_INFORMATION info{};
		if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.Get(), &info)) {
			return { {}, {}, true };
		}
		const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
		const FileId id{ info.dwVolumeSerialNumber, (std::uint64_t{ info.nFileIndexHigh } << 32) | info.nFileIndexLow };
		if (r) {
			r->id = id;
			r->folder = folder;
			r->regular = !folder;
			// The file a link names, which the rename replaces while the link stays.
			std::wstring final(32768, L'\0');
			final.resize(::GetFinalPathNameByHandleW(file.Get(), final.data(), 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
			if (!final.empty() && final.size() < 32768) {
				// Without the \\?\ before a drive letter, as the user writes it.
				r->existing = final.starts_with(L"\\\\?\\") && final.size() > 5 && final[5] == L':' ? final.substr(4) : final;
			}
		}
		return { id, {}, false };
	}

	// Windows follows the links of a path that exists; a link that names
	// nothing is replaced by the file.
	std::error_code Resolve(const fs::path& path, Resolution& r)
	{
		std::error_code error;
		for (auto at = fs::absolute(path, error).lexically_normal(); !error; at = at.parent_path()) {
			if (const auto file = OpenExisting(at, FILE_READ_ATTRIBUTES)) {
				r.existing = at;
				IdentityOfOpen(file, &r);
				return r.missing.empty() || r.folder ? std::error_code() : Errc(std::errc::not_a_directory);
			}
			const DWORD code = ::GetLastError();
			if ((code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) || at == at.parent_path()) {
				return LastError();
			}
			r.missing.insert(r.missing.begin(), at.filename().native());
		}
		return error;
	}
#else
	std::error_code Resolve(const fs::path& path, Resolution& r)
	{
		struct stat status{};
		if (::stat(path.c_str(), &status) == 0) {
			r = { path, {}, { status.st_dev, status.st_ino }, S_ISREG(status.st_mode), S_ISDIR(status.st_mode) };
			char* real = r.regular || r.folder ? ::realpath(path.c_str(), nullptr) : nullptr;
			if (real) {
				r.existing = real;
				std::free(real);
			}
			return (r.regular || r.folder) && !real ? LastError() : std::error_code();
		}
		if (errno != ENOENT) {
			return LastError();
		}
		// Something on the way does not exist: followed a name at a time, as
		// the system follows it, links that name nothing yet included.
		std::error_code error;
		std::vector<Text> todo;  // the names still to follow, the next last
		auto follow = [&todo](const fs::path& p) {
			const auto relative = p.relative_path();
			const std::vector<Text> names(relative.begin(), relative.end());
			todo.insert(todo.end(), names.rbegin(), names.rend());
		};
		follow(fs::absolute(path, error));
		fs::path done = "/";
		for (int links = 0; !todo.empty() && r.missing.empty();) {
			const Text name = std::move(todo.back());
			todo.pop_back();
			const auto next = done / name;
			if (name.empty() || name == "." || name == "..") {
				// `done` holds no link: its parent is the path's.
				done = name == ".." ? done.parent_path() : done;
			} else if (::lstat(next.c_str(), &status) != 0) {
				if (errno != ENOENT) {
					return LastError();
				}
				for (todo.push_back(name); !todo.empty(); todo.pop_back()) {
					if (todo.back() == ".." && r.missing.empty()) {
						return Errc(std::errc::no_such_file_or_directory);
					}
					if (todo.back() == "..") {
						r.missing.pop_back();
					} else if (!todo.back().empty() && todo.back() != ".") {
						r.missing.push_back(todo.back());
					}
				}
			} else if (S_ISLNK(status.st_mode)) {
				const auto target = fs::read_symlink(next, error);
				if (error || ++links > 40) {
					return error ? error : Errc(std::errc::too_many_symbolic_link_levels);
				}
				done = target.is_absolute() ? "/" : done;
				follow(target);
			} else if (!S_ISDIR(status.st_mode)) {
				return Errc(std::errc::not_a_directory);
			} else {
				done = next;
			}
		}
		if (::stat(done.c_str(), &status) != 0) {
			return LastError();
		}
		r.existing = done;
		r.id = { status.st_dev, status.st_ino };
		r.folder = true;
		return {};
	}
#endif

	FileIdentity IdentityOf(const Resolution& r)
	{
		FileIdentity identity{ r.id, {}, r.missing.empty() && !r.regular && !r.folder };
		for (const auto& name : r.missing) {
			identity.below.append(identity.below.empty() ? 0 : 1, Char('/')).append(InUpperCase(name));
		}
		return identity;
	}

	// Why the user may not write the file, or make files in the folder.
	std::error_code Unwritable(const fs::path& path, bool folder)
	{
#if defined(_WIN32)
		// A folder's read-only mark does not keep files out of it; what cannot
		// be read here the write itself reports.
		const DWORD attributes = ::GetFileAttributesW(path.c_str());
		const bool readOnly = !folder && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
		return readOnly ? Errc(std::errc::permission_denied) : std::error_code();
#else
		// The effective user's rights, as the write itself has them.
		return ::faccessat(AT_FDCWD, path.c_str(), folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0 ? std::error_code() : LastError();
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

	// A folder held open, `name` in it (empty: itself), made first when
	// `make`; a link put on the way is not followed. On Windows it is held
	// without delete sharing, so neither it nor a folder above it can move:
	// its path names it while it is held.
	Handle HoldFolder([[maybe_unused]] const Handle& in, const fs::path& path, const Text& name = {}, bool make = false)
	{
#if defined(_WIN32)
		if (make) {
			::CreateDirectoryW((path / name).c_str(), nullptr);
		}
		return OpenExisting(path / name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE);
#else
		if (name.empty()) {
			return Handle(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
		}
		if (make) {
			::mkdirat(in.Get(), name.c_str(), 0777);
		}
		return Handle(::openat(in.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
#endif
	}

	// The file at `name` in the held folder now, if there is one.
	std::optional<FileIdentity> IdentityIn([[maybe_unused]] const Handle& folder, [[maybe_unused]] const fs::path& path, const Text& name)
	{
#if defined(_WIN32)
		const auto file = OpenExisting(path / name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_OPEN_REPARSE_POINT);
		return file ? std::optional(IdentityOfOpen(file)) : std::nullopt;
#else
		struct stat status{};
		if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
			return std::nullopt;
		}
		return FileIdentity{ { status.st_dev, status.st_ino }, {}, !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) };
#endif
	}
}

FileIdentity platform::IdentityOf(const fs::path& path, std::error_code& error)
{
	Resolution r;
	error = Resolve(path, r);
	return error ? FileIdentity{} : ::IdentityOf(r);
}

struct platform::OutputPlace::Held
{
	std::optional<OutputRefusal> refusal;
	FileIdentity identity;
	OutputWay way = OutputWay::Replaced;
	fs::path through;  // a target written through as it is
	// The folder held and its path: the one the file lands in, or, while
	// `toMake` names folders below it still to be made, the nearest that exists.
	std::mutex lock;
	Handle folder;
	fs::path folderPath;
	std::vector<Text> toMake;
	Text leaf;

	// The folder the file lands in, made where the place makes its folders.
	std::error_code Descend()
	{
		const std::lock_guard guard(lock);
		for (; !toMake.empty(); toMake.erase(toMake.begin())) {
			auto child = HoldFolder(folder, folderPath, toMake.front(), way != OutputWay::Replaced);
			if (!child) {
				return LastError();
			}
			folder = std::move(child);
			folderPath /= toMake.front();
		}
		return {};
	}

	// Why it is refused, or nothing.
	std::error_code Place(const Resolution& r, fs::path& at)
	{
		identity = ::IdentityOf(r);
		if (r.missing.empty()) {
			if (r.folder) {
				return Errc(std::errc::is_a_directory);
			}
			if (const auto why = Unwritable(r.existing, false)) {
				return why;
			}
			if (!r.regular) {
				through = r.existing;
#if !defined(_WIN32)
				// Another writer would wait on a pipe that no one reads.
				if (way == OutputWay::InPlaceInNewFolders && !Handle(::open(through.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))) {
					return LastError();
				}
#endif
				return {};
			}
			folderPath = r.existing.parent_path();
			leaf = r.existing.filename().native();
			if (way == OutputWay::InPlaceInNewFolders) {
				return {};
			}
		} else {
			folderPath = r.existing;
			leaf = r.missing.back();
			toMake.assign(r.missing.begin(), r.missing.end() - 1);
			if (way == OutputWay::Replaced && !toMake.empty()) {
				return Errc(std::errc::no_such_file_or_directory);
			}
		}
		if (const auto why = Unwritable(folderPath, true)) {
			at = folderPath;
			return why;
		}
		if (r.missing.empty() && ForeignInStickyFolder(r.existing, folderPath)) {
			return Errc(std::errc::permission_denied);
		}
		folder = HoldFolder({}, folderPath);
		at = folder ? fs::path() : folderPath;
		return folder ? std::error_code() : LastError();
	}
};

platform::OutputPlace::OutputPlace(const fs::path& path, OutputWay way) :
	held_(std::make_shared<Held>())
{
	held_->way = way;
	Resolution r;
	fs::path folder;
	if (auto why = Resolve(path, r); why || (why = held_->Place(r, folder))) {
		held_->refusal = OutputRefusal{ folder.empty() ? path : folder, !folder.empty(), why };
	}
}

platform::OutputPlace::~OutputPlace() = default;
platform::OutputPlace::OutputPlace(OutputPlace&&) noexcept = default;
platform::OutputPlace& platform::OutputPlace::operator=(OutputPlace&&) noexcept = default;

const std::optional<platform::OutputRefusal>& platform::OutputPlace::Refusal() const
{
	return held_->refusal;
}

const FileIdentity& platform::OutputPlace::Identity() const
{
	return held_->identity;
}

FileIdentity platform::OutputPlace::IdentityNow() const
{
	auto& h = *held_;
	const std::lock_guard guard(h.lock);
	if (!h.folder) {
		return h.identity;
	}
	// Down the folders still to be made, where they have come to be.
	Handle child;
	auto path = h.folderPath;
	for (const auto& name : h.toMake) {
		if (!(child = HoldFolder(child ? child : h.folder, path, name))) {
			return h.identity;
		}
		path /= name;
	}
	return IdentityIn(child ? child : h.folder, path, h.leaf).value_or(h.identity);
}

namespace
{
	// .<name>.<random hex><suffix>, the name cut so that the new name stays
	// within a name's length whatever the target's.
	Text Beside(const Text& name, std::uint64_t n, std::string_view suffix)
	{
		std::size_t keep = std::min<std::size_t>(name.size(), 64);
#if defined(_WIN32)
		while (keep > 0 && keep < name.size() && name[keep] >= 0xDC00 && name[keep] <= 0xDFFF) {
#else
		while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
#endif
			--keep;
		}
		Text leaf(1, Char('.'));
		leaf.append(name, 0, keep).append(1, Char('.'));
		for (int shift = 60; shift >= 0; shift -= 4) {
			leaf += static_cast<Char>("0123456789abcdef"[(n >> shift) & 0xF]);
		}
		return leaf + Text(suffix.begin(), suffix.end());
	}

	// The new files not in place, for an interrupt, which waits on the lock
	// held while a file is made, placed or removed.
	std::recursive_mutex g_lock;
	std::vector<platform::OutputFile::State*> g_open;
	// Set by the commit after which the process ends: an interrupt then only tells.
	bool g_lastCommit = false;
	std::atomic<int> g_interrupted{ 0 };
	// Whether a pipe whose reader went away ends the process (SIGPIPE not ignored).
	std::atomic<bool> g_pipeEnds{ false };

#if !defined(_WIN32)
	// The new files removed, the process ends as the signal ends it.
	[[noreturn]] void EndAs(int signal)
	{
		platform::RemoveOutputFiles();
		std::signal(signal, SIG_DFL);
		sigset_t one;
		sigemptyset(&one);
		sigaddset(&one, signal);
		::raise(signal);
		::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
		std::_Exit(128 + signal);
	}
#endif
}

struct platform::OutputFile::State
{
	// Written: the new file waits beside the target; Replaced: it is there,
	// what stood there kept beside it; Created: it is there, where nothing stood.
	enum class Step
	{
		Written,
		Replaced,
		Created,
		Done
	} step = Step::Done;
	std::shared_ptr<OutputPlace::Held> place;
	Handle file;
	Text temporary;
	Text kept;
	bool keptAside = false;  // a kept file that could not be put back
	bool finished = false;
	std::error_code error;
	std::vector<std::string> leftBehind;

	[[nodiscard]] const Handle& Folder() const { return place->folder; }
	[[nodiscard]] fs::path In(const Text& name) const { return place->folderPath / name; }

	bool Fail(std::error_code why)
	{
		error = why;
		Discard();
		return false;
	}

	// Removes a file of the write; one that cannot go is told.
	void Remove(const Text& name) noexcept
	{
#if defined(_WIN32)
		if (!::DeleteFileW(In(name).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
#else
		if (::unlinkat(Folder().Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
#endif
			try {
				leftBehind.push_back(In(name).string() + ": " + LastError().message());
			} catch (...) {
			}
		}
	}

	// The write stops: the new file goes, a target written through stays.
	void Discard() noexcept
	{
		const std::lock_guard guard(g_lock);
		file.Close();
		if (step == Step::Written) {
			Remove(temporary);
			step = Step::Done;
		}
		std::erase(g_open, this);
	}

	void Open()
	{
		if (!place->through.empty()) {
#if defined(_WIN32)
			file = Handle(::CreateFileW(place->through.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
			// A pipe no one reads is refused at once, not waited on.
			file = Handle(::open(place->through.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
			if (file) {
				::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
			}
#endif
			error = file ? std::error_code() : LastError();
			return;
		}
		if ((error = place->Descend())) {
			return;
		}
		thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
		for (int attempt = 0; attempt < 100; ++attempt) {
			const auto n = random();
			const std::lock_guard guard(g_lock);
			temporary = Beside(place->leaf, n, ".tmp");
			kept = Beside(place->leaf, n, ".old");
#if defined(_WIN32)
			// Shared for deletion: an interrupt's removal must not wait for its close.
			file = Handle(::CreateFileW(In(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
			const bool taken = !file && (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS);
#else
			// No more bits than the replaced file's, so no one it kept out opens
			// the new text; a new file gets a plain create's.
			struct stat stood{};
			const bool replaces = ::fstatat(Folder().Get(), place->leaf.c_str(), &stood, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(stood.st_mode);
			file = Handle(::openat(Folder().Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? stood.st_mode & 0777 : 0666));
			const bool taken = !file && errno == EEXIST;
#endif
			if (file) {
				step = Step::Written;
				g_open.push_back(this);
				return;
			}
			if (!taken) {
				error = LastError();
				return;
			}
		}
		error = Errc(std::errc::file_exists);
	}

	// Owner (where the run may), group, bits, ACL and attributes of the file at
	// the target, read through its descriptor, carried over as `sed -i` does;
	// where they cannot be, it is not replaced.
	std::error_code CarryOver() noexcept
	{
#if !defined(_WIN32)
		struct stat status{};
		if (::fstatat(Folder().Get(), place->leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
			return {};
		}
		const Handle old(::openat(Folder().Get(), place->leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
		const auto from = In(place->leaf);
		const auto to = In(temporary);
		if (!old || ::fstat(old.Get(), &status) != 0 ||
			(::fchown(file.Get(), status.st_uid, status.st_gid) != 0 && ::fchown(file.Get(), static_cast<uid_t>(-1), status.st_gid) != 0) ||
			::perm_copy_fd(from.c_str(), old.Get(), to.c_str(), file.Get(), nullptr) != 0 ||
			::attr_copy_fd(from.c_str(), old.Get(), to.c_str(), file.Get(), nullptr, nullptr) != 0) {
			return LastError();
		}
#endif
		return {};
	}

	// Keeps the file at the target beside it, a link or on a file system
	// without links a copy, until the commit ends; nothing when none is there.
	std::error_code Keep(bool& isKept) noexcept
	{
		const auto target = In(place->leaf);
		std::error_code why;
#if defined(_WIN32)
		isKept = ::CreateHardLinkW(In(kept).c_str(), target.c_str(), nullptr) != 0;
		const DWORD code = ::GetLastError();
		if (isKept || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
			return {};
		}
#else
		isKept = ::linkat(Folder().Get(), place->leaf.c_str(), Folder().Get(), kept.c_str(), 0) == 0;
		if (isKept || errno == ENOENT || errno == EEXIST) {
			return isKept || errno == ENOENT ? std::error_code() : LastError();
		}
#endif
		isKept = fs::copy_file(target, In(kept), fs::copy_options::none, why);
		return why;
	}

	std::error_code Rename(const Text& from, const Text& to) noexcept
	{
#if !defined(_WIN32)
		if (const int seam = &TarnwickCommitRenameSeam ? TarnwickCommitRenameSeam() : 0) {
			return { seam, std::generic_category() };
		}
#endif
#if defined(_WIN32)
		const bool renamed = ::MoveFileExW(In(from).c_str(), In(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
		const bool renamed = ::renameat(Folder().Get(), from.c_str(), Folder().Get(), to.c_str()) == 0;
#endif
		return renamed ? std::error_code() : LastError();
	}

	// Ends a placed file's commit, or puts it back (a later file failed): a
	// kept file that cannot go back stays under its name, never lost.
	void End(bool putBack) noexcept
	{
		if (putBack && step == Step::Replaced) {
			keptAside = bool(Rename(kept, place->leaf));
		} else if (step == Step::Replaced || putBack) {
			Remove(step == Step::Replaced ? kept : place->leaf);
		}
		error = putBack ? Errc(std::errc::operation_canceled) : error;
		step = Step::Done;
		std::erase(g_open, this);
	}
};

platform::OutputFile::OutputFile(const OutputPlace& place) :
	state_(std::make_unique<State>())
{
	state_->place = place.held_;
	if (state_->place->refusal) {
		state_->error = state_->place->refusal->why;
	} else {
		state_->Open();
	}
}

platform::OutputFile::OutputFile(const fs::path& path) :
	OutputFile(OutputPlace(path, OutputWay::ReplacedInNewFolders))
{
}

platform::OutputFile::~OutputFile()
{
	state_->Discard();
}

bool platform::OutputFile::Write(const void* data, std::size_t size)
{
	auto& s = *state_;
	if (s.error || s.finished) {
		return !s.error && s.Fail(Errc(std::errc::bad_file_descriptor));
	}
	for (const auto* at = static_cast<const char*>(data); size > 0;) {
		const std::size_t part = std::min<std::size_t>(size, 1 << 30);
#if defined(_WIN32)
		DWORD n = 0;
		if (!::WriteFile(s.file.Get(), at, static_cast<DWORD>(part), &n, nullptr)) {
			return s.Fail(LastError());
		}
#else
		const auto n = ::write(s.file.Get(), at, part);
		if (n < 0 && errno == EINTR) {
			continue;
		}
		if (n < 0 && errno == EPIPE && g_pipeEnds) {
			// The reader of a pipe written through went away.
			EndAs(SIGPIPE);
		}
		if (n < 0) {
			return s.Fail(LastError());
		}
#endif
		if (n == 0) {
			return s.Fail(Errc(std::errc::io_error));
		}
		at += n;
		size -= static_cast<std::size_t>(n);
	}
	return true;
}

bool platform::OutputFile::Finish()
{
	auto& s = *state_;
	if (s.error || s.finished) {
		return !s.error;
	}
	// A new file reaches the device, with what the replaced one had, before
	// it replaces anything.
#if defined(_WIN32)
	const bool flushed = s.step != State::Step::Written || ::FlushFileBuffers(s.file.Get()) != 0;
	// A file another program holds open without sharing its deletion cannot
	// be replaced: found before any file of a commit takes its place.
	const bool free = s.step != State::Step::Written || OpenExisting(s.In(s.place->leaf), DELETE) || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
	                  ::GetLastError() == ERROR_PATH_NOT_FOUND;
	if (!flushed || !free) {
		return s.Fail(LastError());
	}
#else
	if (s.step == State::Step::Written && ::fsync(s.file.Get()) != 0) {
		return s.Fail(LastError());
	}
#endif
	if (const auto why = s.step == State::Step::Written ? s.CarryOver() : std::error_code()) {
		return s.Fail(why);
	}
	if (!s.file.Close()) {
		return s.Fail(LastError());
	}
	s.finished = true;
	return true;
}

const std::error_code& platform::OutputFile::Error() const noexcept
{
	return state_->error;
}

fs::path platform::OutputFile::KeptAside() const
{
	return state_->keptAside ? state_->In(state_->kept) : fs::path();
}

const std::vector<std::string>& platform::OutputFile::LeftBehind() const
{
	return state_->leftBehind;
}

platform::OutputFile* platform::OutputFile::CommitAll(std::span<OutputFile* const> given, bool last) noexcept
{
	// A file given twice is one file.
	std::vector<OutputFile*> files;
	for (auto* file : given) {
		if (file && std::find(files.begin(), files.end(), file) == files.end()) {
			files.push_back(file);
			if (!file->Finish()) {
				return file;
			}
		}
	}
	// An interrupt waits until every file is in place or back.
	const std::lock_guard guard(g_lock);
	g_lastCommit = g_lastCommit || last;
	OutputFile* failed = nullptr;
	std::vector<State*> placed;
	for (auto* file : files) {
		auto& s = *file->state_;
		// A target written through, or a file placed by an earlier commit,
		// has nothing to place or to put back.
		if (s.step != State::Step::Written) {
			continue;
		}
		bool isKept = false;
		auto why = s.Keep(isKept);
		if (!why && !(why = s.Rename(s.temporary, s.place->leaf))) {
			s.step = isKept ? State::Step::Replaced : State::Step::Created;
			placed.push_back(&s);
			continue;
		}
		if (isKept) {
			s.Remove(s.kept);
		}
		s.error = why;
		failed = file;
		break;
	}
	// Back in the reverse order: a file that two outputs reach gets the text
	// that stood before the first of them.
	for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
		(*it)->End(failed != nullptr);
	}
	if (failed) {
		failed->state_->Discard();
	}
	return failed;
}

int platform::InterruptedDuringLastCommit() noexcept
{
#if !defined(_WIN32)
	// One sent while the commit ran may wait still for its thread to take it.
	sigset_t pending;
	if (g_interrupted == 0 && ::sigpending(&pending) == 0) {
		for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT }) {
			g_interrupted = g_interrupted != 0 ? g_interrupted.load() : sigismember(&pending, signal) == 1 ? signal : 0;
		}
	}
#endif
	return g_interrupted.load();
}

void platform::RemoveOutputFiles() noexcept
{
	const std::lock_guard guard(g_lock);
	for (auto* state : g_open) {
		state->Remove(state->temporary);
	}
	g_open.clear();
}

#if defined(_WIN32)
namespace
{
	BOOL WINAPI OnConsoleEvent(DWORD event)
	{
		g_interrupted = static_cast<int>(event) + 1;
		const std::lock_guard guard(g_lock);
		if (g_lastCommit) {
			return TRUE;
		}
		platform::RemoveOutputFiles();
		// The default handler ends the process.
		return FALSE;
	}
}

void platform::RemoveOutputFilesOnInterrupt()
{
	::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
void platform::RemoveOutputFilesOnInterrupt()
{
	sigset_t interrupts;
	sigset_t held;
	sigemptyset(&interrupts);
	sigemptyset(&held);
	for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE }) {
		struct sigaction old{};
		if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
			// SIGPIPE held: Write ends the process on EPIPE.
			sigaddset(signal == SIGPIPE ? &held : &interrupts, signal);
			g_pipeEnds = g_pipeEnds || signal == SIGPIPE;
		}
	}
	sigorset(&held, &held, &interrupts);
	// Held off every thread started after this one, and taken by one of their
	// own as plain code, which may wait for a file being made or placed.
	::pthread_sigmask(SIG_BLOCK, &held, nullptr);
	std::thread([interrupts] {
		for (int signal = 0;; signal = 0) {
			if (::sigwait(&interrupts, &signal) != 0) {
				continue;
			}
			// Told before the wait: a commit under way ends before the lock is free.
			g_interrupted = signal;
			const std::lock_guard guard(g_lock);
			if (!g_lastCommit) {
				EndAs(signal);
			}
		}
	}).detach();
}
#endif
