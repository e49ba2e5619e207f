#pragma once
// Files written whole or not at all, known by their identity, never by the
// text of their paths. Each file is resolved once, when its place is made:
// its folder opened and held (one descriptor for the files in one folder), a
// target that is no regular file opened. Nothing is followed by its path
// again: the file is made and renamed inside the held folder.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/api.h"

namespace platform
{
	// Device and inode (on Windows volume and file index).
	struct FileId
	{
		std::uint64_t device = 0;
		std::uint64_t file = 0;
		friend bool operator==(const FileId&, const FileId&) = default;
	};

	// A file that exists by its FileId; one that does not by the nearest folder
	// that exists and the names below it, as written (on Windows in upper case,
	// as Windows compares them). One that is no regular file or folder (a pipe,
	// a device), written through, is the same as nothing, as is a place that
	// could not be resolved.
	struct FileIdentity
	{
		using Text = std::filesystem::path::string_type;
		FileId at;
		Text below;  // '/'-separated; empty: `at` is the file
		bool through = false;

		[[nodiscard]] bool Exists() const { return below.empty(); }
		// The same file; `ignoringCase`: names not there compared without
		// regard to the ASCII letters' case (as the game finds files).
		[[nodiscard]] bool Is(const FileIdentity& other, bool ignoringCase = false) const
		{
			return !through && !other.through && at == other.at && Names(below, other.below, ignoringCase);
		}
		// Below the folder (also one not made yet): its names down to the
		// folder's are the folder.
		[[nodiscard]] bool Within(const FileIdentity& folder, bool ignoringCase = false) const
		{
			const auto n = folder.below.size();
			return below.size() > n && (n == 0 || below[n] == '/') && FileIdentity{ at, below.substr(0, n), through }.Is(folder, ignoringCase);
		}

	private:
		static bool Names(const Text& a, const Text& b, bool ignoringCase)
		{
			auto upper = [](auto c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
			return std::equal(
				a.begin(), a.end(), b.begin(), b.end(), [ignoringCase, upper](auto x, auto y) { return x == y || (ignoringCase && upper(x) == upper(y)); });
		}
	};

	// What the path leads to now, links followed (on Linux also one that names
	// nothing yet); the error of a loop of links or a file on the way. On the
	// process file system only folders and the root's self and thread-self
	// are followed, and a descriptor's link (/dev/stdout, /dev/fd/3/x) to a
	// descriptor the process was handed as it started, a folder entered
	// through it; any other name there is refused (Bad file descriptor for a
	// descriptor's number, else Operation not permitted).
	// `byName`: a file that exists by its folder and name too, as a rename
	// onto it sees it (two links to one file are two names).
	PLATFORM_API FileIdentity IdentityOf(const std::filesystem::path& path, std::error_code& error, bool byName = false);

	// How a file is written.
	enum class OutputWay
	{
		Replaced,              // a new file takes its place (OutputFile); its folder must exist
		ReplacedInNewFolders,  // as Replaced, the folders it needs made first
		InPlaceInNewFolders    // opened where it stands (by another writer), the folders it needs made first
	};
	struct OutputRefusal
	{
		std::filesystem::path at;  // the file, or the folder that cannot be written in
		bool folder = false;
		std::error_code why;
	};

	// Where a file lands, resolved once: the file a link at the path names is
	// replaced and the link stays. The folder it lands in (or the nearest that
	// exists, where the others are made) is held open; a target that is no
	// regular file, or a descriptor handed at the start (/dev/stdout), is
	// opened now and written through later. Refused here: a missing folder, a
	// folder or file the user may not write, another user's file in a sticky
	// folder, a name that names a folder not there ("x/", "x/.", a link to
	// "x/"), a target written through that cannot be opened now, a descriptor
	// not open to write, a path IdentityOf refuses.
	class PLATFORM_API OutputPlace
	{
	public:
		// Copies share the one resolved place.
		OutputPlace(const std::filesystem::path& path, OutputWay way);

		[[nodiscard]] const std::optional<OutputRefusal>& Refusal() const;
		[[nodiscard]] const FileIdentity& Identity() const;
		// By its folder and name (IdentityOf's `byName`).
		[[nodiscard]] const FileIdentity& Named() const;
		// The names from that folder down to the file, where the walk that
		// resolved the place went through it.
		[[nodiscard]] std::optional<std::vector<FileIdentity::Text>> Below(const FileId& folder) const;

	private:
		friend class OutputFile;
		struct Resolved;
		std::shared_ptr<Resolved> resolved_;
	};

	// A file written to .<target name>.<random>.tmp beside its target, which
	// takes the target's place at its commit; on Linux, where it replaces a
	// file, readable by its owner alone until it takes the replaced file's
	// owner, group, bits, ACL and attributes. A target that is no regular file is written
	// through. The new file is removed when the write ends before its commit
	// or the process is interrupted. Nothing throws: the first failure stays
	// in Error().
	class PLATFORM_API OutputFile
	{
	public:
		// At the place, making the folders it needs.
		explicit OutputFile(const OutputPlace& place);
		explicit OutputFile(const std::filesystem::path& path);
		~OutputFile();
		OutputFile(const OutputFile&) = delete;
		OutputFile& operator=(const OutputFile&) = delete;

		bool Write(const void* data, std::size_t size);
		// With what the replaced file had, flushed; the target stays until the commit.
		bool Finish();
		// Puts the files in their targets' places, all or none (null passed
		// over, a file given twice once): each replaced file but the last's
		// kept beside it by a link (.<target name>.<random>.old) before any
		// lands, the placed ones put back in reverse order when one fails. A
		// replaced file that cannot be linked fails the commit
		// (NotLinkedAside). Null, or the file that failed. `last`: a stop
		// during or after it leaves the end to the caller
		// (HoldStopsAndTakePending).
		static OutputFile* CommitAll(std::span<OutputFile* const> files, bool last = false) noexcept;
		[[nodiscard]] const std::error_code& Error() const noexcept;
		// Where the replaced file waits when a failed commit could not put it back.
		[[nodiscard]] std::filesystem::path KeptAside() const;
		// The commit failed as the system would not link the replaced file aside.
		[[nodiscard]] bool NotLinkedAside() const noexcept;

		// Opaque: the write's own state.
		struct State;

	private:
		std::unique_ptr<State> state_;
	};

	// Told of each file of a write (a .tmp, a .old) that could not
	// be removed, with the system's reason; by default on standard error.
	PLATFORM_API void OnFileLeftBehind(void (*told)(const std::string& file, const std::string& reason));

	// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (on Windows the console's
	// events) remove the new files not committed, then end the process as the
	// signal would; an ignored signal stays ignored. Call it before any other
	// thread starts: a thread of its own takes them, waiting for a file being
	// made or placed.
	PLATFORM_API void RemoveOutputFilesOnInterrupt();

	// Holds every stop from now on, whatever it returns: a stop then waits for
	// the end of the process, which the caller brings about. Takes the signal
	// of a stop that came since the last CommitAll began (0: none, or none
	// began; on Windows the console event plus one).
	PLATFORM_API int HoldStopsAndTakePending() noexcept;

	// Removes the new files not committed: for an end that unwinds no stack.
	PLATFORM_API void RemoveOutputFiles() noexcept;
}
