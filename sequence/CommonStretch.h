#pragma once

// One stretch for the frames of a loop or an animation, so that a visible band does not flicker
// from frame to frame. A single picture keeps its own maximum (BuildDisplayTable); infrared bands
// keep their fixed grey table either way.

#include <array>
#include <cstdint>

#include "road/DisplayTable.h"

// How many samples hold each counted value 0..BrightestCountableSample, over one or more frames.
using TCountHistogram = std::array<uint64_t, BrightestCountableSample + 1>;

// Adds the counted samples among `count` to `histogram`; saturated and fill counts are left out.
void AddToHistogram(const uint16_t* samples, int64_t count, TCountHistogram& histogram);

// The frames' common stretch maximum: the brightest count that at least one in
// CommonStretchShare of their counted samples reach (at least one sample), so that a few hot pixels
// of one frame cannot darken every other frame. 0 when no sample was counted.
constexpr int64_t CommonStretchShare = 100000;
uint16_t CommonStretchMaximum(const TCountHistogram& histogram);

// The display table of a frame under the common maximum: the single picture's power law up to the
// maximum, and counts above it (up to BrightestCountableSample) at full white, since they are
// brighter than the maximum rather than the picture's own brightest. Saturated and fill counts stay
// black. Infrared bands with a grey table take it unchanged.
TDisplayWay BuildCommonDisplayTable(uint8_t bandIndex, uint16_t maximum, const uint8_t* greyTable,
                                    TDisplayTable& table);
