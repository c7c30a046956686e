/*
 * Thin POSIX wrappers over stat, access, mkdir and stdio file positioning, each reporting success
 * as true.
 */
#include "system/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadFileStatus(const std::string& path, TFileStatus& status) {
    struct stat found;
    if (::stat(path.c_str(), &found) != 0) return false;
    // stat follows symbolic links, so a link to a file is Regular.
    status.kind = S_ISREG(found.st_mode) ? TFileKind::Regular : S_ISDIR(found.st_mode) ? TFileKind::Folder : TFileKind::Other;
    status.bytes = static_cast<uint64_t>(found.st_size);
    status.volume = static_cast<uint64_t>(found.st_dev);
    status.identity = static_cast<uint64_t>(found.st_ino);
    return true;
}

bool MayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

// On a folder, X_OK is the right to enter it, which creating files inside also needs.
bool MayWriteInto(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

bool MakeFolder(const std::string& folder) { return ::mkdir(folder.c_str(), 0777) == 0; }

bool SameFile(const std::string& first, const std::string& second) {
    TFileStatus a, b;
    // If either path cannot be read, only identical strings count as the same file.
    if (!ReadFileStatus(first, a) || !ReadFileStatus(second, b)) return first == second;
    // Matching device and inode numbers make hard links and differently spelled paths equal.
    return a.volume == b.volume && a.identity == b.identity;
}

// Only starts the write-out and does not wait for it; its result is ignored.
void StartWriteBack(std::FILE* file, uint64_t offset, uint64_t bytes) {
    ::sync_file_range(::fileno(file), static_cast<off_t>(offset), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
}

// fseeko and ftello take off_t, so where off_t is 64-bit, offsets past the range of long still
// work.
bool SeekFile(std::FILE* file, int64_t offset, int whence) {
    return ::fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

int64_t TellFile(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

bool TruncateFile(std::FILE* file, int64_t size) { return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0; }

bool IsTerminal(std::FILE* file) { return ::isatty(::fileno(file)) != 0; }
