// Files written whole or not at all (platform/output_file.h).
#include "platform/output_file.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <fmt/format.h>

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
#	include <linux/magic.h>
#	include <poll.h>
#	include <sys/signalfd.h>
#	include <sys/stat.h>
#	include <sys/vfs.h>
#	include <unistd.h>

#	include <csignal>
#	include <cstdlib>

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

	// Held while a file of a write is made, placed or removed: an interrupt waits for it.
	std::recursive_mutex g_lock;
	void TellOnStandardError(const std::string& file, const std::string& reason)
	{
		std::fprintf(stderr, "warning: could not remove %s: %s\n", file.c_str(), reason.c_str());
	}
	void (*g_told)(const std::string&, const std::string&) = TellOnStandardError;

	// A file of a write that could not be removed.
	void TellLeftBehind(const fs::path& folder, const Text& name, const std::error_code& why) noexcept
	{
		try {
			g_told((folder / name).string(), why.message());
		} catch (...) {
		}
	}

	std::uint64_t Random()
	{
		thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
		return random();
	}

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
		const auto tail = fmt::format(".{:016x}{}", n, suffix);
		Text leaf(1, Char('.'));
		leaf.append(name, 0, keep);
		leaf.append(tail.begin(), tail.end());
		return leaf;
	}

	// A folder held open, shared by every place that lands in it or below it.
	struct HeldFolder
	{
		HeldFolder(Handle held, fs::path at) : handle(std::move(held)), path(std::move(at)) {}
		Handle handle;
		fs::path path;
		std::mutex lock;
		std::map<Text, std::shared_ptr<HeldFolder>> made;  // the folders places made in it
	};

#if defined(_WIN32)
	Handle OpenExisting(const fs::path& path, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, DWORD flags = 0)
	{
		return Handle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
	}

	// Held without delete sharing, so neither it nor a folder above it can
	// move: its path names it while it is held.
	Handle OpenFolder(const fs::path& path, DWORD flags = 0)
	{
		return OpenExisting(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, flags);
	}

	// The file's id and attributes; nothing for a console, a pipe, a device.
	std::optional<std::pair<FileId, DWORD>> Information(const Handle& file)
	{
		BY_HANDLE_FILE_INFORMATION info{};
		if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.Get(), &info)) {
			return std::nullopt;
		}
		return std::pair(FileId{ info.dwVolumeSerialNumber, (std::uint64_t{ info.nFileIndexHigh } << 32) | info.nFileIndexLow }, info.dwFileAttributes);
	}

	// Names not there yet are compared as Windows compares them, every letter
	// in upper case through the system's table (é as É).
	Text InUpperCase(const Text& name)
	{
		Text upper(name.size(), L'\0');
		const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()), upper.data(),
			static_cast<int>(upper.size()), nullptr, nullptr, 0);
		upper.resize(static_cast<std::size_t>(std::max(size, 0)));
		return size > 0 ? upper : name;
	}
#else
	const Text& InUpperCase(const Text& name)
	{
		return name;
	}
#endif

	// What a path leads to, followed once: the folders it went down, and the
	// file in the last, or the names below it that do not exist yet.
	struct Resolution
	{
		Handle folder;  // the file's folder, or the nearest that exists
		fs::path folderPath;
		std::vector<std::pair<FileId, Text>> chain;  // the folders from the root to `folder` (on Windows `folder` alone)
		std::vector<Text> missing;                   // below `folder`, the file's name last
		Text leaf;                                   // the file in `folder`, where it is there and no folder
		FileId id;                                   // of that file
		bool regular = false;
		bool folderNamed = false;  // the last name followed is "." or empty ("x/"): a folder
		int descriptor = -1;       // the handed descriptor the file's link names

		// `byName`: a file that exists by its folder and name too.
		[[nodiscard]] FileIdentity Identity(bool byName = false) const
		{
			if (!leaf.empty() && !regular) {
				return { id, {}, true };
			}
			FileIdentity identity{ leaf.empty() || byName ? chain.back().first : id, {}, false };
			for (const auto& name : leaf.empty() ? missing : byName ? std::vector<Text>{ leaf } : std::vector<Text>{}) {
				if (!identity.below.empty()) {
					identity.below.push_back(Char('/'));
				}
				identity.below += InUpperCase(name);
			}
			return identity;
		}
	};

#if defined(_WIN32)
	// Windows follows the links of a path that exists; a link that names
	// nothing is replaced by the file.
	std::error_code Resolve(const fs::path& path, Resolution& r)
	{
		std::error_code error;
		r.folderNamed = !path.has_filename() || path.filename() == ".";
		for (auto at = fs::absolute(path, error).lexically_normal(); !error; at = at.parent_path()) {
			if (const auto file = OpenExisting(at, FILE_READ_ATTRIBUTES)) {
				const auto info = Information(file);
				if (!info || (info->second & FILE_ATTRIBUTE_DIRECTORY) == 0) {
					if (!r.missing.empty()) {
						return Errc(std::errc::not_a_directory);
					}
					r.leaf = at.filename().native();
					r.id = info ? info->first : FileId{};
					r.regular = info.has_value();
				}
				if (!info) {
					return {};
				}
				// The file a link names, which the rename replaces while the link stays.
				std::wstring final(32768, L'\0');
				final.resize(::GetFinalPathNameByHandleW(file.Get(), final.data(), 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
				// Without the \\?\ before a drive letter, as the user writes it.
				fs::path found = final.empty() || final.size() >= 32768 ? at.native()
				                 : final.starts_with(L"\\\\?\\") && final.size() > 5 && final[5] == L':' ? final.substr(4)
				                                                                                       : final;
				if (!r.leaf.empty()) {
					r.leaf = found.filename().native();
					found = found.parent_path();
				}
				r.folderPath = found;
				r.folder = OpenFolder(found);
				const auto held = r.folder ? Information(r.folder) : std::nullopt;
				r.chain = { { held ? held->first : FileId{}, {} } };
				return held ? std::error_code() : LastError();
			}
			const DWORD code = ::GetLastError();
			if ((code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) || at == at.parent_path()) {
				return LastError();
			}
			if (!at.filename().empty()) {
				r.missing.insert(r.missing.begin(), at.filename().native());
			}
		}
		return error;
	}
#else
	// The descriptor a link of that name names, where the process was handed
	// it as it started (the same file, and no close-on-exec, which every
	// descriptor the process opens itself has and none handed can), or -1.
	int Handed(const Text& name, const struct stat& file)
	{
		int fd = -1;
		struct stat own{};
		const auto end = name.data() + name.size();
		const bool handed = std::from_chars(name.data(), end, fd).ptr == end && ::fcntl(fd, F_GETFD) == 0 && ::fstat(fd, &own) == 0 &&
		                    own.st_dev == file.st_dev && own.st_ino == file.st_ino;
		return handed ? fd : -1;
	}

	// On the process file system nothing is followed by its text but the
	// root's self and thread-self: a name that is not there, or no folder nor
	// the link of a descriptor handed at the start (exe, cwd, another
	// process's descriptor), is refused.
	std::error_code NotHanded(const Text& name)
	{
		return Errc(name.find_first_not_of("0123456789") == Text::npos ? std::errc::bad_file_descriptor : std::errc::operation_not_permitted);
	}

	// Followed a name at a time, as the system follows it, links that name
	// nothing yet included; every folder on the way opened, never looked up
	// by its path again.
	std::error_code Resolve(const fs::path& path, Resolution& r)
	{
		std::error_code error;
		std::vector<Text> todo;  // the names still to follow, the next last
		auto follow = [&todo](const fs::path& p) {
			const auto relative = p.relative_path();
			const std::vector<Text> names(relative.begin(), relative.end());
			todo.insert(todo.end(), names.rbegin(), names.rend());
		};
		// Into a folder: the root (empty name) starts the way again, as does
		// a folder whose names above it are not known (`anew`).
		auto enter = [&r](Handle folder, const Text& name, bool anew = false) {
			struct stat status{};
			if (!folder || ::fstat(folder.Get(), &status) != 0) {
				return false;
			}
			if (name.empty() || anew) {
				r.chain.clear();
			}
			r.folderPath = name.empty() ? fs::path("/") : r.folderPath / name;
			r.chain.emplace_back(FileId{ status.st_dev, status.st_ino }, name);
			r.folder = std::move(folder);
			return true;
		};
		auto root = [] { return Handle(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
		follow(fs::absolute(path, error));
		if (error || !enter(root(), {})) {
			return error ? error : LastError();
		}
		for (int links = 0; !todo.empty();) {
			const Text name = std::move(todo.back());
			todo.pop_back();
			r.folderNamed = name.empty() || name == ".";
			struct stat status{};
			struct statfs system{};
			if (!r.leaf.empty()) {
				// A file that is no folder on the way: "file/x", "file/".
				return Errc(std::errc::not_a_directory);
			} else if (!r.missing.empty() || name.empty() || name == ".") {
				// Below a name not there, ".." goes nowhere: the system stops there.
				if (name == "..") {
					return Errc(std::errc::no_such_file_or_directory);
				}
				if (!name.empty() && name != ".") {
					r.missing.push_back(name);
				}
			} else if (name == "..") {
				// Above the root the way stays there; above a folder entered
				// anew it goes on from that folder's parent.
				Handle parent(::openat(r.folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
				if (!parent) {
					return LastError();
				}
				if (r.chain.size() > 1) {
					r.folder = std::move(parent);
					r.chain.pop_back();
					r.folderPath = r.folderPath.parent_path();
				} else if (!r.chain.back().second.empty() && !enter(std::move(parent), name, true)) {
					return LastError();
				}
			} else if (const bool proc = ::fstatfs(r.folder.Get(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC,
					   found = ::fstatat(r.folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
					   !found && (proc || errno != ENOENT)) {
				return proc && errno == ENOENT ? NotHanded(name) : LastError();
			} else if (!found) {
				r.missing.push_back(name);
			} else if (proc && !S_ISDIR(status.st_mode) && name != "self" && name != "thread-self" &&
					   (::fstatat(r.folder.Get(), name.c_str(), &status, 0) != 0 || (r.descriptor = Handed(name, status)) < 0)) {
				return NotHanded(name);
			} else if (S_ISLNK(status.st_mode)) {
				char target[4096];
				const auto n = ::readlinkat(r.folder.Get(), name.c_str(), target, sizeof target);
				if (n < 0 || n == sizeof target || ++links > 40) {
					return n < 0 ? LastError() : Errc(links > 40 ? std::errc::too_many_symbolic_link_levels : std::errc::filename_too_long);
				}
				const fs::path to(std::string(target, static_cast<std::size_t>(n)));
				if (to.is_absolute() && !enter(root(), {})) {
					return LastError();
				}
				follow(to);
			} else if (const bool handed = r.descriptor >= 0; S_ISDIR(status.st_mode) && (!handed || !todo.empty())) {
				// A folder handed as a descriptor is entered through it.
				Handle folder(handed ? ::openat(std::exchange(r.descriptor, -1), ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
				                     : ::openat(r.folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
				if (!enter(std::move(folder), name, handed)) {
					return LastError();
				}
			} else {
				r.leaf = name;
				r.id = { status.st_dev, status.st_ino };
				r.regular = S_ISREG(status.st_mode);
			}
		}
		return {};
	}
#endif

	// A target that is no regular file or folder (a pipe, a terminal, a
	// device) or a descriptor handed at the start: written through, opened
	// now, a pipe no one reads refused at once, not waited on.
#if defined(_WIN32)
	// Opened once: a named pipe of one instance takes no second opening.
	// None where the path names a disk file.
	Handle OpenThrough(const fs::path& path)
	{
		Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
		return file && ::GetFileType(file.Get()) != FILE_TYPE_DISK ? std::move(file) : Handle();
	}
#else
	Handle OpenThrough(const Resolution& r)
	{
		if (r.descriptor >= 0) {
			// One opened to read (also a folder) takes no write: refused as the write would be.
			const bool readOnly = (::fcntl(r.descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY;
			return readOnly ? (errno = EBADF, Handle()) : Handle(::fcntl(r.descriptor, F_DUPFD_CLOEXEC, 3));
		}
		Handle file(::openat(r.folder.Get(), r.leaf.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
		if (file) {
			::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
		}
		return file;
	}
#endif

	// Why the user may not write the file `name` in the folder, or (no name)
	// make files in it.
	std::error_code Unwritable([[maybe_unused]] const Handle& folder, [[maybe_unused]] const fs::path& path, const Text& name)
	{
#if defined(_WIN32)
		// A folder's read-only mark does not keep files out of it; what cannot
		// be read here the write itself reports.
		const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW((path / name).c_str());
		return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? Errc(std::errc::permission_denied) : std::error_code();
#else
		// The effective user's rights, as the write itself has them.
		return ::faccessat(folder.Get(), name.empty() ? "." : name.c_str(), name.empty() ? W_OK | X_OK : W_OK, AT_EACCESS) == 0 ? std::error_code()
		                                                                                                                   : LastError();
#endif
	}

	// Another user's file in a folder with the sticky bit: only its owner, the
	// folder's or the superuser may rename over it.
	bool ForeignInStickyFolder([[maybe_unused]] const Handle& folder, [[maybe_unused]] const Text& name)
	{
#if defined(_WIN32)
		return false;
#else
		struct stat fileStatus{};
		struct stat folderStatus{};
		const uid_t user = ::geteuid();
		return user != 0 && ::fstatat(folder.Get(), name.c_str(), &fileStatus, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(folder.Get(), &folderStatus) == 0 &&
		       (folderStatus.st_mode & S_ISVTX) != 0 && fileStatus.st_uid != user && folderStatus.st_uid != user;
#endif
	}

	std::mutex g_foldersLock;
	std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<HeldFolder>> g_folders;

	// The held folder of that id: one descriptor however many places land in it.
	std::shared_ptr<HeldFolder> SharedFolder(Handle handle, const fs::path& path, FileId id)
	{
		const std::lock_guard guard(g_foldersLock);
		auto& slot = g_folders[{ id.device, id.file }];
		auto folder = slot.lock();
		if (!folder) {
			slot = folder = std::make_shared<HeldFolder>(std::move(handle), path);
		}
		return folder;
	}

	// The folder `name` in the held one, made there first; a link put there
	// is not followed. Made once for every place below it.
	std::shared_ptr<HeldFolder> Child(HeldFolder& parent, const Text& name, std::error_code& why)
	{
		const std::lock_guard guard(parent.lock);
		auto& child = parent.made[name];
		if (child) {
			return child;
		}
		const auto path = parent.path / name;
#if defined(_WIN32)
		if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
			why = LastError();
			return nullptr;
		}
		// A link or a junction put there is refused, not followed.
		auto made = OpenFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
		const auto info = made ? Information(made) : std::nullopt;
		if (made && (!info || (info->second & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY)) {
			why = Errc(std::errc::not_a_directory);
			return nullptr;
		}
#else
		if (::mkdirat(parent.handle.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
			why = LastError();
			return nullptr;
		}
		Handle made(::openat(parent.handle.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
#endif
		if (!made) {
			why = LastError();
			return nullptr;
		}
		child = std::make_shared<HeldFolder>(std::move(made), path);
		return child;
	}
}

FileIdentity platform::IdentityOf(const fs::path& path, std::error_code& error, bool byName)
{
	Resolution r;
	error = Resolve(path, r);
	return error ? FileIdentity{} : r.Identity(byName);
}

struct platform::OutputPlace::Resolved
{
	std::optional<OutputRefusal> refusal;
	// Until the walk names a file, none to compare: written through, or its error told.
	FileIdentity identity{ {}, {}, true };
	FileIdentity named{ {}, {}, true };
	std::vector<std::pair<FileId, Text>> chain;
	std::vector<Text> tail;  // the names below the held folder, the file's last
	std::optional<Handle> through;  // a target written through, opened when resolved
	std::mutex lock;
	// Where the file lands, or, while `toMake` names folders below it still
	// to be made, the nearest that exists.
	std::shared_ptr<HeldFolder> folder;
	std::vector<Text> toMake;
	Text leaf;

	// The folder the file lands in, made where the place makes its folders.
	std::error_code Descend()
	{
		const std::lock_guard guard(lock);
		for (std::error_code why; !toMake.empty(); toMake.erase(toMake.begin())) {
			auto child = Child(*folder, toMake.front(), why);
			if (!child) {
				return why;
			}
			folder = std::move(child);
		}
		return {};
	}

	// Why it is refused, or nothing; `at` the folder that refuses it.
	std::error_code Place(Resolution& r, OutputWay way, fs::path& at)
	{
		identity = r.Identity();
		named = r.Identity(true);
		chain = r.chain;
		const bool exists = !r.leaf.empty();
		tail = exists ? std::vector<Text>{ r.leaf } : r.missing;
		if (tail.empty()) {
			return Errc(std::errc::is_a_directory);
		}
		if (!exists && r.folderNamed) {
			// "x/", "x/." or a link to "x/" names a folder, as `cp` takes it.
			return Errc(std::errc::not_a_directory);
		}
#if defined(_WIN32)
		if (exists && !r.regular) {
			// Turned into a pipe or a device since it was opened.
			return Errc(std::errc::invalid_argument);
		}
#else
		if (exists && (!r.regular || r.descriptor >= 0)) {
			through = OpenThrough(r);
			return *through ? std::error_code() : LastError();
		}
#endif
		leaf = tail.back();
		toMake.assign(tail.begin(), tail.end() - 1);
		folder = SharedFolder(std::move(r.folder), r.folderPath, r.chain.back().first);
		if (way == OutputWay::Replaced && !toMake.empty()) {
			return Errc(std::errc::no_such_file_or_directory);
		}
		if (const auto why = exists ? Unwritable(folder->handle, folder->path, leaf) : std::error_code(); why || (exists && way == OutputWay::InPlaceInNewFolders)) {
			return why;
		}
		if (const auto why = Unwritable(folder->handle, folder->path, {})) {
			at = folder->path;
			return why;
		}
		return exists && ForeignInStickyFolder(folder->handle, leaf) ? Errc(std::errc::permission_denied) : std::error_code();
	}
};

platform::OutputPlace::OutputPlace(const fs::path& path, OutputWay way) :
	resolved_(std::make_shared<Resolved>())
{
	auto& h = *resolved_;
	std::error_code why;
	fs::path folder;
#if defined(_WIN32)
	if (auto through = OpenThrough(path)) {
		h.through = std::move(through);
	} else
#endif
	if (Resolution r; !(why = Resolve(path, r))) {
		why = h.Place(r, way, folder);
	}
	if (why) {
		h.refusal = OutputRefusal{ folder.empty() ? path : folder, !folder.empty(), why };
	}
}

const std::optional<platform::OutputRefusal>& platform::OutputPlace::Refusal() const
{
	return resolved_->refusal;
}

const FileIdentity& platform::OutputPlace::Identity() const
{
	return resolved_->identity;
}

const FileIdentity& platform::OutputPlace::Named() const
{
	return resolved_->named;
}

std::optional<std::vector<Text>> platform::OutputPlace::Below(const FileId& folder) const
{
	const auto& chain = resolved_->chain;
	const auto at = std::find_if(chain.begin(), chain.end(), [&folder](const auto& link) { return link.first == folder; });
	if (at == chain.end()) {
		return std::nullopt;
	}
	std::vector<Text> names;
	std::transform(at + 1, chain.end(), std::back_inserter(names), [](const auto& link) { return link.second; });
	names.insert(names.end(), resolved_->tail.begin(), resolved_->tail.end());
	return names;
}

namespace
{
	// The new files not in place, for an interrupt.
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
	// Written: the new file waits beside the target; Placed: it is there.
	enum class Step
	{
		Written,
		Placed,
		Done
	} step = Step::Done;
	std::shared_ptr<OutputPlace::Resolved> place;
	Handle file;
	Text temporary;
	Text kept;
	bool fileStood = false;   // a file stood at the target as the commit began
	bool linked = false;      // it is linked beside the target as `kept` until the commit ends
	bool unlinkable = false;  // the system would not link it aside: the commit failed
	bool keptAside = false;   // linked, and a failed commit could not put it back
	std::error_code error;

	[[nodiscard]] const Handle& FolderHandle() const { return place->folder->handle; }
	[[nodiscard]] fs::path In(const Text& name) const { return place->folder->path / name; }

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
		if (::unlinkat(FolderHandle().Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
#endif
			TellLeftBehind(place->folder->path, name, LastError());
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
		if (place->through) {
			file = std::exchange(*place->through, Handle());
			error = file ? std::error_code() : Errc(std::errc::bad_file_descriptor);
			return;
		}
		if ((error = place->Descend())) {
			return;
		}
		for (int attempt = 0; attempt < 100; ++attempt) {
			const auto n = Random();
			const std::lock_guard guard(g_lock);
			temporary = Beside(place->leaf, n, ".tmp");
			kept = Beside(place->leaf, n, ".old");
#if defined(_WIN32)
			// Shared for deletion: an interrupt's removal must not wait for its close.
			file = Handle(::CreateFileW(In(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
			const bool taken = !file && (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS);
#else
			// Where it replaces a file, its owner's alone until the replaced
			// file's owner, group, bits and ACL are carried over; a new file
			// gets a plain create's.
			struct stat target{};
			const bool replaces = ::fstatat(FolderHandle().Get(), place->leaf.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(target.st_mode);
			file = Handle(::openat(FolderHandle().Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666));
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
	// the target, read through its descriptor, carried over; where they cannot
	// be, it is not replaced. Set-user-ID and set-group-ID stay only with the
	// owner and group they were set for, also where the copy of the ACL sets
	// the whole mode (a file system without ACLs).
	std::error_code CarryOver() noexcept
	{
#if !defined(_WIN32)
		struct stat status{};
		if (::fstatat(FolderHandle().Get(), place->leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
			return {};
		}
		const Handle old(::openat(FolderHandle().Get(), place->leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
		const auto from = In(place->leaf);
		const auto to = In(temporary);
		if (!old || ::fstat(old.Get(), &status) != 0) {
			return LastError();
		}
		const bool owner = ::fchown(file.Get(), status.st_uid, status.st_gid) == 0;
		const mode_t special = status.st_mode & ((owner ? S_ISUID : 0) | S_ISGID | S_ISVTX);
		if ((!owner && ::fchown(file.Get(), static_cast<uid_t>(-1), status.st_gid) != 0) ||
			::perm_copy_fd(from.c_str(), old.Get(), to.c_str(), file.Get(), nullptr) != 0 ||
			::attr_copy_fd(from.c_str(), old.Get(), to.c_str(), file.Get(), nullptr, nullptr) != 0 ||
			::fchmod(file.Get(), (status.st_mode & 0777) | special) != 0) {
			return LastError();
		}
#endif
		return {};
	}

	// Notes what stands at the target, refusing a folder; with `linkAside`, a
	// file there is linked beside it until the commit ends. A file the system
	// will not link fails the commit before any file lands: it is never copied.
	std::error_code Ready(bool linkAside) noexcept
	{
#if defined(_WIN32)
		const auto target = In(place->leaf);
		const DWORD attributes = ::GetFileAttributesW(target.c_str());
		if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
			return attributes == INVALID_FILE_ATTRIBUTES ? std::error_code() : Errc(std::errc::is_a_directory);
		}
		linked = linkAside && ::CreateHardLinkW(In(kept).c_str(), target.c_str(), nullptr);
#else
		struct stat status{};
		if (::fstatat(FolderHandle().Get(), place->leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
			return errno == ENOENT ? std::error_code() : LastError();
		}
		if (S_ISDIR(status.st_mode)) {
			return Errc(std::errc::is_a_directory);
		}
		linked = linkAside && ::linkat(FolderHandle().Get(), place->leaf.c_str(), FolderHandle().Get(), kept.c_str(), 0) == 0;
#endif
		fileStood = true;
		unlinkable = linkAside && !linked;
		return unlinkable ? LastError() : std::error_code();
	}

	std::error_code Rename(const Text& from, const Text& to) noexcept
	{
#if defined(_WIN32)
		const bool renamed = ::MoveFileExW(In(from).c_str(), In(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
		if (const int seam = &TarnwickCommitRenameSeam ? TarnwickCommitRenameSeam() : 0) {
			return { seam, std::generic_category() };
		}
		const bool renamed = ::renameat(FolderHandle().Get(), from.c_str(), FolderHandle().Get(), to.c_str()) == 0;
#endif
		return renamed ? std::error_code() : LastError();
	}

	// Ends its part in a commit: a placed file stays, or goes back (a file of
	// the commit failed): the file that stood there returns, or, where none
	// stood, the new one goes. A linked file that cannot go back stays under
	// its name, never lost.
	void End(bool putBack) noexcept
	{
		if (step == Step::Placed && putBack) {
			keptAside = linked && bool(Rename(kept, place->leaf));
			if (!fileStood) {
				Remove(place->leaf);
			}
			error = Errc(std::errc::operation_canceled);
		} else if (linked) {
			Remove(kept);
		}
		if (step == Step::Placed) {
			step = Step::Done;
			std::erase(g_open, this);
		}
	}
};

platform::OutputFile::OutputFile(const OutputPlace& place) :
	state_(std::make_unique<State>())
{
	state_->place = place.resolved_;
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
	// Without an error, only Finish closes the file.
	if (s.error || !s.file) {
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
	if (s.error || !s.file) {
		return !s.error;
	}
	// A new file reaches the device, with the replaced one's owner, bits and
	// attributes, before it replaces anything.
	if (s.step == State::Step::Written) {
		if (const auto why = s.CarryOver()) {
			return s.Fail(why);
		}
#if defined(_WIN32)
		if (!::FlushFileBuffers(s.file.Get())) {
			return s.Fail(LastError());
		}
		// A file another program holds open without sharing its deletion cannot
		// be replaced: found before any file of a commit takes its place.
		const auto target = OpenExisting(s.In(s.place->leaf), DELETE);
		const DWORD code = target ? ERROR_SUCCESS : ::GetLastError();
		if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
			::SetLastError(code);
			return s.Fail(LastError());
		}
#else
		if (::fsync(s.file.Get()) != 0) {
			return s.Fail(LastError());
		}
#endif
	}
	if (!s.file.Close()) {
		return s.Fail(LastError());
	}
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

bool platform::OutputFile::NotLinkedAside() const noexcept
{
	return state_->unlinkable;
}

platform::OutputFile* platform::OutputFile::CommitAll(std::span<OutputFile* const> given, bool last) noexcept
{
	// A file given twice is one file; a target written through, or a file
	// placed by an earlier commit, has nothing to place or to put back.
	std::vector<OutputFile*> files;
	for (auto* file : given) {
		if (file && std::find(files.begin(), files.end(), file) == files.end()) {
			if (!file->Finish()) {
				return file;
			}
			if (file->state_->step == State::Step::Written) {
				files.push_back(file);
			}
		}
	}
	// An interrupt waits until every file is in place or back.
	const std::lock_guard guard(g_lock);
	g_lastCommit = g_lastCommit || last;
	// Every replaced file is kept aside before any file lands, but the
	// last's: nothing after it can fail.
	OutputFile* failed = nullptr;
	for (std::size_t i = 0; i < files.size() && !failed; ++i) {
		auto& s = *files[i]->state_;
		failed = (s.error = s.Ready(i + 1 < files.size())) ? files[i] : nullptr;
	}
	for (std::size_t i = 0; i < files.size() && !failed; ++i) {
		auto& s = *files[i]->state_;
		failed = (s.error = s.Rename(s.temporary, s.place->leaf)) ? files[i] : nullptr;
		s.step = failed ? s.step : State::Step::Placed;
	}
	// Back in the reverse order: a file that two outputs reach gets the text
	// that stood before the first of them.
	for (auto it = files.rbegin(); it != files.rend(); ++it) {
		(*it)->state_->End(failed != nullptr);
	}
	if (failed) {
		failed->state_->Discard();
	}
	return failed;
}

void platform::OnFileLeftBehind(void (*told)(const std::string& file, const std::string& reason))
{
	g_told = told ? told : TellOnStandardError;
}

int platform::HoldStopsAndTakePending() noexcept
{
	// Never let go: the caller ends the process, and a stop after this waits
	// for that end. Taken under the lock, a stop is either told already or
	// still pending.
	g_lock.lock();
	if (!g_lastCommit) {
		return 0;
	}
#if !defined(_WIN32)
	sigset_t pending;
	for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT }) {
		if (g_interrupted == 0 && ::sigpending(&pending) == 0 && sigismember(&pending, signal) == 1) {
			g_interrupted = signal;
		}
	}
#endif
	return g_interrupted;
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
		// Told before the lock, which the host may hold to its end.
		g_interrupted = static_cast<int>(event) + 1;
		const std::lock_guard guard(g_lock);
		// Ctrl+C and Ctrl+Break leave the end to the host; a closed console, a
		// logoff or a shutdown ends the process once this returns, the files
		// whole.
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
	// Held off every thread started after this one, and read by one of their
	// own as plain code, which may wait for a file being made or placed.
	::pthread_sigmask(SIG_BLOCK, &held, nullptr);
	const int taken = ::signalfd(-1, &interrupts, SFD_CLOEXEC);
	if (taken < 0) {
		::pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
		return;
	}
	std::thread([taken] {
		for (;;) {
			pollfd ready{ taken, POLLIN, 0 };
			if (::poll(&ready, 1, -1) != 1) {
				continue;
			}
			// Read only under the lock: until then it stays pending, where the
			// end of the last commit sees it.
			const std::lock_guard guard(g_lock);
			signalfd_siginfo info{};
			if (::read(taken, &info, sizeof info) != sizeof info) {
				continue;
			}
			if (!g_lastCommit) {
				EndAs(static_cast<int>(info.ssi_signo));
			}
			g_interrupted = static_cast<int>(info.ssi_signo);
		}
	}).detach();
}
#endif
