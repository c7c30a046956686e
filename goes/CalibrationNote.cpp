#include "goes/CalibrationNote.h"

#include <cmath>
#include <cstddef>

#include <netcdf.h>

namespace {

constexpr uint8_t FirstInfraredBand = 6;
constexpr uint8_t LastInfraredBand = 15;

// An attribute of one number, which single precision cannot hold as a finite value.
bool HoldsUnusableNumber(int file, int variable, const char* name) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || length != 1 || type == NC_CHAR ||
        type == NC_STRING || type < NC_BYTE || type > NC_UINT64)
        return false;
    float value = 0.0f;
    return nc_get_att_float(file, variable, name, &value) != NC_NOERR || !std::isfinite(value);
}

void Add(std::string& note, const std::string& more) { note += (note.empty() ? "" : "; ") + more; }

}  // namespace

std::string CalibrationNote(const TNetCDF& netcdf) {
    const int file = netcdf.FileId();
    int rad = 0;
    int dimensions = 0;
    if (file == 0 || nc_inq_ndims(file, &dimensions) != NC_NOERR || dimensions != 6 ||
        nc_inq_varid(file, "Rad", &rad) != NC_NOERR)
        return {};
    const bool infrared = netcdf.BandIndex() >= FirstInfraredBand && netcdf.BandIndex() <= LastInfraredBand;
    std::string note;
    if (HoldsUnusableNumber(file, rad, "scale_factor"))
        Add(note, "its scale_factor is no finite single-precision number, so the counts are taken unscaled");
    if (HoldsUnusableNumber(file, rad, "add_offset"))
        Add(note, infrared ? "its add_offset is no finite single-precision number, so the infrared band is stretched"
                           : "its add_offset is no finite single-precision number, so it has no calibration");
    if (netcdf.InfraredTableBuilt()) {
        bool infinite = false;
        for (double temperature : netcdf.Temperatures()) infinite = infinite || !std::isfinite(temperature);
        if (infinite) Add(note, "its calibration gives some counts no finite temperature; they show as the warmest");
    }
    return note;
}
