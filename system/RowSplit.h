#pragma once

#include <functional>

// Runs `work` over rows [0, rows) on `threads` threads (ThreadCount() when 0): this one and
// helpers, each given one run of rows, the first runs to the helpers and the last to this thread.
// Every helper has ended before this returns, and an exception from any run is raised here. Where
// a helper cannot be started, this thread does its run as well.
void SplitRowsOverThreads(int rows, const std::function<void(int first, int end)>& work, int threads = 0);

// Runs `work` on this thread and at the same time on `threads` - 1 more (ThreadCount() - 1 when
// `threads` is 0): for work that takes its pieces from a shared queue. Every helper has ended
// before this returns, and an exception from any of them is raised here. Where no helper can be
// started, `work` runs once, here.
void RunOnThreads(const std::function<void()>& work, int threads = 0);
