#pragma once

// The frames of a loop, made ahead on threads of their own while the window plays what is ready:
// each file read once for the frames' common stretch (visible bands only; an infrared band's grey
// table is fixed) and once more for its 8-bit picture, which is kept. No JPEG is written.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sequence/CommonStretch.h"

struct TSequenceFrame;

struct TLoopFrame {
    std::string Path;
    std::string ScanTime;  // as ScanStartText gives it; empty for a name without the fields
    int Width = 0;
    int Height = 0;
    uint8_t BandIndex = 255;
    float Longitude = 0.0f;
    std::vector<uint8_t> Greys;  // Width x Height grey levels, the top row first
    std::string Error;           // why the frame could not be made; it is then left out
};

// The memory a loop's pictures may take: a loop holds the last files of the product that fit.
constexpr int64_t LoopBudgetBytes = int64_t{1} << 30;

// How many of `files` frames of width x height fit LoopBudgetBytes (at least 1, at most `files`).
size_t LoopFramesWithinBudget(size_t files, int width, int height);

// The newest of `files` (in scan order) whose pictures fit `budget` bytes, for a loop of frames of
// width x height, each reckoned by its own header (read through the probe, without its samples);
// files of another size are left out.
std::vector<std::string> LoopFilesWithinBudget(std::vector<std::string> files, int width, int height,
                                               bool bandFromFile, int64_t budget = LoopBudgetBytes);

class TLoopFrames {
public:
    TLoopFrames(std::vector<std::string> files, bool bandFromFile);
    // A loop of frames of width x height.
    TLoopFrames(std::vector<std::string> files, bool bandFromFile, int width, int height);
    ~TLoopFrames();
    TLoopFrames(const TLoopFrames&) = delete;
    TLoopFrames& operator=(const TLoopFrames&) = delete;

    // Makes the frames not made yet on `workers` threads (at least 1).
    void Start(int workers);
    // Waits for the frames in hand; afterwards no thread of the loop calls the NetCDF libraries
    // until the next Start.
    void Stop();

    int Count() const { return static_cast<int>(frames_.size()); }
    // The frame once made (its picture, or its error), else null. A frame never changes once made.
    const TLoopFrame* Frame(int index) const;
    bool AllMade() const;
    // The stretch maximum the visible frames share; 0 until the stretch is known or for an
    // infrared band.
    uint16_t Maximum() const { return maximum_; }

private:
    void CountFrame(int index);
    void MakeFrame(int index);
    void Work();
    // Refuses a frame of another size than the loop's before its samples are read; none for a loop
    // of any size.
    std::function<void(const TSequenceFrame&)> SizeCheck() const;

    std::vector<std::string> files_;
    bool bandFromFile_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::unique_ptr<TLoopFrame>> frames_;  // null until made
    std::vector<bool> counted_;
    TCountHistogram histogram_{};
    bool stretchKnown_ = false;
    std::atomic<uint16_t> maximum_{0};
    int nextCount_ = 0;
    int nextMake_ = 0;
    mutable std::mutex lock_;
    std::condition_variable firstMade_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};
