#include "system/FileSystem.h"

#include <io.h>

#include "system/windows/LongPath.h"

bool ReadFileStatus(const std::string& path, TFileStatus& status) {
    // Backup semantics: a folder opens too. No access asked, only its attributes.
    const THandle file(::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) {
        SetErrnoFromLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION found;
    if (!::GetFileInformationByHandle(file.Get(), &found)) {
        SetErrnoFromLastError();
        return false;
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status.kind = TFileKind::Folder;
    else
        status.kind = ::GetFileType(file.Get()) == FILE_TYPE_DISK ? TFileKind::Regular : TFileKind::Other;
    status.bytes = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    status.volume = found.dwVolumeSerialNumber;
    status.identity = (static_cast<uint64_t>(found.nFileIndexHigh) << 32) | found.nFileIndexLow;
    return true;
}

// Windows keeps write permission in access lists that only an open can judge; the read-only
// attribute is what a user sets by hand, and what is checked here.
bool MayWrite(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(LongPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool MayWriteInto(const std::string& folder) {
    const DWORD attributes = ::GetFileAttributesW(LongPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool MakeFolder(const std::string& folder) {
    if (::CreateDirectoryW(LongPath(folder).c_str(), nullptr)) return true;
    SetErrnoFromLastError();
    return false;
}

bool SameFile(const std::string& first, const std::string& second) {
    TFileStatus a, b;
    if (!ReadFileStatus(first, a) || !ReadFileStatus(second, b)) return first == second;
    return a.volume == b.volume && a.identity == b.identity;
}

// Windows has no call that starts write-back without waiting for it: the final sync does it all.
void StartWriteBack(std::FILE*, uint64_t, uint64_t) {}

bool SeekFile(std::FILE* file, int64_t offset, int whence) { return ::_fseeki64(file, offset, whence) == 0; }

int64_t TellFile(std::FILE* file) { return ::_ftelli64(file); }

bool TruncateFile(std::FILE* file, int64_t size) { return ::_chsize_s(::_fileno(file), size) == 0; }

// A console, not just any character device: the C runtime's own test takes NUL for a terminal.
bool IsTerminal(std::FILE* file) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}
