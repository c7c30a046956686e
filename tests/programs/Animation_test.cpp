// skyvane-convert --animate run as a process on sequences made from a real scan, its MP4 read back
// by the ffmpeg and ffprobe command lines and held against the converter's JPEGs of the same files.

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netcdf.h>

#include "tests/support/JpegDecoder.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Size = 500;
constexpr int Frames = 5;
constexpr int ShiftPerFrame = 3;  // pixels the clouds move from one frame to the next
// The order the files are written and named on the command line: not the scan order.
const int WrittenOrder[Frames] = {3, 0, 4, 1, 2};

using jpegcheck::Quote;

struct TRun {
    int status = -1;
    std::string output;
};

// Runs a shell command with its standard error merged into standard output, reading everything
// before pclose waits for the child, and returns the exit code with the text; a status of -1 means
// popen failed or the child did not exit normally.
TRun RunCommand(const std::string& command) {
    TRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // A failed popen leaves status at -1, which never matches the 0, 1 or 2 the tests expect.
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
    const int status = ::pclose(pipe);
    // A child ended by a signal also maps to -1 rather than a signal number.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Reads the Rad variable of a real scan as signed 16-bit counts; failures are EXPECTs, so the test
// goes on with whatever the zero-filled buffer holds.
std::vector<int16_t> RealScan() {
    const std::string path = std::string(SKYVANE_TEST_DATA) +
                             "/OR_ABI-L1b-RadM1-M6C04_G17_s20193002000275_e20193002000332_c20193002000383.nc";
    int file = 0, variable = 0;
    // The buffer holds Size * Size samples, and nc_get_var_short writes the whole variable, so the
    // file's Rad must be no larger than 500 x 500.
    std::vector<int16_t> samples(static_cast<size_t>(Size) * Size);
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &file), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(file, "Rad", &variable), NC_NOERR);
    EXPECT_EQ(nc_get_var_short(file, variable, samples.data()), NC_NOERR);
    nc_close(file);
    return samples;
}

// Only the time stamp varies with the minute; a minute from 0 to 9 keeps every generated name the
// same length as the real file's name.
std::string FrameName(int minute) {
    const std::string at = "2019300200" + std::to_string(minute);
    return "OR_ABI-L1b-RadM1-M6C04_G17_s" + at + "275_e" + at + "332_c" + at + "383.nc";
}

// The real scan moved `shift` pixels to the left, its right edge repeated.
std::vector<int16_t> Shifted(const std::vector<int16_t>& scan, int shift) {
    // Source columns are clamped by std::min: with a shift of 3, columns 497 to 499 all read
    // column 499.
    std::vector<int16_t> moved(scan.size());
    for (int row = 0; row < Size; ++row)
        for (int column = 0; column < Size; ++column)
            moved[row * Size + column] = scan[row * Size + std::min(Size - 1, column + shift)];
    return moved;
}

// The width argument lets a frame be narrower than Size while keeping Size rows; samples must then
// hold width * Size values, as in the 400-column refusal case.
void WriteFrame(const std::string& path, const std::vector<int16_t>& samples, int width = Size) {
    fixture::NcFile file = fixture::GoesFile(width, Size);
    file.Variable("Rad").samples = samples;
    file.Write(path);
}

// The stretch maximum the frames share, worked from their counts as the README gives the rule: the
// brightest count 0..4094 that at least one in 100000 of the frames' counted samples reach.
int SharedMaximum(const std::vector<std::vector<int16_t>>& frames) {
    // The ordered map lets a reverse walk go from the brightest count down.
    std::map<int, long> held;
    long total = 0;
    for (const auto& frame : frames)
        for (const int16_t sample : frame) {
            // The cast to uint16_t turns negative samples into large counts, so -1 becomes 65535
            // and is left out of both the map and the total.
            const int count = static_cast<uint16_t>(sample);
            if (count <= 4094) {
                ++held[count];
                ++total;
            }
        }
    // For five 500 x 500 frames, total is at most 1250000 and needed is 12; below 100000 counted
    // samples, needed is 1 and the brightest count itself is returned.
    const long needed = std::max(1L, total / 100000);
    long reached = 0;
    // The first count at which the running sum from the top reaches needed is the maximum.
    for (auto at = held.rbegin(); at != held.rend(); ++at) {
        reached += at->second;
        if (reached >= needed) return at->first;
    }
    // Reached only when no sample falls in 0..4094.
    return 0;
}

// Runs ffprobe on the first video stream with -count_frames so nb_read_frames comes from decoding,
// and parses its key=value lines into a map; keys it did not print read back as empty strings
// through operator[].
std::map<std::string, std::string> Probe(const std::string& video) {
    const std::string text = jpegcheck::Run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
        Quote(video));
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    return fields;
}

// The video's frames as ffmpeg decodes them to grey.
std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& video, int width, int height) {
    const std::string bytes =
        jpegcheck::Run("ffmpeg -v error -i " + Quote(video) + " -f rawvideo -pix_fmt gray -");
    // Each decoded frame is width * height grey bytes in row order, the same layout Greys and
    // BlockMeans produce.
    const size_t frameBytes = static_cast<size_t>(width) * height;
    std::vector<std::vector<uint8_t>> frames;
    // Only whole frames are kept; a leftover partial frame is dropped here and flagged by the
    // EXPECT below.
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + frameBytes));
    EXPECT_EQ(bytes.size() % frameBytes, 0u);
    return frames;
}

// Peak signal-to-noise ratio in decibels for 8-bit samples: 0 for mismatched or empty inputs, so
// any 40 dB check fails; 99 for identical ones. A mean squared error of 6.5 gives 10 * log10(65025
// / 6.5), about 40.0.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squares = 0;
    // Multiplying by a double keeps the sum of squares out of int range.
    for (size_t at = 0; at < a.size(); ++at) squares += (a[at] - b[at]) * double(a[at] - b[at]);
    if (squares == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (squares / a.size()));
}

// The picture's first channel: the converter's JPEGs may carry the grey in three equal channels.
std::vector<uint8_t> Greys(const jpegcheck::Picture& picture) {
    std::vector<uint8_t> greys;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) greys.push_back(static_cast<uint8_t>(picture.At(x, y)));
    return greys;
}

// Each zoom x zoom block's mean, rounded, over the whole blocks of the even-sized result.
std::vector<uint8_t> BlockMeans(const jpegcheck::Picture& picture, int zoom, int width, int height) {
    // width and height count blocks, so pixels beyond width * zoom are ignored; adding zoom * zoom
    // / 2 rounds, e.g. 24 for zoom 7 before dividing by 49.
    std::vector<uint8_t> means;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            int sum = 0;
            for (int y = 0; y < zoom; ++y)
                for (int x = 0; x < zoom; ++x) sum += picture.At(column * zoom + x, row * zoom + y);
            means.push_back(static_cast<uint8_t>((sum + zoom * zoom / 2) / (zoom * zoom)));
        }
    return means;
}

// SetUp keeps the five shifted copies in scan order in samples_, writes them to dir_ in
// WrittenOrder and lists them in arguments_ in that same order, so every converter run must sort
// the files by scan itself.
class Animation : public testing::Test {
protected:
    void SetUp() override {
        const std::vector<int16_t> scan = RealScan();
        // samples_ is indexed by scan position, which is what FrameName and SharedMaximum expect.
        for (int frame = 0; frame < Frames; ++frame) samples_.push_back(Shifted(scan, frame * ShiftPerFrame));
        for (const int frame : WrittenOrder) {
            WriteFrame(dir_.File(FrameName(frame)), samples_[frame]);
            arguments_ += " " + Quote(dir_.File(FrameName(frame)));
        }
    }

    // The converter's JPEGs of the frames under `maximum`, as djpeg reads them, in scan order.
    std::vector<jpegcheck::Picture> Jpegs(int maximum) {
        // A fresh output folder for each call, so JPEGs from an earlier call cannot be picked up.
        TempDir out;
        const TRun run = RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " -q --stretch-maximum " +
                                    std::to_string(maximum) + " -o " + Quote(out.Path()) + arguments_);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<jpegcheck::Picture> pictures;
        for (int frame = 0; frame < Frames; ++frame) {
            std::string name = FrameName(frame);
            // The JPEG takes the NetCDF file's name with its last three characters replaced by
            // ".jpg".
            name.replace(name.size() - 3, 3, ".jpg");
            pictures.push_back(jpegcheck::Decode(out.File(name)));
        }
        return pictures;
    }

    // Holds the frames and the videos; the refusal test compares this folder's listings before and
    // after each run.
    TempDir dir_;
    std::vector<std::vector<int16_t>> samples_;
    std::string arguments_;
};

TEST_F(Animation, FramesInScanOrderUnderOneStretchMatchTheConvertersJpegs) {
    const std::string video = dir_.File("loop.mp4");
    const TRun run = RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " --animate " + Quote(video) + arguments_);
    ASSERT_EQ(run.status, 0) << run.output;
    // A line per frame, in scan order.
    size_t last = 0;
    for (int frame = 0; frame < Frames; ++frame) {
        // find gives the first occurrence; the non-decreasing positions prove the "[n/5] path"
        // lines come in scan order, not in command-line order.
        const size_t at = run.output.find("[" + std::to_string(frame + 1) + "/5] " + dir_.File(FrameName(frame)));
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_GE(at, last);
        last = at;
    }

    auto fields = Probe(video);
    EXPECT_EQ(fields["codec_name"], "h264");
    EXPECT_EQ(fields["pix_fmt"], "yuv420p");
    EXPECT_EQ(fields["width"], "500");
    EXPECT_EQ(fields["height"], "500");
    EXPECT_EQ(fields["r_frame_rate"], "10/1");
    EXPECT_EQ(fields["nb_read_frames"], "5");

    // The JPEGs made under this one shared maximum are the reference each video frame is checked
    // against.
    const int maximum = SharedMaximum(samples_);
    const std::vector<jpegcheck::Picture> jpegs = Jpegs(maximum);
    const auto frames = DecodeFrames(video, Size, Size);
    ASSERT_EQ(frames.size(), static_cast<size_t>(Frames));
    for (int frame = 0; frame < Frames; ++frame) {
        // At 40 dB or more against its own JPEG, and lower against its neighbours' JPEGs, each
        // frame is matched both in content and in position.
        const double own = Psnr(frames[frame], Greys(jpegs[frame]));
        EXPECT_GE(own, 40.0) << "frame " << frame;
        // Its neighbours' pictures, moved by the clouds, are further from it than its own.
        for (const int other : {frame - 1, frame + 1})
            if (other >= 0 && other < Frames) EXPECT_LT(Psnr(frames[frame], Greys(jpegs[other])), own) << frame;
    }

    // One extra-bright pixel in the middle frame changes no other frame's greys.
    std::vector<int16_t> hot = samples_[2];
    // 4094 is the brightest count SharedMaximum still counts; with 12 samples needed, one extra
    // sample can shift the shared maximum little, so the other frames must still match the earlier
    // JPEGs.
    hot[Size * 250 + 250] = 4094;
    // Overwrites the middle frame's file in place, so arguments_ still names it; jpegs was made
    // before the change.
    WriteFrame(dir_.File(FrameName(2)), hot);
    const std::string hotVideo = dir_.File("hot.mp4");
    const TRun hotRun = RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " -q --animate " + Quote(hotVideo) + arguments_);
    ASSERT_EQ(hotRun.status, 0) << hotRun.output;
    const auto hotFrames = DecodeFrames(hotVideo, Size, Size);
    ASSERT_EQ(hotFrames.size(), static_cast<size_t>(Frames));
    for (const int frame : {0, 1, 3, 4}) EXPECT_GE(Psnr(hotFrames[frame], Greys(jpegs[frame])), 40.0) << frame;
}

TEST_F(Animation, RateAndZoomOutGiveTheFramesTheyName) {
    const std::string video = dir_.File("small.mp4");
    const TRun run = RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " -q --fps 7 --zoom 1:7 --animate " +
                                Quote(video) + arguments_);
    ASSERT_EQ(run.status, 0) << run.output;
    auto fields = Probe(video);
    // 500 / 7 is 71 whole blocks, made even.
    EXPECT_EQ(fields["width"], "70");
    EXPECT_EQ(fields["height"], "70");
    EXPECT_EQ(fields["r_frame_rate"], "7/1");
    EXPECT_EQ(fields["nb_read_frames"], "5");
    const std::vector<jpegcheck::Picture> jpegs = Jpegs(SharedMaximum(samples_));
    const auto frames = DecodeFrames(video, 70, 70);
    ASSERT_EQ(frames.size(), static_cast<size_t>(Frames));
    for (int frame = 0; frame < Frames; ++frame)
        EXPECT_GE(Psnr(frames[frame], BlockMeans(jpegs[frame], 7, 70, 70)), 40.0) << frame;
}

// Each case adds one bad file to the five good frames; the run must exit with status 1, put the
// bad file's path first in its message, and leave neither the video nor any other new file in
// dir_.
TEST_F(Animation, AFileThatDoesNotFitIsNamedAndNothingIsWritten) {
    TempDir extras;
    const std::string corrupt = extras.File(FrameName(2).replace(30, 1, "7"));  // between frames 2 and 3
    WriteFileBytes(corrupt, std::string(4096, 'x'));
    const std::string narrow = extras.File(FrameName(5));
    {
        // 400 columns of constant count 100, written with width 400, so only the size differs from
        // the other frames.
        std::vector<int16_t> samples(static_cast<size_t>(400) * Size, 100);
        WriteFrame(narrow, samples, 400);
    }
    const std::string otherBand = std::string(SKYVANE_TEST_DATA) +
                                  "/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
    const struct {
        std::string odd;
        std::string says;
    } cases[] = {
        {corrupt, ""},
        {narrow, "400 x 500, not the 500 x 500"},
        {otherBand, "not the product"},
    };
    for (const auto& each : cases) {
        // The listing is taken before each run, so a leftover from an earlier case would not be
        // blamed on a later one.
        const auto before = FileNamesIn(dir_.Path());
        const std::string video = dir_.File("refused.mp4");
        const TRun run = RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " --animate " + Quote(video) +
                                    arguments_ + " " + Quote(each.odd));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(each.odd + ": " + each.says), std::string::npos) << run.output;
        EXPECT_FALSE(FileExists(video));
        EXPECT_EQ(FileNamesIn(dir_.Path()), before) << "nothing left behind";
    }
}

// Bad options must exit with status 2, which sets them apart from status 1 for files that cannot
// be used.
TEST(AnimationOptions, WrongCallsAreUsageErrorsThatSayWhy) {
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--animate a.mp4 --fps 0 x.nc", "--fps takes a whole number from 1 to 240"},
        {"--animate a.mp4 --zoom 2 x.nc", "--zoom takes 1:N"},
        {"--animate a.mp4 --zoom 1:0 x.nc", "--zoom takes a whole number from 1 to 64"},
        {"--animate a.mp4 --quality 101 x.nc", "--quality takes a whole number from 1 to 100"},
        {"--fps 5 x.nc", "give --animate OUT.mp4"},
        {"--animate a.mp4 -o out x.nc", "--animate writes one MP4"},
        {"--animate", "--animate needs a value"},
        {"--stretch-maximum 4095 x.nc", "--stretch-maximum takes a whole number from 1 to 4094"},
    };
    for (const auto& each : cases) {
        const TRun run = RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " " + each.arguments);
        EXPECT_EQ(run.status, 2) << each.arguments << ": " << run.output;
        EXPECT_NE(run.output.find(each.says), std::string::npos) << each.arguments << ": " << run.output;
    }
}

// An infrared band keeps its fixed ramp: each frame is the file's own JPEG (its other frames are
// only opened before the frames are made), and a corrupt frame still leaves nothing.
TEST(InfraredAnimation, FramesAreTheFilesOwnPicturesAndACorruptOneLeavesNothing) {
    const std::string band13 = std::string(SKYVANE_TEST_DATA) +
                               "/OR_ABI-L1b-RadM1-M6C13_G17_s20193002000275_e20193002000344_c20193002000386.nc";
    int file = 0, variable = 0;
    std::vector<int16_t> scan(static_cast<size_t>(Size) * Size);
    // ASSERTs here, unlike RealScan, stop the test if the band 13 file cannot be read.
    ASSERT_EQ(nc_open(band13.c_str(), NC_NOWRITE, &file), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(file, "Rad", &variable), NC_NOERR);
    ASSERT_EQ(nc_get_var_short(file, variable, scan.data()), NC_NOERR);
    nc_close(file);
    TempDir dir;
    std::string arguments;
    auto name = [](int minute) {
        const std::string at = "2019300200" + std::to_string(minute);
        return "OR_ABI-L1b-RadF-M3C13_G17_s" + at + "275_e" + at + "344_c" + at + "386.nc";
    };
    // Written out of scan order, each frame shifted 4 pixels more than the one before.
    for (const int frame : {2, 0, 1}) {
        WriteFrame(dir.File(name(frame)), Shifted(scan, 4 * frame));
        arguments += " " + Quote(dir.File(name(frame)));
    }
    const std::string video = dir.File("infrared.mp4");
    const TRun run = RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " -q --animate " + Quote(video) + arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    TempDir out;
    // The reference JPEGs are made without --stretch-maximum, so each frame must match its file's
    // own picture.
    ASSERT_EQ(RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " -q -o " + Quote(out.Path()) + arguments).status, 0);
    const auto frames = DecodeFrames(video, Size, Size);
    ASSERT_EQ(frames.size(), 3u);
    for (int frame = 0; frame < 3; ++frame) {
        std::string jpeg = name(frame);
        jpeg.replace(jpeg.size() - 3, 3, ".jpg");
        EXPECT_GE(Psnr(frames[frame], Greys(jpegcheck::Decode(out.File(jpeg)))), 40.0) << frame;
    }

    // A frame cut short, last in the scan order.
    const std::string cut = dir.File(name(1).replace(37, 1, "5"));  // minute 05, the last
    const std::string whole = ReadFileBytes(dir.File(name(1)));
    // Keeps three quarters of the file's bytes, so the file can be opened but not fully read.
    WriteFileBytes(cut, whole.substr(0, whole.size() * 3 / 4));
    const auto before = FileNamesIn(dir.Path());
    const std::string refused = dir.File("refused.mp4");
    const TRun failed =
        RunCommand(std::string(SKYVANE_CONVERT_BINARY) + " --animate " + Quote(refused) + arguments + " " + Quote(cut));
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find(cut + ": "), std::string::npos) << failed.output;
    // The refusal must come from reading the cut file, not from a name or product check.
    EXPECT_EQ(failed.output.find("not the product"), std::string::npos) << failed.output;
    EXPECT_FALSE(FileExists(refused));
    EXPECT_EQ(FileNamesIn(dir.Path()), before);
}

}  // namespace
