/*
 * Exercises the platform graphics layer from the bottom up: memory and file streams, the
 * handle-based palette and bitmap calls, TBitmap's row layout, palettes and resizing, the BMP
 * writer and reader, and TPicture with its extension registry. Reader tests take a sound file from
 * BmpFixture's BmpFile, change one header field or part, and call Bytes(), so each case differs
 * from a good file in one place. Two local classes stand in for a graphic that is not a bitmap and
 * for a save that throws midway. Several tests attach an OnChange counter to check exactly when a
 * change notice fires.
 */
#include "platform/Graphics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Copies the first size bytes of the stream's memory whatever its position, so a test can see the
// content without moving the stream.
std::string Text(const TMemoryStream& stream, int64_t size) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(size));
}

// Rewinds to 0 because WriteBuffer leaves the position at the end, where a reader would find
// nothing.
TMemoryStream StreamOf(const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

// A sound 8-bit file with all 256 colours.
BmpFile Bmp8(int width, int height) { return MakeBmp8(width, height, 0, 256); }

std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
    std::vector<PALETTEENTRY> entries(256);
    // Asks for up to 256 entries, then shrinks the vector to the count returned, so its size is
    // the palette's size; a call that returns 0 gives an empty vector.
    entries.resize(GetPaletteEntries(palette, 0, 256, entries.data()));
    return entries;
}

// A graphic that is not a bitmap, to see the picture and the bitmap meet a foreign class.
class TTestGraphic : public TGraphic {
    SKYVANE_GRAPHIC_CLASS(TTestGraphic)
public:
    // Takes only the width from any source; the height is fixed at 1.
    void Assign(const TGraphic& source) override { width_ = source.Width(); }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    int Width() const override { return width_; }
    int Height() const override { return 1; }
    void SetWidth(int width) override { width_ = width; }
    void SetHeight(int) override {}

private:
    // 7 is the width a fresh instance reports, which the picture test checks after assigning one.
    int width_ = 7;
};

// A bitmap whose save fails part way, as on a full disk.
class TFailingBitmap : public TBitmap {
public:
    void SaveToStream(TStream& stream) override {
        // Seven bytes reach the stream before the throw, so the target holds partial data when the
        // error leaves.
        stream.WriteBuffer("partial", 7);
        throw EWriteError("Stream write error");
    }
};

}  // namespace

TEST(MemoryStream, ReadsWritesAndSeeks) {
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Position(), 6);
    // From the end of 6 bytes, -4 lands at 2; reading 2 bytes gives "cd" and leaves the position
    // at 4, so a seek of 1 from there reaches 5.
    EXPECT_EQ(stream.Seek(-4, TSeekOrigin::soEnd), 2);
    char two[3] = {};
    stream.ReadBuffer(two, 2);
    EXPECT_STREQ(two, "cd");
    EXPECT_EQ(stream.Seek(1, TSeekOrigin::soCurrent), 5);
    char rest[4] = {};
    // Read returns the count it got: 4 asked at position 5 of 6 yields 1.
    EXPECT_EQ(stream.Read(rest, 4), 1) << "a short read is no error";
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EStreamError);

    // Writing past the end fills the gap with zeros.
    stream.SetPosition(8);
    // Position 8 is two past the 6-byte end, so bytes 6 and 7 become zeros and the size grows to
    // 9.
    stream.WriteBuffer("z", 1);
    EXPECT_EQ(Text(stream, 9), std::string("abcdef\0\0z", 9));

    // Shrinking to 3 pulls the position back from 9 to 3.
    stream.SetSize(3);
    EXPECT_EQ(stream.Size(), 3);
    EXPECT_EQ(stream.Position(), 3) << "the position stays within the content";
}

TEST(MemoryStream, ReadBufferInsistsOnTheWholeCount) {
    TMemoryStream stream = StreamOf("abc");
    char buffer[4];
    try {
        // Only 3 bytes are there, so asking for 4 must throw rather than return a short count.
        stream.ReadBuffer(buffer, 4);
        FAIL() << "no error";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), "Stream read error");
    }
}

TEST(MemoryStream, CopyFrom) {
    TMemoryStream source = StreamOf("0123456789");

    source.SetPosition(7);
    TMemoryStream whole;
    // Count 0 ignores the source position 7 and copies all 10 bytes from position 0.
    EXPECT_EQ(whole.CopyFrom(source, 0), 10) << "count 0 copies the whole source from its start";
    EXPECT_EQ(Text(whole, whole.Size()), "0123456789");

    source.SetPosition(2);
    TMemoryStream part;
    // A positive count copies from the current position: 5 bytes from 2 give "23456" and leave the
    // source at 7.
    part.CopyFrom(source, 5);
    EXPECT_EQ(Text(part, part.Size()), "23456");
    EXPECT_EQ(source.Position(), 7);

    TMemoryStream tooMuch;
    // Only 3 bytes remain after 7, so 4 fails, and the target must stay empty rather than take the
    // 3 available.
    EXPECT_THROW(tooMuch.CopyFrom(source, 4), EReadError);
    EXPECT_EQ(tooMuch.Size(), 0) << "nothing is copied when the source is short";
    EXPECT_THROW(tooMuch.CopyFrom(source, -1), EReadError);
}

TEST(MemoryStream, LoadFromStreamTakesTheWholeSource) {
    TMemoryStream source = StreamOf("header+body");
    source.SetPosition(6);
    TMemoryStream copy;
    copy.WriteBuffer("old content that is longer", 26);
    // Loading ignores the source position 6 and replaces all 26 old bytes, leaving 11 bytes and
    // the position at 0.
    copy.LoadFromStream(source);
    EXPECT_EQ(copy.Size(), 11);
    EXPECT_EQ(copy.Position(), 0);
    EXPECT_EQ(Text(copy, 11), "header+body");
}

TEST(FileStream, CreatesReadsAndReportsMissingFiles) {
    TempDir folder;
    const std::string path = folder.File("data.bin");
    {
        // The inner scope closes the file before ReadFileBytes reads it.
        TFileStream out(path, TFileMode::fmCreate);
        out.WriteBuffer("hello world", 11);
        // SetSize truncates the file, so the 11 written bytes become "hello".
        out.SetSize(5);
        EXPECT_EQ(out.Size(), 5);
    }
    EXPECT_EQ(ReadFileBytes(path), "hello");
    {
        TFileStream in(path, TFileMode::fmOpenRead);
        EXPECT_EQ(in.Size(), 5);
        in.SetPosition(1);
        char buffer[8] = {};
        // From position 1 only 4 of the 5 bytes remain, so ReadBuffer throws.
        EXPECT_THROW(in.ReadBuffer(buffer, 5), EReadError);
        EXPECT_EQ(in.Write("x", 1), 0) << "a file opened for reading takes no bytes";
    }
    try {
        TFileStream missing(folder.File("missing.bin"), TFileMode::fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EStreamError& error) {
        EXPECT_NE(error.Message().find("Cannot open file \"" + folder.File("missing.bin") + "\""),
                  std::string::npos)
            << error.Message();
    }
}

TEST(Gdi, PaletteObjects) {
    struct {
        // The record lays out a version word, an entry count and the entries in the order a
        // LOGPALETTE has, so a pointer to it can be cast and passed to CreatePalette.
        WORD version = 0x300;
        WORD count = 3;
        PALETTEENTRY entries[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 1}};
    } record;
    const HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&record));
    ASSERT_NE(palette, 0u);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 3u) << "no buffer: the entry count";

    PALETTEENTRY entries[4] = {};
    // Starting at index 1 of 3 entries leaves 2, so entries[0] and entries[1] receive palette
    // entries 1 and 2.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 4, entries), 2u) << "clipped to the palette";
    EXPECT_EQ(entries[0].peRed, 4);
    EXPECT_EQ(entries[1].peBlue, 9);
    EXPECT_EQ(entries[1].peFlags, 1);
    // A start equal to the entry count yields nothing.
    EXPECT_EQ(GetPaletteEntries(palette, 3, 1, entries), 0u);

    WORD count = 0;
    // For a palette, GetObject writes the entry count as a WORD and returns the bytes written.
    EXPECT_EQ(GetObject(palette, sizeof count, &count), int(sizeof count));
    EXPECT_EQ(count, 3);

    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_FALSE(DeleteObject(palette));
    EXPECT_EQ(GetPaletteEntries(palette, 0, 4, entries), 0u);

    // A record with no entries and a null record both give handle 0.
    record.count = 0;
    EXPECT_EQ(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&record)), 0u);
    EXPECT_EQ(CreatePalette(nullptr), 0u);
}

TEST(Gdi, GetObjectDescribesTheBitmapMemory) {
    HBITMAP handle = 0;
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(5, 3);
        handle = bitmap.Handle();
        ASSERT_NE(handle, 0u);

        DIBSECTION section;
        // The byte pattern means a field GetObject left unwritten fails the checks below instead
        // of passing by a lucky zero.
        std::memset(&section, 0xCC, sizeof section);
        ASSERT_EQ(GetObject(handle, sizeof section, &section), int(sizeof section));
        EXPECT_EQ(section.dsBm.bmWidth, 5);
        EXPECT_EQ(section.dsBm.bmHeight, 3);
        // A 24-bit row of 5 pixels is 15 bytes, padded to 16, so 3 rows make the 48 of
        // biSizeImage.
        EXPECT_EQ(section.dsBm.bmWidthBytes, 16);
        EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
        // With height 3, row 2 is the bottom row, and its bytes come first in memory.
        EXPECT_EQ(section.dsBm.bmBits, bitmap.ScanLine(2)) << "the memory starts with the bottom row";
        EXPECT_EQ(section.dsBmih.biWidth, 5);
        EXPECT_EQ(section.dsBmih.biHeight, 3);
        EXPECT_EQ(section.dsBmih.biBitCount, 24);
        EXPECT_EQ(section.dsBmih.biSizeImage, 48u);
        EXPECT_EQ(section.dshSection, 0u);

        BITMAP plain;
        EXPECT_EQ(GetObject(handle, sizeof plain, &plain), int(sizeof plain));
        EXPECT_EQ(plain.bmWidth, 5);
        // A 4-byte buffer is too small for a BITMAP, so nothing is written and 0 is returned.
        EXPECT_EQ(GetObject(handle, 4, &plain), 0);
        EXPECT_FALSE(DeleteObject(handle)) << "the bitmap owns its handle";
    }
    DIBSECTION gone;
    // Once the bitmap is destroyed its handle no longer answers.
    EXPECT_EQ(GetObject(handle, sizeof gone, &gone), 0);
}

TEST(Bitmap, RowsArePaddedAndStoredBottomUp) {
    struct Case {
        TPixelFormat format;
        int rowBytes;
    } cases[] = {{pf1bit, 4}, {pf4bit, 4}, {pf8bit, 8}, {pf15bit, 12}, {pf16bit, 12}, {pf24bit, 16}, {pf32bit, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(5, 3);
        EXPECT_EQ(bitmap.RowBytes(), c.rowBytes);
        // Row 0 lies two rows above row 2 in memory because rows are stored bottom-up.
        EXPECT_EQ(bitmap.ScanLine(0) - bitmap.ScanLine(2), 2 * c.rowBytes);
        EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(2), c.rowBytes);
        // Indexes outside 0 to Height() - 1 throw instead of pointing outside the pixel memory.
        EXPECT_THROW(bitmap.ScanLine(3), EInvalidOperation);
        EXPECT_THROW(bitmap.ScanLine(-1), EInvalidOperation);
    }
}

TEST(Bitmap, EightBitsCarryADefaultColourPalette) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    ASSERT_NE(bitmap.Palette(), 0u);
    const std::vector<PALETTEENTRY> entries = Entries(bitmap.Palette());
    ASSERT_EQ(entries.size(), 256u);
    int grey = 0;
    // Counts the leading entries whose red, green and blue all equal their index; reaching 256
    // would mean the whole palette is a grey ramp.
    while (grey < 256 && entries[grey].peRed == grey && entries[grey].peGreen == grey && entries[grey].peBlue == grey)
        ++grey;
    EXPECT_LT(grey, 256) << "the default palette is not the grey ramp";
    ASSERT_EQ(bitmap.ColorTable().size(), 256u);
    EXPECT_EQ(bitmap.ColorTable()[9].rgbRed, entries[9].peRed);

    // Changing to 1 bit replaces the palette and the table with 2-entry ones.
    bitmap.SetPixelFormat(pf1bit);
    EXPECT_EQ(Entries(bitmap.Palette()).size(), 2u);
    EXPECT_EQ(bitmap.ColorTable().size(), 2u);
}

TEST(Bitmap, SetPaletteTakesOwnershipAndRewritesTheColourTable) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    const HPALETTE former = bitmap.Palette();
    int notices = 0;
    bitmap.OnChange = [&](TGraphic&) { ++notices; };

    struct {
        WORD version = 0x300;
        WORD count = 2;
        PALETTEENTRY entries[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    } record;
    const HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&record));
    bitmap.SetPalette(palette);
    EXPECT_EQ(bitmap.Palette(), palette);
    // DeleteObject failing shows the bitmap already deleted its former palette.
    EXPECT_FALSE(DeleteObject(former)) << "the former palette was released";
    // The table keeps 256 entries, one for each value an 8-bit pixel can hold, though the new
    // palette has 2.
    ASSERT_EQ(bitmap.ColorTable().size(), 256u) << "one entry per pixel value";
    EXPECT_EQ(bitmap.ColorTable()[1].rgbRed, 40);
    EXPECT_EQ(bitmap.ColorTable()[1].rgbBlue, 60);
    EXPECT_EQ(bitmap.ColorTable()[2].rgbRed, 0) << "entries the palette lacks are black";
    // SetPalette sends no change notice.
    EXPECT_EQ(notices, 0);

    // Setting 0 deletes the palette the bitmap took over, so the handle then reports 0 entries.
    bitmap.SetPalette(0);
    EXPECT_EQ(bitmap.Palette(), 0u);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 0u) << "released with the bitmap's ownership";
}

TEST(Bitmap, SizeKeepsPixelsAndRefusesWhatItCannotHold) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf4bit);
    bitmap.SetSize(3, 2);
    bitmap.ScanLine(0)[0] = 0x12;
    // At 4 bits a 3-pixel row fills one and a half bytes: 0x12 holds pixels 0 and 1, and the high
    // half of 0x3F is pixel 2.
    bitmap.ScanLine(0)[1] = 0x3F;  // pixel 2 and the unused low half of the byte
    bitmap.ScanLine(1)[0] = 0x45;
    int notices = 0;
    bitmap.OnChange = [&](TGraphic&) { ++notices; };

    // Growing from 3x2 to 4x3 keeps each existing row at its index from the top and sends exactly
    // one notice.
    bitmap.SetSize(4, 3);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(bitmap.Modified());
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x12);
    // The fourth pixel takes the low half of byte 1, which the resize sets to 0, turning 0x3F into
    // 0x30.
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0x30) << "the new pixel is 0";
    EXPECT_EQ(bitmap.ScanLine(1)[0], 0x45);
    EXPECT_EQ(bitmap.ScanLine(2)[0], 0);
    bitmap.SetModified(false);
    EXPECT_FALSE(bitmap.Modified());
    EXPECT_EQ(notices, 1);

    EXPECT_THROW(bitmap.SetSize(-1, 3), EInvalidOperation);
    bitmap.SetPixelFormat(pf32bit);
    // INT_MAX squared overflows any size computation, and 100000 by 100000 at 4 bytes a pixel asks
    // for 40 billion bytes; both throw EOutOfMemory before the bitmap changes.
    EXPECT_THROW(bitmap.SetSize(INT_MAX, INT_MAX), EOutOfMemory);
    EXPECT_THROW(bitmap.SetSize(100000, 100000), EOutOfMemory);
    EXPECT_EQ(bitmap.Width(), 4) << "a failed resize leaves the bitmap as it was";
    EXPECT_EQ(bitmap.Height(), 3);
}

TEST(Bitmap, HoldsTheLargestPicture) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    // At 8 bits this takes 21696 * 21696 = 470,716,416 bytes; 21696 is a multiple of 4, so rows
    // need no padding and RowBytes equals the width.
    bitmap.SetSize(21696, 21696);
    EXPECT_EQ(bitmap.RowBytes(), 21696);
    bitmap.ScanLine(0)[21695] = 200;
    bitmap.ScanLine(21695)[0] = 100;
    DIBSECTION section{};
    GetObject(bitmap.Handle(), sizeof section, &section);
    const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    // Memory starts with the bottom row, so row 21695, column 0 is byte 0 and the top row's last
    // pixel is the very last byte.
    EXPECT_EQ(bits[0], 100);
    EXPECT_EQ(bits[int64_t{21696} * 21696 - 1], 200);
    EXPECT_EQ(section.dsBmih.biSizeImage, 21696u * 21696u);
}

TEST(Bitmap, AssignCopiesContentAndPalette) {
    TBitmap source;
    source.SetPixelFormat(pf8bit);
    source.SetSize(3, 2);
    source.ScanLine(1)[2] = 77;
    TBitmap copy;
    int notices = 0;
    copy.OnChange = [&](TGraphic&) { ++notices; };
    // One Assign brings format, size, pixels and palette and sends a single notice.
    copy.Assign(source);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(copy.PixelFormat(), pf8bit);
    EXPECT_EQ(copy.Width(), 3);
    EXPECT_EQ(copy.ScanLine(1)[2], 77);
    EXPECT_NE(copy.Palette(), source.Palette()) << "a palette of its own";
    EXPECT_EQ(Entries(copy.Palette()).size(), 256u);
    EXPECT_EQ(copy.ColorTable()[20].rgbGreen, source.ColorTable()[20].rgbGreen);
    // Changing the source afterwards leaves the copy alone, so the pixels were copied, not shared.
    source.ScanLine(1)[2] = 1;
    EXPECT_EQ(copy.ScanLine(1)[2], 77);

    TTestGraphic other;
    EXPECT_THROW(copy.Assign(other), EInvalidOperation);
}

TEST(BmpFormat, RoundTripsEveryPixelFormat) {
    const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
    for (TPixelFormat format : formats) {
        SCOPED_TRACE(format);
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(5, 3);
        // The bytes a 5-pixel row really uses, e.g. (20 + 7) / 8 = 3 at 4 bits; only these are
        // filled, so comparing whole rows also checks that the zero padding round-trips.
        const int used = (5 * bitmap.BitsPerPixel() + 7) / 8;
        for (int row = 0; row < 3; ++row)
            for (int at = 0; at < used; ++at) bitmap.ScanLine(row)[at] = uint8_t(row * 40 + at * 7 + 1);
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        stream.SetPosition(0);

        TBitmap loaded;
        loaded.LoadFromStream(stream);
        EXPECT_EQ(loaded.PixelFormat(), format);
        EXPECT_EQ(loaded.Width(), 5);
        EXPECT_EQ(loaded.Height(), 3);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(std::memcmp(loaded.ScanLine(row), bitmap.ScanLine(row), bitmap.RowBytes()), 0) << row;
        ASSERT_EQ(loaded.ColorTable().size(), bitmap.ColorTable().size());
        for (size_t i = 0; i < bitmap.ColorTable().size(); ++i)
            EXPECT_EQ(std::memcmp(&loaded.ColorTable()[i], &bitmap.ColorTable()[i], 3), 0) << i;
    }
}

TEST(BmpFormat, WritesStandardHeaders) {
    struct Case {
        TPixelFormat format;
        DWORD offBits;
        DWORD colours;
    } cases[] = {{pf8bit, 54 + 1024, 256}, {pf4bit, 54 + 64, 16}, {pf24bit, 54, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(6, 2);
        TMemoryStream stream;
        bitmap.SaveToStream(stream);
        BITMAPFILEHEADER file;
        BITMAPINFOHEADER info;
        std::memcpy(&file, stream.Memory(), sizeof file);
        std::memcpy(&info, stream.Memory() + sizeof file, sizeof info);
        EXPECT_EQ(WORD(file.bfType), 0x4D42);
        EXPECT_EQ(DWORD(file.bfOffBits), c.offBits);
        EXPECT_EQ(DWORD(file.bfSize), stream.Size());
        // The file size is the pixel offset plus the pixel bytes: at 8 bits, 1078 + 2 rows of 8 =
        // 1094.
        EXPECT_EQ(DWORD(file.bfSize), c.offBits + info.biSizeImage);
        EXPECT_EQ(info.biSize, 40u);
        EXPECT_EQ(info.biHeight, 2) << "bottom-up";
        EXPECT_EQ(info.biCompression, BI_RGB);
        EXPECT_EQ(info.biClrUsed, c.colours);
        EXPECT_EQ(info.biSizeImage, DWORD(2 * bitmap.RowBytes()));
    }
}

TEST(BmpReader, ReadsBottomUpAndTopDownRows) {
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign);
        BmpFile parts = Bmp8(3, 4);
        // A negative height marks a top-down file, which must load to the same picture.
        parts.height = 4 * sign;
        TMemoryStream stream = StreamOf(parts.Bytes());
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
        ASSERT_EQ(bitmap.Height(), 4);
        // Bottom-up files store the last picture row first; top-down ones the first.
        for (int row = 0; row < 4; ++row) {
            // For a bottom-up file ScanLine(row) holds fixture row row; for a top-down one it
            // holds row 3 - row, so ScanLine(0) holds fixture row 3.
            const int written = sign > 0 ? row : 3 - row;
            EXPECT_EQ(bitmap.ScanLine(row)[1], FixturePixel(1, written, 256)) << row;
        }
        EXPECT_EQ(bitmap.ColorTable()[5].rgbGreen, 250);
        EXPECT_EQ(Entries(bitmap.Palette())[5].peBlue, 5);
        // Loading consumes the whole file, leaving the stream at its end.
        EXPECT_EQ(stream.Position(), stream.Size());
    }
}

TEST(BmpReader, ReadsWhatFollowsTheHeadersInPlace) {
    // The colour entries follow the info header and the rows follow them, whatever bfOffBits says.
    BmpFile parts = Bmp8(4, 2);
    // An offset far past the data would fail the load if the reader seeked to it.
    parts.pixelOffset = 9999;
    parts.colorsUsed = 200;
    parts.colorTable.resize(200);
    TMemoryStream stream = StreamOf("junk" + parts.Bytes());
    // Loading starts at the current position, past the 4 junk bytes.
    stream.SetPosition(4);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.ScanLine(0)[3], FixturePixel(3, 0, 256));
    EXPECT_EQ(Entries(bitmap.Palette()).size(), 200u);
    // The palette keeps the 200 entries the file lists while the table still has 256, one per
    // pixel value.
    EXPECT_EQ(bitmap.ColorTable().size(), 256u);
    EXPECT_EQ(bitmap.ColorTable()[199].rgbBlue, 199);

    // A biSizeImage beyond the rows counts the bytes after them as pixel data.
    BmpFile padded = Bmp8(4, 2);
    // biSizeImage exceeds the 2 rows of 4 bytes by 2, and 2 bytes are added so the count matches
    // the data.
    padded.sizeImage += 2;
    padded.pixels.resize(padded.pixels.size() + 2, 0);
    TMemoryStream paddedStream = StreamOf(padded.Bytes());
    EXPECT_NO_THROW(bitmap.LoadFromStream(paddedStream));
}

TEST(BmpReader, RejectsDataItCannotRead) {
    struct Case {
        const char* name;
        void (*spoil)(BmpFile&);
    } cases[] = {
        {"not BM", [](BmpFile& p) { p.type = 0x4142; }},
        {"too few pixel bytes", [](BmpFile& p) { p.pixels.pop_back(); }},
        {"bytes left over", [](BmpFile& p) { p.pixels.insert(p.pixels.end(), {'x', 'y'}); }},
        {"biSizeImage below the rows", [](BmpFile& p) { p.sizeImage -= 1; }},
        {"biSizeImage beyond the data", [](BmpFile& p) { p.sizeImage += 4; }},
        {"negative width", [](BmpFile& p) { p.width = -3; }},
        {"huge width", [](BmpFile& p) { p.width = INT_MAX; }},
        {"huge height", [](BmpFile& p) { p.height = INT_MAX; p.sizeImage = 0; }},
        {"lowest height", [](BmpFile& p) { p.height = INT_MIN; }},
        {"more than 256 colours", [](BmpFile& p) { p.colorsUsed = 257; }},
        {"colours beyond the data", [](BmpFile& p) { p.colorsUsed = 0xFFFFFFFF; }},
        {"bit count 2", [](BmpFile& p) { p.bitCount = 2; }},
        {"bit count 0", [](BmpFile& p) { p.bitCount = 0; }},
        {"run-length compression", [](BmpFile& p) { p.compression = 1; }},
        {"bit fields at 8 bits", [](BmpFile& p) { p.compression = BI_BITFIELDS; }},
        {"core header", [](BmpFile& p) { p.infoSize = 12; }},
        {"header beyond the data", [](BmpFile& p) { p.infoSize = 0xFFFFFFF0; }},
        {"headers only", [](BmpFile& p) { p.colorTable.clear(); p.pixels.clear(); }},
        {"short of a header", [](BmpFile& p) { p.colorTable.clear(); p.pixels.clear(); p.colorsImportant = 0; }},
    };
    // Each case spoils one part of a sound 3x2 file; every one must throw EInvalidGraphic and
    // leave the loading bitmap's format, size and pixels untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile parts = Bmp8(3, 2);
        c.spoil(parts);
        std::string bytes = parts.Bytes();
        // Cutting to 53 bytes leaves one byte short of the 14-byte file header plus the 40-byte
        // info header.
        if (std::string(c.name) == "short of a header") bytes.resize(53);
        TMemoryStream stream = StreamOf(bytes);

        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(2, 2);
        bitmap.ScanLine(0)[0] = 9;
        EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit) << "a rejected file leaves the bitmap as it was";
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.ScanLine(0)[0], 9);
    }
}

TEST(Picture, AssignMakesACopyOfTheGraphicsClass) {
    TPicture picture;
    int notices = 0;
    picture.OnChange = [&](TPicture&) { ++notices; };

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetSize(4, 2);
    // The picture makes its own object of the source's class and copies into it, sending one
    // notice.
    picture.Assign(&bitmap);
    EXPECT_EQ(notices, 1);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_NE(picture.Graphic(), &bitmap) << "the picture holds its own copy";
    EXPECT_EQ(&picture.Graphic()->ClassType(), &TBitmap::StaticClass());
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Bitmap(), picture.Graphic());

    // Resizing the picture's bitmap reaches the picture's OnChange, while the bitmap given to
    // Assign keeps width 4.
    picture.Bitmap()->SetSize(5, 5);
    EXPECT_EQ(notices, 2) << "a change of the graphic reaches the picture";
    EXPECT_EQ(bitmap.Width(), 4);

    TTestGraphic other;
    picture.Assign(&other);
    EXPECT_EQ(&picture.Graphic()->ClassType(), &TTestGraphic::StaticClass());
    EXPECT_EQ(picture.Width(), 7);
    // Bitmap() on a picture whose graphic is not a TBitmap replaces it with an empty TBitmap.
    TBitmap* fresh = picture.Bitmap();
    EXPECT_EQ(fresh->Width(), 0) << "a graphic that is no bitmap gives way to an empty one";

    picture.Assign(nullptr);
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Width(), 0);
}

TEST(Picture, LoadsFilesThroughTheFormatRegistry) {
    TempDir folder;
    BmpFile parts = Bmp8(3, 2);
    WriteFileBytes(folder.File("a.BMP"), parts.Bytes());
    WriteFileBytes(folder.File("broken.bmp"), "BM");

    TPicture picture;
    // The extension matches regardless of case, so ".BMP" finds the bitmap class.
    picture.LoadFromFile(folder.File("a.BMP"));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(&picture.Graphic()->ClassType(), &TBitmap::StaticClass());
    EXPECT_EQ(picture.Width(), 3);

    // A 2-byte file is too short to load; the picture keeps its former graphic.
    EXPECT_THROW(picture.LoadFromFile(folder.File("broken.bmp")), EInvalidGraphic);
    EXPECT_EQ(picture.Width(), 3) << "a failed load keeps the former graphic";
    try {
        picture.LoadFromFile(folder.File("photo.xyz"));
        FAIL() << "no error";
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.Message(), "Unknown picture file extension (.xyz)");
    }
    // The dot in the folder name is no extension, so a file without one is refused too.
    EXPECT_THROW(picture.LoadFromFile(folder.File("dotted.dir/plain")), EInvalidGraphic);

    // Registering "TST" makes "tst" resolve to the test class; unregistering that class later
    // removes only its extension, leaving bmp.
    TPicture::RegisterFileFormat("TST", "Test graphics", TTestGraphic::StaticClass());
    EXPECT_EQ(TPicture::FileFormat("tst"), &TTestGraphic::StaticClass());
    WriteFileBytes(folder.File("b.tst"), "");
    // An empty file loads because TTestGraphic's LoadFromStream reads nothing.
    picture.LoadFromFile(folder.File("b.tst"));
    EXPECT_EQ(&picture.Graphic()->ClassType(), &TTestGraphic::StaticClass());
    TPicture::UnregisterGraphicClass(TTestGraphic::StaticClass());
    EXPECT_EQ(TPicture::FileFormat("tst"), nullptr);
    EXPECT_EQ(TPicture::FileFormat("bmp"), &TBitmap::StaticClass());
}

TEST(GraphicFile, SaveReplacesTheFileOnlyWhenComplete) {
    TempDir folder;
    const std::string path = folder.File("out.bmp");
    WriteFileBytes(path, "old");
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    // Overwrites the existing "old" file; reloading checks it now holds a complete bitmap.
    bitmap.SaveToFile(path);
    TBitmap loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Width(), 2);
    EXPECT_EQ(FileNamesIn(folder.Path()), std::set<std::string>{"out.bmp"})
        << "no temporary file is left behind";

    const std::string saved = ReadFileBytes(path);
    TFailingBitmap failing;
    // The partial bytes TFailingBitmap writes before throwing must not replace the saved file, so
    // its bytes are compared afterwards.
    EXPECT_THROW(failing.SaveToFile(path), EWriteError);
    EXPECT_EQ(ReadFileBytes(path), saved) << "a failed save keeps the old file";
    EXPECT_EQ(FileNamesIn(folder.Path()), std::set<std::string>{"out.bmp"})
        << "a failed save leaves no temporary file";

    const std::string unreachable = folder.File("no/such/folder.bmp");
    try {
        // A path in a folder that does not exist fails with a message quoting the path, and no
        // file appears there.
        bitmap.SaveToFile(unreachable);
        FAIL() << "no error";
    } catch (const EStreamError& error) {
        EXPECT_NE(error.Message().find("\"" + unreachable + "\""), std::string::npos) << error.Message();
    }
    EXPECT_FALSE(FileExists(unreachable));
}
