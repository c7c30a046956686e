// The roads beyond the grey JPEG (true colour, enhancements, the animation, GeoTIFF, PNG, the values,
// the readout and the loop) against careless commands and hostile files, each made here: the files
// written with netCDF-C and HDF5, the commands run on the real converter.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include "convert/Animation.h"
#include "convert/ConvertOptions.h"
#include "products/PixelReading.h"
#include "sequence/LoopFrames.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrueColourScene.h"

namespace {

// AddressSanitizer reserves terabytes of address space as a sanitized program starts, so none runs
// under an address-space limit: those cases are for the plain build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKYVANE_ADDRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SKYVANE_ADDRESS_SANITIZED 1
#endif
#ifdef SKYVANE_ADDRESS_SANITIZED
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif

using jpegcheck::Quote;

struct TRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

TRun Shell(const std::string& command) {
    TRun run;
    FILE* pipe = ::popen(("( " + command + " ) 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Converter(const std::string& arguments) { return Quote(SKYVANE_CONVERT_BINARY) + " " + arguments; }

std::string Band13Name(int minute) {
    const std::string at = "2019300200" + std::to_string(minute);
    return "OR_ABI-L1b-RadM1-M6C13_G17_s" + at + "275_e" + at + "332_c" + at + "383.nc";
}

std::string Band2Name(int minute) {
    const std::string at = "2019300200" + std::to_string(minute);
    return "OR_ABI-L1b-RadM1-M6C02_G17_s" + at + "275_e" + at + "332_c" + at + "383.nc";
}

// Counts that differ across the picture, from `seed`.
std::vector<int16_t> Noise(int width, int height, int seed, int maximum = 4000) {
    std::vector<int16_t> counts(static_cast<size_t>(width) * height);
    for (size_t at = 0; at < counts.size(); ++at)
        counts[at] = static_cast<int16_t>((at * 7919 + seed * 104729 + (at * at) % 997) % static_cast<size_t>(maximum));
    return counts;
}

// Band 13's Planck coefficients as GOES-17 files give them, which the fixture writer leaves out.
void AddPlanck(const std::string& path) {
    const struct {
        const char* name;
        float value;
    } coefficients[] = {{"planck_fk1", 10736.4f}, {"planck_fk2", 1389.86f}, {"planck_bc1", 0.13445f}, {"planck_bc2", 0.99955f}};
    int file = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &file), NC_NOERR);
    ASSERT_EQ(nc_redef(file), NC_NOERR);
    int ids[4];
    for (int at = 0; at < 4; ++at) ASSERT_EQ(nc_def_var(file, coefficients[at].name, NC_FLOAT, 0, nullptr, &ids[at]), NC_NOERR);
    ASSERT_EQ(nc_enddef(file), NC_NOERR);
    for (int at = 0; at < 4; ++at) ASSERT_EQ(nc_put_var_float(file, ids[at], &coefficients[at].value), NC_NOERR);
    ASSERT_EQ(nc_close(file), NC_NOERR);
}

// `deflate` false: Rad stored whole, so that every file of one size has one length.
void WriteGoes(const std::string& path, int width, int height, int seed, int maximum = 4000, bool deflate = true) {
    fixture::NcFile file = fixture::GoesFileOnGrid(width, height, 56e-6, -0.05, -56e-6, 0.09);
    file.Variable("Rad").samples = Noise(width, height, seed, maximum);
    if (!deflate) {
        file.Variable("Rad").chunked = false;
        file.Variable("Rad").deflateLevel = 0;
    }
    file.Write(path);
    AddPlanck(path);
}

bool HardLink(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()) == 0; }

// ---------------------------------------------------------------------------------------------
// An output that is one of the inputs, under any name, is refused by every writer.

TEST(UntrustedRoads, NoWriterReplacesAnInputWhateverNameItHas) {
    struct TCase {
        const char* what;
        // Writes the inputs into the folder, makes the output's name lead to one of them, and
        // gives the command and the input that must survive.
        std::function<void(const TempDir&, std::string& command, std::string& kept)> make;
        int status;
        const char* said;  // in the refusal
    };
    const std::vector<TCase> cases = {
        {"--animate with the output's name forgotten",
         [](const TempDir& dir, std::string& command, std::string& kept) {
             kept = dir.File(Band13Name(0));
             WriteGoes(kept, 40, 30, 1);
             WriteGoes(dir.File(Band13Name(1)), 40, 30, 2);
             command = Converter("--animate " + Quote(kept) + " " + Quote(dir.File(Band13Name(1))));
         },
         2, "is not an MP4 animation and is never replaced"},
        {"--animate into another name of an input",
         [](const TempDir& dir, std::string& command, std::string& kept) {
             kept = dir.File(Band13Name(1));
             WriteGoes(dir.File(Band13Name(0)), 40, 30, 1);
             WriteGoes(kept, 40, 30, 2);
             HardLink(kept, dir.File("loop.mp4"));
             command = Converter("--animate " + Quote(dir.File("loop.mp4")) + " " + Quote(dir.File(Band13Name(0))) +
                                 " " + Quote(kept));
         },
         2, "would replace the input"},
        {"--enhance into another name of an input",
         [](const TempDir& dir, std::string& command, std::string& kept) {
             const std::string input = dir.File(Band13Name(0));
             WriteGoes(input, 40, 30, 1);
             kept = input;
             const std::string output = input.substr(0, input.size() - 3) + "_DvorakBD.jpg";
             HardLink(input, output);
             command = Converter("--enhance bd " + Quote(input));
         },
         1, "would replace the input"},
        {"--true-colour into another name of its band 1",
         [](const TempDir& dir, std::string& command, std::string& kept) {
             const std::vector<std::string> bands = truecolour::WriteScene(dir);
             // The name it writes, learnt from a run into a folder of its own.
             const TempDir scratch;
             Shell(Converter("--true-colour -o " + Quote(scratch.Path()) + " " + Quote(bands[0]) + " " +
                             Quote(bands[1]) + " " + Quote(bands[2])));
             const std::set<std::string> written = FileNamesIn(scratch.Path());
             ASSERT_EQ(written.size(), 1u);
             kept = bands[0];
             HardLink(kept, dir.File(*written.begin()));
             command = Converter("--true-colour " + Quote(bands[0]) + " " + Quote(bands[1]) + " " + Quote(bands[2]));
         },
         1, "would replace the input"},
        {"--format geotiff into another name of the input",
         [](const TempDir& dir, std::string& command, std::string& kept) {
             kept = dir.File(Band13Name(0));
             WriteGoes(kept, 40, 30, 1);
             HardLink(kept, kept.substr(0, kept.size() - 3) + ".tif");
             command = Converter("--format geotiff " + Quote(kept));
         },
         1, "would replace the input"},
        {"--format png into another name of the input",
         [](const TempDir& dir, std::string& command, std::string& kept) {
             kept = dir.File(Band13Name(0));
             WriteGoes(kept, 40, 30, 1);
             HardLink(kept, kept.substr(0, kept.size() - 3) + ".png");
             command = Converter("--format png " + Quote(kept));
         },
         1, "would replace the input"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.what);
        const TempDir dir;
        std::string command, kept;
        test.make(dir, command, kept);
        ASSERT_FALSE(command.empty());
        const std::string before = ReadFileBytes(kept);
        const TRun run = Shell(command);
        EXPECT_EQ(run.status, test.status) << run.output;
        EXPECT_EQ(ReadFileBytes(kept), before) << "the input was replaced: " << run.output;
        EXPECT_NE(run.output.find(kept), std::string::npos) << "the refusal names the file: " << run.output;
        EXPECT_NE(run.output.find(test.said), std::string::npos) << run.output;
        // netCDF-C still reads the input as it did.
        int id = 0;
        EXPECT_EQ(nc_open(kept.c_str(), NC_NOWRITE, &id), NC_NOERR);
        nc_close(id);
    }
}

// ---------------------------------------------------------------------------------------------
// A short last chunk in a coordinate variable.

// Rewrites the last chunk of the one-dimensional chunked variable `name` with `bytes`, through HDF5.
void RewriteLastChunk(const std::string& path, const std::string& name, const std::vector<unsigned char>& bytes) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t dataset = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
    ASSERT_GE(dataset, 0);
    const hid_t space = H5Dget_space(dataset);
    const hid_t creation = H5Dget_create_plist(dataset);
    hsize_t extent = 0, chunk = 0;
    H5Sget_simple_extent_dims(space, &extent, nullptr);
    ASSERT_EQ(H5Pget_chunk(creation, 1, &chunk), 1);
    const hsize_t origin = (extent - 1) / chunk * chunk;
    // A chunk of another size first, so that HDF5 writes a new index entry for the real one.
    const std::vector<unsigned char> other(bytes.size() + 1);
    ASSERT_GE(H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, &origin, other.size(), other.data()), 0);
    ASSERT_GE(H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, &origin, bytes.size(), bytes.data()), 0);
    H5Pclose(creation);
    H5Sclose(space);
    H5Dclose(dataset);
    H5Fclose(file);
}

void ChunkX(fixture::NcFile& file, bool shuffle) {
    fixture::NcVariable& x = file.Variable("x");
    x.chunked = true;
    x.chunkSizes = {25};
    x.deflateLevel = 1;
    x.shuffle = shuffle;
}

// 25 shorts take 50 bytes; this stream holds 6.
std::vector<unsigned char> ShortChunk() { return hostile::Zlib(std::vector<unsigned char>(6, 0x11)); }

TEST(UntrustedRoads, AShortChunkInXIsRefusedByEveryRoadThatReadsIt) {
    for (const bool shuffle : {true, false}) {
        SCOPED_TRACE(shuffle ? "shuffle and deflate" : "deflate only");
        const TempDir dir;
        const std::string path = dir.File(Band13Name(0));
        fixture::NcFile file = fixture::GoesFileOnGrid(60, 40, 56e-6, -0.05, -56e-6, 0.09);
        file.Variable("Rad").samples = Noise(60, 40, 3);
        ChunkX(file, shuffle);
        file.Write(path);
        RewriteLastChunk(path, "x", ShortChunk());

        for (const std::string& arguments :
             {"--format geotiff " + Quote(path), "--value-at 8.0,-80.0 " + Quote(path)}) {
            SCOPED_TRACE(arguments);
            const TRun run = Shell(Converter(arguments));
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find("\"x\""), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("damaged"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
        }
        EXPECT_FALSE(FileExists(path.substr(0, path.size() - 3) + ".tif"));

        // The readout, in this process.
        TPixelReader reader({path, -1, false, 60, 40});
        TPixelReading reading;
        EXPECT_FALSE(reader.Read(10, 10, reading));
        EXPECT_NE(reader.Error().find("\"x\""), std::string::npos) << reader.Error();

        // True colour, whose band 1 has the short chunk.
        const TempDir scene;
        truecolour::Scene damaged;
        damaged.change = [&](int band, fixture::NcFile& bandFile) {
            if (band == 1) ChunkX(bandFile, shuffle);
        };
        const std::vector<std::string> bands = truecolour::WriteScene(scene, damaged);
        RewriteLastChunk(bands[0], "x", ShortChunk());
        const TRun colour =
            Shell(Converter("--true-colour " + Quote(bands[0]) + " " + Quote(bands[1]) + " " + Quote(bands[2])));
        EXPECT_EQ(colour.status, 1) << colour.output;
        EXPECT_NE(colour.output.find("\"x\""), std::string::npos) << colour.output;
        EXPECT_EQ(colour.output.find("Sanitizer"), std::string::npos) << colour.output;
        EXPECT_EQ(FileNamesIn(scene.Path()).size(), 3u) << "no picture beside the bands";
    }
}

// ---------------------------------------------------------------------------------------------
// The loop's frames reckoned by their own headers.

void WriteConstant(const std::string& path, int width, int height) {
    fixture::NcFile file = fixture::GoesFile(width, height);
    file.Variable("Rad").samples.assign(static_cast<size_t>(width) * height, 1234);
    file.Write(path);
}

TEST(UntrustedRoads, TheLoopTakesOnlyFramesOfItsOwnSizeAndReckonsEachByItsHeader) {
    const TempDir dir;
    // Three earlier frames of 4000 x 4000 beside the open file of 500 x 500.
    std::vector<std::string> files;
    for (int minute = 0; minute < 3; ++minute) {
        files.push_back(dir.File(Band13Name(minute)));
        WriteConstant(files.back(), 4000, 4000);
    }
    files.push_back(dir.File(Band13Name(3)));
    WriteConstant(files.back(), 500, 500);

    const std::vector<std::string> admitted = LoopFilesWithinBudget(files, 500, 500, false);
    EXPECT_EQ(admitted, std::vector<std::string>{files.back()});

    // Made anyway, a frame of another size holds no picture: its size is told before it is made.
    TLoopFrames loop(files, false, 500, 500);
    loop.Start(2);
    for (int wait = 0; wait < 600 && !loop.AllMade(); ++wait) ::usleep(50000);
    ASSERT_TRUE(loop.AllMade());
    loop.Stop();
    for (int index = 0; index < 3; ++index) {
        const TLoopFrame* frame = loop.Frame(index);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->Greys.empty());
        EXPECT_EQ(frame->Error, "4000 x 4000, not the loop's size");
    }
    ASSERT_NE(loop.Frame(3), nullptr);
    EXPECT_EQ(loop.Frame(3)->Greys.size(), 500u * 500u);
}

// 4,000 frames of 500 x 500 take 1 GB: the budget holds the newest that fit, by each one's size.
TEST(UntrustedRoads, TheLoopBudgetCountsEachFramesOwnSize) {
    const TempDir dir;
    std::vector<std::string> files;
    for (int minute = 0; minute < 4; ++minute) {
        files.push_back(dir.File(Band13Name(minute)));
        WriteConstant(files.back(), minute == 1 ? 300 : 500, 500);
    }
    // A budget of two 500 x 500 frames: the newest two of that size, the 300-wide one passed over.
    const std::vector<std::string> admitted = LoopFilesWithinBudget(files, 500, 500, false, 2 * 500 * 500);
    EXPECT_EQ(admitted, (std::vector<std::string>{files[2], files[3]}));
}

// ---------------------------------------------------------------------------------------------
// Two inputs of one bare name into one folder.

TEST(UntrustedRoads, AnEnhancementNeverWritesOneOutputTwice) {
    const TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("a").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.File("b").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0777), 0);
    const std::string first = dir.File("a/" + Band13Name(0)), second = dir.File("b/" + Band13Name(0));
    WriteGoes(first, 40, 30, 1);
    WriteGoes(second, 40, 30, 9);
    const TRun run = Shell(Converter("--enhance bd -o " + Quote(dir.File("out")) + " " + Quote(first) + " " +
                                     Quote(second)));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("[2/2] " + second + ": its JPEG would replace the one just written from " + first),
              std::string::npos)
        << run.output;
    const std::string output = dir.File("out/" + Band13Name(0).substr(0, Band13Name(0).size() - 3) + "_DvorakBD.jpg");
    ASSERT_TRUE(FileExists(output));
    // The JPEG is the first input's: the same as that input converted on its own.
    const TempDir alone;
    ASSERT_EQ(Shell(Converter("--enhance bd -o " + Quote(alone.Path()) + " " + Quote(first))).status, 0);
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(alone.File(output.substr(output.rfind('/') + 1))));
}

// ---------------------------------------------------------------------------------------------
// A frame replaced between the animation's two passes.

TEST(UntrustedRoads, AFrameReplacedBetweenTheAnimationsPassesIsRefused) {
    const TempDir dir;
    // Visible frames, whose shared stretch comes from the first pass.
    std::vector<std::string> files;
    for (int minute = 0; minute < 3; ++minute) {
        files.push_back(dir.File(Band2Name(minute)));
        WriteGoes(files.back(), 40, 30, minute + 1, 4000, false);
    }
    // The same size, counts a tenth as bright at most.
    const std::string other = dir.File("other.nc");
    WriteGoes(other, 40, 30, 7, 400, false);
    ASSERT_EQ(ReadFileBytes(other).size(), ReadFileBytes(files[1]).size()) << "the replacement must be the same size";
    TConvertOptions options;
    options.Inputs = files;
    options.AnimationOutput = dir.File("loop.mp4");
    options.Quiet = true;
    ::testing::internal::CaptureStderr();
    const int failed = WriteAnimation(options, [&] { std::rename(other.c_str(), files[1].c_str()); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 1) << said;
    EXPECT_NE(said.find(files[1] + ": the file changed while the animation was made"), std::string::npos) << said;
    EXPECT_FALSE(FileExists(options.AnimationOutput));
}

// ---------------------------------------------------------------------------------------------
// --stretch-maximum for every grey format.

jpegcheck::Picture ReadGrey(const std::string& path) {
    const TempDir scratch;
    const std::string pgm = scratch.File("grey.pgm");
    // GDAL reads the GeoTIFF and the PNG alike, our writers apart.
    EXPECT_EQ(Shell("gdal_translate -q -b 1 -of PNM " + Quote(path) + " " + Quote(pgm)).status, 0);
    return jpegcheck::ParsePnm(ReadFileBytes(pgm));
}

TEST(UntrustedRoads, TheStretchMaximumHoldsForEveryGreyFormat) {
    const TempDir dir;
    const std::string path = dir.File(Band2Name(0));
    WriteGoes(path, 64, 48, 5);
    ASSERT_EQ(Shell(Converter("--stretch-maximum 1500 " + Quote(path))).status, 0);
    const jpegcheck::Picture jpeg = jpegcheck::Decode(path.substr(0, path.size() - 3) + ".jpg");
    for (const std::string& format : {"png", "geotiff"}) {
        SCOPED_TRACE(format);
        const std::string output = path.substr(0, path.size() - 3) + (format == "png" ? ".png" : ".tif");
        ASSERT_EQ(Shell(Converter("--format " + format + " " + Quote(path))).status, 0);
        const jpegcheck::Picture own = ReadGrey(output);
        const TRun stretched = Shell(Converter("--format " + format + " --stretch-maximum 1500 " + Quote(path)));
        ASSERT_EQ(stretched.status, 0) << stretched.output;
        const jpegcheck::Picture common = ReadGrey(output);
        ASSERT_EQ(common.width, jpeg.width);
        ASSERT_EQ(common.height, jpeg.height);
        EXPECT_NE(common.pixels, own.pixels) << "the option changed nothing";
        // The JPEG of the same stretch, within what its coding loses (its first channel: the decoder
        // may give the grey JPEG as three equal ones).
        double difference = 0, fromOwn = 0;
        for (int row = 0; row < common.height; ++row)
            for (int column = 0; column < common.width; ++column) {
                difference += std::abs(common.At(column, row) - jpeg.At(column, row));
                fromOwn += std::abs(own.At(column, row) - jpeg.At(column, row));
            }
        EXPECT_LT(difference / common.pixels.size(), 2.0);
        EXPECT_GT(fromOwn / own.pixels.size(), 10.0) << "the file's own stretch is far from the common one";
    }
}

// ---------------------------------------------------------------------------------------------
// Causes in our own words.

TEST(UntrustedRoads, AnInheritedMemoryLimitBelowTheProbesWishStillConverts) {
    if (AddressSanitized) GTEST_SKIP() << "a sanitized program cannot start under ulimit -v";
    const TempDir dir;
    const std::string path = dir.File(Band13Name(0));
    WriteGoes(path, 40, 30, 1);
    const TRun run = Shell("ulimit -v 1100000; " + Converter(Quote(path)));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("would not run"), std::string::npos) << run.output;
    EXPECT_TRUE(FileExists(path.substr(0, path.size() - 3) + ".jpg"));
}

TEST(UntrustedRoads, ValuesUnderAMemoryLimitFailWithOurCause) {
    if (AddressSanitized) GTEST_SKIP() << "a sanitized program cannot start under ulimit -v";
    const TempDir dir;
    const std::string path = dir.File(Band13Name(0));
    // 12000 x 12000 constant counts: a few hundred kilobytes deflated, 288 MB of shorts and 576 MB
    // of floats.
    fixture::NcFile file = fixture::GoesFileOnGrid(12000, 12000, 1e-6, -0.006, -1e-6, 0.006);
    file.Variable("Rad").samples.assign(size_t{12000} * 12000, 1200);
    file.Write(path);
    const TRun run = Shell("ulimit -v 1100000; " + Converter("--format geotiff --values " + Quote(path)));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.find("bad_alloc"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("memory"), std::string::npos) << run.output;
    EXPECT_FALSE(FileExists(path.substr(0, path.size() - 3) + ".tif"));
}

TEST(UntrustedRoads, ATrueColourTooWideForJpegFailsWithTheGreyRoadsCause) {
    if (AddressSanitized) GTEST_SKIP() << "a sanitized program cannot start under ulimit -v";
    const TempDir dir;
    // 70,000 columns of one count at 1 km, 140,000 at band 2's 0.5 km: a few kilobytes each.
    constexpr int Columns = 70000;
    truecolour::Scene wide;
    wide.constant = true;
    wide.change = [&](int band, fixture::NcFile& file) {
        const int scale = band == 2 ? 2 : 1;
        for (auto& [name, length] : file.dimensions)
            if (name == "x") length = static_cast<size_t>(Columns) * scale;
        fixture::NcVariable& rad = file.Variable("Rad");
        rad.samples.assign(static_cast<size_t>(Columns) * scale * truecolour::Rows * scale, 300);
        rad.chunkSizes = {static_cast<size_t>(truecolour::Rows * scale), 1000};
        // Scan angles across the disk: x as float radians.
        fixture::NcVariable& x = file.Variable("x");
        x.samples.clear();
        x.type = NC_FLOAT;
        x.attributes.clear();
    };
    const std::vector<std::string> bands = truecolour::WriteScene(dir, wide);
    for (int at = 0; at < 3; ++at) {
        const int scale = at == 1 ? 2 : 1;
        const int count = Columns * scale;
        std::vector<float> angles(static_cast<size_t>(count));
        for (int column = 0; column < count; ++column) angles[column] = static_cast<float>(-0.15 + 0.3 * column / count);
        int id = 0, variable = 0;
        ASSERT_EQ(nc_open(bands[at].c_str(), NC_WRITE, &id), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(id, "x", &variable), NC_NOERR);
        ASSERT_EQ(nc_put_var_float(id, variable, angles.data()), NC_NOERR);
        nc_close(id);
    }
    const TRun run = Shell("ulimit -v 4000000; " + Converter("--true-colour " + Quote(bands[0]) + " " +
                                                             Quote(bands[1]) + " " + Quote(bands[2])));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the picture is too wide for JPEG: 70000 pixels across, 65500 at most"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(FileNamesIn(dir.Path()).size(), 3u);
}

// A disk that fills halfway through the file: only our cause is said, nothing of libtiff's or
// libpng's own.
TEST(UntrustedRoads, AFullDiskIsToldInOurWordsAlone) {
    const TempDir dir;
    const std::string path = dir.File(Band13Name(0));
    WriteGoes(path, 600, 500, 4);
    for (const std::string& format : {"png", "geotiff"}) {
        SCOPED_TRACE(format);
        const TRun run = Shell("trap '' XFSZ; ulimit -f 40; " + Converter("--format " + format + " " + Quote(path)));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(path), std::string::npos) << run.output;
        // One line: the file and its cause.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_EQ(run.output.find("TIFF"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("libpng"), std::string::npos) << run.output;
    }
}

}  // namespace
