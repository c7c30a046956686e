#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file opened for reading at given offsets from any number of threads at once: no shared file
// position, no lock (pread on POSIX, ReadFile with an offset on Windows).
class TReadAtFile {
public:
    TReadAtFile() = default;
    ~TReadAtFile();
    TReadAtFile(const TReadAtFile&) = delete;
    TReadAtFile& operator=(const TReadAtFile&) = delete;

    // Opens `path` for reading; false when it cannot be opened or its size cannot be told.
    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != Closed; }
    // The size the file had when it was opened.
    uint64_t Size() const { return size_; }
    // Reads exactly `length` bytes from `offset`; false on any failure or a short read.
    bool ReadAt(uint64_t offset, void* buffer, std::size_t length) const;

private:
    static constexpr intptr_t Closed = -1;
    intptr_t handle_ = Closed;  // a descriptor on POSIX, a HANDLE on Windows
    uint64_t size_ = 0;
};
