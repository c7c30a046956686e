// The map options as the converter reads them, and Wu's shares as the overlay draws them: the
// equator seen from over it lies on scan angle y = 0 exactly, so a picture whose row 10.25 sits
// there must share each column's line between rows 10 and 11 as 0.75 and 0.25 of 255.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "maps/MapOverlay.h"
#include "maps/MapRequest.h"

namespace {

TEST(MapRequest, ReadsTheLayersAndTheGridSpacing) {
    struct TCase {
        const char* text;
        bool coast, lakes, borders, states, rivers;
        int grid;
    };
    const TCase cases[] = {
        {"coast", true, false, false, false, false, 0},
        {"borders,coast", true, false, true, false, false, 0},
        {"states,lakes,rivers", false, true, false, true, true, 0},
        {"grid", false, false, false, false, false, 10},
        {"coast,grid=5", true, false, false, false, false, 5},
        {"grid=90", false, false, false, false, false, 90},
    };
    for (const TCase& c : cases) {
        const TMapRequest request = ParseMapRequest(c.text);
        EXPECT_EQ(request.Coast, c.coast) << c.text;
        EXPECT_EQ(request.Lakes, c.lakes) << c.text;
        EXPECT_EQ(request.Borders, c.borders) << c.text;
        EXPECT_EQ(request.States, c.states) << c.text;
        EXPECT_EQ(request.Rivers, c.rivers) << c.text;
        EXPECT_EQ(request.GridDegrees, c.grid) << c.text;
        EXPECT_TRUE(request.Any()) << c.text;
    }
    for (const char* bad : {"roads", "coast,,borders", "grid=0", "grid=91", "grid=x", "grid=", "Coast"})
        EXPECT_THROW(ParseMapRequest(bad), std::invalid_argument) << bad;
}

TEST(MapRequest, ReadsColoursAndTheirLuminance) {
    struct TCase {
        const char* text;
        int red, green, blue;
    };
    const TCase cases[] = {{"white", 255, 255, 255}, {"yellow", 255, 255, 0}, {"#ff8000", 255, 128, 0},
                           {"#0A0b0C", 10, 11, 12}, {"black", 0, 0, 0}};
    for (const TCase& c : cases) {
        const TMapColour colour = ParseMapColour(c.text);
        EXPECT_EQ(colour.Red, c.red) << c.text;
        EXPECT_EQ(colour.Green, c.green) << c.text;
        EXPECT_EQ(colour.Blue, c.blue) << c.text;
        // BT.601 luma worked in doubles, rounded.
        EXPECT_EQ(colour.Luminance(), static_cast<int>(std::lround(0.299 * c.red + 0.587 * c.green + 0.114 * c.blue)))
            << c.text;
    }
    for (const char* bad : {"#fff", "#gg0000", "purple", "", "ff0000"})
        EXPECT_THROW(ParseMapColour(bad), std::invalid_argument) << bad;
    EXPECT_EQ(TMapColour().Luminance(), 226);  // the default, yellow
}

TPictureGrid OverTheEquator(double rowOfEquator) {
    TPictureGrid picture;
    picture.Grid = {35786023.0, 6378137.0, 6356752.31414, -75.0};
    picture.Width = 100;
    picture.Height = 40;
    picture.StepX = 1e-4;
    picture.StepY = 1e-4;
    picture.Left = -50 * picture.StepX;
    picture.Top = (rowOfEquator + 0.5) * picture.StepY;
    return picture;
}

TEST(MapOverlay, SharesALineBetweenTheTwoRowsAstrideIt) {
    TMapLine equator;
    for (int longitude = -85; longitude <= -65; ++longitude) {
        equator.Longitudes.push_back(longitude);
        equator.Latitudes.push_back(0);
    }
    for (double fraction : {0.0, 0.25, 0.5, 0.75}) {
        TMapOverlay overlay;
        overlay.Rasterise({equator}, OverTheEquator(10 + fraction));
        const int upper = static_cast<int>(std::lround(255 * (1 - fraction)));
        const int lower = static_cast<int>(std::lround(255 * fraction));
        for (int row = 0; row < 40; ++row) {
            std::vector<int> shares(100, 0);
            overlay.ForRow(row, [&](int column, int share) { shares[static_cast<std::size_t>(column)] = share; });
            const int expected = row == 10 ? upper : row == 11 ? lower : 0;
            for (int column = 0; column < 100; ++column)
                ASSERT_EQ(shares[static_cast<std::size_t>(column)], expected)
                    << "fraction " << fraction << ", row " << row << ", column " << column;
        }
    }
}

TEST(MapOverlay, BlendsGreyAndColourByTheShare) {
    TMapLine equator;
    equator.Longitudes = {-80, -70};
    equator.Latitudes = {0, 0};
    TMapOverlay overlay;
    overlay.Rasterise({equator}, OverTheEquator(10.25));
    std::vector<uint8_t> greys(100, 100);
    overlay.PaintGrey(10, greys.data(), 255);
    // 100 towards 255 by 191/255: (100 * 64 + 255 * 191) / 255 = 216.1
    EXPECT_EQ(greys[50], 216);
    std::vector<uint8_t> pixels(300, 0);
    overlay.PaintColour(11, pixels.data(), 3, 2, 1, 0, TMapColour{255, 128, 0});
    // 64/255 of each: red 64, green 128 * 64 / 255 = 32.1, blue 0, in blue-green-red order.
    EXPECT_EQ(pixels[150 + 2], 64);
    EXPECT_EQ(pixels[150 + 1], 32);
    EXPECT_EQ(pixels[150 + 0], 0);
    std::vector<uint8_t> untouched(100, 100);
    overlay.PaintGrey(20, untouched.data(), 255);
    EXPECT_EQ(untouched, std::vector<uint8_t>(100, 100));
}

TEST(MapOverlay, BreaksALineWhereTheSatelliteCannotSee) {
    // The equator from the sub-satellite point to the far side and back: seen from 75 W only the
    // points within about 81 degrees of longitude show, so nothing may join -75 + 80 to -75 - 80
    // across the picture other than through the visible points between them.
    TPictureGrid disk;
    disk.Grid = {35786023.0, 6378137.0, 6356752.31414, -75.0};
    disk.Width = 200;
    disk.Height = 200;
    disk.StepX = 0.3 / 200;
    disk.StepY = 0.3 / 200;
    disk.Left = -0.15;
    disk.Top = 0.15;
    TMapLine behind;
    for (int longitude = -75 + 80; longitude <= -75 + 280; longitude += 20) {
        behind.Longitudes.push_back(longitude);
        behind.Latitudes.push_back(0);
    }
    TMapOverlay overlay;
    overlay.Rasterise({behind}, disk);
    EXPECT_TRUE(overlay.Empty()) << overlay.PixelCount() << " pixels drawn for a line behind the Earth";
}

}  // namespace
