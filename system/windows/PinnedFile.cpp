#include "system/PinnedFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <io.h>

#include "system/windows/LongPath.h"

// The file is held without sharing its writing or deleting: while it is pinned, no one can rewrite,
// rename, remove or replace it, and the libraries open it again by its name.

namespace {

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

bool Look(int descriptor, BY_HANDLE_FILE_INFORMATION& found) {
    return descriptor >= 0 && ::GetFileInformationByHandle(HandleOf(descriptor), &found);
}

// A FILETIME counts 100 ns steps.
int64_t Seconds(const FILETIME& time) {
    return static_cast<int64_t>(((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000000);
}
int64_t Nanoseconds(const FILETIME& time) {
    return static_cast<int64_t>(((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) % 10000000) *
           100;
}

}  // namespace

TPinnedFile::~TPinnedFile() {
    if (descriptor_ >= 0) ::_close(descriptor_);
}

TPinnedFile::TPinnedFile(TPinnedFile&& other) noexcept { *this = std::move(other); }

TPinnedFile& TPinnedFile::operator=(TPinnedFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::_close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        stamp_ = other.stamp_;
    }
    return *this;
}

TPinnedFile::TResult TPinnedFile::Open(const std::string& path) {
    if (descriptor_ >= 0) ::_close(descriptor_);
    descriptor_ = -1;
    const std::wstring wide = LongPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return TResult::Folder;
    THandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        errno = ErrnoFor(error);
        if (errno == ENOENT) return TResult::NoSuchFile;
        if (error == ERROR_ACCESS_DENIED) return TResult::NoPermission;
        return TResult::Failed;
    }
    // Pipes, consoles and devices are no files to read a picture from.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return TResult::NotRegular;
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) return TResult::Failed;
    file.Release();
    TStamp stamp;
    if (!ReadStamp(descriptor, stamp)) {
        SetErrnoFromLastError();
        ::_close(descriptor);
        return TResult::Failed;
    }
    descriptor_ = descriptor;
    stamp_ = stamp;
    return TResult::Opened;
}

std::string TPinnedFile::LibraryPath() const { return LibraryPathIn(descriptor_); }

// The file's own full name as the system resolves it, without the "\\?\" that the libraries'
// narrow calls do not take.
std::string TPinnedFile::LibraryPathIn(int descriptor) {
    if (descriptor < 0) return "";
    wchar_t buffer[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(HandleOf(descriptor), buffer, sizeof buffer / sizeof buffer[0],
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return "";
    std::wstring path(buffer, length);
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        path = L"\\" + path.substr(7);
    else if (path.compare(0, 4, L"\\\\?\\") == 0)
        path = path.substr(4);
    return Narrow(path);
}

// The change time is FILE_BASIC_INFO's alone: BY_HANDLE_FILE_INFORMATION has none.
bool TPinnedFile::ReadStamp(int descriptor, TStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION found;
    FILE_BASIC_INFO basic;
    if (!Look(descriptor, found) ||
        !::GetFileInformationByHandleEx(HandleOf(descriptor), FileBasicInfo, &basic, sizeof basic))
        return false;
    stamp.volume = found.dwVolumeSerialNumber;
    stamp.identity = (static_cast<uint64_t>(found.nFileIndexHigh) << 32) | found.nFileIndexLow;
    stamp.size = static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    stamp.modifiedSeconds = Seconds(found.ftLastWriteTime);
    stamp.modifiedNanoseconds = Nanoseconds(found.ftLastWriteTime);
    FILETIME changed;
    changed.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.ChangeTime.QuadPart) & 0xFFFFFFFFu);
    changed.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.ChangeTime.QuadPart) >> 32);
    stamp.changedSeconds = Seconds(changed);
    stamp.changedNanoseconds = Nanoseconds(changed);
    return true;
}

bool TPinnedFile::Unchanged() const {
    TStamp now;
    return ReadStamp(descriptor_, now) && now == stamp_;
}

// The file is held without sharing its deletion, so it cannot be renamed while pinned.
bool TPinnedFile::OnlyMoved() const { return false; }

bool TPinnedFile::Removed() const {
    BY_HANDLE_FILE_INFORMATION found;
    return Look(descriptor_, found) && found.nNumberOfLinks == 0;
}
