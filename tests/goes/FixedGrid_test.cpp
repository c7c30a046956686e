// The fixed grid's navigation against the GOES-R Product User Guide's own worked example and the
// Earth's limb.

#include "goes/FixedGrid.h"

#include <gtest/gtest.h>

#include <cmath>

// The PUG's own worked example (GOES-East at 75 W): x = -0.024052, y = 0.095340 rad is
// 33.846162 N, 84.690932 W.
TEST(FixedGrid, ThePublishedExampleBothWays) {
    const TFixedGrid grid{35786023.0, 6378137.0, 6356752.31414, -75.0};
    TEarthPoint point;
    ASSERT_TRUE(ScanAnglesToEarth(grid, -0.024052, 0.095340, point));
    EXPECT_NEAR(point.Latitude, 33.846162, 1e-5);
    EXPECT_NEAR(point.Longitude, -84.690932, 1e-5);
    double x = 0, y = 0;
    ASSERT_TRUE(EarthToScanAngles(grid, {33.846162, -84.690932}, x, y));
    EXPECT_NEAR(x, -0.024052, 1e-6);
    EXPECT_NEAR(y, 0.095340, 1e-6);
}

TEST(FixedGrid, SpaceAndTheFarSideAreNotSeen) {
    const TFixedGrid grid{35786023.0, 6378137.0, 6356752.31414, -75.0};
    TEarthPoint point;
    // The Earth's limb lies at about 0.1518 rad from the nadir along each axis.
    EXPECT_FALSE(ScanAnglesToEarth(grid, 0.16, 0.0, point));
    EXPECT_FALSE(ScanAnglesToEarth(grid, 0.12, 0.12, point));
    EXPECT_TRUE(ScanAnglesToEarth(grid, 0.15, 0.0, point));
    double x = 0, y = 0;
    EXPECT_FALSE(EarthToScanAngles(grid, {0.0, 105.0}, x, y));
    EXPECT_FALSE(EarthToScanAngles(grid, {0.0, -75.0 + 85.0}, x, y));
    EXPECT_TRUE(EarthToScanAngles(grid, {0.0, -75.0 + 75.0}, x, y));
}

// On the equator the Earth is a circle of the semi-major axis, and the satellite sees a point as
// long as it stands above the point's tangent: up to acos(a / (a + h)) of longitude from the
// nadir, 81.30 degrees. A hair either side of that is seen and not seen.
TEST(FixedGrid, TheLimbOnTheEquatorIsWhereTheTangentPasses) {
    const TFixedGrid grid{35786023.0, 6378137.0, 6356752.31414, -75.0};
    const double limb = std::acos(6378137.0 / (6378137.0 + 35786023.0)) * 180.0 / 3.14159265358979323846;
    double x = 0, y = 0;
    for (double side : {-1.0, 1.0}) {
        EXPECT_TRUE(EarthToScanAngles(grid, {0.0, -75.0 + side * (limb - 0.01)}, x, y)) << side;
        EXPECT_FALSE(EarthToScanAngles(grid, {0.0, -75.0 + side * (limb + 0.01)}, x, y)) << side;
    }
}
