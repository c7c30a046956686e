#pragma once

#include <array>
#include <cstdint>

#include "platform/Graphics.h"

// The grey level of every raw sample 0..65535, for one picture. 256 KiB: keep it on the stack of
// the rendering or reuse one.
using TDisplayTable = std::array<int32_t, 65536>;

// Which way a picture's band took to grey: the infrared grey table, or the stretch with its
// gamma and the brightest counted sample.
struct TDisplayWay {
    bool Infrared = false;
    float Gamma = 1.0f;
    int32_t Maximum = 0;
};

// The brightest count that sets the stretch: counts above it are saturated or fill values. Once a
// picture holds it, no other sample can raise the picture's maximum.
constexpr uint16_t BrightestCountableSample = 4094;

// The largest of `count` samples that is at most BrightestCountableSample, 0 when there is none.
uint16_t BrightestCountedSample(const uint16_t* samples, int64_t count);

// Whether the band takes the stretch, which needs the picture's brightest counted sample, rather
// than the infrared grey table.
bool TakesStretch(uint8_t bandIndex, const uint8_t* greyTable);

// The display table for a picture whose brightest counted sample is already known; `brightest`
// is only read when the band takes the stretch. The table BuildDisplayTable builds for the same
// picture.
TDisplayWay BuildDisplayTableForMaximum(uint8_t bandIndex, uint16_t brightest, const uint8_t* greyTable,
                                        TDisplayTable& table);

// Builds the display table of a picture. Infrared bands (band index 6 to 15) take the grey table
// (4096 entries); every other band gets a power-law stretch against the brightest sample below
// 4095. An infrared band without a grey table (null: none could be built) takes the stretch with
// gamma 1.0, rather than a table of zeros. Entries the build does not set are 0.
TDisplayWay BuildDisplayTable(uint8_t bandIndex, const uint16_t* samples, int width, int height,
                       const uint8_t* greyTable, TDisplayTable& table);
// The samples as the netCDF library delivers them, read as unsigned raw counts.
TDisplayWay BuildDisplayTable(uint8_t bandIndex, const int16_t* samples, int width, int height,
                       const uint8_t* greyTable, TDisplayTable& table);

// The grey level of each of `count` samples, into `greys`.
void SamplesToGrey(const uint16_t* samples, int64_t count, const TDisplayTable& table, uint8_t* greys);

// Writes the grey level of each sample into the 8-bit bitmap: sample row 0 becomes the top row,
// the first sample of a row its left pixel; the pad bytes of the rows are not touched. The rows are
// shared out over the conversion's threads (ThreadCount.h), which have all ended before the call
// returns.
// EInvalidOperation when the bitmap is not 8 bits per pixel or smaller than the picture.
void FillDisplayBitmap(const uint16_t* samples, int width, int height, const TDisplayTable& table,
                       TBitmap& bitmap);
void FillDisplayBitmap(const int16_t* samples, int width, int height, const TDisplayTable& table,
                       TBitmap& bitmap);
// FillDisplayBitmap for samples that are not read afterwards: the pages of the rows already made
// are given back as the filling goes, so the picture and all its samples are never in memory at
// once. What the samples hold afterwards is undefined.
void FillDisplayBitmapReleasingSamples(int16_t* samples, int width, int height, const TDisplayTable& table,
                                       TBitmap& bitmap);
