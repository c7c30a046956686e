#pragma once

#include "system/ThreadCount.h"

// The conversion's thread count set for the life of the object, and the one before given back.
class TThreadCountFor {
public:
    explicit TThreadCountFor(int count) : before_(ThreadCount()) { SetThreadCount(count); }
    ~TThreadCountFor() { SetThreadCount(before_); }
    TThreadCountFor(const TThreadCountFor&) = delete;
    TThreadCountFor& operator=(const TThreadCountFor&) = delete;

private:
    int before_;
};
