#include "system/Memory.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Below this a block is not worth a mapping of its own.
constexpr std::size_t LargeBlock = std::size_t{8} << 20;

}  // namespace

void TFreeMemory::operator()(void* memory) const {
    if (mappedBytes_ != 0)
        munmap(memory, mappedBytes_);
    else
        std::free(memory);
}

void* AllocateZeroedBytes(std::size_t bytes, TFreeMemory& release) {
    release = TFreeMemory();
    if (bytes < LargeBlock) return std::calloc(bytes, 1);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Only advice: where the system offers no huge pages the mapping works as it is.
    madvise(memory, bytes, MADV_HUGEPAGE);
    release = TFreeMemory(bytes);
    return memory;
}

void ReleaseUnneededPages(void* start, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    // Only advice as well: pages the system keeps are merely not given back.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}
