// The program on a real X desktop: Xvfb with the openbox window manager, as a user meets it. The
// window manager frames and maximises the window in its own time, so only screenshots and the
// window manager's own view of the window tell whether the program coped.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/BMPExtImage.h"
#include "road/Conversion.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"

namespace {

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 1024;
constexpr int PictureWidth = 2500;
constexpr int PictureHeight = 1500;
// The scroll box keeps these distances to the window's client area (the form description).
constexpr int BoxWidthMargin = 16;
constexpr int BoxHeightMargin = 39;
// The colour of button faces, which the window and the empty scroll box show.
const int WindowGrey = 0xEF;

bool ToolsPresent() {
    return std::system("command -v Xvfb >/dev/null && command -v openbox >/dev/null && "
                       "command -v xdotool >/dev/null && command -v import >/dev/null && "
                       "command -v xwininfo >/dev/null") == 0;
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Where a client window is on the screen and how large, as the X server has it.
struct Geometry {
    int left = 0, top = 0, width = 0, height = 0;
};

Geometry ClientGeometry(const XDesktop& desktop, unsigned long window) {
    std::istringstream lines(desktop.Run("xwininfo -id " + std::to_string(window)));
    Geometry geometry;
    std::string line;
    while (std::getline(lines, line)) {
        std::sscanf(line.c_str(), " Absolute upper-left X: %d", &geometry.left);
        std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &geometry.top);
        std::sscanf(line.c_str(), " Width: %d", &geometry.width);
        std::sscanf(line.c_str(), " Height: %d", &geometry.height);
    }
    return geometry;
}

// A plain picture of random counts, so that no shift of it looks like another.
std::string WriteRandomPicture(const std::string& path, std::vector<uint8_t>& greys) {
    fixture::NcFile file = fixture::PlainFile(PictureWidth, PictureHeight, "Rad");
    std::mt19937 random(20240);
    std::uniform_int_distribution<int> count(0, 4094);
    for (int16_t& sample : file.Variable("Rad").samples) sample = static_cast<int16_t>(count(random));
    file.Write(path);

    // The greys the display bitmap holds for it, from the conversion road itself.
    TNetCDF netcdf;
    netcdf.Open(path);
    netcdf.SelectVariable("Rad");
    TSampleBuffer samples = ReserveSamples(PictureWidth, PictureHeight);
    ReadSamples(netcdf, samples.get());
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    PrepareDisplayBitmap(bitmap, PictureWidth, PictureHeight);
    RenderSamples(netcdf.BandIndex(), samples.get(), PictureWidth, PictureHeight, netcdf.GreyTable().data(), bitmap);
    greys.resize(static_cast<size_t>(PictureWidth) * PictureHeight);
    for (int y = 0; y < PictureHeight; ++y)
        for (int x = 0; x < PictureWidth; ++x) greys[static_cast<size_t>(y) * PictureWidth + x] = bitmap.ScanLine(y)[x];
    return path;
}

// With SKYVANE_SCREENSHOTS set to a folder, a screenshot is copied there for a person to look at.
void KeepForLooking(const std::string& path) {
    if (const char* folder = std::getenv("SKYVANE_SCREENSHOTS"))
        WriteFileBytes(std::string(folder) + "/" + path.substr(path.rfind('/') + 1), ReadFileBytes(path));
}

bool IsGrey(const jpegcheck::Picture& screen, int x, int y, int grey) {
    return screen.At(x, y, 0) == grey && screen.At(x, y, 1) == grey && screen.At(x, y, 2) == grey;
}

}  // namespace

TEST(Desktop, UnderOpenboxTheWindowIsMaximisedFramedAndThePictureCentredExactly) {
    if (!ToolsPresent()) GTEST_SKIP() << "Xvfb, openbox, xdotool and ImageMagick come with scripts/install-deps.sh";
    TempDir folder;
    std::vector<uint8_t> greys;
    const std::string input = WriteRandomPicture(folder.File("large.nc"), greys);
    const std::string jpeg = folder.File("large.jpg");
    const std::string screenshot = folder.File("desktop.png");

    XDesktop desktop(ScreenWidth, ScreenHeight);
    const pid_t program = desktop.Start({SKYVANE_BINARY, input}, folder.File("program.log"));
    ASSERT_TRUE(WaitFor([&] { return FileExists(jpeg) || !desktop.Running(program); }, 20000))
        << ReadFileBytes(folder.File("program.log"));
    ASSERT_TRUE(FileExists(jpeg));
    const unsigned long window = desktop.FindWindow("Skyvane - ");
    ASSERT_NE(window, 0u);
    // The window manager's last word on the size arrives after the conversion; let it settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    const std::string state = desktop.Run("xprop -id " + std::to_string(window) + " _NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state;
    const Geometry client = ClientGeometry(desktop, window);
    desktop.Screenshot(screenshot);
    const jpegcheck::Picture screen = jpegcheck::DecodeWithImageMagick(screenshot);
    ASSERT_EQ(screen.width, ScreenWidth);
    ASSERT_EQ(screen.height, ScreenHeight);

    // Maximised with its frame: a title bar above the client area, which reaches the screen's
    // other three edges, with the window's margin there.
    ASSERT_GT(client.top, 10) << "a title bar";
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.left + client.width, ScreenWidth);
    EXPECT_EQ(client.top + client.height, ScreenHeight);
    int titleBar = 0;
    for (int x = 0; x < ScreenWidth; ++x) titleBar += !IsGrey(screen, x, client.top / 2, WindowGrey);
    EXPECT_GT(titleBar, ScreenWidth / 2) << "the title bar is the window manager's, not the window's";
    EXPECT_TRUE(IsGrey(screen, ScreenWidth - 3, client.top + client.height / 2, WindowGrey)) << "right margin";
    EXPECT_TRUE(IsGrey(screen, 3, ScreenHeight - 3, WindowGrey)) << "bottom-left corner";

    // Steps 18 and 19 with the box's final, maximised size.
    const int boxWidth = client.width - BoxWidthMargin;
    const int boxHeight = client.height - BoxHeightMargin;
    const int scrollTop = (PictureHeight - boxHeight) / 2;
    const int scrollLeft = (PictureWidth - boxWidth) / 2;
    // The viewport starts inside the box's frame; the frame is a pixel or two wide by the style.
    int matchingFrame = -1;
    for (int frame = 0; frame <= 3 && matchingFrame < 0; ++frame) {
        const int left = client.left + 8 + frame;
        const int top = client.top + 8 + frame;
        bool all = true;
        // The viewport less room for the scroll bars.
        for (int y = 0; y < boxHeight - 2 * frame - 30 && all; ++y)
            for (int x = 0; x < boxWidth - 2 * frame - 30 && all; ++x)
                all = IsGrey(screen, left + x, top + y,
                             greys[static_cast<size_t>(scrollTop + y) * PictureWidth + scrollLeft + x]);
        if (all) matchingFrame = frame;
    }
    EXPECT_GE(matchingFrame, 1) << "the viewport shows the picture from scroll position " << scrollTop << "/"
                                << scrollLeft << " in a box of " << boxWidth << " x " << boxHeight;

    // The status line under the box holds dark text on the window's grey.
    int text = 0;
    for (int y = client.top + client.height - 26; y < client.top + client.height - 8; ++y)
        for (int x = client.left + 16; x < client.left + 200; ++x) text += screen.At(x, y) < 0x60;
    EXPECT_GT(text, 100) << "the status line is drawn";

    // Restoring gives back the window the user had before the conversion maximised it.
    desktop.Run("xdotool mousemove " + std::to_string(ScreenWidth / 2) + " " + std::to_string(client.top / 2) +
                " click --repeat 2 --delay 80 1");
    Geometry restored;
    EXPECT_TRUE(WaitFor([&] {
        restored = ClientGeometry(desktop, window);
        return restored.width == 527 && restored.height == 336;
    }, 5000)) << "restored to " << restored.width << " x " << restored.height;
    const std::string restoredState = desktop.Run("xprop -id " + std::to_string(window) + " _NET_WM_STATE");
    EXPECT_EQ(restoredState.find("MAXIMIZED"), std::string::npos) << restoredState;
    KeepForLooking(screenshot);
}
