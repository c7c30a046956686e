#include "system/Memory.h"

#include <cstdint>
#include <cstdlib>

#include <windows.h>

namespace {

// Below this a block is not worth a reservation of its own.
constexpr std::size_t LargeBlock = std::size_t{8} << 20;

// Large pages need the user to hold the right to lock pages in memory, enabled in this process's
// token; asked once. Zero when they cannot be had.
std::size_t LargePageBytes() {
    static const std::size_t bytes = [] {
        const std::size_t minimum = ::GetLargePageMinimum();
        if (minimum == 0) return std::size_t{0};
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return std::size_t{0};
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // AdjustTokenPrivileges succeeds without the right too: only the last error tells.
        const bool enabled = ::LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
                             ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                             ::GetLastError() == ERROR_SUCCESS;
        ::CloseHandle(token);
        return enabled ? minimum : std::size_t{0};
    }();
    return bytes;
}

}  // namespace

void TFreeMemory::operator()(void* memory) const {
    if (mappedBytes_ != 0)
        ::VirtualFree(memory, 0, MEM_RELEASE);
    else
        std::free(memory);
}

// Committed plain pages are zero and take no memory until first touched, as a private mapping
// does. Large pages, where the user may have them, arrive zeroed too but are all taken at once:
// fewer page faults and translation misses for the big pictures this serves.
void* AllocateZeroedBytes(std::size_t bytes, TFreeMemory& release) {
    release = TFreeMemory();
    if (bytes < LargeBlock) return std::calloc(bytes, 1);
    void* memory = nullptr;
    if (const std::size_t page = LargePageBytes(); page != 0 && bytes <= static_cast<std::size_t>(-1) - page) {
        const std::size_t rounded = (bytes + page - 1) / page * page;
        memory = ::VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
    }
    if (memory == nullptr) memory = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) return nullptr;
    release = TFreeMemory(bytes);
    return memory;
}

// Reset pages need not be kept or written to the paging file, and unlocking pages that were never
// locked takes them out of the working set at once. Large pages cannot be reset and stay.
void ReleaseUnneededPages(void* start, std::size_t bytes) {
    static const std::uintptr_t page = [] {
        SYSTEM_INFO system;
        ::GetSystemInfo(&system);
        return static_cast<std::uintptr_t>(system.dwPageSize);
    }();
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    if (end <= begin) return;
    void* pages = reinterpret_cast<void*>(begin);
    if (::VirtualAlloc(pages, end - begin, MEM_RESET, PAGE_READWRITE) != nullptr) ::VirtualUnlock(pages, end - begin);
}

uint64_t AvailableMemoryBytes() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullAvailPhys) : 0;
}
