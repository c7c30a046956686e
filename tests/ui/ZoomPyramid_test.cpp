#include "ui/ZoomPyramid.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ui/ZoomSteps.h"

namespace {

using Rows = std::vector<std::vector<int>>;

// A picture held top-down, or bottom-up as a bitmap holds its rows.
struct Picture {
    Picture(const Rows& rows, int channels = 1, bool bottomUp = false) {
        plane.height = static_cast<int>(rows.size());
        plane.channels = channels;
        plane.width = static_cast<int>(rows[0].size()) / channels;
        const std::ptrdiff_t rowBytes = plane.width * channels;
        for (int row = 0; row < plane.height; ++row) {
            const auto& values = rows[static_cast<size_t>(bottomUp ? plane.height - 1 - row : row)];
            for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
        }
        plane.top = bytes.data() + (bottomUp ? (plane.height - 1) * rowBytes : 0);
        plane.stride = bottomUp ? -rowBytes : rowBytes;
    }
    std::vector<uint8_t> bytes;
    TPixelPlane plane;
};

Rows RowsOf(const TPixelPlane& plane) {
    Rows rows;
    for (int row = 0; row < plane.height; ++row)
        rows.emplace_back(plane.Row(row), plane.Row(row) + plane.width * plane.channels);
    return rows;
}

Rows Reduced(const TPixelPlane& source, double scale, int left, int top, int width, int height) {
    std::vector<uint8_t> target(static_cast<size_t>(width * height * source.channels));
    ReduceWithAveraging(source, scale, left, top, target.data(), width * source.channels, width, height);
    Rows rows;
    for (int row = 0; row < height; ++row)
        rows.emplace_back(target.begin() + row * width * source.channels,
                          target.begin() + (row + 1) * width * source.channels);
    return rows;
}

}  // namespace

TEST(TZoomPyramid, HalvesOddSizesWithTheMeansOfThePixelsThatExist) {
    // Worked by hand: 2 x 2 means round half up; the odd last column and row average 2 pixels;
    // the odd corner copies 1.
    const Rows picture = {
        {10, 20, 30, 40, 50},
        {13, 23, 35, 47, 59},
        {100, 0, 255, 1, 7},
    };
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "rows stored bottom-up" : "rows stored top-down");
        Picture source(picture, 1, bottomUp);
        TZoomPyramid pyramid(source.plane);
        EXPECT_EQ(pyramid.MostLevels(), 3);
        EXPECT_EQ(pyramid.LevelsBuilt(), 0) << "nothing is made before it is asked for";
        EXPECT_EQ(RowsOf(pyramid.Level(0)), picture);
        // (10+20+13+23)/4 = 16.5 -> 17; (50+59)/2 = 54.5 -> 55; (100+0)/2; (255+1)/2; 7.
        EXPECT_EQ(RowsOf(pyramid.Level(1)), (Rows{{17, 38, 55}, {50, 128, 7}}));
        EXPECT_EQ(pyramid.LevelsBuilt(), 1);
        // (17+38+50+128)/4 = 58.25 -> 58; (55+7)/2 = 31.
        EXPECT_EQ(RowsOf(pyramid.Level(2)), (Rows{{58, 31}}));
        // (58+31)/2 = 44.5 -> 45.
        EXPECT_EQ(RowsOf(pyramid.Level(3)), (Rows{{45}}));
        EXPECT_THROW(pyramid.Level(4), std::exception);
    }
}

TEST(TZoomPyramid, AveragesEachChannelOnItsOwn) {
    Picture source({{0, 100, 200, 10, 101, 255, 7, 8, 9}, {2, 0, 0, 0, 0, 0, 9, 8, 7}}, 3);
    TZoomPyramid pyramid(source.plane);
    // (0+10+2+0)/4 = 3, (100+101)/4 = 50.25, (200+255)/4 = 113.75; the odd column's pairs.
    EXPECT_EQ(RowsOf(pyramid.Level(1)), (Rows{{3, 50, 114, 8, 8, 8}}));
}

TEST(TZoomPyramid, WideAndLargePicturesHalveAsSmallOnesDo) {
    // Wide enough for the 16-pixel steps, with an odd tail, and large enough to be split over
    // threads; the 2 x 2 sums hit every remainder. Each output pixel must be the rounded mean of
    // its own pixels.
    for (const auto& [width, height] : {std::pair{77, 4}, std::pair{2051, 2050}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        Rows picture(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width)));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture[y][x] = static_cast<int>((x * 37u + y * 101u + static_cast<unsigned>(x) * x * y) % 256);
        Picture source(picture, 1, true);
        TZoomPyramid pyramid(source.plane);
        const TPixelPlane& half = pyramid.Level(1);
        ASSERT_EQ(half.width, (width + 1) / 2);
        ASSERT_EQ(half.height, (height + 1) / 2);
        for (int y = 0; y < half.height; ++y) {
            for (int x = 0; x < half.width; ++x) {
                int sum = 0, count = 0;
                for (int dy = 0; dy < 2 && 2 * y + dy < height; ++dy)
                    for (int dx = 0; dx < 2 && 2 * x + dx < width; ++dx, ++count)
                        sum += picture[2 * y + dy][2 * x + dx];
                ASSERT_EQ(half.Row(y)[x], (sum + count / 2) / count) << x << "," << y;
            }
        }
    }
}

TEST(ReduceWithAveraging, WeighsEachPixelByTheAreaItCovers) {
    // Pixel (x, y) is a[x] + b[y], so every mean is the mean along x plus the mean along y.
    // At 2/3, a reduced pixel covers 1.5 pixels: 2/3 of one and 1/3 of the next, or the reverse.
    Picture square({{30, 60, 90}, {60, 90, 120}, {90, 120, 150}});
    EXPECT_EQ(Reduced(square.plane, 2.0 / 3, 0, 0, 2, 2), (Rows{{50, 90}, {90, 130}}));
    EXPECT_EQ(Reduced(square.plane, 2.0 / 3, 1, 1, 1, 1), (Rows{{130}})) << "a part further in";

    // At 3/4 a reduced pixel covers 4/3 pixels. Pixel 0: 1 of 40 and 1/3 of 80 -> 50; pixel 1:
    // 2/3 of 80 and 2/3 of 200 -> 140; pixel 2 passes the edge and keeps the 1/3 inside -> 200.
    Picture row({{40, 80, 200}}, 1, true);
    EXPECT_EQ(Reduced(row.plane, 0.75, 0, 0, 3, 1), (Rows{{50, 140, 200}}));
    EXPECT_EQ(Reduced(row.plane, 0.75, 1, 0, 2, 1), (Rows{{140, 200}}));

    // Channels apart; at scale 1 every pixel is itself.
    Picture colours({{1, 2, 3, 250, 251, 252}}, 3);
    EXPECT_EQ(Reduced(colours.plane, 1.0, 0, 0, 2, 1), (Rows{{1, 2, 3, 250, 251, 252}}));
    EXPECT_EQ(Reduced(colours.plane, 2.0 / 3, 0, 0, 1, 1), (Rows{{84, 85, 86}})) << "2/3 of one, 1/3 of the next";
}

TEST(ZoomSteps, StepByPowersOfTwoFromEightDownToTheFit) {
    const double fit = FitScale(1000, 800, 100, 200);  // 100 / 1000
    EXPECT_DOUBLE_EQ(fit, 0.1);
    const std::vector<double> out = {8, 4, 2, 1, 0.5, 0.25, 0.125, 0.1, 0.1};
    for (size_t step = 0; step + 1 < out.size(); ++step)
        EXPECT_EQ(ZoomOutStep(out[step], fit), out[step + 1]) << "out from " << out[step];
    const std::vector<double> in = {0.1, 0.125, 0.25, 0.5, 1, 2, 4, 8, 8};
    for (size_t step = 0; step + 1 < in.size(); ++step)
        EXPECT_EQ(ZoomInStep(in[step]), in[step + 1]) << "in from " << in[step];

    EXPECT_EQ(ZoomOutStep(1, FitScale(60, 40, 100, 200)), 1) << "a picture that fits needs no zoom out";
    EXPECT_EQ(FitScale(60, 40, 100, 200), 1.0);
    EXPECT_EQ(ZoomOutStep(0.5, 0.25), 0.25) << "a fit that is a power of two";
    EXPECT_EQ(ZoomOutStep(0.25, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(FitScale(21696, 21696, 1600, 1000), 1000.0 / 21696);
    EXPECT_EQ(FitScale(0, 0, 100, 100), 1.0);
}

TEST(ZoomSteps, SizesAndLabels) {
    struct Case {
        int size;
        double scale;
        int shown;
    };
    const Case sizes[] = {{5, 0.5, 3}, {5, 0.25, 2}, {5, 1.0 / 8, 1}, {21696, 1000.0 / 21696, 1000},
                          {1000, 0.2475, 248}, {7, 2, 14}, {0, 0.5, 0}};
    for (const Case& test : sizes)
        EXPECT_EQ(ScaledSize(test.size, test.scale), test.shown) << test.size << " at " << test.scale;

    const std::pair<double, const char*> labels[] = {
        {0.25, "1:4"}, {1.0 / 64, "1:64"}, {2, "2:1"}, {8, "8:1"}, {1000.0 / 21696, "1:21.7"}, {0.1, "1:10"}};
    for (const auto& [scale, label] : labels) EXPECT_EQ(ZoomLabel(scale), label) << scale;
}
