/*
 * Gives the Windows side of cache storage: the per-user cache folder, creating nested folders,
 * whole-file reads and writes of small files, and a handle read and written at explicit offsets.
 * Every path passes through LongPath into a wide-character Windows call. Failures set errno from
 * the system error, so callers test errno as on POSIX. TOffsetFile holds one handle that Open
 * creates, and its other methods need that Open to have succeeded.
 */
#include "system/CacheFiles.h"

#include <cstdlib>

#include "system/windows/LongPath.h"
#include "system/windows/Wide.h"

// Unset and empty variables both return false and leave value untouched.
bool EnvironmentValue(const std::string& name, std::string& value) {
    const wchar_t* text = ::_wgetenv(Widen(name).c_str());
    if (text == nullptr || *text == L'\0') return false;
    value = Narrow(text);
    return true;
}

std::string UserCacheFolder() {
    std::string folder;
    // Without LOCALAPPDATA the result is empty, never a folder relative to the current one.
    if (EnvironmentValue("LOCALAPPDATA", folder)) return folder + "\\skyvane\\cache";
    return {};
}

bool MakeFolders(const std::string& folder) {
    const DWORD attributes = ::GetFileAttributesW(LongPath(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        errno = ENOTDIR;
        return false;
    }
    // Parents come first: for C:\a\b it recurses on C:\a, which stops at the ':' and creates C:\a,
    // then C:\a\b.
    const std::string::size_type slash = folder.find_last_of("/\\");
    // Stop at a drive ("C:") or the root.
    if (slash != std::string::npos && slash > 0 && folder[slash - 1] != ':' &&
        !MakeFolders(folder.substr(0, slash)))
        return false;
    // ERROR_ALREADY_EXISTS counts as success, as when the folder appears between the check above
    // and this call.
    if (::CreateDirectoryW(LongPath(folder).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    SetErrnoFromLastError();
    return false;
}

bool MoveOver(const std::string& from, const std::string& to) {
    if (::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    SetErrnoFromLastError();
    return false;
}

bool RemoveFile(const std::string& path) {
    if (::DeleteFileW(LongPath(path).c_str())) return true;
    const DWORD error = ::GetLastError();
    // A file already gone counts as removed, so removing twice succeeds.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    errno = ErrnoFor(error);
    return false;
}

bool ReadSmallFile(const std::string& path, std::string& text, std::size_t limit) {
    THandle handle(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.Valid()) {
        SetErrnoFromLastError();
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle.Get(), buffer, sizeof buffer, &got, nullptr)) {
            SetErrnoFromLastError();
            return false;
        }
        if (got == 0) return true;
        // Checked before appending, so text never passes limit: with limit 5000 the second
        // 4096-byte chunk makes 8192 and fails with EFBIG.
        if (text.size() + got > limit) {
            errno = EFBIG;
            return false;
        }
        text.append(buffer, got);
    }
}

bool WriteSmallFile(const std::string& path, const std::string& text) {
    // New content goes to a sibling file first, so a failed write leaves the file at path as it
    // was.
    const std::string temporary = path + ".new";
    {
        // Opened with no sharing, which is why the handle's scope ends before MoveOver moves the
        // file.
        THandle handle(::CreateFileW(LongPath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle.Valid()) {
            SetErrnoFromLastError();
            return false;
        }
        DWORD put = 0;
        if (!text.empty() && (!::WriteFile(handle.Get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) ||
                              put != text.size())) {
            SetErrnoFromLastError();
            // Closed before the delete, since a file open without delete sharing cannot be
            // removed.
            handle.Close();
            ::DeleteFileW(LongPath(temporary).c_str());
            return false;
        }
    }
    if (MoveOver(temporary, path)) return true;
    const int reason = errno;
    ::DeleteFileW(LongPath(temporary).c_str());
    errno = reason;
    return false;
}

TOffsetFile::~TOffsetFile() { Close(); }

bool TOffsetFile::Open(const std::string& path) {
    Close();
    // OPEN_ALWAYS creates a missing file and keeps an existing file's content.
    const HANDLE handle = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    handle_ = handle;
    return true;
}

bool TOffsetFile::IsOpen() const { return handle_ != nullptr; }

namespace {
// Splits an offset into OVERLAPPED's halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}
}  // namespace

bool TOffsetFile::WriteAt(uint64_t offset, const void* data, std::size_t bytes) {
    const char* from = static_cast<const char*>(data);
    while (bytes > 0) {
        OVERLAPPED place = At(offset);
        // At most 1 GiB per call, and the loop resumes after partial writes; zero bytes written
        // counts as failure so the loop cannot spin.
        const DWORD ask = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
        DWORD put = 0;
        if (!::WriteFile(static_cast<HANDLE>(handle_), from, ask, &put, &place) || put == 0) {
            SetErrnoFromLastError();
            return false;
        }
        from += put;
        offset += put;
        bytes -= put;
    }
    return true;
}

// One read of up to 1 GiB that may return fewer bytes than asked; a read at the end returns 0.
int64_t TOffsetFile::ReadAt(uint64_t offset, void* data, std::size_t bytes) {
    OVERLAPPED place = At(offset);
    const DWORD ask = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
    DWORD got = 0;
    if (!::ReadFile(static_cast<HANDLE>(handle_), data, ask, &got, &place)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        SetErrnoFromLastError();
        return -1;
    }
    return got;
}

int64_t TOffsetFile::Length() {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) {
        SetErrnoFromLastError();
        return -1;
    }
    return size.QuadPart;
}

bool TOffsetFile::Resize(uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (::SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileEndOfFileInfo, &end, sizeof end)) return true;
    SetErrnoFromLastError();
    return false;
}

bool TOffsetFile::Sync() {
    if (::FlushFileBuffers(static_cast<HANDLE>(handle_))) return true;
    SetErrnoFromLastError();
    return false;
}

// Returns true when nothing is open, and clears the handle even when CloseHandle fails.
bool TOffsetFile::Close() {
    if (handle_ == nullptr) return true;
    const bool closed = ::CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    return closed;
}
