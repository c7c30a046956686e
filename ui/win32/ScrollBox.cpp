/*
 * Backs the portable scroll box with a native scroll window. The constructors tie the window's
 * callbacks to the box's events. The accessors pass the chosen bar to the window as a flag that is
 * true for the vertical one.
 */
#include "ui/win32/ControlImpl.h"

#include "ui/win32/NativeInput.h"

// The native shift state reaches the box's handlers unchanged, so its bits must equal
// TShiftState's values.
static_assert(ssShift == 1 && ssAlt == 2 && ssCtrl == 4 && ssLeft == 8 && ssRight == 16 && ssMiddle == 32,
              "ShiftStateNow's flags are TShiftState's");

// Both constructors give the box a TScrollBoxImpl, which this static_cast relies on.
TScrollBoxImpl& ScrollBoxImplOf(const TScrollBox& box) { return static_cast<TScrollBoxImpl&>(box.Native()); }

namespace {

void Connect(TScrollBox& box) {
    TNativeScrollBox& window = ScrollBoxImplOf(box).window;
    // Each callback holds the box by reference and forwards only when the box has a handler set.
    window.OnUserScroll = [&box] {
        if (box.OnUserScroll) box.OnUserScroll(&box);
    };
    window.OnPositionChange = [&box] {
        if (box.OnPositionChange) box.OnPositionChange(&box);
    };
    // Returns false when no handler is set; otherwise returns whether the box's handler took the
    // key.
    window.OnKeyDown = [&box](uintptr_t virtualKey, unsigned shift) {
        const TKey key = KeyOfVirtualKey(virtualKey, (shift & ssShift) != 0);
        return box.OnKeyDown && box.OnKeyDown(key, shift);
    };
    window.OnMouseWheel = [&box](int delta, unsigned shift, int x, int y) {
        return box.OnMouseWheel && box.OnMouseWheel(delta, shift, TPoint{x, y});
    };
}

// Any kind other than Vertical selects the horizontal bar.
bool IsVertical(TScrollBarKind bar) { return bar == TScrollBarKind::Vertical; }

}  // namespace

TScrollBox::TScrollBox(TForm& parent)
    : TControl(&parent, std::make_unique<TScrollBoxImpl>(FormImplOf(parent).window.Handle())) {
    Connect(*this);
}

// Without a parent form, the native window is created with a null parent handle.
TScrollBox::TScrollBox() : TControl(nullptr, std::make_unique<TScrollBoxImpl>(nullptr)) { Connect(*this); }

TScrollBox::~TScrollBox() {
    // The content goes while the box's window is still there.
    DestroyComponents();
}

int TScrollBox::Position(TScrollBarKind bar) const { return ScrollBoxImplOf(*this).window.Position(IsVertical(bar)); }

void TScrollBox::SetPosition(TScrollBarKind bar, int position) {
    ScrollBoxImplOf(*this).window.SetPosition(IsVertical(bar), position);
}

bool TScrollBox::Tracking(TScrollBarKind bar) const { return ScrollBoxImplOf(*this).window.Tracking(IsVertical(bar)); }

void TScrollBox::SetTracking(TScrollBarKind bar, bool tracking) {
    ScrollBoxImplOf(*this).window.SetTracking(IsVertical(bar), tracking);
}

TSize TScrollBox::ClientSize() const {
    const TNativeScrollBox& window = ScrollBoxImplOf(*this).window;
    return {window.ClientWidth(), window.ClientHeight()};
}

TSize TScrollBox::ClientSizeWithoutScrollBars() const {
    TSize size;
    // SizeWithoutBars writes the width and height through its reference arguments.
    ScrollBoxImplOf(*this).window.SizeWithoutBars(size.Width, size.Height);
    return size;
}

void TScrollBox::SetFocus() { ScrollBoxImplOf(*this).window.SetFocus(); }
