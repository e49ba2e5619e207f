#include "support/system.h"

#ifndef NOMINMAX
#	define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace
{
	// One argument as the C runtime splits a command line: quoted, with
	// backslashes doubled where a quote follows them.
	std::wstring Quote(const std::wstring& arg)
	{
		std::wstring out = L"\"";
		std::size_t backslashes = 0;
		for (const wchar_t c : arg) {
			if (c == L'\\') {
				++backslashes;
				continue;
			}
			out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
			backslashes = 0;
			out += c;
		}
		out.append(backslashes * 2, L'\\');
		return out + L"\"";
	}

	HANDLE Inheritable(const std::filesystem::path& file)
	{
		SECURITY_ATTRIBUTES inherit{ sizeof(inherit), nullptr, TRUE };
		return ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	}
}

namespace testing_support
{
	int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err)
	{
		const std::wstring application = std::filesystem::path(program).wstring();
		std::wstring commandLine = Quote(application);
		for (const auto& a : args) {
			commandLine += L" " + Quote(std::filesystem::path(a).wstring());
		}
		const HANDLE outFile = Inheritable(out);
		const HANDLE errFile = Inheritable(err);
		STARTUPINFOW startup{};
		startup.cb = sizeof(startup);
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = outFile;
		startup.hStdError = errFile;
		PROCESS_INFORMATION process{};
		const bool started = outFile != INVALID_HANDLE_VALUE && errFile != INVALID_HANDLE_VALUE &&
		                     ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
		::CloseHandle(outFile);
		::CloseHandle(errFile);
		if (!started) {
			return 127;
		}
		::WaitForSingleObject(process.hProcess, INFINITE);
		DWORD code = 127;
		::GetExitCodeProcess(process.hProcess, &code);
		::CloseHandle(process.hThread);
		::CloseHandle(process.hProcess);
		return static_cast<int>(code);
	}

	unsigned long ProcessID()
	{
		return ::GetCurrentProcessId();
	}

	bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link)
	{
		// Wine reports success without making the link: the link must exist afterwards.
		const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
		return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
	}

	bool UnderWine()
	{
		const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
		return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
	}
}
