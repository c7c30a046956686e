#pragma once

// A system timer that calls OnTick every interval while it runs, on the message loop.

#include <functional>

class TNativeTimer {
public:
    TNativeTimer() = default;
    ~TNativeTimer();
    TNativeTimer(const TNativeTimer&) = delete;
    TNativeTimer& operator=(const TNativeTimer&) = delete;

    // (Re)starts the interval.
    void Start(int milliseconds);
    void Stop();
    bool Running() const { return running_; }

    std::function<void()> OnTick;

private:
    bool running_ = false;
};

// Calls `call` on the message loop, after what it is handling now.
void PostToMessageLoop(std::function<void()> call);
