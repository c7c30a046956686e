#include "system/PinnedFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TPinnedFile::~TPinnedFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

TPinnedFile::TPinnedFile(TPinnedFile&& other) noexcept { *this = std::move(other); }

TPinnedFile& TPinnedFile::operator=(TPinnedFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        modifiedSeconds_ = other.modifiedSeconds_;
        modifiedNanoseconds_ = other.modifiedNanoseconds_;
    }
    return *this;
}

TPinnedFile::TResult TPinnedFile::Open(const std::string& path) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for good.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        if (errno == ENOENT) return TResult::NoSuchFile;
        if (errno == EACCES) return TResult::NoPermission;
        if (errno == EISDIR) return TResult::Folder;
        return TResult::Failed;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return TResult::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return S_ISDIR(status.st_mode) ? TResult::Folder : TResult::NotRegular;
    }
    // Reads of a regular file never wait; the libraries expect them to block as usual.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    descriptor_ = descriptor;
    size_ = status.st_size;
    modifiedSeconds_ = status.st_mtim.tv_sec;
    modifiedNanoseconds_ = status.st_mtim.tv_nsec;
    return TResult::Opened;
}

std::string TPinnedFile::LibraryPath() const { return LibraryPathIn(descriptor_); }

std::string TPinnedFile::LibraryPathIn(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

bool TPinnedFile::Unchanged() const {
    struct stat status;
    if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0) return false;
    return status.st_size == size_ && status.st_mtim.tv_sec == modifiedSeconds_ &&
           status.st_mtim.tv_nsec == modifiedNanoseconds_;
}

bool TPinnedFile::Removed() const {
    struct stat status;
    return descriptor_ >= 0 && ::fstat(descriptor_, &status) == 0 && status.st_nlink == 0;
}
