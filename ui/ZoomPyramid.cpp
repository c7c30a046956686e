/*
 * Makes halved copies of a picture on demand and reduces a picture by a scale between 0.5 and 1
 * with area-weighted means. TZoomPyramid keeps the caller's pixels as level 0. Each time Level
 * asks for a deeper level, it halves the last built one with HalveRows and keeps the new buffer.
 * ReduceWithAveraging covers a zoom that falls between two halvings. TapsFor gives each reduced
 * row and column up to three source pixels with fixed-point weights, and the rows are blended
 * before the columns.
 */
#include "ui/ZoomPyramid.h"

#include <algorithm>
#include <cmath>

#include "platform/Errors.h"
#include "system/RowSplit.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Rows [firstRow, endRow) of `target`, the halved `source`.
void HalveRows(const TPixelPlane& source, const TPixelPlane& target, int firstRow, int endRow) {
    const int channels = source.channels;
    const int pairs = source.width / 2;
    const bool oddWidth = source.width % 2 != 0;
    for (int row = firstRow; row < endRow; ++row) {
        const uint8_t* upper = source.Row(2 * row);
        // lower is null only for the last row of an odd-height source, whose pixels then average
        // horizontal pairs alone.
        const uint8_t* lower = 2 * row + 1 < source.height ? source.Row(2 * row + 1) : nullptr;
        auto* out = const_cast<uint8_t*>(target.Row(row));
        int x = 0;
        if (lower == nullptr) {
            for (; x < pairs * channels; ++x) {
                // x counts output bytes: with 3 channels, x = 4 is channel 1 of pixel 1, read from
                // bytes 7 and 10, channel 1 of source pixels 2 and 3.
                const int first = (x / channels) * 2 * channels + x % channels;
                out[x] = static_cast<uint8_t>((upper[first] + upper[first + channels] + 1) >> 1);
            }
            if (oddWidth)
                for (int c = 0; c < channels; ++c) out[x + c] = upper[2 * pairs * channels + c];
            continue;
        }
#ifdef __SSE2__
        if (channels == 1) {
            // Pair sums in 16-bit lanes: the low byte of each lane plus its high byte.
            const __m128i lowBytes = _mm_set1_epi16(0x00FF);
            const __m128i two = _mm_set1_epi16(2);
            // A lane's low byte is an even pixel and its high byte the odd one after it, so the
            // four pixels sum to at most 1020, which fits the lane; b is the same 16 bytes one row
            // down.
            auto pairSums = [&](const uint8_t* from) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + (from - upper)));
                return _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8)),
                                     _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8)));
            };
            // x + 16 <= pairs keeps the second load, ending at byte 2x + 31, within the 2 * pairs
            // paired bytes. Adding 2 before the shift rounds as the scalar loop does, which
            // finishes from where x stops.
            for (; x + 16 <= pairs; x += 16) {
                const __m128i left = _mm_srli_epi16(_mm_add_epi16(pairSums(upper + 2 * x), two), 2);
                const __m128i right = _mm_srli_epi16(_mm_add_epi16(pairSums(upper + 2 * x + 16), two), 2);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(left, right));
            }
        }
#endif
        for (; x < pairs * channels; ++x) {
            const int first = (x / channels) * 2 * channels + x % channels;
            out[x] = static_cast<uint8_t>(
                (upper[first] + upper[first + channels] + lower[first] + lower[first + channels] + 2) >> 2);
        }
        if (oddWidth) {
            // last is the odd column's first byte, and x has reached pairs * channels, its place
            // in the output.
            const int last = 2 * pairs * channels;
            for (int c = 0; c < channels; ++c)
                out[x + c] = static_cast<uint8_t>((upper[last + c] + lower[last + c] + 1) >> 1);
        }
    }
}

// Halving a level this large is split over the threads.
constexpr int64_t ThreadedPixels = 1 << 20;

}  // namespace

TZoomPyramid::TZoomPyramid(const TPixelPlane& picture) {
    levels_.push_back(picture);
    // Counts halvings down to 1 x 1: a 5 x 3 picture goes 3 x 2, 2 x 1, 1 x 1, so mostLevels_ is
    // 3; a 1 x 1 picture has 0.
    for (int width = picture.width, height = picture.height; width > 1 || height > 1; ++mostLevels_) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
}

const TPixelPlane& TZoomPyramid::Level(int level) {
    if (level < 0 || level > mostLevels_) throw EInvalidOperation("Zoom level out of range");
    // Each pass halves the deepest built level, so asking for level 3 with only level 0 built
    // makes 1, 2 and 3 in turn.
    while (LevelsBuilt() < level) {
        const TPixelPlane source = levels_.back();
        TPixelPlane target;
        target.width = (source.width + 1) / 2;
        target.height = (source.height + 1) / 2;
        target.channels = source.channels;
        target.stride = static_cast<std::ptrdiff_t>(target.width) * target.channels;
        TZeroedMemory<uint8_t> memory =
            AllocateZeroed<uint8_t>(static_cast<size_t>(target.stride) * static_cast<size_t>(target.height));
        if (memory == nullptr) throw EOutOfMemory();
        target.top = memory.get();

        // From 1 << 20 target pixels (1024 x 1024) on, rows are split; HalveRows writes only the
        // target rows it is given.
        if (int64_t{target.width} * target.height >= ThreadedPixels)
            SplitRowsOverThreads(target.height, [&](int first, int end) { HalveRows(source, target, first, end); });
        else
            HalveRows(source, target, 0, target.height);
        // memory_ keeps each level's buffer alive with the pyramid: levels_[k] for k > 0 points
        // into memory_[k - 1].
        memory_.push_back(std::move(memory));
        levels_.push_back(target);
    }
    return levels_[static_cast<size_t>(level)];
}

namespace {

// Fixed-point weights that sum to this along each axis.
constexpr uint32_t WeightOne = 4096;

// The source pixels that one reduced pixel covers along an axis, with their weights.
struct TTaps {
    int first = 0;
    int count = 0;
    uint32_t weights[3] = {0, 0, 0};
};

// Reduced pixel `index` covers [index / scale, (index + 1) / scale) of `size` source pixels; the
// span is shorter than 2, so it touches at most 3 of them.
TTaps TapsFor(int index, double scale, int size) {
    const double start = index / scale;
    const double end = std::min((index + 1) / scale, static_cast<double>(size));
    TTaps taps;
    taps.first = std::min(static_cast<int>(start), size - 1);
    double shares[3] = {0, 0, 0};
    double total = 0;
    // With scale 0.75, index 0 spans [0, 1.333): pixel 0 shares 1 and pixel 1 shares 0.333, giving
    // weights 3072 and 1024.
    for (int pixel = taps.first; pixel < size && pixel < end && taps.count < 3; ++pixel) {
        const double share = std::min(pixel + 1.0, end) - std::max(static_cast<double>(pixel), start);
        if (share <= 0) break;
        shares[taps.count++] = share;
        total += share;
    }
    // No pixel overlaps when the span starts at or past the edge, as index 8 of a 10-pixel side at
    // scale 0.75 starts at 10.667; pixel size - 1 is then repeated at full weight.
    if (taps.count == 0) {
        taps.count = 1;
        shares[0] = total = 1;
    }
    // Rounded weights, with what rounding lost or gained given to the largest.
    uint32_t sum = 0;
    int largest = 0;
    for (int tap = 0; tap < taps.count; ++tap) {
        taps.weights[tap] = static_cast<uint32_t>(std::lround(shares[tap] / total * WeightOne));
        sum += taps.weights[tap];
        if (shares[tap] > shares[largest]) largest = tap;
    }
    // Three equal shares round to 1365 each, 4095 in all, so the first gets 1366; unsigned
    // wrap-around also gives the right weight when the sum exceeds WeightOne.
    taps.weights[largest] += WeightOne - sum;
    return taps;
}

}  // namespace

void ReduceWithAveraging(const TPixelPlane& source, double scale, int left, int top,
                         uint8_t* target, std::ptrdiff_t targetStride, int width, int height) {
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return;
    const int channels = source.channels;
    std::vector<TTaps> columns(static_cast<size_t>(width));
    // Column taps are the same for every row, so they are made once; left + x places them in the
    // whole reduced picture.
    for (int x = 0; x < width; ++x) columns[static_cast<size_t>(x)] = TapsFor(left + x, scale, source.width);
    const int firstColumn = columns.front().first;
    const int endColumn = columns.back().first + columns.back().count;
    // Column taps rise with x, so this span holds every source byte any column reads.
    const size_t spanBytes = static_cast<size_t>(endColumn - firstColumn) * static_cast<size_t>(channels);

    // The rows are combined first, into sums scaled by WeightOne; the columns of those sums then
    // give WeightOne^2 times the mean, which still fits in 32 bits for 8-bit pixels. Every
    // reduced pixel takes three taps, the unused ones weighing 0, so that the loops do not branch.
    std::vector<uint32_t> rowSums(spanBytes + 2 * static_cast<size_t>(channels), 0);
    for (int y = 0; y < height; ++y) {
        const TTaps rows = TapsFor(top + y, scale, source.height);
        const uint8_t* lines[3];
        for (int tap = 0; tap < 3; ++tap) {
            // Clamping keeps unused taps on rows inside the source, where their weight of 0
            // cancels them.
            lines[tap] = source.Row(std::min(rows.first + tap, source.height - 1)) +
                         static_cast<std::ptrdiff_t>(firstColumn) * channels;
        }
        const uint8_t* __restrict first = lines[0];
        const uint8_t* __restrict second = lines[1];
        const uint8_t* __restrict third = lines[2];
        uint32_t* __restrict sums = rowSums.data();
        const uint32_t w0 = rows.weights[0], w1 = rows.weights[1], w2 = rows.weights[2];
        for (size_t byte = 0; byte < spanBytes; ++byte)
            sums[byte] = w0 * first[byte] + w1 * second[byte] + w2 * third[byte];

        uint8_t* out = target + y * targetStride;
        for (int x = 0; x < width; ++x) {
            const TTaps& taps = columns[static_cast<size_t>(x)];
            // An unused tap can read up to two pixels past the span, into the zeroed padding of
            // rowSums.
            const uint32_t* from = sums + static_cast<size_t>(taps.first - firstColumn) * channels;
            for (int c = 0; c < channels; ++c) {
                // The total stays below 255 * 2^24 + 2^23 < 2^32, and 1 << 23 is half of
                // WeightOne^2 = 2^24, so the shift rounds to nearest: a uniform 200 gives 200 *
                // 2^24 + 2^23, which shifts to 200.
                const uint32_t total = (1u << 23) + taps.weights[0] * from[c] +
                                       taps.weights[1] * from[channels + c] + taps.weights[2] * from[2 * channels + c];
                out[x * channels + c] = static_cast<uint8_t>(total >> 24);
            }
        }
    }
}
