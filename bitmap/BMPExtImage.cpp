#include "bitmap/BMPExtImage.h"

#include <cstddef>

#include "bitmap/BMPRepair.h"
#include "platform/Gdi.h"

namespace {

constexpr int kGreyLevels = 256;

// A LOGPALETTE with room for the whole ramp in place of its one declared entry.
struct TGreyPalette {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[kGreyLevels];
};
static_assert(offsetof(TGreyPalette, palPalEntry) == offsetof(LOGPALETTE, palPalEntry),
              "the ramp record lays out like a LOGPALETTE");

// From start-up on, BMP files are read by TExtBitmap instead of the platform's own bitmap. The
// registration lives in this file with TExtBitmap's constructor, so every program that can make
// a TExtBitmap links it in.
const struct TBmpRegistration {
    TBmpRegistration() {
        TPicture::UnregisterGraphicClass(TBitmap::StaticClass());
        TPicture::RegisterFileFormat("BMP", "Windows bitmap", TExtBitmap::StaticClass());
    }
} registration;

}  // namespace

TExtBitmap::TExtBitmap() : FHistogram(std::make_unique<TrvxHistogram>(256)) {}

TExtBitmap::~TExtBitmap() = default;

void TExtBitmap::SaveToFile(const std::string& fileName) {
    if (PixelFormat() == pf24bit) SetPalette(0);
    TBitmap::SaveToFile(fileName);
}

// The platform's reader, with the workarounds for the faulty files some writers produce.
void TExtBitmap::LoadFromStream(TStream& stream) {
    LoadBmpWithRepairs(stream, [this](TStream& source) { TBitmap::LoadFromStream(source); });
}

void ForceGreyPalette(TBitmap& bitmap) {
    if (bitmap.PixelFormat() != pf8bit) return;
    const HPALETTE current = bitmap.Palette();
    if (current == 0) return;
    PALETTEENTRY entries[kGreyLevels];
    const UINT count = GetPaletteEntries(current, 0, kGreyLevels, entries);
    if (count == 0) return;
    UINT matching = 0;
    while (matching < count && entries[matching].peRed == matching &&
           entries[matching].peGreen == matching && entries[matching].peBlue == matching)
        ++matching;
    if (matching == kGreyLevels) return;

    TGreyPalette ramp;
    ramp.palVersion = 0x300;
    ramp.palNumEntries = kGreyLevels;
    for (int level = 0; level < kGreyLevels; ++level) {
        const BYTE grey = static_cast<BYTE>(level);
        ramp.palPalEntry[level] = PALETTEENTRY{grey, grey, grey, 0};
    }
    bitmap.SetPalette(CreatePalette(reinterpret_cast<const LOGPALETTE*>(&ramp)));
    bitmap.SetModified(true);
}
