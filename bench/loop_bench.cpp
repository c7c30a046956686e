// The window loop's numbers on a sequence of files: how long until its first frame and until all
// its frames are made (TLoopFrames on one fewer thread than the cores, as the window runs it), and
// how many frames a second the image view then shows: each frame copied into the display bitmap,
// the zoom set again (its halved copies dropped and made anew where zoomed out) and a 1600 x 1000
// view painted (Qt's offscreen platform, painting into a QImage), as the window does per frame.
//
// Usage: loop_bench [--fit] FILE...   (1:1 at the picture's middle, or fitted to the view)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QRegion>

#include "road/Conversion.h"
#include "sequence/LoopFrames.h"
#include "sequence/ProductSequence.h"
#include "ui/ZoomSteps.h"
#include "ui/qt/QtNative.h"
#include "ui/Widgets.h"

namespace {

constexpr int ViewWidth = 1600;
constexpr int ViewHeight = 1000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    bool fit = false;
    std::vector<std::string> files;
    for (int at = 1; at < argc; ++at) {
        if (std::strcmp(argv[at], "--fit") == 0)
            fit = true;
        else
            files.emplace_back(argv[at]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: loop_bench [--fit] FILE...\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    files = OrderByScanStart(files);

    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const auto start = Clock::now();
    TLoopFrames loop(files, false);
    loop.Start(static_cast<int>(cores - 1));
    while (loop.Frame(0) == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double first = Seconds(start);
    while (!loop.AllMade()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double all = Seconds(start);
    const TLoopFrame& one = *loop.Frame(0);
    if (!one.Error.empty()) {
        std::fprintf(stderr, "loop_bench: %s: %s\n", one.Path.c_str(), one.Error.c_str());
        return 1;
    }
    std::printf("%zu frames of %d x %d on %u threads: first frame %.2f s, all made %.2f s (stretch maximum %u)\n",
                files.size(), one.Width, one.Height, cores - 1, first, all, static_cast<unsigned>(loop.Maximum()));

    TImage view;
    view.SetAutoSize(true);
    TBitmap& bitmap = *view.Picture()->Bitmap();
    bitmap.SetPixelFormat(pf8bit);
    PrepareDisplayBitmap(bitmap, one.Width, one.Height);
    const double zoom = fit ? FitScale(one.Width, one.Height, ViewWidth, ViewHeight) : 1.0;
    QImage target(ViewWidth, ViewHeight, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round)
        for (int index = 0; index < loop.Count(); ++index) {
            const TLoopFrame& frame = *loop.Frame(index);
            if (!frame.Error.empty()) continue;
            const auto shown = Clock::now();
            for (int row = 0; row < frame.Height; ++row)
                std::copy_n(frame.Greys.data() + static_cast<size_t>(row) * frame.Width, frame.Width, bitmap.ScanLine(row));
            view.ResetZoom();
            view.SetZoom(zoom);
            const int width = static_cast<int>(frame.Width * view.Zoom());
            const int height = static_cast<int>(frame.Height * view.Zoom());
            const QRect area(std::max(0, (width - ViewWidth) / 2), std::max(0, (height - ViewHeight) / 2),
                             std::min(width, ViewWidth), std::min(height, ViewHeight));
            QtWidget(view)->render(&target, QPoint(), QRegion(area));
            times.push_back(Seconds(shown));
        }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("shown at %s in a %d x %d view: median %.2f ms a frame (%.1f frames/s) over %zu frames\n",
                ZoomLabel(view.Zoom()).c_str(), ViewWidth, ViewHeight, median * 1000, 1 / median, times.size());
    return 0;
}
