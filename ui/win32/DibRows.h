#pragma once

// What the image view hands the device to paint: rows of pixels laid out as a device-independent
// bitmap has them, each row padded to 4 bytes. Neither the graphics classes nor the system's
// headers are needed to read it, as the two declare some of the same names.

#include <cstdint>

struct TDibRows {
    const uint8_t* lowest = nullptr;    // the row at the lowest address
    int width = 0;                      // pixels a row; the padding follows from it
    int height = 0;
    int bitCount = 8;                   // 8, 24 or 32
    bool bottomUp = true;               // the lowest address holds the bottom row, as a bitmap keeps them
    const uint32_t* colours = nullptr;  // for 8 bits: 256 entries laid out as RGBQUAD
};

// Columns [sourceLeft, sourceLeft + width) of all the rows, painted 1:1 with their top-left
// corner at (left, top) of the window.
struct TDibPaint {
    TDibRows rows;
    int sourceLeft = 0;
    int width = 0;
    int left = 0;
    int top = 0;
};
