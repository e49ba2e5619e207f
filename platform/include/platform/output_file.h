#pragma once
// Files written whole or not at all: every file the host and the platform
// write (the dumps, the changes file, co-saves, the address-library file)
// goes through OutputFile, so that a run that fails or is stopped leaves what
// stood at the target as it was.
//
// A file is known by its identity, never by the text of its path, and its
// place is resolved once: the folder it lands in is opened then and held, and
// the file is made and renamed inside that folder, so it lands where it was
// checked whatever happens to the path meanwhile.
#include <compare>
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
	// A file or folder on disk: its device and inode (on Windows its volume
	// and file index).
	struct FileId
	{
		std::uint64_t device = 0;
		std::uint64_t file = 0;
		friend auto operator<=>(const FileId&, const FileId&) = default;
	};

	// What a path leads to: a file that exists by its FileId; one that does not
	// by the nearest folder that exists and the names below it, in upper case
	// (a folder whose file system tells letter case apart is taken as one that
	// does not: that refuses more, never less). A file that exists and is no
	// regular file (a terminal, a pipe, a device) is written through and
	// replaces nothing: it is the same as nothing.
	struct FileIdentity
	{
		FileId at;
		std::filesystem::path::string_type below;  // '/'-separated; empty: `at` is the file
		bool through = false;

		[[nodiscard]] bool Exists() const { return below.empty(); }
		// The same file.
		[[nodiscard]] bool Is(const FileIdentity& other) const
		{
			return !through && !other.through && at == other.at && below == other.below;
		}
		// Below the folder, were it made: a folder that does not exist yet
		// holds what would be made in it.
		[[nodiscard]] bool Within(const FileIdentity& folder) const
		{
			if (through || folder.through || at != folder.at || below.size() <= folder.below.size()) {
				return false;
			}
			return folder.below.empty() || (below.starts_with(folder.below) && below[folder.below.size()] == '/');
		}
	};

	// The identity of what the path leads to now, links followed (on POSIX
	// also a link that names nothing yet); the error when it cannot be
	// followed (a loop of links, a file where a folder should be).
	PLATFORM_API FileIdentity IdentityOf(const std::filesystem::path& path, std::error_code& error);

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

	// Where a file lands, resolved once: the file a symbolic link at the path
	// names (on POSIX also one that does not exist yet) is the one replaced,
	// and the link stays. The folder it lands in, or the nearest one that
	// exists where the others are to be made, is opened here and held.
	// A write that would be refused is found here, as `cp` and a shell's `>`
	// refuse it: a folder that does not exist (where the folders are made: the
	// nearest one that exists is not a folder), a folder the user may not
	// write in, a target the user may not write (a read-only file; on POSIX
	// also another user's file in a folder with the sticky bit).
	class PLATFORM_API OutputPlace
	{
	public:
		OutputPlace(const std::filesystem::path& path, OutputWay way);
		~OutputPlace();
		OutputPlace(OutputPlace&&) noexcept;
		OutputPlace& operator=(OutputPlace&&) noexcept;

		[[nodiscard]] const std::optional<OutputRefusal>& Refusal() const;
		// As resolved.
		[[nodiscard]] const FileIdentity& Identity() const;
		// The folder it lands in, as resolved.
		[[nodiscard]] FileIdentity Folder() const;
		// The file at the place now, looked up in the held folder: what a
		// link or a file made there since shows; nothing is resolved again.
		[[nodiscard]] FileIdentity IdentityNow() const;

	private:
		friend class OutputFile;
		struct Held;
		std::shared_ptr<Held> held_;
	};

	// A file written to a new file beside its target, named
	// .<target name>.<random>.tmp, which takes the target's place only at its
	// commit. The replaced file's owner (where the run may set it), group,
	// permission bits, ACL and other extended attributes are carried over to
	// the new file before it lands, and the new file never has more bits than
	// the replaced one, also while it is written; a new file gets those a
	// plain create gives. A target that is no regular file (a device, a pipe,
	// a terminal) is written through as it is and never removed.
	// The new file is removed when the write ends before its commit, and when
	// the process is interrupted. Nothing throws: the first failure is kept in
	// Error(), and the calls after it do nothing and give false.
	class PLATFORM_API OutputFile
	{
	public:
		// At the place, making the folders it needs; `path`: its place resolved now.
		explicit OutputFile(const OutputPlace& place);
		explicit OutputFile(const std::filesystem::path& path);
		~OutputFile();
		OutputFile(const OutputFile&) = delete;
		OutputFile& operator=(const OutputFile&) = delete;

		bool Write(const void* data, std::size_t size);
		// Every byte written and flushed to the device, and what the replaced
		// file had carried over; the target stays as it was until the commit.
		bool Finish();
		// Finish, then the commit of this file alone.
		bool Commit();
		// Puts finished files in the places of their targets (null entries are
		// passed over, a file given twice counts once): none of them unless
		// every one is put in place. Null when all are, else the file that
		// failed, whose Error() says why. Each file a new one replaces is kept
		// beside it (.<target name>.<random>.old) until the commit ends; when a
		// rename fails, the files already placed are put back in the reverse
		// order, and a target that did not exist is removed again.
		// `last`: the process ends after it, so an interrupt that comes during
		// or after it does not end the process: InterruptedDuringLastCommit()
		// tells, and the caller ends it.
		static OutputFile* CommitAll(std::span<OutputFile* const> files, bool last = false) noexcept;
		[[nodiscard]] const std::error_code& Error() const noexcept;
		// After a commit that failed: where the file that stood at this
		// file's target waits, when it could not be put back (empty: it is
		// back, or there was none).
		[[nodiscard]] std::filesystem::path KeptAside() const;
		// Files of this one's that could not be removed (a .tmp, an .old),
		// each with the reason.
		[[nodiscard]] const std::vector<std::string>& LeftBehind() const;

		// Opaque: the write's own state.
		struct State;

	private:
		std::unique_ptr<State> state_;
	};

	// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (a pipe written through
	// whose reader went away; on Windows the console's Ctrl-C, Ctrl-Break and
	// close) remove the new files of the OutputFiles not yet committed, then
	// end the process as the signal would have. A signal the process ignores
	// stays ignored. Call it before any other thread starts: the signals are
	// taken by a thread of their own, which waits for a file being made or
	// placed.
	PLATFORM_API void RemoveOutputFilesOnInterrupt();

	// The signal that came during or after the last CommitAll (0: none).
	PLATFORM_API int InterruptedDuringLastCommit() noexcept;

	// Removes the new files of the OutputFiles not yet committed, as those
	// handlers do: for an end that unwinds no stack (std::terminate).
	PLATFORM_API void RemoveOutputFiles() noexcept;
}
