/*
 * Zooms an image inside a scroll box from Ctrl + keys and Ctrl + wheel. The constructor installs
 * its own OnKeyDown and OnMouseWheel handlers on the box and the destructor clears them, so the
 * box must outlive it. Each step goes through ZoomAround, which reads the picture point under a
 * box point, changes the image's zoom, then scrolls so that point stays put. FitZoom and the step
 * functions decide the new zoom.
 */
#include <cmath>

#include "ui/Widgets.h"

TImageZoom::TImageZoom(TScrollBox* box, TImage* image, TComponent* Owner)
    : TComponent(Owner), box_(box), image_(image) {
    box_->OnKeyDown = [this](TKey key, TShiftState shift) { return KeyDown(key, shift); };
    box_->OnMouseWheel = [this](int delta, TShiftState shift, TPoint point) { return MouseWheel(delta, shift, point); };
}

TImageZoom::~TImageZoom() {
    box_->OnKeyDown = nullptr;
    box_->OnMouseWheel = nullptr;
}

double TImageZoom::FitZoom() const {
    // The client area without scroll bars, which a fitted picture does not need.
    const TSize room = box_->ClientSizeWithoutScrollBars();
    return FitScale(image_->Picture()->Width(), image_->Picture()->Height(), room.Width, room.Height);
}

void TImageZoom::ZoomAround(double zoom, TPoint point) {
    const double before = image_->Zoom();
    const TPointF kept = image_->PicturePoint({static_cast<double>(point.X - image_->Left()),
                                               static_cast<double>(point.Y - image_->Top())});
    image_->SetZoom(zoom);
    if (image_->Zoom() == before) return;
    // Example: at zoom 1 with the image at (0, 0), point X 100 keeps picture X 100. At zoom 2 that
    // picture point lies at view X 200, so scrolling to 200 - 100 = 100 puts it back under the
    // point.
    box_->SetPosition(TScrollBarKind::Horizontal, static_cast<int>(std::lround(kept.X * image_->Zoom() - point.X)));
    box_->SetPosition(TScrollBarKind::Vertical, static_cast<int>(std::lround(kept.Y * image_->Zoom() - point.Y)));
}

bool TImageZoom::HasPicture() const {
    return image_->Picture()->Width() > 0 && image_->Picture()->Height() > 0;
}

bool TImageZoom::KeyDown(TKey key, TShiftState shift) {
    if (ZoomKey(key, shift)) return true;
    // Keys the program knows nothing of (the modifiers themselves among them) are the box's.
    return key != TKey::Other && OnOtherKey && OnOtherKey(key, shift);
}

bool TImageZoom::ZoomKey(TKey key, TShiftState shift) {
    if (!(shift & ssCtrl) || !HasPicture()) return false;
    // The middle of the client area, rounded down.
    const TSize client = box_->ClientSize();
    // A 300 x 200 client area gives (149, 99).
    const TPoint centre{(client.Width - 1) / 2, (client.Height - 1) / 2};
    switch (key) {
    case TKey::Plus:
    case TKey::Equal: ZoomAround(ZoomInStep(image_->Zoom()), centre); return true;
    case TKey::Minus: ZoomAround(ZoomOutStep(image_->Zoom(), FitZoom()), centre); return true;
    case TKey::Digit0: ZoomAround(FitZoom(), centre); return true;
    case TKey::Digit1: ZoomAround(1.0, centre); return true;
    default: return false;
    }
}

bool TImageZoom::MouseWheel(int delta, TShiftState shift, TPoint point) {
    if (!(shift & ssCtrl) || !HasPicture()) return false;
    // One step per notch; finer wheels add up to one.
    wheelTurn_ += delta;
    for (; wheelTurn_ >= WheelNotch; wheelTurn_ -= WheelNotch) ZoomAround(ZoomInStep(image_->Zoom()), point);
    for (; wheelTurn_ <= -WheelNotch; wheelTurn_ += WheelNotch) ZoomAround(ZoomOutStep(image_->Zoom(), FitZoom()), point);
    return true;
}
