/*
 * Reads Rad's attributes and the file's scalar calibration variables into one TFileCalibration,
 * deciding for each value whether it is usable, absent, or there but unusable. ReadFileCalibration
 * reads add_offset and scale_factor first, then the fill value and valid range, then the Planck
 * coefficients, and kappa0 last. When the file's Planck coefficients fail, an infrared band falls
 * back to the built-in ones. An absent attribute leaves its fault empty, while one that is there
 * but unreadable gets a named fault.
 */
#include "goes/FileCalibration.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include <netcdf.h>

#include "netcdf/NetCDFclass.h"
#include "goes/Attributes.h"

namespace {

constexpr int FirstInfraredBand = 6;
constexpr int LastInfraredBand = 15;

// The 16 bits a number names as a stored count; false for a number no 16 bits hold.
bool NamedCount(double value, uint16_t& count) {
    // Only whole numbers from -32768 to 65535 pass, and the negated test also rejects NaN.
    if (!(value >= -32768.0 && value <= 65535.0) || value != std::floor(value)) return false;
    // A negative value becomes its 16-bit two's complement: -1 gives 65535.
    count = static_cast<uint16_t>(value < 0 ? value + 65536.0 : value);
    return true;
}

// Whether the attribute holds one number, usable or not.
bool HoldsOneNumber(int file, int variable, const char* name) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    // Exactly one value of an integer or floating type counts; a text attribute or an array is
    // treated as absent rather than as a fault.
    return nc_inq_att(file, variable, name, &type, &length) == NC_NOERR && length == 1 && type != NC_CHAR &&
           type != NC_STRING && type >= NC_BYTE && type <= NC_UINT64;
}

// Rad's scale_factor or add_offset as single precision; `fault` names one that is there but unusable.
bool ReadCalibrationNumber(int file, int rad, const char* name, double& value, std::string& fault) {
    // A fault is named only when ReadSingle fails and the attribute still holds one number, so an
    // absent attribute returns false with `fault` untouched.
    if (ReadSingle(file, rad, name, value)) return true;
    if (HoldsOneNumber(file, rad, name)) fault = std::string("its ") + name + " is no finite single-precision number";
    return false;
}

// A scalar variable's value; false when it is not there or not a finite number.
enum class TScalar { Missing, Fill, Read };
TScalar ReadScalar(int file, const char* name, double& value) {
    int variable = 0;
    int dimensions = 0;
    // Missing covers three cases: no such variable, a variable with dimensions, or a failed read.
    // `value` is written only on Read.
    if (nc_inq_varid(file, name, &variable) != NC_NOERR) return TScalar::Missing;
    if (nc_inq_varndims(file, variable, &dimensions) != NC_NOERR || dimensions != 0) return TScalar::Missing;
    double read = 0;
    if (nc_get_var_double(file, variable, &read) != NC_NOERR) return TScalar::Missing;
    // Its own fill value (-999 in real files) means the file has none.
    double fill = 0;
    if (ReadNumbers(file, variable, "_FillValue", 1, &fill) && read == fill) return TScalar::Fill;
    value = read;
    return TScalar::Read;
}

bool ReadFiniteScalar(int file, const char* name, double& value) {
    // A Fill result and a non-finite value both return false here; callers cannot tell them apart.
    return ReadScalar(file, name, value) == TScalar::Read && std::isfinite(value);
}

void ReadKappa0(int file, TFileCalibration& calibration) {
    double kappa0 = 0;
    switch (ReadScalar(file, "kappa0", kappa0)) {
    case TScalar::Missing:
        calibration.Kappa0Missing = "the file holds no kappa0, so its radiance cannot become a reflectance factor";
        return;
    case TScalar::Fill:
        calibration.Kappa0Missing = "its kappa0 is the fill value";
        return;
    case TScalar::Read: break;
    }
    // A reflectance factor per unit of radiance: a real band's lies far below 1.
    if (!(kappa0 > 0.0 && kappa0 < 1.0)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", kappa0);
        calibration.Kappa0Missing = std::string("its kappa0 of ") + text + " is not above 0 and below 1";
        calibration.Kappa0Damaged = true;
        return;
    }
    calibration.HasKappa0 = true;
    calibration.Kappa0 = kappa0;
}

}  // namespace

bool TFileCalibration::Temperature(double radiance, double& kelvin) const {
    // The formula divides by Bc2 and by the logarithm. `kelvin` is written even when the result is
    // not finite and false is returned.
    if (!HasPlanck || !(radiance > 0)) return false;
    kelvin = (Fk2 / std::log(Fk1 / radiance + 1.0) - Bc1) / Bc2;
    return std::isfinite(kelvin);
}

std::string TFileCalibration::WhyUncalibrated() const {
    // A scale fault is reported before an offset fault. With neither fault and no calibration, the
    // only cause left is an absent add_offset, because an absent scale_factor counts as 1.
    if (!ScaleFault.empty()) return ScaleFault;
    if (!OffsetFault.empty()) return OffsetFault;
    return Calibrated ? std::string() : "Rad has no usable add_offset";
}

TFileCalibration ReadFileCalibration(int file, int rad, int bandIndex) {
    TFileCalibration calibration;
    const bool offset = ReadCalibrationNumber(file, rad, "add_offset", calibration.Offset, calibration.OffsetFault);
    calibration.HasScale = ReadCalibrationNumber(file, rad, "scale_factor", calibration.Scale, calibration.ScaleFault);
    // Scale is reset to 1 whether scale_factor is absent or faulty, so Radiance is then count +
    // Offset.
    if (!calibration.HasScale) calibration.Scale = 1.0;
    // Calibrated needs a usable add_offset and no scale fault. An absent scale_factor with a
    // usable add_offset still calibrates, with Scale 1.
    calibration.Calibrated = offset && calibration.ScaleFault.empty();
    calibration.Units = ReadText(file, rad, "units");

    // Only the exact text "true" makes the counts unsigned.
    calibration.Unsigned = ReadText(file, rad, "_Unsigned") == "true";
    double fill = 0;
    // A fill value that names no 16-bit count, such as 2.5, leaves HasFill false, so the fill
    // excludes no count.
    calibration.HasFill = ReadNumbers(file, rad, "_FillValue", 1, &fill) && NamedCount(fill, calibration.Fill);
    double range[2] = {0, 0};
    if (ReadNumbers(file, rad, "valid_range", 2, range)) {
        for (double& end : range)
            if (calibration.Unsigned && end < 0) end += 65536.0;
        // A reversed range leaves HasValidRange false, so HoldsData ignores it, though its ends
        // are still stored.
        calibration.HasValidRange = range[0] <= range[1];
        calibration.ValidLow = range[0];
        calibration.ValidHigh = range[1];
    }

    double planck[4] = {0, 0, 0, 0};
    // All four coefficients must be finite, with fk1 and fk2 above 0 and bc2 nonzero because
    // Temperature divides by it. The && chain stops reading at the first failure.
    const bool filePlanck = ReadFiniteScalar(file, "planck_fk1", planck[0]) &&
                            ReadFiniteScalar(file, "planck_fk2", planck[1]) &&
                            ReadFiniteScalar(file, "planck_bc1", planck[2]) &&
                            ReadFiniteScalar(file, "planck_bc2", planck[3]) && planck[0] > 0 && planck[1] > 0 &&
                            planck[3] != 0;
    if (filePlanck) {
        calibration.HasPlanck = true;
        calibration.Fk1 = planck[0];
        calibration.Fk2 = planck[1];
        calibration.Bc1 = planck[2];
        calibration.Bc2 = planck[3];
    } else if (bandIndex >= FirstInfraredBand && bandIndex <= LastInfraredBand) {
        const TNetCDF::TPlanckConstants& constants = TNetCDF::PlanckConstants;
        calibration.HasPlanck = calibration.BuiltInPlanck = true;
        calibration.Fk1 = constants.fk1[bandIndex];
        calibration.Fk2 = constants.fk2[bandIndex];
        calibration.Bc1 = constants.bc1[bandIndex];
        calibration.Bc2 = constants.bc2[bandIndex];
    }
    ReadKappa0(file, calibration);
    return calibration;
}
