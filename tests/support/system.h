#pragma once
// What the tests ask of the operating system, on Linux as on Windows
// (system_posix.cpp, system_windows.cpp; the build picks one).
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support
{
	// Runs the program with the arguments, its output and errors written to the
	// two files; its exit code (128 plus the signal when a signal ended it).
	int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err);
	// This process's ID, for names that other test processes do not take.
	unsigned long ProcessID();
	// Makes a link at link to the folder target (relative to the link's folder);
	// false when the system makes no folder link there.
	bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);
	// Whether Wine serves the Windows calls (where it differs from Windows, a
	// test of the real calls skips).
	bool UnderWine();
}
