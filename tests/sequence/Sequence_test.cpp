// The files of one product in a folder as a sequence, and the one stretch a loop's frames share.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sequence/CommonStretch.h"
#include "sequence/ProductSequence.h"
#include "tests/support/TempDir.h"

namespace {

std::string Band4(const std::string& start) {
    return "OR_ABI-L1b-RadM1-M6C04_G17_s" + start + "_e20193002001332_c20193002001383.nc";
}

}  // namespace

TEST(ProductSequence, TheFolderGivesTheProductsFilesInScanOrderAndStepsStopAtTheEnds) {
    TempDir dir;
    // Written out of order; the other products, a name without the fields and a folder named like a
    // file of the product lie beside them.
    const std::vector<std::string> starts = {"20193002003275", "20193002000275", "20193002002275", "20193002001275"};
    for (const std::string& start : starts) WriteFileBytes(dir.File(Band4(start)), "x");
    WriteFileBytes(dir.File("OR_ABI-L1b-RadM1-M6C13_G17_s20193002001275_e1_c1.nc"), "x");  // another band
    WriteFileBytes(dir.File("OR_ABI-L1b-RadM1-M6C04_G16_s20193002001275_e1_c1.nc"), "x");  // another satellite
    WriteFileBytes(dir.File("OR_ABI-L1b-RadM2-M6C04_G17_s20193002001275_e1_c1.nc"), "x");  // another sector
    WriteFileBytes(dir.File("sample.nc"), "x");
    // The JPEG written beside a file shares its name up to the extension.
    WriteFileBytes(dir.File("OR_ABI-L1b-RadM1-M6C04_G17_s20193002001275_e20193002001332_c20193002001383.jpg"), "x");
    TempDir unused;
    ASSERT_EQ(std::rename(unused.Path().c_str(), dir.File(Band4("20193002004275")).c_str()), 0);

    const std::vector<std::string> expected = {dir.File(Band4("20193002000275")), dir.File(Band4("20193002001275")),
                                               dir.File(Band4("20193002002275")), dir.File(Band4("20193002003275"))};
    for (const std::string& from : expected) EXPECT_EQ(ProductFilesBeside(from), expected) << from;

    const struct {
        size_t from;
        int steps;
        const char* to;  // empty: beyond an end
    } steps[] = {{0, 1, "20193002001275"}, {1, -1, "20193002000275"}, {3, -1, "20193002002275"},
                 {0, 3, "20193002003275"}, {3, 1, ""},  {0, -1, ""}, {2, 2, ""}};
    for (const auto& step : steps)
        EXPECT_EQ(SteppedFile(expected, expected[step.from], step.steps),
                  std::string(step.to).empty() ? std::string() : dir.File(Band4(step.to)))
            << step.from << " " << step.steps;
    EXPECT_EQ(SteppedFile(expected, dir.File("sample.nc"), 1), "");

    // A name without the fields is its own product.
    EXPECT_EQ(ProductFilesBeside(dir.File("sample.nc")), std::vector<std::string>{dir.File("sample.nc")});
}

TEST(ProductSequence, OrdersByScanStartAndFindsTheFileOfAnotherProduct) {
    const std::string late = "/a/" + Band4("20193002010275");
    const std::string early = "b/" + Band4("20193002000275");
    const std::string middle = Band4("20193002005275");
    const std::string plain = "/a/sample.nc";
    const std::string otherBand = "/a/OR_ABI-L1b-RadM1-M6C13_G17_s20193002005275_e1_c1.nc";

    EXPECT_EQ(OrderByScanStart({plain, late, early, middle}), (std::vector<std::string>{early, middle, late, plain}));

    const struct {
        std::vector<std::string> paths;
        std::string odd;
    } cases[] = {
        {{early, middle, late}, ""},
        {{early}, ""},
        {{plain}, ""},
        {{early, otherBand, late}, otherBand},
        {{early, middle, plain}, plain},
        {{plain, early}, early},
    };
    for (const auto& each : cases) EXPECT_EQ(FirstOfAnotherProduct(each.paths), each.odd) << each.paths.size();
}

TEST(CommonStretch, AFewHotPixelsDoNotSetTheMaximumAndBrighterCountsShowWhite) {
    // 300000 samples up to 1000, then single bright ones: one in 100000 of them is 3, so two bright
    // samples are ignored and a third sets the maximum.
    std::vector<uint16_t> samples(300000);
    for (size_t at = 0; at < samples.size(); ++at) samples[at] = static_cast<uint16_t>(at % 1001);
    TCountHistogram histogram{};
    AddToHistogram(samples.data(), static_cast<int64_t>(samples.size()), histogram);
    const uint16_t quiet = CommonStretchMaximum(histogram);
    // The three samples that reach the maximum: 1000 is held by 299 samples, so 1000 it is.
    EXPECT_EQ(quiet, 1000);
    const std::vector<uint16_t> hot = {4000, 3000, 4095, 65535};  // the last two never count
    AddToHistogram(hot.data(), static_cast<int64_t>(hot.size()), histogram);
    EXPECT_EQ(CommonStretchMaximum(histogram), 1000);

    // A handful of samples: the brightest counted one sets it.
    TCountHistogram few{};
    const std::vector<uint16_t> small = {10, 20, 4094, 4095};
    AddToHistogram(small.data(), static_cast<int64_t>(small.size()), few);
    EXPECT_EQ(CommonStretchMaximum(few), 4094);
    EXPECT_EQ(CommonStretchMaximum(TCountHistogram{}), 0);

    // Gamma 1.0 (an unnamed band): grey = floor(255 * count / maximum), white above the maximum,
    // black for saturated and fill counts.
    TDisplayTable table;
    const TDisplayWay way = BuildCommonDisplayTable(255, 1000, nullptr, table);
    EXPECT_FALSE(way.Infrared);
    EXPECT_EQ(way.Maximum, 1000);
    for (const int count : {1, 7, 333, 999})
        EXPECT_EQ(table[count], static_cast<int>(std::floor(255.0 * count / 1000 + 1e-9))) << count;
    for (const int count : {1000, 1001, 3000, 4094}) EXPECT_EQ(table[count], 255) << count;
    for (const int count : {4095, 65535}) EXPECT_EQ(table[count], 0) << count;

    // Band index 1 keeps its gamma of 1.6 under the common maximum.
    BuildCommonDisplayTable(1, 2000, nullptr, table);
    for (const int count : {100, 500, 1500})
        EXPECT_EQ(table[count], static_cast<int>(std::floor(255.0 * std::pow(count / 2000.0, 1 / 1.6)))) << count;
    EXPECT_EQ(table[2000], 255);

    // An infrared band with its table takes it unchanged.
    std::vector<uint8_t> greys(4096);
    for (int count = 0; count < 4096; ++count) greys[count] = static_cast<uint8_t>(255 - count / 16);
    const TDisplayWay infrared = BuildCommonDisplayTable(12, 5, greys.data(), table);
    EXPECT_TRUE(infrared.Infrared);
    for (const int count : {0, 5, 100, 4094, 4095}) EXPECT_EQ(table[count], greys[count]) << count;
}
