// Writes the small seed files of the fuzz targets: BMP files of the kinds the loader reads and
// repairs, and NetCDF files of the layouts the reader knows, made with the test fixtures.
//
//   make_seeds BMP_FOLDER NETCDF_FOLDER
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "tests/support/BmpFixture.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

using fixture::NcFile;
using fixture::NcVariable;

// Two stray bytes after the rows: the load that fails is retried without them.
BmpFile WithTwoBytesOver(BmpFile file) {
    file.pixels.push_back(0);
    file.pixels.push_back(0);
    file.fileSize += 2;
    return file;
}

BmpFile Bmp1Bit(int width, int height) {
    BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = 1;
    file.colorTable = {FixtureColour(0), FixtureColour(1)};
    file.pixels.assign(static_cast<std::size_t>(StoredRowBytes(width, 1) * height), 0x96);
    file.pixelOffset = 14 + 40 + 8;
    file.sizeImage = static_cast<uint32_t>(file.pixels.size());
    file.fileSize = file.pixelOffset + file.sizeImage;
    return file;
}

BmpFile Bmp32Bit(int width, int height) {
    BmpFile file;
    file.width = width;
    file.height = -height;  // top-down
    file.bitCount = 32;
    file.pixels.assign(static_cast<std::size_t>(StoredRowBytes(width, 32) * height), 0x41);
    file.pixelOffset = 14 + 40;
    file.sizeImage = static_cast<uint32_t>(file.pixels.size());
    file.fileSize = file.pixelOffset + file.sizeImage;
    return file;
}

void WriteBmpSeeds(const std::string& folder) {
    BmpFile wrongImageSize = MakeBmp8(2080, 2, 0, 256);
    wrongImageSize.sizeImage = 0;
    const std::pair<const char*, BmpFile> seeds[] = {
        {"8bit.bmp", MakeBmp8(9, 5, 0, 256)},
        {"8bit-16-colours.bmp", MakeBmp8(7, 3, 16, 16)},
        {"8bit-200-colours-over-256.bmp", MakeBmp8(9, 5, 200, 256)},
        {"8bit-224-colours-over-256.bmp", MakeBmp8(3, 4, 224, 256)},
        {"8bit-2080-wide-image-size-0.bmp", wrongImageSize},
        {"8bit-two-bytes-over.bmp", WithTwoBytesOver(MakeBmp8(5, 2, 0, 256))},
        {"24bit.bmp", MakeBmp24(5, 3)},
        {"1bit.bmp", Bmp1Bit(13, 3)},
        {"32bit-top-down.bmp", Bmp32Bit(3, 2)},
    };
    for (const auto& [name, file] : seeds) WriteFileBytes(folder + "/" + name, file.Bytes());
}

void WriteNetCDFSeeds(const std::string& folder) {
    const std::pair<const char*, std::function<NcFile()>> seeds[] = {
        {"goes-one-chunk.nc", [] { return fixture::GoesFile(5, 3); }},
        {"goes-edge-chunks.nc",
         [] {
             NcFile file = fixture::GoesFile(7, 5);
             file.Variable("Rad").chunkSizes = {2, 3};
             return file;
         }},
        {"goes-unwritten-chunk.nc",
         [] {
             NcFile file = fixture::GoesFile(4, 4);
             file.Variable("Rad").chunkSizes = {2, 2};
             file.Variable("Rad").samples.clear();
             return file;
         }},
        {"goes-contiguous.nc",
         [] {
             NcFile file = fixture::GoesFile(6, 2);
             file.Variable("Rad").chunked = false;
             file.Variable("Rad").deflateLevel = 0;
             return file;
         }},
        {"goes-shuffle-fletcher32-big-endian.nc",
         [] {
             NcFile file = fixture::GoesFile(5, 4);
             NcVariable& rad = file.Variable("Rad");
             rad.shuffle = true;
             rad.fletcher32 = true;
             rad.endianness = NC_ENDIAN_BIG;
             return file;
         }},
        {"goes-classic.nc",
         [] {
             NcFile file = fixture::GoesFile(4, 3);
             file.netcdf4 = false;
             return file;
         }},
        {"plain-classic.nc", [] { return fixture::PlainFile(5, 3, "Rad"); }},
        {"plain-netcdf4.nc",
         [] {
             NcFile file = fixture::PlainFile(3, 5, "Rad");
             file.netcdf4 = true;
             return file;
         }},
    };
    for (const auto& [name, make] : seeds) make().Write(folder + "/" + name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BMP_FOLDER NETCDF_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        WriteBmpSeeds(argv[1]);
        WriteNetCDFSeeds(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
