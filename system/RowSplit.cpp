#include "system/RowSplit.h"

#include <exception>
#include <system_error>
#include <thread>

void SplitRowsOverTwoThreads(int rows, const std::function<void(int first, int end)>& work) {
    const int middle = rows / 2;
    std::exception_ptr failure;
    std::thread helper;
    if (middle > 0) {
        try {
            helper = std::thread([&] {
                try {
                    work(0, middle);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            work(0, middle);
        }
    }
    try {
        work(middle, rows);
    } catch (...) {
        if (helper.joinable()) helper.join();
        throw;
    }
    if (helper.joinable()) helper.join();
    if (failure) std::rethrow_exception(failure);
}

void RunOnTwoThreads(const std::function<void()>& work, bool second) {
    std::exception_ptr failure;
    std::thread helper;
    if (second) {
        try {
            helper = std::thread([&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // This thread alone takes every piece.
        }
    }
    try {
        work();
    } catch (...) {
        if (helper.joinable()) helper.join();
        throw;
    }
    if (helper.joinable()) helper.join();
    if (failure) std::rethrow_exception(failure);
}
