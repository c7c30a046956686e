#include "system/Memory.h"

#include <cstdint>
#include <cstdio>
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

uint64_t AvailableMemoryBytes() {
    std::FILE* info = std::fopen("/proc/meminfo", "re");
    if (info != nullptr) {
        char line[256];
        unsigned long long kilobytes = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, info) != nullptr)
            found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
        std::fclose(info);
        if (found) return static_cast<uint64_t>(kilobytes) * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
}
