#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>

#include "netcdf/DeflateChunkReader.h"
#include "system/PinnedFile.h"

// One NetCDF file opened read-only through netCDF-C, and one image variable selected in it.
//
// Two layouts are understood, told apart by the number of dimensions the file defines: the GOES ABI
// Level-1b radiance layout (six dimensions, image dimensions "y" and "x", attributes on "Rad") and a
// plain layout (two dimensions, "rows" and "columns"). The band comes from the file name only. For the
// infrared bands the selection also builds the grey table that turns raw counts into grey levels.
//
// Failures show as false results and as a width and height of 0; nothing is thrown.
class TNetCDF {
public:
    static constexpr int TableSize = 4096;
    using TTemperatureTable = std::array<double, TableSize>;
    using TGreyTable = std::array<uint8_t, TableSize>;

    // Inverse Planck coefficients, indexed by band index (ABI band - 1). Rows 0 to 5, the reflective
    // bands, are zero and never used.
    struct TPlanckConstants {
        double fk1[16];
        double fk2[16];
        double bc1[16];
        double bc2[16];
    };
    static const TPlanckConstants PlanckConstants;

    TNetCDF() = default;
    ~TNetCDF();
    // The object owns a netCDF file id: a copy would close it twice.
    TNetCDF(const TNetCDF&) = delete;
    TNetCDF& operator=(const TNetCDF&) = delete;

    // Closes any file already open, then opens `path`. The band index and FFileName are taken from the
    // path whether or not the file opens.
    bool Open(const std::string& path);
    // Open for a file already held open: the libraries read `file` itself, whatever the path names
    // by now, and the object keeps it open until it closes. The band and FFileName come from `path`.
    bool OpenPinned(const std::string& path, TPinnedFile file);
    // Open for a file known to be one the library cannot open or cope with (it crashed on it in
    // another process): everything Open does for a file that does not open, without calling the
    // library. LastError gives `reason`.
    bool OpenRefused(const std::string& path, const std::string& reason);
    // Selects the image variable `name` and reads the image size, the "Rad" attributes and the
    // projection longitude. Returns whether the image size is known.
    bool SelectVariable(const std::string& name);

    // Why the last Open, SelectVariable or ReadData that failed did so, in words a user can act on
    // (the library's own message where it gave one); empty after a success.
    const std::string& LastError() const { return FLastError; }

    // Whether the bare file name carries the band: a full-disk scan-mode-3 product name.
    static bool NameGivesBand(const std::string& path);
    // The ABI band (1 to 16) that the open file's "band_id" variable holds; false when it has none
    // or holds anything but one number.
    bool ReadBandId(int& band) const;
    // Replaces the band index that Open took from the name; the next SelectVariable builds the
    // infrared table for it.
    void SetBandIndex(uint8_t bandIndex) { FBandIndex = bandIndex; }

    int32_t Width() const;
    int32_t Height() const;
    uint8_t BandIndex() const { return FBandIndex; }
    // Grey level of each raw count 0 to 4095; all zero unless an infrared table was built.
    const TGreyTable& GreyTable() const { return FGreyTable; }
    // Whether a selection built the infrared tables from a usable calibration. An infrared band
    // without one has no meaningful grey table.
    bool InfraredTableBuilt() const { return FInfraredTableBuilt; }
    // Brightness temperature of each raw count, beside the grey table it was turned into; all zero
    // unless an infrared table was built.
    const TTemperatureTable& Temperatures() const { return FTemperatures; }
    // The library's id of the open file (0: none), for readers of the file's other variables.
    int FileId() const { return FFileId; }

    // Reads the whole selected variable into `buffer`, which has room for Width() x Height() values,
    // row 0 first. Refuses, leaving the buffer untouched, when nothing is selected, when the variable
    // is not dimensioned by the two image dimensions in order (rows, then columns), or when the file
    // stores none of its data.
    bool ReadData(int16_t* buffer);
    // One of the checks ReadData makes before it reads anything: the file itself holds every value
    // of the selected variable. Made before memory is reserved for the samples too, so that a small
    // file cannot claim gigabytes; LastError says why it failed.
    bool CheckStoredData();
    // Opens the selected variable's chunks for reading one at a time, where ReadData would read
    // them directly: after the same checks, and only for the layout the direct read takes. False
    // otherwise; LastError says why when a check failed, and is empty when only the layout differs.
    bool OpenDeflateChunks(TDeflateChunks& chunks);

    // Fills both tables for counts 0 to 4095 (radiance = count x scale + offset). A band index outside
    // the infrared bands (6 to 15) leaves both tables as they are. Public so the calibration can be
    // checked on its own.
    static void BuildInfraredTable(uint8_t bandIndex, TTemperatureTable& temperatures,
                                   TGreyTable& greyTable, double offset, double scale);
    // Grey ramp on which cold is white: 255 up to 163 K, one level per kelvin down to 176 at 242 K,
    // two per kelvin down to 0 at 330 K.
    static uint8_t TemperatureToGrey(double temperature);

private:
    void ReadRadAttributes();
    void ReadLongitude();
    bool CheckImageVariable();
    bool ReadThroughLibrary(int16_t* buffer);
    bool CheckChunksForLibrary();
    bool HasDirectLayout(std::string& name, std::size_t& rows, std::size_t& columns) const;

    uint8_t FBandIndex = 0;
    bool FValid = false;
    int32_t FBitDepth = 0;
    TTemperatureTable FTemperatures{};
    int32_t FWidth = 0;
    TGreyTable FGreyTable{};
    int FFileId = 0;  // 0: no file open (netCDF-C never hands out 0)
    int32_t FHeight = 0;

public:
    std::string FFileName;  // the path given to Open, unchanged
    float FLongitude = 0.0f;  // longitude of the projection origin, degrees

private:
    bool Fail(std::string reason);
    bool OpenThrough(const std::string& path, const std::string& libraryPath);
    void CloseFile();
    void TakeName(const std::string& path);

    int FVarId = 0;
    std::string FLastError;
    // The name the libraries open the file by: the path, or the name of the pinned file.
    std::string FLibraryPath;
    TPinnedFile FPinnedFile;
    // The selected variable's values were found to lie in the file, all of them: the conversion
    // asks before it reserves memory and again as it reads, and the answer cannot change.
    bool FStoredDataChecked = false;
    bool FInfraredTableBuilt = false;
};
