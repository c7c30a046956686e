#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bitmap/rvxHistogram.h"
#include "platform/Graphics.h"

// The program's bitmap: the display bitmap of the main window and the class that reads BMP files
// for the picture-format registry. Each one owns a histogram of 256 bins.
class TExtBitmap : public TBitmap {
    SKYVANE_GRAPHIC_CLASS(TExtBitmap)
public:
    TExtBitmap();
    ~TExtBitmap() override;

    // A 24-bit bitmap loses its palette first, so that the file carries no colour table.
    void SaveToFile(const std::string& fileName) override;
    void LoadFromStream(TStream& stream) override;

    TrvxHistogram& Histogram() const { return *FHistogram; }

private:
    std::unique_ptr<TrvxHistogram> FHistogram;
    uint32_t FReserved = 0;
};

// Gives an 8-bit bitmap the 256-level grey palette (index i shows grey i) and marks it modified,
// unless it has it already. Bitmaps of other formats, without a palette or with an empty one are
// left alone.
void ForceGreyPalette(TBitmap& bitmap);
inline void ForceGreyPalette(TBitmap* bitmap) {
    if (bitmap != nullptr) ForceGreyPalette(*bitmap);
}
