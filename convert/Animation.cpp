/*
 * Builds one animation from a list of product files in two passes. The first pass reads each file
 * in scan-start order, checks that all frames share the first one's size and calibration, keeps
 * each file's stamp and adds the counts of stretched bands to one histogram. The second pass reads
 * the files again, refuses any whose size or stamp changed, turns counts into grey through one
 * shared display table, averages them down by the zoom and hands the frames in order to the
 * writer. MakeInOrder runs both passes, reading ahead on worker threads while the calling thread
 * consumes, and a stop signal ends either pass early.
 */
#include "convert/Animation.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "formats/AnimationWriter.h"
#include "sequence/CommonStretch.h"
#include "sequence/ProductSequence.h"
#include "sequence/SequenceFrame.h"
#include "system/Console.h"
#include "system/Isolation.h"

namespace {

// The samples of this many bytes may be in memory at once, beyond one frame.
constexpr int64_t SampleBudgetBytes = int64_t{1} << 30;

// A failure that names its file.
struct TFileFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the first frame sets and every later frame must match; the defaults only last until frame 0
// is summarised.
struct TFrameShape {
    int width = 0;
    int height = 0;
    uint8_t bandIndex = 255;
    bool greyTableBuilt = false;
};

// Rewraps any std::exception as TFileFailure with the path in front, so the final message names
// the file; withSamples false asks for a frame without its samples.
TSequenceFrame ReadFrame(const std::string& path, bool bandFromFile, bool withSamples = true) {
    try {
        return ReadSequenceFrame(path, bandFromFile, withSamples);
    } catch (const std::exception& error) {
        throw TFileFailure(path + ": " + error.what());
    }
}

// Runs make(0..count-1) on `workers` threads, at most `ahead` frames past the one `consume` takes
// next, and hands the results to `consume` in order on this thread. The first failure (or a stop)
// ends it once the running work is done, and is raised here.
template <class TResult, class TMake, class TConsume>
void MakeInOrder(int count, int workers, int ahead, TMake make, TConsume consume) {
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, TResult> ready;
    int nextToStart = 0;
    int nextToTake = 0;
    bool failed = false;
    std::exception_ptr failure;
    auto work = [&] {
        for (;;) {
            int index;
            {
                std::unique_lock<std::mutex> hold(lock);
                // A worker may start index i only while i < nextToTake + ahead: with ahead 4 and
                // nextToTake 10, indices 10 to 13 may be made, and 14 waits until frame 10 has
                // been consumed.
                changed.wait(hold, [&] { return failed || nextToStart >= count || nextToStart < nextToTake + ahead; });
                if (failed || nextToStart >= count) return;
                index = nextToStart++;
            }
            try {
                // make runs outside the lock, so the workers make frames at the same time; only
                // storing the result takes the lock.
                TResult result = make(index);
                std::lock_guard<std::mutex> hold(lock);
                ready.emplace(index, std::move(result));
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                // Only the first failure is kept; later ones just keep failed set.
                if (!failed) failure = std::current_exception();
                failed = true;
            }
            // Wakes the consumer waiting for its index and any worker waiting for a free slot.
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker) threads.emplace_back(work);
    try {
        while (nextToTake < count) {
            std::optional<TResult> result;
            {
                std::unique_lock<std::mutex> hold(lock);
                // Results can arrive out of order; the map holds them until the one with the exact
                // next index is there.
                changed.wait(hold, [&] { return failed || ready.count(nextToTake) != 0; });
                if (failed) break;
                // The result is moved out under the lock and consumed outside it, so workers keep
                // running while consume works.
                result.emplace(std::move(ready.at(nextToTake)));
                ready.erase(nextToTake);
            }
            consume(nextToTake, std::move(*result));
            {
                std::lock_guard<std::mutex> hold(lock);
                // Advancing only after consume frees one slot for the workers. A stop sets failed
                // without storing an exception, so the function then returns normally and callers
                // check StopSignal themselves.
                ++nextToTake;
                if (StopSignal() != 0) failed = true;
            }
            changed.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (!failed) failure = std::current_exception();
        failed = true;
    }
    // Wakes every waiting worker so it sees failed or the end and returns; all are joined before
    // anything is rethrown, so no thread still uses the captured locals.
    changed.notify_all();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

// Threads limited by the 1 GiB sample budget and the core count, at least 1. A 10848 x 10848 frame
// of 2-byte samples is 235,358,208 bytes, so 4 fit; a 21696 x 21696 frame allows 1.
int Workers(int64_t frameBytes) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int64_t fit = frameBytes > 0 ? SampleBudgetBytes / frameBytes : cores;
    return static_cast<int>(std::clamp<int64_t>(fit, 1, cores));
}

// The frame's grey levels at 1:zoom, each pixel the mean of zoom x zoom pixels (rounded), over
// width x height output pixels.
std::vector<uint8_t> FramePixels(const TSequenceFrame& frame, const TDisplayTable& table, int zoom, int width,
                                 int height) {
    // Converts one source line at a time to grey and sums zoom x zoom blocks; only the first width
    // x zoom columns and height x zoom rows are read. With zoom 2, area is 4 and a sum of 6 gives
    // (6 + 2) / 4 = 2.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    std::vector<uint8_t> greys(static_cast<size_t>(frame.Width));
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    const uint32_t area = static_cast<uint32_t>(zoom) * zoom;
    for (int row = 0; row < height; ++row) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int line = 0; line < zoom; ++line) {
            SamplesToGrey(frame.Counts() + int64_t{row * zoom + line} * frame.Width, frame.Width, table, greys.data());
            for (int column = 0; column < width; ++column)
                for (int step = 0; step < zoom; ++step) sums[column] += greys[static_cast<size_t>(column * zoom + step)];
        }
        uint8_t* out = pixels.data() + static_cast<size_t>(row) * width;
        for (int column = 0; column < width; ++column) out[column] = static_cast<uint8_t>((sums[column] + area / 2) / area);
    }
    return pixels;
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

void Animate(const TConvertOptions& options, const std::function<void()>& betweenPasses) {
    // A mix of products is refused before any frame is read.
    const std::vector<std::string> files = OrderByScanStart(options.Inputs);
    const int count = static_cast<int>(files.size());
    if (const std::string odd = FirstOfAnotherProduct(files); !odd.empty())
        throw TFileFailure(odd + ": not the product (satellite, sector and band) of " + files.front() +
                           "; an animation takes the files of one product");

    // First pass: every frame's shape and counts, for the checks and the common stretch.
    TCountHistogram histogram{};
    TFrameShape shape;
    // Each file as the first pass read it: the second draws only the very same files, unchanged,
    // under the stretch the first found.
    std::vector<TPinnedFile::TStamp> stamps(static_cast<size_t>(count));
    // Frame 0 sets the shape; each later frame must match its size, band index and kind of grey
    // table. Only frames with samples whose band takes a stretch feed the histogram.
    auto summarise = [&](int index, const TSequenceFrame& frame) {
        stamps[static_cast<size_t>(index)] = frame.Stamp;
        const TFrameShape own{frame.Width, frame.Height, frame.BandIndex, frame.GreyTableBuilt};
        if (index == 0) {
            shape = own;
        } else if (own.width != shape.width || own.height != shape.height) {
            throw TFileFailure(frame.Path + ": " + SizeText(own.width, own.height) + ", not the " +
                               SizeText(shape.width, shape.height) + " of " + files.front() +
                               "; an animation takes frames of one size");
        } else if (own.bandIndex != shape.bandIndex || own.greyTableBuilt != shape.greyTableBuilt) {
            throw TFileFailure(frame.Path + ": not calibrated as " + files.front() + " is");
        }
        if (frame.Samples && TakesStretch(frame.BandIndex, frame.BuiltGreyTable()))
            AddToHistogram(frame.Counts(), int64_t{frame.Width} * frame.Height, histogram);
    };
    // Frame 0 is read here, with samples, because its shape sets the worker count and whether the
    // other frames need samples.
    summarise(0, ReadFrame(files.front(), options.BandFromFile));
    const int workers = Workers(int64_t{shape.width} * shape.height * 2);
    // An infrared band's grey table is fixed: the other frames need only their size checked now.
    const bool counting = !shape.greyTableBuilt;
    // count - 1 frames, shifted by one so that index 0 here is file 1.
    MakeInOrder<TSequenceFrame>(
        count - 1, workers, workers,
        [&](int index) { return ReadFrame(files[index + 1], options.BandFromFile, counting); },
        [&](int index, TSequenceFrame frame) { summarise(index + 1, frame); });
    // A stop between the passes skips the second; WriteAnimation then returns 1.
    if (StopSignal() != 0) return;
    if (betweenPasses) betweenPasses();

    // One maximum from all frames' counts, so every frame is drawn under the same stretch.
    const uint16_t maximum = CommonStretchMaximum(histogram);
    const int zoom = options.ZoomOut;
    // Rounded down to an even size: 2713 at 1:1 gives 2712, and 10848 at 1:3 gives 3616.
    const int width = (shape.width / zoom) & ~1;
    const int height = (shape.height / zoom) & ~1;
    if (width == 0 || height == 0)
        throw std::runtime_error("at 1:" + std::to_string(zoom) + " a " + SizeText(shape.width, shape.height) +
                                 " frame leaves no picture");
    if (!options.Quiet) {
        PrintText(stderr, "skyvane-convert: %d frames of %s at %d frames/s into %s (%s)\n", count,
                     SizeText(width, height).c_str(), options.FramesPerSecond, options.AnimationOutput.c_str(),
                     shape.greyTableBuilt ? "the infrared grey table"
                                          : ("stretch maximum " + std::to_string(maximum)).c_str());
        std::fflush(stderr);
    }

    // Second pass: the frames in order, made ahead on the other cores.
    TAnimationWriter writer(options.AnimationOutput, width, height, options.FramesPerSecond, options.Quality);
    // ahead is one past the worker count: while the writer takes frame n, all workers can make
    // frames n + 1 to n + workers.
    MakeInOrder<std::vector<uint8_t>>(
        count, workers, workers + 1,
        [&](int index) {
            const TSequenceFrame frame = ReadFrame(files[index], options.BandFromFile);
            // The stamp from the first pass must match, so the second pass draws the same files
            // the stretch was found from.
            if (frame.Width != shape.width || frame.Height != shape.height ||
                !(frame.Stamp == stamps[static_cast<size_t>(index)]))
                throw TFileFailure(frame.Path + ": the file changed while the animation was made");
            TDisplayTable table;
            BuildCommonDisplayTable(frame.BandIndex, maximum, frame.BuiltGreyTable(), table);
            return FramePixels(frame, table, zoom, width, height);
        },
        [&](int index, std::vector<uint8_t> pixels) {
            // The rows are packed, so the stride is the width.
            writer.AddFrame(pixels.data(), width);
            if (!options.Quiet) {
                PrintText(stderr, "[%d/%d] %s\n", index + 1, count, files[index].c_str());
                std::fflush(stderr);
            }
        });
    // On a stop the writer is never finished.
    if (StopSignal() != 0) return;
    writer.Finish();
}

}  // namespace

// Returns 0 when written, 1 on a stop or on any std::exception, whose message is printed followed
// by a note that nothing was written.
int WriteAnimation(const TConvertOptions& options, const std::function<void()>& betweenPasses) {
    try {
        Animate(options, betweenPasses);
        if (StopSignal() != 0) return 1;
        if (!options.Quiet) PrintText(stderr, "skyvane-convert: wrote %s\n", options.AnimationOutput.c_str());
        return 0;
    } catch (const std::exception& error) {
        PrintText(stderr, "skyvane-convert: %s\n", error.what());
        PrintText(stderr, "skyvane-convert: no animation written\n");
        return 1;
    }
}
