// Files made to turn the reader against its user: values stored in other files, chunks that the
// library would read past, images that claim far more than the file holds.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include "netcdf/NetCDFclass.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Bytes no picture may ever show: the text of a private key, say.
std::string SecretBytes() {
    std::string secret;
    for (int at = 0; at < 16 * 64; ++at) secret += static_cast<char>('A' + at % 26);
    return secret;
}

struct Reading {
    bool selected = false;
    bool read = false;
    std::string error;
    std::vector<int16_t> samples;
};

Reading ReadRad(const std::string& path) {
    Reading reading;
    TNetCDF netcdf;
    if (!netcdf.Open(path)) {
        reading.error = "not opened: " + netcdf.LastError();
        return reading;
    }
    reading.selected = netcdf.SelectVariable("Rad");
    reading.samples.assign(static_cast<size_t>(netcdf.Width()) * netcdf.Height(), 7);
    reading.read = netcdf.ReadData(reading.samples.data());
    reading.error = netcdf.LastError();
    return reading;
}

// Whether any run of 8 secret bytes shows among the samples, as values 0 to 255 in a row.
bool HoldsSecret(const std::vector<int16_t>& samples, const std::string& secret) {
    std::string values;
    for (int16_t sample : samples) values += static_cast<char>(sample & 0xFF);
    for (size_t at = 0; at + 8 <= secret.size(); at += 8)
        if (values.find(secret.substr(at, 8)) != std::string::npos) return true;
    return false;
}

TEST(UntrustedFiles, ValuesStoredOutsideTheFileAreNeverRead) {
    TempDir dir;
    const std::string secret = dir.File("id_ed25519");
    WriteFileBytes(secret, SecretBytes());
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"external storage", [&](const std::string& path) { hostile::WriteExternallyStoredRad(path, secret); }},
        {"virtual dataset",
         [&](const std::string& path) { hostile::WriteVirtualRad(path, dir.File("source.h5")); }},
        {"external link",
         [&](const std::string& path) { hostile::WriteExternallyLinkedRad(path, dir.File("linked.nc")); }},
        {"soft link to external storage",
         [&](const std::string& path) { hostile::WriteSoftLinkedRad(path, secret, "", {}); }},
        {"soft link to external storage in a nested group, after a user block",
         [&](const std::string& path) {
             hostile::TSoftLinkedRad how;
             how.nested = true;
             how.userBlock = true;
             hostile::WriteSoftLinkedRad(path, secret, "", how);
         }},
        {"soft link to a virtual dataset",
         [&](const std::string& path) {
             hostile::TSoftLinkedRad how;
             how.virtualDataset = true;
             hostile::WriteSoftLinkedRad(path, secret, dir.File("source.h5"), how);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("OR_ABI-L1b-RadF-M3C02_hostile.nc");
        c.write(path);
        const Reading reading = ReadRad(path);
        EXPECT_FALSE(reading.read);
        EXPECT_FALSE(HoldsSecret(reading.samples, SecretBytes()));
        if (reading.selected) {
            EXPECT_EQ(reading.error, "the image data is stored outside the file");
            EXPECT_TRUE(std::all_of(reading.samples.begin(), reading.samples.end(), [](int16_t s) { return s == 7; }));
        }
    }
}

TEST(UntrustedFiles, AChunkTheLibraryWouldReadPastIsDamaged) {
    for (const bool skipDeflate : {true, false}) {
        SCOPED_TRACE(skipDeflate ? "deflate marked as skipped" : "1000 bytes of valid zlib data");
        TempDir dir;
        const std::string path = dir.File("OR_ABI-L1b-RadF-M3C02_chunk.nc");
        fixture::NcFile file = fixture::GoesFile(60, 40);
        file.Variable("Rad").chunkSizes = {20, 30};
        file.Write(path);
        if (skipDeflate)
            hostile::RewriteFirstRadChunk(path, 1, hostile::FirstRadChunk(path));
        else
            hostile::RewriteFirstRadChunk(path, 0, hostile::Zlib(std::vector<unsigned char>(1000, 0x33)));
        const Reading reading = ReadRad(path);
        ASSERT_TRUE(reading.selected);
        EXPECT_FALSE(reading.read);
        EXPECT_EQ(reading.error, "the data cannot be read: chunk 0 is damaged");
    }
}

// The library inflates a chunk of these pipelines itself and copies a whole chunk out of what
// came back, however short: one that inflates short is damaged, whatever the filters.
TEST(UntrustedFiles, AChunkThatInflatesShortIsDamagedWhateverTheFilters) {
    // 20 x 30 values take 1200 bytes; the stream holds 600.
    const std::vector<unsigned char> half = hostile::Zlib(std::vector<unsigned char>(600, 0x33));
    for (const bool shuffle : {true, false}) {
        SCOPED_TRACE(shuffle ? "shuffle and deflate" : "deflate and fletcher32, the checksum marked skipped");
        TempDir dir;
        const std::string path = dir.File("OR_ABI-L1b-RadF-M3C02_short.nc");
        fixture::NcFile file = fixture::GoesFile(60, 40);
        fixture::NcVariable& rad = file.Variable("Rad");
        rad.chunkSizes = {20, 30};
        rad.shuffle = shuffle;
        rad.fletcher32 = !shuffle;
        file.Write(path);
        const uint32_t mask = shuffle ? 0 : 1u << hostile::RadFilterIndex(path, H5Z_FILTER_FLETCHER32);
        hostile::RewriteFirstRadChunk(path, mask, half);
        const Reading reading = ReadRad(path);
        ASSERT_TRUE(reading.selected);
        EXPECT_FALSE(reading.read);
        EXPECT_EQ(reading.error, "the data cannot be read: chunk 0 is damaged");
    }
}

// Whole chunks of those pipelines read as the library reads them.
TEST(UntrustedFiles, WholeChunksOfOtherPipelinesAreReadByTheLibrary) {
    for (const bool shuffle : {true, false}) {
        SCOPED_TRACE(shuffle ? "shuffle and deflate" : "deflate and fletcher32");
        TempDir dir;
        const std::string path = dir.File("OR_ABI-L1b-RadF-M3C02_whole.nc");
        fixture::NcFile file = fixture::GoesFile(60, 40);
        fixture::NcVariable& rad = file.Variable("Rad");
        rad.chunkSizes = {20, 30};
        rad.shuffle = shuffle;
        rad.fletcher32 = !shuffle;
        file.Write(path);
        const Reading reading = ReadRad(path);
        ASSERT_TRUE(reading.read) << reading.error;
        EXPECT_EQ(reading.samples, fixture::PatternSamples(60, 40));
    }
}

// A chunk stored whole with deflate skipped holds its values as they stand, and reads as the
// library reads it.
TEST(UntrustedFiles, AWholeChunkStoredWithoutDeflateIsRead) {
    TempDir dir;
    const std::string path = dir.File("raw.nc");
    fixture::NcFile file = fixture::GoesFile(60, 40);
    file.Variable("Rad").chunkSizes = {20, 30};
    file.Write(path);
    // 20 x 30 little-endian values 3 x i.
    std::vector<unsigned char> raw;
    for (int at = 0; at < 20 * 30; ++at) {
        const int value = at * 3;
        raw.push_back(static_cast<unsigned char>(value & 0xFF));
        raw.push_back(static_cast<unsigned char>(value >> 8));
    }
    hostile::RewriteFirstRadChunk(path, 1, raw);
    std::vector<int16_t> expected(60 * 40);
    int id = 0, variable = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(id, "Rad", &variable), NC_NOERR);
    ASSERT_EQ(nc_get_var_short(id, variable, expected.data()), NC_NOERR);
    nc_close(id);
    const Reading reading = ReadRad(path);
    ASSERT_TRUE(reading.read) << reading.error;
    EXPECT_EQ(reading.samples, expected);
    EXPECT_EQ(reading.samples[1], 3);
    EXPECT_EQ(reading.samples[60 + 29], (30 + 29) * 3) << "row 1 of the chunk lies one image row down";
}

// A file of a few kilobytes that declares a 30000 x 30000 image with one chunk written is refused
// before anything is reserved for the samples.
TEST(UntrustedFiles, AnImageWithChunksMissingIsRefusedBeforeItsMemoryIsReserved) {
    TempDir dir;
    const std::string path = dir.File("OR_ABI-L1b-RadF-M3C13_sparse.nc");
    fixture::NcFile file = fixture::GoesFile(5, 3);
    for (auto& [name, length] : file.dimensions)
        if (name == "y" || name == "x") length = 30000;
    file.Variable("Rad").samples.clear();
    file.Variable("DQF").samples.clear();
    file.Write(path);
    {
        int id = 0, variable = 0;
        ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &id), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(id, "Rad", &variable), NC_NOERR);
        const size_t start[2] = {0, 0}, count[2] = {250, 250};
        const std::vector<int16_t> values(250 * 250, 100);
        ASSERT_EQ(nc_put_vara_short(id, variable, start, count, values.data()), NC_NOERR);
        nc_close(id);
    }
    TNetCDF netcdf;
    ASSERT_TRUE(netcdf.Open(path));
    ASSERT_TRUE(netcdf.SelectVariable("Rad"));
    EXPECT_EQ(netcdf.Width(), 30000);
    EXPECT_FALSE(netcdf.CheckStoredData());
    // 120 x 120 chunks of 250 x 250.
    EXPECT_EQ(netcdf.LastError(), "the file is incomplete: 14399 of 14400 chunks are missing");
}

std::string BigEndian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A CDF-1 file written by hand: dimensions rows (4) and columns (6), short Rad(rows, columns) whose
// header puts its values at `begin`, and the 48 bytes of values right after the header.
std::string ClassicFile(uint32_t begin) {
    auto name = [](const std::string& text) {
        std::string padded = text;
        padded.resize((text.size() + 3) / 4 * 4, '\0');
        return BigEndian(static_cast<uint32_t>(text.size())) + padded;
    };
    const std::string absent = BigEndian(0) + BigEndian(0);
    std::string header = std::string("CDF\x01", 4) + BigEndian(0) + BigEndian(0x0A) + BigEndian(2) + name("rows") +
                         BigEndian(4) + name("columns") + BigEndian(6) + absent + BigEndian(0x0B) + BigEndian(1) +
                         name("Rad") + BigEndian(2) + BigEndian(0) + BigEndian(1) + absent + BigEndian(3) +
                         BigEndian(48);
    header += BigEndian(begin == 0 ? static_cast<uint32_t>(header.size() + 4) : begin);
    std::string values;
    for (int at = 0; at < 24; ++at) values += std::string{0, static_cast<char>(at + 1)};
    return header + values;
}

// netCDF-C reads a classic file's values where its header says and makes fill values of whatever
// lies past the end: a picture of nothing, unless the reader looks first.
TEST(UntrustedFiles, ClassicValuesBeginningPastTheEndOfTheFileAreRefused) {
    TempDir dir;
    const std::string good = dir.File("good.nc");
    const std::string past = dir.File("past.nc");
    WriteFileBytes(good, ClassicFile(0));
    WriteFileBytes(past, ClassicFile(100000));

    std::vector<int16_t> library(24, 7);
    int id = 0, variable = 0;
    ASSERT_EQ(nc_open(past.c_str(), NC_NOWRITE, &id), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(id, "Rad", &variable), NC_NOERR);
    EXPECT_EQ(nc_get_var_short(id, variable, library.data()), NC_NOERR) << "the library reads it without a word";
    nc_close(id);

    const Reading read = ReadRad(good);
    ASSERT_TRUE(read.read) << read.error;
    EXPECT_EQ(read.samples[0], 1);
    EXPECT_EQ(read.samples[23], 24);
    const Reading refused = ReadRad(past);
    ASSERT_TRUE(refused.selected);
    EXPECT_FALSE(refused.read);
    EXPECT_EQ(refused.error, "the file does not hold the image's data");
}

// A classic file whose image rows are records: short Rad(rows, columns), rows the record dimension
// with 500 records of 25 columns, written through netCDF-C; before it more bytes of other values
// than the image holds, so that a file cut to 60 % still holds as many bytes as the image: a
// fixed-size DQF(columns, columns, columns), or with `recordsBefore` a record variable DQF of the
// image's shape. Every vsize 52 (a record's 50 bytes padded to 4) of its header is then set to 0:
// netCDF-C works the record size out itself and never reads them.
std::string RecordFile(const std::string& path, bool recordsBefore) {
    int id = 0, rows = 0, columns = 0, rad = 0, other = 0;
    if (nc_create(path.c_str(), NC_CLOBBER, &id) != NC_NOERR) throw std::runtime_error("nc_create");
    nc_def_dim(id, "rows", NC_UNLIMITED, &rows);
    nc_def_dim(id, "columns", 25, &columns);
    const int image[2] = {rows, columns};
    const int cube[3] = {columns, columns, columns};
    nc_def_var(id, "DQF", NC_SHORT, recordsBefore ? 2 : 3, recordsBefore ? image : cube, &other);
    nc_def_var(id, "Rad", NC_SHORT, 2, image, &rad);
    nc_enddef(id);
    const std::vector<int16_t> values = fixture::PatternSamples(25, 500);
    const size_t start[3] = {0, 0, 0}, count[2] = {500, 25}, whole[3] = {25, 25, 25};
    const std::vector<int16_t> others(25 * 25 * 25, 5);
    if (nc_put_vara_short(id, rad, start, count, values.data()) != NC_NOERR ||
        nc_put_vara_short(id, other, start, recordsBefore ? count : whole, others.data()) != NC_NOERR)
        throw std::runtime_error("the values could not be written");
    nc_close(id);
    std::string bytes = ReadFileBytes(path);
    // Each variable entry ends: type, vsize, begin (4 bytes each in CDF-1).
    const std::string entry = BigEndian(NC_SHORT) + BigEndian(52);
    int cleared = 0;
    for (size_t at = bytes.find(entry); at != std::string::npos && at < 300; at = bytes.find(entry, at + 1)) {
        bytes.replace(at + 4, 4, BigEndian(0));
        ++cleared;
    }
    if (cleared != (recordsBefore ? 2 : 1)) throw std::runtime_error("the vsize entries were not found");
    return bytes;
}

TEST(UntrustedFiles, ClassicRecordsAreReckonedAsTheLibraryReadsThem) {
    for (const bool recordsBefore : {false, true}) {
        SCOPED_TRACE(recordsBefore ? "two record variables" : "one record variable after a fixed one");
        TempDir dir;
        const std::string whole = dir.File("whole.nc");
        const std::string cut = dir.File("cut.nc");
        const std::string bytes = RecordFile(whole, recordsBefore);
        WriteFileBytes(whole, bytes);
        WriteFileBytes(cut, bytes.substr(0, bytes.size() * 6 / 10));

        std::vector<int16_t> library(500 * 25, 7);
        int id = 0, variable = 0;
        ASSERT_EQ(nc_open(whole.c_str(), NC_NOWRITE, &id), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(id, "Rad", &variable), NC_NOERR);
        ASSERT_EQ(nc_get_var_short(id, variable, library.data()), NC_NOERR);
        nc_close(id);
        EXPECT_EQ(library, fixture::PatternSamples(25, 500));
        ASSERT_EQ(nc_open(cut.c_str(), NC_NOWRITE, &id), NC_NOERR);
        std::vector<int16_t> past(500 * 25, 7);
        EXPECT_EQ(nc_get_var_short(id, variable, past.data()), NC_NOERR) << "the library reads past the end";
        nc_close(id);

        const Reading read = ReadRad(whole);
        ASSERT_TRUE(read.read) << read.error;
        EXPECT_EQ(read.samples, library);
        const Reading refused = ReadRad(cut);
        ASSERT_TRUE(refused.selected);
        EXPECT_FALSE(refused.read);
        EXPECT_EQ(refused.error, "the file does not hold the image's data");
    }
}

}  // namespace
