#pragma once
// What the tests ask of the operating system, on Linux as on Windows
// (system_posix.cpp, system_windows.cpp; the build picks one).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support
{
	// How a program starts beyond its arguments and folder. POSIX systems
	// alone: Windows refuses a start that sets either.
	struct StartAs
	{
		int closed = -1;  // a standard descriptor it starts without, as a shell's `>&-` leaves it; -1: none
		// The user (and group) ID it runs as, which the superuser drops to; none:
		// this process's. The program then finds its libraries beside it.
		std::optional<unsigned> user = std::nullopt;
		// Resource limits it starts with (setrlimit's resource and value), as `ulimit` sets them.
		std::vector<std::pair<int, unsigned long>> limits = {};
	};
	// Runs the program with the arguments, its output and errors written to the
	// two files, started in `folder` (empty: this process's current folder);
	// its exit code (128 plus the signal when a signal ended it; 127 when it
	// could not be started as asked).
	int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err, const std::filesystem::path& folder = {}, const StartAs& as = {});
	// Why a process of `user` could not run one of the programs and libraries
	// (not readable by it, or on a file system mounted noexec): empty when it
	// can run them all.
	std::string CannotRunAs(unsigned user, const std::vector<std::filesystem::path>& files);
	// Runs the program as RunProgram does, in this process's current folder,
	// and sends it `signal` once `ready` returns (which waits for the state of
	// the run to stop it in); 0 sends none, for a `ready` that brings the end
	// about itself. Not on Windows, which has no such signals.
	int RunProgramAndSignal(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err, int signal, const std::function<void()>& ready);
	// This process's ID, for names that other test processes do not take.
	unsigned long ProcessID();
	// Makes a link at link to the folder target (relative to the link's folder);
	// false when the system makes no folder link there.
	bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);
	// A device whose reads never end (/dev/zero); none where the system has
	// no such file (Windows).
	std::optional<std::filesystem::path> EndlessDevice();
	// Makes the folder immutable (on) or not again, as `chattr +i` does: no
	// entry may be made, removed or renamed in it. False where the system or
	// this process cannot (Linux's superuser alone can).
	bool MakeImmutable(const std::filesystem::path& folder, bool on);
	// Whether Wine serves the Windows calls (where it differs from Windows, a
	// test of the real calls skips).
	bool UnderWine();

	// A thread of this process that another can stop where it stands, made on
	// the thread itself.
	class StoppableThread
	{
	public:
		StoppableThread();
		~StoppableThread();
		StoppableThread(const StoppableThread&) = delete;
		StoppableThread& operator=(const StoppableThread&) = delete;

		// The thread stands still while this lives (it stands once this is
		// made): it takes up nothing, not even a wait that has ended meanwhile,
		// and keeps no lock it gave up to wait, so the others see the state it
		// has been told to leave and has not left yet. One stop at a time.
		class Stop
		{
		public:
			explicit Stop(StoppableThread& thread);
			~Stop();
			Stop(const Stop&) = delete;
			Stop& operator=(const Stop&) = delete;

		private:
			StoppableThread& thread_;
		};

	private:
		struct Native;
		std::unique_ptr<Native> native_;
	};

	// Files that a listing of their folder shows but that cannot be opened for
	// reading; they stay so while this lives.
	class UnopenableFiles
	{
	public:
		UnopenableFiles() = default;
		~UnopenableFiles()
		{
			for (const auto& release : release_) {
				release();
			}
		}
		UnopenableFiles(const UnopenableFiles&) = delete;
		UnopenableFiles& operator=(const UnopenableFiles&) = delete;

		// That file, made one that exists and still fails to open: a link to
		// itself; on Windows a file this process holds open without sharing.
		void Make(const std::filesystem::path& file);
		// Why opening a file that Make made fails, in the C library's words.
		static std::string Reason();
		// One file of each kind the system has in the folder, named
		// stem-kind.extension: on Linux a dangling link, a link to itself and,
		// unless the superuser (whom permissions do not bind), a file without
		// permissions; on Windows the file held open. Their names in listing order.
		std::vector<std::string> MakeEachKind(const std::filesystem::path& folder, const std::string& stem, const std::string& extension);

	private:
		std::vector<std::function<void()>> release_;
	};
}
