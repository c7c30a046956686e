#pragma once

// What an image view shows of a bitmap at a zoom, pixel for pixel, apart from any toolkit: the
// view's zoom, the halved copies it makes on the first paint that needs them, and the screen
// pixels of any part of the view. Zoomed out, each screen pixel is the mean of the picture pixels
// it covers; zoomed in, picture pixels show as blocks.

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/ZoomPyramid.h"
#include "platform/Graphics.h"

class TZoomedPicture {
public:
    // Screen pixels of a part of the view, ready to paint: 32-bit 0xFFRRGGBB (blue in the lowest
    // byte, as both Qt's RGB32 images and a 32-bit Win32 DIB keep them), row after row from the
    // top, `Width` pixels a row.
    struct TPart {
        int Left = 0;  // where the part lies in the view
        int Top = 0;
        int Width = 0;
        int Height = 0;
        std::vector<uint32_t> Pixels;
    };

    double Zoom() const { return zoom_; }
    // Clamps `zoom` to the smallest zoom (a picture of 2^31 pixels a side as one pixel) up to
    // MostZoom; false when that leaves the zoom as it was or `zoom` is no number above 0.
    bool SetZoom(double zoom);

    // Forgets the halved copies and the reduced picture: the picture's pixels changed.
    void DropCopies();
    int HalvedCopies() const;

    // The size of a picture of `width` x `height` at the zoom.
    int ShownWidth(int width) const;
    int ShownHeight(int height) const;

    // Whether a bitmap is one the view can show: 8-bit (through its colour table) or 24-bit.
    static bool Paintable(const TBitmap& bitmap);

    // `part` becomes the pixels of the view at (left, top) of width x height, which must lie
    // within the bitmap shown at the zoom; the bitmap must be Paintable.
    void Render(const TBitmap& bitmap, int left, int top, int width, int height, TPart& part);

private:
    void DropReduced();

    double zoom_ = 1.0;
    std::unique_ptr<TZoomPyramid> pyramid_;
    // The whole picture at a zoom between two halvings, kept while it is small.
    std::vector<uint8_t> reduced_;
    TPixelPlane reducedPlane_;
    double reducedZoom_ = 0;  // 0: none kept
};
