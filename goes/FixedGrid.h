#pragma once

#include <string>
#include <vector>

// The GOES fixed grid: a pixel's scan angles as the imager sees them, and the point of the Earth's
// ellipsoid they meet. The navigation equations of the GOES-R Product User Guide, both ways.

// The projection of "goes_imager_projection": where the satellite stands and the ellipsoid it sees.
struct TFixedGrid {
    double PerspectiveHeight = 0;  // metres above the ellipsoid, at the equator
    double SemiMajorAxis = 0;      // metres
    double SemiMinorAxis = 0;      // metres
    double Longitude = 0;          // of the projection origin, degrees east
};

// Geodetic latitude and longitude in degrees (north and east positive).
struct TEarthPoint {
    double Latitude = 0;
    double Longitude = 0;
};

// The point seen at east/west scan angle `x` and north/south elevation angle `y` (radians, sweep
// about the x axis); false when the line of sight misses the Earth.
bool ScanAnglesToEarth(const TFixedGrid& grid, double x, double y, TEarthPoint& point);

// The scan angles under which the satellite sees `point`; false when the point lies on the far
// side of the Earth from it.
bool EarthToScanAngles(const TFixedGrid& grid, const TEarthPoint& point, double& x, double& y);

// Why the grid and the scan angles of a picture's columns (`xs`) and rows (`ys`) cannot place its
// pixels, or empty when they can: an Earth whose axes cannot be squared and divided in doubles, a
// longitude beyond a turn either way, angles that do not rise or fall steadily or that look past a
// right angle. Numbers like these give a pixel and a place that have nothing to do with each other.
std::string WhyGridUnusable(const TFixedGrid& grid, const std::vector<double>& xs, const std::vector<double>& ys);

// Whether the pixel at `column`, `row`, projected onto the Earth, lies at `point`: no farther from
// it than from the nearest of its neighbours' own places, and its scan angles within half a step of
// the point's.
bool PixelLiesAt(const TFixedGrid& grid, const std::vector<double>& xs, const std::vector<double>& ys, int column,
                 int row, const TEarthPoint& point);
