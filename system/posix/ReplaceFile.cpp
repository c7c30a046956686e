#include "system/ReplaceFile.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/Paths.h"

namespace {

const char HiddenPrefix[] = "/.skyvane-";
constexpr std::size_t WriteBufferBytes = std::size_t{1} << 20;

// The permission bits only: a picture has no use for set-user-id, set-group-id or sticky bits.
// lstat, so that a symbolic link at the target's name lends us nothing of the file it points to;
// the link itself is what gets replaced.
mode_t TargetMode(const std::string& target) {
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 0777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// An existing regular file that the user may not write, or that carries no write permission at
// all: the superuser passes every permission check, but a file made read-only stays read-only
// for them too.
bool WriteProtected(const std::string& target) {
    struct stat existing;
    if (::lstat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return false;
    if ((existing.st_mode & 0222) == 0) {
        errno = EACCES;
        return true;
    }
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A hidden name in `folder` that no one can guess beforehand.
bool RandomHiddenName(const std::string& folder, std::string& name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    name = folder + HiddenPrefix;
    for (unsigned char byte : random) name += letters[byte % (sizeof letters - 1)];
    return true;
}

}  // namespace

TReplacementFile::~TReplacementFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool TReplacementFile::Create(const std::string& target, bool allowUnnamed) {
    if (WriteProtected(target)) return false;
    // A name that leads to a folder, through a symbolic link or not, is never replaced by a file.
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return false;
    }
    folder_ = FolderOf(target);

    int descriptor = -1;
    if (allowUnnamed) {
        descriptor = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Linking it in later goes through /proc; without it the named way is the only one.
        if (descriptor >= 0 && ::access(DescriptorPath(descriptor).c_str(), F_OK) != 0) {
            ::close(descriptor);
            descriptor = -1;
        }
        unnamed_ = descriptor >= 0;
    }
    if (descriptor < 0) {
        std::vector<char> name(folder_.begin(), folder_.end());
        const char pattern[] = "XXXXXX";
        name.insert(name.end(), HiddenPrefix, HiddenPrefix + sizeof HiddenPrefix - 1);
        name.insert(name.end(), pattern, pattern + sizeof pattern);
        descriptor = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) return false;
        path_ = name.data();
    }
    file_ = ::fdopen(descriptor, "w+b");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    // Big pictures make hundreds of megabytes: large writes keep the system calls few.
    std::setvbuf(file_, nullptr, _IOFBF, WriteBufferBytes);
    return true;
}

bool TReplacementFile::Commit(const std::string& target) {
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) return false;
    if (::fchmod(::fileno(file_), TargetMode(target)) != 0) return false;
    if (unnamed_) return CommitUnnamed(target);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return false;
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
}

// A link cannot replace a name that exists. A new target gets the file's first and only name at
// once; an existing one is replaced by linking the file under a fresh hidden name and renaming
// that over it. Only a kill between those two calls leaves a file behind, and then a complete one.
bool TReplacementFile::CommitUnnamed(const std::string& target) {
    const std::string descriptor = DescriptorPath(::fileno(file_));
    bool placed = ::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!placed && errno == EEXIST) {
        std::string hidden;
        int attempts = 0;
        bool linked = false;
        do {
            if (!RandomHiddenName(folder_, hidden)) break;
            linked = ::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0;
        } while (!linked && errno == EEXIST && ++attempts < 100);
        if (linked) {
            placed = std::rename(hidden.c_str(), target.c_str()) == 0;
            if (!placed) {
                const int error = errno;
                ::unlink(hidden.c_str());
                errno = error;
            }
        }
    }
    // Everything was flushed and synced above: closing can no longer lose any of it.
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    errno = error;
    return placed;
}
