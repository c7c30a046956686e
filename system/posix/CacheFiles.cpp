/*
 * POSIX file helpers for a cache: finding its folder, making folder chains, bounded whole-file
 * reads, whole-file writes, and TOffsetFile for positional reads and writes on one descriptor.
 * WriteSmallFile writes the text to the path plus ".new" and renames that over the path, so the
 * path never holds a half-written file. Each loop around a system call retries on EINTR.
 */
#include "system/CacheFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool EnvironmentValue(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    // An empty value counts as unset, so "HOME=" gives no folder.
    if (text == nullptr || *text == '\0') return false;
    value = text;
    return true;
}

std::string UserCacheFolder() {
    std::string folder;
    // XDG: a relative value is to be ignored.
    if (EnvironmentValue("XDG_CACHE_HOME", folder) && folder[0] == '/') return folder + "/skyvane";
    if (EnvironmentValue("HOME", folder)) return folder + "/.cache/skyvane";
    // With neither variable usable, the empty string means no cache folder could be found.
    return {};
}

bool MakeFolders(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        // Something other than a folder is in the way; ENOTDIR tells the caller why.
        errno = ENOTDIR;
        return false;
    }
    const std::string::size_type slash = folder.find_last_of('/');
    // Parents are made first, through recursion. "/a/b/c" makes "/a", then "/a/b", then "/a/b/c".
    // A slash at index 0 stops the recursion at the root.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
    // EEXIST counts as success, since another process may make the folder between the stat and the
    // mkdir.
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

bool MoveOver(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool ReadSmallFile(const std::string& path, std::string& text, std::size_t limit) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Stops at end of file, on an error, or when the next chunk would pass `limit`. Only end
        // of file returns true. Passing the limit sets errno to EFBIG and leaves a partial `text`.
        if (got <= 0 || text.size() + static_cast<std::size_t>(got) > limit) {
            const bool ended = got == 0;
            ::close(descriptor);
            if (!ended && got > 0) errno = EFBIG;
            return ended;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteSmallFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(descriptor, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    const bool closed = ::close(descriptor) == 0;
    if (written != text.size() || !closed || !MoveOver(temporary, path)) {
        // Keeps the failing call's errno, because unlink may overwrite it.
        const int reason = errno;
        ::unlink(temporary.c_str());
        errno = reason;
        return false;
    }
    return true;
}

TOffsetFile::~TOffsetFile() { Close(); }

bool TOffsetFile::Open(const std::string& path) {
    Close();
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return descriptor_ >= 0;
}

bool TOffsetFile::IsOpen() const { return descriptor_ >= 0; }

// pwrite leaves the descriptor's own offset alone. Short writes are resumed further on until every
// byte is written or a call fails.
bool TOffsetFile::WriteAt(uint64_t offset, const void* data, std::size_t bytes) {
    const char* from = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t put = ::pwrite(descriptor_, from, bytes, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        from += put;
        offset += static_cast<uint64_t>(put);
        bytes -= static_cast<std::size_t>(put);
    }
    return true;
}

// A single pread may return fewer bytes than asked for, 0 at end of file, or -1 on error.
int64_t TOffsetFile::ReadAt(uint64_t offset, void* data, std::size_t bytes) {
    for (;;) {
        const ssize_t got = ::pread(descriptor_, data, bytes, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

int64_t TOffsetFile::Length() {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return -1;
    return status.st_size;
}

bool TOffsetFile::Resize(uint64_t length) { return ::ftruncate(descriptor_, static_cast<off_t>(length)) == 0; }

bool TOffsetFile::Sync() { return ::fsync(descriptor_) == 0; }

bool TOffsetFile::Close() {
    if (descriptor_ < 0) return true;
    const bool closed = ::close(descriptor_) == 0;
    // The descriptor is dropped even when close fails, so neither a later Close nor the destructor
    // closes it twice.
    descriptor_ = -1;
    return closed;
}
