// Times the image view on a 21696 x 21696 grey picture: repainting a full 1600 x 1000 viewport
// at 1:1, at 1:8 and fitted (Qt's offscreen platform, painting into a QImage), and making the
// halved copies of the picture that zooming out paints from.
//
// Usage: zoom_bench [repaints] [builds]   (defaults: 21 repaints, 3 builds)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QRegion>

#include "ui/ZoomPyramid.h"
#include "ui/ZoomSteps.h"
#include "platform/Gdi.h"
#include "ui/qt/QtNative.h"
#include "ui/Widgets.h"

namespace {

// The picture is one byte a pixel, so it takes 21696 x 21696 = 470,716,416 bytes.
constexpr int Side = 21696;
constexpr int ViewWidth = 1600;
constexpr int ViewHeight = 1000;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its vector by value, so sorting leaves the caller's order alone; with an even count it
// averages the two middle values, so {1, 2, 3, 4} gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

HPALETTE GreyPalette() {
    // LOGPALETTE declares one entry, so 255 more are added to make room for all 256 grey levels.
    std::vector<uint8_t> record(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(record.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const BYTE grey = static_cast<BYTE>(i);
        palette->palPalEntry[i] = {grey, grey, grey, 0};
    }
    return CreatePalette(palette);
}

// Broad structure plus a little noise, like cloud texture.
void DrawScene(TBitmap& bitmap) {
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(GreyPalette());
    bitmap.SetSize(Side, Side);
    uint32_t noise = 12345;
    // Blocks 32 pixels wide and 64 tall from (x >> 5) ^ (y >> 6), plus 0 to 15 from the top four
    // bits of a 32-bit linear congruential generator; the cast to 8 bits wraps sums above 255.
    for (int y = 0; y < Side; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < Side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            row[x] = static_cast<uint8_t>(((x >> 5) ^ (y >> 6)) + (noise >> 28));
        }
    }
    bitmap.SetModified(true);
}

// Median time of painting `area` of the view into an image of the viewport's size.
double TimeRepaint(TImage& view, const QRect& area, int repaints) {
    // The target is made once outside the timed loop, so only render is timed; each run paints
    // just the given area.
    QImage target(ViewWidth, ViewHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int run = 0; run < repaints; ++run) {
        const auto start = Clock::now();
        QtWidget(view)->render(&target, QPoint(), QRegion(area));
        times.push_back(Milliseconds(start));
    }
    return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const int repaints = argc > 1 ? std::atoi(argv[1]) : 21;
    const int builds = argc > 2 ? std::atoi(argv[2]) : 3;
    // Set only when not already chosen, and before QApplication is made, since Qt picks its
    // platform when the application starts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    TImage view;
    view.SetAutoSize(true);
    // The scene is drawn into the view's own bitmap, so the view paints exactly this picture.
    TBitmap& bitmap = *view.Picture()->Bitmap();
    auto start = Clock::now();
    DrawScene(bitmap);
    std::printf("picture %d x %d drawn in %.0f ms\n", Side, Side, Milliseconds(start));

    TPixelPlane plane;
    plane.top = bitmap.ScanLine(0);
    // The negative stride makes each next row lie RowBytes before the previous one in memory,
    // starting from ScanLine(0).
    plane.stride = -static_cast<std::ptrdiff_t>(bitmap.RowBytes());
    plane.width = Side;
    plane.height = Side;
    std::vector<double> times;
    for (int run = 0; run < builds; ++run) {
        // A fresh pyramid each run, made outside the timed span, so each timing covers one full
        // BuildAll.
        TZoomPyramid pyramid(plane);
        start = Clock::now();
        pyramid.BuildAll();
        times.push_back(Milliseconds(start));
    }
    std::printf("halved copies, all %d levels: median %.1f ms of %d builds\n", TZoomPyramid(plane).MostLevels(),
                Median(times), builds);

    // The middle of the picture at 1:1 and at 1:8; fitted, the whole picture.
    const QRect middle((Side - ViewWidth) / 2, (Side - ViewHeight) / 2, ViewWidth, ViewHeight);
    std::printf("repaint 1:1:    median %.2f ms of %d\n", TimeRepaint(view, middle, repaints), repaints);

    view.SetZoom(1.0 / 8);
    // At 1:8 the shown picture is 2712 pixels square, so this rectangle starts at (556, 856), its
    // middle.
    const QRect eighth((Side / 8 - ViewWidth) / 2, (Side / 8 - ViewHeight) / 2, ViewWidth, ViewHeight);
    // The first paint at this zoom is timed on its own, so the median below covers only the paints
    // after it.
    start = Clock::now();
    QImage first(ViewWidth, ViewHeight, QImage::Format_ARGB32_Premultiplied);
    QtWidget(view)->render(&first, QPoint(), QRegion(eighth));
    std::printf("first paint at 1:8, making levels 1 to 3: %.0f ms\n", Milliseconds(start));
    std::printf("repaint 1:8:    median %.2f ms of %d\n", TimeRepaint(view, eighth, repaints), repaints);

    view.SetZoom(FitScale(Side, Side, ViewWidth, ViewHeight));
    const QRect fitted(0, 0, ViewWidth, ViewHeight);
    // One paint before timing, as at 1:8, so the median leaves out the first paint at the fitted
    // zoom.
    QtWidget(view)->render(&first, QPoint(), QRegion(fitted));
    std::printf("repaint fitted (%s, %d x %d shown): median %.2f ms of %d\n", ZoomLabel(view.Zoom()).c_str(),
                QtWidget(view)->width(), QtWidget(view)->height(), TimeRepaint(view, fitted, repaints), repaints);
    return 0;
}
