#include "system/PinnedFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

TPinnedFile::~TPinnedFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (watch_ >= 0) ::close(watch_);
}

TPinnedFile::TPinnedFile(TPinnedFile&& other) noexcept { *this = std::move(other); }

TPinnedFile& TPinnedFile::operator=(TPinnedFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (watch_ >= 0) ::close(watch_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        watch_ = std::exchange(other.watch_, -1);
        stamp_ = other.stamp_;
    }
    return *this;
}

TPinnedFile::TResult TPinnedFile::Open(const std::string& path) {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (watch_ >= 0) ::close(watch_);
    descriptor_ = -1;
    watch_ = -1;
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
    TStamp stamp;
    if (!ReadStamp(descriptor, stamp)) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return TResult::Failed;
    }
    descriptor_ = descriptor;
    stamp_ = stamp;
    // Watched before anything else reads it; without a watch only the stamp tells.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && ::inotify_add_watch(watch_, LibraryPath().c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
        ::close(watch_);
        watch_ = -1;
    }
    return TResult::Opened;
}

std::string TPinnedFile::LibraryPath() const { return LibraryPathIn(descriptor_); }

std::string TPinnedFile::LibraryPathIn(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

bool TPinnedFile::ReadStamp(int descriptor, TStamp& stamp) {
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) return false;
    stamp.volume = static_cast<uint64_t>(status.st_dev);
    stamp.identity = static_cast<uint64_t>(status.st_ino);
    stamp.size = status.st_size;
    stamp.modifiedSeconds = status.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = status.st_mtim.tv_nsec;
    stamp.changedSeconds = status.st_ctim.tv_sec;
    stamp.changedNanoseconds = status.st_ctim.tv_nsec;
    return true;
}

bool TPinnedFile::OnlyMoved() const {
    // Any notice at all (a write, changed times, a writer closing, a lost notice) is a change; the
    // notices stay queued, so the answer holds for every later call.
    int waiting = 0;
    return watch_ >= 0 && ::ioctl(watch_, FIONREAD, &waiting) == 0 && waiting == 0;
}

bool TPinnedFile::Unchanged() const {
    TStamp now;
    if (!ReadStamp(descriptor_, now)) return false;
    if (now == stamp_) return true;
    TStamp moved = now;
    moved.changedSeconds = stamp_.changedSeconds;
    moved.changedNanoseconds = stamp_.changedNanoseconds;
    return moved == stamp_ && OnlyMoved();
}

bool TPinnedFile::Removed() const {
    struct stat status;
    return descriptor_ >= 0 && ::fstat(descriptor_, &status) == 0 && status.st_nlink == 0;
}
