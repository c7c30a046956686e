// The readers of the products beyond the grey road on arbitrary file bytes: what goes/ reads of a
// file for them (the georeference, the calibration and its note), in-process, after the checks the
// probe makes of the variables they read, as the programs have it. Each input is read under an
// infrared name (band 13: the Planck coefficients) and a visible one (band 2: kappa0). The products'
// own roads (the readout, the enhancement, true colour) start a probe for every file, seconds an
// input: fuzz/damage_sweep.py --roads takes those.
#include <netcdf.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzFile.h"
#include "goes/CalibrationNote.h"
#include "goes/FileCalibration.h"
#include "goes/GeoReference.h"
#include "netcdf/ChunkPipeline.h"
#include "netcdf/NetCDFclass.h"
#include "probe/NetCDFProbe.h"

namespace {

const char* const Scan = "_G16_s20200010000000_e20200010001000_c20200010001300.nc";

// What the probe refuses before any program reads the file.
bool ChunksSound(const std::string& path) {
    for (const char* variable : ChunkCheckedVariables) {
        uint64_t damaged = 0;
        if (CheckChunkSizes(path, variable, damaged) == TChunkCheck::Damaged) return false;
    }
    return true;
}

void ReadFacts(const std::string& path) {
    if (!ChunksSound(path)) return;
    TNetCDF netcdf;
    if (!netcdf.Open(path) || !netcdf.SelectVariable("Rad")) return;
    const int width = netcdf.Width(), height = netcdf.Height();
    if (width < 0 || height < 0) __builtin_trap();
    CalibrationNote(netcdf);
    int rad = 0;
    if (nc_inq_varid(netcdf.FileId(), "Rad", &rad) == NC_NOERR) {
        const TFileCalibration calibration = ReadFileCalibration(netcdf.FileId(), rad, netcdf.BandIndex());
        if (calibration.Calibrated)
            for (int count = 0; count < 65536; count += 257) calibration.HoldsData(static_cast<uint16_t>(count));
    }
    TGeoReference place;
    std::string why;
    ReadGeoReference(netcdf.FileId(), width, height, place, why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ReadFacts(WriteFuzzFile(std::string("OR_ABI-L1b-RadF-M6C13") + Scan, data, size));
    ReadFacts(WriteFuzzFile(std::string("OR_ABI-L1b-RadF-M6C02") + Scan, data, size));
    return 0;
}
