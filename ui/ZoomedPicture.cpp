#include "ui/ZoomedPicture.h"

#include <algorithm>
#include <cmath>

#include "ui/ZoomSteps.h"

namespace {

// The pixels of an 8-bit or 24-bit bitmap, top row first.
TPixelPlane PlaneOf(const TBitmap& bitmap) {
    TPixelPlane plane;
    plane.width = bitmap.Width();
    plane.height = bitmap.Height();
    plane.channels = bitmap.PixelFormat() == pf24bit ? 3 : 1;
    if (plane.width > 0 && plane.height > 0) {
        plane.top = bitmap.ScanLine(0);
        // Rows are stored bottom-up.
        plane.stride = -static_cast<std::ptrdiff_t>(bitmap.RowBytes());
    }
    return plane;
}

// width x height pixels of `plane` from (left, top) on.
TPixelPlane PartOf(const TPixelPlane& plane, int left, int top, int width, int height) {
    TPixelPlane part = plane;
    part.top = plane.Row(top) + static_cast<std::ptrdiff_t>(left) * plane.channels;
    part.width = width;
    part.height = height;
    return part;
}

// Room for width x height pixels of `channels` bytes, rows one after another.
struct TScratch {
    TScratch(int width, int height, int channels)
        : bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels)) {
        plane = {bytes.data(), static_cast<std::ptrdiff_t>(width) * channels, width, height, channels};
    }
    uint8_t* Bits() { return bytes.data(); }
    std::vector<uint8_t> bytes;
    TPixelPlane plane;
};

constexpr uint32_t ScreenPixel(uint8_t red, uint8_t green, uint8_t blue) {
    return 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

// The screen colour of each 8-bit pixel value: the bitmap's colour table.
std::vector<uint32_t> ScreenColours(const TBitmap& bitmap) {
    std::vector<uint32_t> colours(256, ScreenPixel(0, 0, 0));
    const std::vector<RGBQUAD>& table = bitmap.ColorTable();
    for (size_t index = 0; index < table.size() && index < 256; ++index)
        colours[index] = ScreenPixel(table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue);
    return colours;
}

// The pixels of `plane` in the screen's own format, so that painting them is a plain copy: 8-bit
// pixels through their colours, 24-bit ones from blue, green, red.
void ScreenPixels(const TPixelPlane& plane, const std::vector<uint32_t>& colours, std::vector<uint32_t>& pixels) {
    pixels.resize(static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height));
    uint32_t* target = pixels.data();
    for (int row = 0; row < plane.height; ++row, target += plane.width) {
        const uint8_t* source = plane.Row(row);
        if (plane.channels == 1) {
            for (int column = 0; column < plane.width; ++column) target[column] = colours[source[column]];
        } else {
            for (int column = 0; column < plane.width; ++column, source += 3)
                target[column] = ScreenPixel(source[2], source[1], source[0]);
        }
    }
}

// width x height pixels from (left, top) of the plane enlarged `factor` times, each pixel a block
// of factor x factor.
void EnlargePart(const TPixelPlane& plane, int factor, int left, int top, TScratch& target) {
    const int channels = plane.channels;
    for (int row = 0; row < target.plane.height; ++row) {
        const uint8_t* source = plane.Row((top + row) / factor);
        uint8_t* out = target.Bits() + row * target.plane.stride;
        for (int column = 0; column < target.plane.width; ++column) {
            const uint8_t* pixel = source + (left + column) / factor * channels;
            for (int c = 0; c < channels; ++c) *out++ = pixel[c];
        }
    }
}

// Between two halvings the whole reduced picture is kept while it is no larger than this, as a
// fitted picture never is: repainting it is then a copy.
constexpr int64_t KeptReducedPixels = int64_t{1} << 22;

}  // namespace

bool TZoomedPicture::SetZoom(double zoom) {
    // The smallest zoom still shows a picture of 2^31 pixels a side as one pixel.
    zoom = std::clamp(zoom, 1.0 / (1u << 31), MostZoom);
    if (zoom == zoom_ || !(zoom > 0)) return false;
    zoom_ = zoom;
    DropReduced();
    return true;
}

void TZoomedPicture::DropCopies() {
    pyramid_.reset();
    DropReduced();
}

void TZoomedPicture::DropReduced() {
    std::vector<uint8_t>().swap(reduced_);
    reducedZoom_ = 0;
}

int TZoomedPicture::HalvedCopies() const { return pyramid_ ? pyramid_->LevelsBuilt() : 0; }

int TZoomedPicture::ShownWidth(int width) const { return ScaledSize(width, zoom_); }

int TZoomedPicture::ShownHeight(int height) const { return ScaledSize(height, zoom_); }

bool TZoomedPicture::Paintable(const TBitmap& bitmap) {
    return bitmap.PixelFormat() == pf8bit || bitmap.PixelFormat() == pf24bit;
}

void TZoomedPicture::Render(const TBitmap& bitmap, int left, int top, int width, int height, TPart& part) {
    part.Left = left;
    part.Top = top;
    part.Width = width;
    part.Height = height;
    const std::vector<uint32_t> colours = ScreenColours(bitmap);
    const TPixelPlane picture = PlaneOf(bitmap);
    if (zoom_ > 1) {
        TScratch blocks(width, height, picture.channels);
        EnlargePart(picture, static_cast<int>(std::lround(zoom_)), left, top, blocks);
        ScreenPixels(blocks.plane, colours, part.Pixels);
        return;
    }
    // The smallest halved copy that is still at least as large as the view, and what is left of
    // the zoom after it.
    int level = 0;
    double levelZoom = 1;
    while (levelZoom / 2 >= zoom_ * (1 - 1e-9)) {
        levelZoom /= 2;
        ++level;
    }
    TPixelPlane source = picture;
    if (level > 0) {
        if (!pyramid_) pyramid_ = std::make_unique<TZoomPyramid>(picture);
        level = std::min(level, pyramid_->MostLevels());
        source = pyramid_->Level(level);
    }
    const double rest = zoom_ / levelZoom;
    if (rest > 1 - 1e-9) {
        ScreenPixels(PartOf(source, left, top, width, height), colours, part.Pixels);
        return;
    }

    const int wholeWidth = ScaledSize(picture.width, zoom_);
    const int wholeHeight = ScaledSize(picture.height, zoom_);
    if (int64_t{wholeWidth} * wholeHeight <= KeptReducedPixels) {
        if (reducedZoom_ != zoom_) {
            TScratch whole(wholeWidth, wholeHeight, picture.channels);
            ReduceWithAveraging(source, rest, 0, 0, whole.Bits(), whole.plane.stride, wholeWidth, wholeHeight);
            reduced_ = std::move(whole.bytes);
            reducedPlane_ = whole.plane;
            reducedPlane_.top = reduced_.data();
            reducedZoom_ = zoom_;
        }
        ScreenPixels(PartOf(reducedPlane_, left, top, width, height), colours, part.Pixels);
        return;
    }
    TScratch reduced(width, height, picture.channels);
    ReduceWithAveraging(source, rest, left, top, reduced.Bits(), reduced.plane.stride, width, height);
    ScreenPixels(reduced.plane, colours, part.Pixels);
}
