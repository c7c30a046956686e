#include "road/DisplayTable.h"

#include <algorithm>
#include <cmath>

#include "platform/errors.h"

namespace {

constexpr int kGreyTableSize = 4096;
// Counts at and above this are saturated or fill values and never set the stretch.
constexpr uint16_t kFirstInvalidCount = 4095;

float GammaOf(uint8_t bandIndex) {
    switch (bandIndex) {
        case 1: return 1.6f;
        case 2: return 1.3f;
        default: return 1.0f;
    }
}

bool IsInfrared(uint8_t bandIndex) { return static_cast<uint8_t>(bandIndex - 6) < 10; }

int64_t SampleCount(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return int64_t{width} * height;
}

}  // namespace

TDisplayWay BuildDisplayTable(uint8_t bandIndex, const uint16_t* samples, int width, int height,
                       const uint8_t* greyTable, TDisplayTable& table) {
    table.fill(0);
    if (IsInfrared(bandIndex) && greyTable != nullptr) {
        for (int count = 0; count < kGreyTableSize; ++count) table[count] = greyTable[count];
        return {true, 1.0f, 0};
    }
    const float gamma = GammaOf(bandIndex);

    // Written without branches, so that the one pass over a large picture vectorises.
    uint16_t brightest = 0;
    const int64_t total = SampleCount(width, height);
    for (int64_t at = 0; at < total; ++at) {
        const uint16_t sample = samples[at];
        brightest = std::max<uint16_t>(brightest, sample < kFirstInvalidCount ? sample : 0);
    }
    const int32_t maximum = brightest;

    // Each step is rounded to single precision where the stored value is a float; the
    // arithmetic between runs in extended precision.
    for (int32_t count = 1; count <= maximum; ++count) {
        const float ratio = static_cast<float>(static_cast<long double>(count) / maximum);
        const float power = static_cast<float>(
            std::exp(std::log(static_cast<long double>(ratio)) / static_cast<long double>(gamma)));
        table[count] = static_cast<int32_t>(static_cast<long double>(power) * 255.0L);
    }
    // The brightest counted sample shows black.
    table[maximum] = 0;
    return {false, gamma, maximum};
}

TDisplayWay BuildDisplayTable(uint8_t bandIndex, const int16_t* samples, int width, int height,
                              const uint8_t* greyTable, TDisplayTable& table) {
    return BuildDisplayTable(bandIndex, reinterpret_cast<const uint16_t*>(samples), width, height, greyTable,
                      table);
}

void FillDisplayBitmap(const uint16_t* samples, int width, int height, const TDisplayTable& table,
                       TBitmap& bitmap) {
    if (SampleCount(width, height) == 0) return;
    if (bitmap.PixelFormat() != pf8bit || bitmap.Width() < width || bitmap.Height() < height)
        throw EInvalidOperation("The display bitmap does not fit the picture");
    const uint16_t* sample = samples;
    for (int row = 0; row < height; ++row) {
        uint8_t* line = bitmap.ScanLine(row);
        for (int column = 0; column < width; ++column)
            line[column] = static_cast<uint8_t>(table[*sample++]);
    }
}

void FillDisplayBitmap(const int16_t* samples, int width, int height, const TDisplayTable& table,
                       TBitmap& bitmap) {
    FillDisplayBitmap(reinterpret_cast<const uint16_t*>(samples), width, height, table, bitmap);
}
