/*
 * Carries out the tests' system requests with POSIX and Linux calls. Programs run in a forked
 * child that Start sets up and Wait reaps, turning its status into one exit code; CannotRunAs
 * forks too, to try file access as another user. A thread is stopped by a signal whose handler
 * blocks: Stop's constructor sends it and waits on one semaphore until the handler stands, and the
 * destructor posts the other to let it go. That pair is shared by the whole process, hence one
 * stop at a time.
 */
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/system.h"

namespace testing_support
{
	namespace
	{
		// The user and group of the process, `user` both (its other groups dropped).
		bool BecomeUser(unsigned user)
		{
			// The user goes last: once it is given up, the process no longer has the right to
			// change its groups.
			return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
		}

		pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
			const std::filesystem::path& err, const std::filesystem::path& folder, const StartAs& as = {})
		{
			// The child does not return from this block: it becomes the program or leaves through
			// _exit, which skips the exit handlers and stream buffers inherited from the test
			// process.
			const pid_t pid = ::fork();
			if (pid == 0) {
				// execv wants writable, null-terminated pointers; `copies` owns the text they
				// point to and starts with the program's name as argument zero.
				std::vector<std::string> copies{ program };
				copies.insert(copies.end(), args.begin(), args.end());
				std::vector<char*> argv;
				for (auto& a : copies) {
					argv.push_back(a.data());
				}
				argv.push_back(nullptr);
				// The files are opened before the folder changes, so relative output paths count
				// from the caller's folder, while a relative program path counts from `folder`.
				// Opening them before the user changes also means that user needs no right to
				// create them.
				if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr) ||
					(!folder.empty() && ::chdir(folder.c_str()) != 0)) {
					::_exit(127);
				}
				// Closed after the redirection, so with `closed` 1 the output file exists but the
				// program starts without standard output.
				if ((as.closed >= 0 && ::close(as.closed) != 0) || (as.user && !BecomeUser(*as.user))) {
					::_exit(127);
				}
				// Copied where that user can reach it, with its libraries.
				if (as.user) {
					::setenv("LD_LIBRARY_PATH", std::filesystem::path(program).parent_path().c_str(), 1);
				}
				// Soft and hard limit get the same value, so an unprivileged program cannot raise
				// it again.
				for (const auto& [resource, value] : as.limits) {
					const rlimit limit{ value, value };
					if (::setrlimit(static_cast<__rlimit_resource_t>(resource), &limit) != 0) {
						::_exit(127);
					}
				}
				// As a shell starts it: a signal the tests send or bring about
				// is not left ignored by whatever started them.
				for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE }) {
					std::signal(signal, SIG_DFL);
				}
				::execv(program.c_str(), argv.data());
				::_exit(127);
			}
			return pid;
		}

		int Wait(pid_t pid)
		{
			int status = 0;
			::waitpid(pid, &status, 0);
			// A program ended by SIGTERM (15) gives 143.
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		}
	}

	bool MakeImmutable(const std::filesystem::path& folder, bool on)
	{
		const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		int flags = 0;
		// The present flags are read first so that setting or clearing one bit keeps the others;
		// if reading fails, nothing is written.
		bool made = handle >= 0 && ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
		flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
		made = made && ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
		if (handle >= 0) {
			::close(handle);
		}
		return made;
	}

	int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err, const std::filesystem::path& folder, const StartAs& as)
	{
		return Wait(Start(program, args, out, err, folder, as));
	}

	std::string CannotRunAs(unsigned user, const std::vector<std::filesystem::path>& files)
	{
		// A child takes the test, as a process that has dropped to another user could not return.
		// Its exit code is the answer: 0 for success, the file's position counted from 1, or 255
		// when the user could not be taken on.
		const pid_t pid = ::fork();
		if (pid == 0) {
			if (!BecomeUser(user)) {
				::_exit(255);
			}
			for (std::size_t i = 0; i < files.size(); ++i) {
				// Execution is refused on a file system mounted noexec too.
				if (::access(files[i].c_str(), R_OK | X_OK) != 0) {
					::_exit(static_cast<int>(i + 1));
				}
			}
			::_exit(0);
		}
		const int code = Wait(pid);
		if (code == 0) {
			return {};
		}
		const std::string who = "user " + std::to_string(user);
		// With three files, code 2 names files[1], while 255 lies beyond the list and means the
		// user change failed. This needs a list of fewer than 255 files.
		return code > 0 && static_cast<std::size_t>(code) <= files.size() ? who + " cannot run " + files[code - 1].string()
		                                                                   : "this process cannot become " + who;
	}

	int RunProgramAndSignal(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err, int signal, const std::function<void()>& ready)
	{
		const pid_t pid = Start(program, args, out, err, {});
		ready();
		// The child has not been waited for yet, so its ID cannot have passed to another process
		// even if it has already ended.
		if (signal != 0) {
			::kill(pid, signal);
		}
		return Wait(pid);
	}

	unsigned long ProcessID()
	{
		return static_cast<unsigned long>(::getpid());
	}

	bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link)
	{
		std::error_code ec;
		std::filesystem::create_directory_symlink(target, link, ec);
		return !ec;
	}

	std::optional<std::filesystem::path> EndlessDevice()
	{
		return "/dev/zero";
	}

	bool UnderWine()
	{
		return false;
	}

	// A stopped thread stands in the signal's handler until let go. A thread
	// waiting on a condition variable runs the handler within its wait, with
	// the lock given up, and takes the wait up again only after it.
	namespace
	{
		constexpr int kStopSignal = SIGUSR1;

		// `stood` tells the stopper that the handler has been entered, `go` lets the handler
		// return, and `before` holds the signal's earlier action.
		struct Stand
		{
			sem_t stood;
			sem_t go;
			struct sigaction before;
		};

		Stand& TheStand()
		{
			// Not freed, so the semaphores outlast any handler still leaving. Stop's constructor
			// makes the first call, before it sends the signal, so the handler finds them ready.
			static Stand* stand = [] {
				auto* made = new Stand{};
				::sem_init(&made->stood, 0, 0);
				::sem_init(&made->go, 0, 0);
				return made;
			}();
			return *stand;
		}

		void StandUntilLetGo(int)
		{
			// The handler may interrupt code that is about to read errno, so its value is put
			// back.
			const int saved = errno;
			auto& stand = TheStand();
			::sem_post(&stand.stood);
			// Another signal can interrupt the wait, which is then taken up again.
			while (::sem_wait(&stand.go) != 0) {
			}
			errno = saved;
		}
	}

	struct StoppableThread::Native
	{
		pthread_t thread;
	};

	StoppableThread::StoppableThread() :
		native_(std::make_unique<Native>(Native{ ::pthread_self() }))
	{
	}

	StoppableThread::~StoppableThread() = default;

	StoppableThread::Stop::Stop(StoppableThread& thread) :
		thread_(thread)
	{
		auto& stand = TheStand();
		struct sigaction handler{};
		handler.sa_handler = StandUntilLetGo;
		sigemptyset(&handler.sa_mask);
		// System calls that can be restarted go on after the handler instead of failing with
		// EINTR.
		handler.sa_flags = SA_RESTART;
		// The handler must be in place before the signal is sent, as SIGUSR1 by default ends the
		// process.
		if (::sigaction(kStopSignal, &handler, &stand.before) != 0) {
			throw std::runtime_error("cannot stop the thread");
		}
		// A constructor that throws gets no destructor call, so the earlier action is restored
		// here.
		if (::pthread_kill(thread_.native_->thread, kStopSignal) != 0) {
			::sigaction(kStopSignal, &stand.before, nullptr);
			throw std::runtime_error("cannot stop the thread");
		}
		while (::sem_wait(&stand.stood) != 0) {
		}
	}

	StoppableThread::Stop::~Stop()
	{
		// Restoring the earlier action does not disturb a handler already entered; it still
		// returns through `go`.
		auto& stand = TheStand();
		::sem_post(&stand.go);
		::sigaction(kStopSignal, &stand.before, nullptr);
	}

	void UnopenableFiles::Make(const std::filesystem::path& file)
	{
		// The target is the bare file name, resolved from the link's own folder, so the link leads
		// back to itself.
		std::filesystem::create_symlink(file.filename(), file);
	}

	std::string UnopenableFiles::Reason()
	{
		return "Too many levels of symbolic links";
	}

	std::vector<std::string> UnopenableFiles::MakeEachKind(const std::filesystem::path& folder, const std::string& stem, const std::string& extension)
	{
		const auto name = [&](const char* kind) { return stem + "-" + kind + extension; };
		std::filesystem::create_symlink(name("missing-target"), folder / name("dangling-link"));
		// The names are added in alphabetical order, which gives the listing order without a sort.
		std::vector<std::string> names{ name("dangling-link") };
		if (::geteuid() != 0) {
			const auto file = folder / name("no-permission");
			std::ofstream(file) << "line\n";
			std::filesystem::permissions(file, std::filesystem::perms::none);
			// Run by the destructor, so it holds its own copy of the path and ignores errors, such
			// as the file being gone by then.
			release_.emplace_back([file] {
				std::error_code ec;
				std::filesystem::permissions(file, std::filesystem::perms::owner_all, ec);
			});
			names.push_back(name("no-permission"));
		}
		Make(folder / name("self-link"));
		names.push_back(name("self-link"));
		return names;
	}
}
