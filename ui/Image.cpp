// The image view's own rules, the same on every toolkit: its zoom, its size, and what a paint shows.

#include "ui/Widgets.h"

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FollowPictureSize();
}

void TImage::SetZoom(double zoom) {
    // When view_ reports no change, the resize, the repaint and OnZoomChange are all skipped.
    if (!view_.SetZoom(zoom)) return;
    FollowPictureSize();
    Invalidate();
    if (OnZoomChange) OnZoomChange();
}

void TImage::ResetZoom() {
    // The copies are dropped first because SetZoom returns early when the zoom is already 1, which
    // would leave them in place.
    view_.DropCopies();
    SetZoom(1.0);
}

void TImage::PictureChanged() {
    view_.DropCopies();
    FollowPictureSize();
    Invalidate();
}

void TImage::FollowPictureSize() {
    if (!autoSize_) return;
    const int width = picture_.Width();
    const int height = picture_.Height();
    // A picture with a side of 0 leaves the view at its last size instead of shrinking it to
    // nothing.
    if (width <= 0 || height <= 0) return;
    const int shownWidth = view_.ShownWidth(width);
    const int shownHeight = view_.ShownHeight(height);
    if (Width() != shownWidth || Height() != shownHeight) SetSize(shownWidth, shownHeight);
}

bool TImage::PaintPart(const TRect& exposed, TZoomedPicture::TPart& part) {
    // Cleared first, so each early return below leaves an empty last painted area.
    lastPainted_ = TRect();
    auto* bitmap = dynamic_cast<const TBitmap*>(picture_.Graphic());
    if (bitmap == nullptr || !TZoomedPicture::Paintable(*bitmap)) return false;
    const TRect shown = Bounds(0, 0, view_.ShownWidth(bitmap->Width()), view_.ShownHeight(bitmap->Height()));
    // At 1:1, a 37 x 23 picture exposed as (0, 0)-(100, 100) paints only (0, 0)-(37, 23).
    const TRect area = Intersection(exposed, shown);
    if (area.IsEmpty()) return false;
    view_.Render(*bitmap, area.Left, area.Top, area.Width(), area.Height(), part);
    if (OnPaintOver) OnPaintOver(part);
    lastPainted_ = area;
    return true;
}
