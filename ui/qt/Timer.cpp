#include "ui/qt/QtNative.h"

// The timer; the piece deletes it unless Qt has already (with its parent).
struct TTimer::Impl {
    explicit Impl(QTimer* timer) : timer(timer) {}
    ~Impl() { delete timer.data(); }
    QPointer<QTimer> timer;
};

QTimer* QtTimer(const TTimer& timer) { return timer.Native().timer; }

// A child of the owner's window, so that it can be found there by its name.
TTimer::TTimer(TComponent* Owner)
    : TComponent(Owner), impl_(std::make_unique<Impl>(new QTimer(QtParentOf(Owner)))) {
    QObject::connect(impl_->timer, &QTimer::timeout, impl_->timer, [this] {
        RunWithDefaultHandler([this] {
            if (OnTimer) OnTimer(this);
        });
    });
}

TTimer::~TTimer() { OnTimer = nullptr; }

int TTimer::Interval() const { return impl_->timer->interval(); }

void TTimer::SetInterval(int milliseconds) { impl_->timer->setInterval(milliseconds); }

bool TTimer::Enabled() const { return impl_->timer->isActive(); }

void TTimer::Start() { impl_->timer->start(); }

void TTimer::Stop() { impl_->timer->stop(); }

bool TTimer::SingleShot() const { return impl_->timer->isSingleShot(); }

void TTimer::SetSingleShot(bool singleShot) { impl_->timer->setSingleShot(singleShot); }

void TTimer::NameChanged() { impl_->timer->setObjectName(ToQt(Name())); }
