#pragma once
// Files written whole or not at all: every file the host and the platform
// write (the dumps, the changes file, co-saves, the address-library file)
// goes through OutputFile, so that a run that fails or is stopped leaves what
// stood at the target as it was.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "platform/api.h"

namespace platform
{
	// A file written to a new file beside its target, named
	// .<target name>.<random>.tmp, which takes the target's place only at its
	// commit. A symbolic link is followed: the new file goes beside the file it
	// names (on POSIX also one that does not exist yet; on Windows a link that
	// names nothing is replaced), which it replaces, and the link stays. A
	// replaced file's permission bits stay, and the new file never has more
	// than they give; a new file gets those a plain create gives. A target
	// that exists and is not a regular file (a device, a pipe, a terminal) is
	// written through as it is and never removed.
	// The new file is removed when the write ends before its commit, and by
	// RemoveOutputFilesOnInterrupt's handlers. Nothing throws: the first failure
	// is kept in Error(), and the calls after it do nothing and give false.
	class PLATFORM_API OutputFile
	{
	public:
		explicit OutputFile(const std::filesystem::path& target);
		~OutputFile();
		OutputFile(const OutputFile&) = delete;
		OutputFile& operator=(const OutputFile&) = delete;

		bool Write(const void* data, std::size_t size);
		// Every byte written and flushed to the device; the target stays as it
		// was until the commit.
		bool Finish();
		// Whether the target can be replaced now: on Windows, a file another
		// program holds open without sharing its deletion cannot be.
		bool CanReplace();
		// Finish, then the commit of this file alone.
		bool Commit();
		// Puts finished files in the places of their targets (null entries are
		// passed over): none of them unless every one is finished without a
		// failure and its target can be replaced. Null when all are in place, else
		// the file that failed, whose Error() says why. A rename the system
		// refuses after those checks puts the files before it back: each file
		// a new one replaced is kept beside it (.<target name>.<random>.old)
		// until the commit ends, and a target that did not exist is removed
		// again. An interrupt meanwhile waits until the commit has ended.
		static OutputFile* CommitAll(std::span<OutputFile* const> files) noexcept;
		[[nodiscard]] const std::error_code& Error() const noexcept;
		// After a commit that failed: where the file that stood at this
		// file's target waits, when it could not be put back (empty: it is
		// back, or there was none).
		[[nodiscard]] std::filesystem::path KeptAside() const;

	private:
		struct State;
		std::unique_ptr<State> state_;
	};

	// SIGINT, SIGTERM, SIGHUP and SIGPIPE (a pipe written through whose reader went
	// away; on Windows the console's Ctrl-C, Ctrl-Break and close) remove the
	// new files of the OutputFiles not yet committed, then end the process as
	// the signal would have. A signal the process ignores stays ignored.
	PLATFORM_API void RemoveOutputFilesOnInterrupt();

	// Removes the new files of the OutputFiles not yet committed, as those
	// handlers do: for an end that unwinds no stack (std::terminate).
	PLATFORM_API void RemoveOutputFiles() noexcept;

	// The file a write to `path` lands in: the file a symbolic link names
	// (followed to the end, on POSIX also where that file does not exist yet), else
	// `path` itself.
	PLATFORM_API std::filesystem::path OutputTarget(const std::filesystem::path& path);

	// How a file is written, for RefusedOutput.
	enum class OutputWay
	{
		Replaced,              // a new file takes its place (OutputFile); its folder must exist
		ReplacedInNewFolders,  // as Replaced, the folders it needs made first
		InPlaceInNewFolders    // opened where it stands, the folders it needs made first
	};
	struct OutputRefusal
	{
		std::filesystem::path at;  // the file, or the folder that cannot be written in
		bool folder = false;
		std::error_code why;
	};
	// Why a write to `path` would be refused, found before it begins, as `cp`
	// and a shell's `>` refuse it: a folder that does not exist (where the
	// folders are made: the nearest one that exists is not a folder), a
	// folder the user may not write in, or a target the user may not write (a
	// read-only file; on POSIX also another user's file in a folder with the
	// sticky bit, which no rename of the user's replaces). None when nothing
	// stands in the way.
	PLATFORM_API std::optional<OutputRefusal> RefusedOutput(const std::filesystem::path& path, OutputWay way);

	// For tests: the n-th new file that commits put in its target's place from
	// now (1: the next) fails to, as a rename the system refuses; 0: none.
	PLATFORM_API void FailPlacingOutputFile(std::size_t n) noexcept;
}
