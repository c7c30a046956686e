/*
 * Opens a regular file read-only, records its size once, and serves exact-length reads at any
 * offset with pread, which moves no shared file position. ReadAt refuses everything until Open
 * succeeds.
 */
#include "system/ReadAt.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TReadAtFile::~TReadAtFile() {
    if (handle_ != Closed) ::close(static_cast<int>(handle_));
}

bool TReadAtFile::Open(const std::string& path) {
    if (handle_ != Closed) ::close(static_cast<int>(handle_));
    handle_ = Closed;
    size_ = 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return false;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(descriptor);
        return false;
    }
    handle_ = descriptor;
    size_ = static_cast<uint64_t>(status.st_size);
    return true;
}

bool TReadAtFile::ReadAt(uint64_t offset, void* buffer, std::size_t length) const {
    // Written as length > size_ - offset so no sum can overflow: offset 10, length 5 and size 12
    // give 5 > 2, refused.
    if (handle_ == Closed || offset > size_ || length > size_ - offset) return false;
    auto* at = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(static_cast<int>(handle_), at, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes before the range is filled means the end came early, as when the file shrank
        // after Open.
        if (got <= 0) return false;
        at += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}
