#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "jpeg/JPEG_IO.h"
#include "platform/Errors.h"
#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "ijl/IJLTesting.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/TempDir.h"

namespace {

const char kComment[] = "https://skyvane.example/";
const char kWriteError[] = "Error writing JPEG to file";

// A level for every pixel that differs from row to row and column to column, so that a flipped,
// skewed or shifted picture shows.
uint8_t GreyAt(int x, int y) { return static_cast<uint8_t>(40 + (x * 5 + y * 9) % 160); }

// An 8-bit bitmap whose pixel bytes are GreyAt, or a 24-bit one with the level in all three bytes.
void Fill(TBitmap& bitmap, TPixelFormat format, int width, int height) {
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    const int channels = format == pf24bit ? 3 : 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memset(bitmap.ScanLine(y) + x * channels, GreyAt(x, y), channels);
}

// The largest difference between the decoded picture and GreyAt over the given rows (all when
// none are named), across every channel.
int WorstDifference(const jpegcheck::Picture& picture, std::vector<int> rows = {}) {
    if (rows.empty())
        for (int y = 0; y < picture.height; ++y) rows.push_back(y);
    int worst = 0;
    for (int y : rows)
        for (int x = 0; x < picture.width; ++x)
            for (int channel = 0; channel < picture.channels; ++channel)
                worst = std::max(worst, std::abs(picture.At(x, y, channel) - GreyAt(x, y)));
    return worst;
}

class SaveBitmapAsJPEGTest : public ::testing::Test {
protected:
    void SetUp() override { ijlTestingReset(); }
    void TearDown() override { ijlTestingReset(); }

    void ExpectOneSession(int writes) {
        const IjlTestingCalls calls = ijlTestingCalls();
        EXPECT_EQ(calls.init, 1);
        EXPECT_EQ(calls.write, writes);
        EXPECT_EQ(calls.free, 1);
    }

    TempDir dir;
};

// What the program itself writes: the grey display bitmap, quality 99, the comment, not greyscale.
TEST_F(SaveBitmapAsJPEGTest, GreyBitmapBecomesYCbCrJpegTheRightWayUpWithQualityAndComment) {
    TBitmap bitmap;
    Fill(bitmap, pf8bit, 37, 23);
    const std::vector<uint8_t> topRow(bitmap.ScanLine(0), bitmap.ScanLine(0) + 37);
    const std::string file = dir.File("grey.jpg");

    EXPECT_TRUE(SaveBitmapAsJPEG(bitmap, file, 99, kComment, false));
    ExpectOneSession(1);

    const jpegcheck::Frame frame = jpegcheck::ReadFrame(file);
    EXPECT_EQ(frame.components, 3);
    EXPECT_EQ(frame.sampling, (std::vector<std::string>{"2hx2v", "1hx1v", "1hx1v"}));
    const jpegcheck::Picture picture = jpegcheck::Decode(file);
    ASSERT_EQ(picture.width, 37);
    ASSERT_EQ(picture.height, 23);
    EXPECT_LE(WorstDifference(picture), 3);
    EXPECT_EQ(jpegcheck::Quality(file), 99);
    EXPECT_EQ(jpegcheck::IdentifyComment(file), kComment);
    EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(0), bitmap.ScanLine(0) + 37), topRow);
}

struct FormatCase {
    TPixelFormat format;
    bool greyscale;
    int width;
    uint32_t padBytes;
    int components;
};

// Pixel format and flag decide the file's layout; the pad bytes follow the row length, and the
// decoded picture shows no skew from them.
TEST_F(SaveBitmapAsJPEGTest, FormatAndFlagDecideComponentsAndPadBytesFollowTheRows) {
    const FormatCase cases[] = {
        {pf8bit, false, 5, 3, 3}, {pf8bit, false, 4, 0, 3}, {pf8bit, true, 5, 3, 1},
        {pf8bit, true, 4, 0, 1},  {pf24bit, false, 5, 1, 3}, {pf24bit, false, 4, 0, 3},
        {pf24bit, true, 5, 1, 3}, {pf24bit, true, 4, 0, 3},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.format == pf8bit ? "8-bit" : "24-bit") << " width " << c.width
                                          << (c.greyscale ? " greyscale" : ""));
        ijlTestingReset();
        TBitmap bitmap;
        Fill(bitmap, c.format, c.width, 9);
        const std::string file = dir.File("format.jpg");
        ASSERT_TRUE(SaveBitmapAsJPEG(bitmap, file, 99, kComment, c.greyscale));
        ExpectOneSession(1);

        const IjlTestingWrite last = ijlTestingLastWrite();
        EXPECT_EQ(last.record.DIBPadBytes, c.padBytes);
        EXPECT_EQ(last.record.DIBHeight, -9);
        EXPECT_EQ(last.file, file);
        const jpegcheck::Frame frame = jpegcheck::ReadFrame(file);
        EXPECT_EQ(frame.components, c.components);
        if (c.components == 1) {
            EXPECT_EQ(frame.sampling, std::vector<std::string>{"1hx1v"});
        }
        const jpegcheck::Picture picture = jpegcheck::Decode(file);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_LE(WorstDifference(picture), 3);
    }
}

// The library takes an 8-bit pixel as its grey level and a 24-bit one as blue, green, red;
// the palette's colours never reach the file.
TEST_F(SaveBitmapAsJPEGTest, PixelBytesAreWrittenAsTheyStandWhateverThePalette) {
    TBitmap indexed;
    Fill(indexed, pf8bit, 16, 16);
    std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    LOGPALETTE* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        palette->palPalEntry[i] = {static_cast<BYTE>(255 - i), 0, static_cast<BYTE>(i), 0};
    indexed.SetPalette(CreatePalette(palette));
    for (bool greyscale : {false, true}) {
        SCOPED_TRACE(greyscale ? "greyscale" : "YCbCr");
        const std::string file = dir.File("indexed.jpg");
        ASSERT_TRUE(SaveBitmapAsJPEG(indexed, file, 99, kComment, greyscale));
        EXPECT_LE(WorstDifference(jpegcheck::Decode(file)), 3);
    }

    TBitmap colour;
    colour.SetPixelFormat(pf24bit);
    colour.SetSize(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* pixel = colour.ScanLine(y) + 3 * x;
            pixel[0] = 200;  // blue
            pixel[1] = y < 8 ? 100 : 160;
            pixel[2] = 30;   // red
        }
    const std::string file = dir.File("colour.jpg");
    ASSERT_TRUE(SaveBitmapAsJPEG(colour, file, 99, kComment, false));
    const jpegcheck::Picture picture = jpegcheck::Decode(file);
    EXPECT_NEAR(picture.At(4, 2, 0), 30, 4);
    EXPECT_NEAR(picture.At(4, 2, 1), 100, 4);
    EXPECT_NEAR(picture.At(4, 2, 2), 200, 4);
    EXPECT_NEAR(picture.At(4, 13, 1), 160, 4);
}

// A full-disk GOES picture comes out whole: first, middle and last rows as drawn.
TEST_F(SaveBitmapAsJPEGTest, WritesAFullDiskPicture) {
    const int side = 5424;
    TBitmap bitmap;
    Fill(bitmap, pf8bit, side, side);
    const std::string file = dir.File("large.jpg");
    ASSERT_TRUE(SaveBitmapAsJPEG(bitmap, file, 99, kComment, false));

    const jpegcheck::Picture picture = jpegcheck::Decode(file);
    ASSERT_EQ(picture.width, side);
    ASSERT_EQ(picture.height, side);
    ASSERT_EQ(picture.channels, 3);
    EXPECT_LE(WorstDifference(picture, {0, 1, side / 2, side - 2, side - 1}), 3);
}

// The comment goes in only when the library reports version 1.51 or a later 1.x; an empty comment
// is then set with length 0.
TEST_F(SaveBitmapAsJPEGTest, CommentOnlyForLibraryVersion151AndLater1x) {
    struct VersionCase {
        int major;
        int minor;
        const char* comment;
        bool set;
    };
    const VersionCase cases[] = {
        {1, 51, kComment, true}, {1, 52, kComment, true}, {1, 51, "", true},
        {1, 50, kComment, false}, {2, 0, kComment, false}, {2, 51, kComment, false}, {0, 99, kComment, false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " comment \"" << c.comment << "\"");
        ijlTestingReset();
        ijlTestingSetVersion(c.major, c.minor);
        TBitmap bitmap;
        Fill(bitmap, pf8bit, 8, 8);
        const std::string file = dir.File("version.jpg");
        ASSERT_TRUE(SaveBitmapAsJPEG(bitmap, file, 99, c.comment, false));

        const IjlTestingWrite last = ijlTestingLastWrite();
        EXPECT_EQ(last.commentSet, c.set);
        EXPECT_EQ(last.record.jprops.jpeg_comment_size, c.set ? std::strlen(c.comment) : 0u);
        const std::vector<std::string> markers = jpegcheck::CommentMarkers(ReadFileBytes(file));
        if (c.set && c.comment[0] != '\0') {
            EXPECT_EQ(markers, std::vector<std::string>{c.comment});
        } else {
            EXPECT_TRUE(markers.empty());
        }
    }
}

struct FailureCase {
    const char* name;
    std::function<void(TBitmap&)> prepare;
    std::function<std::string(const TempDir&)> path;  // where the JPEG is to go
    int quality;
    std::string comment;
    int writes;  // ijlWrite calls expected
};

std::string Plain(const TempDir& folder) { return folder.File("out.jpg"); }

// Every failure, whatever its cause, ends in the one write error; no file appears, a file that
// was there stays as it was, and the library's session is ended exactly once.
TEST_F(SaveBitmapAsJPEGTest, EveryFailureIsTheWriteErrorAndLeavesFilesAlone) {
    auto format = [](TPixelFormat f) {
        return [f](TBitmap& bitmap) {
            bitmap.SetPixelFormat(f);
            bitmap.SetSize(8, 8);
        };
    };
    auto grey = [](TBitmap& bitmap) { Fill(bitmap, pf8bit, 8, 8); };
    const FailureCase cases[] = {
        {"1 bit", format(pf1bit), Plain, 99, kComment, 0},
        {"4 bits", format(pf4bit), Plain, 99, kComment, 0},
        {"15 bits", format(pf15bit), Plain, 99, kComment, 0},
        {"16 bits", format(pf16bit), Plain, 99, kComment, 0},
        {"32 bits", format(pf32bit), Plain, 99, kComment, 0},
        {"device-dependent", format(pfDevice), Plain, 99, kComment, 0},
        {"0 x 0", [](TBitmap& bitmap) { bitmap.SetPixelFormat(pf8bit); }, Plain, 99, kComment, 1},
        {"folder does not exist", grey, [](const TempDir& d) { return d.File("missing/out.jpg"); }, 99, kComment, 1},
        {"parent is a plain file", grey,
         [](const TempDir& d) {
             WriteFileBytes(d.File("plain"), "x");
             return d.File("plain/out.jpg");
         },
         99, kComment, 1},
        {"quality beyond 100", grey, Plain, 101, kComment, 1},
        // Its length would not fit the record's 16-bit field.
        {"comment of 70000 bytes", grey, Plain, 99, std::string(70000, 'c'), 0},
        // Cut at the zero byte, the name would point at another file.
        {"file name with a zero byte", grey, [](const TempDir& d) { return d.File("out.jpg") + std::string(1, '\0') + "x"; },
         99, kComment, 0},
    };
    for (const FailureCase& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (existing ? ", file present" : ", no file"));
            ijlTestingReset();
            TempDir folder;
            const std::string target = c.path(folder);
            if (existing) WriteFileBytes(folder.File("out.jpg"), "old picture");
            const std::set<std::string> before = FileNamesIn(folder.Path());
            TBitmap bitmap;
            c.prepare(bitmap);
            try {
                SaveBitmapAsJPEG(bitmap, target, c.quality, c.comment, false);
                ADD_FAILURE() << "no exception";
            } catch (const EWriteError& error) {
                EXPECT_EQ(error.Message(), kWriteError);
            }
            ExpectOneSession(c.writes);
            EXPECT_EQ(FileNamesIn(folder.Path()), before);
            if (existing) {
                EXPECT_EQ(ReadFileBytes(folder.File("out.jpg")), "old picture");
            }
        }
    }
}

// A picture the user has write-protected is never replaced, whoever runs the program.
TEST_F(SaveBitmapAsJPEGTest, WriteProtectedFileIsTheWriteErrorAndStaysAsItWas) {
    TBitmap bitmap;
    Fill(bitmap, pf8bit, 8, 8);
    const std::string file = dir.File("kept.jpg");
    WriteFileBytes(file, "old picture");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    try {
        SaveBitmapAsJPEG(bitmap, file, 99, kComment, false);
        ADD_FAILURE() << "no exception";
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message(), kWriteError);
    }
    EXPECT_EQ(ReadFileBytes(file), "old picture");
    struct stat status;
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(FileNamesIn(dir.Path()), std::set<std::string>{"kept.jpg"});
}

// When the library cannot set up, nothing else of it is called.
TEST_F(SaveBitmapAsJPEGTest, FailedSetUpIsTheWriteErrorWithoutFurtherCalls) {
    ijlTestingFailInit(true);
    TBitmap bitmap;
    Fill(bitmap, pf8bit, 8, 8);
    const std::string file = dir.File("none.jpg");
    try {
        SaveBitmapAsJPEG(bitmap, file, 99, kComment, false);
        ADD_FAILURE() << "no exception";
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message(), kWriteError);
    }
    const IjlTestingCalls calls = ijlTestingCalls();
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(calls.write, 0);
    EXPECT_EQ(calls.free, 0);
    EXPECT_FALSE(FileExists(file));
}

}  // namespace
