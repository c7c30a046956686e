/*
 * Maps a control's bounds, visibility and name onto the QWidget its Impl holds, finds the parent
 * widget for a piece, and turns Qt's modifier keys and mouse buttons into a shift state. Every
 * member call goes through impl_->widget, so that widget must still exist.
 */
#include "ui/qt/QtNative.h"

TControl::TControl(TComponent* Owner, std::unique_ptr<Impl> impl) : TComponent(Owner), impl_(std::move(impl)) {}

// The owned pieces go first, while the widget they sit on is still there.
TControl::~TControl() { DestroyComponents(); }

TRect TControl::BoundsRect() const { return FromQt(impl_->widget->geometry()); }

void TControl::SetBoundsRect(const TRect& bounds) { impl_->widget->setGeometry(ToQt(bounds)); }

void TControl::MoveTo(int Left, int Top) { impl_->widget->move(Left, Top); }

void TControl::SetSize(int Width, int Height) { impl_->widget->resize(Width, Height); }

bool TControl::Visible() const { return impl_->widget->isVisible(); }

void TControl::SetVisible(bool visible) { impl_->widget->setVisible(visible); }

// The widget's object name follows the component's name, so Qt can find the widget by that name.
void TControl::NameChanged() { impl_->widget->setObjectName(ToQt(Name())); }

// Only a control owner gives a parent widget; any other component, or null, gives none and the
// piece's object is top level.
QWidget* QtParentOf(TComponent* owner) {
    auto* control = dynamic_cast<TControl*>(owner);
    return control != nullptr ? QtWidget(*control) : nullptr;
}

// Each key and button adds its own flag: Ctrl and Shift with the left button held give ssShift |
// ssCtrl | ssLeft. Other modifiers add nothing.
TShiftState ShiftStateOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons) {
    TShiftState state = 0;
    if (keys & Qt::ShiftModifier) state |= ssShift;
    if (keys & Qt::AltModifier) state |= ssAlt;
    if (keys & Qt::ControlModifier) state |= ssCtrl;
    if (buttons & Qt::LeftButton) state |= ssLeft;
    if (buttons & Qt::RightButton) state |= ssRight;
    if (buttons & Qt::MiddleButton) state |= ssMiddle;
    return state;
}
