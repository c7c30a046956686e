/*
 * Runs every timer and every posted call through one hidden message-only window, made on first
 * use. Timers are entered in its map with their own address as id. Posted calls travel as
 * heap-held functions in the message's lParam. Both run on the thread that owns that window.
 */
#include "ui/win32/NativeTimer.h"

#include <windows.h>

#include <map>
#include <memory>

#include "ui/win32/NativeWindow.h"

namespace {

constexpr UINT PostedCall = WM_APP + 1;

// The hidden window that receives the program's timer ticks and posted calls; a timer's id is
// its address.
class TMessageWindow : public TNativeWindow {
public:
    TMessageWindow() {
        Create(L"SkyvaneMessages", L"", 0, 0, HWND_MESSAGE, 0, 0, 0, 0);
    }
    // Running timers by id; a tick for an id not here, as one arriving after Stop, is ignored.
    std::map<UINT_PTR, TNativeTimer*> timers;

protected:
    bool Message(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override {
        if (message == WM_TIMER) {
            const auto found = timers.find(wParam);
            if (found != timers.end() && found->second->OnTick) found->second->OnTick();
            result = 0;
            return true;
        }
        if (message == PostedCall) {
            // From here the posted function is owned by this pointer and deleted after it runs,
            // even if it throws.
            const std::unique_ptr<std::function<void()>> call(reinterpret_cast<std::function<void()>*>(lParam));
            (*call)();
            result = 0;
            return true;
        }
        return false;
    }
};

TMessageWindow& Messages() {
    // Made on the first call, on the calling thread, whose message loop then receives every tick
    // and posted call.
    static TMessageWindow window;
    return window;
}

HWND MessagesHandle() { return static_cast<HWND>(Messages().Handle()); }

}  // namespace

TNativeTimer::~TNativeTimer() { Stop(); }

void TNativeTimer::Start(int milliseconds) {
    const auto id = reinterpret_cast<UINT_PTR>(this);
    Messages().timers[id] = this;
    // Setting a running timer's id again restarts its interval.
    ::SetTimer(MessagesHandle(), id, static_cast<UINT>(milliseconds > 0 ? milliseconds : USER_TIMER_MINIMUM), nullptr);
    running_ = true;
}

void TNativeTimer::Stop() {
    // On a stopped timer, and so in the destructor of one never started, nothing happens.
    if (!running_) return;
    const auto id = reinterpret_cast<UINT_PTR>(this);
    ::KillTimer(MessagesHandle(), id);
    Messages().timers.erase(id);
    running_ = false;
}

void PostToMessageLoop(std::function<void()> call) {
    auto posted = std::make_unique<std::function<void()>>(std::move(call));
    // Ownership passes to the message only if posting succeeds; otherwise the function is freed
    // here without running.
    if (::PostMessageW(MessagesHandle(), PostedCall, 0, reinterpret_cast<LPARAM>(posted.get()))) posted.release();
}
