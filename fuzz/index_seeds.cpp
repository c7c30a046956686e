// Writes the seeds of the chunk index target from real files: for every chunked dataset of each
// file, its object header's address, the file's size, and the shortest start of the file from which
// our reader gives the same table (the rest reading as zeros): the headers and the index, without
// most of the chunks.
//
//   index_seeds OUTPUT_FOLDER FILE...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <hdf5.h>

#include "fuzz/ChunkIndexBytes.h"
#include "netcdf/ChunkIndex.h"

namespace {

std::vector<unsigned char> Input(const std::vector<unsigned char>& file, uint64_t address, std::size_t prefix) {
    std::vector<unsigned char> input(TIndexInput::HeaderBytes);
    const uint64_t size = file.size();
    for (int byte = 0; byte < 8; ++byte) {
        input[byte] = static_cast<unsigned char>(address >> (8 * byte));
        input[8 + byte] = static_cast<unsigned char>(size >> (8 * byte));
    }
    input.insert(input.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(prefix));
    return input;
}

bool SameTable(const TChunkTable& left, const TChunkTable& right) {
    if (left.chunks.size() != right.chunks.size() || left.filters.size() != right.filters.size()) return false;
    for (std::size_t at = 0; at < left.chunks.size(); ++at)
        if (left.chunks[at].address != right.chunks[at].address || left.chunks[at].size != right.chunks[at].size ||
            left.chunks[at].filterMask != right.chunks[at].filterMask)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: index_seeds OUTPUT_FOLDER FILE...\n");
        return 2;
    }
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    int written = 0;
    for (int argument = 2; argument < argc; ++argument) {
        std::ifstream stream(argv[argument], std::ios::binary);
        const std::vector<unsigned char> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        const hid_t handle = H5Fopen(argv[argument], H5F_ACC_RDONLY, H5P_DEFAULT);
        if (handle < 0) continue;
        std::vector<uint64_t> addresses;
        auto each = [](hid_t, const char*, const H5O_info_t* info, void* data) -> herr_t {
            if (info->type == H5O_TYPE_DATASET) static_cast<std::vector<uint64_t>*>(data)->push_back(info->addr);
            return 0;
        };
        H5Ovisit2(handle, H5_INDEX_NAME, H5_ITER_NATIVE, each, &addresses, H5O_INFO_BASIC);
        H5Fclose(handle);
        for (const uint64_t address : addresses) {
            const std::vector<unsigned char> whole = Input(file, address, file.size());
            TChunkTable expected;
            if (ReadChunkIndex(TIndexInput(whole.data(), whole.size()), address, expected, false).read !=
                    TIndexRead::Read ||
                expected.chunks.empty())
                continue;
            // The shortest start, in steps of 512 bytes, that gives the same table.
            std::size_t low = 0;
            std::size_t high = (file.size() + 511) / 512;
            while (low < high) {
                const std::size_t middle = (low + high) / 2;
                const std::vector<unsigned char> input = Input(file, address, std::min(file.size(), middle * 512));
                TChunkTable table;
                if (ReadChunkIndex(TIndexInput(input.data(), input.size()), address, table, false).read ==
                        TIndexRead::Read &&
                    SameTable(table, expected))
                    high = middle;
                else
                    low = middle + 1;
            }
            const std::vector<unsigned char> seed = Input(file, address, std::min(file.size(), low * 512));
            const std::string name = std::string(argv[1]) + "/index-" + std::to_string(written++);
            std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()),
                                                        static_cast<std::streamsize>(seed.size()));
        }
    }
    std::printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}
