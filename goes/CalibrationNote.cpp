/*
 * Builds the user's note for an open GOES file from Rad's calibration, read through
 * ReadFileCalibration, and from the picture's temperature table when that table is built. Findings
 * are added in a fixed order: scale fault, offset fault, then non-finite temperatures.
 */
#include "goes/CalibrationNote.h"

#include <cmath>
#include <cstddef>

#include <netcdf.h>

#include "goes/FileCalibration.h"

namespace {

constexpr uint8_t FirstInfraredBand = 6;
constexpr uint8_t LastInfraredBand = 15;

// The "; " goes in only after the first finding, so "a" then "b" gives "a; b", and one finding
// alone has no separator.
void Add(std::string& note, const std::string& more) { note += (note.empty() ? "" : "; ") + more; }

}  // namespace

std::string CalibrationNote(const TNetCDF& netcdf) {
    const int file = netcdf.FileId();
    int rad = 0;
    int dimensions = 0;
    // A file id of 0, a dimension count other than 6, or no Rad variable gives an empty note, the
    // same as having nothing to tell.
    if (file == 0 || nc_inq_ndims(file, &dimensions) != NC_NOERR || dimensions != 6 ||
        nc_inq_varid(file, "Rad", &rad) != NC_NOERR)
        return {};
    // Band indices 6 to 15 choose the words for a bad add_offset: stretched rather than
    // uncalibrated.
    const bool infrared = netcdf.BandIndex() >= FirstInfraredBand && netcdf.BandIndex() <= LastInfraredBand;
    std::string note;
    const TFileCalibration calibration = ReadFileCalibration(file, rad, netcdf.BandIndex());
    if (!calibration.ScaleFault.empty()) Add(note, calibration.ScaleFault + ", so the counts are taken unscaled");
    if (!calibration.OffsetFault.empty())
        Add(note, calibration.OffsetFault + (infrared ? ", so the infrared band is stretched" : ", so it has no calibration"));
    if (netcdf.InfraredTableBuilt()) {
        bool infinite = false;
        // A single non-finite temperature is enough for the one sentence.
        for (double temperature : netcdf.Temperatures()) infinite = infinite || !std::isfinite(temperature);
        if (infinite) Add(note, "its calibration gives some counts no finite temperature; they show as the warmest");
    }
    return note;
}
