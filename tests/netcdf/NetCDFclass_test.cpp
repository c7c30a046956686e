/*
 * Tests TNetCDF through the order its callers use: Open, then SelectVariable, then ReadData, each
 * failing when the one before it did. Open takes the band index and FFileName from the path even
 * when the file does not open, and closes any file opened earlier. SelectVariable takes the size
 * from the file's layout: six dimensions including y and x, or two named rows and columns. It
 * reads the longitude from goes_imager_projection and the calibration from Rad, and builds a grey
 * table only for the infrared bands of the GOES layout. ReadData fills exactly width*height
 * samples in row order. It refuses any variable that is not the image, and any whose data the file
 * does not hold. The static calibration helpers are tested directly.
 */
#include "netcdf/NetCDFclass.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

using fixture::NcAttribute;
using fixture::NcFile;
using fixture::NcVariable;

// Under this name BandIndex gives 12, so copies saved as it get the infrared table.
const std::string InfraredName = "OR_ABI-L1b-RadF-M3C13_G17_s20193002000275.nc";
// Under these names BandIndex gives 0, as RealFilesUnderTheirOwnNames checks, so no table is built
// for them.
const std::string RealInfrared =
    "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
// The same band at night, re-saved by another tool with its dimensions in another order.
const std::string RealInfraredResaved =
    "OR_ABI-L1b-RadM1-M6C13_G17_s20193351027275_e20193351027344_c20193351027405.nc";
const std::string RealVisible =
    "OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc";

std::string TestData(const std::string& name) { return std::string(SKYVANE_TEST_DATA) + "/" + name; }

// An all-zero grey table is how these tests tell that no table was built.
bool AllZero(const TNetCDF::TGreyTable& table) {
    return std::all_of(table.begin(), table.end(), [](uint8_t grey) { return grey == 0; });
}

#ifdef _WIN32
// Windows keeps no list of a process's open files to read: an open that shares nothing fails while
// any handle is open on `path`, so this tells 0 or 1 (one or more).
int DescriptorsOn(const std::string& path) {
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Any failure other than a sharing violation gives -1, so a missing path never reads as 0.
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION ? 1 : -1;
    ::CloseHandle(handle);
    return 0;
}
#else
// How many of this process's file descriptors are open on `path`.
int DescriptorsOn(const std::string& path) {
    // canonical resolves links and relative parts to match the targets /proc reports; it throws if
    // the path does not exist.
    const std::filesystem::path target = std::filesystem::canonical(path);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error_code overload lets a descriptor that closes between listing and reading be
        // skipped instead of throwing.
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(entry.path(), error);
        if (!error && link == target) ++count;
    }
    return count;
}
#endif

// The variable read row by row through the library, as an independent picture of the storage order.
std::vector<int16_t> ReadRowByRow(const std::string& path, const std::string& variable, size_t width,
                                  size_t height) {
    std::vector<int16_t> samples(width * height);
    int file = 0;
    int id = 0;
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &file), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(file, variable.c_str(), &id), NC_NOERR);
    for (size_t row = 0; row < height; ++row) {
        const size_t start[2] = {row, 0};
        const size_t count[2] = {1, width};
        // Each call reads one row, start {row, 0} and count {1, width}, into offset row*width of
        // the result.
        EXPECT_EQ(nc_get_vara_short(file, id, start, count, &samples[row * width]), NC_NOERR);
    }
    nc_close(file);
    return samples;
}

// Copying is refused at compile time, so only one object ever owns the open file.
static_assert(!std::is_copy_constructible_v<TNetCDF>, "a copy would close the file twice");
static_assert(!std::is_copy_assignable_v<TNetCDF>, "a copy would close the file twice");

TEST(NetCDFBandIndex, TakenFromTheBareFileNameOnly) {
    struct Case {
        const char* path;
        int band;
    };
    // The worked cases: two digits after C give that number minus one (C13 gives 12, C20 gives
    // 19); C00, letters, or one digit followed by more text give 255; a name ending right after
    // one digit (M3C7) gives 6; another prefix, mode, scene or level gives 0; only the last path
    // component counts.
    const Case cases[] = {
        {"OR_ABI-L1b-RadF-M3C13_G16_s2017.nc", 12},
        {"or_abi-l1b-radf-m3c07_g16.nc", 6},
        {"Or_Abi-L1B-rAdF-m3C16.nc", 15},
        {"OR_ABI-L1b-RadF-M3C01_G16.nc", 0},
        {"OR_ABI-L1b-RadF-M3C02_G16.nc", 1},
        {"OR_ABI-L1b-RadF-M3C00_G16.nc", 255},
        {"OR_ABI-L1b-RadF-M3Cxy_G16.nc", 255},
        {"OR_ABI-L1b-RadF-M3C7_G16.nc", 255},
        {"OR_ABI-L1b-RadF-M3C", 255},
        {"OR_ABI-L1b-RadF-M3C7", 6},
        {"OR_ABI-L1b-RadF-M3C20.nc", 19},
        {"OR_ABI-L1b-RadF-M6C13_G16.nc", 0},
        {"OR_ABI-L1b-RadC-M3C13_G16.nc", 0},
        {"OR_ABI-L2b-RadF-M3C13_G16.nc", 0},
        {"XOR_ABI-L1b-RadF-M3C13_G16.nc", 0},
        {" OR_ABI-L1b-RadF-M3C13_G16.nc", 0},
        {"OR_ABI-L1b-RadF-M3", 0},
        {"", 0},
        {"/data/OR_ABI-L1b-RadF-M3C13_G16/plain.nc", 0},
        {"/data/OR_ABI-L1b-RadF-M3C13_G16/", 0},
        {"/data/plain/OR_ABI-L1b-RadF-M3C09_G16.nc", 8},
        {"/data/OR_ABI-L1b-RadF-M3C13/OR_ABI-L1b-RadF-M3C10_G16.nc", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TNetCDF file;
        // None of these exist: the band comes from the name whether or not the file opens.
        EXPECT_FALSE(file.Open(std::string("/nonexistent-skyvane/") + c.path));
        EXPECT_EQ(file.BandIndex(), c.band);
        // FFileName keeps the full path as given, not just the bare name.
        EXPECT_EQ(file.FFileName, std::string("/nonexistent-skyvane/") + c.path);
    }
}

TEST(NetCDFOpen, BadFilesGiveFalseAndNoImage) {
    TempDir dir;
    WriteFileBytes(dir.File("text.nc"), "this is not a NetCDF file\n");
    WriteFileBytes(dir.File("empty.nc"), "");
    // The HDF5 signature followed by zeros: the library must reject it.
    WriteFileBytes(dir.File("hdf-signature.nc"), std::string("\x89HDF\r\n\x1a\n", 8) + std::string(64, '\0'));
    // The library accepts this classic header with no dimensions; the selection cannot.
    WriteFileBytes(dir.File("cdf-signature.nc"), std::string("CDF\x01", 4) + std::string(8, '\xff'));
    // The directory itself is among the paths, and must fail like a bad file.
    const std::string paths[] = {dir.File("missing.nc"), dir.File("text.nc"), dir.File("empty.nc"),
                                 dir.File("hdf-signature.nc"), dir.File("cdf-signature.nc"), dir.Path()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        TNetCDF file;
        // Only the classic header opens; every other path must fail.
        EXPECT_EQ(file.Open(path), path == dir.File("cdf-signature.nc"));
        EXPECT_FALSE(file.SelectVariable("Rad"));
        EXPECT_EQ(file.Width(), 0);
        EXPECT_EQ(file.Height(), 0);
        // A guard value of 7 that stays shows ReadData wrote nothing when it failed.
        int16_t sample = 7;
        EXPECT_FALSE(file.ReadData(&sample));
        EXPECT_EQ(sample, 7);
        EXPECT_EQ(file.FFileName, path);
    }
}

TEST(NetCDFOpen, TruncatedRealFileGivesFalseAndNoImage) {
    TempDir dir;
    const std::string whole = ReadFileBytes(TestData(RealInfrared));
    // Cuts from 8 bytes to one byte short of the whole file.
    const size_t lengths[] = {8, 512, 4096, whole.size() / 2, whole.size() - 4096, whole.size() - 1};
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string path = dir.File("cut-" + std::to_string(length) + "-" + InfraredName);
        WriteFileBytes(path, whole.substr(0, length));
        TNetCDF file;
        std::vector<int16_t> samples(500 * 500, 7);
        const bool opened = file.Open(path);
        // Each step runs only after the one before succeeded; whatever stage a cut stops at,
        // ReadData never succeeds, and without a selection the size stays 0.
        const bool selected = opened && file.SelectVariable("Rad");
        const bool read = selected && file.ReadData(samples.data());
        EXPECT_FALSE(read);
        if (!selected) {
            EXPECT_EQ(file.Width(), 0);
            EXPECT_EQ(file.Height(), 0);
        }
    }
}

TEST(NetCDFReadData, DamagedChunksOfARealFileGiveFalse) {
    TempDir dir;
    std::string bytes = ReadFileBytes(TestData(RealInfrared));
    // The middle of the file is compressed image data; the header and chunk index stay intact.
    std::fill(bytes.begin() + bytes.size() / 2, bytes.begin() + bytes.size() / 2 + 4096, '\x55');
    const std::string path = dir.File(InfraredName);
    WriteFileBytes(path, bytes);
    TNetCDF file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.SelectVariable("Rad"));
    std::vector<int16_t> buffer(500 * 500);
    // A damaged chunk fails the whole read rather than returning part of the image.
    EXPECT_FALSE(file.ReadData(buffer.data()));
}

TEST(NetCDFOpen, SecondOpenClosesTheFirstFile) {
    TempDir dir;
    const std::string first = dir.File("first.nc");
    const std::string second = dir.File("second.nc");
    fixture::GoesFile(4, 3).Write(first);
    fixture::PlainFile(6, 2).Write(second);

    TNetCDF file;
    ASSERT_TRUE(file.Open(first));
    ASSERT_TRUE(file.SelectVariable("Rad"));
    // While the first file is open and selected, exactly one descriptor is on it.
    EXPECT_EQ(DescriptorsOn(first), 1);

    ASSERT_TRUE(file.Open(second));
    // The second Open closed the first file before opening the new one.
    EXPECT_EQ(DescriptorsOn(first), 0);
    EXPECT_EQ(DescriptorsOn(second), 1);
    EXPECT_EQ(file.Width(), 0) << "a new file is not selected yet";
    ASSERT_TRUE(file.SelectVariable("image"));
    EXPECT_EQ(file.Width(), 6);
    EXPECT_EQ(file.Height(), 2);

    // A failing open leaves no file open at all.
    EXPECT_FALSE(file.Open(dir.File("missing.nc")));
    EXPECT_EQ(DescriptorsOn(second), 0);
    EXPECT_FALSE(file.SelectVariable("image"));
    EXPECT_EQ(file.Width(), 0);
}

TEST(NetCDFOpen, DestructorClosesTheFile) {
    TempDir dir;
    const std::string path = dir.File(InfraredName);
    fixture::GoesFile(4, 3).Write(path);
    {
        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.SelectVariable("Rad"));
        std::vector<int16_t> samples(4 * 3);
        ASSERT_TRUE(file.ReadData(samples.data()));
        EXPECT_EQ(DescriptorsOn(path), 1);
    }
    EXPECT_EQ(DescriptorsOn(path), 0);
}

// A file the library is known to crash on is treated as one it cannot open, without calling it: the
// name still gives the band and the path, and an earlier file is closed all the same.
TEST(NetCDFOpen, FileTheLibraryMayNotOpenCountsAsUnopenable) {
    TempDir dir;
    const std::string earlier = dir.File("earlier.nc");
    const std::string path = dir.File(InfraredName);
    fixture::GoesFile(4, 3).Write(earlier);
    fixture::GoesFile(4, 3).Write(path);
    TNetCDF file;
    ASSERT_TRUE(file.Open(earlier));
    // OpenRefused does not call the library: it returns false, keeps the reason as LastError,
    // closes the earlier file and still takes band 12 and FFileName from the path.
    EXPECT_FALSE(file.OpenRefused(path, "the library crashed on it"));
    EXPECT_EQ(file.LastError(), "the library crashed on it");
    EXPECT_EQ(DescriptorsOn(earlier), 0);
    EXPECT_EQ(DescriptorsOn(path), 0);
    EXPECT_EQ(file.BandIndex(), 12);
    EXPECT_EQ(file.FFileName, path);
    EXPECT_FALSE(file.SelectVariable("Rad"));
    EXPECT_EQ(file.Width(), 0);
    EXPECT_EQ(file.Height(), 0);
    int16_t sample = 7;
    EXPECT_FALSE(file.ReadData(&sample));
    EXPECT_EQ(sample, 7);
}

TEST(NetCDFSelect, LayoutDecidesWhichDimensionsGiveTheSize) {
    struct Case {
        const char* name;
        std::function<NcFile()> make;
        const char* variable;
        bool selected;
        int width;
        int height;
    };
    // Size comes from the y and x dimensions in the GOES layout whatever the variable's own shape,
    // and from rows and columns in the plain one; five or seven dimensions, or y and x in a
    // two-dimension file, are refused.
    const Case cases[] = {
        {"GOES layout", [] { return fixture::GoesFile(5, 3); }, "Rad", true, 5, 3},
        {"GOES layout, another variable", [] { return fixture::GoesFile(5, 3); }, "DQF", true, 5, 3},
        {"size comes from y and x, not from the variable", [] { return fixture::GoesFile(5, 3); },
         "y_image_bounds", true, 5, 3},
        {"plain layout", [] { return fixture::PlainFile(7, 2); }, "image", true, 7, 2},
        {"plain layout in netCDF-4",
         [] {
             NcFile file = fixture::PlainFile(7, 2);
             file.netcdf4 = true;
             return file;
         },
         "image", true, 7, 2},
        {"missing variable", [] { return fixture::GoesFile(5, 3); }, "Radiance", false, 0, 0},
        {"three dimensions",
         [] { return fixture::PlainFile(7, 2).AddDimension("band", 1); }, "image", false, 0, 0},
        {"five dimensions",
         [] { return fixture::GoesFile(5, 3).RemoveDimension("num_star_looks"); }, "Rad", false, 0, 0},
        {"seven dimensions",
         [] { return fixture::GoesFile(5, 3).AddDimension("extra", 4); }, "Rad", false, 0, 0},
        {"six dimensions with rows and columns instead of y and x",
         [] { return fixture::GoesFile(5, 3).RenameDimension("y", "rows").RenameDimension("x", "columns"); },
         "Rad", false, 0, 0},
        {"six dimensions without y",
         [] { return fixture::GoesFile(5, 3).RenameDimension("y", "rows"); }, "Rad", false, 0, 0},
        {"six dimensions without x",
         [] { return fixture::GoesFile(5, 3).RenameDimension("x", "columns"); }, "Rad", false, 0, 0},
        {"two dimensions named y and x",
         [] { return fixture::PlainFile(7, 2).RenameDimension("rows", "y").RenameDimension("columns", "x"); },
         "image", false, 0, 0},
        {"two dimensions without columns",
         [] { return fixture::PlainFile(7, 2).RenameDimension("columns", "width"); }, "image", false, 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(InfraredName);
        // Every case rewrites the same path and opens it with a new object.
        c.make().Write(path);
        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.SelectVariable(c.variable), c.selected);
        EXPECT_EQ(file.Width(), c.width);
        EXPECT_EQ(file.Height(), c.height);
    }
}

TEST(NetCDFSelect, FailedSelectionAfterSuccessGivesNoSize) {
    TempDir dir;
    const std::string goes = dir.File("goes.nc");
    const std::string noWidth = dir.File("no-x.nc");
    fixture::GoesFile(5, 3).Write(goes);
    fixture::GoesFile(5, 3).RenameDimension("x", "columns").Write(noWidth);

    TNetCDF file;
    ASSERT_TRUE(file.Open(goes));
    ASSERT_TRUE(file.SelectVariable("Rad"));
    ASSERT_EQ(file.Width(), 5);
    // A failed selection clears the size set by the earlier success, and ReadData then writes
    // nothing.
    EXPECT_FALSE(file.SelectVariable("nothing"));
    EXPECT_EQ(file.Width(), 0);
    EXPECT_EQ(file.Height(), 0);
    std::vector<int16_t> samples(15, 7);
    EXPECT_FALSE(file.ReadData(samples.data()));
    EXPECT_EQ(samples, std::vector<int16_t>(15, 7));

    // Height is read before the missing width is noticed: it must not show either.
    ASSERT_TRUE(file.Open(noWidth));
    EXPECT_FALSE(file.SelectVariable("Rad"));
    EXPECT_EQ(file.Width(), 0);
    EXPECT_EQ(file.Height(), 0);
}

TEST(NetCDFSelect, NothingSelectedWithoutAnOpenFile) {
    TNetCDF file;
    EXPECT_FALSE(file.SelectVariable("Rad"));
    EXPECT_EQ(file.Width(), 0);
    EXPECT_EQ(file.Height(), 0);
    // A new object with nothing opened holds band 0, longitude 0 and an all-zero table.
    EXPECT_EQ(file.BandIndex(), 0);
    EXPECT_EQ(file.FLongitude, 0.0f);
    EXPECT_TRUE(AllZero(file.GreyTable()));
    int16_t sample = 7;
    EXPECT_FALSE(file.ReadData(&sample));
    EXPECT_EQ(sample, 7);
}

// Counts whose grey levels tell which calibration, if any, built the table.
struct GreyCheck {
    int count;
    int grey;
};
// The table holds each expected grey; with none expected, no table was built and it is all zero.
void ExpectGreys(const TNetCDF::TGreyTable& table, const std::vector<GreyCheck>& greys) {
    if (greys.empty()) EXPECT_TRUE(AllZero(table));
    for (const GreyCheck& check : greys) EXPECT_EQ(table[check.count], check.grey) << "count " << check.count;
}

// The fixture's default band-13 calibration (scale 0.04572892, offset -1.6443).
const std::vector<GreyCheck> RealCalibration = {{0, 255}, {36, 255}, {100, 249}, {2222, 67}, {4095, 0}};
// Scale 1 and offset 0: the count is the radiance.
const std::vector<GreyCheck> UnitCalibration = {{0, 255}, {10, 219}, {100, 67}};

TEST(NetCDFSelect, RadAttributesAndLongitude) {
    struct Case {
        const char* name;
        std::function<void(NcFile&)> change;
        const char* variable;
        std::vector<GreyCheck> greys;  // empty: no table is built
        float longitude;
    };
    // The lambdas return references into the description, so each change edits the file about to
    // be written.
    auto rad = [](NcFile& file) -> NcVariable& { return file.Variable("Rad"); };
    auto projection = [](NcFile& file) -> NcVariable& { return file.Variable("goes_imager_projection"); };
    // 4096 values, far more than any single-valued attribute holds.
    const std::vector<double> many(4096, 12.0);
    // Rules these cases fix: a scale that is missing, multi-valued or text counts as 1; an offset
    // that is missing, empty, multi-valued or text builds no table; a longitude that is missing or
    // multi-valued, or a missing projection variable, gives 0; numeric attributes of other types
    // are converted.
    const Case cases[] = {
        {"real calibration", [](NcFile&) {}, "Rad", RealCalibration, -137.0f},
        {"scale missing", [&](NcFile& f) { rad(f).Remove("scale_factor").Set({"add_offset", NC_FLOAT, {0.0}, {}}); },
         "Rad", UnitCalibration, -137.0f},
        {"scale with two values",
         [&](NcFile& f) {
             rad(f).Set({"scale_factor", NC_FLOAT, {0.5, 0.5}, {}}).Set({"add_offset", NC_FLOAT, {0.0}, {}});
         },
         "Rad", UnitCalibration, -137.0f},
        {"scale as text",
         [&](NcFile& f) {
             rad(f).Set({"scale_factor", NC_CHAR, {}, "5"}).Set({"add_offset", NC_FLOAT, {0.0}, {}});
         },
         "Rad", UnitCalibration, -137.0f},
        {"double and short attributes are converted",
         [&](NcFile& f) {
             rad(f).Set({"scale_factor", NC_DOUBLE, {1.0}, {}}).Set({"add_offset", NC_SHORT, {0}, {}});
             projection(f).Set({"longitude_of_projection_origin", NC_SHORT, {-75}, {}});
         },
         "Rad", UnitCalibration, -75.0f},
        {"offset missing", [&](NcFile& f) { rad(f).Remove("add_offset"); }, "Rad", {}, -137.0f},
        {"offset with two values", [&](NcFile& f) { rad(f).Set({"add_offset", NC_FLOAT, {0.0, 0.0}, {}}); },
         "Rad", {}, -137.0f},
        {"offset with no value", [&](NcFile& f) { rad(f).Set({"add_offset", NC_FLOAT, {}, {}}); }, "Rad", {},
         -137.0f},
        {"offset as text", [&](NcFile& f) { rad(f).Set({"add_offset", NC_CHAR, {}, "0"}); }, "Rad", {}, -137.0f},
        {"longitude missing", [&](NcFile& f) { projection(f).Remove("longitude_of_projection_origin"); }, "Rad",
         RealCalibration, 0.0f},
        {"longitude with two values",
         [&](NcFile& f) { projection(f).Set({"longitude_of_projection_origin", NC_DOUBLE, {-75.0, -137.0}, {}}); },
         "Rad", RealCalibration, 0.0f},
        {"no projection variable", [](NcFile& f) { f.RemoveVariable("goes_imager_projection"); }, "Rad",
         RealCalibration, 0.0f},
        {"every attribute far too long",
         [&](NcFile& f) {
             rad(f).Set({"sensor_band_bit_depth", NC_SHORT, many, {}})
                 .Set({"scale_factor", NC_FLOAT, many, {}})
                 .Set({"add_offset", NC_FLOAT, many, {}});
             projection(f).Set({"longitude_of_projection_origin", NC_DOUBLE, many, {}});
         },
         "Rad", {}, 0.0f},
        {"attributes come from Rad whichever variable is selected", [](NcFile&) {}, "DQF", RealCalibration,
         -137.0f},
        {"no Rad: no table, longitude still read", [](NcFile& f) { f.RemoveVariable("Rad"); }, "DQF", {},
         -137.0f},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NcFile description = fixture::GoesFile(5, 3);
        c.change(description);
        const std::string path = dir.File(InfraredName);
        description.Write(path);

        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        // The table depends on the band, so the name must give infrared band index 12 before
        // anything else is checked.
        ASSERT_EQ(file.BandIndex(), 12);
        EXPECT_TRUE(file.SelectVariable(c.variable));
        EXPECT_EQ(file.FLongitude, c.longitude);
        ExpectGreys(file.GreyTable(), c.greys);
    }
}

TEST(NetCDFSelect, OnlyInfraredBandsOfTheGoesLayoutBuildATable) {
    struct Case {
        const char* name;
        bool goes;
        bool built;
        float longitude;
    };
    // Band indices 6 to 15 build a table; 5, 0, 16 and 255 do not, nor does a name BandIndex maps
    // to 0; a plain file never gets a table or a longitude.
    const Case cases[] = {
        {"OR_ABI-L1b-RadF-M3C07_x.nc", true, true, -137.0f},
        {"OR_ABI-L1b-RadF-M3C13_x.nc", true, true, -137.0f},
        {"OR_ABI-L1b-RadF-M3C16_x.nc", true, true, -137.0f},
        {"OR_ABI-L1b-RadF-M3C06_x.nc", true, false, -137.0f},
        {"OR_ABI-L1b-RadF-M3C01_x.nc", true, false, -137.0f},
        {"OR_ABI-L1b-RadF-M3C17_x.nc", true, false, -137.0f},
        {"OR_ABI-L1b-RadF-M3C00_x.nc", true, false, -137.0f},
        {"OR_ABI-L1b-RadM1-M6C13_x.nc", true, false, -137.0f},
        {"OR_ABI-L1b-RadF-M3C13_plain.nc", false, false, 0.0f},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        NcFile description = c.goes ? fixture::GoesFile(5, 3) : fixture::PlainFile(5, 3);
        if (!c.goes) {
            // A plain file carrying what a GOES file would have is still read as plain.
            NcVariable projection;
            projection.name = "goes_imager_projection";
            projection.attributes = {{"longitude_of_projection_origin", NC_DOUBLE, {-137.0}, {}}};
            description.AddVariable(projection);
            // Replaces all of the image's attributes with an offset of 0.
            description.Variable("image").attributes = {{"add_offset", NC_FLOAT, {0.0}, {}}};
        }
        description.Write(path);
        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.SelectVariable(c.goes ? "Rad" : "image"));
        EXPECT_EQ(!AllZero(file.GreyTable()), c.built);
        EXPECT_EQ(file.InfraredTableBuilt(), c.built);
        EXPECT_EQ(file.FLongitude, c.longitude);
    }
}

// NaN or an infinity is no calibration: a scale that is not finite counts as missing (scale 1), an
// offset that is not finite builds no table.
TEST(NetCDFSelect, CalibrationThatIsNotFiniteCountsAsMissing) {
    struct Case {
        const char* attribute;
        float value;
        std::vector<GreyCheck> greys;  // empty: no table is built
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"scale_factor", nan, UnitCalibration},
        {"scale_factor", infinity, UnitCalibration},
        {"scale_factor", -infinity, UnitCalibration},
        {"add_offset", nan, {}},
        {"add_offset", infinity, {}},
        {"add_offset", -infinity, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + std::to_string(c.value));
        NcFile description = fixture::GoesFile(5, 3);
        // Offset 0 is set first, so a scale that counts as missing gives the UnitCalibration
        // greys.
        description.Variable("Rad").Set({"add_offset", NC_FLOAT, {0.0}, {}});
        const std::string path = dir.File(InfraredName);
        description.Write(path);
        // Stored as a float as it stands: the fixture's conversion from double would refuse an infinity.
        int id = 0;
        int rad = 0;
        ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &id), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(id, "Rad", &rad), NC_NOERR);
        // The attribute is written in define mode; nc_close leaves it and writes the file.
        ASSERT_EQ(nc_redef(id), NC_NOERR);
        ASSERT_EQ(nc_put_att_float(id, rad, c.attribute, NC_FLOAT, 1, &c.value), NC_NOERR);
        ASSERT_EQ(nc_close(id), NC_NOERR);

        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.SelectVariable("Rad"));
        EXPECT_EQ(file.InfraredTableBuilt(), !c.greys.empty());
        ExpectGreys(file.GreyTable(), c.greys);
    }
}

// A few bytes can declare an image of billions of samples that the file does not hold: the read is
// refused before the buffer is touched. The buffer here is address space that no access may touch.
TEST(NetCDFReadData, RefusesAVariableTheFileHoldsNoDataOf) {
    TempDir dir;
    NcFile goes = fixture::GoesFile(5, 3);
    // 50000 by 50000 is 2.5 billion samples, declared by a file of a few kilobytes.
    for (auto& [name, length] : goes.dimensions)
        if (name == "y" || name == "x") length = 50000;
    // Neither variable gets any samples, so no chunk of either is written.
    goes.Variable("Rad").samples.clear();
    goes.Variable("DQF").samples.clear();
    const std::string goesPath = dir.File("unwritten-" + InfraredName);
    goes.Write(goesPath);
    ASSERT_LT(std::filesystem::file_size(goesPath), 65536u);

    // A classic file holds its values in place: cut off, they are gone.
    const std::string classicPath = dir.File("cut-classic.nc");
    fixture::PlainFile(500, 300).Write(classicPath);
    // 500 by 300 shorts take 300000 bytes; cut to 4096, the file holds almost none of them.
    std::filesystem::resize_file(classicPath, 4096);

    struct Case {
        const std::string& path;
        const char* variable;
        int width;
        int height;
    };
    const Case cases[] = {{goesPath, "Rad", 50000, 50000}, {classicPath, "image", 500, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TNetCDF file;
        ASSERT_TRUE(file.Open(c.path));
        ASSERT_TRUE(file.SelectVariable(c.variable));
        ASSERT_EQ(file.Width(), c.width);
        ASSERT_EQ(file.Height(), c.height);
        // size_t{2} first makes the product size_t: 2 * 50000 * 50000 is 5000000000 bytes, more
        // than an int holds.
        const size_t bytes = size_t{2} * c.width * c.height;
#ifdef _WIN32
        // Reserved and never committed: any touch faults.
        void* untouchable = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
        ASSERT_NE(untouchable, nullptr);
        EXPECT_FALSE(file.ReadData(static_cast<int16_t*>(untouchable)));
        ::VirtualFree(untouchable, 0, MEM_RELEASE);
#else
        // PROT_NONE with MAP_NORESERVE reserves the address range without memory; a write into it
        // faults, so passing shows the refusal came before any write.
        void* untouchable = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(untouchable, MAP_FAILED);
        EXPECT_FALSE(file.ReadData(static_cast<int16_t*>(untouchable)));
        ::munmap(untouchable, bytes);
#endif
    }
}

TEST(NetCDFReadData, RowZeroOfTheVariableComesFirst) {
    TempDir dir;
    const size_t width = 5;
    const size_t height = 3;
    // Values with the top bit set are raw unsigned counts: they must come through bit for bit.
    std::vector<int16_t> samples = fixture::PatternSamples(width, height);
    // The last sample gets every bit set and the second only the top bit.
    samples[width * height - 1] = static_cast<int16_t>(0xFFFF);
    samples[1] = static_cast<int16_t>(0x8000);

    NcFile goes = fixture::GoesFile(width, height);
    goes.Variable("Rad").samples = samples;
    NcFile plain = fixture::PlainFile(width, height);
    plain.Variable("image").samples = samples;
    NcFile contiguous = fixture::GoesFile(width, height);
    contiguous.Variable("Rad").samples = samples;
    contiguous.Variable("Rad").chunked = false;
    contiguous.Variable("Rad").deflateLevel = 0;
    NcFile smallChunks = fixture::GoesFile(width, height);
    smallChunks.Variable("Rad").samples = samples;
    smallChunks.Variable("Rad").chunkSizes = {2, 2};

    struct Case {
        const char* name;
        const NcFile& description;
        const char* variable;
    };
    // The same samples through four storages: GOES chunked, plain, contiguous, and 2 by 2 chunks
    // that the 5 by 3 image cuts at its edges.
    const Case cases[] = {{"GOES layout", goes, "Rad"},
                          {"plain layout", plain, "image"},
                          {"contiguous storage", contiguous, "Rad"},
                          {"partial chunks at the edges", smallChunks, "Rad"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("image.nc");
        c.description.Write(path);
        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.SelectVariable(c.variable));
        ASSERT_EQ(file.Width(), static_cast<int>(width));
        ASSERT_EQ(file.Height(), static_cast<int>(height));
        // One guard value past the end must survive.
        std::vector<int16_t> buffer(width * height + 1, 7);
        ASSERT_TRUE(file.ReadData(buffer.data()));
        EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.end() - 1), samples);
        EXPECT_EQ(buffer.back(), 7);
    }
}

// Only a variable of exactly the image's two dimensions, rows then columns, is read: any other shape,
// even one of the same element count, would overrun the buffer, leave part of it unread or scramble
// the picture.
TEST(NetCDFReadData, RefusesAVariableThatIsNotTheImage) {
    struct Case {
        const char* name;
        bool goes;
        std::vector<std::string> dimensions;
        bool read;
    };
    const Case cases[] = {
        {"y, x", true, {"y", "x"}, true},
        {"x, y: same element count, transposed", true, {"x", "y"}, false},
        {"y, x, band: same element count", true, {"y", "x", "band"}, false},
        {"band, y, x: same element count", true, {"band", "y", "x"}, false},
        {"other dimensions of the same element count", true, {"number_of_time_bounds", "num_star_looks"}, false},
        {"y only", true, {"y"}, false},
        {"scalar", true, {}, false},
        {"y, x, number_of_time_bounds", true, {"y", "x", "number_of_time_bounds"}, false},
        {"num_star_looks", true, {"num_star_looks"}, false},
        {"rows, columns", false, {"rows", "columns"}, true},
        {"columns, rows: same element count, transposed", false, {"columns", "rows"}, false},
    };
    TempDir dir;
    const size_t width = 4;
    const size_t height = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NcFile description = c.goes ? fixture::GoesFile(width, height) : fixture::PlainFile(width, height);
        // Two of the other dimensions then hold as many elements as the image.
        for (auto& [name, length] : description.dimensions)
            if (name == "num_star_looks") length = 6;
        // The product of the listed dimensions' lengths; a scalar keeps 1.
        size_t count = 1;
        for (const std::string& dimension : c.dimensions)
            for (const auto& [name, length] : description.dimensions)
                if (name == dimension) count *= length;
        NcVariable image;
        image.name = "picture";
        image.dimensions = c.dimensions;
        // The variable's samples as one row of count values.
        image.samples = fixture::PatternSamples(count, 1);
        description.AddVariable(image);
        if (!c.goes) description.RemoveVariable("image");
        const std::string path = dir.File("image.nc");
        description.Write(path);

        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.SelectVariable("picture"));
        // Room for the largest variable here, so that an overrun shows as changed guard values.
        std::vector<int16_t> buffer(4 * width * height, 7);
        EXPECT_EQ(file.ReadData(buffer.data()), c.read);
        // On success the first width*height samples are written and the rest must keep 7; on
        // refusal the whole buffer must.
        const size_t untouched = c.read ? width * height : 0;
        EXPECT_TRUE(std::all_of(buffer.begin() + untouched, buffer.end(), [](int16_t s) { return s == 7; }));
    }
}

TEST(NetCDFReadData, RealFilesUnderTheirOwnNames) {
    for (const std::string& name : {RealInfrared, RealInfraredResaved, RealVisible}) {
        SCOPED_TRACE(name);
        const std::string path = TestData(name);
        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        // Under their own names these files map to band 0, so no table is built; the longitude
        // still comes from the file.
        EXPECT_EQ(file.BandIndex(), 0);
        ASSERT_TRUE(file.SelectVariable("Rad"));
        EXPECT_EQ(file.Width(), 500);
        EXPECT_EQ(file.Height(), 500);
        EXPECT_EQ(file.FLongitude, -137.0f);
        EXPECT_TRUE(AllZero(file.GreyTable()));

        std::vector<int16_t> buffer(500 * 500);
        ASSERT_TRUE(file.ReadData(buffer.data()));
        // The library read row by row gives an independent picture of the storage order to compare
        // with.
        EXPECT_EQ(buffer, ReadRowByRow(path, "Rad", 500, 500));
        // Every real count fits the sensor's 12 bits or less.
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                                [](int16_t sample) { return static_cast<uint16_t>(sample) <= 4095; }));
    }
}

TEST(NetCDFReadData, RealFilesAsFullDiskBand13) {
    TempDir dir;
    for (const std::string& name : {RealInfrared, RealInfraredResaved, RealVisible}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(InfraredName);
        // The copy takes the name that gives band 12, so even the visible file gets the infrared
        // table, since the band comes only from the name.
        WriteFileBytes(path, ReadFileBytes(TestData(name)));
        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.BandIndex(), 12);
        ASSERT_TRUE(file.SelectVariable("Rad"));
        const TNetCDF::TGreyTable& greys = file.GreyTable();
        EXPECT_FALSE(AllZero(greys));
        // Warmer counts never get a lighter grey.
        EXPECT_TRUE(std::is_sorted(greys.rbegin(), greys.rend()));
        // The visible file carries other coefficients, so exact greys are checked only for the
        // band-13 files.
        if (name != RealVisible) {
            // Both band-13 files carry scale 0.04572892 and offset -1.6443.
            for (const GreyCheck& check : RealCalibration) {
                SCOPED_TRACE(check.count);
                EXPECT_EQ(greys[check.count], check.grey);
            }
            EXPECT_EQ(greys[500], 195);
            EXPECT_EQ(greys[1000], 155);
            EXPECT_EQ(greys[1799], 93);
        }
        std::vector<int16_t> buffer(500 * 500);
        EXPECT_TRUE(file.ReadData(buffer.data()));
    }
}

TEST(InfraredCalibration, TemperatureToGreyRamp) {
    struct Case {
        double kelvin;
        int grey;
    };
    // These cases fit one grey per kelvin from 255 at 163 K down to 176 at 242 K, then two per
    // kelvin down to 0 at 330 K, clamped on both sides. Halves go to the even grey: 200.5 K gives
    // 217.5, which becomes 218, and 201.5 K gives 216.5, which becomes 216.
    const Case cases[] = {
        {0.0, 255},    {100.0, 255},  {162.99, 255}, {163.0, 255}, {164.0, 254}, {200.5, 218},
        {201.5, 216},  {241.5, 176},  {242.0, 176},  {242.25, 176}, {242.75, 174}, {243.25, 174},
        {300.0, 60},   {329.75, 0},   {329.5, 1},    {330.0, 0},   {330.01, 0},  {400.0, 0},
        {-5.0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kelvin);
        EXPECT_EQ(TNetCDF::TemperatureToGrey(c.kelvin), c.grey);
    }
}

TEST(InfraredCalibration, RadianceToTemperatureAndGrey) {
    struct Case {
        uint8_t band;
        double scale;
        double offset;
        int count;
        double kelvin;
        int grey;
    };
    // Radiance is count times scale plus offset: count 190 at scale 0.5 and offset 5 gives 100,
    // the same radiance and temperature as count 100 at scale 1. Zero or negative radiance (40 -
    // 50) gives 0 K and grey 255.
    const Case cases[] = {
        {12, 1.0, 0.0, 100, 296.6293, 67},
        {12, 1.0, 0.0, 10, 199.0829, 219},
        {12, 0.5, 5.0, 190, 296.6293, 67},
        {6, 0.01, 0.0, 100, 301.8448, 56},
        {12, 1.0, 0.0, 0, 0.0, 255},
        {12, 1.0, -50.0, 40, 0.0, 255},
        // Each infrared band: the radiance that its coefficients give for 280 K.
        {6, 0.000386408, 0.0, 1000, 280.0, 100},
        {7, 0.0127165, 0.0, 1000, 280.0, 100},
        {8, 0.021891, 0.0, 1000, 280.0, 100},
        {9, 0.0275195, 0.0, 1000, 280.0, 100},
        {10, 0.0461423, 0.0, 1000, 280.0, 100},
        {11, 0.0641643, 0.0, 1000, 280.0, 100},
        {12, 0.0755482, 0.0, 1000, 280.0, 100},
        {13, 0.0871077, 0.0, 1000, 280.0, 100},
        {14, 0.0996312, 0.0, 1000, 280.0, 100},
        {15, 0.108519, 0.0, 1000, 280.0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band index " << int(c.band) << " count " << c.count);
        // Both tables start zeroed, so any value checked was written by BuildInfraredTable.
        TNetCDF::TTemperatureTable temperatures{};
        TNetCDF::TGreyTable greys{};
        TNetCDF::BuildInfraredTable(c.band, temperatures, greys, c.offset, c.scale);
        EXPECT_NEAR(temperatures[c.count], c.kelvin, 0.001);
        EXPECT_EQ(greys[c.count], c.grey);
    }
}

TEST(InfraredCalibration, NonInfraredBandsLeaveTheTablesAlone) {
    for (int band : {0, 1, 5, 16, 100, 255}) {
        SCOPED_TRACE(band);
        TNetCDF::TTemperatureTable temperatures;
        TNetCDF::TGreyTable greys;
        // Marker values of -1 and 3 show that nothing in either table was written.
        temperatures.fill(-1.0);
        greys.fill(3);
        TNetCDF::BuildInfraredTable(static_cast<uint8_t>(band), temperatures, greys, 0.0, 1.0);
        EXPECT_TRUE(std::all_of(temperatures.begin(), temperatures.end(), [](double t) { return t == -1.0; }));
        EXPECT_TRUE(std::all_of(greys.begin(), greys.end(), [](uint8_t g) { return g == 3; }));
    }
}

TEST(InfraredCalibration, ReflectiveRowsOfThePlanckTableAreZero) {
    // The six band indices 0 to 5 hold no Planck coefficients at all.
    for (int band = 0; band < 6; ++band) {
        SCOPED_TRACE(band);
        EXPECT_EQ(TNetCDF::PlanckConstants.fk1[band], 0.0);
        EXPECT_EQ(TNetCDF::PlanckConstants.fk2[band], 0.0);
        EXPECT_EQ(TNetCDF::PlanckConstants.bc1[band], 0.0);
        EXPECT_EQ(TNetCDF::PlanckConstants.bc2[band], 0.0);
    }
}

}  // namespace
