/*
 * Counts the processors this process may run on, never fewer than one.
 */
#include "system/ThreadCount.h"

#include <thread>

#include <windows.h>

int AvailableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        // Each step clears the lowest set bit: mask 1011 takes three steps.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    const unsigned known = std::thread::hardware_concurrency();
    return known > 0 ? static_cast<int>(known) : 1;
}
