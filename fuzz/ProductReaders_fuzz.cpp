// The readers of the products beyond the grey road on arbitrary file bytes: what goes/ reads of a
// file for them (the georeference, the calibration and its note) in-process, after the checks the
// probe makes of the variables they read, as the programs have it; then the readout, the
// enhancement and true colour through their own roads, which probe each file in a child first.
// Each input is read under an infrared name (band 13) and as bands 1, 2 and 3 of one scan.
#include <netcdf.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "bitmap/BMPExtImage.h"
#include "fuzz/FuzzFile.h"
#include "goes/CalibrationNote.h"
#include "goes/FileCalibration.h"
#include "goes/GeoReference.h"
#include "goes/ScanGrouping.h"
#include "netcdf/ChunkPipeline.h"
#include "netcdf/NetCDFclass.h"
#include "platform/Errors.h"
#include "probe/NetCDFProbe.h"
#include "products/Enhancement.h"
#include "products/PixelReading.h"
#include "products/TrueColour.h"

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

// Whether the file holds a picture small enough for the products' roads (see FuzzLargestPicture).
bool ReadFacts(const std::string& path) {
    if (!ChunksSound(path)) return false;
    TNetCDF netcdf;
    if (!netcdf.Open(path) || !netcdf.SelectVariable("Rad")) return false;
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
    // Band 2's grid, twice as fine, for true colour.
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= FuzzLargestPicture;
}

// The products' own roads: every failure is a cause, never anything else.
template <class Road>
void Product(Road road) {
    try {
        road();
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string infrared = WriteFuzzFile(std::string("OR_ABI-L1b-RadF-M6C13") + Scan, data, size);
    if (!ReadFacts(infrared)) return 0;
    TPixelReader reader({infrared, -1, false, 0, 0});
    TPixelReading reading;
    reader.Read(0, 0, reading);
    int column = 0, row = 0;
    reader.Nearest({10.0, -75.0}, column, row);
    reader.Close();
    Product([&] {
        TBitmap bitmap;
        MakeEnhancedPicture(infrared, TEnhancement::DvorakBD, bitmap);
    });
    std::vector<std::string> bands;
    for (const char* band : {"01", "02", "03"})
        bands.push_back(WriteFuzzFile(std::string("OR_ABI-L1b-RadF-M6C") + band + Scan, data, size));
    const TScanGrouping grouping = GroupByScan(bands, TrueColourBands());
    for (const TScanBands& scan : grouping.Scans)
        if (scan.MissingBands().empty())
            Product([&] {
                TBitmap bitmap;
                MakeTrueColour(scan, TTrueColourOptions(), bitmap);
            });
    return 0;
}
