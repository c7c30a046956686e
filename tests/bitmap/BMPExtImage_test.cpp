/*
 * Tests the extended bitmap: that pictures load .bmp files through it, that its histogram starts
 * and clears as expected, and that a picture copy of it stays an extended bitmap with a histogram
 * of its own. They also check that ForceGreyPalette installs a 256-entry grey ramp only when the
 * palette is not one already, and that saving drops the palette from 24-bit files but keeps it for
 * 8-bit grey ones. Saved files are checked by reading their headers from disk and, when
 * ImageMagick's convert is present, by decoding their pixels with it.
 */
#include "bitmap/BMPExtImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/rvxHistogram.h"
#include "platform/Errors.h"
#include "tests/support/JpegDecoder.h"
#include "tests/support/TempDir.h"

namespace {

// The extended bitmap registers itself for .bmp files at static start-up, before any test runs.
TEST(BmpRegistration, PicturesReadBmpFilesThroughTheExtendedBitmap) {
    // The file is written by a plain TBitmap, so the extended class on load can only come from the
    // format registry.
    TempDir folder;
    TBitmap plain;
    plain.SetPixelFormat(pf8bit);
    plain.SetSize(3, 2);
    plain.SaveToFile(folder.File("plain.bmp"));

    EXPECT_EQ(TPicture::FileFormat("bmp"), &TExtBitmap::StaticClass());
    TPicture picture;
    picture.LoadFromFile(folder.File("plain.bmp"));
    EXPECT_NE(dynamic_cast<TExtBitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 3);
}

// Asks for up to 256 entries and shrinks the vector to the count GetPaletteEntries returns, so a
// 200-entry palette gives 200 entries and a failed call gives none.
std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
    std::vector<PALETTEENTRY> entries(256);
    entries.resize(GetPaletteEntries(palette, 0, 256, entries.data()));
    return entries;
}

// True only for exactly 256 entries in which entry i has red, green and blue all equal to i;
// peFlags are not looked at.
bool IsGreyRamp(HPALETTE palette) {
    const std::vector<PALETTEENTRY> entries = Entries(palette);
    if (entries.size() != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (entries[i].peRed != i || entries[i].peGreen != i || entries[i].peBlue != i) return false;
    return true;
}

// A palette of `count` grey-ramp entries, then changed by `alter`.
HPALETTE MakePalette(int count, const std::function<void(PALETTEENTRY*)>& alter) {
    // Laid out like LOGPALETTE (palVersion 0x300, palNumEntries, then the entries), so the cast
    // below can hand it to CreatePalette; 256 slots hold any count up to a full 8-bit palette.
    struct {
        WORD version = 0x300;
        WORD count = 0;
        PALETTEENTRY entries[256];
    } record;
    record.count = static_cast<WORD>(count);
    for (int i = 0; i < count; ++i) record.entries[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    if (alter) alter(record.entries);
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&record));
}

}  // namespace

TEST(RvxHistogram, CreateAndClear) {
    TrvxHistogram histogram(256);
    ASSERT_EQ(histogram.BinCount(), 256);
    ASSERT_NE(histogram.Bins(), nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(histogram.Bins()[i], 0u) << i;
    // The default clipping percentages are 99.5 and 0.5.
    EXPECT_EQ(histogram.FHighPercent, 99.5f);
    EXPECT_EQ(histogram.FLowPercent, 0.5f);
    EXPECT_EQ(histogram.FHighValue, 0u);
    EXPECT_EQ(histogram.FLowValue, 0u);
    EXPECT_FALSE(histogram.FReady);

    histogram.Bins()[0] = 4;
    histogram.Bins()[255] = 9;
    histogram.FHighValue = 200;
    histogram.FLowValue = 3;
    histogram.FReady = true;
    histogram.FHighPercent = 90.0f;
    histogram.FLowPercent = 10.0f;
    // Clear resets the bins, both values and FReady, but the checks below show it keeps the
    // percentages the caller set.
    histogram.Clear();
    EXPECT_EQ(histogram.Bins()[0], 0u);
    EXPECT_EQ(histogram.Bins()[255], 0u);
    EXPECT_EQ(histogram.FHighValue, 0u);
    EXPECT_EQ(histogram.FLowValue, 0u);
    EXPECT_FALSE(histogram.FReady);
    EXPECT_EQ(histogram.FHighPercent, 90.0f) << "the percentages stay";
    EXPECT_EQ(histogram.FLowPercent, 10.0f);

    // A bin count of 0 or below gives no bin array, yet BinCount still reports the count as given,
    // and Clear must cope with the missing bins.
    for (int count : {0, -5}) {
        TrvxHistogram empty(count);
        EXPECT_EQ(empty.Bins(), nullptr);
        EXPECT_EQ(empty.BinCount(), count);
        empty.Clear();
        EXPECT_EQ(empty.FLowPercent, 0.5f);
    }
}

TEST(ExtBitmap, OwnsAHistogramAndCopiesAsItsOwnClass) {
    TExtBitmap bitmap;
    EXPECT_EQ(bitmap.Histogram().BinCount(), 256);
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(4, 3);
    bitmap.ScanLine(2)[3] = 42;

    TPicture picture;
    picture.Assign(&bitmap);
    auto* copy = dynamic_cast<TExtBitmap*>(picture.Graphic());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(&copy->Histogram(), &bitmap.Histogram()) << "a histogram of its own";
    EXPECT_EQ(copy->Histogram().BinCount(), 256);
    EXPECT_EQ(copy->ScanLine(2)[3], 42);
    // Bitmap() must hand back the extended bitmap itself, since it is already a TBitmap.
    EXPECT_EQ(picture.Bitmap(), copy) << "an extended bitmap is the picture's bitmap";
}

TEST(ForceGreyPalette, ReplacesOnlyWhatIsNotTheRamp) {
    struct Case {
        const char* name;
        TPixelFormat format;
        // Palette to install after the format switch; the default palette when it returns 0.
        std::function<HPALETTE()> palette;
        // Whether a new palette is expected; the "ramp with flags" case expects none, so peFlags
        // do not spoil a ramp.
        bool replaced;
    } cases[] = {
        {"24 bits", pf24bit, [] { return HPALETTE{0}; }, false},
        {"default colour palette", pf8bit, [] { return HPALETTE{0}; }, true},
        {"entry 255 off the ramp", pf8bit, [] { return MakePalette(256, [](PALETTEENTRY* e) { e[255].peGreen = 0; }); }, true},
        {"entry 0 off the ramp", pf8bit, [] { return MakePalette(256, [](PALETTEENTRY* e) { e[0].peBlue = 1; }); }, true},
        {"short ramp", pf8bit, [] { return MakePalette(200, nullptr); }, true},
        {"ramp with flags", pf8bit, [] { return MakePalette(256, [](PALETTEENTRY* e) { e[7].peFlags = 1; e[255].peFlags = 4; }); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TExtBitmap bitmap;
        // The switch through 8 bits leaves a 24-bit bitmap with a colour palette too.
        bitmap.SetPixelFormat(pf8bit);
        bitmap.SetPixelFormat(c.format);
        if (HPALETTE palette = c.palette()) bitmap.SetPalette(palette);
        // The modified flag is cleared and OnChange hooked only after setup, so the counts below
        // see ForceGreyPalette's own change alone.
        bitmap.SetModified(false);
        const HPALETTE before = bitmap.Palette();
        ASSERT_NE(before, 0u);
        int notices = 0;
        bitmap.OnChange = [&](TGraphic&) { ++notices; };

        ForceGreyPalette(bitmap);
        EXPECT_EQ(bitmap.Palette() != before, c.replaced);
        EXPECT_EQ(bitmap.Modified(), c.replaced);
        EXPECT_EQ(notices, c.replaced ? 1 : 0);
        if (c.replaced) {
            EXPECT_TRUE(IsGreyRamp(bitmap.Palette()));
            // Asked for zero entries with no buffer, a live palette still reports its size; 0
            // shows the old handle was freed.
            EXPECT_EQ(GetPaletteEntries(before, 0, 0, nullptr), 0u) << "the former palette was released";
            for (int i = 0; i < 256; ++i) ASSERT_EQ(bitmap.ColorTable()[i].rgbGreen, i);

            // A second call finds the ramp.
            const HPALETTE ramp = bitmap.Palette();
            bitmap.SetModified(false);
            // The pointer overload must behave like the reference one.
            ForceGreyPalette(&bitmap);
            EXPECT_EQ(bitmap.Palette(), ramp);
            EXPECT_FALSE(bitmap.Modified());
            EXPECT_EQ(notices, 1);
        }
    }
}

TEST(ForceGreyPalette, LeavesABitmapWithoutPaletteAlone) {
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    // An 8-bit bitmap with no palette at all, which ForceGreyPalette must leave as it is.
    bitmap.SetPalette(0);
    bitmap.SetModified(false);
    ForceGreyPalette(bitmap);
    EXPECT_EQ(bitmap.Palette(), 0u);
    EXPECT_FALSE(bitmap.Modified());
    // A null pointer must be ignored.
    ForceGreyPalette(nullptr);
}

namespace {

// The two headers are read into separate members, so any padding between them in this struct does
// not shift the info header.
struct Header {
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
};

Header ReadHeader(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    Header header{};
    // A file shorter than both headers leaves every field zero, so the checks below fail instead
    // of reading past the end.
    if (bytes.size() >= sizeof header.file + sizeof header.info) {
        std::memcpy(&header.file, bytes.data(), sizeof header.file);
        std::memcpy(&header.info, bytes.data() + sizeof header.file, sizeof header.info);
    }
    return header;
}

// convert exits with 0 only when it runs; its output is discarded.
bool HaveImageMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(ExtBitmapSave, TwentyFourBitFilesCarryNoPalette) {
    TempDir folder;
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    // Passing through 8 bits leaves the 24-bit bitmap holding a palette, which the assertion below
    // confirms, so the save has one to drop.
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(5, 3);
    ASSERT_NE(bitmap.Palette(), 0u);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column) {
            uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;
            pixel[0] = uint8_t(10 * column);         // blue
            pixel[1] = uint8_t(100 + 20 * row);      // green
            pixel[2] = uint8_t(200 + row + column);  // red
        }
    const std::string path = folder.File("colour.bmp");
    bitmap.SaveToFile(path);
    EXPECT_EQ(bitmap.Palette(), 0u) << "the bitmap keeps no palette afterwards";
    const Header header = ReadHeader(path);
    EXPECT_EQ(header.info.biBitCount, 24);
    EXPECT_EQ(header.info.biClrUsed, 0u);
    // 14 + 40 header bytes = 54, so pixels starting at 54 leave no room for a colour table.
    EXPECT_EQ(DWORD(header.file.bfOffBits), 54u) << "no colour table";

    // The skip comes after the header checks, so they run even without ImageMagick.
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const jpegcheck::Picture decoded = jpegcheck::DecodeWithImageMagick(path);
    ASSERT_EQ(decoded.width, 5);
    ASSERT_EQ(decoded.height, 3);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column) {
            const uint8_t* pixel = bitmap.ScanLine(row) + 3 * column;
            // A 24-bit scan line stores blue, green, red, while the decoder gives red first, so
            // channel 0 is compared with pixel[2].
            EXPECT_EQ(decoded.At(column, row, 0), pixel[2]) << row << "," << column;
            EXPECT_EQ(decoded.At(column, row, 1), pixel[1]) << row << "," << column;
            EXPECT_EQ(decoded.At(column, row, 2), pixel[0]) << row << "," << column;
        }
}

TEST(ExtBitmapSave, GreyFilesKeepTheirPalette) {
    TempDir folder;
    TExtBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    // The ramp is set before SetSize; the later check shows the resize keeps it.
    ForceGreyPalette(bitmap);
    bitmap.SetSize(7, 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 7; ++column) bitmap.ScanLine(row)[column] = uint8_t(row * 60 + column * 5);
    const HPALETTE ramp = bitmap.Palette();
    const std::string path = folder.File("grey.bmp");
    bitmap.SaveToFile(path);
    EXPECT_EQ(bitmap.Palette(), ramp);
    const Header header = ReadHeader(path);
    EXPECT_EQ(header.info.biBitCount, 8);
    // 256 declared colours means the whole ramp is written.
    EXPECT_EQ(header.info.biClrUsed, 256u);

    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const jpegcheck::Picture decoded = jpegcheck::DecodeWithImageMagick(path);
    ASSERT_EQ(decoded.width, 7);
    ASSERT_EQ(decoded.height, 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 7; ++column)
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_EQ(decoded.At(column, row, channel), bitmap.ScanLine(row)[column]) << row << "," << column;
}
