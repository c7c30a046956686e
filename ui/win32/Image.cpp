/*
 * Paints a TImage through a TNativeImage window, either a child scrolled inside a TScrollBox or a
 * top-level window of its own. On each paint the window hands the exposed rectangle to OnPaint,
 * which fills a TDibPaint: in a box at zoom 1, a paintable TBitmap hands over its own rows, and
 * otherwise PaintPart renders the zoomed part into the impl's buffer. Picture changes reach
 * PictureChanged, and pointer moves and leaves become the image's events.
 */
#include "ui/win32/ControlImpl.h"

#include <algorithm>
#include <cstring>

namespace {

TImageImpl& ImageImplOf(const TImage& image) { return static_cast<TImageImpl&>(image.Native()); }

// At 1:1 the device reads the exposed rows straight from the bitmap, which keeps them as a DIB
// does: bottom-up, padded to 4 bytes. `area` lies within the picture.
void BitmapRows(const TBitmap& bitmap, const TRect& area, TImageImpl& impl, TDibPaint& paint) {
    const std::vector<RGBQUAD>& table = bitmap.ColorTable();
    // Zeroed first, so a table with fewer than 256 entries leaves the rest black; any entries past
    // 256 are cut off.
    std::memset(impl.colours, 0, sizeof impl.colours);
    std::memcpy(impl.colours, table.data(), std::min<size_t>(table.size(), 256) * sizeof(RGBQUAD));
    // The rows start at the bottom exposed row, because bottom-up storage puts it at the lowest
    // address: for area rows 10 to 19 (Bottom 20) they begin at ScanLine(19), and the device reads
    // 10 rows of the full bitmap width, taking columns from sourceLeft.
    paint.rows = {bitmap.ScanLine(area.Bottom - 1), bitmap.Width(), area.Height(), bitmap.BitsPerPixel(), true,
                  impl.colours};
    paint.sourceLeft = area.Left;
    paint.width = area.Width();
    paint.left = area.Left;
    paint.top = area.Top;
}

// Zoomed, the shared code's screen pixels of the part: a top-down 32-bit DIB.
void PartRows(const TZoomedPicture::TPart& part, TDibPaint& paint) {
    paint.rows = {reinterpret_cast<const uint8_t*>(part.Pixels.data()), part.Width, part.Height, 32, false, nullptr};
    paint.sourceLeft = 0;
    paint.width = part.Width;
    paint.left = part.Left;
    paint.top = part.Top;
}

// The pointer moving over the view and leaving it, as the image's own events.
void ForwardPointer(TImage& image, TNativeImage& window) {
    window.OnMouseMove = [&image](int x, int y) {
        if (image.OnMouseMove) image.OnMouseMove(&image, TPointF{static_cast<double>(x), static_cast<double>(y)});
    };
    window.OnMouseLeave = [&image] {
        if (image.OnMouseLeave) image.OnMouseLeave(&image);
    };
}

}  // namespace

void TImageImpl::SetBoundsRect(const TRect& bounds) { window.SetSize(bounds.Width(), bounds.Height()); }

TImage::TImage(TScrollBox& box) : TControl(&box, std::make_unique<TImageImpl>(&ScrollBoxImplOf(box).window)) {
    picture_.OnChange = [this](TPicture&) { PictureChanged(); };
    TImageImpl& impl = ImageImplOf(*this);
    ScrollBoxImplOf(box).window.SetContent(&impl.window);
    impl.window.OnPaint = [this, &impl](int left, int top, int right, int bottom, TDibPaint& paint) {
        const TRect exposed{left, top, right, bottom};
        auto* bitmap = dynamic_cast<const TBitmap*>(picture_.Graphic());
        if (Zoom() == 1 && bitmap != nullptr && TZoomedPicture::Paintable(*bitmap)) {
            // Only the part of the exposed area that overlaps the bitmap is handed over; the
            // window fills the rest with the button face.
            lastPainted_ = Intersection(exposed, ::Bounds(0, 0, bitmap->Width(), bitmap->Height()));
            if (lastPainted_.IsEmpty()) return false;
            BitmapRows(*bitmap, lastPainted_, impl, paint);
            return true;
        }
        // Any other zoom, a graphic that is not a bitmap, or a bitmap the shared code does not
        // find paintable goes through PaintPart; false leaves the whole exposed area to the fill.
        if (!PaintPart(exposed, impl.part)) return false;
        PartRows(impl.part, paint);
        return true;
    };
    ForwardPointer(*this, impl.window);
}

// A window of its own paints every zoom through the shared code.
TImage::TImage() : TControl(nullptr, std::make_unique<TImageImpl>(nullptr)) {
    picture_.OnChange = [this](TPicture&) { PictureChanged(); };
    TImageImpl& impl = ImageImplOf(*this);
    impl.window.OnPaint = [this, &impl](int left, int top, int right, int bottom, TDibPaint& paint) {
        if (!PaintPart(TRect{left, top, right, bottom}, impl.part)) return false;
        PartRows(impl.part, paint);
        return true;
    };
    ForwardPointer(*this, impl.window);
}

// The OnChange lambda captures this, so it is cleared before the image goes.
TImage::~TImage() { picture_.OnChange = nullptr; }

void TImage::Invalidate() { ImageImplOf(*this).window.Invalidate(); }

void TImage::Repaint() { ImageImplOf(*this).window.Repaint(); }

bool TImage::PointerInside() const { return ImageImplOf(*this).window.PointerInside(); }

TPointF TImage::PointerPosition() const {
    int x = 0, y = 0;
    ImageImplOf(*this).window.PointerPosition(x, y);
    return {static_cast<double>(x), static_cast<double>(y)};
}
