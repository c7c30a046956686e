// Runs the program in a real X window, as `make run` does on a machine without a display: under
// Xvfb, ended once the JPEG is written, with a screenshot of the window. The screenshot must show
// the maximised window with the picture at 1:1, pixel for pixel the grey of each count.

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netcdf/NetCDFclass.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/TempDir.h"

namespace {

const char* const SampleName = "OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386";
// The screen scripts/run.sh gives its Xvfb.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 800;

// The grey the display bitmap holds for each sample of the file, row 0 first.
std::vector<int> ExpectedGreys(const std::string& input, int& width, int& height) {
    TNetCDF netcdf;
    netcdf.Open(input);
    netcdf.SelectVariable("Rad");
    width = netcdf.Width();
    height = netcdf.Height();
    std::vector<int16_t> samples(static_cast<size_t>(width) * height);
    if (samples.empty() || !netcdf.ReadData(samples.data())) return {};
    std::vector<int> greys(samples.size());
    for (size_t at = 0; at < samples.size(); ++at) {
        const auto count = static_cast<uint16_t>(samples[at]);
        greys[at] = count < TNetCDF::TableSize ? netcdf.GreyTable()[count] : 0;
    }
    return greys;
}

// How many pixels of the picture differ when its top-left corner lies at (left, top) of the screen.
long Mismatches(const jpegcheck::Picture& screen, const std::vector<int>& greys, int width, int height,
                int left, int top) {
    long wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                wrong += screen.At(left + x, top + y, channel) != greys[static_cast<size_t>(y) * width + x];
    return wrong;
}

}  // namespace

TEST(RealWindow, TheScreenshotShowsThePictureAtOneToOne) {
    if (std::system("command -v Xvfb >/dev/null && command -v import >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb and ImageMagick come with scripts/install-deps.sh";
    TempDir folder;
    const std::string input = folder.File(std::string(SampleName) + ".nc");
    const std::string screenshot = folder.File(std::string(SampleName) + ".png");
    WriteFileBytes(input, ReadFileBytes(std::string(SKYVANE_SAMPLES) + "/" + SampleName + ".nc"));

    const std::string printed = jpegcheck::Run("env -u DISPLAY bash " + jpegcheck::Quote(SKYVANE_RUN_SCRIPT) + " " +
                                               jpegcheck::Quote(SKYVANE_BINARY) + " " + jpegcheck::Quote(input) +
                                               " 2>&1 </dev/null");
    EXPECT_NE(printed.find("Screenshot: " + screenshot), std::string::npos) << printed;
    EXPECT_TRUE(FileExists(folder.File(std::string(SampleName) + ".jpg"))) << printed;

    int width = 0;
    int height = 0;
    const std::vector<int> greys = ExpectedGreys(input, width, height);
    ASSERT_EQ(width, 500);
    ASSERT_EQ(height, 500);
    const jpegcheck::Picture screen = jpegcheck::DecodeWithImageMagick(screenshot);
    EXPECT_EQ(screen.width, ScreenWidth) << "the window is maximised";
    EXPECT_EQ(screen.height, ScreenHeight) << "the window is maximised";
    ASSERT_GE(screen.width, width + 40);
    ASSERT_GE(screen.height, height + 40);

    // The picture stands at the top-left of the scroll box, inside its frame: somewhere near (8, 8).
    long fewest = std::numeric_limits<long>::max();
    for (int top = 0; top < 40; ++top)
        for (int left = 0; left < 40; ++left) {
            if (screen.At(left, top) != greys[0]) continue;
            fewest = std::min(fewest, Mismatches(screen, greys, width, height, left, top));
        }
    EXPECT_EQ(fewest, 0) << "every pixel on screen is the grey of its count";
}
