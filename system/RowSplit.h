#pragma once

#include <functional>

// Runs `work` over rows [0, rows) on two threads: the first half on a second thread, the rest on
// this one. The second thread has ended before this returns, and an exception from either half is
// raised here. Where no second thread can be started, this thread does both halves.
void SplitRowsOverTwoThreads(int rows, const std::function<void(int first, int end)>& work);

// Runs `work` on this thread and, when `second` is set, at the same time on one more: for work that
// takes its pieces from a shared queue. The second thread has ended before this returns, and an
// exception from either is raised here. Where no second thread can be started, `work` runs once.
void RunOnTwoThreads(const std::function<void()>& work, bool second = true);
