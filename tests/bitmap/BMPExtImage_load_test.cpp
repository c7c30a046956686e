#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/BMPExtImage.h"
#include "platform/Errors.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/TempDir.h"

namespace {

// An error of no kind the program knows, to tell the first load attempt's error from the second's.
struct FirstReadError : std::runtime_error {
    FirstReadError() : std::runtime_error("first read") {}
};

// A memory stream that records where each read starts, counts every attempt to change it, and
// can fail its first read.
class WatchedStream : public TMemoryStream {
public:
    explicit WatchedStream(const std::string& bytes, int64_t position = 0) {
        WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        SetPosition(position);
        watching_ = true;
    }

    int64_t Read(void* buffer, int64_t count) override {
        if (failFirstRead && readStarts.empty()) {
            readStarts.push_back(Position());
            throw FirstReadError();
        }
        readStarts.push_back(Position());
        return TMemoryStream::Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override {
        if (watching_) ++changes;
        return TMemoryStream::Write(buffer, count);
    }
    void SetSize(int64_t size) override {
        if (watching_) ++changes;
        TMemoryStream::SetSize(size);
    }

    int ReadsFrom(int64_t offset) const {
        int reads = 0;
        for (int64_t start : readStarts) reads += start == offset;
        return reads;
    }
    std::string Content() {
        const char* bytes = reinterpret_cast<const char*>(Memory());
        return std::string(bytes, bytes + Size());
    }

    bool failFirstRead = false;
    std::vector<int64_t> readStarts;
    int changes = 0;

private:
    bool watching_ = false;
};

void Fill(TMemoryStream& stream, const std::string& bytes) {
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
}

// The picture that MakeBmp8 or MakeBmp24 drew into `file`: its size, its pixels and, for 8 bits,
// the colours of the palette indices the file declares.
void ExpectFixturePicture(const TBitmap& bitmap, const BmpFile& file) {
    const int height = file.height < 0 ? -file.height : file.height;
    ASSERT_EQ(bitmap.Width(), file.width);
    ASSERT_EQ(bitmap.Height(), height);
    int wrongPixels = 0;
    if (file.bitCount == 8) {
        ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
        const int colours = file.colorsUsed == 0 ? 256 : int(file.colorsUsed);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < file.width; ++x)
                wrongPixels += bitmap.ScanLine(y)[x] != FixturePixel(x, y, colours);
        const std::vector<RGBQUAD>& table = bitmap.ColorTable();
        ASSERT_GE(table.size(), size_t(colours));
        int wrongColours = 0;
        for (int i = 0; i < colours; ++i) {
            const RGBQUAD expected = FixtureColour(i);
            wrongColours += table[i].rgbRed != expected.rgbRed ||
                            table[i].rgbGreen != expected.rgbGreen ||
                            table[i].rgbBlue != expected.rgbBlue;
        }
        EXPECT_EQ(wrongColours, 0);
    } else {
        ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < file.width; ++x) {
                const uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
                wrongPixels += pixel[0] != uint8_t(x) || pixel[1] != uint8_t(y) ||
                               pixel[2] != uint8_t(x + y);
            }
    }
    EXPECT_EQ(wrongPixels, 0);
}

// Loads the bytes as a .bmp file through the picture-format registry.
void ExpectPictureFileLoads(const std::string& bytes, const BmpFile& file) {
    TempDir folder;
    const std::string path = folder.File("picture.bmp");
    WriteFileBytes(path, bytes);
    TPicture picture;
    picture.LoadFromFile(path);
    const auto* bitmap = dynamic_cast<const TExtBitmap*>(picture.Graphic());
    ASSERT_NE(bitmap, nullptr);
    ExpectFixturePicture(*bitmap, file);
}

// The file with `count` more bytes after its rows, left for biSizeImage to cover or not.
BmpFile WithBytesAfterRows(BmpFile file, int count) {
    file.pixels.insert(file.pixels.end(), size_t(count), 0xEE);
    return file;
}

// The file's bytes and two stray bytes after them.
std::string WithStrayBytes(const BmpFile& file) {
    return file.Bytes() + std::string("\xEE\xEE", 2);
}

struct RepairCase {
    const char* name;
    BmpFile file;
    std::string bytes;
};

std::vector<RepairCase> RepairCases() {
    std::vector<RepairCase> cases;
    auto add = [&cases](const char* name, const BmpFile& file, const std::string& bytes) {
        cases.push_back({name, file, bytes});
    };
    const BmpFile colours200 = MakeBmp8(9, 5, 200, 256);
    add("200 declared colours, full table", colours200, colours200.Bytes());
    const BmpFile colours224 = MakeBmp8(9, 5, 224, 256);
    add("224 declared colours, full table", colours224, colours224.Bytes());
    BmpFile tooSmall = MakeBmp8(2080, 3, 0, 256);
    tooSmall.sizeImage = 1000;
    add("2080 wide, biSizeImage too small", tooSmall, tooSmall.Bytes());
    const BmpFile sound = MakeBmp8(9, 5, 0, 256);
    add("two stray bytes after an 8-bit file", sound, WithStrayBytes(sound));
    const BmpFile sound24 = MakeBmp24(5, 3);
    add("two stray bytes after a 24-bit file", sound24, WithStrayBytes(sound24));
    return cases;
}

}  // namespace

TEST(TExtBitmapLoad, RepairsLoadFilesThePlainReaderRefuses) {
    for (const RepairCase& test : RepairCases()) {
        SCOPED_TRACE(test.name);
        {
            TBitmap plain;
            TMemoryStream stream;
            Fill(stream, test.bytes);
            EXPECT_THROW(plain.LoadFromStream(stream), EInvalidGraphic);
        }
        {
            TExtBitmap bitmap;
            WatchedStream stream(test.bytes);
            bitmap.LoadFromStream(stream);
            ExpectFixturePicture(bitmap, test.file);
            EXPECT_EQ(stream.changes, 0);
            EXPECT_EQ(stream.Content(), test.bytes);
        }
        ExpectPictureFileLoads(test.bytes, test.file);
    }
}

TEST(TExtBitmapLoad, ImageSizeRepairReplacesAZeroBiSizeImage) {
    BmpFile file = MakeBmp8(2080, 2, 0, 256);
    file.sizeImage = 0;
    TExtBitmap bitmap;
    WatchedStream stream(file.Bytes());
    bitmap.LoadFromStream(stream);
    ExpectFixturePicture(bitmap, file);
    // The header check reads from offset 0 once; the rebuilt copy takes the rest from offset 54,
    // and the reader never sees the source itself.
    EXPECT_EQ(stream.ReadsFrom(0), 1);
    EXPECT_EQ(stream.ReadsFrom(54), 1);
}

TEST(TExtBitmapLoad, ColourTableRepairComesBeforeTheImageSizeRepair) {
    // biSizeImage covers four bytes after the rows, which the plain reader accepts: setting it to
    // width x height would leave those bytes over.
    BmpFile file = WithBytesAfterRows(MakeBmp8(2080, 2, 224, 256), 4);
    file.sizeImage = 2080 * 2 + 4;
    TExtBitmap bitmap;
    TMemoryStream stream;
    Fill(stream, file.Bytes());
    bitmap.LoadFromStream(stream);
    ExpectFixturePicture(bitmap, file);
}

TEST(TExtBitmapLoad, ColourTableRepairOfHeadersAndTableOnly) {
    // Exactly 1078 bytes: nothing follows the table, so nothing more is copied.
    const BmpFile file = MakeBmp8(0, 0, 200, 256);
    const std::string bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), 1078u);
    TExtBitmap bitmap;
    TMemoryStream stream;
    Fill(stream, bytes);
    bitmap.LoadFromStream(stream);
    ExpectFixturePicture(bitmap, file);
}

namespace {

struct PlainCase {
    const char* name;
    BmpFile file;       // the picture expected when it loads
    std::string bytes;  // the stream's content
    int64_t position;   // where the stream stands on entry
    bool loads;
};

std::vector<PlainCase> PlainCases() {
    std::vector<PlainCase> cases;
    auto add = [&cases](const char* name, const BmpFile& file, int64_t position, bool loads) {
        cases.push_back({name, file, file.Bytes(), position, loads});
    };
    // A colour-table repair of these would cut 224 bytes out of the pixel rows.
    BmpFile mixed = MakeBmp8(9, 40, 200, 200);
    mixed.colorsImportant = 224;
    add("biClrUsed 200, biClrImportant 224", mixed, 0, true);
    mixed = MakeBmp8(9, 40, 224, 224);
    mixed.colorsImportant = 200;
    add("biClrUsed 224, biClrImportant 200", mixed, 0, true);
    mixed = MakeBmp8(9, 40, 200, 200);
    mixed.colorsImportant = 0;
    add("biClrUsed 200, biClrImportant 0", mixed, 0, true);
    // These carry a biSizeImage other than width x height that the plain reader accepts; setting
    // it to width x height would make it too small or leave bytes over.
    add("8-bit, 2079 wide", MakeBmp8(2079, 2, 0, 256), 0, true);
    add("8-bit, 2081 wide", MakeBmp8(2081, 2, 0, 256), 0, true);
    add("24-bit, 2080 wide", MakeBmp24(2080, 2), 0, true);
    BmpFile planes = WithBytesAfterRows(MakeBmp8(2080, 2, 0, 256), 4);
    planes.sizeImage = 2080 * 2 + 4;
    planes.planes = 2;
    add("2 planes, 8-bit, 2080 wide", planes, 0, true);
    add("8-bit, 2080 wide, biSizeImage right", MakeBmp8(2080, 2, 0, 256), 0, true);
    // The colour-table repair would load these; without it both attempts fail.
    add("not at position 0", MakeBmp8(9, 5, 200, 256), 1, false);
    BmpFile headersOnly = MakeBmp8(0, 0, 200, 0);
    add("54 bytes", headersOnly, 0, false);
    // Loads from where it stands.
    const BmpFile sound = MakeBmp8(9, 5, 0, 256);
    cases.push_back({"sound file after 6 other bytes", sound, "prefix" + sound.Bytes(), 6, true});
    // Fails from where it stands; the retry takes the whole stream from offset 0.
    cases.push_back({"stray bytes, stream at position 20", sound, WithStrayBytes(sound), 20, true});
    return cases;
}

}  // namespace

TEST(TExtBitmapLoad, FilesNoRepairAppliesToGoToThePlainReader) {
    for (const PlainCase& test : PlainCases()) {
        SCOPED_TRACE(test.name);
        TExtBitmap bitmap;
        WatchedStream stream(test.bytes, test.position);
        if (test.loads) {
            bitmap.LoadFromStream(stream);
            ExpectFixturePicture(bitmap, test.file);
        } else {
            EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
        }
        EXPECT_EQ(stream.changes, 0);
    }
}

TEST(TExtBitmapLoad, HeadersThatMatchNoRepairAreReadAgainFromTheStart) {
    // Reads that start at offsets 0 and 54 of the source tell the paths apart: the header check
    // reads from 0; the plain reader reads from 0 and, for a colour table, from 54; the retry
    // copies from 0. The colour-table repair would copy from 0 and 54 and not retry, the
    // image-size repair would copy from 54 only.
    BmpFile colours = MakeBmp8(9, 5, 200, 256);
    colours.type = 0x4142;  // "BA"
    BmpFile wide = MakeBmp8(2080, 2, 0, 256);
    wide.sizeImage = 1000;
    wide.type = 0x4142;
    const struct {
        const char* name;
        BmpFile file;
        int readsFrom0;
        int readsFrom54;
    } cases[] = {
        {"biSizeImage right: header check, plain load", MakeBmp8(2080, 2, 0, 256), 2, 1},
        {"200 colours, not \"BM\": header check, plain load, retry copy", colours, 3, 0},
        {"2080 wide, not \"BM\": header check, plain load, retry copy", wide, 3, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TExtBitmap bitmap;
        WatchedStream stream(test.file.Bytes());
        try {
            bitmap.LoadFromStream(stream);
        } catch (const EInvalidGraphic&) {
        }
        EXPECT_EQ(stream.ReadsFrom(0), test.readsFrom0);
        EXPECT_EQ(stream.ReadsFrom(54), test.readsFrom54);
    }
}

TEST(TExtBitmapLoad, ColourTableRepairOfAFileEndingBeforeTheFullTableIsAReadError) {
    const struct {
        int colours;
        size_t length;
    } cases[] = {{200, 1077}, {200, 900}, {200, 800}, {224, 1077}, {224, 960}, {224, 100}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.colours) + " colours, " + std::to_string(test.length) +
                     " bytes");
        const std::string bytes = MakeBmp8(9, 5, test.colours, 256).Bytes().substr(0, test.length);
        TExtBitmap bitmap;
        TMemoryStream stream;
        Fill(stream, bytes);
        EXPECT_THROW(bitmap.LoadFromStream(stream), EReadError);
    }
}

TEST(TExtBitmapLoad, ARebuiltFileTheReaderRefusesIsNotRetried) {
    // Sound files with two stray bytes that the repairs break: the retry without the stray bytes
    // would have loaded them.
    BmpFile wide = WithBytesAfterRows(MakeBmp8(2080, 2, 0, 256), 2);
    wide.sizeImage = 2080 * 2 + 2;
    const struct {
        const char* name;
        BmpFile file;
        int readsFrom0;  // the header check, and the colour-table repair's copy of the headers
    } cases[] = {
        {"200 colours in a table of 200: the repair cuts 224 bytes out of the rows",
         MakeBmp8(9, 40, 200, 200), 2},
        {"2080 wide, biSizeImage covering 2 bytes after the rows: the repair leaves them over",
         wide, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string bytes = WithStrayBytes(test.file);
        {
            TBitmap plain;
            TMemoryStream stream;
            Fill(stream, bytes.substr(0, bytes.size() - 2));
            plain.LoadFromStream(stream);
            ExpectFixturePicture(plain, test.file);
        }
        TExtBitmap bitmap;
        WatchedStream stream(bytes);
        EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
        EXPECT_EQ(stream.ReadsFrom(0), test.readsFrom0);
    }
}

TEST(TExtBitmapLoad, OnlyTheRetrysErrorReachesTheCaller) {
    const BmpFile sound = MakeBmp8(9, 5, 0, 256);
    {
        SCOPED_TRACE("the retry loads");
        TExtBitmap bitmap;
        WatchedStream stream(WithStrayBytes(sound), 1);
        stream.failFirstRead = true;
        bitmap.LoadFromStream(stream);
        ExpectFixturePicture(bitmap, sound);
    }
    {
        SCOPED_TRACE("the retry fails");
        TExtBitmap bitmap;
        WatchedStream stream(sound.Bytes(), 1);
        stream.failFirstRead = true;
        EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
    }
}

TEST(TExtBitmapLoad, RetryOfAStreamTooShortToDropTwoBytes) {
    const struct {
        std::string bytes;
        bool readError;
    } cases[] = {{"", true}, {"B", true}, {"BM", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.bytes.size()) + " bytes");
        TExtBitmap bitmap;
        TMemoryStream stream;
        Fill(stream, test.bytes);
        if (test.readError)
            EXPECT_THROW(bitmap.LoadFromStream(stream), EReadError);
        else
            EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
    }
}

namespace {

struct HostileCase {
    const char* name;
    BmpFile file;
};

std::vector<HostileCase> HostileCases() {
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    constexpr int32_t least = std::numeric_limits<int32_t>::min();
    std::vector<HostileCase> cases;
    auto add = [&cases](const char* name, BmpFile file, auto change) {
        change(file);
        cases.push_back({name, file});
    };
    const BmpFile sound = MakeBmp8(9, 5, 0, 256);
    const BmpFile colours = MakeBmp8(9, 5, 200, 256);
    const BmpFile wide = MakeBmp8(2080, 2, 0, 256);
    add("largest width", sound, [](BmpFile& f) { f.width = most; });
    add("least width", sound, [](BmpFile& f) { f.width = least; });
    add("width -1", sound, [](BmpFile& f) { f.width = -1; });
    add("largest height", sound, [](BmpFile& f) { f.height = most; });
    add("least height", sound, [](BmpFile& f) { f.height = least; });
    add("height -2^30", sound, [](BmpFile& f) { f.height = -(1 << 30); });
    add("2^20 x 2^20", sound, [](BmpFile& f) { f.width = f.height = 1 << 20; });
    add("biClrUsed 257", sound, [](BmpFile& f) { f.colorsUsed = 257; });
    add("biClrUsed 2^32-1", sound, [](BmpFile& f) { f.colorsUsed = 0xFFFFFFFF; });
    add("bit count 0", sound, [](BmpFile& f) { f.bitCount = 0; });
    add("bit count 3", sound, [](BmpFile& f) { f.bitCount = 3; });
    add("bit count 12", sound, [](BmpFile& f) { f.bitCount = 12; });
    add("bit count 64", sound, [](BmpFile& f) { f.bitCount = 64; });
    add("bit count 65535", sound, [](BmpFile& f) { f.bitCount = 0xFFFF; });
    add("run-length compression", sound, [](BmpFile& f) { f.compression = 1; });
    add("biSize 2^32-1", sound, [](BmpFile& f) { f.infoSize = 0xFFFFFFFF; });
    add("repaired colours, largest width", colours, [](BmpFile& f) { f.width = most; });
    add("repaired colours, least height", colours, [](BmpFile& f) { f.height = least; });
    add("repaired colours, bit count 7", colours, [](BmpFile& f) { f.bitCount = 7; });
    add("repaired size, largest height", wide, [](BmpFile& f) { f.height = most; });
    add("repaired size, least height", wide, [](BmpFile& f) { f.height = least; });
    add("repaired size, height -1", wide, [](BmpFile& f) { f.height = -1; });
    add("repaired size, height 2^20", wide, [](BmpFile& f) { f.height = 1 << 20; });
    return cases;
}

}  // namespace

TEST(TExtBitmapLoad, HostileHeadersAreRefused) {
    for (const HostileCase& test : HostileCases()) {
        SCOPED_TRACE(test.name);
        TExtBitmap bitmap;
        TMemoryStream stream;
        Fill(stream, test.file.Bytes());
        EXPECT_THROW(bitmap.LoadFromStream(stream), Exception);
    }
}
