#pragma once

// A small stand-in for the Windows GDI calls the program makes: palette objects and the
// description of a bitmap's device-independent pixel memory.

#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;

// Handles are opaque non-zero numbers; 0 means none.
using HGDIOBJ = uintptr_t;
using HPALETTE = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HANDLE = uintptr_t;

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// Variable-length record: palNumEntries entries follow in place of the one declared.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "file header is 14 bytes on disk");

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "info header is 40 bytes on disk");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

// Makes a palette object from the record; 0 when the record is null or has no entries.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Copies up to `count` entries from index `start` and returns how many it copied; 0 for a
// handle that is not a palette.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
// Releases a palette made by CreatePalette. Bitmap handles belong to their bitmap and are not
// released here. Returns false for an unknown handle.
bool DeleteObject(HGDIOBJ object);
// For a bitmap handle and a buffer of at least sizeof(DIBSECTION) bytes, fills in the
// DIBSECTION of the bitmap's pixel memory and returns sizeof(DIBSECTION); for a smaller
// buffer of at least sizeof(BITMAP) bytes only the BITMAP part. Returns 0 for an unknown handle.
int GetObject(HGDIOBJ object, int size, void* buffer);

// What a bitmap handle stands for: the bitmap answers GetObject through it.
class TDibSource {
public:
    virtual ~TDibSource() = default;
    virtual void DescribeDib(DIBSECTION& section) const = 0;
};

// Bitmaps register themselves to get a handle, and unregister when they go away.
HBITMAP RegisterDibSource(const TDibSource* source);
void UnregisterDibSource(HBITMAP handle);
