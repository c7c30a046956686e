#include "tests/support/DamagedFiles.h"

#include <cstdint>
#include <stdexcept>

#include <hdf5.h>

#include "tests/support/TempDir.h"

namespace damaged {

namespace {

// Classic headers are big-endian.
std::string BigEndian(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

const std::string Magic("CDF\x01", 4);
const std::string Absent(8, '\0');  // an empty list
constexpr uint32_t DimensionTag = 10;
constexpr uint32_t VariableTag = 11;
constexpr uint32_t AttributeTag = 12;
constexpr uint32_t ShortType = 3;
constexpr uint32_t DoubleType = 6;

}  // namespace

std::string RealBand7Path() {
    return std::string(SKYVANE_TEST_DATA) +
           "/OR_ABI-L1b-RadC-M6C07_G16_s20200040316182_e20200040318566_c20200040319022.nc";
}

void WriteFlippedRealFile(const std::string& path, std::size_t offset) {
    std::string bytes = ReadFileBytes(RealBand7Path());
    bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0xFF);
    WriteFileBytes(path, bytes);
}

void WriteClassicWithDimensions(const std::string& path, unsigned count) {
    // numrecs, the dimension list with the first of its entries (name "x", length 5), then nothing.
    WriteFileBytes(path, Magic + BigEndian(0) + BigEndian(DimensionTag) + BigEndian(count) + BigEndian(1) +
                             std::string("x\0\0\0", 4) + BigEndian(5) + Absent);
}

void WriteClassicWithVariables(const std::string& path, unsigned count) {
    // No dimensions, no global attributes, then the variable list with the start of one scalar.
    WriteFileBytes(path, Magic + BigEndian(0) + Absent + Absent + BigEndian(VariableTag) + BigEndian(count) +
                             BigEndian(1) + std::string("v\0\0\0", 4) + BigEndian(0) + Absent +
                             BigEndian(ShortType) + BigEndian(4) + BigEndian(100));
}

void WriteClassicWithHugeAttribute(const std::string& path) {
    std::string header = Magic + BigEndian(0) + Absent + BigEndian(AttributeTag) + BigEndian(1) + BigEndian(4) +
                         "hist" + BigEndian(DoubleType) + BigEndian(825000000);
    header.resize(697, '\0');
    WriteFileBytes(path, header);
}

void DamageRadChunk(const std::string& path, unsigned long long row, unsigned long long column) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dataset = file >= 0 ? H5Dopen2(file, "Rad", H5P_DEFAULT) : -1;
    const hid_t creation = dataset >= 0 ? H5Dget_create_plist(dataset) : -1;
    hsize_t chunk[2] = {0, 0};
    unsigned mask = 0;
    haddr_t address = 0;
    hsize_t size = 0;
    bool found = creation >= 0 && H5Pget_chunk(creation, 2, chunk) == 2;
    if (found) {
        const hsize_t offset[2] = {row * chunk[0], column * chunk[1]};
        found = H5Dget_chunk_info_by_coord(dataset, offset, &mask, &address, &size) >= 0 && size > 0;
    }
    if (creation >= 0) H5Pclose(creation);
    if (dataset >= 0) H5Dclose(dataset);
    if (file >= 0) H5Fclose(file);
    if (!found) throw std::runtime_error("no such chunk of Rad in " + path);

    std::string bytes = ReadFileBytes(path);
    if (address + size > bytes.size()) throw std::runtime_error("the chunk lies beyond the end of " + path);
    for (hsize_t at = 0; at < size; ++at) bytes[address + at] = static_cast<char>(0xA5 ^ at);
    WriteFileBytes(path, bytes);
}

void LoopRadChunkIndex(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    // A version-1 B-tree node: "TREE", node type (1: chunks), level, entries used, two sibling
    // addresses, then keys and child addresses in turn. A 2-dimensional chunk's key is its size,
    // its filter mask and three 8-byte offsets.
    constexpr std::size_t KeyBytes = 4 + 4 + 3 * 8;
    for (std::size_t at = bytes.find("TREE"); at != std::string::npos; at = bytes.find("TREE", at + 1)) {
        if (at + 24 + KeyBytes + 8 > bytes.size() || bytes[at + 4] != 1 || bytes[at + 5] == 0) continue;
        const std::size_t child = at + 24 + KeyBytes;
        for (std::size_t byte = 0; byte < 8; ++byte) bytes[child + byte] = static_cast<char>((at >> (8 * byte)) & 0xFF);
        WriteFileBytes(path, bytes);
        return;
    }
    throw std::runtime_error("no inner node of a chunk index in " + path);
}

}  // namespace damaged
