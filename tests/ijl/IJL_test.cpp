#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "ijl/IJL.h"
#include "ijl/IJLRows.h"
#include "ijl/IJLTesting.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadCountFor.h"

namespace {

// Pixel memory as the library reads it: rows padded to 4 bytes, stored bottom-up or top-down.
struct Pixels {
    int width;
    int height;
    int channels;
    bool bottomUp;
    std::vector<uint8_t> bytes;

    Pixels(int w, int h, int c, bool up) : width(w), height(h), channels(c), bottomUp(up) {
        bytes.assign(Stride() * h, 0xEE);  // pad bytes get a value no picture uses
    }
    size_t Stride() const { return (static_cast<size_t>(width) * channels + 3) / 4 * 4; }
    uint32_t Pad() const { return static_cast<uint32_t>(Stride() - width * channels); }
    uint8_t* At(int x, int y) {
        const int stored = bottomUp ? height - 1 - y : y;
        return bytes.data() + stored * Stride() + static_cast<size_t>(x) * channels;
    }
};

// A grey picture that differs in every row and column, so a flip or a skew shows.
uint8_t GreyAt(int x, int y) { return static_cast<uint8_t>(40 + (x * 5 + y * 9) % 160); }

// Fills the memory with GreyAt as grey levels (one channel) or as equal colour bytes.
Pixels GreyPixels(int width, int height, int channels, bool bottomUp) {
    Pixels pixels(width, height, channels, bottomUp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memset(pixels.At(x, y), GreyAt(x, y), channels);
    return pixels;
}

// A record ready to write `pixels` to `file` as the library's defaults leave it for colour
// output (2x2 chroma), with the given colours.
JPEG_CORE_PROPERTIES Prepared(Pixels& pixels, const std::string& file, IJL_COLOR dibColor,
                              IJL_COLOR jpgColor, int quality = 100) {
    JPEG_CORE_PROPERTIES record;
    std::memset(&record, 0, sizeof record);
    EXPECT_EQ(ijlInit(&record), IJL_OK);
    record.DIBBytes = pixels.bytes.data();
    record.DIBWidth = pixels.width;
    record.DIBHeight = pixels.bottomUp ? -pixels.height : pixels.height;
    record.DIBPadBytes = pixels.Pad();
    record.DIBChannels = pixels.channels;
    record.DIBColor = dibColor;
    record.JPGFile = file.c_str();
    record.JPGWidth = pixels.width;
    record.JPGHeight = pixels.height;
    record.JPGColor = jpgColor;
    record.JPGChannels = jpgColor == IJL_G ? 1 : 3;
    record.jquality = quality;
    return record;
}

class IjlTest : public ::testing::Test {
protected:
    void SetUp() override { ijlTestingReset(); }
    void TearDown() override { ijlTestingReset(); }

    TempDir dir;
};

TEST_F(IjlTest, ReportsVersion151UnlessTestsSayOtherwise) {
    EXPECT_EQ(ijlGetLibVersion()->major, 1);
    EXPECT_EQ(ijlGetLibVersion()->minor, 51);
    ijlTestingSetVersion(2, 0);
    EXPECT_EQ(ijlGetLibVersion()->major, 2);
    EXPECT_EQ(ijlGetLibVersion()->minor, 0);
    ijlTestingReset();
    EXPECT_EQ(ijlGetLibVersion()->minor, 51);
}

struct LayoutCase {
    const char* name;
    IJL_COLOR dibColor;
    int channels;
    IJL_COLOR jpgColor;
    int subsampling;  // -1: as ijlInit leaves it
    int width;
    int height;
    bool bottomUp;
    std::vector<std::string> sampling;  // per component, as djpeg reports it
};

// Every supported pair of colour spaces, both row orders, padded and unpadded rows: the decoded
// picture matches the source pixel for pixel, top row first, in the promised frame layout.
TEST_F(IjlTest, WritesThePictureTheRightWayUpInTheAskedLayout) {
    const std::vector<std::string> grey = {"1hx1v"};
    const std::vector<std::string> chroma2x2 = {"2hx2v", "1hx1v", "1hx1v"};
    const LayoutCase cases[] = {
        {"grey to grey, bottom-up, pad 3", IJL_G, 1, IJL_G, -1, 5, 7, true, grey},
        {"grey to grey, top-down, pad 0", IJL_G, 1, IJL_G, -1, 4, 3, false, grey},
        {"grey to YCbCr, default chroma", IJL_G, 1, IJL_YCBCR, -1, 5, 7, true, chroma2x2},
        {"grey to YCbCr, odd size", IJL_G, 1, IJL_YCBCR, -1, 37, 21, false, chroma2x2},
        {"grey to YCbCr, no subsampling", IJL_G, 1, IJL_YCBCR, IJL_NONE, 9, 9, true, {"1hx1v", "1hx1v", "1hx1v"}},
        {"grey to YCbCr, 2x1", IJL_G, 1, IJL_YCBCR, IJL_422, 10, 3, true, {"2hx1v", "1hx1v", "1hx1v"}},
        {"BGR to YCbCr, pad 1", IJL_BGR, 3, IJL_YCBCR, -1, 5, 6, true, chroma2x2},
        {"RGB to YCbCr, top-down", IJL_RGB, 3, IJL_YCBCR, -1, 6, 5, false, chroma2x2},
        {"BGR to grey", IJL_BGR, 3, IJL_G, -1, 7, 4, true, grey},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels pixels = GreyPixels(c.width, c.height, c.channels, c.bottomUp);
        const std::string file = dir.File("layout.jpg");
        JPEG_CORE_PROPERTIES record = Prepared(pixels, file, c.dibColor, c.jpgColor);
        if (c.subsampling >= 0) record.JPGSubsampling = c.subsampling;
        ASSERT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);

        const jpegcheck::Frame frame = jpegcheck::ReadFrame(file);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.sampling, c.sampling);

        const jpegcheck::Picture picture = jpegcheck::Decode(file);
        ASSERT_EQ(picture.channels, c.jpgColor == IJL_G ? 1 : 3);
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int channel = 0; channel < picture.channels; ++channel)
                    worst = std::max(worst, std::abs(picture.At(x, y, channel) - GreyAt(x, y)));
        EXPECT_LE(worst, 3);
        EXPECT_EQ(ijlFree(&record), IJL_OK);
    }
}

// Blue-green-red memory and red-green-blue memory are told apart, and colours keep their rows.
TEST_F(IjlTest, KeepsColourOrderAndRows) {
    const uint8_t top[3] = {200, 120, 30};   // as stored: first, second, third byte
    const uint8_t bottom[3] = {20, 60, 220};
    for (IJL_COLOR order : {IJL_BGR, IJL_RGB}) {
        SCOPED_TRACE(order == IJL_BGR ? "BGR" : "RGB");
        Pixels pixels(5, 32, 3, true);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 5; ++x) std::memcpy(pixels.At(x, y), y < 16 ? top : bottom, 3);
        const std::string file = dir.File("colour.jpg");
        JPEG_CORE_PROPERTIES record = Prepared(pixels, file, order, IJL_YCBCR);
        ASSERT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);

        const jpegcheck::Picture picture = jpegcheck::Decode(file);
        for (int channel = 0; channel < 3; ++channel) {
            const int stored = order == IJL_BGR ? 2 - channel : channel;  // decoded as R, G, B
            EXPECT_NEAR(picture.At(2, 3, channel), top[stored], 6) << "channel " << channel;
            EXPECT_NEAR(picture.At(2, 28, channel), bottom[stored], 6) << "channel " << channel;
        }
    }
}

struct SizeCase {
    int width;
    int height;
};

// The raw-data road (grey rows as Y, constant chroma), the row-by-row widening and libjpeg's own
// conversion of equal RGB bytes give byte-identical files, whatever the size and sampling.
TEST_F(IjlTest, GreyRoadsToYCbCrGiveTheSameBytes) {
    const SizeCase sizes[] = {{1, 1}, {5, 3}, {8, 8}, {16, 16}, {17, 33}, {64, 47}, {101, 37}};
    for (const SizeCase& size : sizes) {
        for (int subsampling : {IJL_411, IJL_422, IJL_NONE}) {
            for (bool bottomUp : {true, false}) {
                SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " sampling "
                                                  << subsampling << (bottomUp ? " bottom-up" : " top-down"));
                auto write = [&](Pixels& pixels, IJL_COLOR color, IjlGreyPath path) {
                    ijlTestingSetGreyPath(path);
                    const std::string file = dir.File("road.jpg");
                    JPEG_CORE_PROPERTIES record = Prepared(pixels, file, color, IJL_YCBCR, 99);
                    record.JPGSubsampling = subsampling;
                    const char comment[] = "road";
                    record.jprops.jpeg_comment = comment;
                    record.jprops.jpeg_comment_size = 4;
                    EXPECT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);
                    return ReadFileBytes(file);
                };
                Pixels grey = GreyPixels(size.width, size.height, 1, bottomUp);
                Pixels rgb = GreyPixels(size.width, size.height, 3, bottomUp);
                const std::string raw = write(grey, IJL_G, IjlGreyPath::RawData);
                EXPECT_EQ(write(grey, IJL_G, IjlGreyPath::RowConversion), raw);
                EXPECT_EQ(write(rgb, IJL_RGB, IjlGreyPath::Fastest), raw);
                EXPECT_EQ(write(grey, IJL_G, IjlGreyPath::Fastest), raw);
            }
        }
    }
}

// What libjpeg-turbo writes for the pixels when driven plainly, on one thread, into memory: the
// rows top-down, grey widened to YCbCr with constant chroma, the comment after the headers.
std::string PlainLibjpeg(Pixels& pixels, IJL_COLOR dibColor, IJL_COLOR jpgColor, int lumaAcross, int lumaDown,
                         int quality, const std::string& comment) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = pixels.width;
    info.image_height = pixels.height;
    const bool widen = dibColor == IJL_G && jpgColor == IJL_YCBCR;
    info.in_color_space = widen ? JCS_YCbCr : dibColor == IJL_G ? JCS_GRAYSCALE : JCS_EXT_BGR;
    info.input_components = widen ? 3 : pixels.channels;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, jpgColor == IJL_G ? JCS_GRAYSCALE : JCS_YCbCr);
    if (jpgColor == IJL_YCBCR) {
        info.comp_info[0].h_samp_factor = lumaAcross;
        info.comp_info[0].v_samp_factor = lumaDown;
        for (int i = 1; i < 3; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                      static_cast<unsigned>(comment.size()));
    std::vector<uint8_t> row(static_cast<size_t>(pixels.width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint8_t* pixel = pixels.At(0, static_cast<int>(info.next_scanline));
        if (widen) {
            for (int x = 0; x < pixels.width; ++x) {
                row[3 * x] = pixel[x];
                row[3 * x + 1] = row[3 * x + 2] = 128;
            }
        } else {
            std::memcpy(row.data(), pixel, static_cast<size_t>(pixels.width) * pixels.channels);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string file(reinterpret_cast<const char*>(bytes), size);
    jpeg_destroy_compress(&info);
    std::free(bytes);
    return file;
}

// A picture of noise to encode with the given colours and sampling.
struct EncodingCase {
    const char* name;
    IJL_COLOR dibColor;
    int channels;
    IJL_COLOR jpgColor;
    int subsampling;
    int lumaAcross;  // the luma sampling factors that subsampling stands for
    int lumaDown;
    int width;
    int height;
};

Pixels NoisePixels(const EncodingCase& c, bool bottomUp, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(0, 255);
    Pixels pixels(c.width, c.height, c.channels, bottomUp);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width * c.channels; ++x) pixels.At(0, y)[x] = static_cast<uint8_t>(noise(random));
    return pixels;
}

// The DCT (on two compressors side by side), the Huffman coding and the file writing run on threads
// of their own; the file is still exactly what libjpeg writes on one thread. Noise at quality 99
// makes files of megabytes, with every byte value (0xFF among them, which the coder must stuff),
// over many batches of MCUs and output buffers.
TEST_F(IjlTest, WritesExactlyWhatLibjpegWritesOnOneThread) {
    const EncodingCase cases[] = {
        {"grey as YCbCr 2x2, the program's files", IJL_G, 1, IJL_YCBCR, IJL_411, 2, 2, 2403, 1999},
        {"grey as YCbCr, one row of MCUs", IJL_G, 1, IJL_YCBCR, IJL_411, 2, 2, 1001, 9},
        {"grey to grey", IJL_G, 1, IJL_G, IJL_NONE, 1, 1, 1203, 1001},
        {"colour as YCbCr 4:2:2", IJL_BGR, 3, IJL_YCBCR, IJL_422, 2, 1, 1603, 1201},
    };
    std::mt19937 random(12);
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels pixels = NoisePixels(c, true, random);
        const std::string file = dir.File("threads.jpg");
        JPEG_CORE_PROPERTIES record = Prepared(pixels, file, c.dibColor, c.jpgColor, 99);
        record.JPGSubsampling = c.subsampling;
        const char comment[] = "https://skyvane.example/";
        record.jprops.jpeg_comment = comment;
        record.jprops.jpeg_comment_size = sizeof comment - 1;
        ASSERT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);
        const std::string written = ReadFileBytes(file);
        const std::string expected = PlainLibjpeg(pixels, c.dibColor, c.jpgColor, c.lumaAcross, c.lumaDown, 99, comment);
        // Compared whole, without printing megabytes when they differ.
        EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size() << " expected";
        if (c.width * c.height > 4000000) {
            EXPECT_GT(written.size(), size_t{4} << 20) << "fewer bytes than four buffers";
        }
    }
}

// Rows handed over one at a time give the bytes of the same pixels in memory, on every road. Each
// row is given in one buffer that the next call overwrites, so a row kept too long would show.
TEST_F(IjlTest, RowsFromASourceGiveTheSameBytes) {
    struct Road {
        const char* name;
        IJL_COLOR dibColor;
        int channels;
        IJL_COLOR jpgColor;
        IjlGreyPath path;
    };
    const Road roads[] = {{"grey raw data", IJL_G, 1, IJL_YCBCR, IjlGreyPath::RawData},
                          {"grey row conversion", IJL_G, 1, IJL_YCBCR, IjlGreyPath::RowConversion},
                          {"colour, direct", IJL_BGR, 3, IJL_YCBCR, IjlGreyPath::Fastest},
                          {"grey to grey, direct", IJL_G, 1, IJL_G, IjlGreyPath::Fastest}};
    const SizeCase sizes[] = {{1, 1}, {16, 16}, {17, 33}, {104, 37}};
    for (const Road& road : roads) {
        for (const SizeCase& size : sizes) {
            for (int subsampling : {IJL_411, IJL_422}) {
                SCOPED_TRACE(::testing::Message() << road.name << " " << size.width << "x" << size.height
                                                  << " sampling " << subsampling);
                ijlTestingSetGreyPath(road.path);
                Pixels pixels = GreyPixels(size.width, size.height, road.channels, true);
                const std::string inMemory = dir.File("memory.jpg");
                const std::string fromRows = dir.File("rows.jpg");
                JPEG_CORE_PROPERTIES record = Prepared(pixels, inMemory, road.dibColor, road.jpgColor, 99);
                if (road.jpgColor == IJL_YCBCR) record.JPGSubsampling = subsampling;
                ASSERT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);

                std::vector<uint8_t> row(static_cast<size_t>(size.width) * road.channels);
                uint32_t asked = 0;
                const IjlRowSource source = [&](uint32_t y) -> const uint8_t* {
                    EXPECT_GE(y + 1, asked) << "rows asked out of order";
                    asked = y + 1;
                    std::memcpy(row.data(), pixels.At(0, static_cast<int>(y)), row.size());
                    return row.data();
                };
                JPEG_CORE_PROPERTIES rows = Prepared(pixels, fromRows, road.dibColor, road.jpgColor, 99);
                if (road.jpgColor == IJL_YCBCR) rows.JPGSubsampling = subsampling;
                rows.DIBBytes = nullptr;
                ASSERT_EQ(ijlWriteRows(&rows, source), IJL_OK);
                EXPECT_EQ(asked, static_cast<uint32_t>(size.height));
                EXPECT_EQ(ReadFileBytes(fromRows), ReadFileBytes(inMemory));
            }
        }
    }
}

// Rows made on request are asked for by as many threads as the thread count, each making every n-th
// stripe of the picture, and the file is still exactly what libjpeg writes on one thread. The sizes
// give an even and an odd number of stripes (8 to 14, so that 3 and 8 threads get uneven shares), a
// last stripe cut short, and rows and columns that are not whole blocks; each made row is written
// into the room the library gives, so a room shared between the threads or kept too long would show.
TEST_F(IjlTest, RowsMadeOnAnyNumberOfThreadsGiveExactlyWhatLibjpegWritesOnOne) {
    const EncodingCase cases[] = {
        {"grey as YCbCr 2x2, last MCU row cut short", IJL_G, 1, IJL_YCBCR, IJL_411, 2, 2, 1100, 1905},
        {"grey as YCbCr 2x2, whole stripes", IJL_G, 1, IJL_YCBCR, IJL_411, 2, 2, 1104, 2160},
        {"grey as YCbCr 2x2, last stripe one MCU row", IJL_G, 1, IJL_YCBCR, IJL_411, 2, 2, 1100, 2161},
        {"grey to grey", IJL_G, 1, IJL_G, IJL_NONE, 1, 1, 1100, 601},
        {"colour as YCbCr 4:2:2", IJL_BGR, 3, IJL_YCBCR, IJL_422, 2, 1, 1603, 1201},
    };
    std::mt19937 random(21);
    for (const int threadCount : {2, 1, 3, 8})
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << threadCount << " threads");
        const TThreadCountFor chosen(threadCount);
        Pixels pixels = NoisePixels(c, false, random);
        const std::string file = dir.File("made.jpg");
        JPEG_CORE_PROPERTIES record = Prepared(pixels, file, c.dibColor, c.jpgColor, 99);
        record.JPGSubsampling = c.subsampling;
        record.DIBBytes = nullptr;
        const char comment[] = "https://skyvane.example/";
        record.jprops.jpeg_comment = comment;
        record.jprops.jpeg_comment_size = sizeof comment - 1;

        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::map<uint8_t*, std::thread::id> roomOwners;
        bool roomShared = false;
        std::vector<bool> asked(static_cast<size_t>(c.height), false);
        const IjlRowMaker maker = [&](uint32_t y, uint8_t* room) -> const uint8_t* {
            {
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
                const auto owner = roomOwners.emplace(room, std::this_thread::get_id()).first;
                roomShared = roomShared || owner->second != std::this_thread::get_id();
                asked.at(y) = true;
            }
            std::memcpy(room, pixels.At(0, static_cast<int>(y)), static_cast<size_t>(c.width) * c.channels);
            return room;
        };
        ASSERT_EQ(ijlWriteMadeRows(&record, maker), IJL_OK);
        const std::string written = ReadFileBytes(file);
        const std::string expected = PlainLibjpeg(pixels, c.dibColor, c.jpgColor, c.lumaAcross, c.lumaDown, 99, comment);
        EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size() << " expected";
        EXPECT_EQ(threads.size(), static_cast<size_t>(threadCount)) << "threads that made rows";
        EXPECT_FALSE(roomShared) << "a room given to two threads";
        EXPECT_EQ(std::count(asked.begin(), asked.end(), false), 0) << "rows never asked for";
    }
}

// A maker that stops, in a stripe of either thread, ends the write with no file left and the old
// one untouched.
TEST_F(IjlTest, AMakerThatStopsOnEitherThreadLeavesNoFile) {
    // 1100 wide at 2x2 sampling: stripes of 15 MCU rows, 240 picture rows; stripe 1 is the second
    // thread's, stripe 2 the first's again.
    for (uint32_t stopRow : {0u, 250u, 500u, 2000u}) {
        SCOPED_TRACE(::testing::Message() << "stops at row " << stopRow);
        TempDir folder;
        const std::string file = folder.File("out.jpg");
        WriteFileBytes(file, "old picture");
        Pixels pixels = GreyPixels(1100, 2001, 1, false);
        JPEG_CORE_PROPERTIES record = Prepared(pixels, file, IJL_G, IJL_YCBCR, 99);
        record.JPGSubsampling = IJL_411;
        record.DIBBytes = nullptr;
        const IjlRowMaker stops = [&](uint32_t y, uint8_t*) -> const uint8_t* {
            return y == stopRow ? nullptr : pixels.At(0, static_cast<int>(y));
        };
        EXPECT_EQ(ijlWriteMadeRows(&record, stops), IJL_INVALID_POINTER);
        EXPECT_EQ(FileNamesIn(folder.Path()), std::set<std::string>{"out.jpg"});
        EXPECT_EQ(ReadFileBytes(file), "old picture");
    }
}

// A source that stops halfway ends the write with no file left, over an old one or not.
TEST_F(IjlTest, ASourceThatStopsLeavesNoFile) {
    for (IjlGreyPath path : {IjlGreyPath::RawData, IjlGreyPath::RowConversion}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (path == IjlGreyPath::RawData ? "raw data" : "row conversion")
                                              << (existing ? " over a file" : ""));
            ijlTestingSetGreyPath(path);
            TempDir folder;
            const std::string file = folder.File("out.jpg");
            if (existing) WriteFileBytes(file, "old picture");
            Pixels pixels = GreyPixels(40, 64, 1, true);
            JPEG_CORE_PROPERTIES record = Prepared(pixels, file, IJL_G, IJL_YCBCR);
            record.DIBBytes = nullptr;
            const IjlRowSource stopsAt20 = [&](uint32_t y) -> const uint8_t* {
                return y < 20 ? pixels.At(0, static_cast<int>(y)) : nullptr;
            };
            EXPECT_EQ(ijlWriteRows(&record, stopsAt20), IJL_INVALID_POINTER);
            EXPECT_EQ(FileNamesIn(folder.Path()), existing ? std::set<std::string>{"out.jpg"} : std::set<std::string>{});
            if (existing) {
                EXPECT_EQ(ReadFileBytes(file), "old picture");
            }
        }
    }
}

TEST_F(IjlTest, StoresTheCommentExactlyAndNoMarkerForAnEmptyOne) {
    const std::string longest(65533, 'c');
    const std::string cases[] = {"https://skyvane.example/", "gr\xC3\xBCn \x01 end", longest, ""};
    for (const std::string& comment : cases) {
        SCOPED_TRACE(comment.substr(0, 30));
        Pixels pixels = GreyPixels(4, 4, 1, true);
        const std::string file = dir.File("comment.jpg");
        JPEG_CORE_PROPERTIES record = Prepared(pixels, file, IJL_G, IJL_YCBCR);
        record.jprops.jpeg_comment = comment.c_str();
        record.jprops.jpeg_comment_size = static_cast<uint16_t>(comment.size());
        ASSERT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);
        const std::vector<std::string> markers = jpegcheck::CommentMarkers(ReadFileBytes(file));
        if (comment.empty()) {
            EXPECT_TRUE(markers.empty());
        } else {
            ASSERT_EQ(markers.size(), 1u);
            EXPECT_EQ(markers[0], comment);
        }
    }
}

TEST_F(IjlTest, EncodesAtTheAskedQuality) {
    for (int quality : {99, 75, 40}) {
        SCOPED_TRACE(quality);
        Pixels pixels = GreyPixels(64, 64, 1, true);
        const std::string file = dir.File("quality.jpg");
        JPEG_CORE_PROPERTIES record = Prepared(pixels, file, IJL_G, IJL_YCBCR, quality);
        ASSERT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);
        EXPECT_EQ(jpegcheck::Quality(file), quality);
    }
}

struct RejectCase {
    const char* name;
    IJLERR expected;
    std::function<void(JPEG_CORE_PROPERTIES&, const TempDir&)> spoil;
};

// Each faulty record is refused before any file is made: the folder is left as it was, with the
// file already at the target path unchanged.
TEST_F(IjlTest, RefusesFaultyRecordsBeforeTouchingAnyFile) {
    static std::string missingFolder, fileAsFolder, emptyName;
    const RejectCase cases[] = {
        {"no pixel memory", IJL_INVALID_POINTER, [](auto& r, auto&) { r.DIBBytes = nullptr; }},
        {"no file name", IJL_INVALID_POINTER, [](auto& r, auto&) { r.JPGFile = nullptr; }},
        {"empty file name", IJL_INVALID_POINTER, [](auto& r, auto&) { r.JPGFile = emptyName.c_str(); }},
        {"width 0", IJL_BAD_SIZE, [](auto& r, auto&) { r.DIBWidth = r.JPGWidth = 0; }},
        {"height 0", IJL_BAD_SIZE, [](auto& r, auto&) { r.DIBHeight = 0; r.JPGHeight = 0; }},
        {"too wide for JPEG", IJL_BAD_SIZE, [](auto& r, auto&) { r.DIBWidth = r.JPGWidth = 65504; r.DIBPadBytes = 0; }},
        {"JPEG size differs", IJL_BAD_SIZE, [](auto& r, auto&) { r.JPGHeight += 1; }},
        {"grey with 3 channels", IJL_BAD_COLOR, [](auto& r, auto&) { r.DIBChannels = 3; }},
        {"unknown pixel colour", IJL_BAD_COLOR, [](auto& r, auto&) { r.DIBColor = IJL_YCBCR; }},
        {"YCbCr file of 1 channel", IJL_BAD_COLOR, [](auto& r, auto&) { r.JPGChannels = 1; }},
        {"RGB file", IJL_BAD_COLOR, [](auto& r, auto&) { r.JPGColor = IJL_RGB; }},
        {"unknown subsampling", IJL_BAD_SUBSAMPLING, [](auto& r, auto&) { r.JPGSubsampling = 7; }},
        {"subsampled pixels", IJL_BAD_SUBSAMPLING, [](auto& r, auto&) { r.DIBSubsampling = IJL_411; }},
        {"pad bytes missing", IJL_BAD_PAD_BYTES, [](auto& r, auto&) { r.DIBPadBytes = 0; }},
        {"pad bytes too many", IJL_BAD_PAD_BYTES, [](auto& r, auto&) { r.DIBPadBytes += 4; }},
        {"quality 0", IJL_BAD_QUALITY, [](auto& r, auto&) { r.jquality = 0; }},
        {"quality 101", IJL_BAD_QUALITY, [](auto& r, auto&) { r.jquality = 101; }},
        {"comment length without text", IJL_BAD_COMMENT, [](auto& r, auto&) { r.jprops.jpeg_comment_size = 3; }},
        {"comment too long for a marker", IJL_BAD_COMMENT, [](auto& r, auto&) {
             static const std::string text(65534, 'x');
             r.jprops.jpeg_comment = text.c_str();
             r.jprops.jpeg_comment_size = 65534;
         }},
        {"low-level properties asked for", IJL_UNSUPPORTED_PROPERTIES, [](auto& r, auto&) { r.UseJPEGPROPERTIES = 1; }},
        {"record already freed", IJL_INVALID_ENCODER, [](auto& r, auto&) { ijlFree(&r); }},
        {"folder does not exist", IJL_FILE_ERROR, [](auto& r, auto& d) {
             missingFolder = d.File("missing/out.jpg");
             r.JPGFile = missingFolder.c_str();
         }},
        {"parent is a plain file", IJL_FILE_ERROR, [](auto& r, auto& d) {
             WriteFileBytes(d.File("plain"), "x");
             fileAsFolder = d.File("plain/out.jpg");
             r.JPGFile = fileAsFolder.c_str();
         }},
    };
    for (const RejectCase& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (existing ? ", file present" : ", no file"));
            TempDir folder;
            const std::string file = folder.File("out.jpg");
            if (existing) WriteFileBytes(file, "old picture");
            Pixels pixels = GreyPixels(5, 3, 1, true);
            JPEG_CORE_PROPERTIES record = Prepared(pixels, file, IJL_G, IJL_YCBCR);
            c.spoil(record, folder);
            const std::set<std::string> before = FileNamesIn(folder.Path());

            EXPECT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), c.expected);
            EXPECT_EQ(FileNamesIn(folder.Path()), before);
            if (existing) {
                EXPECT_EQ(ReadFileBytes(file), "old picture");
            }
        }
    }
    EXPECT_EQ(ijlWrite(nullptr, IJL_JFILE_WRITEWHOLEIMAGE), IJL_INVALID_POINTER);
}

// A write that breaks off inside libjpeg, as on a full disk, comes back as an error (the process
// goes on), removes its temporary file and leaves the file that was there untouched.
TEST_F(IjlTest, BrokenOffWriteLeavesNoTraceAndKeepsTheOldFile) {
    struct Road {
        const char* name;
        IJL_COLOR color;
        int channels;
        IjlGreyPath path;
    };
    const Road roads[] = {{"raw data", IJL_G, 1, IjlGreyPath::RawData},
                          {"row conversion", IJL_G, 1, IjlGreyPath::RowConversion},
                          {"direct", IJL_BGR, 3, IjlGreyPath::Fastest}};
    // The large picture is coded on the Huffman threads, which are still at work when it breaks off.
    struct Break {
        int width;
        int height;
        int row;
    };
    const Break breaks[] = {{50, 64, 0}, {50, 64, 16}, {50, 64, 40}, {2003, 1601, 800}};
    for (const Road& road : roads) {
        for (const Break& at : breaks) {
            for (bool existing : {false, true}) {
                SCOPED_TRACE(::testing::Message() << road.name << " " << at.width << "x" << at.height << " at row "
                                                  << at.row << (existing ? " over a file" : ""));
                TempDir folder;
                const std::string file = folder.File("out.jpg");
                if (existing) WriteFileBytes(file, "old picture");
                ijlTestingSetGreyPath(road.path);
                ijlTestingFailEncodingAt(at.row);
                Pixels pixels = GreyPixels(at.width, at.height, road.channels, true);
                JPEG_CORE_PROPERTIES record = Prepared(pixels, file, road.color, IJL_YCBCR);
                EXPECT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_FILE_ERROR);
                EXPECT_EQ(FileNamesIn(folder.Path()), existing ? std::set<std::string>{"out.jpg"} : std::set<std::string>{});
                if (existing) {
                    EXPECT_EQ(ReadFileBytes(file), "old picture");
                }
            }
        }
    }
}

// The file system refusing bytes halfway (here a file size limit, as a full disk would) fails the
// write on the thread that writes the file; the encoding stops with the write error and leaves
// nothing behind.
TEST_F(IjlTest, AFileSystemThatRefusesBytesHalfwayFailsTheWrite) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(0, 255);
    Pixels pixels(2003, 1601, 1, true);
    for (uint8_t& byte : pixels.bytes) byte = static_cast<uint8_t>(noise(random));
    const std::string file = dir.File("out.jpg");
    WriteFileBytes(file, "old picture");
    JPEG_CORE_PROPERTIES record = Prepared(pixels, file, IJL_G, IJL_YCBCR, 99);

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 1 << 20;
    void (*signalBefore)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    errno = 0;
    const IJLERR result = ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE);
    const int error = errno;
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);

    EXPECT_EQ(result, IJL_FILE_ERROR);
    EXPECT_EQ(error, EFBIG) << "the reason the system gave is kept for the message";
    EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{"out.jpg"});
    EXPECT_EQ(ReadFileBytes(file), "old picture");
}

// The finished file cannot be put in place: the temporary file goes, the folder in the way stays.
TEST_F(IjlTest, TargetThatIsAFolderIsLeftAlone) {
    const std::string target = dir.File("taken.jpg");
    std::filesystem::create_directory(target);
    WriteFileBytes(target + "/inside", "kept");
    Pixels pixels = GreyPixels(8, 8, 1, true);
    JPEG_CORE_PROPERTIES record = Prepared(pixels, target, IJL_G, IJL_G);
    EXPECT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_FILE_ERROR);
    EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{"taken.jpg"});
    EXPECT_EQ(ReadFileBytes(target + "/inside"), "kept");
}

// The temporary file's private mode does not leak: a new file gets the usual mode, a replaced
// file keeps its own.
TEST_F(IjlTest, FileModeIsThatOfANormallyCreatedOrReplacedFile) {
    const mode_t mask = ::umask(022);
    Pixels pixels = GreyPixels(8, 8, 1, true);
    const std::string fresh = dir.File("fresh.jpg");
    JPEG_CORE_PROPERTIES record = Prepared(pixels, fresh, IJL_G, IJL_G);
    EXPECT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);

    const std::string replaced = dir.File("replaced.jpg");
    WriteFileBytes(replaced, "old");
    ::chmod(replaced.c_str(), 0640);
    record.JPGFile = replaced.c_str();
    EXPECT_EQ(ijlWrite(&record, IJL_JFILE_WRITEWHOLEIMAGE), IJL_OK);
    ::umask(mask);

    struct stat status;
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(replaced.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(jpegcheck::Decode(replaced).width, 8);
}

TEST_F(IjlTest, FreeEndsTheRecordOnce) {
    JPEG_CORE_PROPERTIES record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(ijlInit(&record), IJL_OK);
    EXPECT_EQ(ijlFree(&record), IJL_OK);
    EXPECT_EQ(ijlFree(&record), IJL_INVALID_ENCODER);
    EXPECT_EQ(ijlInit(nullptr), IJL_INVALID_POINTER);
}

}  // namespace
