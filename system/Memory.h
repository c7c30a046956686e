#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Releases a block from AllocateZeroed: a mapping of its own, or memory from calloc.
class TFreeMemory {
public:
    TFreeMemory() = default;
    explicit TFreeMemory(std::size_t mappedBytes) : mappedBytes_(mappedBytes) {}
    void operator()(void* memory) const;

private:
    std::size_t mappedBytes_ = 0;  // 0: the block came from calloc
};

template <class T>
using TZeroedMemory = std::unique_ptr<T, TFreeMemory>;

// Zeroed room for `count` values; null when it cannot be had. The pages are only touched when
// used. Blocks of several megabytes, such as the samples and pixels of a full-disk picture, get a
// mapping of their own advised to use huge pages, so that their first use costs the system far
// fewer page faults.
void* AllocateZeroedBytes(std::size_t bytes, TFreeMemory& release);

// Gives the system back the whole pages inside [start, start + bytes) of a block whose values
// there are never read again: what they hold afterwards is undefined. Only a saving of memory;
// the block stays valid and is released as a whole as before.
void ReleaseUnneededPages(void* start, std::size_t bytes);

template <class T>
TZeroedMemory<T> AllocateZeroed(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
    TFreeMemory release;
    void* memory = AllocateZeroedBytes(count * sizeof(T), release);
    return TZeroedMemory<T>(static_cast<T*>(memory), release);
}

// The memory the system could give this process now without swapping (on Linux MemAvailable, on
// Windows the available physical memory); 0 when it cannot be told.
uint64_t AvailableMemoryBytes();
