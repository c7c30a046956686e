/*
 * Frames a loop: Start runs Work on its own thread, which walks the files in order and fills each
 * empty slot of frames_ under lock_, while Frame reads those slots under the same lock for the
 * window. Stop raises stopping_ and joins, and the destructor calls it before any member goes.
 */
#include "app/ColourLoop.h"

#include <exception>
#include <utility>

#include "goes/ProductName.h"
#include "system/Paths.h"

TColourLoop::TColourLoop(std::vector<std::string> files, TProduct product)
    : files_(std::move(files)), product_(product), frames_(files_.size()) {}

TColourLoop::~TColourLoop() { Stop(); }

void TColourLoop::Start() {
    // Assigning to a thread that is still joinable calls std::terminate, so any earlier run is
    // joined first.
    Stop();
    stopping_ = false;
    thread_ = std::thread([this] { Work(); });
}

void TColourLoop::Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

const TColourFrame* TColourLoop::Frame(int index) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (index < 0 || index >= Count()) return nullptr;
    return frames_[static_cast<size_t>(index)].get();
}

void TColourLoop::Work() {
    // stopping_ is checked once per file, so Stop waits for the frame in hand at most.
    for (size_t index = 0; index < files_.size() && !stopping_; ++index) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Frames made by an earlier run are kept, so a Start after Stop goes on where it
            // stopped.
            if (frames_[index]) continue;
        }
        auto frame = std::make_unique<TColourFrame>();
        frame->Path = files_[index];
        TProductName name;
        if (ParseProductName(BareName(frame->Path), name)) frame->ScanTime = ScanStartText(name);
        try {
            frame->Made = MakeProductPicture(product_, frame->Path);
            // A file lacking what the product needs still gives a frame, with WhyNot as its Error.
            frame->Error = frame->Made.WhyNot;
        } catch (const std::exception& error) {
            frame->Error = error.what();
        }
        // The file is read and the picture made outside the lock, so Frame is not held up
        // meanwhile.
        std::lock_guard<std::mutex> hold(lock_);
        frames_[index] = std::move(frame);
    }
}
