#include "system/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "system/Paths.h"
#include "system/windows/LongPath.h"

// After windows.h, which it needs.
#include <ntsecapi.h>

// Windows has no unnamed files: the file is made under a hidden name no one can guess beforehand,
// marked for deletion at once, so that a process killed part way leaves nothing, and only once
// complete unmarked and renamed over the target through its own handle (a plain rename cannot
// replace an existing file here).

namespace {

const char HiddenPrefix[] = ".skyvane-";
constexpr std::size_t WriteBufferBytes = std::size_t{1} << 20;

bool RandomHiddenName(const std::string& folder, std::string& name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    if (!::RtlGenRandom(random, sizeof random)) return false;
    name = folder + "\\" + HiddenPrefix;
    for (unsigned char byte : random) name += letters[byte % (sizeof letters - 1)];
    return true;
}

bool SetDeletion(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted ? TRUE : FALSE)};
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Renames the open file over `target`, replacing what is there.
bool RenameOver(HANDLE file, const std::wstring& target) {
    std::vector<unsigned char> storage(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(storage.size()));
}

// The full name: a rename through a handle takes no name relative to the current folder.
std::wstring FullName(const std::string& path) {
    const std::wstring wide = Widen(path);
    const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    full.resize(written);
    return LongPath(Narrow(full));
}

}  // namespace

// The file is marked for deletion: closing it is all that removes it.
TReplacementFile::~TReplacementFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool TReplacementFile::Create(const std::string& target, bool) {
    const DWORD attributes = ::GetFileAttributesW(LongPath(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            errno = EISDIR;
            return false;
        }
        // A file made read-only stays so, for an administrator too.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            errno = EACCES;
            return false;
        }
    }
    folder_ = FolderOf(target);
    unnamed_ = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name;
        if (!RandomHiddenName(folder_, name)) return false;
        const HANDLE handle = ::CreateFileW(LongPath(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            SetErrnoFromLastError();
            return false;
        }
        if (!SetDeletion(handle, true)) {
            SetErrnoFromLastError();
            ::CloseHandle(handle);
            ::DeleteFileW(LongPath(name).c_str());
            return false;
        }
        const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (descriptor < 0) {
            ::CloseHandle(handle);
            ::DeleteFileW(LongPath(name).c_str());
            return false;
        }
        path_ = name;
        file_ = ::_fdopen(descriptor, "w+b");
        if (file_ == nullptr) {
            const int error = errno;
            ::_close(descriptor);
            errno = error;
            return false;
        }
        // Big pictures make hundreds of megabytes: large writes keep the system calls few.
        std::setvbuf(file_, nullptr, _IOFBF, WriteBufferBytes);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool TReplacementFile::Commit(const std::string& target) {
    if (std::fflush(file_) != 0 || ::_commit(::_fileno(file_)) != 0) return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file_)));
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    const bool placed = ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) &&
                        SetDeletion(handle, false) && RenameOver(handle, FullName(target));
    if (!placed) {
        SetErrnoFromLastError();
        const int error = errno;
        SetDeletion(handle, true);
        errno = error;
    }
    // Everything was flushed and committed above: closing can no longer lose any of it.
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    errno = error;
    if (placed) path_.clear();
    return placed;
}

bool TReplacementFile::CommitUnnamed(const std::string&) { return false; }
