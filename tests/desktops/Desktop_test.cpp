// The program on a real X desktop: Xvfb with the openbox window manager, as a user meets it. The
// window manager frames and maximises the window in its own time, so only screenshots and the
// window manager's own view of the window tell whether the program coped.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

// The scroll position the box shows the picture from, found from the screen's pixels: the
// viewport starts inside the box's frame (a pixel or two wide by the style), and everything it
// shows, less room for the scroll bars, must be the picture's from there. {-1, -1} when no
// position shows.
struct ScrollPosition {
    int top = -1, left = -1;
};

bool operator==(const ScrollPosition& one, const ScrollPosition& other) {
    return one.top == other.top && one.left == other.left;
}
bool operator!=(const ScrollPosition& one, const ScrollPosition& other) { return !(one == other); }

std::ostream& operator<<(std::ostream& out, const ScrollPosition& position) {
    return out << position.top << "/" << position.left;
}

ScrollPosition ShownScrollPosition(const jpegcheck::Picture& screen, const Geometry& client,
                                   const std::vector<uint8_t>& greys) {
    const auto grey = [&](int x, int y) { return greys[static_cast<size_t>(y) * PictureWidth + x]; };
    for (int frame = 1; frame <= 3; ++frame) {
        const int left = client.left + 8 + frame;
        const int top = client.top + 8 + frame;
        const int width = client.width - BoxWidthMargin - 2 * frame - 30;
        const int height = client.height - BoxHeightMargin - 2 * frame - 30;
        for (int y0 = 0; y0 + height <= PictureHeight; ++y0)
            for (int x0 = 0; x0 + width <= PictureWidth; ++x0) {
                bool all = true;
                for (int x = 0; x < 16 && all; ++x) all = IsGrey(screen, left + x, top, grey(x0 + x, y0));
                for (int y = 0; y < height && all; ++y)
                    for (int x = 0; x < width && all; ++x) all = IsGrey(screen, left + x, top + y, grey(x0 + x, y0 + y));
                if (all) return {y0, x0};
            }
    }
    return {};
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

    // Centred by (picture - box) / 2 in each direction, with the box's final, maximised size.
    const int boxWidth = client.width - BoxWidthMargin;
    const int boxHeight = client.height - BoxHeightMargin;
    const int scrollTop = (PictureHeight - boxHeight) / 2;
    const int scrollLeft = (PictureWidth - boxWidth) / 2;
    const ScrollPosition shown = ShownScrollPosition(screen, client, greys);
    EXPECT_EQ(shown.top, scrollTop) << "in a box of " << boxWidth << " x " << boxHeight;
    EXPECT_EQ(shown.left, scrollLeft) << "in a box of " << boxWidth << " x " << boxHeight;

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

TEST(Desktop, ALateMaximisedSizeReCentresOnceUnlessTheUserHasScrolled) {
    if (!ToolsPresent()) GTEST_SKIP() << "Xvfb, xdotool and ImageMagick come with scripts/install-deps.sh";
    TempDir folder;
    std::vector<uint8_t> greys;
    const std::string input = WriteRandomPicture(folder.File("large.nc"), greys);
    const auto centred = [](const Geometry& client) {
        return ScrollPosition{(PictureHeight - (client.height - BoxHeightMargin)) / 2,
                              (PictureWidth - (client.width - BoxWidthMargin)) / 2};
    };
    for (const bool userScrolls : {false, true}) {
        SCOPED_TRACE(userScrolls ? "the user scrolls first" : "no scrolling");
        std::remove(folder.File("large.jpg").c_str());
        // Without a window manager nothing else resizes the window: the late size is the test's to give.
        XDesktop desktop(ScreenWidth, ScreenHeight, false);
        const pid_t program = desktop.Start({SKYVANE_BINARY, input}, folder.File("program.log"));
        ASSERT_TRUE(WaitFor([&] { return FileExists(folder.File("large.jpg")) || !desktop.Running(program); }, 20000));
        const unsigned long window = desktop.FindWindow("Skyvane - ");
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string shot = folder.File("late.png");
        const auto shown = [&](const Geometry& client) {
            desktop.Screenshot(shot);
            return ShownScrollPosition(jpegcheck::DecodeWithImageMagick(shot), client, greys);
        };
        const Geometry maximised = ClientGeometry(desktop, window);
        ScrollPosition before = shown(maximised);
        EXPECT_EQ(before, centred(maximised));
        if (userScrolls) {
            desktop.Run("xdotool mousemove " + std::to_string(maximised.left + maximised.width / 2) + " " +
                        std::to_string(maximised.top + maximised.height / 2) + " click 5");
            ASSERT_TRUE(WaitFor([&] { return shown(maximised).top > before.top; }, 3000)) << "the wheel scrolls";
            before = shown(maximised);
        }

        // The final size, as a window manager whose maximised frame is not the normal one gives it.
        const auto resize = [&](int width, int height) {
            desktop.Run("xdotool windowsize " + std::to_string(window) + " " + std::to_string(width) + " " +
                        std::to_string(height));
            Geometry now;
            EXPECT_TRUE(WaitFor([&] { return (now = ClientGeometry(desktop, window)).width == width; }, 3000));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return now;
        };
        const Geometry final = resize(maximised.width - 20, maximised.height - 30);
        const ScrollPosition after = shown(final);
        if (userScrolls) {
            EXPECT_EQ(after, before) << "the user's view stays";
        } else {
            EXPECT_EQ(after, centred(final));
            EXPECT_NE(after, before);
            EXPECT_EQ(shown(resize(final.width - 40, final.height - 40)), after) << "once only";
        }
    }
}

namespace {

// pcmanfm's window as the drag test sets it up: icons in a grid right of the side pane.
const char* const FileManagerSettings =
    "[ui]\nwin_width=640\nwin_height=480\nsplitter_pos=150\nside_pane_mode=places\nview_mode=icon\n"
    "show_statusbar=1\n";
// The first file's icon inside pcmanfm's window, in the settings above.
constexpr int FirstIconX = 207;
constexpr int FirstIconY = 95;

std::vector<unsigned long> VisibleWindows(const XDesktop& desktop, const std::string& pattern) {
    std::vector<unsigned long> windows;
    std::string found;
    try {
        found = desktop.Run("xdotool search --onlyvisible --name " + jpegcheck::Quote(pattern) + " 2>/dev/null");
    } catch (const std::exception&) {
        return windows;  // xdotool fails when nothing matches
    }
    std::istringstream ids(found);
    unsigned long id;
    while (ids >> id) windows.push_back(id);
    return windows;
}

std::string WindowName(const XDesktop& desktop, unsigned long window) {
    const std::string property = desktop.Run("xprop -id " + std::to_string(window) + " WM_NAME");
    const size_t open = property.find('"');
    return open == std::string::npos ? "" : property.substr(open + 1, property.rfind('"') - open - 1);
}

// Opens `folder` in a pcmanfm window at the top-left of the screen, on top of the others.
pid_t OpenFileManager(XDesktop& desktop, const std::string& folder, const std::string& log) {
    const pid_t manager = desktop.Start({"pcmanfm", folder}, log);
    const std::string name = "^" + folder.substr(folder.rfind('/') + 1) + "$";
    std::vector<unsigned long> windows;
    WaitFor([&] { return !(windows = VisibleWindows(desktop, name)).empty(); }, 10000);
    if (windows.empty()) throw std::runtime_error("pcmanfm showed no window: " + ReadFileBytes(log));
    desktop.Run("xdotool windowmove " + std::to_string(windows[0]) + " 0 0 windowactivate --sync " +
                std::to_string(windows[0]));
    // Let it lay out its icons.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return manager;
}

// Presses the mouse on pcmanfm's first icon and lets go at (x, y), moving in steps as a hand
// does, so that GTK starts the drag and the drop target sees it arrive.
void DragFirstIconTo(const XDesktop& desktop, int x, int y, bool selectAll = false) {
    const Geometry manager = ClientGeometry(desktop, VisibleWindows(desktop, "^drop-")[0]);
    const int fromX = manager.left + FirstIconX;
    const int fromY = manager.top + FirstIconY;
    std::ostringstream moves;
    // A click on the empty part of the folder view first clears the selection, long enough before
    // the press not to make a double click.
    moves << "xdotool mousemove " << manager.left + 500 << " " << manager.top + 380 << " sleep 0.2 click 1 sleep 0.6 ";
    if (selectAll) moves << "key ctrl+a sleep 0.3 ";
    moves << "mousemove " << fromX << " " << fromY << " sleep 0.2 ";
    moves << "mousedown 1 sleep 0.2 mousemove " << fromX + 20 << " " << fromY + 15 << " sleep 0.2 ";
    for (int step = 1; step <= 4; ++step)
        moves << "mousemove " << fromX + (x - fromX) * step / 4 << " " << fromY + (y - fromY) * step / 4 << " sleep 0.1 ";
    moves << "mousemove " << x + 3 << " " << y + 3 << " sleep 0.4 mouseup 1";
    desktop.Run(moves.str());
}

}  // namespace

TEST(Desktop, FilesDraggedFromPcmanfmConvertOnlyOneAtATimeAndOnlyOnThePicture) {
    if (!ToolsPresent() || std::system("command -v pcmanfm >/dev/null") != 0)
        GTEST_SKIP() << "pcmanfm comes with scripts/install-deps.sh";
    TempDir folder;
    const auto makeFolder = [&](const std::string& name) {
        const std::string path = folder.File(name);
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
        return path;
    };
    const std::string two = makeFolder("drop-two");
    fixture::GoesFile(20, 10).Write(two + "/a.nc");
    fixture::GoesFile(20, 10).Write(two + "/b.nc");
    const std::string one = makeFolder("drop-one");
    fixture::GoesFile(30, 20).Write(one + "/c.nc");
    const std::string broken = makeFolder("drop-broken");
    WriteFileBytes(broken + "/notes.nc", "not a NetCDF file\n");
    const std::string last = makeFolder("drop-last");
    fixture::GoesFile(40, 25).Write(last + "/d.nc");

    XDesktop desktop(ScreenWidth, ScreenHeight);
    for (const char* path : {"/config", "/config/pcmanfm", "/config/pcmanfm/default"})
        ::mkdir((desktop.Home() + path).c_str(), 0755);
    WriteFileBytes(desktop.Home() + "/config/pcmanfm/default/pcmanfm.conf", FileManagerSettings);
    const pid_t program = desktop.Start({SKYVANE_BINARY}, folder.File("program.log"));
    std::vector<unsigned long> windows;
    ASSERT_TRUE(WaitFor([&] { return !(windows = VisibleWindows(desktop, "^Skyvane$")).empty(); }, 10000));
    const unsigned long window = windows[0];
    // The window right of pcmanfm's, its picture area and its status line in plain sight.
    desktop.Run("xdotool windowmove " + std::to_string(window) + " 700 100");
    ASSERT_TRUE(WaitFor([&] { return ClientGeometry(desktop, window).left == 700; }, 5000));
    const Geometry form = ClientGeometry(desktop, window);
    const int pictureX = form.left + 8 + 511 / 2;
    const int pictureY = form.top + 8 + 297 / 2;

    // Two files at once: nothing is converted. Then the first of them alone, dragged the same
    // way from the same place, is: the drag above did reach the window.
    pid_t manager = OpenFileManager(desktop, two, folder.File("pcmanfm-two.log"));
    DragFirstIconTo(desktop, pictureX, pictureY, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(WindowName(desktop, window), "Skyvane");
    EXPECT_FALSE(FileExists(two + "/a.jpg"));
    EXPECT_FALSE(FileExists(two + "/b.jpg"));
    DragFirstIconTo(desktop, pictureX, pictureY);
    EXPECT_TRUE(WaitFor([&] { return FileExists(two + "/a.jpg"); }, 8000)) << "one file of the two";
    EXPECT_FALSE(FileExists(two + "/b.jpg"));
    desktop.Stop(manager);
    // Back to the window's own size, right of pcmanfm's.
    desktop.Run("xdotool mousemove " + std::to_string(ScreenWidth / 2) + " 8 click --repeat 2 --delay 80 1");
    EXPECT_TRUE(WaitFor([&] {
        const Geometry restored = ClientGeometry(desktop, window);
        return restored.left == form.left && restored.top == form.top && restored.width == 527;
    }, 5000));

    // One file onto the status line: refused. Onto the picture: converted.
    manager = OpenFileManager(desktop, one, folder.File("pcmanfm-one.log"));
    DragFirstIconTo(desktop, form.left + 16 + 20, form.top + 312 + 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(WindowName(desktop, window), "Skyvane - " + two + "/a.nc");
    EXPECT_FALSE(FileExists(one + "/c.jpg"));
    DragFirstIconTo(desktop, pictureX, pictureY);
    EXPECT_TRUE(WaitFor([&] { return FileExists(one + "/c.jpg"); }, 8000)) << "the same drag onto the picture";
    desktop.Stop(manager);

    // A file that fails: the error dialog, titled like the program. The window is maximised now:
    // drops land on its picture area right of pcmanfm's window.
    manager = OpenFileManager(desktop, broken, folder.File("pcmanfm-broken.log"));
    DragFirstIconTo(desktop, 1000, 600);
    std::vector<unsigned long> dialogs;
    EXPECT_TRUE(WaitFor([&] { return !(dialogs = VisibleWindows(desktop, "^Skyvane$")).empty(); }, 8000))
        << "the error dialog";
    EXPECT_EQ(WindowName(desktop, window), "Skyvane - " + broken + "/notes.nc");
    const std::string screenshot = folder.File("drop-failed.png");
    desktop.Screenshot(screenshot);
    KeepForLooking(screenshot);
    if (!dialogs.empty()) {
        desktop.Run("xdotool windowactivate --sync " + std::to_string(dialogs[0]) + " key Return");
        EXPECT_TRUE(WaitFor([&] { return VisibleWindows(desktop, "^Skyvane$").empty(); }, 5000));
    }
    desktop.Stop(manager);

    // The next drop works as usual.
    manager = OpenFileManager(desktop, last, folder.File("pcmanfm-last.log"));
    DragFirstIconTo(desktop, 1000, 600);
    EXPECT_TRUE(WaitFor([&] { return FileExists(last + "/d.jpg"); }, 8000)) << "the dropped file is converted";
    EXPECT_EQ(WindowName(desktop, window), "Skyvane - " + last + "/d.nc");
    const std::string converted = folder.File("drop-converted.png");
    desktop.Screenshot(converted);
    KeepForLooking(converted);
    EXPECT_TRUE(desktop.Running(program));
}

// The readout on a real window: text at the bottom right, level with the status line, while the
// pointer is over the picture of a band-13 file, and none once it has left the picture.
TEST(Desktop, TheReadoutFollowsThePointerOnTheRealWindow) {
    if (!ToolsPresent()) GTEST_SKIP() << "Xvfb, xdotool and ImageMagick come with scripts/install-deps.sh";
    TempDir folder;
    const std::string input = folder.File("OR_ABI-L1b-RadF-M3C13_G17_s20193351027275_e20193351027344_c20193351027405.nc");
    WriteFileBytes(input, ReadFileBytes(std::string(SKYVANE_TEST_DATA) +
                                        "/OR_ABI-L1b-RadM1-M6C13_G17_s20193351027275_e20193351027344_c20193351027405.nc"));
    const std::string jpeg = input.substr(0, input.size() - 3) + ".jpg";

    XDesktop desktop(ScreenWidth, ScreenHeight);
    const pid_t program = desktop.Start({SKYVANE_BINARY, input}, folder.File("program.log"));
    ASSERT_TRUE(WaitFor([&] { return FileExists(jpeg) || !desktop.Running(program); }, 20000))
        << ReadFileBytes(folder.File("program.log"));
    const unsigned long window = desktop.FindWindow("Skyvane - ");
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const Geometry client = ClientGeometry(desktop, window);

    // Dark text pixels in the readout's place: the bottom right, level with the status line.
    auto readoutText = [&](const std::string& name) {
        const std::string screenshot = folder.File(name);
        desktop.Screenshot(screenshot);
        KeepForLooking(screenshot);
        const jpegcheck::Picture screen = jpegcheck::DecodeWithImageMagick(screenshot);
        int text = 0;
        for (int y = client.top + client.height - 26; y < client.top + client.height - 8; ++y)
            for (int x = client.left + client.width - 16 - 300; x < client.left + client.width - 16; ++x)
                text += screen.At(x, y) < 0x60;
        return text;
    };
    auto pointTo = [&](int x, int y) {
        desktop.Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };

    // The 500 x 500 picture lies at the box's top left, inside its frame: a cloud near its middle.
    pointTo(client.left + 8 + 300, client.top + 8 + 220);
    EXPECT_GT(readoutText("readout-over-cloud.png"), 100) << "the readout is drawn";
    pointTo(client.left + 4, client.top + 4);
    EXPECT_EQ(readoutText("readout-away.png"), 0) << "the readout clears off the picture";
}
