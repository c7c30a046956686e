// Which drags a drop target takes and what a drop does, the same on every toolkit.

#include "ui/Widgets.h"

int DropEffectFor(TDragTypes dragTypes, int offered) {
    if ((dragTypes & dtCopy) && (offered & DROPEFFECT_COPY)) return DROPEFFECT_COPY;
    if ((dragTypes & dtMove) && (offered & DROPEFFECT_MOVE)) return DROPEFFECT_MOVE;
    if ((dragTypes & dtLink) && (offered & DROPEFFECT_LINK)) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

void TDropFileTarget::SetTarget(TControl* target) {
    if (target_ == target) return;
    TControl* previous = target_;
    target_ = target;
    Attach(previous, target);
}

int TDropFileTarget::EffectFor(const std::vector<std::string>& files, int offered) const {
    return files.empty() ? DROPEFFECT_NONE : DropEffectFor(DragTypes, offered);
}

int TDropFileTarget::Drop(const std::vector<std::string>& files, TShiftState shift, TPoint point, int offered,
                          std::exception_ptr& failure) {
    int effect = EffectFor(files, offered);
    if (effect == DROPEFFECT_NONE) return effect;
    files_ = files;
    try {
        if (OnDrop) OnDrop(this, shift, point, effect);
    } catch (...) {
        // A failed drop has no effect; the drag source learns it from the refused drop.
        failure = std::current_exception();
        effect = DROPEFFECT_NONE;
    }
    return effect;
}
