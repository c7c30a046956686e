#pragma once

// The input of the chunk index target: the object header's address and the file's size (8 bytes
// each, little-endian), then the file's first bytes. Past them the file reads as zeros up to its
// size, so that a seed holds a file's index and headers without its chunks.

#include <cstdint>
#include <cstring>

#include "netcdf/ChunkIndex.h"

class TIndexInput : public TByteSource {
public:
    static constexpr std::size_t HeaderBytes = 16;
    TIndexInput(const unsigned char* data, std::size_t size) {
        if (size < HeaderBytes) return;
        for (int byte = 0; byte < 8; ++byte) {
            address_ |= uint64_t{data[byte]} << (8 * byte);
            size_ |= uint64_t{data[8 + byte]} << (8 * byte);
        }
        bytes_ = data + HeaderBytes;
        stored_ = size - HeaderBytes;
        if (size_ < stored_) size_ = stored_;
        valid_ = true;
    }
    bool Valid() const { return valid_; }
    uint64_t Address() const { return address_; }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, std::size_t length) const override {
        if (offset > size_ || length > size_ - offset) return false;
        auto* target = static_cast<unsigned char*>(buffer);
        std::memset(target, 0, length);
        if (offset < stored_) {
            const uint64_t copied = length < stored_ - offset ? length : stored_ - offset;
            std::memcpy(target, bytes_ + offset, static_cast<std::size_t>(copied));
        }
        return true;
    }

private:
    const unsigned char* bytes_ = nullptr;
    uint64_t stored_ = 0;
    uint64_t address_ = 0;
    uint64_t size_ = 0;
    bool valid_ = false;
};
