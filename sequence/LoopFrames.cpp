/*
 * Turns a product's files into a loop of 8-bit pictures on worker threads that each run Work. Work
 * hands out frames in two passes under lock_. First, CountFrame reads every frame into the shared
 * histogram_. Once every frame is counted or made, maximum_ is fixed, and MakeFrame reads each
 * frame again to make its picture. An infrared frame ends the counting pass by making its own
 * picture with maximum 0. Stop joins the threads and rewinds the cursors, so a later Start takes
 * up the frames still null.
 */
#include "sequence/LoopFrames.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "goes/ProductName.h"
#include "sequence/SequenceFrame.h"
#include "system/Paths.h"

// Each frame is reckoned at one byte a pixel, and at least 1 byte, so a zero size cannot divide by
// zero. For example, 5000 x 4000 gives 1073741824 / 20000000 = 53 frames, which is then clamped to
// the files given, or to 1 when none are.
size_t LoopFramesWithinBudget(size_t files, int width, int height) {
    const int64_t frameBytes = std::max<int64_t>(1, int64_t{width} * height);
    return std::clamp<size_t>(static_cast<size_t>(LoopBudgetBytes / frameBytes), 1, std::max<size_t>(files, 1));
}

TLoopFrames::TLoopFrames(std::vector<std::string> files, bool bandFromFile)
    : files_(std::move(files)), bandFromFile_(bandFromFile), frames_(files_.size()), counted_(files_.size(), false) {}

std::vector<std::string> LoopFilesWithinBudget(std::vector<std::string> files, int width, int height,
                                               bool bandFromFile, int64_t budget) {
    // Each file's own header, newest first, until the budget is spent: a file of another size is
    // passed over, whatever its name says, and nothing is reserved for it.
    std::vector<std::string> admitted;
    int64_t spent = 0;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        int ownWidth = 0, ownHeight = 0;
        try {
            ReadSequenceFrame(*file, bandFromFile, false, [&](const TSequenceFrame& frame) {
                ownWidth = frame.Width;
                ownHeight = frame.Height;
            });
        } catch (const std::exception&) {
            // Unreadable now: the loop tells why when it reaches the frame, and it costs no picture.
            admitted.push_back(*file);
            continue;
        }
        if (ownWidth != width || ownHeight != height) continue;
        const int64_t bytes = std::max<int64_t>(1, int64_t{ownWidth} * ownHeight);
        // The first file of the right size is admitted even when it alone exceeds the budget.
        // After it, the scan stops at the first file that would overspend, and older files are not
        // tried.
        if (!admitted.empty() && spent + bytes > budget) break;
        spent += bytes;
        admitted.push_back(*file);
    }
    // The files were gathered newest first, so they are reversed back into their given order.
    std::reverse(admitted.begin(), admitted.end());
    return admitted;
}

TLoopFrames::TLoopFrames(std::vector<std::string> files, bool bandFromFile, int width, int height)
    : TLoopFrames(std::move(files), bandFromFile) {
    width_ = width;
    height_ = height;
}

// The threads run Work on this object, so they must be joined before its members go.
TLoopFrames::~TLoopFrames() { Stop(); }

void TLoopFrames::Start(int workers) {
    Stop();
    stopping_ = false;
    threads_.emplace_back([this] { Work(); });
    // The first frame is the one shown first: the other threads wait until it has been read (and,
    // for an infrared band, made), so that its read is not queued behind theirs.
    for (int worker = 1; worker < workers; ++worker)
        threads_.emplace_back([this] {
            {
                std::unique_lock<std::mutex> hold(lock_);
                // Released once frame 0 is counted or made (each read notifies firstMade_), on
                // Stop, or at once for an empty loop or a frame 0 already done.
                firstMade_.wait(hold, [this] { return stopping_ || frames_.empty() || frames_[0] || counted_[0]; });
            }
            Work();
        });
}

void TLoopFrames::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so that a waiter cannot check its predicate, miss the change and then
        // sleep through the notify.
        stopping_ = true;
    }
    firstMade_.notify_all();
    // Work checks stopping_ only between frames, so each join waits for that thread's current read
    // to end.
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    std::lock_guard<std::mutex> hold(lock_);
    // What was taken but not finished is taken again by the next start.
    nextCount_ = 0;
    nextMake_ = 0;
}

const TLoopFrame* TLoopFrames::Frame(int index) const {
    std::lock_guard<std::mutex> hold(lock_);
    return index >= 0 && index < Count() ? frames_[static_cast<size_t>(index)].get() : nullptr;
}

bool TLoopFrames::AllMade() const {
    std::lock_guard<std::mutex> hold(lock_);
    // A frame whose read failed holds its error and counts as made.
    return std::all_of(frames_.begin(), frames_.end(), [](const auto& frame) { return frame != nullptr; });
}

namespace {

std::unique_ptr<TLoopFrame> FailedFrame(const std::string& path, const std::string& error) {
    auto frame = std::make_unique<TLoopFrame>();
    frame->Path = path;
    frame->Error = error;
    return frame;
}

// The frame's picture under the loop's maximum.
std::unique_ptr<TLoopFrame> PictureOf(const TSequenceFrame& frame, uint16_t maximum) {
    auto made = std::make_unique<TLoopFrame>();
    made->Path = frame.Path;
    TProductName product;
    if (ParseProductName(BareName(frame.Path), product)) made->ScanTime = ScanStartText(product);
    made->Width = frame.Width;
    made->Height = frame.Height;
    made->BandIndex = frame.BandIndex;
    made->Longitude = frame.Longitude;
    TDisplayTable table;
    BuildCommonDisplayTable(frame.BandIndex, maximum, frame.BuiltGreyTable(), table);
    made->Greys.resize(static_cast<size_t>(frame.Width) * frame.Height);
    SamplesToGrey(frame.Counts(), int64_t{frame.Width} * frame.Height, table, made->Greys.data());
    return made;
}

}  // namespace

// First the counts of every frame, for the shared stretch; then the pictures, in order.
void TLoopFrames::Work() {
    while (!stopping_) {
        int index = -1;
        bool counting = false;
        bool waiting = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // A frame needs no counting once it is counted or already made, either as a failure or
            // as an infrared picture made while counting.
            auto done = [&](int at) { return counted_[static_cast<size_t>(at)] || frames_[static_cast<size_t>(at)]; };
            if (!stretchKnown_) {
                while (nextCount_ < Count() && done(nextCount_)) ++nextCount_;
                if (nextCount_ < Count()) {
                    index = nextCount_++;
                    counting = true;
                } else {
                    bool allDone = true;
                    for (int at = 0; at < Count(); ++at) allDone = allDone && done(at);
                    // Only when every frame is done is the maximum taken from the whole histogram.
                    // The thread that sees this fixes it, and in the same pass goes on to making.
                    if (allDone) {
                        stretchKnown_ = true;
                        maximum_ = CommonStretchMaximum(histogram_);
                    } else {
                        waiting = true;  // the last counts are in other threads' hands
                    }
                }
            }
            if (!counting && !waiting) {
                while (nextMake_ < Count() && frames_[static_cast<size_t>(nextMake_)]) ++nextMake_;
                if (nextMake_ >= Count()) return;
                index = nextMake_++;
            }
        }
        if (waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else if (counting)
            CountFrame(index);
        else
            MakeFrame(index);
    }
}

void TLoopFrames::CountFrame(int index) {
    const std::string& path = files_[static_cast<size_t>(index)];
    try {
        const TSequenceFrame frame = ReadSequenceFrame(path, bandFromFile_, true, SizeCheck());
        const bool stretched = TakesStretch(frame.BandIndex, frame.BuiltGreyTable());
        if (!stretched) {
            // An infrared band's grey table is fixed: no stretch to wait for, and the samples in
            // hand make the picture at once.
            auto made = PictureOf(frame, 0);
            std::lock_guard<std::mutex> hold(lock_);
            // Fixing the stretch ends the counting pass for every thread, and the remaining frames
            // are made under maximum 0.
            stretchKnown_ = true;
            maximum_ = 0;
            frames_[static_cast<size_t>(index)] = std::move(made);
            firstMade_.notify_all();
            return;
        }
        // Counted into a local histogram outside the lock, so the lock is held only for the merge.
        TCountHistogram own{};
        AddToHistogram(frame.Counts(), int64_t{frame.Width} * frame.Height, own);
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t count = 0; count < own.size(); ++count) histogram_[count] += own[count];
        counted_[static_cast<size_t>(index)] = true;
        firstMade_.notify_all();
    } catch (const std::exception& error) {
        std::lock_guard<std::mutex> hold(lock_);
        // A failed read counts as done in both passes, so the stretch does not wait on it and the
        // file is not read again.
        frames_[static_cast<size_t>(index)] = FailedFrame(path, error.what());
        firstMade_.notify_all();
    }
}

std::function<void(const TSequenceFrame&)> TLoopFrames::SizeCheck() const {
    if (width_ <= 0 || height_ <= 0) return {};
    return [this](const TSequenceFrame& frame) {
        // Thrown before the samples are read; CountFrame or MakeFrame turn it into a failed frame,
        // for example "1000 x 800, not the loop's size".
        if (frame.Width != width_ || frame.Height != height_)
            throw std::runtime_error(std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
                                     ", not the loop's size");
    };
}

void TLoopFrames::MakeFrame(int index) {
    const std::string& path = files_[static_cast<size_t>(index)];
    std::unique_ptr<TLoopFrame> made;
    try {
        // maximum_ is read only in the making pass, which starts after the stretch is fixed.
        made = PictureOf(ReadSequenceFrame(path, bandFromFile_, true, SizeCheck()), maximum_);
    } catch (const std::exception& error) {
        made = FailedFrame(path, error.what());
    }
    std::lock_guard<std::mutex> hold(lock_);
    frames_[static_cast<size_t>(index)] = std::move(made);
    firstMade_.notify_all();
}
