#pragma once

// What a GOES file itself says its counts mean, beyond the picture's own table: which counts hold
// data (its _FillValue and valid_range, whatever the bit depth), the radiance of a count, the
// brightness temperature through the file's own inverse Planck coefficients (planck_fk1, fk2, bc1,
// bc2), and the reflectance factor through its kappa0. The readout, --value-at and the physical
// values of a GeoTIFF read through it; the picture keeps its built-in table.

#include <cstdint>
#include <string>

struct TFileCalibration {
    bool Calibrated = false;  // add_offset known: the counts have a radiance
    double Scale = 1.0;       // single precision, as the file stores them
    double Offset = 0.0;
    std::string Units;        // of the radiance

    bool HasFill = false;
    uint16_t Fill = 0;
    bool HasValidRange = false;
    uint16_t ValidLow = 0;
    uint16_t ValidHigh = 0;

    // The inverse Planck coefficients: the file's, or the built-in ones of the band where the file
    // has none (BuiltInPlanck). None for a band without either.
    bool HasPlanck = false;
    bool BuiltInPlanck = false;
    double Fk1 = 0, Fk2 = 0, Bc1 = 0, Bc2 = 0;

    bool HasKappa0 = false;
    double Kappa0 = 0;

    // Neither the fill value nor outside the valid range.
    bool HoldsData(uint16_t count) const;
    double Radiance(uint16_t count) const { return count * Scale + Offset; }
    // False where the radiance is 0 or below, or there are no coefficients.
    bool Temperature(double radiance, double& kelvin) const;
};

// Reads the calibration of "Rad" (`rad`) in the open file `file`; `bandIndex` (ABI band - 1) picks
// the built-in Planck coefficients where the file has none.
TFileCalibration ReadFileCalibration(int file, int rad, int bandIndex);
