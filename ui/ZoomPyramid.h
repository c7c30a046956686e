#pragma once

// Smaller copies of a picture for viewing it zoomed out: every smaller pixel is the mean of the
// picture pixels it covers, so fine texture turns grey instead of sparkling.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "system/Memory.h"

// Rows of pixels of one byte per channel. `stride` is the distance from one row to the next one
// down and is negative for rows stored bottom-up, as a bitmap stores them.
struct TPixelPlane {
    const uint8_t* top = nullptr;  // first byte of the top row
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    int channels = 1;  // bytes per pixel; each is averaged on its own

    const uint8_t* Row(int row) const { return top + row * stride; }
};

// The picture halved again and again. Level 0 is the picture itself; level k + 1 has
// ceil(width / 2) x ceil(height / 2) of level k's pixels, each the mean of the 2 x 2 pixels it
// covers, rounded half up. An odd last column or row covers only the pixels that exist: its
// pixels are the mean of 2 pixels, and the bottom-right one of an odd-by-odd level is a copy of 1.
// Levels are made on first use; the picture must stay unchanged while the pyramid lives.
class TZoomPyramid {
public:
    explicit TZoomPyramid(const TPixelPlane& picture);

    // Level `level` (0 up to MostLevels()), made now with the levels before it when missing.
    const TPixelPlane& Level(int level);
    // Makes every level down to 1 x 1 pixel.
    void BuildAll() { Level(MostLevels()); }

    // The smallest level is 1 x 1.
    int MostLevels() const { return mostLevels_; }
    int LevelsBuilt() const { return static_cast<int>(levels_.size()) - 1; }

private:
    std::vector<TPixelPlane> levels_;
    std::vector<TZeroedMemory<uint8_t>> memory_;
    int mostLevels_ = 0;
};

// Writes `target` (its width and height given) as the part of `source` reduced by `scale`
// (0.5 < scale <= 1) that starts at (left, top) in reduced pixels. Reduced pixel (x, y) covers
// the square [x / scale, (x + 1) / scale) x [y / scale, (y + 1) / scale) of source pixels and is
// the area-weighted mean of the source pixels inside it, rounded to the nearest level; where the
// square passes the source's edge, only the part inside counts. `target` has the source's channels.
void ReduceWithAveraging(const TPixelPlane& source, double scale, int left, int top,
                         uint8_t* target, std::ptrdiff_t targetStride, int width, int height);
