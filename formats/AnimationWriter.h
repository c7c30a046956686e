#pragma once

// An H.264 MP4 of grey or colour frames, written through FFmpeg's libraries with libx264 (yuv420p, the grey
// as luma in video range, neutral chroma; colour as BT.601). The file appears under its name only once Finish has
// written the whole of it; a writer destroyed before that leaves nothing behind.

#include <cstdint>
#include <memory>
#include <string>

class TAnimationWriter {
public:
    // `width` and `height` must be even. `quality` 1..100 sets libx264's constant rate factor
    // (100: nearly lossless). Raises std::runtime_error with the cause when the file or the encoder
    // cannot be set up.
    TAnimationWriter(const std::string& path, int width, int height, int framesPerSecond, int quality);
    ~TAnimationWriter();
    TAnimationWriter(const TAnimationWriter&) = delete;
    TAnimationWriter& operator=(const TAnimationWriter&) = delete;

    // Encodes the next frame: `height` rows of `width` grey levels, `stride` bytes apart.
    void AddFrame(const uint8_t* greys, int64_t stride);
    // Encodes the next frame of colour: `height` rows of `width` blue, green, red triples (a 24-bit
    // bitmap's rows), `stride` bytes apart, as BT.601 video-range luma and the mean chroma of
    // each 2 x 2 block.
    void AddBgrFrame(const uint8_t* pixels, int64_t stride);
    // Ends the stream and puts the file in its place.
    void Finish();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// The constant rate factor a quality of 1..100 stands for.
double ConstantRateFactor(int quality);
