// Times a whole conversion of a 21696 x 21696 full-disk red-band file, stage by stage, in-process:
// TNetCDF Open + SelectVariable, ReadData, BuildDisplayTable, FillDisplayBitmap into a TExtBitmap and
// SaveBitmapAsJPEG at quality 99, with the peak resident memory of the conversion. netCDF-C's own
// nc_get_var_short is timed once for the ratio against ReadData.
//
// The input is written once, laid out like the real products (six dimensions, short Rad(y, x)
// chunked 226 x 226, deflate level 1), holding a real daytime scan tiled over the Earth's disk with
// the fill value 4095 around it (bench/FullDiskScenes). An existing file in the folder is reused. A band-13 name for the same
// file (a hard link) is converted once as well: the file keeps the fixture's band-13 calibration, which
// the red band's stretch never reads.
//
// Usage: fulldisk_bench [--runs N] [--size N] [--keep] [folder]
//   Without a folder everything goes to a fresh folder under /tmp, removed at the end unless --keep.
//   With one, the input stays there (for the whole-program run) and only the JPEG is removed.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <netcdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/FullDiskScenes.h"
#include "road/DisplayTable.h"
#include "bitmap/BMPExtImage.h"
#include "jpeg/JPEG_IO.h"
#include "netcdf/NetCDFclass.h"
#include "system/Memory.h"
#include "tests/support/NetCDFFixture.h"

namespace {

const char* const RedName = "OR_ABI-L1b-RadF-M3C02_G16_bench.nc";
const char* const InfraredName = "OR_ABI-L1b-RadF-M3C13_G16_bench.nc";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ProcessorSecondsSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// A field of the process status in kB, 0 when missing.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return 0;
}

double Gigabytes(long kilobytes) { return kilobytes * 1024.0 / 1e9; }

// Writes the input in a child process, so that the memory the writer needs (the samples, twice over
// while the fixture copies them, and the library's chunk buffers) stays out of this process's peak.
bool WriteInput(const std::string& path, std::size_t side) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        try {
            fixture::NcFile file = fixture::GoesFile(side, side);
            file.Variable("Rad").samples = TiledScene(RedBandSource, side);
            file.Variable("Rad").chunkSizes = {226, 226};
            file.Variable("DQF").chunkSizes = {226, 226};
            for (fixture::NcVariable& variable : file.variables)
                if (variable.name == "goes_imager_projection")
                    variable.Set({"longitude_of_projection_origin", NC_DOUBLE, {-75.0}, {}});
            file.Write(path + ".part");
            std::filesystem::rename(path + ".part", path);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "writing %s: %s\n", path.c_str(), error.what());
            std::filesystem::remove(path + ".part");
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint64_t Checksum(const int16_t* samples, std::size_t count) {
    uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ static_cast<uint16_t>(samples[i])) * 1099511628211ull;
    return hash;
}

using Samples = TZeroedMemory<int16_t>;

// Reserved like the program's own buffer: the pages are first touched by the read.
Samples ReserveSamples(std::size_t count) {
    Samples memory = AllocateZeroed<int16_t>(count);
    if (memory == nullptr) {
        std::fprintf(stderr, "no memory for %zu samples\n", count);
        std::exit(1);
    }
    return memory;
}

struct Stages {
    double open = 0, read = 0, table = 0, bitmap = 0, fill = 0, jpeg = 0, total = 0;
};

struct Outcome {
    Stages times;
    uint64_t checksum = 0;
    long hwmAfter[6] = {};  // VmHWM after open, read, table, bitmap set-up, fill and save (kB)
    // Processor time of every thread of ReadData and of FillDisplayBitmap: above their wall time when
    // both cores did the work.
    double readProcessor = 0;
    double fillProcessor = 0;
    double blackShare = 0;  // share of black pixels in the picture
    double meanGrey = 0;    // mean grey level of the picture
};

// One conversion as the program runs it, with the time of each stage.
Outcome Convert(const std::string& input, const std::string& output) {
    Outcome outcome;
    const auto start = Clock::now();

    auto at = Clock::now();
    TNetCDF netcdf;
    if (!netcdf.Open(input) || !netcdf.SelectVariable("Rad")) {
        std::fprintf(stderr, "TNetCDF could not open %s\n", input.c_str());
        std::exit(1);
    }
    const int width = netcdf.Width();
    const int height = netcdf.Height();
    outcome.times.open = SecondsSince(at);
    outcome.hwmAfter[0] = StatusKilobytes("VmHWM");

    at = Clock::now();
    std::clock_t processor = std::clock();
    const std::size_t count = static_cast<std::size_t>(width) * height;
    Samples samples = ReserveSamples(count);
    if (!netcdf.ReadData(samples.get())) {
        std::fprintf(stderr, "ReadData failed on %s\n", input.c_str());
        std::exit(1);
    }
    outcome.times.read = SecondsSince(at);
    outcome.readProcessor = ProcessorSecondsSince(processor);
    outcome.hwmAfter[1] = StatusKilobytes("VmHWM");
    outcome.checksum = Checksum(samples.get(), count);

    at = Clock::now();
    auto table = std::make_unique<TDisplayTable>();
    BuildDisplayTable(netcdf.BandIndex(), samples.get(), width, height, netcdf.GreyTable().data(), *table);
    outcome.times.table = SecondsSince(at);
    outcome.hwmAfter[2] = StatusKilobytes("VmHWM");

    at = Clock::now();
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    ForceGreyPalette(bitmap);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    outcome.times.bitmap = SecondsSince(at);
    outcome.hwmAfter[3] = StatusKilobytes("VmHWM");

    at = Clock::now();
    processor = std::clock();
    FillDisplayBitmap(samples.get(), width, height, *table, bitmap);
    outcome.times.fill = SecondsSince(at);
    outcome.fillProcessor = ProcessorSecondsSince(processor);
    outcome.hwmAfter[4] = StatusKilobytes("VmHWM");
    samples.reset();

    at = Clock::now();
    SaveBitmapAsJPEG(bitmap, output, 99, "https://skyvane.example/", false);
    outcome.times.jpeg = SecondsSince(at);
    outcome.hwmAfter[5] = StatusKilobytes("VmHWM");
    outcome.times.total = SecondsSince(start);

    uint64_t black = 0, sum = 0;
    for (int row = 0; row < height; ++row) {
        const uint8_t* line = bitmap.ScanLine(row);
        for (int column = 0; column < width; ++column) {
            black += line[column] == 0;
            sum += line[column];
        }
    }
    outcome.blackShare = static_cast<double>(black) / count;
    outcome.meanGrey = static_cast<double>(sum) / count;
    return outcome;
}

void PrintStages(const char* label, const Stages& s) {
    std::printf("%s: Open+SelectVariable %.3f s | ReadData %.3f s | BuildDisplayTable %.3f s | bitmap set-up %.3f s"
                " | FillDisplayBitmap %.3f s | SaveBitmapAsJPEG q99 %.3f s | total %.3f s\n",
                label, s.open, s.read, s.table, s.bitmap, s.fill, s.jpeg, s.total);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::size_t side = 21696;
    bool keep = false;
    std::string given;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--size" && i + 1 < argc) side = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        else if (argument == "--keep") keep = true;
        else if (!argument.empty() && argument[0] != '-') given = argument;
        else {
            std::fprintf(stderr, "usage: fulldisk_bench [--runs N] [--size N] [--keep] [folder]\n");
            return 2;
        }
    }

    std::string folder = given;
    if (folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "skyvane-fulldisk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
    } else {
        std::filesystem::create_directories(folder);
    }
    const std::string input = folder + "/" + RedName;
    const std::string infrared = folder + "/" + InfraredName;
    const std::string output = folder + "/inprocess_bench.jpg";

    if (std::filesystem::exists(input)) {
        std::printf("input: reusing %s\n", input.c_str());
    } else {
        const auto start = Clock::now();
        if (!WriteInput(input, side)) {
            std::fprintf(stderr, "could not write %s\n", input.c_str());
            return 1;
        }
        std::printf("input: wrote %s in %.1f s\n", input.c_str(), SecondsSince(start));
    }
    std::printf("input: %zu x %zu short Rad, chunks 226 x 226, deflate 1: %.1f MB on disk\n", side, side,
                std::filesystem::file_size(input) / 1e6);
    std::fflush(stdout);

    int failures = 0;
    std::vector<Outcome> outcomes;
    for (int run = 0; run < runs; ++run) {
        outcomes.push_back(Convert(input, output));
        char label[32];
        std::snprintf(label, sizeof label, "run %d", run + 1);
        PrintStages(label, outcomes.back().times);
        std::printf("%s processor time of all threads: ReadData %.3f s, FillDisplayBitmap %.3f s\n", label,
                    outcomes.back().readProcessor, outcomes.back().fillProcessor);
        std::fflush(stdout);
        if (outcomes.back().checksum != outcomes.front().checksum) {
            std::printf("run %d read different samples\n", run + 1);
            ++failures;
        }
    }
    const long conversionPeak = StatusKilobytes("VmHWM");
    Stages median;
    auto each = [&](double Stages::*field) {
        std::vector<double> values;
        for (const Outcome& outcome : outcomes) values.push_back(outcome.times.*field);
        median.*field = Median(values);
    };
    for (double Stages::*field : {&Stages::open, &Stages::read, &Stages::table, &Stages::bitmap, &Stages::fill,
                                  &Stages::jpeg, &Stages::total})
        each(field);
    char label[48];
    std::snprintf(label, sizeof label, "median of %d", runs);
    PrintStages(label, median);
    const Outcome& first = outcomes.front();
    std::printf("VmHWM after each stage of run 1 (GB): open %.2f, read %.2f, table %.2f, bitmap %.2f, fill %.2f,"
                " save %.2f\n",
                Gigabytes(first.hwmAfter[0]), Gigabytes(first.hwmAfter[1]), Gigabytes(first.hwmAfter[2]),
                Gigabytes(first.hwmAfter[3]), Gigabytes(first.hwmAfter[4]), Gigabytes(first.hwmAfter[5]));
    const double sampleBytes = 2.0 * side * side / 1e9;
    const double bitmapBytes = 1.0 * side * side / 1e9;
    std::printf("peak resident memory (VmHWM) of the conversions: %.2f GB (samples %.2f GB + bitmap %.2f GB = %.2f GB)\n",
                Gigabytes(conversionPeak), sampleBytes, bitmapBytes, sampleBytes + bitmapBytes);
    std::printf("picture: %.1f %% black, mean grey %.1f; JPEG %.1f MB\n", 100.0 * first.blackShare, first.meanGrey,
                std::filesystem::file_size(output) / 1e6);
    std::fflush(stdout);

    // netCDF-C's own read of the same variable, once, into a fresh buffer like ReadData's.
    {
        const auto start = Clock::now();
        int file = 0;
        int rad = 0;
        Samples samples = ReserveSamples(side * side);
        if (nc_open(input.c_str(), NC_NOWRITE, &file) != NC_NOERR || nc_inq_varid(file, "Rad", &rad) != NC_NOERR ||
            nc_get_var_short(file, rad, samples.get()) != NC_NOERR) {
            std::fprintf(stderr, "nc_get_var_short failed on %s\n", input.c_str());
            return 1;
        }
        nc_close(file);
        const double library = SecondsSince(start);
        const bool same = Checksum(samples.get(), side * side) == first.checksum;
        std::printf("nc_get_var_short (open + read, once): %.3f s; ratio to ReadData median %.2f; samples identical: %s\n",
                    library, library / median.read, same ? "yes" : "NO");
        if (!same) ++failures;

        // The program reads into fresh memory, as the runs above do; this shows what first touching
        // those pages adds.
        const auto again = Clock::now();
        TNetCDF netcdf;
        if (!netcdf.Open(input) || !netcdf.SelectVariable("Rad") || !netcdf.ReadData(samples.get())) {
            std::fprintf(stderr, "ReadData failed on %s\n", input.c_str());
            return 1;
        }
        std::printf("ReadData (open + select + read, once) into memory already touched: %.3f s\n", SecondsSince(again));
    }

    // The same file under an infrared name: the grey table instead of the stretch.
    std::error_code linkError;
    std::filesystem::remove(infrared);
    std::filesystem::create_hard_link(input, infrared, linkError);
    if (linkError) {
        std::printf("band 13: no hard link (%s), skipped\n", linkError.message().c_str());
    } else {
        const Outcome outcome = Convert(infrared, output);
        PrintStages("band 13, once", outcome.times);
        std::printf("band 13 picture: %.1f %% black, mean grey %.1f\n", 100.0 * outcome.blackShare, outcome.meanGrey);
        std::filesystem::remove(infrared);
    }
    std::printf("peak resident memory (VmHWM) at the end: %.2f GB\n", Gigabytes(StatusKilobytes("VmHWM")));

    std::filesystem::remove(output);
    if (given.empty() && !keep) std::filesystem::remove_all(folder);
    else std::printf("left in place: %s\n", given.empty() ? folder.c_str() : input.c_str());
    return failures == 0 ? 0 : 1;
}
