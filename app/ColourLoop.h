#pragma once

// The frames of a colour product's loop, made ahead on a thread of their own while the window
// plays what is ready: each file's picture as the product makes it alone (an enhancement's table
// and the true colour's stretch are fixed, so no common stretch is needed). No JPEG is written.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Products.h"

struct TColourFrame {
    std::string Path;
    std::string ScanTime;  // as ScanStartText gives it; empty for a name without the fields
    TProductPicture Made;
    std::string Error;  // why the frame could not be made; it is then left out
};

class TColourLoop {
public:
    TColourLoop(std::vector<std::string> files, TProduct product);
    ~TColourLoop();
    TColourLoop(const TColourLoop&) = delete;
    TColourLoop& operator=(const TColourLoop&) = delete;

    // Makes the frames not made yet, in order. The files are opened one at a time: the road's
    // open is the main thread's or one other's.
    void Start();
    // Waits for the frame in hand; afterwards the loop calls no library until the next Start.
    void Stop();

    TProduct Product() const { return product_; }
    int Count() const { return static_cast<int>(frames_.size()); }
    // The frame once made (its picture, or its error), else null. A frame never changes once made.
    const TColourFrame* Frame(int index) const;

private:
    void Work();

    std::vector<std::string> files_;
    TProduct product_;
    std::vector<std::unique_ptr<TColourFrame>> frames_;  // null until made
    mutable std::mutex lock_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
