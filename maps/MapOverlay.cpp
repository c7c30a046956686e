#include "maps/MapOverlay.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int64_t Unit = 256;             // fixed-point steps of one pixel
constexpr int64_t Farthest = int64_t{1} << 30;  // 2^22 pixels: products of two stay in 64 bits

int64_t FloorDivide(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
    return quotient;
}
int64_t CeilDivide(int64_t numerator, int64_t denominator) { return -FloorDivide(-numerator, denominator); }

struct TFixedPoint {
    int64_t x = 0, y = 0;
};

class TRasteriser {
public:
    TRasteriser(int width, int height, std::vector<uint64_t>& cells) : width_(width), height_(height), cells_(cells) {}

    void Segment(TFixedPoint a, TFixedPoint b) {
        // Nothing of a segment wholly beyond one edge of the picture can show.
        const int64_t low = -Unit, highX = int64_t{width_} * Unit, highY = int64_t{height_} * Unit;
        if ((a.x < low && b.x < low) || (a.y < low && b.y < low) || (a.x > highX && b.x > highX) ||
            (a.y > highY && b.y > highY))
            return;
        const int64_t dx = b.x - a.x, dy = b.y - a.y;
        if (dx == 0 && dy == 0) return;
        if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy))
            Walk(a.x, a.y, b.x, b.y, width_, height_, false);
        else
            Walk(a.y, a.x, b.y, b.x, height_, width_, true);
    }

private:
    // Steps along the major axis `u` one whole pixel at a time; `v` is the minor axis.
    void Walk(int64_t u0, int64_t v0, int64_t u1, int64_t v1, int majorSize, int minorSize, bool swapped) {
        if (u0 > u1) {
            std::swap(u0, u1);
            std::swap(v0, v1);
        }
        const int64_t du = u1 - u0, dv = v1 - v0;
        const int64_t first = std::max<int64_t>(CeilDivide(u0, Unit), 0);
        const int64_t last = std::min<int64_t>(FloorDivide(u1, Unit), majorSize - 1);
        if (CeilDivide(u0, Unit) > FloorDivide(u1, Unit)) {
            // Shorter than the gap between two pixel centres: a dot at its middle, so that an island
            // smaller than a pixel still shows.
            const int64_t u = FloorDivide(u0 + u1 + Unit, 2 * Unit);
            if (u < 0 || u >= majorSize) return;
            const int64_t v = FloorDivide(v0 + v1, 2);
            const int64_t lower = FloorDivide(v, Unit);
            const int64_t fraction = v - lower * Unit;
            Put(u, lower, static_cast<int>(((Unit - fraction) * 255 + Unit / 2) / Unit), minorSize, swapped);
            Put(u, lower + 1, static_cast<int>((fraction * 255 + Unit / 2) / Unit), minorSize, swapped);
            return;
        }
        for (int64_t u = first; u <= last; ++u) {
            const int64_t v = v0 + FloorDivide((u * Unit - u0) * dv, du);
            const int64_t lower = FloorDivide(v, Unit);
            const int64_t fraction = v - lower * Unit;
            Put(u, lower, static_cast<int>(((Unit - fraction) * 255 + Unit / 2) / Unit), minorSize, swapped);
            Put(u, lower + 1, static_cast<int>((fraction * 255 + Unit / 2) / Unit), minorSize, swapped);
        }
    }
    void Put(int64_t major, int64_t minor, int share, int minorSize, bool swapped) {
        if (share <= 0 || minor < 0 || minor >= minorSize) return;
        const uint64_t row = static_cast<uint64_t>(swapped ? major : minor);
        const uint64_t column = static_cast<uint64_t>(swapped ? minor : major);
        cells_.push_back(row << 36 | column << 8 | static_cast<uint64_t>(share));
    }

    int width_, height_;
    std::vector<uint64_t>& cells_;
};

int64_t Fixed(double position) {
    const double scaled = std::nearbyint(position * Unit);
    if (!(scaled > -static_cast<double>(Farthest))) return -Farthest;
    if (!(scaled < static_cast<double>(Farthest))) return Farthest;
    return static_cast<int64_t>(scaled);
}

bool CentreOnEarth(const TPictureGrid& picture, int column, int row) {
    TEarthPoint point;
    return ScanAnglesToEarth(picture.Grid, picture.Left + (column + 0.5) * picture.StepX,
                             picture.Top - (row + 0.5) * picture.StepY, point);
}

// The columns of `row` whose centres lie on the Earth, from `first` to `last`; false when none.
// The disk is convex and widest at x = 0, so the row's column nearest x = 0 is on it if any is.
bool ColumnsOnEarth(const TPictureGrid& picture, int row, int& first, int& last) {
    first = 0;
    last = picture.Width - 1;
    if (CentreOnEarth(picture, first, row) && CentreOnEarth(picture, last, row)) return true;
    const double middle = std::nearbyint(-picture.Left / picture.StepX - 0.5);
    const int centre = static_cast<int>(std::max(0.0, std::min(static_cast<double>(picture.Width - 1), middle)));
    if (!CentreOnEarth(picture, centre, row)) return false;
    int off = -1, on = centre;  // the first column on the Earth lies in (off, on]
    if (CentreOnEarth(picture, 0, row)) on = 0;
    while (on - off > 1) {
        const int probe = off + (on - off) / 2;
        (CentreOnEarth(picture, probe, row) ? on : off) = probe;
    }
    first = on;
    int inside = centre, beyond = picture.Width;  // the last lies in [inside, beyond)
    if (CentreOnEarth(picture, picture.Width - 1, row)) inside = picture.Width - 1;
    while (beyond - inside > 1) {
        const int probe = inside + (beyond - inside) / 2;
        (CentreOnEarth(picture, probe, row) ? inside : beyond) = probe;
    }
    last = inside;
    return true;
}

}  // namespace

TPictureGrid PictureGridOf(const TGeoReference& place, int width, int height) {
    TPictureGrid picture;
    picture.Grid.PerspectiveHeight = place.PerspectiveHeight;
    picture.Grid.SemiMajorAxis = place.SemiMajorAxis;
    picture.Grid.SemiMinorAxis = place.SemiMinorAxis;
    picture.Grid.Longitude = place.Longitude;
    picture.Width = width;
    picture.Height = height;
    picture.Left = place.Left / place.PerspectiveHeight;
    picture.Top = place.Top / place.PerspectiveHeight;
    picture.StepX = (place.Right - place.Left) / place.PerspectiveHeight / width;
    picture.StepY = (place.Top - place.Bottom) / place.PerspectiveHeight / height;
    return picture;
}

double KilometresPerPixel(const TPictureGrid& picture) {
    return std::min(std::fabs(picture.StepX), std::fabs(picture.StepY)) * picture.Grid.PerspectiveHeight / 1000.0;
}

TLonLatBox PictureBox(const TPictureGrid& picture) {
    // A lattice of places over the picture; one the satellite cannot see means the limb shows and
    // the picture may hold anything the satellite sees: the cap within about 81.3 degrees of the
    // nadir (where the tangent from the satellite meets the Earth), never farther in longitude.
    constexpr int Across = 32;
    constexpr double Cap = 82;
    double lowLon = 1e9, highLon = -1e9, lowLat = 1e9, highLat = -1e9;
    for (int i = 0; i <= Across; ++i)
        for (int j = 0; j <= Across; ++j) {
            TEarthPoint point;
            const double x = picture.Left + picture.StepX * picture.Width * i / Across;
            const double y = picture.Top - picture.StepY * picture.Height * j / Across;
            if (!ScanAnglesToEarth(picture.Grid, x, y, point)) {
                TLonLatBox seen;
                seen.West = picture.Grid.Longitude - Cap;
                seen.East = picture.Grid.Longitude + Cap;
                seen.South = -Cap;
                seen.North = Cap;
                return seen;
            }
            double apart = point.Longitude - picture.Grid.Longitude;
            while (apart < -180) apart += 360;
            while (apart >= 180) apart -= 360;
            lowLon = std::min(lowLon, apart);
            highLon = std::max(highLon, apart);
            lowLat = std::min(lowLat, point.Latitude);
            highLat = std::max(highLat, point.Latitude);
        }
    // A margin of a lattice cell's worth of the picture, and at least a degree.
    const double margin = std::max(1.0, std::max(highLon - lowLon, highLat - lowLat) / Across * 2);
    TLonLatBox box;
    box.South = std::max(-90.0, lowLat - margin);
    box.North = std::min(90.0, highLat + margin);
    if (box.North < 89 && box.South > -89 && highLon - lowLon + 2 * margin < 360) {
        box.West = picture.Grid.Longitude + lowLon - margin;
        box.East = picture.Grid.Longitude + highLon + margin;
    }
    return box;
}

bool PicturePosition(const TPictureGrid& picture, const TEarthPoint& point, double& column, double& row) {
    double x = 0, y = 0;
    if (!EarthToScanAngles(picture.Grid, point, x, y)) return false;
    column = (x - picture.Left) / picture.StepX - 0.5;
    row = (picture.Top - y) / picture.StepY - 0.5;
    return true;
}

bool TMapOverlay::Build(const TMapRequest& request, const std::vector<std::string>& folders,
                        const TPictureGrid& picture, std::string& why) {
    const double kilometres = KilometresPerPixel(picture);
    const double degreesPerPixel = kilometres / (2 * Pi * 6371.0 / 360.0);
    const TLonLatBox box = PictureBox(picture);
    std::vector<TMapLine> lines;
    if (!ReadMapLines(folders, request, ResolutionFor(kilometres), degreesPerPixel / 2, box, lines, why)) return false;
    // Grid lines are smooth curves: a point every few pixels, within 0.02 and 0.5 degrees.
    AppendGridLines(request.GridDegrees, std::max(0.02, std::min(0.5, degreesPerPixel * 4)), box, lines);
    Rasterise(lines, picture);
    return true;
}

void TMapOverlay::Rasterise(const std::vector<TMapLine>& lines, const TPictureGrid& picture) {
    width_ = picture.Width;
    height_ = picture.Height;
    cells_.clear();
    rowStart_.assign(static_cast<std::size_t>(height_) + 1, 0);
    if (width_ <= 0 || height_ <= 0) return;
    TRasteriser rasteriser(width_, height_, cells_);
    for (const TMapLine& line : lines) {
        bool have = false;
        TFixedPoint last;
        for (std::size_t at = 0; at < line.Longitudes.size(); ++at) {
            double column = 0, row = 0;
            // A point the satellite cannot see breaks the line: nothing is drawn across the disk.
            if (!PicturePosition(picture, {line.Latitudes[at], line.Longitudes[at]}, column, row)) {
                have = false;
                continue;
            }
            const TFixedPoint point{Fixed(column), Fixed(row)};
            if (have) rasteriser.Segment(last, point);
            last = point;
            have = true;
        }
    }
    // Sorted, the shares of one pixel lie together, rising: the last is the strongest. Placed row
    // by row first (a counting pass), then each row sorted on its own: millions of cells on a
    // full disk, a few hundred a row.
    {
        std::vector<std::size_t> start(static_cast<std::size_t>(height_) + 1, 0);
        for (uint64_t cell : cells_) ++start[static_cast<std::size_t>(cell >> 36) + 1];
        for (std::size_t row = 1; row < start.size(); ++row) start[row] += start[row - 1];
        std::vector<uint64_t> placed(cells_.size());
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (uint64_t cell : cells_) placed[next[static_cast<std::size_t>(cell >> 36)]++] = cell;
        for (std::size_t row = 0; row + 1 < start.size(); ++row)
            std::sort(placed.begin() + static_cast<std::ptrdiff_t>(start[row]),
                      placed.begin() + static_cast<std::ptrdiff_t>(start[row + 1]));
        cells_.swap(placed);
    }
    std::size_t kept = 0;
    for (std::size_t at = 0; at < cells_.size(); ++at) {
        if (at + 1 < cells_.size() && (cells_[at + 1] >> 8) == (cells_[at] >> 8)) continue;
        cells_[kept++] = cells_[at];
    }
    cells_.resize(kept);
    // Off the Earth nothing is drawn, not even a line's soft edge.
    kept = 0;
    for (std::size_t at = 0; at < cells_.size();) {
        const int row = static_cast<int>(cells_[at] >> 36);
        std::size_t end = at;
        while (end < cells_.size() && static_cast<int>(cells_[end] >> 36) == row) ++end;
        int first = 0, last = -1;
        if (!ColumnsOnEarth(picture, row, first, last)) last = -1;
        rowStart_[static_cast<std::size_t>(row)] = kept;
        for (; at < end; ++at) {
            const int column = static_cast<int>((cells_[at] >> 8) & 0xFFFFFFF);
            if (column >= first && column <= last) cells_[kept++] = cells_[at];
        }
    }
    cells_.resize(kept);
    cells_.shrink_to_fit();
    // Each row's start: rows without lines start where the next row with lines does.
    std::size_t next = cells_.size();
    rowStart_[static_cast<std::size_t>(height_)] = next;
    std::vector<uint8_t> hasCells(static_cast<std::size_t>(height_), 0);
    for (uint64_t cell : cells_) hasCells[static_cast<std::size_t>(cell >> 36)] = 1;
    for (int row = height_ - 1; row >= 0; --row) {
        if (hasCells[static_cast<std::size_t>(row)])
            next = rowStart_[static_cast<std::size_t>(row)];
        else
            rowStart_[static_cast<std::size_t>(row)] = next;
    }
}

void TMapOverlay::PaintGrey(int row, uint8_t* greys, uint8_t grey) const {
    ForRow(row, [&](int column, int share) { greys[column] = BlendShare(greys[column], grey, share); });
}

void TMapOverlay::PaintColour(int row, uint8_t* pixels, int bytesPerPixel, int redAt, int greenAt, int blueAt,
                              const TMapColour& colour) const {
    ForRow(row, [&](int column, int share) {
        uint8_t* pixel = pixels + static_cast<std::size_t>(column) * static_cast<std::size_t>(bytesPerPixel);
        pixel[redAt] = BlendShare(pixel[redAt], colour.Red, share);
        pixel[greenAt] = BlendShare(pixel[greenAt], colour.Green, share);
        pixel[blueAt] = BlendShare(pixel[blueAt], colour.Blue, share);
    });
}
