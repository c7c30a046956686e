/*
 * Opens a regular disk file read-only and reads byte ranges from it at given offsets. Open records
 * the file's size. ReadAt refuses any range past that size and repeats reads until the range is
 * filled.
 */
#include "system/ReadAt.h"

#include "system/windows/LongPath.h"
#include "system/windows/Wide.h"

TReadAtFile::~TReadAtFile() {
    if (handle_ != Closed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool TReadAtFile::Open(const std::string& path) {
    if (handle_ != Closed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = Closed;
    // Reset first, so a failed Open leaves the object closed with size zero.
    size_ = 0;
    // Read-only beside the holder of the pinned file, which shares reading only.
    const HANDLE file = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // A negative size would break ReadAt's unsigned bound checks.
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        ::CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    size_ = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool TReadAtFile::ReadAt(uint64_t offset, void* buffer, std::size_t length) const {
    // Checking offset first keeps size_ - offset from wrapping, and adding nothing cannot
    // overflow: offset 10 and length 5 on a 12-byte file fail, as 5 > 2.
    if (handle_ == Closed || offset > size_ || length > size_ - offset) return false;
    auto* at = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        // Each call names its own offset, so threads never share a file position.
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(offset & 0xffffffffu);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // Capped at 1 GiB to fit a DWORD; longer ranges take several rounds.
        const DWORD ask = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD got = 0;
        // A zero-byte read means the file ended early; failing stops an endless loop.
        if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), at, ask, &got, &where) || got == 0) return false;
        at += got;
        offset += got;
        length -= got;
    }
    return true;
}
