/*
 * Feeds a standard stream from a POSIX file descriptor, on systems other than Windows. The
 * constructor opens the descriptor, and underflow and xsgetn both draw on it through Read, which
 * turns a failed read into an exception. The kernel's offset runs ahead of the stream's position
 * by the bytes still unread in buffer_, so seekoff has to correct for them.
 */
#include "platform/input_file.h"

#if !defined(_WIN32)

#	include <fcntl.h>
#	include <unistd.h>

#	include <algorithm>
#	include <cerrno>
#	include <cstring>
#	include <system_error>

namespace platform
{
	InputFile::InputFile(const std::filesystem::path& file)
	{
		// Opened without waiting for a writer, then read as any file is: a
		// read waits for what a writer that holds the FIFO has yet to write.
		do {
			fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		} while (fd_ < 0 && errno == EINTR);
		if (fd_ < 0) {
			return;
		}
		const int flags = ::fcntl(fd_, F_GETFL);
		if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
			// close may change errno, so the fcntl error is saved and put back for the caller.
			const int error = errno;
			::close(fd_);
			fd_ = -1;
			errno = error;
		}
	}

	InputFile::~InputFile()
	{
		if (fd_ >= 0) {
			::close(fd_);
		}
	}

	std::streamsize InputFile::Read(char* to, std::streamsize count)
	{
		ssize_t got = 0;
		do {
			got = ::read(fd_, to, static_cast<std::size_t>(count));
		} while (got < 0 && errno == EINTR);
		if (got < 0) {
			const int error = errno;
			std::ios_base::failure failure("cannot read the file", std::error_code(error, std::generic_category()));
			errno = error;
			throw failure;
		}
		return got;
	}

	InputFile::int_type InputFile::underflow()
	{
		if (gptr() == egptr()) {
			const auto got = Read(buffer_, sizeof buffer_);
			if (got == 0) {
				return traits_type::eof();
			}
			setg(buffer_, buffer_, buffer_ + got);
		}
		return traits_type::to_int_type(*gptr());
	}

	std::streamsize InputFile::xsgetn(char* to, std::streamsize count)
	{
		// What the buffer holds, then straight into the caller's memory.
		const auto held = std::min<std::streamsize>(egptr() - gptr(), count);
		if (held > 0) {
			std::memcpy(to, gptr(), static_cast<std::size_t>(held));
			gbump(static_cast<int>(held));
		}
		std::streamsize done = held;
		// Reached with bytes still wanted only once the buffer is drained, so order holds; a short
		// read just goes round again.
		while (done < count) {
			const auto got = Read(to + done, count - done);
			if (got == 0) {
				break;
			}
			done += got;
		}
		return done;
	}

	InputFile::pos_type InputFile::seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode /*which*/)
	{
		if (from == std::ios_base::cur) {
			// With 100 bytes buffered and 30 taken, an offset of 5 becomes 5 - 70 = -65, and lseek
			// goes from 100 to 35.
			offset -= egptr() - gptr();
		}
		const off_t at = ::lseek(fd_, offset, from == std::ios_base::beg ? SEEK_SET : from == std::ios_base::cur ? SEEK_CUR : SEEK_END);
		if (at < 0) {
			return pos_type(off_type(-1));
		}
		// The buffered bytes belong to the old position; emptying the buffer forces a fresh read.
		setg(buffer_, buffer_, buffer_);
		return pos_type(at);
	}

	InputFile::pos_type InputFile::seekpos(pos_type position, std::ios_base::openmode which)
	{
		return seekoff(off_type(position), std::ios_base::beg, which);
	}
}

#endif
