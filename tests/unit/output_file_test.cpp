// Files written whole or not at all: the files of one commit are all put in
// their targets' places or none, and nothing is left beside them.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/output_file.h"
#include "support/game_fixture.h"

#include "support/system.h"

#if !defined(_WIN32)
#	include <grp.h>
#	include <sys/mount.h>
#	include <sys/stat.h>
#	include <sys/wait.h>
#	include <unistd.h>

#	include <csignal>
#endif

namespace unit_output_file_test
{
#if !defined(_WIN32)
namespace
{
// The renames of commits from the n-th on fail (0: none).
int g_renames = 0;
int g_failingFrom = 0;
}
}

extern "C" __attribute__((visibility("default"))) int TarnwickCommitRenameSeam()
{
	using namespace unit_output_file_test;
	return g_failingFrom != 0 && ++g_renames >= g_failingFrom ? EIO : 0;
}

namespace unit_output_file_test
{
#endif
namespace
{

using namespace testing_support;
namespace fs = std::filesystem;

// What stands in the folder: each name with its text; the files whose names
// start with a dot (the new files not yet in place) only when asked for.
std::map<std::string, std::string> Contents(const fs::path& folder, bool hidden = true)
{
	std::map<std::string, std::string> entries;
	for (const auto& entry : fs::directory_iterator(folder)) {
		const auto name = entry.path().filename().string();
		if (hidden || !name.starts_with(".")) {
			entries[name] = entry.is_directory() ? "folder" : ReadText(entry.path());
		}
	}
	return entries;
}

// A rename the system refuses in the middle of a commit (a folder stands at
// its target by then): the files already in place are put back, the last
// placed first, a target that did not exist is gone again, and no new or kept
// file stays once the files have ended. A file given twice is one file.
TEST(OutputFileTest, ACommitThatFailsOnTheWayPutsBackWhatStood)
{
	struct Case
	{
		const char* what;
		std::vector<const char*> targets;  // per output; "a" stands before the commit, "la" and "la2" are links to it
		std::vector<std::size_t> given;    // the outputs given to the commit, by index
		int failing;                       // the output whose target is a folder by the commit; -1: none
	};
	std::vector<Case> cases = {
		{ "the second of two fails", { "a", "c" }, { 0, 1 }, 1 },
		{ "the second of two fails, the first target new", { "n", "c" }, { 0, 1 }, 1 },
		{ "the first fails", { "c", "a" }, { 0, 1 }, 0 },
		{ "a file given twice, the other fails", { "a", "c" }, { 0, 1, 0 }, 1 },
		{ "none fails", { "a", "n" }, { 0, 1 }, -1 },
		{ "none fails, a file given twice", { "a", "n" }, { 1, 0, 1 }, -1 },
	};
#if !defined(_WIN32)
	// Put back in the list's order, the file would end with the first new text.
	cases.push_back({ "three outputs reach one file, the fourth fails", { "a", "la", "la2", "c" }, { 0, 1, 2, 3 }, 3 });
#endif
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto folder = MakeTempDir("output-file");
		WriteText(folder / "a", "earlier a");
#if !defined(_WIN32)
		fs::create_symlink("a", folder / "la");
		fs::create_symlink("a", folder / "la2");
#endif
		std::vector<std::unique_ptr<platform::OutputFile>> files;
		for (std::size_t i = 0; i < c.targets.size(); ++i) {
			const std::string text = "new " + std::to_string(i);
			files.push_back(std::make_unique<platform::OutputFile>(folder / c.targets[i]));
			ASSERT_TRUE(files.back()->Write(text.data(), text.size()));
		}
		if (c.failing >= 0) {
			fs::create_directories(folder / c.targets[static_cast<std::size_t>(c.failing)] / "inside");
		}
		const auto before = Contents(folder, false);
		std::vector<platform::OutputFile*> commit;
		for (const auto i : c.given) {
			commit.push_back(files[i].get());
		}
		const auto* failed = platform::OutputFile::CommitAll(commit);
		if (c.failing < 0) {
			EXPECT_EQ(failed, nullptr);
			for (std::size_t i = 0; i < c.targets.size(); ++i) {
				EXPECT_EQ(ReadText(folder / c.targets[i]), "new " + std::to_string(i));
			}
		} else {
			ASSERT_EQ(failed, files[static_cast<std::size_t>(c.failing)].get());
			// By its words: on Windows each module has a category of its own.
			EXPECT_EQ(failed->Error().message(), std::make_error_code(std::errc::is_a_directory).message());
			// The files after the failed one wait, not in place, for their end.
			EXPECT_EQ(Contents(folder, false), before);
		}
		const auto after = Contents(folder, false);
		files.clear();
		EXPECT_EQ(Contents(folder), after);
		fs::remove_all(folder);
	}
}

// A file that a failed commit cannot put back waits beside its target under
// the name KeptAside gives, holding what stood there: it is never lost.
TEST(OutputFileTest, AFileThatCannotBePutBackWaitsBesideItsTarget)
{
#if defined(_WIN32)
	GTEST_SKIP() << "the seam that fails a rename is linked by the Linux test program only";
#else
	const auto folder = MakeTempDir("output-file");
	WriteText(folder / "a", "earlier a");
	platform::OutputFile a(folder / "a");
	platform::OutputFile b(folder / "b");
	ASSERT_TRUE(a.Write("new a", 5) && b.Write("new b", 5));
	// The second rename (b in place) fails, and the third (a put back).
	g_renames = 0;
	g_failingFrom = 2;
	platform::OutputFile* const both[] = { &a, &b };
	EXPECT_EQ(platform::OutputFile::CommitAll(both), &b);
	g_failingFrom = 0;
	ASSERT_FALSE(a.KeptAside().empty());
	EXPECT_EQ(ReadText(a.KeptAside()), "earlier a");
	EXPECT_EQ(ReadText(folder / "a"), "new a");
	EXPECT_TRUE(b.KeptAside().empty());
	EXPECT_FALSE(fs::exists(folder / "b"));
	fs::remove_all(folder);
#endif
}


// A file that replaces another is its owner's alone while it is written, so
// no one the replaced file's group, bits or ACL kept out reads the new text,
// and takes the replaced file's bits once finished (set-user-ID too, its owner
// kept); a new file has a plain create's bits from the start.
TEST(OutputFileTest, WhileWrittenAFileThatReplacesAnotherIsItsOwnersAlone)
{
#if defined(_WIN32)
	GTEST_SKIP() << "permission bits are the POSIX system's";
#else
	const mode_t mask = ::umask(0);
	::umask(mask);
	struct Case
	{
		const char* what;
		mode_t stood;  // 0: none
		mode_t whileWritten;
		mode_t finished;
	};
	const Case cases[] = {
		{ "a file replaced", 0640, 0600, 0640 },
		{ "a set-user-ID and set-group-ID file replaced", 06750, 0600, 06750 },
		{ "a new file", 0, 0666 & ~mask, 0666 & ~mask },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto folder = MakeTempDir("output-file");
		if (c.stood != 0) {
			WriteText(folder / "a", "earlier");
			ASSERT_EQ(::chmod((folder / "a").c_str(), c.stood), 0);
		}
		auto bitsOfTheNewFile = [&folder] {
			for (const auto& entry : fs::directory_iterator(folder)) {
				struct stat status{};
				if (entry.path().extension() == ".tmp" && ::stat(entry.path().c_str(), &status) == 0) {
					return status.st_mode & 07777;
				}
			}
			return mode_t(-1);
		};
		platform::OutputFile file(folder / "a");
		ASSERT_TRUE(file.Write("new", 3));
		EXPECT_EQ(bitsOfTheNewFile(), c.whileWritten);
		ASSERT_TRUE(file.Finish());
		EXPECT_EQ(bitsOfTheNewFile(), c.finished);
		platform::OutputFile* const one[] = { &file };
		ASSERT_EQ(platform::OutputFile::CommitAll(one), nullptr);
		struct stat status{};
		ASSERT_EQ(::stat((folder / "a").c_str(), &status), 0);
		EXPECT_EQ(status.st_mode & 07777, c.finished);
		fs::remove_all(folder);
	}
#endif
}

// A file that replaces another user's set-user-ID file, written by a user
// who cannot give it that owner, loses set-user-ID and keeps set-group-ID
// (its group kept): also on a file system without ACLs, where the copy of the
// permissions sets the whole mode.
TEST(OutputFileTest, ASetIDBitStaysOnlyWithItsOwnerOrGroup)
{
#if defined(_WIN32)
	GTEST_SKIP() << "permission bits are the POSIX system's";
#else
	if (::geteuid() != 0) {
		GTEST_SKIP() << "only the superuser can make another user's file and write as a third";
	}
	constexpr unsigned kWriter = 65534;
	constexpr unsigned kOwner = 65533;
	std::vector<std::string> notRun;
	for (const auto& [ramfs, stood, written] : { std::tuple{ false, 04666, 0666 }, { false, 06666, 02666 }, { true, 04666, 0666 }, { true, 06666, 02666 } }) {
		SCOPED_TRACE(fmt::format("{}, {:o}", ramfs ? "ramfs" : "the test's folder", stood));
		const auto folder = MakeTempDir("output-file");
		if (ramfs && ::mount("ramfs", folder.c_str(), "ramfs", 0, nullptr) != 0) {
			notRun.push_back(std::string("ramfs: this test may not mount (") + std::strerror(errno) + ")");
			fs::remove_all(folder);
			continue;
		}
		ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
		WriteText(folder / "a", "earlier");
		ASSERT_EQ(::chown((folder / "a").c_str(), kOwner, kWriter), 0);
		ASSERT_EQ(::chmod((folder / "a").c_str(), static_cast<mode_t>(stood)), 0);
		const pid_t child = ::fork();
		if (child == 0) {
			if (::setgroups(0, nullptr) != 0 || ::setgid(kWriter) != 0 || ::setuid(kWriter) != 0) {
				::_exit(2);
			}
			platform::OutputFile file(folder / "a");
			platform::OutputFile* const one[] = { &file };
			::_exit(file.Write("new", 3) && platform::OutputFile::CommitAll(one) == nullptr ? 0 : 1);
		}
		int status = 0;
		ASSERT_EQ(::waitpid(child, &status, 0), child);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		struct stat replaced{};
		ASSERT_EQ(::stat((folder / "a").c_str(), &replaced), 0);
		EXPECT_EQ(replaced.st_uid, kWriter);
		EXPECT_EQ(replaced.st_gid, kWriter);
		EXPECT_EQ(replaced.st_mode & 07777, static_cast<mode_t>(written));
		if (ramfs) {
			::umount(folder.c_str());
		}
		fs::remove_all(folder);
	}
	if (!notRun.empty()) {
		GTEST_SKIP() << "every other row ran; not run here: " << notRun[0];
	}
#endif
}

// A stop is told as one that waited for the last commit only once that
// commit began: a write that fails before it, a stop pending, ends untold.
// Each row runs in a process of its own, which the last commit's end holds
// for good; the stop is held pending there, as a commit's lock keeps it.
TEST(OutputFileTest, AStopIsToldOnlyOnceTheLastCommitBegan)
{
#if defined(_WIN32)
	GTEST_SKIP() << "the row's stop is a POSIX signal";
#else
	for (const bool lands : { false, true }) {
		SCOPED_TRACE(lands ? "the last commit lands" : "a write fails before it");
		const auto folder = MakeTempDir("output-file");
		const pid_t child = ::fork();
		if (child == 0) {
			sigset_t term;
			sigemptyset(&term);
			sigaddset(&term, SIGTERM);
			::pthread_sigmask(SIG_BLOCK, &term, nullptr);
			::raise(SIGTERM);
			platform::OutputFile file(lands ? folder / "a" : fs::path("/dev/full"));
			file.Write("new", 3);
			platform::OutputFile* const one[] = { &file };
			platform::OutputFile::CommitAll(one, true);
			::_exit(platform::HoldStopsAndTakePending());
		}
		int status = 0;
		ASSERT_EQ(::waitpid(child, &status, 0), child);
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), lands ? SIGTERM : 0);
		fs::remove_all(folder);
	}
#endif
}

#if !defined(_WIN32)
// The files told left behind, each with its reason.
std::vector<std::pair<std::string, std::string>> g_told;
#endif

// A folder that refuses what a write does in it (made immutable after the
// place was found): a file of the write that cannot be removed is told with
// the system's reason, and a folder that cannot be made says why.
TEST(OutputFileTest, WhatAFolderRefusesIsToldWithTheSystemsReason)
{
#if defined(_WIN32)
	GTEST_SKIP() << "an immutable folder is the Linux system's";
#else
	const auto folder = MakeTempDir("output-file");
	platform::OnFileLeftBehind([](const std::string& file, const std::string& reason) { g_told.emplace_back(file, reason); });
	g_told.clear();
	{
		auto file = std::make_unique<platform::OutputFile>(folder / "a");
		const platform::OutputPlace place(folder / "new" / "b", platform::OutputWay::ReplacedInNewFolders);
		ASSERT_TRUE(file->Write("new", 3));
		if (!MakeImmutable(folder, true)) {
			platform::OnFileLeftBehind(nullptr);
			fs::remove_all(folder);
			GTEST_SKIP() << "this test may not make a folder immutable (" << std::strerror(errno) << ")";
		}
		// Ended before its commit: its new file stays, and is told.
		file.reset();
		ASSERT_EQ(g_told.size(), 1U);
		EXPECT_EQ(fs::path(g_told[0].first).parent_path(), folder);
		EXPECT_EQ(fs::path(g_told[0].first).extension(), ".tmp");
		EXPECT_EQ(g_told[0].second, std::strerror(EPERM));
		const platform::OutputFile inNewFolder(place);
		EXPECT_EQ(inNewFolder.Error(), std::errc::operation_not_permitted);
	}
	MakeImmutable(folder, false);
	platform::OnFileLeftBehind(nullptr);
	fs::remove_all(folder);
#endif
}

}
}
