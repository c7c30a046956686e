#include "system/RowSplit.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "system/ThreadCount.h"

namespace {

// Helpers started one by one, each told to run its part; ends them all on the way out.
class THelpers {
public:
    ~THelpers() { JoinAll(); }

    // Starts `work` on a helper; false when no thread can be started.
    bool Start(std::function<void()> work) {
        try {
            threads_.emplace_back([this, work = std::move(work)] {
                try {
                    work();
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!failure_) failure_ = std::current_exception();
                }
            });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // Waits for every helper and raises the first failure among them.
    void Finish() {
        JoinAll();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void JoinAll() {
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::exception_ptr failure_;
};

int Chosen(int threads) { return threads > 0 ? threads : ThreadCount(); }

}  // namespace

void SplitRowsOverThreads(int rows, const std::function<void(int first, int end)>& work, int threads) {
    int parts = Chosen(threads);
    if (parts > rows) parts = rows > 0 ? rows : 1;
    THelpers helpers;
    // Part k covers [rows * k / parts, rows * (k + 1) / parts): for two, the halves as ever.
    auto bound = [&](int part) { return static_cast<int>(static_cast<long long>(rows) * part / parts); };
    int own = 0;  // where this thread's share begins
    for (int part = 0; part + 1 < parts; ++part) {
        const int first = bound(part);
        const int end = bound(part + 1);
        if (!helpers.Start([&work, first, end] { work(first, end); })) break;
        own = end;
    }
    work(own, rows);
    helpers.Finish();
}

void RunOnThreads(const std::function<void()>& work, int threads) {
    const int count = Chosen(threads);
    THelpers helpers;
    for (int helper = 1; helper < count; ++helper)
        if (!helpers.Start(work)) break;
    work();
    helpers.Finish();
}
