#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Gdi.h"

// A BMP file put together field by field, so that a test can write the faulty files that real
// writers produce. Bytes() lays out the headers, the colour table and the pixel bytes exactly as
// they stand: nothing is checked or derived there.
struct BmpFile {
    uint16_t type = 0x4D42;  // "BM"
    uint32_t fileSize = 0;
    uint32_t pixelOffset = 0;
    uint32_t infoSize = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
    std::vector<RGBQUAD> colorTable;
    // Stored rows, bottom-up, each padded to 4 bytes.
    std::vector<uint8_t> pixels;

    std::string Bytes() const;
};

// Bytes per stored row, padding included.
int StoredRowBytes(int width, int bitCount);
// Colour-table entry `index` of the fixtures: every index has a colour of its own.
RGBQUAD FixtureColour(int index);
// The palette index of pixel (x, y), y = 0 at the top, in an 8-bit fixture of `colours` colours.
uint8_t FixturePixel(int x, int y, int colours);

// A sound 8-bit file of `width` x `height` whose pixels are FixturePixel(x, y, declaredColours)
// (256 colours when `declaredColours` is 0). The file carries `tableEntries` colour entries;
// biClrUsed and biClrImportant are `declaredColours`; bfSize, bfOffBits and biSizeImage match
// the bytes written.
BmpFile MakeBmp8(int width, int height, int declaredColours, int tableEntries);
// A sound 24-bit file; pixel (x, y) has blue x, green y, red x + y (each modulo 256).
BmpFile MakeBmp24(int width, int height);
