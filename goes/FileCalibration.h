#pragma once

// What a GOES file itself says its counts mean, beyond the picture's own table, read once for
// every reader of physical values (the readout, --value-at, the GeoTIFF of values, true colour,
// the enhancements, the picture's note): which counts hold data (its _FillValue and valid_range,
// of any numeric type, with _Unsigned), the radiance of a count (scale_factor and add_offset), the
// brightness temperature through the file's own inverse Planck coefficients (planck_fk1, fk2, bc1,
// bc2), and the reflectance factor through its kappa0. A number that is there but unusable is
// named, never taken as some other number. The picture keeps its built-in table.

#include <cstdint>
#include <string>

struct TFileCalibration {
    // scale_factor (1 when absent) and add_offset both usable: the counts have a radiance.
    bool Calibrated = false;
    bool HasScale = false;    // the file stores a usable scale_factor
    double Scale = 1.0;       // single precision, as the file stores them
    double Offset = 0.0;
    std::string Units;        // of the radiance
    // Why a scale_factor or add_offset that is there cannot be used, such as "its scale_factor is
    // no finite single-precision number"; empty when both are usable or absent.
    std::string ScaleFault;
    std::string OffsetFault;

    // _Unsigned "true": the stored 16 bits are read as 0..65535, and so is a negative number in
    // _FillValue or valid_range (a short of the packed type). Otherwise they are -32768..32767.
    bool Unsigned = false;
    // The count _FillValue names: its 16 bits as stored (a whole number from -32768 to 65535; a
    // negative one as its two's complement). Any other number (2.5, 1e300) names no count.
    bool HasFill = false;
    uint16_t Fill = 0;
    // valid_range as stored values, in the reading _Unsigned gives; any numeric type.
    bool HasValidRange = false;
    double ValidLow = 0;
    double ValidHigh = 0;

    // The inverse Planck coefficients: the file's, or the built-in ones of the band where the file
    // has none (BuiltInPlanck). None for a band without either.
    bool HasPlanck = false;
    bool BuiltInPlanck = false;
    double Fk1 = 0, Fk2 = 0, Bc1 = 0, Bc2 = 0;

    // kappa0, only where it can be a reflectance factor's: above 0 and below 1. Otherwise
    // Kappa0Missing says why there is none ("the file holds no kappa0, ...", "its kappa0 is the
    // fill value", "its kappa0 of 3e+38 is not above 0 and below 1").
    bool HasKappa0 = false;
    double Kappa0 = 0;
    std::string Kappa0Missing;
    bool Kappa0Damaged = false;  // there, but not a number kappa0 can be

    // The one rule for "no data": the fill value, or outside the valid range.
    bool HoldsData(uint16_t count) const {
        if (HasFill && count == Fill) return false;
        if (!HasValidRange) return true;
        // The count's stored value in the reading _Unsigned gives.
        const double stored = Unsigned || count < 32768 ? count : count - 65536.0;
        return stored >= ValidLow && stored <= ValidHigh;
    }
    double Radiance(uint16_t count) const { return count * Scale + Offset; }
    // False where the radiance is 0 or below, or there are no coefficients.
    bool Temperature(double radiance, double& kelvin) const;
    // Why the counts have no radiance: the fault of scale_factor or add_offset, or their absence.
    std::string WhyUncalibrated() const;
};

// Reads the calibration of "Rad" (`rad`) in the open file `file`; `bandIndex` (ABI band - 1) picks
// the built-in Planck coefficients where the file has none.
TFileCalibration ReadFileCalibration(int file, int rad, int bandIndex);
