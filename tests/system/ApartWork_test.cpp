// Work run apart in a child of its own: the answer comes back whole, and a child that dies, hangs
// or ends without answering gives an end that says so while the caller goes on. The works are
// registered here, so that where the child is this program started anew it finds them too.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/Isolation.h"

namespace {

std::string Echo(const std::string& request) { return "answer to " + request; }

// More than a pipe holds at once, so the caller must read while the child writes.
std::string Large(const std::string&) { return std::string(std::size_t{3} << 20, 'x'); }

std::string RaiseSegmentationFault(const std::string&) {
    std::raise(SIGSEGV);
    return {};
}

std::string WriteThroughNull(const std::string&) {
    *static_cast<volatile int*>(nullptr) = 1;
    return {};
}

std::string Abort(const std::string&) { std::abort(); }

std::string ExitWithoutAnswer(const std::string&) { std::_Exit(3); }

std::string Hang(const std::string&) {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return {};
}

const TApartWorkName Works[] = {
    {"echo", Echo},       {"large", Large}, {"raise", RaiseSegmentationFault}, {"null", WriteThroughNull},
    {"abort", Abort},     {"exit", ExitWithoutAnswer}, {"hang", Hang},
};

const TApartWorkName& Work(const char* name) {
    for (const TApartWorkName& work : Works)
        if (std::string(work.name) == name) return work;
    throw std::invalid_argument(name);
}

// The ends, asked from a caller of one thread and from one whose other threads keep running (a
// batch of several jobs), whose child cannot be a copy of it.
void ExpectEachEndTold();

TEST(ApartWork, EachEndIsToldAndTheCallerGoesOn) { ExpectEachEndTold(); }

TEST(ApartWork, EachEndIsToldWhileTheCallersOtherThreadsRun) {
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    // Threads that take and give back memory all the while, as a batch's other jobs do.
    for (int index = 0; index < 3; ++index)
        busy.emplace_back([&] {
            while (!done) std::string(std::size_t{1} << 12, 'y').swap(*std::make_unique<std::string>());
        });
    ExpectEachEndTold();
    std::string answer;
    TApartEnd end;
    ASSERT_TRUE(RunApartByName(Work("hang"), "", 1, answer, end));
    EXPECT_EQ(static_cast<int>(end.way), static_cast<int>(TApartEnd::TWay::TimedOut));
    done = true;
    for (std::thread& thread : busy) thread.join();
}

void ExpectEachEndTold() {
    struct Case {
        const char* work;
        TApartEnd::TWay way;
        std::string fault;
        std::string answer;
    };
    const Case cases[] = {
        {"echo", TApartEnd::TWay::Answered, "", "answer to the request"},
        {"large", TApartEnd::TWay::Answered, "", std::string(std::size_t{3} << 20, 'x')},
        {"raise", TApartEnd::TWay::Crashed, "SIGSEGV", ""},
        {"null", TApartEnd::TWay::Crashed, "SIGSEGV", ""},
        {"abort", TApartEnd::TWay::Crashed, "SIGABRT", ""},
        {"exit", TApartEnd::TWay::NoAnswer, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        std::string answer;
        TApartEnd end;
        ASSERT_TRUE(RunApartByName(Work(c.work), "the request", 60, answer, end));
        EXPECT_EQ(static_cast<int>(end.way), static_cast<int>(c.way));
        EXPECT_EQ(end.fault, c.fault);
        if (c.way == TApartEnd::TWay::Answered) {
            EXPECT_TRUE(answer == c.answer) << answer.size() << " bytes";
        }
    }
}

TEST(ApartWork, AChildPastItsDeadlineIsStopped) {
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    TApartEnd end;
    ASSERT_TRUE(RunApartByName(Work("hang"), "", 1, answer, end));
    EXPECT_EQ(static_cast<int>(end.way), static_cast<int>(TApartEnd::TWay::TimedOut));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(RunApartByName(Work("echo"), "the next", 60, answer, end));
    EXPECT_EQ(answer, "answer to the next");
}

}  // namespace

int main(int argc, char** argv) {
    ServeApartWork(argc, argv, Works, static_cast<int>(sizeof Works / sizeof Works[0]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
