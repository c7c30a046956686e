#include "road/DisplayTable.h"

#include <algorithm>
#include <cmath>

#include "platform/Errors.h"
#include "system/Memory.h"
#include "system/RowSplit.h"

namespace {

constexpr int kGreyTableSize = 4096;
// Counts at and above this are saturated or fill values and never set the stretch.
constexpr uint16_t kFirstInvalidCount = BrightestCountableSample + 1;
static_assert(kFirstInvalidCount == 4095);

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

void FillRows(const uint16_t* samples, int width, int first, int last, const TDisplayTable& table,
              TBitmap& bitmap) {
    for (int row = first; row < last; ++row)
        SamplesToGrey(samples + int64_t{row} * width, width, table, bitmap.ScanLine(row));
}

// Whether there is a picture to fill; raises when the bitmap cannot hold it.
bool PictureToFill(int width, int height, const TBitmap& bitmap) {
    if (SampleCount(width, height) == 0) return false;
    if (bitmap.PixelFormat() != pf8bit || bitmap.Width() < width || bitmap.Height() < height)
        throw EInvalidOperation("The display bitmap does not fit the picture");
    return true;
}

}  // namespace

// Read as signed, every count of 32768 and above is negative and can never beat the 0 the search
// starts from, so one signed compare keeps both the saturated and the fill counts out. Lanes of a fixed width let the compiler keep the search in
// vector registers, which makes the pass over a full-disk picture run at memory speed.
uint16_t BrightestCountedSample(const uint16_t* samples, int64_t total) {
    if (total <= 0) return 0;
    const auto* counts = reinterpret_cast<const int16_t*>(samples);
    constexpr int Lanes = 32;
    int16_t brightest[Lanes] = {};
    int64_t at = 0;
    for (; at + Lanes <= total; at += Lanes)
        for (int lane = 0; lane < Lanes; ++lane) {
            const int16_t count = counts[at + lane];
            brightest[lane] = std::max<int16_t>(brightest[lane], count < int16_t{kFirstInvalidCount} ? count : 0);
        }
    int16_t result = *std::max_element(brightest, brightest + Lanes);
    for (; at < total; ++at) {
        const int16_t count = counts[at];
        result = std::max<int16_t>(result, count < int16_t{kFirstInvalidCount} ? count : 0);
    }
    return static_cast<uint16_t>(result);
}

bool TakesStretch(uint8_t bandIndex, const uint8_t* greyTable) {
    return !(IsInfrared(bandIndex) && greyTable != nullptr);
}

TDisplayWay BuildDisplayTableForMaximum(uint8_t bandIndex, uint16_t brightest, const uint8_t* greyTable,
                                        TDisplayTable& table) {
    table.fill(0);
    if (!TakesStretch(bandIndex, greyTable)) {
        for (int count = 0; count < kGreyTableSize; ++count) table[count] = greyTable[count];
        return {true, 1.0f, 0};
    }
    const float gamma = GammaOf(bandIndex);
    const int32_t maximum = std::min(brightest, BrightestCountableSample);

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

TDisplayWay BuildDisplayTable(uint8_t bandIndex, const uint16_t* samples, int width, int height,
                       const uint8_t* greyTable, TDisplayTable& table) {
    const uint16_t brightest =
        TakesStretch(bandIndex, greyTable) ? BrightestCountedSample(samples, SampleCount(width, height)) : 0;
    return BuildDisplayTableForMaximum(bandIndex, brightest, greyTable, table);
}

TDisplayWay BuildDisplayTable(uint8_t bandIndex, const int16_t* samples, int width, int height,
                              const uint8_t* greyTable, TDisplayTable& table) {
    return BuildDisplayTable(bandIndex, reinterpret_cast<const uint16_t*>(samples), width, height, greyTable,
                      table);
}

void SamplesToGrey(const uint16_t* samples, int64_t count, const TDisplayTable& table, uint8_t* greys) {
    for (int64_t at = 0; at < count; ++at) greys[at] = static_cast<uint8_t>(table[samples[at]]);
}

void FillDisplayBitmap(const uint16_t* samples, int width, int height, const TDisplayTable& table,
                       TBitmap& bitmap) {
    if (!PictureToFill(width, height, bitmap)) return;
    SplitRowsOverThreads(height, [&](int first, int end) { FillRows(samples, width, first, end, table, bitmap); });
}

void FillDisplayBitmap(const int16_t* samples, int width, int height, const TDisplayTable& table,
                       TBitmap& bitmap) {
    FillDisplayBitmap(reinterpret_cast<const uint16_t*>(samples), width, height, table, bitmap);
}

void FillDisplayBitmapReleasingSamples(int16_t* samples, int width, int height, const TDisplayTable& table,
                                       TBitmap& bitmap) {
    if (!PictureToFill(width, height, bitmap)) return;
    auto* counts = reinterpret_cast<uint16_t*>(samples);
    // Rows in blocks of a few megabytes of samples, each given back once its rows are made.
    const int blockRows = std::max(1, static_cast<int>((int64_t{4} << 20) / (int64_t{width} * 2)));
    SplitRowsOverThreads(height, [&](int first, int end) {
        for (int row = first; row < end; row += blockRows) {
            const int last = std::min(end, row + blockRows);
            FillRows(counts, width, row, last, table, bitmap);
            ReleaseUnneededPages(counts + int64_t{row} * width, static_cast<std::size_t>(int64_t{last - row} * width) * 2);
        }
    });
}
