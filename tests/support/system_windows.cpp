/*
 * Gives the tests their Windows means to start a program, link folders, suspend a thread and make
 * files that cannot be opened. A started program gets its arguments as one quoted command line and
 * writes to two inheritable file handles, and the caller waits for its exit code. A
 * StoppableThread holds a handle to the thread that constructs it; a Stop made from another thread
 * keeps that thread suspended for as long as the Stop lives. What Windows cannot do is answered
 * with an exception, a reason, false or an empty value.
 */
#include "support/system.h"

#include <stdexcept>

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
			// Pending backslashes are written only once the next character is known. Before a
			// quote, one backslash becomes three: two that read as one, and one that escapes the
			// quote. Before a letter it stays one.
			out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
			backslashes = 0;
			out += c;
		}
		out.append(backslashes * 2, L'\\');
		return out + L"\"";
	}

	HANDLE Inheritable(const std::filesystem::path& file)
	{
		// The TRUE lets a child inherit the handle; CreateProcessW passes on only handles marked
		// so.
		SECURITY_ATTRIBUTES inherit{ sizeof(inherit), nullptr, TRUE };
		return ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	}
}

namespace testing_support
{
	int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
		const std::filesystem::path& err, const std::filesystem::path& folder, const StartAs& as)
	{
		if (as.closed >= 0 || as.user || !as.limits.empty()) {
			throw std::logic_error("Windows starts a program as it is");
		}
		const std::wstring application = std::filesystem::path(program).wstring();
		// The program's own name comes first, as the child's argument 0. The string must stay
		// writable, because CreateProcessW may change the buffer it is given.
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
		                     ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
		                                         folder.empty() ? nullptr : folder.c_str(), &startup, &process);
		::CloseHandle(outFile);
		::CloseHandle(errFile);
		// 127 stands for a program that never ran, also when an output file could not be created.
		if (!started) {
			return 127;
		}
		::WaitForSingleObject(process.hProcess, INFINITE);
		DWORD code = 127;
		::GetExitCodeProcess(process.hProcess, &code);
		::CloseHandle(process.hThread);
		::CloseHandle(process.hProcess);
		// Codes above the range of int turn negative: 0xC0000005 becomes -1073741819.
		return static_cast<int>(code);
	}

	std::string CannotRunAs(unsigned, const std::vector<std::filesystem::path>&)
	{
		return "Windows runs no test's program as another user";
	}

	int RunProgramAndSignal(const std::string&, const std::vector<std::string>&, const std::filesystem::path&, const std::filesystem::path&, int,
		const std::function<void()>&)
	{
		throw std::logic_error("Windows has no such signals");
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

	std::optional<std::filesystem::path> EndlessDevice()
	{
		return std::nullopt;
	}

	bool MakeImmutable(const std::filesystem::path&, bool)
	{
		return false;
	}

	bool UnderWine()
	{
		const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
		return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
	}

	struct StoppableThread::Native
	{
		HANDLE thread;
	};

	StoppableThread::StoppableThread() :
		native_(std::make_unique<Native>())
	{
		const HANDLE process = ::GetCurrentProcess();
		// GetCurrentThread gives a pseudo handle that means whichever thread uses it. Only a
		// duplicate names this thread to others, so the object must be constructed on the thread
		// to be stopped.
		if (!::DuplicateHandle(process, ::GetCurrentThread(), process, &native_->thread, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0)) {
			throw std::runtime_error("cannot name the thread");
		}
	}

	StoppableThread::~StoppableThread()
	{
		::CloseHandle(native_->thread);
	}

	StoppableThread::Stop::Stop(StoppableThread& thread) :
		thread_(thread)
	{
		// A suspension may take effect after SuspendThread returns; reading the
		// thread's context waits for it.
		if (::SuspendThread(thread_.native_->thread) == static_cast<DWORD>(-1)) {
			throw std::runtime_error("cannot stop the thread");
		}
		CONTEXT context{};
		context.ContextFlags = CONTEXT_CONTROL;
		// A constructor that throws gets no destructor call, so the thread is resumed here before
		// the exception leaves.
		if (!::GetThreadContext(thread_.native_->thread, &context)) {
			::ResumeThread(thread_.native_->thread);
			throw std::runtime_error("cannot stop the thread");
		}
	}

	StoppableThread::Stop::~Stop()
	{
		::ResumeThread(thread_.native_->thread);
	}

	void UnopenableFiles::Make(const std::filesystem::path& file)
	{
		// Links need a privilege that a test cannot count on, and Wine keeps no
		// permissions: a file held open without sharing is what stays. A line
		// in it would show should it be read after all.
		const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (held == INVALID_HANDLE_VALUE) {
			throw std::runtime_error("cannot make " + file.string());
		}
		// The handle has to stay open after this call, since the file is unopenable only while it
		// is held.
		release_.emplace_back([held] { ::CloseHandle(held); });
		DWORD written = 0;
		::WriteFile(held, "line\n", 5, &written, nullptr);
	}

	std::string UnopenableFiles::Reason()
	{
		// The C runtime maps a sharing violation to EACCES, whose text this is.
		return "Permission denied";
	}

	std::vector<std::string> UnopenableFiles::MakeEachKind(const std::filesystem::path& folder, const std::string& stem, const std::string& extension)
	{
		const std::string name = stem + "-held-open" + extension;
		Make(folder / name);
		return { name };
	}
}
