#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/system.h"

namespace testing_support
{
	int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err)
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
			if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) {
				::_exit(127);
			}
			::execv(program.c_str(), argv.data());
			::_exit(127);
		}
		int status = 0;
		::waitpid(pid, &status, 0);
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

	bool UnderWine()
	{
		return false;
	}
}
