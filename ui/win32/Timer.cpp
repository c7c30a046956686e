/*
 * Wraps a native timer as a component. Each tick stops a single-shot timer and then runs OnTimer
 * under RunWithDefaultHandler. The interval is kept here and applied at every Start.
 */
#include "ui/Widgets.h"
#include "ui/win32/NativeTimer.h"

struct TTimer::Impl {
    TNativeTimer timer;
    int interval = 1000;
    bool singleShot = false;
};

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {
    impl_->timer.OnTick = [this] {
        // Stopping before the handler runs lets OnTimer call Start to re-arm a single-shot timer.
        if (impl_->singleShot) Stop();
        RunWithDefaultHandler([this] {
            if (OnTimer) OnTimer(this);
        });
    };
}

TTimer::~TTimer() = default;

int TTimer::Interval() const { return impl_->interval; }

void TTimer::SetInterval(int milliseconds) {
    impl_->interval = milliseconds;
    // A running timer restarts with the new interval, and a stopped one takes it at its next
    // Start.
    if (Enabled()) Start();
}

bool TTimer::Enabled() const { return impl_->timer.Running(); }

void TTimer::Start() { impl_->timer.Start(impl_->interval); }

void TTimer::Stop() { impl_->timer.Stop(); }

bool TTimer::SingleShot() const { return impl_->singleShot; }

void TTimer::SetSingleShot(bool singleShot) { impl_->singleShot = singleShot; }

// The system keeps no names for timers.
void TTimer::NameChanged() {}
