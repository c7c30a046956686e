/*
 * Chooses the conversion thread count once and keeps it in an atomic. The first ThreadCount() call
 * reads the environment variable and falls back to AvailableProcessors(). SetThreadCount()
 * replaces both the stored value and the variable, so children started later get the same number.
 */
#include "system/ThreadCount.h"

#include <atomic>
#include <cstdlib>

#include "system/Environment.h"

const char* const ThreadCountVariable = "SKYVANE_THREADS";

namespace {

// 0 until chosen or first asked for.
std::atomic<int> chosen{0};

}  // namespace

bool ReadThreadCount(const std::string& text, int& count) {
    // At most three digits keeps atoi within range. "0" and "999" then fail the range check below,
    // while "12" gives 12.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = std::atoi(text.c_str());
    if (value < 1 || value > MostThreads) return false;
    count = value;
    return true;
}

int ThreadCount() {
    int count = chosen.load(std::memory_order_relaxed);
    if (count != 0) return count;
    // An unreadable setting is no choice: the processors decide.
    const char* setting = std::getenv(ThreadCountVariable);
    if (setting == nullptr || !ReadThreadCount(setting, count)) count = AvailableProcessors();
    chosen.store(count, std::memory_order_relaxed);
    return count;
}

void SetThreadCount(int count) {
    if (count < 1) count = 1;
    if (count > MostThreads) count = MostThreads;
    SetEnvironmentValue(ThreadCountVariable, std::to_string(count));
    chosen.store(count, std::memory_order_relaxed);
}
