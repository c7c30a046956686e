// How fast the window's readout answers on a 21696 x 21696 full disk: the first reading after the
// file was let go (probe, open, scan angles, one chunk), pointer moves of a few pixels (the chunks
// kept), and jumps across the picture (a chunk inflated for each).
//
// Usage: readout_bench [FOLDER]
//   Writes the full disk into FOLDER (~/.cache/skyvane-bench/readout by default) unless a file of
//   the right size is there already: Rad chunked 226 x 226 and deflated at level 1 as the real
//   products, with a noisy disk, fill in space, and the fixed grid's x, y and projection.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netcdf.h>
#include <unistd.h>

#include "products/PixelReading.h"
#include "tests/support/NetCDFFixture.h"

namespace {

constexpr int Side = 21696;
const char* const Name = "OR_ABI-L1b-RadF-M3C13_G16_s20193002000275_e20193002010594_c20193002011049.nc";

bool HasFullDisk(const std::string& path) {
    int file = 0;
    if (nc_open(path.c_str(), NC_NOWRITE, &file) != NC_NOERR) return false;
    int dimension = 0, x = 0;
    std::size_t side = 0;
    const bool whole = nc_inq_dimid(file, "x", &dimension) == NC_NOERR &&
                       nc_inq_dimlen(file, dimension, &side) == NC_NOERR && nc_inq_varid(file, "x", &x) == NC_NOERR;
    nc_close(file);
    return whole && side == static_cast<std::size_t>(Side);
}

void WriteFullDisk(const std::string& path) {
    // 0.5 km pixels: 14 microradians apart, the disk touching the frame.
    fixture::NcFile file = fixture::GoesFileOnGrid(Side, Side, 1.4e-05, -0.151865, -1.4e-05, 0.151865);
    fixture::NcVariable& rad = file.Variable("Rad");
    rad.chunkSizes = {226, 226};
    file.Variable("DQF").chunkSizes = {226, 226};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const double centre = (Side - 1) / 2.0;
    for (int row = 0; row < Side; ++row)
        for (int column = 0; column < Side; ++column) {
            const double dx = (column - centre) / (Side / 2.0), dy = (row - centre) / (Side / 2.0);
            int16_t& sample = rad.samples[static_cast<std::size_t>(row) * Side + column];
            if (dx * dx + dy * dy >= 1.0) {
                sample = 4095;
                continue;
            }
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const double level = 2000 + 900 * std::sin(column / 700.0) * std::cos(row / 900.0);
            sample = static_cast<int16_t>(std::clamp(static_cast<int>(level) + static_cast<int>(state >> 54) - 512, 0, 4094));
        }
    file.Write(path + ".part");
    std::filesystem::rename(path + ".part", path);
}

// Drops the file's pages from the page cache, as after a long pause or on a first look at a file.
void Evict(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fdatasync(descriptor);
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close(descriptor);
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void Report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-52s n=%-5zu median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, times.size(),
                times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)], times.back());
}

}  // namespace

int main(int argc, char** argv) {
    const char* home = std::getenv("HOME");
    const std::string folder = argc > 1 ? argv[1] : std::string(home ? home : "/tmp") + "/.cache/skyvane-bench/readout";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + Name;
    if (!HasFullDisk(path)) {
        std::printf("writing %s ...\n", path.c_str());
        std::fflush(stdout);
        WriteFullDisk(path);
    }
    std::printf("%s: %.0f MB\n", path.c_str(), std::filesystem::file_size(path) / 1e6);

    TPixelReader reader({path, 12, false, Side, Side});
    TPixelReading reading;
    auto timed = [&](int column, int row) {
        const auto start = std::chrono::steady_clock::now();
        if (!reader.Read(column, row, reading)) {
            std::fprintf(stderr, "readout_bench: %s\n", reader.Error().c_str());
            std::exit(1);
        }
        return Milliseconds(std::chrono::steady_clock::now() - start);
    };

    std::vector<double> first;
    for (int repeat = 0; repeat < 10; ++repeat) {
        reader.Close();
        first.push_back(timed(10848 + repeat * 500, 10848 - repeat * 300));
    }
    Report("first reading after the file was closed", first);
    std::printf("  e.g. %s\n", ReadingText(reading).c_str());
    first.clear();
    for (int repeat = 0; repeat < 10; ++repeat) {
        reader.Close();
        Evict(path);
        first.push_back(timed(3000 + repeat * 1500, 18000 - repeat * 1200));
    }
    Report("the same with the file out of the page cache", first);

    // A pointer sweeping over the picture at 1:1: one to three pixels a move.
    std::vector<double> moves;
    int column = 9000, row = 9000;
    uint64_t state = 12345;
    for (int move = 0; move < 20000; ++move) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        column = std::clamp(column + static_cast<int>(state >> 62), 0, Side - 1);
        row = std::clamp(row + static_cast<int>((state >> 60) & 3) - 1, 0, Side - 1);
        moves.push_back(timed(column, row));
    }
    Report("pointer moves at 1:1 (1-3 pixels a move)", moves);

    // Zoomed out to 1:16 a move of one screen pixel crosses 16 picture pixels.
    moves.clear();
    for (int move = 0; move < 5000; ++move) {
        column = (column + 16) % Side;
        if (move % 100 == 99) row = (row + 16) % Side;
        moves.push_back(timed(column, row));
    }
    Report("pointer moves at 1:16 (16 pixels a move)", moves);

    // Jumps: every reading in a chunk not kept.
    std::vector<double> jumps;
    for (int jump = 0; jump < 500; ++jump) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        jumps.push_back(timed(static_cast<int>((state >> 33) % Side), static_cast<int>((state >> 13) % Side)));
    }
    Report("jumps to a pixel of a chunk not kept", jumps);
    return 0;
}
