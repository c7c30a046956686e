// Times SaveBitmapAsJPEG on full-disk-sized grey pictures at quality 99, the way the program
// saves them (8-bit bitmap, three-component YCbCr file), once through the library's raw-data road
// (grey rows as Y, constant chroma) and once through the row-by-row conversion to YCbCr. Both
// give the same bytes; the ratio says what the raw-data road saves. Timings include writing the
// file to disk (flushed with fsync) in a temporary folder.
//
// Usage: jpeg_bench [runs] [side...]   (defaults: 5 runs; sides 5424 and 21696)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "jpeg/JPEG_IO.h"
#include "platform/Graphics.h"
#include "ijl/IJLTesting.h"

namespace {

// Cloud-like grey levels: broad structure plus a little sensor noise, so that the encoder has as
// much to do as with a real scene.
void DrawScene(TBitmap& bitmap, int side) {
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(side, side);
    std::vector<double> across(side), down(side);
    for (int i = 0; i < side; ++i) {
        across[i] = std::cos(i / 230.0);
        down[i] = std::sin(i / 170.0);
    }
    uint32_t noise = 12345;
    for (int y = 0; y < side; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int level = 120 + static_cast<int>(90 * down[y] * across[x]) + static_cast<int>(noise >> 29);
            row[x] = static_cast<uint8_t>(std::clamp(level, 0, 255));
        }
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double TimeSave(TBitmap& bitmap, const std::string& file) {
    const auto start = std::chrono::steady_clock::now();
    SaveBitmapAsJPEG(bitmap, file, 99, "https://skyvane.example/", false);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> sides;
    for (int i = 2; i < argc; ++i) sides.push_back(std::atoi(argv[i]));
    if (sides.empty()) sides = {5424, 21696};

    std::string pattern = (std::filesystem::temp_directory_path() / "skyvane-jpeg-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string file = folder + "/picture.jpg";

    std::printf("SaveBitmapAsJPEG, 8-bit grey to YCbCr 2x2, quality 99, %d runs, medians\n", runs);
    for (int side : sides) {
        TBitmap bitmap;
        DrawScene(bitmap, side);
        std::vector<double> raw, rows;
        for (int run = 0; run < runs; ++run) {
            ijlTestingSetGreyPath(IjlGreyPath::RawData);
            raw.push_back(TimeSave(bitmap, file));
            ijlTestingSetGreyPath(IjlGreyPath::RowConversion);
            rows.push_back(TimeSave(bitmap, file));
        }
        ijlTestingSetGreyPath(IjlGreyPath::Fastest);
        const double fastest = TimeSave(bitmap, file);
        const double megapixels = static_cast<double>(side) * side / 1e6;
        const double rawMedian = Median(raw);
        const double rowsMedian = Median(rows);
        std::printf("%5d x %-5d  raw data %8.3f s (%6.1f MP/s)  row conversion %8.3f s (%6.1f MP/s)  "
                    "ratio %.2f  default road %.3f s  file %.1f MB\n",
                    side, side, rawMedian, megapixels / rawMedian, rowsMedian, megapixels / rowsMedian,
                    rowsMedian / rawMedian, fastest, std::filesystem::file_size(file) / 1e6);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
