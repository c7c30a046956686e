#pragma once

// True colour from one scan's bands 1 (blue, 0.47 um), 2 (red, 0.64 um) and 3 ("veggie", 0.86 um):
// reflectance factors (Rad x kappa0) corrected for the sun's zenith angle, the missing green made as
// the hybrid green of Bah, Gunshor and Schmit (2018), G = 0.45 R + 0.10 NIR + 0.45 B, and each
// channel through CIRA's logarithmic stretch. No Rayleigh correction. Fill, space and night are black.

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "goes/ScanGrouping.h"

// The bands a true colour takes, in the order TScanBands holds them.
const std::vector<int>& TrueColourBands();

// A scan's files that do not make one true colour: the message names the odd file and why.
class ETrueColourError : public Exception {
public:
    using Exception::Exception;
};

struct TTrueColourOptions {
    // On band 2's 0.5 km grid, bands 1 and 3 replicated 2 x 2; otherwise on the 1 km grid of bands 1
    // and 3, band 2 taken as the mean of each 2 x 2 block.
    bool FullResolution = false;
};

// The sun's correction of a reflectance at `cosZenith`: 1 / cos up to 80 degrees, fading linearly
// to none (1) at 90 degrees; 0 from 90 degrees on (night).
double SunCorrection(double cosZenith);

// CIRA's stretch of a reflectance factor to a level 0..255.
uint8_t CiraLevel(double reflectance);

// Makes the true colour of `scan` (complete: a file for each of TrueColourBands) into a 24-bit
// bitmap, picture row 0 at the top. The files are opened as a conversion opens them (the probe
// first) and checked to be one scan: the name's scan start against time_coverage_start, the name's
// band against band_id, one projection, and grids that match (band 2's twice as fine). Raises
// ETrueColourError naming the odd file, EReadError when a file cannot be read, EOutOfMemory.
// `valid`, where given, gets a byte per pixel: 1 where the pixel holds data, 0 for fill, space and
// night.
void MakeTrueColour(const TScanBands& scan, const TTrueColourOptions& options, TBitmap& bitmap,
                    std::vector<uint8_t>* valid = nullptr);

// The bare name of the scan's true-colour JPEG: band 2's name with its band replaced by
// "_TrueColour" and the end and creation times dropped, such as
// OR_ABI-L1b-RadM1-M6_TrueColour_G17_s20193351027275.jpg.
std::string TrueColourJpegName(const TScanBands& scan);
