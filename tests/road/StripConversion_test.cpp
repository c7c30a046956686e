#include "road/StripConversion.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/BMPExtImage.h"
#include "netcdf/NetCDFclass.h"
#include "platform/Errors.h"
#include "ijl/IJLTesting.h"
#include "road/Conversion.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadCountFor.h"

namespace {

using fixture::NcVariable;

const char* const InfraredName = "OR_ABI-L1b-RadF-M3C13_G16_strips.nc";
const char* const RedName = "OR_ABI-L1b-RadF-M3C02_G16_strips.nc";

// Counts of every kind a band holds: dark to bright, the fill value, saturated counts above it and
// counts read as negative, at random places.
std::vector<int16_t> MixedSamples(size_t count, int brightest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, brightest);
    std::uniform_int_distribution<int> kind(0, 19);
    std::vector<int16_t> samples(count);
    for (int16_t& sample : samples) {
        switch (kind(random)) {
        case 0: sample = 4095; break;
        case 1: sample = 5000; break;
        case 2: sample = static_cast<int16_t>(0xFFF0); break;
        default: sample = static_cast<int16_t>(value(random));
        }
    }
    return samples;
}

struct Picture {
    const char* what;
    const char* name;
    size_t width;
    size_t height;
    std::vector<size_t> chunk;
    int brightest;
};

std::string WriteFile(TempDir& dir, const Picture& picture, const std::function<void(NcVariable&)>& change = {}) {
    fixture::NcFile file = fixture::GoesFile(picture.width, picture.height);
    NcVariable& rad = file.Variable("Rad");
    rad.samples = MixedSamples(picture.width * picture.height, picture.brightest,
                               static_cast<unsigned>(picture.width * 31 + picture.height));
    rad.chunkSizes = picture.chunk;
    if (change) change(rad);
    const std::string path = dir.File(picture.name);
    file.Write(path);
    return path;
}

// The JPEG of the road that holds the whole picture: samples, bitmap, then the file.
TDisplayWay WholeRoad(const std::string& input, const std::string& output) {
    TNetCDF netcdf;
    EXPECT_TRUE(netcdf.Open(input));
    EXPECT_TRUE(netcdf.SelectVariable("Rad"));
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    TSampleBuffer samples = ReserveSamples(netcdf.Width(), netcdf.Height());
    PrepareDisplayBitmap(bitmap, netcdf.Width(), netcdf.Height());
    ReadSamples(netcdf, samples.get());
    const TDisplayWay way = RenderSamples(netcdf.BandIndex(), samples.get(), netcdf.Width(), netcdf.Height(),
                                          BuiltGreyTable(netcdf), bitmap);
    SaveJpeg(bitmap, output, input);
    return way;
}

bool StripRoad(const std::string& input, const std::string& output, TDisplayWay& way) {
    TNetCDF netcdf;
    EXPECT_TRUE(netcdf.Open(input));
    EXPECT_TRUE(netcdf.SelectVariable("Rad"));
    return ConvertInStrips(netcdf, BuiltGreyTable(netcdf), output, input, way);
}

class StripConversionTest : public ::testing::Test {
protected:
    void SetUp() override { ijlTestingReset(); }
    void TearDown() override { ijlTestingReset(); }
};

// Whatever the picture's and the chunks' sizes, the strips give the whole road's file byte for byte,
// and the same way to grey.
TEST_F(StripConversionTest, SameJpegAsTheWholeRoad) {
    const Picture pictures[] = {
        {"infrared, edge chunks cut at both sides", InfraredName, 600, 260, {226, 226}, 4094},
        {"stretch below the fill value, strips of 7 rows", RedName, 37, 29, {7, 5}, 3000},
        {"stretch up to the brightest countable count", RedName, 300, 200, {9, 13}, 4094},
        {"one chunk row", RedName, 50, 10, {10, 16}, 2000},
        {"one-row chunks through the few slots", InfraredName, 30, 40, {1, 9}, 4094},
        {"chunks as tall as the picture", RedName, 33, 70, {70, 4}, 1234},
        {"nothing brighter than 0", RedName, 20, 20, {8, 8}, 0},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.what);
        TempDir dir;
        const std::string input = WriteFile(dir, picture);
        const TDisplayWay whole = WholeRoad(input, dir.File("whole.jpg"));
        TDisplayWay strips;
        ASSERT_TRUE(StripRoad(input, dir.File("strips.jpg"), strips));
        EXPECT_EQ(ReadFileBytes(dir.File("strips.jpg")), ReadFileBytes(dir.File("whole.jpg")));
        EXPECT_EQ(strips.Infrared, whole.Infrared);
        EXPECT_EQ(strips.Gamma, whole.Gamma);
        EXPECT_EQ(strips.Maximum, whole.Maximum);
    }
}

// Shuffle and Fletcher-32 are undone by the chunk reader: the same JPEG as the same samples stored
// with deflate alone.
TEST_F(StripConversionTest, ShuffledAndCheckedChunksGiveTheJpegOfDeflateAlone) {
    const Picture picture{"", InfraredName, 300, 200, {9, 13}, 4094};
    TempDir dir;
    const std::string plain = WriteFile(dir, picture);
    TDisplayWay way;
    ASSERT_TRUE(StripRoad(plain, dir.File("plain.jpg"), way));
    const std::string expected = ReadFileBytes(dir.File("plain.jpg"));
    ASSERT_FALSE(expected.empty());
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum ? "shuffle, deflate and Fletcher-32" : "shuffle and deflate");
        TempDir other;
        const std::string input = WriteFile(other, picture, [&](NcVariable& v) {
            v.shuffle = true;
            v.fletcher32 = checksum;
        });
        ASSERT_TRUE(StripRoad(input, other.File("strips.jpg"), way));
        EXPECT_TRUE(ReadFileBytes(other.File("strips.jpg")) == expected);
        WholeRoad(input, other.File("whole.jpg"));
        EXPECT_TRUE(ReadFileBytes(other.File("whole.jpg")) == expected);
    }
}

// Pictures large enough for the encoder to split its work come out of both roads at every thread
// count exactly as from the whole road on one thread, where libjpeg alone encodes the bitmap. The
// sizes give the encoder 9 stripes (uneven over 2, 3 and 8 threads), and 7, fewer than 8 threads;
// the chunks, strips that the encoder's stripes cut across.
TEST_F(StripConversionTest, EveryThreadCountGivesTheFileOfOneThread) {
    const Picture pictures[] = {
        {"infrared, 9 stripes", InfraredName, 1500, 1460, {226, 226}, 4094},
        {"infrared, 7 stripes, chunks of 3 rows", InfraredName, 4000, 560, {3, 1000}, 4094},
        {"stretch, 9 stripes", RedName, 1500, 1460, {250, 250}, 3000},
        {"stretch, 7 stripes", RedName, 4000, 560, {100, 333}, 4094},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.what);
        TempDir dir;
        const std::string input = WriteFile(dir, picture);
        {
            const TThreadCountFor one(1);
            WholeRoad(input, dir.File("one.jpg"));
        }
        const std::string expected = ReadFileBytes(dir.File("one.jpg"));
        ASSERT_FALSE(expected.empty());
        for (const int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            const TThreadCountFor chosen(threads);
            TDisplayWay way;
            ASSERT_TRUE(StripRoad(input, dir.File("strips.jpg"), way));
            EXPECT_TRUE(ReadFileBytes(dir.File("strips.jpg")) == expected) << "the strip road";
            WholeRoad(input, dir.File("whole.jpg"));
            EXPECT_TRUE(ReadFileBytes(dir.File("whole.jpg")) == expected) << "the whole road";
        }
    }
}

// Layouts the chunk reader does not take, and chunks that cannot be read, are left to the whole
// road with nothing written: not when the samples are read for the maximum, and not when encoding
// has begun.
TEST_F(StripConversionTest, LeavesWhatItCannotReadToTheWholeRoadWithNothingWritten) {
    struct Case {
        const char* what;
        const char* name;
        std::function<void(NcVariable&)> change;
        bool damaged;
    };
    const Case cases[] = {
        {"contiguous", RedName, [](NcVariable& v) { v.chunked = false; v.deflateLevel = 0; }, false},
        {"chunked, not compressed", InfraredName, [](NcVariable& v) { v.deflateLevel = 0; }, false},
        {"damaged chunk found while encoding", InfraredName, {}, true},
        {"damaged chunk found while the samples are read for the maximum", RedName, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Picture picture{c.what, c.name, 90, 100, {10, 30}, 3000};
        const std::string input = WriteFile(dir, picture, c.change);
        if (c.damaged) damaged::DamageRadChunk(input, 6, 1);
        TDisplayWay way;
        EXPECT_FALSE(StripRoad(input, dir.File("strips.jpg"), way));
        EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{c.name});
    }
}

// A JPEG that cannot be written halfway raises the write error of the whole road and leaves no file;
// the threads making strips have ended by then.
TEST_F(StripConversionTest, AWriteThatFailsHalfwayRaisesTheWriteError) {
    for (const char* name : {InfraredName, RedName}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string input = WriteFile(dir, {"", name, 64, 300, {20, 16}, 4094});
        ijlTestingFailEncodingAt(150);
        TDisplayWay way;
        EXPECT_THROW(StripRoad(input, dir.File("strips.jpg"), way), EWriteError);
        EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{name});
    }
}

}  // namespace
