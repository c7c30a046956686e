#include "goes/FileCalibration.h"

#include <cmath>
#include <cstddef>

#include <netcdf.h>

#include "netcdf/NetCDFclass.h"
#include "goes/Attributes.h"

namespace {

constexpr int FirstInfraredBand = 6;
constexpr int LastInfraredBand = 15;

// A count as stored (signed 16 bits) read as the unsigned count the file means.
bool AsCount(double stored, bool isUnsigned, uint16_t& count) {
    if (isUnsigned && stored < 0) stored += 65536.0;
    if (stored < 0 || stored > 65535 || stored != std::floor(stored)) return false;
    count = static_cast<uint16_t>(stored);
    return true;
}

// A scalar variable of the file; its own fill value (-999 in real files) means it has none.
bool ReadScalar(int file, const char* name, double& value) {
    int variable = 0;
    int dimensions = 0;
    if (nc_inq_varid(file, name, &variable) != NC_NOERR) return false;
    if (nc_inq_varndims(file, variable, &dimensions) != NC_NOERR || dimensions != 0) return false;
    double read = 0;
    if (nc_get_var_double(file, variable, &read) != NC_NOERR || !std::isfinite(read)) return false;
    double fill = 0;
    if (ReadNumbers(file, variable, "_FillValue", 1, &fill) && read == fill) return false;
    value = read;
    return true;
}

}  // namespace

bool TFileCalibration::HoldsData(uint16_t count) const {
    if (HasFill && count == Fill) return false;
    return !HasValidRange || (count >= ValidLow && count <= ValidHigh);
}

bool TFileCalibration::Temperature(double radiance, double& kelvin) const {
    if (!HasPlanck || !(radiance > 0)) return false;
    kelvin = (Fk2 / std::log(Fk1 / radiance + 1.0) - Bc1) / Bc2;
    return std::isfinite(kelvin);
}

TFileCalibration ReadFileCalibration(int file, int rad, int bandIndex) {
    TFileCalibration calibration;
    calibration.Calibrated = ReadSingle(file, rad, "add_offset", calibration.Offset);
    ReadSingle(file, rad, "scale_factor", calibration.Scale);
    calibration.Units = ReadText(file, rad, "units");

    const bool isUnsigned = ReadText(file, rad, "_Unsigned") == "true";
    double fill = 0;
    calibration.HasFill = ReadNumbers(file, rad, "_FillValue", 1, &fill) && AsCount(fill, isUnsigned, calibration.Fill);
    double range[2] = {0, 0};
    calibration.HasValidRange = ReadNumbers(file, rad, "valid_range", 2, range) &&
                                AsCount(range[0], isUnsigned, calibration.ValidLow) &&
                                AsCount(range[1], isUnsigned, calibration.ValidHigh) &&
                                calibration.ValidLow <= calibration.ValidHigh;

    double planck[4] = {0, 0, 0, 0};
    const bool filePlanck = ReadScalar(file, "planck_fk1", planck[0]) && ReadScalar(file, "planck_fk2", planck[1]) &&
                            ReadScalar(file, "planck_bc1", planck[2]) && ReadScalar(file, "planck_bc2", planck[3]) &&
                            planck[0] > 0 && planck[1] > 0 && planck[3] != 0;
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
    calibration.HasKappa0 = ReadScalar(file, "kappa0", calibration.Kappa0);
    return calibration;
}
