#include "goes/FixedGrid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
double Radians(double degrees) { return degrees * Pi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / Pi; }

}  // namespace

bool ScanAnglesToEarth(const TFixedGrid& grid, double x, double y, TEarthPoint& point) {
    const double distance = grid.PerspectiveHeight + grid.SemiMajorAxis;  // from the Earth's centre
    const double flattening = (grid.SemiMajorAxis * grid.SemiMajorAxis) / (grid.SemiMinorAxis * grid.SemiMinorAxis);
    const double sinX = std::sin(x), cosX = std::cos(x), sinY = std::sin(y), cosY = std::cos(y);
    const double a = sinX * sinX + cosX * cosX * (cosY * cosY + flattening * sinY * sinY);
    const double b = -2.0 * distance * cosX * cosY;
    const double c = distance * distance - grid.SemiMajorAxis * grid.SemiMajorAxis;
    const double discriminant = b * b - 4.0 * a * c;
    if (!(discriminant >= 0.0) || a <= 0.0) return false;
    // The nearer of the two crossings with the ellipsoid is the one the satellite sees.
    const double range = (-b - std::sqrt(discriminant)) / (2.0 * a);
    const double sx = range * cosX * cosY;
    const double sy = -range * sinX;
    const double sz = range * cosX * sinY;
    point.Latitude = Degrees(std::atan(flattening * sz / std::sqrt((distance - sx) * (distance - sx) + sy * sy)));
    point.Longitude = grid.Longitude - Degrees(std::atan(sy / (distance - sx)));
    if (point.Longitude > 180.0) point.Longitude -= 360.0;
    if (point.Longitude < -180.0) point.Longitude += 360.0;
    return true;
}

bool EarthToScanAngles(const TFixedGrid& grid, const TEarthPoint& point, double& x, double& y) {
    const double distance = grid.PerspectiveHeight + grid.SemiMajorAxis;
    const double major2 = grid.SemiMajorAxis * grid.SemiMajorAxis;
    const double minor2 = grid.SemiMinorAxis * grid.SemiMinorAxis;
    const double eccentricity2 = (major2 - minor2) / major2;
    const double latitude = Radians(point.Latitude);
    const double geocentric = std::atan(minor2 / major2 * std::tan(latitude));
    const double radius = grid.SemiMinorAxis / std::sqrt(1.0 - eccentricity2 * std::cos(geocentric) * std::cos(geocentric));
    const double sx = distance - radius * std::cos(geocentric) * std::cos(Radians(point.Longitude - grid.Longitude));
    const double sy = -radius * std::cos(geocentric) * std::sin(Radians(point.Longitude - grid.Longitude));
    const double sz = radius * std::sin(geocentric);
    // Seen when the satellite lies above the point's tangent plane: (S - P) . n > 0 with n the
    // ellipsoid's normal, P = (distance - sx, -sy, sz). (The guide's shorter test leaves out the
    // (distance - sx)^2 term and so takes points up to about 0.2 degree past the limb as seen.)
    const double px = distance - sx;
    if (distance * px < px * px + sy * sy + major2 / minor2 * sz * sz) return false;
    y = std::atan(sz / sx);
    x = std::asin(-sy / std::sqrt(sx * sx + sy * sy + sz * sz));
    return true;
}

namespace {

constexpr double RightAngle = Pi / 2;

// A product that a double holds, and a quotient of such, not 0, an infinity or NaN.
bool Workable(double value) { return std::isnormal(value); }

std::string WhyAnglesUnusable(const char* axis, const std::vector<double>& angles) {
    for (double angle : angles)
        if (!(std::fabs(angle) < RightAngle))
            return std::string("its ") + axis + " scan angles look past a right angle";
    bool rising = true;
    bool falling = true;
    for (std::size_t at = 1; at < angles.size(); ++at) {
        rising = rising && angles[at] > angles[at - 1];
        falling = falling && angles[at] < angles[at - 1];
    }
    if (!rising && !falling) return std::string("its ") + axis + " scan angles do not rise or fall steadily";
    return {};
}

// The angle between two places seen from the Earth's centre, on a sphere: enough to compare
// distances of neighbouring pixels.
double Apart(const TEarthPoint& a, const TEarthPoint& b) {
    const double la = Radians(a.Latitude), lb = Radians(b.Latitude);
    const double dl = Radians(a.Longitude - b.Longitude);
    const double x = std::cos(la) * std::cos(lb) * std::cos(dl) + std::sin(la) * std::sin(lb);
    const double y = std::hypot(std::cos(lb) * std::sin(dl),
                                std::cos(la) * std::sin(lb) - std::sin(la) * std::cos(lb) * std::cos(dl));
    return std::atan2(y, x);
}

// Half the larger step to either neighbour of `at`; 0 for a run of one.
double HalfStep(const std::vector<double>& angles, int at) {
    double step = 0;
    const std::size_t index = static_cast<std::size_t>(at);
    if (index > 0) step = std::fabs(angles[index] - angles[index - 1]);
    if (index + 1 < angles.size()) step = std::max(step, std::fabs(angles[index + 1] - angles[index]));
    return step / 2;
}

}  // namespace

std::string WhyGridUnusable(const TFixedGrid& grid, const std::vector<double>& xs, const std::vector<double>& ys) {
    const double major2 = grid.SemiMajorAxis * grid.SemiMajorAxis;
    const double minor2 = grid.SemiMinorAxis * grid.SemiMinorAxis;
    const double distance = grid.PerspectiveHeight + grid.SemiMajorAxis;
    if (!Workable(major2) || !Workable(minor2) || !Workable(major2 / minor2) || !Workable(minor2 / major2) ||
        !Workable(distance * distance))
        return "its Earth's semi-axes and height cannot be worked with";
    if (!(std::fabs(grid.Longitude) <= 360.0)) return "its longitude_of_projection_origin lies beyond a turn";
    std::string why = WhyAnglesUnusable("x", xs);
    return why.empty() ? WhyAnglesUnusable("y", ys) : why;
}

bool PixelLiesAt(const TFixedGrid& grid, const std::vector<double>& xs, const std::vector<double>& ys, int column,
                 int row, const TEarthPoint& point) {
    const std::size_t c = static_cast<std::size_t>(column), r = static_cast<std::size_t>(row);
    if (column < 0 || row < 0 || c >= xs.size() || r >= ys.size()) return false;
    double x = 0, y = 0;
    if (!EarthToScanAngles(grid, point, x, y)) return false;
    constexpr double Slack = 1 + 1e-9;
    if (!(std::fabs(x - xs[c]) <= HalfStep(xs, column) * Slack + 1e-12) ||
        !(std::fabs(y - ys[r]) <= HalfStep(ys, row) * Slack + 1e-12))
        return false;
    TEarthPoint seen;
    if (!ScanAnglesToEarth(grid, xs[c], ys[r], seen)) return false;
    // The pixel's place is nearer the point than the farthest neighbour's place is to the pixel's.
    double reach = -1;
    const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& step : steps) {
        const int nc = column + step[0], nr = row + step[1];
        TEarthPoint neighbour;
        if (nc < 0 || nr < 0 || static_cast<std::size_t>(nc) >= xs.size() || static_cast<std::size_t>(nr) >= ys.size() ||
            !ScanAnglesToEarth(grid, xs[static_cast<std::size_t>(nc)], ys[static_cast<std::size_t>(nr)], neighbour))
            continue;
        reach = std::max(reach, Apart(seen, neighbour));
    }
    const double apart = Apart(seen, point);
    return std::isfinite(apart) && (reach < 0 || apart <= reach * Slack);
}
