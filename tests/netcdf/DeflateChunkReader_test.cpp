/*
 * Checks ReadDeflateChunks, the direct chunk reader, against netCDF-C itself. Each variable layout
 * the fixture writes must end one of two ways. Either the direct read returns TDirectRead::Read
 * with exactly the samples nc_get_var_short gives, or it returns NotThisLayout and leaves the case
 * to the library. In both cases TNetCDF::ReadData must still deliver the library's samples. The
 * real data files are checked the same way. A table of refusals covers wrong shapes, a classic
 * file, a narrowed HDF5 type, a missing file and a damaged chunk. A guard value one past the image
 * shows that nothing is written beyond width*height samples.
 */
#include "netcdf/DeflateChunkReader.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include "netcdf/NetCDFclass.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

using fixture::NcFile;
using fixture::NcVariable;

// Data files read from SKYVANE_TEST_DATA; RealFiles expects each to hold a 500 by 500 Rad the
// direct reader takes, and the first is also copied and damaged in RefusesWhatDoesNotMatch.
const char* const RealFiles[] = {
    "OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc",
    "OR_ABI-L1b-RadM1-M6C13_G17_s20193351027275_e20193351027344_c20193351027405.nc",
    "OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc",
};

// What netCDF-C itself delivers for the whole variable.
std::vector<int16_t> LibraryRead(const std::string& path, const std::string& variable, size_t count) {
    // The caller passes the variable's full element count (width*height), since nc_get_var_short
    // fills the whole variable into this vector.
    std::vector<int16_t> samples(count);
    int file = 0;
    int id = 0;
    // EXPECT rather than ASSERT: gtest's ASSERT returns from the function and cannot be used in
    // one that returns a value, so a failure is recorded and the vector still comes back.
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &file), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(file, variable.c_str(), &id), NC_NOERR);
    EXPECT_EQ(nc_get_var_short(file, id, samples.data()), NC_NOERR);
    nc_close(file);
    return samples;
}

// Full-range noise: deflate cannot shrink it, so its chunks are stored larger than raw.
std::vector<int16_t> Noise(size_t count) {
    // A fixed seed of 7 makes every run write the same noise, so a mismatch repeats.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> samples(count);
    // Each sample is drawn uniformly over the whole int16_t range, -32768 to 32767.
    for (int16_t& sample : samples) sample = static_cast<int16_t>(value(random));
    return samples;
}

// One written variable shape: its trace name, its size, the change made to the fixture's Rad, the
// outcome expected from ReadDeflateChunks, and whether any data reaches the file at all.
struct Layout {
    const char* name;
    size_t width;
    size_t height;
    std::function<void(NcVariable&)> change;
    bool taken;  // whether the direct chunk read handles it rather than leaving it to the library
    bool stored = true;  // false: the file holds none of the variable's data, which ReadData refuses
};

TEST(DeflateChunkReader, SameSamplesAsTheLibraryOrLeftToIt) {
    const Layout layouts[] = {
        {"one chunk", 5, 3, [](NcVariable&) {}, true},
        {"edge chunks cut at both sides", 600, 260, [](NcVariable&) {}, true},
        {"small odd chunks", 23, 17, [](NcVariable& v) { v.chunkSizes = {4, 7}; }, true},
        {"one-row chunks", 9, 6, [](NcVariable& v) { v.chunkSizes = {1, 9}; }, true},
        {"hundreds of chunks shared by the decoding threads", 300, 200,
         [](NcVariable& v) { v.chunkSizes = {9, 13}; }, true},
        {"deflate level 9", 40, 30, [](NcVariable& v) { v.deflateLevel = 9; }, true},
        {"chunks that deflate made larger", 64, 48,
         [](NcVariable& v) {
             // 64 * 48 matches the layout's width and height, so the noise fills the image
             // exactly; 16 by 16 chunks tile it into 12 chunks.
             v.samples = Noise(64 * 48);
             v.chunkSizes = {16, 16};
         },
         true},
        {"explicitly little-endian", 12, 8, [](NcVariable& v) { v.endianness = NC_ENDIAN_LITTLE; }, true},
        {"big-endian", 12, 8, [](NcVariable& v) { v.endianness = NC_ENDIAN_BIG; }, false},
        {"contiguous",
         12, 8,
         [](NcVariable& v) {
             // Deflate is turned off too, since netCDF-4 compression needs chunked storage.
             v.chunked = false;
             v.deflateLevel = 0;
         },
         false},
        {"chunked, not compressed", 12, 8, [](NcVariable& v) { v.deflateLevel = 0; }, false},
        // Taken from the file's own chunk table, the filters undone here.
        {"shuffle before deflate", 12, 8, [](NcVariable& v) { v.shuffle = true; }, true},
        {"deflate and checksum", 12, 8, [](NcVariable& v) { v.fletcher32 = true; }, true},
        {"shuffle, deflate and checksum over edge chunks", 61, 45,
         [](NcVariable& v) {
             v.shuffle = true;
             v.fletcher32 = true;
             v.chunkSizes = {8, 16};
         },
         true},
        {"no chunk written", 12, 8, [](NcVariable& v) { v.samples.clear(); }, false, false},
        {"unsigned shorts",
         12, 8,
         [](NcVariable& v) {
             // The first sample, set to all bits before the change runs, is put back to 0 and the
             // two attributes are dropped; the direct reader must still refuse the unsigned type
             // and leave it to the library.
             v.type = NC_USHORT;
             v.samples[0] = 0;
             v.Remove("_FillValue").Remove("valid_range");
         },
         false},
        {"32-bit integers", 12, 8, [](NcVariable& v) { v.type = NC_INT; v.Remove("_FillValue"); }, false},
    };
    // One directory for the whole loop; every layout writes the same path, replacing the previous
    // file.
    TempDir dir;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        NcFile description = fixture::GoesFile(layout.width, layout.height);
        NcVariable& rad = description.Variable("Rad");
        // Set before the layout's change, so every layout that keeps it compares a sample with its
        // top bit set (all bits, read back as -1).
        rad.samples[0] = static_cast<int16_t>(0xFFFF);
        layout.change(rad);
        const std::string path = dir.File("OR_ABI-L1b-RadF-M3C13_layout.nc");
        description.Write(path);
        const size_t count = layout.width * layout.height;
        // The library's own read is the reference for both the direct reader and TNetCDF.
        const std::vector<int16_t> expected = LibraryRead(path, "Rad", count);

        // One element more than the image, filled with 7, acts as a guard against writing past the
        // end.
        std::vector<int16_t> direct(count + 1, 7);
        uint64_t damaged = 0;
        // ReadDeflateChunks takes height before width; the damaged counter is passed by reference
        // and not checked here.
        EXPECT_EQ(ReadDeflateChunks(path, "Rad", direct.data(), layout.height, layout.width, damaged),
                  layout.taken ? TDirectRead::Read : TDirectRead::NotThisLayout);
        EXPECT_EQ(direct.back(), 7) << "written past the image";
        // Only a taken layout is compared; a refused one must still leave the guard alone.
        if (layout.taken) {
            EXPECT_EQ(std::vector<int16_t>(direct.begin(), direct.end() - 1), expected);
        }

        // Whichever road it takes, the reader delivers what the library does.
        TNetCDF file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.SelectVariable("Rad"));
        std::vector<int16_t> read(count + 1, 7);
        // The unwritten variable must make ReadData fail; nothing is compared for it.
        if (!layout.stored) {
            EXPECT_FALSE(file.ReadData(read.data()));
            continue;
        }
        ASSERT_TRUE(file.ReadData(read.data()));
        EXPECT_EQ(std::vector<int16_t>(read.begin(), read.end() - 1), expected);
        EXPECT_EQ(read.back(), 7);
    }
}

TEST(DeflateChunkReader, RealFiles) {
    for (const char* name : RealFiles) {
        SCOPED_TRACE(name);
        const std::string path = std::string(SKYVANE_TEST_DATA) + "/" + name;
        std::vector<int16_t> direct(500 * 500, 7);
        uint64_t damaged = 0;
        // An ASSERT inside the loop ends the whole test at the first file the direct reader
        // refuses.
        ASSERT_EQ(ReadDeflateChunks(path, "Rad", direct.data(), 500, 500, damaged), TDirectRead::Read);
        EXPECT_EQ(direct, LibraryRead(path, "Rad", 500 * 500));
    }
}

// A 16-bit type that keeps only 12 significant bits: netCDF-C reads it as a short and HDF5
// sign-extends each value, which a raw copy of the chunks would not do.
void WriteTwelveBitShorts(const std::string& path) {
    const hsize_t dimensions[2] = {4, 6};
    const hsize_t chunk[2] = {2, 3};
    std::vector<int16_t> samples(24);
    // Values run from -12 to 11, so half are negative, where sign extension changes the stored
    // bits.
    for (size_t at = 0; at < samples.size(); ++at) samples[at] = static_cast<int16_t>(at) - 12;
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t space = H5Screate_simple(2, dimensions, nullptr);
    const hid_t type = H5Tcopy(H5T_STD_I16LE);
    // Only 12 of the type's 16 bits are significant from here on.
    H5Tset_precision(type, 12);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, 2, chunk);
    H5Pset_deflate(creation, 1);
    const hid_t dataset = H5Dcreate2(file, "Rad", type, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    // HDF5 converts the native shorts in memory into the 12-bit file type as it writes.
    ASSERT_GE(H5Dwrite(dataset, H5T_NATIVE_SHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, samples.data()), 0);
    H5Dclose(dataset);
    H5Pclose(creation);
    H5Tclose(type);
    H5Sclose(space);
    H5Fclose(file);
}

TEST(DeflateChunkReader, RefusesWhatDoesNotMatch) {
    TempDir dir;
    const std::string goes = dir.File("goes.nc");
    const std::string plain = dir.File("plain.nc");
    NcFile description = fixture::GoesFile(12, 8);
    // A one-dimensional variable along x, chunked and deflated, so only its rank differs from what
    // the reader wants.
    NcVariable line;
    line.name = "line";
    line.dimensions = {"x"};
    line.samples = std::vector<int16_t>(12, 3);
    line.chunked = true;
    line.deflateLevel = 1;
    description.AddVariable(line);
    description.Write(goes);
    fixture::PlainFile(12, 8).Write(plain);
    const std::string narrow = dir.File("narrow.h5");
    WriteTwelveBitShorts(narrow);
    // A copy of a real file with 4096 bytes in its middle overwritten, the same damage
    // NetCDFclass_test uses.
    std::string damaged = ReadFileBytes(std::string(SKYVANE_TEST_DATA) + "/" + RealFiles[0]);
    std::fill(damaged.begin() + damaged.size() / 2, damaged.begin() + damaged.size() / 2 + 4096, '\x55');
    WriteFileBytes(dir.File("damaged.nc"), damaged);

    // outcome defaults to NotThisLayout; only the damaged file expects Damaged.
    struct Case {
        const char* name;
        std::string path;
        const char* variable;
        uint64_t height;
        uint64_t width;
        TDirectRead outcome = TDirectRead::NotThisLayout;
    };
    // The GOES file is 12 wide and 8 high, so height 9, width 11 or the two swapped must each be
    // refused.
    const Case cases[] = {
        {"wrong height", goes, "Rad", 9, 12},
        {"wrong width", goes, "Rad", 8, 11},
        {"transposed", goes, "Rad", 12, 8},
        {"no such variable", goes, "Radiance", 8, 12},
        {"one-dimensional variable", goes, "line", 1, 12},
        {"16-bit integers of 12 significant bits", narrow, "Rad", 4, 6},
        {"classic format file", plain, "image", 8, 12},
        {"missing file", dir.File("missing.nc"), "Rad", 8, 12},
        {"damaged chunk", dir.File("damaged.nc"), "Rad", 500, 500, TDirectRead::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 500 * 500 samples gives room for the largest case, the damaged real file.
        std::vector<int16_t> buffer(500 * 500, 7);
        uint64_t damaged = 0;
        EXPECT_EQ(ReadDeflateChunks(c.path, c.variable, buffer.data(), c.height, c.width, damaged), c.outcome);
    }
}

}  // namespace
