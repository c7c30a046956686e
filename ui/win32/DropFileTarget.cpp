#include <exception>

#include "ui/win32/ControlImpl.h"
#include "ui/win32/NativeTimer.h"

// The files come as WM_DROPFILES to the target's window, which takes them for its children too:
// nowhere else on the form takes a drop. Wine and Windows hand such drops over as copies.
struct TDropFileTarget::Impl {};

TDropFileTarget::TDropFileTarget(TComponent* Owner) : TComponent(Owner), impl_(std::make_unique<Impl>()) {}

TDropFileTarget::~TDropFileTarget() { SetTarget(nullptr); }

void TDropFileTarget::Attach(TControl* previous, TControl* target) {
    if (previous != nullptr) {
        TNativeWindow& window = previous->Native().Window();
        window.AcceptFiles(false);
        window.OnDropFiles = nullptr;
    }
    if (target == nullptr) return;
    TNativeWindow& window = target->Native().Window();
    window.AcceptFiles(true);
    window.OnDropFiles = [this](const std::vector<std::string>& files, unsigned shift, int x, int y) {
        if (EffectFor(files, DROPEFFECT_COPY) == DROPEFFECT_NONE) return;
        std::exception_ptr failure;
        Drop(files, shift, TPoint{x, y}, DROPEFFECT_COPY, failure);
        if (failure)
            PostToMessageLoop([failure] {
                try {
                    std::rethrow_exception(failure);
                } catch (...) {
                    HandleApplicationException();
                }
            });
    };
}

// The system keeps no names for drop targets.
void TDropFileTarget::NameChanged() {}
