/*
 * Gives the frames of a sequence one shared stretch. AddToHistogram folds each frame's counted
 * samples into one histogram, CommonStretchMaximum reads the maximum from it, and
 * BuildCommonDisplayTable makes each frame's table from that maximum.
 */
#include "sequence/CommonStretch.h"

#include <algorithm>

void AddToHistogram(const uint16_t* samples, int64_t count, TCountHistogram& histogram) {
    for (int64_t at = 0; at < count; ++at)
        if (samples[at] <= BrightestCountableSample) ++histogram[samples[at]];
}

uint16_t CommonStretchMaximum(const TCountHistogram& histogram) {
    uint64_t total = 0;
    for (const uint64_t samples : histogram) total += samples;
    if (total == 0) return 0;
    const uint64_t needed = std::max<uint64_t>(1, total / CommonStretchShare);
    uint64_t reached = 0;
    // Walks down from the brightest count and stops where the running total first reaches the
    // share. For example, 250000 counted samples need 2. If only count 0 holds samples, the walk
    // ends and the function gives 0.
    for (int count = BrightestCountableSample; count > 0; --count) {
        reached += histogram[static_cast<size_t>(count)];
        if (reached >= needed) return static_cast<uint16_t>(count);
    }
    return 0;
}

TDisplayWay BuildCommonDisplayTable(uint8_t bandIndex, uint16_t maximum, const uint8_t* greyTable,
                                    TDisplayTable& table) {
    const TDisplayWay way = BuildDisplayTableForMaximum(bandIndex, maximum, greyTable, table);
    if (way.Infrared || way.Maximum <= 0) return way;
    for (int count = way.Maximum; count <= BrightestCountableSample; ++count) table[static_cast<size_t>(count)] = 255;
    return way;
}
