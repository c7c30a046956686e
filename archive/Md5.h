#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// MD5 (RFC 1321): S3 gives an object uploaded in one part the MD5 of its body as its ETag.
class TMd5 {
public:
    TMd5();
    void Add(const void* data, std::size_t bytes);
    // The 32 lower-case hexadecimal digits; the digest is finished and takes no more data.
    std::string Hex();

private:
    void Block(const unsigned char* block);
    uint32_t state_[4];
    uint64_t length_ = 0;
    unsigned char buffer_[64];
    std::size_t buffered_ = 0;
};
