#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "support/system.h"

namespace testing_support
{
	namespace
	{
		pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
			const std::filesystem::path& err, const std::filesystem::path& folder)
		{
			const pid_t pid = ::fork();
			if (pid == 0) {
				std::vector<std::string> copies{ program };
				copies.insert(copies.end(), args.begin(), args.end());
				std::vector<char*> argv;
				for (auto& a : copies) {
					argv.push_back(a.data());
				}
				argv.push_back(nullptr);
				if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr) ||
					(!folder.empty() && ::chdir(folder.c_str()) != 0)) {
					::_exit(127);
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
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		}
	}

	int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err, const std::filesystem::path& folder)
	{
		return Wait(Start(program, args, out, err, folder));
	}

	int RunProgramAndSignal(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err, int signal, const std::function<void()>& ready)
	{
		const pid_t pid = Start(program, args, out, err, {});
		ready();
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

	void UnopenableFiles::Make(const std::filesystem::path& file)
	{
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
		std::vector<std::string> names{ name("dangling-link") };
		if (::geteuid() != 0) {
			const auto file = folder / name("no-permission");
			std::ofstream(file) << "line\n";
			std::filesystem::permissions(file, std::filesystem::perms::none);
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
