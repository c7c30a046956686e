/*
 * Builds in memory the bytes of uncompressed BMP files: a 14-byte file header and a 40-byte info
 * header, both little-endian, then the colour table, then the pixel rows. MakeBmp8 and MakeBmp24
 * fill in consistent fields, with rows stored bottom-up and padded to four bytes, and pixel values
 * derived from position so that tests can predict them. Bytes writes the fields exactly as they
 * stand.
 */
#include "tests/support/BmpFixture.h"

namespace {

// Writes the low byte first, as the BMP format stores it.
void PutWord(std::string& bytes, uint16_t value) {
    bytes.push_back(char(value & 0xFF));
    bytes.push_back(char(value >> 8));
}

void PutDoubleWord(std::string& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

// 2+4+2+2+4 = 14 bytes of file header plus 40 bytes of info header.
constexpr uint32_t headersSize = 54;

}  // namespace

std::string BmpFile::Bytes() const {
    std::string bytes;
    PutWord(bytes, type);
    PutDoubleWord(bytes, fileSize);
    PutWord(bytes, 0);
    PutWord(bytes, 0);
    PutDoubleWord(bytes, pixelOffset);
    PutDoubleWord(bytes, infoSize);
    PutDoubleWord(bytes, uint32_t(width));
    PutDoubleWord(bytes, uint32_t(height));
    PutWord(bytes, planes);
    PutWord(bytes, bitCount);
    PutDoubleWord(bytes, compression);
    PutDoubleWord(bytes, sizeImage);
    // The horizontal and vertical resolution, in pixels per metre.
    PutDoubleWord(bytes, 2835);
    PutDoubleWord(bytes, 2835);
    PutDoubleWord(bytes, colorsUsed);
    PutDoubleWord(bytes, colorsImportant);
    for (const RGBQUAD& entry : colorTable) {
        bytes.push_back(char(entry.rgbBlue));
        bytes.push_back(char(entry.rgbGreen));
        bytes.push_back(char(entry.rgbRed));
        bytes.push_back(char(entry.rgbReserved));
    }
    bytes.append(pixels.begin(), pixels.end());
    return bytes;
}

// Rounds each row up to a multiple of 32 bits: a width of 5 at 24 bits gives (120 + 31) / 32 * 4 =
// 16 bytes.
int StoredRowBytes(int width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

RGBQUAD FixtureColour(int index) {
    // RGBQUAD's fields run blue, green, red, so index 0 gives blue 0, green 255 and red 11.
    return RGBQUAD{BYTE(index), BYTE(255 - index), BYTE(index * 37 + 11), 0};
}

// Keeps each value below colours: x=2, y=1 with 16 colours gives 27 % 16 = 11.
uint8_t FixturePixel(int x, int y, int colours) { return uint8_t((x * 7 + y * 13) % colours); }

BmpFile MakeBmp8(int width, int height, int declaredColours, int tableEntries) {
    BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = 8;
    file.colorsUsed = uint32_t(declaredColours);
    file.colorsImportant = uint32_t(declaredColours);
    for (int i = 0; i < tableEntries; ++i) file.colorTable.push_back(FixtureColour(i));
    // A declared count of 0 stands for 256 colours.
    const int colours = declaredColours == 0 ? 256 : declaredColours;
    const int rowBytes = StoredRowBytes(width, 8);
    file.pixels.assign(size_t(rowBytes) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        // Picture row y is stored at height-1-y, so the first stored row is the bottom one.
        uint8_t* row = file.pixels.data() + size_t(height - 1 - y) * size_t(rowBytes);
        for (int x = 0; x < width; ++x) row[x] = FixturePixel(x, y, colours);
    }
    file.sizeImage = uint32_t(file.pixels.size());
    // Counts the table entries actually written, which may differ from the declared count.
    file.pixelOffset = headersSize + 4 * uint32_t(tableEntries);
    file.fileSize = file.pixelOffset + file.sizeImage;
    return file;
}

BmpFile MakeBmp24(int width, int height) {
    BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = 24;
    const int rowBytes = StoredRowBytes(width, 24);
    file.pixels.assign(size_t(rowBytes) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = file.pixels.data() + size_t(height - 1 - y) * size_t(rowBytes);
        for (int x = 0; x < width; ++x) {
            // The three bytes take x, y and x+y, each wrapped to a byte.
            row[3 * x] = uint8_t(x);
            row[3 * x + 1] = uint8_t(y);
            row[3 * x + 2] = uint8_t(x + y);
        }
    }
    file.sizeImage = uint32_t(file.pixels.size());
    file.pixelOffset = headersSize;
    file.fileSize = file.pixelOffset + file.sizeImage;
    return file;
}
