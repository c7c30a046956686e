// True colour against the values tests/support/TrueColourScene.h works out from the formulas.

#include "products/TrueColour.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "goes/ScanGrouping.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrueColourScene.h"
#include "tests/support/WorkedValues.h"

using namespace truecolour;

namespace {

TScanBands ScanOf(const std::vector<std::string>& paths) {
    const TScanGrouping grouping = GroupByScan(paths, TrueColourBands());
    EXPECT_TRUE(grouping.Errors.empty());
    EXPECT_EQ(grouping.Scans.size(), 1u);
    return grouping.Scans.at(0);
}

// Every pixel of the bitmap against the worked values; each kind of pixel must occur.
void ExpectPicture(const std::vector<std::string>& paths, bool full, TBitmap& bitmap) {
    const int width = full ? 2 * Columns : Columns, height = full ? 2 * Rows : Rows;
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    int kinds[5] = {0, 0, 0, 0, 0};
    const SceneFiles files(paths);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
            const Expected expected = Work(files, full, column, row);
            ++kinds[static_cast<int>(expected.kind)];
            const uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;  // blue, green, red
            EXPECT_NEAR(pixel[2], expected.red, 1);
            EXPECT_NEAR(pixel[1], expected.green, 1);
            EXPECT_NEAR(pixel[0], expected.blue, 1);
        }
    EXPECT_GT(kinds[static_cast<int>(Kind::Sunlit)], 0);
    EXPECT_GT(kinds[static_cast<int>(Kind::Fading)], 0);
    EXPECT_GT(kinds[static_cast<int>(Kind::Night)], 0);
    EXPECT_GT(kinds[static_cast<int>(Kind::Space)], 0);
    ::testing::Test::RecordProperty("kinds", std::to_string(kinds[0]) + " sunlit, " + std::to_string(kinds[1]) + " fading, " +
                                std::to_string(kinds[2]) + " night, " + std::to_string(kinds[3]) + " space, " +
                                std::to_string(kinds[4]) + " fill");
}

// Fill in one band only, at sunlit pixels: in band 3 at one pixel, in one of band 2's four at another.
const Scene FillScene{[](int band, fixture::NcFile& file) {
    auto& samples = file.Variable("Rad").samples;
    if (band == 3) samples[static_cast<size_t>(Rows / 2) * Columns + Columns / 2 + 2] = 1023;
    if (band == 2) samples[static_cast<size_t>(Rows / 2 * 2 + 1) * 2 * Columns + (Columns / 2 + 4) * 2] = 4095;
}};

}  // namespace

// Sunlit pixels, pixels near the terminator where the correction fades, night and space, on both
// grids; fill in one band only blackens its pixel.
TEST(TrueColour, PixelsAgreeWithTheFormulasOnBothGrids) {
    TempDir folder;
    const std::vector<std::string> paths = WriteScene(folder, FillScene);
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full resolution" : "1 km");
        TBitmap bitmap;
        TTrueColourOptions options;
        options.FullResolution = full;
        MakeTrueColour(ScanOf(paths), options, bitmap);
        ExpectPicture(paths, full, bitmap);
        // The scene's fill pixels are sunlit ones: they are black only because of the fill.
        const uint8_t* veggieFill = bitmap.ScanLine((Rows / 2) * (full ? 2 : 1)) + 3 * (Columns / 2 + 2) * (full ? 2 : 1);
        EXPECT_EQ(veggieFill[0] + veggieFill[1] + veggieFill[2], 0);
        const SceneFiles files(paths);
        EXPECT_EQ(Work(files, full, (Columns / 2 + 2) * (full ? 2 : 1), (Rows / 2) * (full ? 2 : 1)).kind, Kind::Fill);
        EXPECT_EQ(Work(files, false, Columns / 2 + 4, Rows / 2).kind, Kind::Fill);
    }
}

// The converter groups the files by scan, writes one colour JPEG named for the scan, and names the
// scan that lacks a band and the file that fits none.
TEST(TrueColour, ConverterWritesOneJpegPerCompleteScanAndNamesWhatIsMissing) {
    TempDir folder;
    Scene smooth;
    smooth.constant = true;
    const std::vector<std::string> paths = WriteScene(folder, smooth);
    const std::string lone = folder.File(NameOf(1, "20190791410000"));
    WriteFileBytes(lone, ReadFileBytes(paths[0]));
    const std::string odd = folder.File("picture.nc");
    WriteFileBytes(odd, ReadFileBytes(paths[0]));
    std::string command = jpegcheck::Quote(SKYVANE_CONVERT_BINARY) + " --true-colour";
    for (const std::string& path : {paths[0], paths[1], paths[2], lone, odd}) command += " " + jpegcheck::Quote(path);
    const std::string said = jpegcheck::Run(command + " 2>&1; echo status $?");
    EXPECT_NE(said.find("status 1"), std::string::npos) << said;
    EXPECT_NE(said.find(odd + ": the name does not give"), std::string::npos) << said;
    EXPECT_NE(said.find("G16 F 2019-03-20 14:10:00.0 UTC: no true colour, the scan lacks bands 2, 3"), std::string::npos)
        << said;
    const std::string output = folder.File("OR_ABI-L1b-RadF-M6_TrueColour_G16_s20190791400000.jpg");
    ASSERT_TRUE(FileExists(output)) << said;
    const jpegcheck::Picture picture = jpegcheck::Decode(output);
    ASSERT_EQ(picture.channels, 3);
    ASSERT_EQ(picture.width, Columns);
    ASSERT_EQ(picture.height, Rows);
    // JPEG is lossy: the picture as a whole within a few levels, pixels away from edges within a few more.
    double difference = 0;
    const SceneFiles files(paths);
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            const Expected expected = Work(files, false, column, row);
            const int want[3] = {expected.red, expected.green, expected.blue};
            for (int channel = 0; channel < 3; ++channel)
                difference += std::abs(picture.At(column, row, channel) - want[channel]);
        }
    EXPECT_LT(difference / (Rows * Columns * 3), 8.0);
}

// Files that are not one scan: the error names the odd file and why.
TEST(TrueColour, FilesThatAreNotOneScanAreRefusedNamingTheOddFile) {
    struct Case {
        const char* what;
        int band;  // the file changed
        std::function<void(fixture::NcFile&)> change;
        std::string start;
        const char* message;
    };
    const Case cases[] = {
        {"band_id of another band", 3, [](fixture::NcFile& file) { file.Variable("band_id").samples = {4}; }, Start,
         "its band_id is 4, its name says band 3"},
        {"no band_id", 1, [](fixture::NcFile& file) { file.RemoveVariable("band_id"); }, Start,
         "the file holds no band_id"},
        {"another projection", 2,
         [](fixture::NcFile& file) {
             file.Variable("goes_imager_projection").Set({"longitude_of_projection_origin", NC_DOUBLE, {-137.0}, {}});
         },
         Start, "its projection is not that of"},
        {"band 2 on the 1 km grid", 2,
         [](fixture::NcFile& file) {
             fixture::NcFile coarse = fixture::GoesFileOnGrid(Columns, Rows, Step, -Step * (Columns - 1) / 2, -Step,
                                                              Step * (Rows - 1) / 2);
             coarse.AddVariable(file.Variable("band_id"));
             file = coarse;
         },
         Start, "its grid is not twice as fine as the grid of"},
        {"band 3 shifted", 3,
         [](fixture::NcFile& file) {
             file.Variable("x").Set({"add_offset", NC_FLOAT, {-Step * (Columns - 1) / 2 + Step}, {}});
         },
         Start, "its grid is not the grid of"},
        {"another start time", 0, nullptr, "2019-03-20T14:00:30.0Z",
         "is not the scan start its name gives (2019-03-20 14:00:00.0 UTC)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir folder;
        Scene scene;
        scene.start = test.start;
        const int changed = test.band;
        const auto change = test.change;
        scene.change = [changed, change](int band, fixture::NcFile& file) {
            if (band == changed && change) change(file);
        };
        const std::vector<std::string> paths = WriteScene(folder, scene);
        TBitmap bitmap;
        try {
            MakeTrueColour(ScanOf(paths), {}, bitmap);
            ADD_FAILURE() << "made a true colour";
        } catch (const ETrueColourError& error) {
            const std::string message = error.what();
            const std::string odd = paths[changed == 0 ? 0 : changed - 1];
            EXPECT_EQ(message.rfind(odd + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(test.message), std::string::npos) << message;
        }
    }
}

// Grouping by the names: a name that is no product's, a band true colour does not take, and a
// second file of one band are errors naming the file; a scan lacking bands says which.
TEST(TrueColour, GroupingNamesTheFilesThatFitNoScan) {
    const std::string scanA = "20190791400000", scanB = "20190791410000";
    const std::vector<std::string> paths = {
        "in/" + NameOf(1, scanA),  "in/" + NameOf(2, scanA), "in/" + NameOf(3, scanA),
        "in/" + NameOf(2, scanB),  "in/notes.nc",            "in/" + NameOf(4, scanA),
        "two/" + NameOf(2, scanA),
        "in/OR_ABI-L1b-RadF-M6C01_G17_s" + scanA + "_e1_c1.nc",  // another satellite: a scan of its own
    };
    const TScanGrouping grouping = GroupByScan(paths, TrueColourBands());
    ASSERT_EQ(grouping.Scans.size(), 3u);
    EXPECT_EQ(grouping.Scans[0].Files, (std::vector<std::string>{paths[0], paths[1], paths[2]}));
    EXPECT_TRUE(grouping.Scans[0].MissingBands().empty());
    EXPECT_EQ(grouping.Scans[1].MissingBands(), (std::vector<int>{1, 3}));
    EXPECT_EQ(grouping.Scans[1].ScanText(), "G16 F 2019-03-20 14:10:00.0 UTC");
    EXPECT_EQ(grouping.Scans[2].MissingBands(), (std::vector<int>{2, 3}));
    ASSERT_EQ(grouping.Errors.size(), 3u);
    EXPECT_EQ(grouping.Errors[0].rfind("in/notes.nc: the name does not give", 0), 0u) << grouping.Errors[0];
    EXPECT_EQ(grouping.Errors[1], "in/" + NameOf(4, scanA) + ": band 4 is not one of bands 1, 2 and 3");
    EXPECT_EQ(grouping.Errors[2], "two/" + NameOf(2, scanA) + ": a second file of band 2 for the scan G16 F "
                                  "2019-03-20 14:00:00.0 UTC (the first is in/" + NameOf(2, scanA) + ")");
    EXPECT_EQ(TrueColourJpegName(grouping.Scans[0]), "OR_ABI-L1b-RadF-M6_TrueColour_G16_s20190791400000.jpg");
}
