// Runs the built program on a copy of the bundled sample and checks the JPEG it writes beside it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "netcdf/NetCDFclass.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/TempDir.h"

namespace {

const char* const SampleName = "OR_ABI-L1b-RadF-M3C13_G17_s20193002000275_e20193002000344_c20193002000386";

// The program started on one file, ended when the object goes away. With a folder it starts
// there, so that the argument may be a bare name.
class Program {
public:
    explicit Program(const std::string& input, const std::string& folder = "")
        : Program(std::vector<std::string>{input}, folder) {}
    explicit Program(std::vector<std::string> arguments, const std::string& folder = "") {
        std::vector<char*> argv{const_cast<char*>(SKYVANE_BINARY)};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execv(SKYVANE_BINARY, argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return pid_ > 0; }
    // True while the program runs.
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// Waits up to a minute for the program to write `path`, failing if it ends first.
void AwaitFile(const Program& program, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FileExists(path) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(program.Running()) << "the program ended before writing " << path;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(FileExists(path));
}

std::string SampleBytes() { return ReadFileBytes(std::string(SKYVANE_SAMPLES) + "/" + SampleName + ".nc"); }

}  // namespace

TEST(EndToEnd, TheSampleBecomesAJpegOfItsInfraredGreyLevels) {
    TempDir folder;
    const std::string input = folder.File(std::string(SampleName) + ".nc");
    const std::string output = folder.File(std::string(SampleName) + ".jpg");
    WriteFileBytes(input, SampleBytes());

    // What the picture must show: the grey of each count through the file's infrared table.
    TNetCDF netcdf;
    ASSERT_TRUE(netcdf.Open(input));
    ASSERT_TRUE(netcdf.SelectVariable("Rad"));
    ASSERT_EQ(netcdf.Width(), 500);
    ASSERT_EQ(netcdf.Height(), 500);
    ASSERT_EQ(netcdf.BandIndex(), 12);
    std::vector<int16_t> samples(500 * 500);
    ASSERT_TRUE(netcdf.ReadData(samples.data()));
    std::vector<int> expected(samples.size());
    std::set<int> levels;
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto count = static_cast<uint16_t>(samples[i]);
        expected[i] = count < TNetCDF::TableSize ? netcdf.GreyTable()[count] : 0;
        levels.insert(expected[i]);
    }
    ASSERT_GT(levels.size(), 50u) << "the sample shows a real range of temperatures";

    Program program(input);
    ASSERT_TRUE(program.Started());
    ASSERT_NO_FATAL_FAILURE(AwaitFile(program, output));
    EXPECT_TRUE(program.Running()) << "the window stays open after the conversion";

    jpegcheck::Picture jpeg;
    ASSERT_NO_THROW(jpeg = jpegcheck::Decode(output));
    EXPECT_EQ(jpeg.width, 500);
    EXPECT_EQ(jpeg.height, 500);
    EXPECT_EQ(jpegcheck::ReadFrame(output).components, 3);
    ASSERT_EQ(jpeg.channels, 3);
    EXPECT_EQ(jpegcheck::CommentMarkers(ReadFileBytes(output)),
              std::vector<std::string>{"https://skyvane.example/"});
    ASSERT_EQ(jpeg.pixels.size(), expected.size() * 3);

    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        for (int channel = 0; channel < 3; ++channel)
            worst = std::max(worst, std::abs(jpeg.pixels[3 * i + channel] - expected[i]));
    }
    std::printf("worst grey difference over %zu pixels: %d\n", expected.size(), worst);
    EXPECT_LE(worst, 2) << "quality 99 keeps every grey within two levels";
    EXPECT_EQ(ReadFileBytes(input), SampleBytes()) << "the input is left as it was";
}

// The program takes no options: a first argument that Qt would read as one of its own is the file.
TEST(EndToEnd, AFirstArgumentThatLooksLikeAToolkitOptionIsTheFile) {
    TempDir folder;
    WriteFileBytes(folder.File("-reverse"), SampleBytes());
    Program program("-reverse", folder.Path());
    ASSERT_TRUE(program.Started());
    ASSERT_NO_FATAL_FAILURE(AwaitFile(program, folder.File("-reverse.jpg")));
    EXPECT_EQ(jpegcheck::ReadFrame(folder.File("-reverse.jpg")).components, 3);
}

// A leading --threads N sets the threads and is no file: the JPEG is the one the plain call writes,
// byte for byte. "--threads" with no count after it is still the file, as every first argument is.
TEST(EndToEnd, ALeadingThreadsOptionSetsTheThreadsAndKeepsThePicture) {
    TempDir folder;
    const std::string name = std::string(SampleName) + ".nc";
    WriteFileBytes(folder.File(name), SampleBytes());
    const std::string output = folder.File(std::string(SampleName) + ".jpg");
    std::string plain;
    {
        Program program(name, folder.Path());
        ASSERT_NO_FATAL_FAILURE(AwaitFile(program, output));
    }
    plain = ReadFileBytes(output);
    ASSERT_FALSE(plain.empty());
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(std::remove(output.c_str()), 0);
        Program program({"--threads", threads, name}, folder.Path());
        ASSERT_NO_FATAL_FAILURE(AwaitFile(program, output));
        // Complete: the file appears only once it is whole.
        EXPECT_TRUE(ReadFileBytes(output) == plain);
    }
    WriteFileBytes(folder.File("--threads"), SampleBytes());
    Program program(std::vector<std::string>{"--threads"}, folder.Path());
    ASSERT_NO_FATAL_FAILURE(AwaitFile(program, folder.File("--threads.jpg")));
    // A name that gives no band: the stretched picture of the same 500 x 500 counts.
    EXPECT_EQ(jpegcheck::Decode(folder.File("--threads.jpg")).width, 500);
}
