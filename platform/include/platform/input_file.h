#pragma once
// A file the host or the platform reads, opened so that the open never waits:
// a FIFO that no one writes reads as empty at once (and is refused as the
// empty file it then is), one that a writer holds (a shell's `<(...)`) reads as
// it is written. Every reader of a file a user names reads through it.
#include <filesystem>
#include <fstream>
#include <ios>
#include <streambuf>

#include "platform/api.h"

namespace platform
{
#if defined(_WIN32)
	// Windows has no FIFOs: the file opens as the standard library opens it.
	class InputFile : public std::filebuf
	{
	public:
		explicit InputFile(const std::filesystem::path& file) { open(file, std::ios::in | std::ios::binary); }
	};
#else
	// The file's bytes, unbuffered past what one read gives: a read that fails
	// throws std::ios_base::failure (a stream over it turns bad), errno kept.
	class PLATFORM_API InputFile : public std::streambuf
	{
	public:
		explicit InputFile(const std::filesystem::path& file);
		~InputFile() override;
		InputFile(const InputFile&) = delete;
		InputFile& operator=(const InputFile&) = delete;

		// False, with errno set, when the file could not be opened.
		[[nodiscard]] bool is_open() const { return fd_ >= 0; }
		// The open file's descriptor (to map it, or read its status).
		[[nodiscard]] int Descriptor() const { return fd_; }

	protected:
		int_type underflow() override;
		std::streamsize xsgetn(char* to, std::streamsize count) override;
		pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode which) override;
		pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

	private:
		// Up to `count` bytes; 0 at the end of the file.
		std::streamsize Read(char* to, std::streamsize count);

		int fd_ = -1;
		char buffer_[4096];
	};
#endif
}
