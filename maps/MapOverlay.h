#pragma once

// Map lines laid over a picture of the fixed grid: each point of the map projected through the
// fixed grid (latitude/longitude to scan angles to pixel), the lines broken where the satellite
// cannot see a point (at the Earth's limb), kept to the picture and drawn anti-aliased (Wu's
// lines: at each column, or row, the two pixels astride the line share it by distance), one pixel
// wide. The projected points are rounded to 1/256 of a pixel and everything after is integer
// arithmetic, and where several lines meet a pixel the strongest share wins, so a row comes out
// the same whatever order or strips the rows are painted in. No pixel whose centre lies off the
// Earth is ever touched.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maps/MapData.h"
#include "maps/MapRequest.h"
#include "goes/FixedGrid.h"
#include "goes/GeoReference.h"

// Where a picture's pixels lie on the fixed grid: the scan angles of its outer edges and of one
// pixel's step, in radians (x rising to the east, y falling row by row).
struct TPictureGrid {
    TFixedGrid Grid;
    int Width = 0;
    int Height = 0;
    double Left = 0;   // x of the left edge of column 0
    double Top = 0;    // y of the top edge of row 0
    double StepX = 0;  // x per column
    double StepY = 0;  // y per row, downwards: the scan angle falls by this much
};

// The grid of a picture of `width` x `height` pixels covering the georeference's extent: the
// file's own picture, or the same scan drawn smaller or larger on a screen.
TPictureGrid PictureGridOf(const TGeoReference& place, int width, int height);

// The kilometres of one pixel under the satellite, and the part of the world the picture shows.
double KilometresPerPixel(const TPictureGrid& picture);
TLonLatBox PictureBox(const TPictureGrid& picture);

// The picture position (column, row; pixel centres on whole numbers) of `point`, false when the
// satellite cannot see it.
bool PicturePosition(const TPictureGrid& picture, const TEarthPoint& point, double& column, double& row);

class TMapOverlay {
public:
    // Reads, projects and rasterises the lines `request` asks for onto `picture`: the resolution
    // follows the picture's scale. False, with `why`, when the data cannot be read.
    bool Build(const TMapRequest& request, const std::vector<std::string>& folders, const TPictureGrid& picture,
               std::string& why);
    // Rasterises lines given in latitude and longitude onto `picture`, replacing what was there.
    void Rasterise(const std::vector<TMapLine>& lines, const TPictureGrid& picture);

    bool Empty() const { return cells_.empty(); }
    std::size_t PixelCount() const { return cells_.size(); }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Blends the lines into row `row` of a picture of one byte per pixel, in grey `grey`.
    void PaintGrey(int row, uint8_t* greys, uint8_t grey) const;
    // The same for pixels of `bytesPerPixel` bytes with red, green and blue at the offsets given.
    void PaintColour(int row, uint8_t* pixels, int bytesPerPixel, int redAt, int greenAt, int blueAt,
                     const TMapColour& colour) const;
    // The line's share (0-255) of each pixel of row `row` it touches: (column, share) pairs.
    template <typename Each>
    void ForRow(int row, Each each) const {
        if (row < 0 || row >= height_ || rowStart_.empty()) return;
        for (std::size_t at = rowStart_[static_cast<std::size_t>(row)]; at < rowStart_[static_cast<std::size_t>(row) + 1]; ++at)
            each(static_cast<int>((cells_[at] >> 8) & 0xFFFFFFF), static_cast<int>(cells_[at] & 0xFF));
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint64_t> cells_;       // row << 36 | column << 8 | share, sorted
    std::vector<std::size_t> rowStart_;  // height + 1 entries into cells_
};

// The one-byte blend of `base` towards `line` by `share` of 255, rounded.
inline uint8_t BlendShare(uint8_t base, uint8_t line, int share) {
    return static_cast<uint8_t>((base * (255 - share) + line * share + 127) / 255);
}
