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

namespace fs = std::filesystem;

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
		Handle& operator=(Handle&& other) noexcept
		{
			Close();
			native_ = std::exchange(other.native_, kNone);
			return *this;
		}
		[[nodiscard]] Native Get() const { return native_; }
		explicit operator bool() const { return native_ != kNone; }
		bool Close() noexcept
		{
			if (native_ == kNone) {
				return true;
			}
#if defined(_WIN32)
			const bool closed = ::CloseHandle(std::exchange(native_, kNone)) != 0;
#else
			const bool closed = ::close(std::exchange(native_, kNone)) == 0;
#endif
			return closed;
		}

	private:
		Native native_ = kNone;
	};

	// Names not there yet are compared in upper case: Windows through the
	// system's table of letters (é as É), elsewhere the ASCII letters.
	Text InUpperCase(Text name)
	{
#if defined(_WIN32)
		Text upper(name.size(), L'\0');
		const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()), upper.data(),
			static_cast<int>(upper.size()), nullptr, nullptr, 0);
		if (size > 0) {
			upper.resize(static_cast<std::size_t>(size));
			return upper;
		}
#else
		for (auto& c : name) {
			if (c >= 'a' && c <= 'z') {
				c = static_cast<char>(c - 'a' + 'A');
			}
		}
#endif
		return name;
	}

	// What a path leads to: the longest start of it that exists, links
	// followed, and the names below that do not exist yet.
	struct Resolution
	{
		fs::path existing;
		std::vector<Text> missing;
		platform::FileId id;  // of `existing`
		bool regular = false;
		bool folder = false;
	};

#if defined(_WIN32)
	platform::FileId IdOf(HANDLE handle, bool& regular, bool& folder)
	{
		BY_HANDLE_FILE_INFORMATION info{};
		if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
			return {};
		}
		folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
		regular = !folder;
		return { info.dwVolumeSerialNumber, (std::uint64_t{ info.nFileIndexHigh } << 32) | info.nFileIndexLow };
	}

	fs::path FinalPath(HANDLE handle)
	{
		std::wstring final(32768, L'\0');
		const DWORD size = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
		final.resize(size > 0 && size < 32768 ? size : 0);
		return final;
	}

	Handle OpenExisting(const fs::path& path, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
	{
		return Handle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
	}

	std::error_code Resolve(const fs::path& path, Resolution& r)
	{
		std::error_code error;
		auto at = fs::absolute(path, error).lexically_normal();
		if (error) {
			return error;
		}
		// Windows follows the links of a path that exists; a link that names
		// nothing is replaced by the file.
		for (;; at = at.parent_path()) {
			if (const auto handle = OpenExisting(at, FILE_READ_ATTRIBUTES)) {
				r.id = IdOf(handle.Get(), r.regular, r.folder);
				r.existing = r.regular || r.folder ? FinalPath(handle.Get()) : at;
				if (r.existing.empty()) {
					r.existing = at;
				}
				return {};
			}
			const DWORD code = ::GetLastError();
			if ((code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) || at == at.parent_path()) {
				return LastError();
			}
			r.missing.insert(r.missing.begin(), at.filename().native());
		}
	}
#else
	std::error_code Resolve(const fs::path& path, Resolution& r)
	{
		struct stat status{};
		if (::stat(path.c_str(), &status) == 0) {
			r.regular = S_ISREG(status.st_mode);
			r.folder = S_ISDIR(status.st_mode);
			r.existing = path;
			if (r.regular || r.folder) {
				char* real = ::realpath(path.c_str(), nullptr);
				if (!real) {
					return LastError();
				}
				r.existing = real;
				std::free(real);
			}
			r.id = { status.st_dev, status.st_ino };
			return {};
		}
		if (errno != ENOENT) {
			return LastError();
		}
		// Something on the way does not exist: followed a name at a time, as
		// the system follows it, links that name nothing yet included.
		std::error_code error;
		const auto absolute = fs::absolute(path, error);
		std::vector<Text> todo;  // the names still to follow, the next last
		auto follow = [&todo](const fs::path& p) {
			std::vector<Text> names;
			for (const auto& name : p.relative_path()) {
				names.push_back(name.native());
			}
			todo.insert(todo.end(), names.rbegin(), names.rend());
		};
		follow(absolute);
		fs::path done = "/";
		for (int links = 0; !todo.empty();) {
			const Text name = std::move(todo.back());
			todo.pop_back();
			if (name.empty() || name == ".") {
				continue;
			}
			if (name == "..") {
				// `done` holds no link: its parent is the path's.
				done = done.parent_path();
				continue;
			}
			const auto next = done / name;
			if (::lstat(next.c_str(), &status) != 0) {
				if (errno != ENOENT) {
					return LastError();
				}
				todo.push_back(name);
				for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
					if (*it == "..") {
						if (r.missing.empty()) {
							return Errc(std::errc::no_such_file_or_directory);
						}
						r.missing.pop_back();
					} else if (!it->empty() && *it != ".") {
						r.missing.push_back(*it);
					}
				}
				break;
			}
			if (S_ISLNK(status.st_mode)) {
				if (++links > 40) {
					return Errc(std::errc::too_many_symbolic_link_levels);
				}
				const auto target = fs::read_symlink(next, error);
				if (error) {
					return error;
				}
				if (target.is_absolute()) {
					done = "/";
				}
				follow(target);
				continue;
			}
			if (!S_ISDIR(status.st_mode)) {
				return Errc(std::errc::not_a_directory);
			}
			done = next;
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

	platform::FileIdentity IdentityOf(const Resolution& r)
	{
		platform::FileIdentity identity{ r.id, {}, r.missing.empty() && !r.regular && !r.folder };
		for (const auto& name : r.missing) {
			if (!identity.below.empty()) {
				identity.below += Char('/');
			}
			identity.below += InUpperCase(name);
		}
		return identity;
	}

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
		return Errc(std::errc::permission_denied);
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

	// A folder held open: on POSIX the new file is made and renamed in it by
	// its descriptor. On Windows it is held without delete sharing, so that
	// neither it nor a folder above it can be renamed or removed while held:
	// its path names it until it is closed.
	Handle HoldFolder(const fs::path& folder)
	{
#if defined(_WIN32)
		return OpenExisting(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE);
#else
		return Handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
	}

	// The held folder's child folder `name`, made first when `make`.
	Handle ChildFolder([[maybe_unused]] const Handle& folder, [[maybe_unused]] const fs::path& folderPath, const Text& name, bool make)
	{
#if defined(_WIN32)
		const auto child = folderPath / name;
		if (make) {
			::CreateDirectoryW(child.c_str(), nullptr);
		}
		return HoldFolder(child);
#else
		if (make) {
			::mkdirat(folder.Get(), name.c_str(), 0777);
		}
		// A link put there meanwhile is not followed.
		return Handle(::openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
#endif
	}

	// The file at `name` in the held folder now: its identity, if it exists.
	std::optional<platform::FileIdentity> IdentityIn([[maybe_unused]] const Handle& folder, [[maybe_unused]] const fs::path& folderPath, const Text& name)
	{
#if defined(_WIN32)
		const Handle file(::CreateFileW((folderPath / name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
		if (!file) {
			return std::nullopt;
		}
		bool regular = false;
		bool isFolder = false;
		const auto id = IdOf(file.Get(), regular, isFolder);
		return platform::FileIdentity{ id, {}, !regular && !isFolder };
#else
		struct stat status{};
		if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
			return std::nullopt;
		}
		return platform::FileIdentity{ { status.st_dev, status.st_ino }, {}, !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) };
#endif
	}
}

platform::FileIdentity platform::IdentityOf(const fs::path& path, std::error_code& error)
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
	// `toMake` names the folders below it still to be made, the nearest one
	// that exists.
	std::mutex lock;
	Handle folder;
	fs::path folderPath;
	std::vector<Text> toMake;
	Text leaf;
	fs::path target;  // for messages and the Windows calls

	// The folder the file lands in, made where the place makes its folders.
	std::error_code Descend()
	{
		std::lock_guard guard(lock);
		for (; !toMake.empty(); toMake.erase(toMake.begin())) {
			auto child = ChildFolder(folder, folderPath, toMake.front(), way != OutputWay::Replaced);
			if (!child) {
				return LastError();
			}
			folder = std::move(child);
			folderPath /= toMake.front();
		}
		return {};
	}
};

platform::OutputPlace::OutputPlace(const fs::path& path, OutputWay way) :
	held_(std::make_shared<Held>())
{
	auto& h = *held_;
	h.way = way;
	h.target = path;
	auto refuse = [&h, &path](std::error_code why, const fs::path& at = {}) {
		h.refusal = OutputRefusal{ at.empty() ? path : at, !at.empty(), why };
	};
	Resolution r;
	if (const auto error = Resolve(path, r)) {
		{
			refuse(error);
			return;
		}
	}
	h.identity = ::IdentityOf(r);
	if (r.missing.empty()) {
		if (r.folder) {
			{
			refuse(Errc(std::errc::is_a_directory));
			return;
		}
		}
		if (const auto why = Writable(r.existing, false)) {
			{
			refuse(why);
			return;
		}
		}
		if (!r.regular) {
			h.through = r.existing;
#if !defined(_WIN32)
			// Another writer would wait on a pipe that no one reads: refused now.
			if (way == OutputWay::InPlaceInNewFolders) {
				if (const Handle probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)); !probe) {
					refuse(LastError());
				}
			}
#endif
			return;
		}
		h.folderPath = r.existing.parent_path();
		h.leaf = r.existing.filename().native();
		h.target = r.existing;
	} else {
		h.folderPath = r.existing;
		h.leaf = r.missing.back();
		h.toMake.assign(r.missing.begin(), r.missing.end() - 1);
		h.target = r.existing;
		for (const auto& name : r.missing) {
			h.target /= name;
		}
		if (way == OutputWay::Replaced && !h.toMake.empty()) {
			{
			refuse(Errc(std::errc::no_such_file_or_directory));
			return;
		}
		}
	}
	if (way == OutputWay::InPlaceInNewFolders && r.missing.empty()) {
		return;
	}
	if (const auto why = Writable(h.folderPath, true)) {
		{
			refuse(why, h.folderPath);
			return;
		}
	}
	if (r.missing.empty() && ForeignInStickyFolder(r.existing, h.folderPath)) {
		{
			refuse(Errc(std::errc::permission_denied));
			return;
		}
	}
	h.folder = HoldFolder(h.folderPath);
	if (!h.folder) {
		refuse(LastError(), h.folderPath);
	}
}

platform::OutputPlace::~OutputPlace() = default;
platform::OutputPlace::OutputPlace(OutputPlace&&) noexcept = default;
platform::OutputPlace& platform::OutputPlace::operator=(OutputPlace&&) noexcept = default;

const std::optional<platform::OutputRefusal>& platform::OutputPlace::Refusal() const
{
	return held_->refusal;
}

const platform::FileIdentity& platform::OutputPlace::Identity() const
{
	return held_->identity;
}

platform::FileIdentity platform::OutputPlace::Folder() const
{
	auto folder = held_->identity;
	if (folder.Exists()) {
		std::error_code ignored;
		return platform::IdentityOf(held_->folderPath, ignored);
	}
	const auto slash = folder.below.rfind(Char('/'));
	folder.below.resize(slash == Text::npos ? 0 : slash);
	return folder;
}

platform::FileIdentity platform::OutputPlace::IdentityNow() const
{
	auto& h = *held_;
	std::lock_guard guard(h.lock);
	if (!h.folder) {
		return h.identity;
	}
	// Down the folders still to be made, where they have come to be.
	const Handle* folder = &h.folder;
	Handle child;
	auto path = h.folderPath;
	for (const auto& name : h.toMake) {
		child = ChildFolder(*folder, path, name, false);
		if (!child) {
			return h.identity;
		}
		folder = &child;
		path /= name;
	}
	return IdentityIn(*folder, path, h.leaf).value_or(h.identity);
}

namespace
{
	std::uint64_t RandomName() noexcept
	{
		thread_local std::mt19937_64 random(
			std::random_device{}() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
		return random();
	}

	bool IsContinuation(Char c)
	{
#if defined(_WIN32)
		return c >= 0xDC00 && c <= 0xDFFF;
#else
		return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
#endif
	}

	// .<name>.<n in hex><suffix>, the name cut so that the new name stays
	// within a name's length whatever the target's.
	Text Beside(const Text& name, std::uint64_t n, std::string_view suffix)
	{
		std::size_t keep = std::min<std::size_t>(name.size(), 64);
		while (keep > 0 && keep < name.size() && IsContinuation(name[keep])) {
			--keep;
		}
		Text leaf(1, Char('.'));
		leaf.append(name, 0, keep);
		leaf += Char('.');
		for (int shift = 60; shift >= 0; shift -= 4) {
			leaf += static_cast<Char>("0123456789abcdef"[(n >> shift) & 0xF]);
		}
		for (const char c : suffix) {
			leaf += static_cast<Char>(c);
		}
		return leaf;
	}
}

struct platform::OutputFile::State
{
	// Written: the new file waits beside the target. Replaced: it is at the
	// target, the file that stood there linked beside it (`kept`). Created:
	// it is at the target, where nothing stood. Done: nothing is left to undo.
	enum class Step
	{
		Written,
		Replaced,
		Created,
		Done
	};

	std::shared_ptr<OutputPlace::Held> place;
	Step step = Step::Done;
	Handle file;
	Text temporary;
	Text kept;
	bool keptAside = false;  // a kept file that could not be put back
	bool finished = false;
	std::error_code error;
	std::vector<std::string> leftBehind;

	[[nodiscard]] const Handle& Folder() const { return place->folder; }
	[[nodiscard]] fs::path In(const Text& name) const { return place->folderPath / name; }

	bool Fail(std::error_code why);
	void Discard() noexcept;
	void Remove(const Text& name) noexcept;
	void Open();
	std::error_code CarryOver() noexcept;
	std::error_code Keep(bool& kept) noexcept;
	std::error_code Rename(const Text& from, const Text& to) noexcept;
	void PutBack() noexcept;
};

namespace
{
	// The new files not yet in place, for an interrupt. The lock is held while
	// a file is made, placed or removed, so that an interrupt waits for that
	// to end and then finds each file either in place or to be removed.
	std::recursive_mutex g_lock;
	std::vector<platform::OutputFile::State*> g_open;
	// Set by the commit after which the process ends: an interrupt then only
	// tells that it came.
	bool g_lastCommit = false;
	std::atomic<int> g_interrupted{ 0 };
#if !defined(_WIN32)
	// Whether SIGPIPE is ours to end the process with (not ignored at the start).
	std::atomic<bool> g_pipeEnds{ false };
#endif

	// Under the lock.
	void RemoveOpen() noexcept
	{
		for (auto* state : g_open) {
			state->Remove(state->temporary);
		}
		g_open.clear();
	}
}

bool platform::OutputFile::State::Fail(std::error_code why)
{
	error = why;
	Discard();
	return false;
}

void platform::OutputFile::State::Remove(const Text& name) noexcept
{
#if defined(_WIN32)
	const bool removed = ::DeleteFileW(In(name).c_str()) != 0 || ::GetLastError() == ERROR_FILE_NOT_FOUND;
#else
	const bool removed = ::unlinkat(Folder().Get(), name.c_str(), 0) == 0 || errno == ENOENT;
#endif
	if (!removed) {
		try {
			leftBehind.push_back(In(name).string() + ": " + LastError().message());
		} catch (...) {
		}
	}
}

// The write stops: the new file goes, a target written through stays.
void platform::OutputFile::State::Discard() noexcept
{
	const std::lock_guard guard(g_lock);
	file.Close();
	if (step == Step::Written) {
		Remove(temporary);
		step = Step::Done;
	}
	std::erase(g_open, this);
}

void platform::OutputFile::State::Open()
{
	const auto& h = *place;
	if (!h.through.empty()) {
#if defined(_WIN32)
		file = Handle(::CreateFileW(h.through.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
		// A pipe no one reads is refused at once, not waited on.
		file = Handle(::open(h.through.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
		if (file) {
			::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
		}
#endif
		if (!file) {
			error = LastError();
		}
		return;
	}
	if ((error = place->Descend())) {
		return;
	}
#if !defined(_WIN32)
	// Made with no more than the replaced file's bits, so that no one opens
	// the new text whom that file kept out; a new file gets those of a plain
	// create, less the umask.
	struct stat stood{};
	const bool replaces = ::fstatat(Folder().Get(), h.leaf.c_str(), &stood, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(stood.st_mode);
	const mode_t mode = replaces ? stood.st_mode & 0777 : 0666;
#endif
	for (int attempt = 0; attempt < 100; ++attempt) {
		const auto n = RandomName();
		const std::lock_guard guard(g_lock);
		temporary = Beside(h.leaf, n, ".tmp");
		kept = Beside(h.leaf, n, ".old");
#if defined(_WIN32)
		// Shared for deletion: an interrupt's removal must not wait for its close.
		file = Handle(::CreateFileW(In(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
		const bool taken = !file && (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS);
#else
		file = Handle(::openat(Folder().Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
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

// What the file at the target had, carried over to the new file as `sed -i`
// does: owner (where the run may set it), group, permission bits, ACL and
// other extended attributes. Where they cannot be, it is not replaced.
std::error_code platform::OutputFile::State::CarryOver() noexcept
{
#if defined(_WIN32)
	return {};
#else
	struct stat status{};
	if (::fstatat(Folder().Get(), place->leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
		return {};
	}
	// Read through its descriptor: the file at the target, not a path that
	// may lead elsewhere by now.
	const Handle old(::openat(Folder().Get(), place->leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!old || ::fstat(old.Get(), &status) != 0) {
		return LastError();
	}
	if (::fchown(file.Get(), status.st_uid, status.st_gid) != 0 && ::fchown(file.Get(), static_cast<uid_t>(-1), status.st_gid) != 0) {
		return LastError();
	}
	const auto from = In(place->leaf);
	const auto to = In(temporary);
	if (::perm_copy_fd(from.c_str(), old.Get(), to.c_str(), file.Get(), nullptr) != 0 ||
		::attr_copy_fd(from.c_str(), old.Get(), to.c_str(), file.Get(), nullptr, nullptr) != 0) {
		return LastError();
	}
	return {};
#endif
}

// Keeps the file at the target beside it, a link or else a copy, until the
// commit ends; nothing when no file is there.
std::error_code platform::OutputFile::State::Keep(bool& isKept) noexcept
{
	isKept = false;
#if defined(_WIN32)
	const auto target = In(place->leaf);
	if (!::CreateHardLinkW(In(kept).c_str(), target.c_str(), nullptr)) {
		const DWORD code = ::GetLastError();
		if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
			return {};
		}
		// A file system without links.
		if (!::CopyFileW(target.c_str(), In(kept).c_str(), TRUE)) {
			return LastError();
		}
	}
#else
	if (::linkat(Folder().Get(), place->leaf.c_str(), Folder().Get(), kept.c_str(), 0) != 0) {
		if (errno == ENOENT) {
			return {};
		}
		if (errno == EEXIST) {
			return LastError();
		}
		// A file system without links: a copy.
		const Handle from(::openat(Folder().Get(), place->leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
		const Handle to(from ? ::openat(Folder().Get(), kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1);
		if (!to) {
			return LastError();
		}
		isKept = true;
		char buffer[1 << 14];
		for (ssize_t n; (n = ::read(from.Get(), buffer, sizeof buffer)) != 0;) {
			if (n < 0 || ::write(to.Get(), buffer, static_cast<std::size_t>(n)) != n) {
				return n < 0 ? LastError() : Errc(std::errc::io_error);
			}
		}
	}
#endif
	isKept = true;
	return {};
}

std::error_code platform::OutputFile::State::Rename(const Text& from, const Text& to) noexcept
{
#if defined(_WIN32)
	const bool renamed = ::MoveFileExW(In(from).c_str(), In(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
	const bool renamed = ::renameat(Folder().Get(), from.c_str(), Folder().Get(), to.c_str()) == 0;
#endif
	return renamed ? std::error_code() : LastError();
}

// A later file of the commit failed: what stood at the target goes back, a
// target that did not exist is removed again. A kept file that cannot go
// back stays under its name: it is never lost.
void platform::OutputFile::State::PutBack() noexcept
{
	if (step == Step::Replaced) {
		keptAside = bool(Rename(kept, place->leaf));
	} else if (step == Step::Created) {
		Remove(place->leaf);
	}
	step = Step::Done;
	error = Errc(std::errc::operation_canceled);
}

platform::OutputFile::OutputFile(const OutputPlace& place) :
	state_(std::make_unique<State>())
{
	auto& s = *state_;
	s.place = place.held_;
	if (s.place->refusal) {
		s.error = s.place->refusal->why;
		return;
	}
	s.Open();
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
	if (s.error) {
		return false;
	}
	if (s.finished) {
		return s.Fail(Errc(std::errc::bad_file_descriptor));
	}
	const auto* at = static_cast<const char*>(data);
	while (size > 0) {
		const std::size_t part = std::min<std::size_t>(size, 1 << 30);
#if defined(_WIN32)
		DWORD written = 0;
		if (!::WriteFile(s.file.Get(), at, static_cast<DWORD>(part), &written, nullptr)) {
			return s.Fail(LastError());
		}
		const std::size_t n = written;
#else
		const auto result = ::write(s.file.Get(), at, part);
		if (result < 0) {
			if (errno == EINTR) {
				continue;
			}
			if (errno == EPIPE && g_pipeEnds) {
				// The reader of a pipe written through went away: the
				// process ends as that signal ends it, its new files removed.
				const std::lock_guard guard(g_lock);
				RemoveOpen();
				std::signal(SIGPIPE, SIG_DFL);
				sigset_t pipe;
				sigemptyset(&pipe);
				sigaddset(&pipe, SIGPIPE);
				::raise(SIGPIPE);
				::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
			}
			return s.Fail(LastError());
		}
		const auto n = static_cast<std::size_t>(result);
#endif
		if (n == 0) {
			return s.Fail(Errc(std::errc::io_error));
		}
		at += n;
		size -= n;
	}
	return true;
}

bool platform::OutputFile::Finish()
{
	auto& s = *state_;
	if (s.error || s.finished) {
		return !s.error;
	}
	if (s.step == State::Step::Written) {
		// A new file reaches the device, with what the replaced one had,
		// before it replaces anything.
#if defined(_WIN32)
		const bool flushed = ::FlushFileBuffers(s.file.Get()) != 0;
#else
		const bool flushed = ::fsync(s.file.Get()) == 0;
#endif
		if (!flushed) {
			return s.Fail(LastError());
		}
		if (const auto why = s.CarryOver()) {
			return s.Fail(why);
		}
#if defined(_WIN32)
		// A file another program holds open without sharing its deletion cannot
		// be replaced: found before any file of a commit takes its place.
		const Handle target(::CreateFileW(s.In(s.place->leaf).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
		if (!target && ::GetLastError() != ERROR_FILE_NOT_FOUND && ::GetLastError() != ERROR_PATH_NOT_FOUND) {
			return s.Fail(LastError());
		}
#endif
	}
	if (!s.file.Close()) {
		return s.Fail(LastError());
	}
	s.finished = true;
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
	return state_->keptAside ? state_->In(state_->kept) : fs::path();
}

const std::vector<std::string>& platform::OutputFile::LeftBehind() const
{
	return state_->leftBehind;
}

platform::OutputFile* platform::OutputFile::CommitAll(std::span<OutputFile* const> given, bool last) noexcept
{
	// A file given twice is one file.
	std::vector<State*> files;
	for (auto* file : given) {
		if (file && std::find(files.begin(), files.end(), file->state_.get()) == files.end()) {
			files.push_back(file->state_.get());
		}
	}
	auto outputOf = [&given](State* state) {
		return *std::find_if(given.begin(), given.end(), [state](OutputFile* file) { return file && file->state_.get() == state; });
	};
	for (auto* s : files) {
		if (!outputOf(s)->Finish()) {
			return outputOf(s);
		}
	}
	// An interrupt waits until every file is in place or back.
	const std::lock_guard guard(g_lock);
	g_lastCommit = g_lastCommit || last;
	State* failed = nullptr;
	std::vector<State*> placed;
	for (auto* s : files) {
		if (s->step != State::Step::Written) {
			continue;
		}
		bool isKept = false;
		auto why = s->Keep(isKept);
		if (!why && !(why = s->Rename(s->temporary, s->place->leaf))) {
			s->step = isKept ? State::Step::Replaced : State::Step::Created;
			placed.push_back(s);
			continue;
		}
		if (isKept) {
			s->Remove(s->kept);
		}
		s->error = why;
		failed = s;
		break;
	}
	// Back in the reverse order: a file that two outputs reach gets the text
	// that stood before the first of them.
	for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
		if (failed) {
			(*it)->PutBack();
		} else {
			if ((*it)->step == State::Step::Replaced) {
				(*it)->Remove((*it)->kept);
			}
			(*it)->step = State::Step::Done;
		}
		std::erase(g_open, *it);
	}
	if (!failed) {
		return nullptr;
	}
	failed->Discard();
	return outputOf(failed);
}

int platform::InterruptedDuringLastCommit() noexcept
{
	return g_interrupted.load();
}

void platform::RemoveOutputFiles() noexcept
{
	const std::lock_guard guard(g_lock);
	RemoveOpen();
}

#if defined(_WIN32)
namespace
{
	BOOL WINAPI OnConsoleEvent(DWORD event)
	{
		const std::lock_guard guard(g_lock);
		if (g_lastCommit) {
			g_interrupted = static_cast<int>(event) + 1;
			return TRUE;
		}
		RemoveOpen();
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
	// Takes the interrupts, which every other thread holds off, as plain code:
	// it may wait for a file being made or placed.
	[[noreturn]] void AwaitInterrupts(sigset_t interrupts)
	{
		while (true) {
			int signal = 0;
			if (::sigwait(&interrupts, &signal) != 0) {
				continue;
			}
			const std::lock_guard guard(g_lock);
			if (g_lastCommit) {
				g_interrupted = signal;
				continue;
			}
			RemoveOpen();
			// Delivered again, now to end the process as it would have.
			std::signal(signal, SIG_DFL);
			sigset_t one;
			sigemptyset(&one);
			sigaddset(&one, signal);
			::raise(signal);
			::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
			std::_Exit(128 + signal);
		}
	}
}

void platform::RemoveOutputFilesOnInterrupt()
{
	sigset_t interrupts;
	sigset_t held;
	sigemptyset(&interrupts);
	sigemptyset(&held);
	for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE }) {
		struct sigaction old{};
		if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
			continue;
		}
		// A write to a pipe whose reader went away then fails with EPIPE,
		// and Write ends the process.
		sigaddset(signal == SIGPIPE ? &held : &interrupts, signal);
		g_pipeEnds = g_pipeEnds || signal == SIGPIPE;
	}
	sigorset(&held, &held, &interrupts);
	// Held off this thread, and so every thread started after it.
	::pthread_sigmask(SIG_BLOCK, &held, nullptr);
	std::thread(AwaitInterrupts, interrupts).detach();
}
#endif
