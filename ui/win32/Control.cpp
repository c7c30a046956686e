/*
 * Gives each control its bounds and visibility through the Impl it owns, whose Window() is the
 * native window behind it. MoveTo and SetSize read the current bounds and rewrite only the
 * position or only the size through SetBoundsRect, so an Impl that overrides it (form, label,
 * image) decides how each change lands.
 */
#include "ui/win32/ControlImpl.h"

#include <utility>

// Rebuilds a TRect from the native window's left, top, width and height.
TRect TControl::Impl::BoundsRect() {
    const TScreenRect bounds = Window().Bounds();
    return Bounds(bounds.left, bounds.top, bounds.width, bounds.height);
}

void TControl::Impl::SetBoundsRect(const TRect& bounds) {
    Window().SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
}

TControl::TControl(TComponent* Owner, std::unique_ptr<Impl> impl) : TComponent(Owner), impl_(std::move(impl)) {}

TControl::~TControl() = default;

TRect TControl::BoundsRect() const { return impl_->BoundsRect(); }

void TControl::SetBoundsRect(const TRect& bounds) { impl_->SetBoundsRect(bounds); }

void TControl::MoveTo(int Left, int Top) {
    const TRect bounds = BoundsRect();
    SetBoundsRect(::Bounds(Left, Top, bounds.Width(), bounds.Height()));
}

void TControl::SetSize(int Width, int Height) {
    const TRect bounds = BoundsRect();
    SetBoundsRect(::Bounds(bounds.Left, bounds.Top, Width, Height));
}

bool TControl::Visible() const { return impl_->Window().Visible(); }

void TControl::SetVisible(bool visible) { impl_->Window().SetVisible(visible); }

// The system keeps no names for windows; the pieces are found by their class and caption.
void TControl::NameChanged() {}
