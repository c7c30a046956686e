/*
 * Implements the graphic classes on the GDI table. TBitmap keeps its pixels in one zeroed block of
 * bottom-up rows padded to 4 bytes, plus a palette handle it owns and a colour table derived from
 * that palette, and it reads and writes uncompressed BMP files. Operations that replace the pixels
 * allocate the new block first and only then swap fields in, so a throw leaves the bitmap as it
 * was. TPicture holds one graphic, chooses its class by file extension from a registry, and
 * forwards the graphic's change notifications as its own.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/Errors.h"
#include "system/Paths.h"
#include "system/ReplaceFile.h"

namespace {

constexpr WORD kBitmapSignature = 0x4D42;  // "BM"
constexpr int64_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr int64_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
// The largest info header in use (BITMAPV5HEADER); its extra fields are skipped.
constexpr int64_t kLargestInfoHeaderSize = 124;
// A BMP file records its sizes in 32 bits, so no picture may need more than that, headers included.
constexpr int64_t kMaxImageBytes = int64_t{0xFFFFFFFF} - 4096;

// Channel masks for 5-5-5 and 5-6-5 sixteen-bit pixels and for 8-8-8 in 32 bits; a BI_BITFIELDS
// file is accepted only with one of these.
constexpr DWORD kMasks555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr DWORD kMasks565[3] = {0xF800, 0x07E0, 0x001F};
constexpr DWORD kMasks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

[[noreturn]] void RaiseInvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

// pf15bit and pf16bit both store 16 bits per pixel and differ only in their masks; pfDevice is
// stored as 32 bits.
int BitsOf(TPixelFormat format) {
    switch (format) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit:
        case pf16bit: return 16;
        case pf24bit: return 24;
        case pfDevice:
        case pf32bit: return 32;
    }
    // Reached only for a value outside the enumeration.
    return 32;
}

// Rows are padded to a multiple of 4 bytes: a 3-pixel 24-bit row needs 72 bits, (72 + 31) / 32
// gives 3 words, so 12 bytes.
int64_t RowBytesFor(int width, int bits) { return (int64_t{width} * bits + 31) / 32 * 4; }

// RGBQUAD stores blue first, so the arguments are put in that order.
RGBQUAD Quad(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

// The colours a bitmap gets when it is switched to a palette format: the 16 standard colours,
// then for 8 bits a 6 x 6 x 6 colour cube and 24 greys.
std::vector<RGBQUAD> DefaultColors(int bits) {
    // One bit gets black and white, 4 bits the first 16 colours, and 8 bits 16 + 216 + 24 = 256
    // entries.
    if (bits == 1) return {Quad(0, 0, 0), Quad(255, 255, 255)};
    std::vector<RGBQUAD> colors = {
        Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
        Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
        Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
        Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
    if (bits == 4) return colors;
    for (int red = 0; red < 6; ++red)
        for (int green = 0; green < 6; ++green)
            for (int blue = 0; blue < 6; ++blue)
                colors.push_back(Quad(static_cast<BYTE>(red * 51), static_cast<BYTE>(green * 51),
                                      static_cast<BYTE>(blue * 51)));
    for (int grey = 0; grey < 24; ++grey) {
        // Greys step by 10 from 8 to 238, while the cube steps by 51 from 0 to 255.
        const BYTE level = static_cast<BYTE>(8 + grey * 10);
        colors.push_back(Quad(level, level, level));
    }
    return colors;
}

HPALETTE PaletteFromColors(const std::vector<RGBQUAD>& colors) {
    if (colors.empty()) return 0;
    // The buffer is sized for every colour after the header, enough for palNumEntries entries in
    // place of the single declared one.
    std::vector<uint8_t> record(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(record.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(colors.size());
    PALETTEENTRY* entries = palette->palPalEntry;
    for (size_t i = 0; i < colors.size(); ++i)
        entries[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
    return CreatePalette(palette);
}

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
    // The first call, without a buffer, asks for the entry count; a 0 or non-palette handle gives
    // an empty vector, and the second call's result trims the vector to what was copied.
    std::vector<PALETTEENTRY> entries(palette == 0 ? 0 : GetPaletteEntries(palette, 0, 0, nullptr));
    if (!entries.empty())
        entries.resize(GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data()));
    return entries;
}

// Makes a new palette with the same colours, so that each bitmap owns and deletes its own handle;
// 0 for an empty or unknown palette.
HPALETTE CopyPalette(HPALETTE palette) {
    std::vector<RGBQUAD> colors;
    for (const PALETTEENTRY& entry : PaletteEntries(palette))
        colors.push_back(Quad(entry.peRed, entry.peGreen, entry.peBlue));
    return PaletteFromColors(colors);
}

// Zeroed memory for a picture; EOutOfMemory for one too large to hold or to describe in a file.
TZeroedMemory<uint8_t> AllocateBits(int width, int height, int bits, int64_t& imageBytes) {
    const int64_t rowBytes = RowBytesFor(width, bits);
    // rowBytes times height is checked against kMaxImageBytes by division before multiplying, so
    // the product can neither overflow nor exceed what a BMP header can record.
    if (height != 0 && rowBytes > kMaxImageBytes / height) throw EOutOfMemory();
    imageBytes = rowBytes * height;
    // A picture 0 wide or 0 tall gets no block at all, only a null pointer.
    if (imageBytes == 0) return nullptr;
    TZeroedMemory<uint8_t> memory = AllocateZeroed<uint8_t>(static_cast<size_t>(imageBytes));
    if (memory == nullptr) throw EOutOfMemory();
    return memory;
}

bool SameMasks(const DWORD* masks, const DWORD* expected) {
    return std::equal(masks, masks + 3, expected);
}

std::string LowerCase(std::string text) {
    for (char& letter : text) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return text;
}

struct TFileFormat {
    std::string extension;
    std::string description;
    const TGraphicClass* graphicClass;
};

// Built on first use, so that registrations made while other units start up find it ready.
std::vector<TFileFormat>& FileFormats() {
    // bmp is the only format present from the start; other units add theirs through
    // RegisterFileFormat.
    static std::vector<TFileFormat> formats = {{"bmp", "Bitmaps", &TBitmap::StaticClass()}};
    return formats;
}

std::string ExtensionOf(const std::string& fileName) {
    // A dot before the last separator belongs to a directory name, so dir.d/file has no extension,
    // and file. has an empty one.
    const size_t slash = LastSeparator(fileName);
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return fileName.substr(dot + 1);
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
    // The graphic goes to a file of its own beside the target, which replaces the target only
    // once it is complete: a failed save leaves no partial file and keeps the old one.
    TReplacementFile file;
    if (!file.Create(fileName))
        throw EStreamError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    {
        // The inner block ends the stream's life before Commit runs on the replacement file.
        TFileStream stream(file.File());
        SaveToStream(stream);
    }
    if (!file.Commit(fileName))
        throw EWriteError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
}

// Setting true goes through Changed and so fires OnChange; clearing only resets the flag, with no
// notification.
void TGraphic::SetModified(bool modified) {
    if (modified)
        Changed();
    else
        modified_ = false;
}

void TGraphic::Changed() {
    modified_ = true;
    if (OnChange) OnChange(*this);
}

// The bitmap registers itself, so its handle answers GetObject through DescribeDib for as long as
// it lives.
TBitmap::TBitmap() : handle_(RegisterDibSource(this)) {}

TBitmap::~TBitmap() {
    UnregisterDibSource(handle_);
    // The bitmap owns its palette handle and releases it with itself.
    if (palette_ != 0) DeleteObject(palette_);
}

int TBitmap::BitsPerPixel() const { return BitsOf(pixelFormat_); }

int TBitmap::RowBytes() const { return static_cast<int>(RowBytesFor(width_, BitsPerPixel())); }

void TBitmap::Assign(const TGraphic& source) {
    const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
    if (bitmap == nullptr)
        throw EInvalidOperation(std::string("Cannot assign a ") + source.ClassType().ClassName() +
                                " to a " + ClassType().ClassName());
    // Self-assignment returns early, before the copy would replace the pixels it reads.
    if (bitmap == this) return;
    int64_t imageBytes = 0;
    // The pixels and palette are copied into fresh objects before any field changes, so a failed
    // allocation leaves this bitmap untouched.
    TBits bits = AllocateBits(bitmap->width_, bitmap->height_, bitmap->BitsPerPixel(), imageBytes);
    if (imageBytes != 0) std::memcpy(bits.get(), bitmap->bits_.get(), static_cast<size_t>(imageBytes));
    const HPALETTE palette = CopyPalette(bitmap->palette_);
    bits_ = std::move(bits);
    pixelFormat_ = bitmap->pixelFormat_;
    width_ = bitmap->width_;
    height_ = bitmap->height_;
    if (palette_ != 0) DeleteObject(palette_);
    palette_ = palette;
    // The colour table is copied as it stands, not rebuilt from the copied palette.
    colorTable_ = bitmap->colorTable_;
    Changed();
}

void TBitmap::SetWidth(int width) { SetSize(width, height_); }

void TBitmap::SetHeight(int height) { SetSize(width_, height); }

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0) throw EInvalidOperation("Invalid bitmap size");
    // An unchanged size neither reallocates nor fires OnChange.
    if (width == width_ && height == height_) return;
    Resize(width, height);
    Changed();
}

void TBitmap::Resize(int width, int height) {
    const int bits = BitsPerPixel();
    int64_t imageBytes = 0;
    TBits fresh = AllocateBits(width, height, bits, imageBytes);
    // Picture row r keeps its pixels; stored rows count from the bottom.
    const int64_t oldRowBytes = RowBytesFor(width_, bits);
    const int64_t newRowBytes = RowBytesFor(width, bits);
    // The kept width is counted in bits, since pixels may be narrower than a byte: 5 pixels at 4
    // bits keep 20 bits, that is 2 whole bytes and the top 4 bits of the third.
    const int64_t keptBits = int64_t{std::min(width, width_)} * bits;
    const int keptRows = std::min(height, height_);
    for (int row = 0; row < keptRows && keptBits > 0; ++row) {
        // Picture row r lies at stored row height - 1 - r in both blocks, so the top of the
        // picture stays on top when the height changes.
        const uint8_t* from = bits_.get() + (height_ - 1 - row) * oldRowBytes;
        uint8_t* to = fresh.get() + (height - 1 - row) * newRowBytes;
        std::memcpy(to, from, static_cast<size_t>(keptBits / 8));
        if (keptBits % 8 != 0) {
            // Pixels narrower than a byte fill it from the high bits down.
            const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - keptBits % 8));
            to[keptBits / 8] = from[keptBits / 8] & mask;
        }
    }
    bits_ = std::move(fresh);
    width_ = width;
    height_ = height;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == pixelFormat_) return;
    int64_t imageBytes = 0;
    // Changing the format discards the pixels: the fresh block is all zero, and the old content is
    // not converted.
    TBits fresh = AllocateBits(width_, height_, BitsOf(format), imageBytes);
    bits_ = std::move(fresh);
    pixelFormat_ = format;
    const int bits = BitsOf(format);
    // A palette format always gets a new default palette, replacing any custom one; a wider format
    // keeps its palette handle.
    if (bits <= 8) {
        if (palette_ != 0) DeleteObject(palette_);
        palette_ = PaletteFromColors(DefaultColors(bits));
    }
    RewriteColorTable();
    Changed();
}

uint8_t* TBitmap::ScanLine(int row) {
    // Shares the bounds check and address arithmetic of the const overload.
    return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(row));
}

const uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= height_) throw EInvalidOperation("Scan line index out of range");
    // Stored rows run bottom-up, so in a 10-row bitmap row 0 lies 9 row strides into the block.
    return bits_.get() + (int64_t{height_} - 1 - row) * RowBytesFor(width_, BitsPerPixel());
}

void TBitmap::SetPalette(HPALETTE palette) {
    // The bitmap takes ownership of the handle passed in and deletes its previous one; unlike the
    // other setters it does not fire OnChange.
    if (palette == palette_) return;
    if (palette_ != 0) DeleteObject(palette_);
    palette_ = palette;
    RewriteColorTable();
}

void TBitmap::RewriteColorTable() {
    const int bits = BitsPerPixel();
    // A palette format without a palette falls back to the default colours; otherwise the table
    // holds the palette's colours, padded with black or cut to 2^bits entries for palette formats.
    if (bits <= 8 && palette_ == 0) {
        colorTable_ = DefaultColors(bits);
        return;
    }
    colorTable_.clear();
    for (const PALETTEENTRY& entry : PaletteEntries(palette_))
        colorTable_.push_back(Quad(entry.peRed, entry.peGreen, entry.peBlue));
    if (bits <= 8) colorTable_.resize(size_t{1} << bits, Quad(0, 0, 0));
}

void TBitmap::DescribeDib(DIBSECTION& section) const {
    const int bits = BitsPerPixel();
    const int64_t rowBytes = RowBytesFor(width_, bits);
    section.dsBm.bmType = 0;
    section.dsBm.bmWidth = width_;
    section.dsBm.bmHeight = height_;
    section.dsBm.bmWidthBytes = static_cast<LONG>(rowBytes);
    section.dsBm.bmPlanes = 1;
    section.dsBm.bmBitsPixel = static_cast<WORD>(bits);
    section.dsBm.bmBits = bits_.get();
    BITMAPINFOHEADER& info = section.dsBmih;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = width_;
    info.biHeight = height_;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bits);
    // Only pf16bit is described as 5-6-5 bit fields; pf15bit counts as plain RGB but still reports
    // the 5-5-5 masks.
    info.biCompression = pixelFormat_ == pf16bit ? BI_BITFIELDS : BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes * height_);
    info.biClrUsed = bits <= 8 ? static_cast<DWORD>(colorTable_.size()) : 0;
    if (bits == 16) {
        const DWORD* masks = pixelFormat_ == pf16bit ? kMasks565 : kMasks555;
        std::copy(masks, masks + 3, section.dsBitfields);
    }
}

void TBitmap::LoadFromStream(TStream& stream) {
    // left tracks the bytes still unread in the stream, and each later read is checked against it
    // before it happens.
    int64_t left = stream.Size() - stream.Position();
    if (left < kFileHeaderSize + kInfoHeaderSize) RaiseInvalidBitmap();
    BITMAPFILEHEADER file;
    stream.ReadBuffer(&file, kFileHeaderSize);
    if (file.bfType != kBitmapSignature) RaiseInvalidBitmap();
    BITMAPINFOHEADER info;
    stream.ReadBuffer(&info, kInfoHeaderSize);
    left -= kFileHeaderSize + kInfoHeaderSize;

    // Header sizes from 40 to 124 bytes are accepted; the part past the 40 known bytes is read
    // into extra and used only for the masks.
    if (info.biSize < kInfoHeaderSize || info.biSize > kLargestInfoHeaderSize) RaiseInvalidBitmap();
    const int64_t extraHeader = info.biSize - kInfoHeaderSize;
    if (extraHeader > left) RaiseInvalidBitmap();
    std::array<uint8_t, kLargestInfoHeaderSize - kInfoHeaderSize> extra{};
    stream.ReadBuffer(extra.data(), extraHeader);
    left -= extraHeader;

    const int bits = info.biBitCount;
    TPixelFormat format = pf8bit;
    switch (bits) {
        case 1: format = pf1bit; break;
        case 4: format = pf4bit; break;
        case 8: format = pf8bit; break;
        // Sixteen bits default to 5-5-5; bit-field masks below may turn that into 5-6-5.
        case 16: format = pf15bit; break;
        case 24: format = pf24bit; break;
        case 32: format = pf32bit; break;
        default: RaiseInvalidBitmap();
    }
    if (info.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32)) {
        // The three colour masks end a larger header, or else follow the 40-byte one.
        DWORD masks[3];
        // With a header of 52 bytes or more, the masks are the first 12 of the extra bytes.
        if (extraHeader >= static_cast<int64_t>(sizeof masks)) {
            std::memcpy(masks, extra.data(), sizeof masks);
        } else {
            if (left < static_cast<int64_t>(sizeof masks)) RaiseInvalidBitmap();
            stream.ReadBuffer(masks, sizeof masks);
            left -= sizeof masks;
        }
        // Matching 5-6-5 masks select pf16bit, 5-5-5 keeps pf15bit and 8-8-8 keeps pf32bit; any
        // other set, or bit fields at another depth, is refused.
        if (bits == 16 && SameMasks(masks, kMasks565))
            format = pf16bit;
        else if (!(bits == 16 && SameMasks(masks, kMasks555)) && !(bits == 32 && SameMasks(masks, kMasks888)))
            RaiseInvalidBitmap();
    } else if (info.biCompression != BI_RGB) {
        RaiseInvalidBitmap();
    }

    // The smallest LONG is refused because its negation would overflow; a negative height marks
    // rows stored top-down.
    if (info.biWidth < 0 || info.biHeight == std::numeric_limits<LONG>::min()) RaiseInvalidBitmap();
    const int width = info.biWidth;
    const bool topDown = info.biHeight < 0;
    const int height = topDown ? -info.biHeight : info.biHeight;

    int64_t colors = info.biClrUsed;
    // A biClrUsed of 0 means the full table for palette depths, for example 256 entries at 8 bits;
    // more than 256, or more than the bytes left, is refused.
    if (colors == 0 && bits <= 8) colors = int64_t{1} << bits;
    if (colors > 256 || colors * 4 > left) RaiseInvalidBitmap();
    std::vector<RGBQUAD> table(static_cast<size_t>(colors));
    stream.ReadBuffer(table.data(), colors * 4);
    left -= colors * 4;

    // Every size is checked against the bytes the stream holds before any memory is taken.
    const int64_t rowBytes = RowBytesFor(width, bits);
    // Division again keeps the product from overflowing: the row size must fit height times into
    // what is left.
    if (height != 0 && rowBytes > left / height) RaiseInvalidBitmap();
    const int64_t rowsBytes = rowBytes * height;
    int64_t pixelBytes = rowsBytes;
    // A stated image size may exceed the rows, as padding, but not fall short of them.
    if (info.biSizeImage != 0) {
        if (info.biSizeImage < rowsBytes) RaiseInvalidBitmap();
        pixelBytes = info.biSizeImage;
    }
    // The pixel data must end the stream exactly; trailing or missing bytes make the bitmap
    // invalid.
    if (pixelBytes != left) RaiseInvalidBitmap();

    int64_t imageBytes = 0;
    TBits pixels = AllocateBits(width, height, bits, imageBytes);
    if (!topDown) {
        stream.ReadBuffer(pixels.get(), rowsBytes);
    } else if (rowBytes > 0) {  // a picture 0 pixels wide has no rows to read, however tall
        // Top-down rows are placed from the end of the block, so the stored order is bottom-up as
        // for every bitmap.
        for (int row = 0; row < height; ++row)
            stream.ReadBuffer(pixels.get() + (int64_t{height} - 1 - row) * rowBytes, rowBytes);
    }
    // Skips any padding that biSizeImage declared past the rows.
    stream.Seek(pixelBytes - rowsBytes, TSeekOrigin::soCurrent);

    // A palette-depth file may list up to 256 colours, but only the first 2^bits are kept, for
    // example 2 for a 1-bit picture.
    if (bits <= 8 && table.size() > (size_t{1} << bits)) table.resize(size_t{1} << bits);
    const HPALETTE palette = PaletteFromColors(table);
    bits_ = std::move(pixels);
    pixelFormat_ = format;
    width_ = width;
    height_ = height;
    if (palette_ != 0) DeleteObject(palette_);
    palette_ = palette;
    RewriteColorTable();
    Changed();
}

void TBitmap::SaveToStream(TStream& stream) {
    const int bits = BitsPerPixel();
    const int64_t imageBytes = RowBytesFor(width_, bits) * height_;
    // pf15bit is written as plain RGB, which this reader, like the BMP format, takes as 5-5-5.
    const bool withMasks = pixelFormat_ == pf16bit;
    const int64_t masksBytes = withMasks ? 3 * sizeof(DWORD) : 0;
    const int64_t tableBytes = static_cast<int64_t>(colorTable_.size() * sizeof(RGBQUAD));
    // The pixels follow the file header, the info header, 12 mask bytes for pf16bit, then 4 bytes
    // per table entry: an 8-bit bitmap with 256 colours starts at 14 + 40 + 1024 = 1078.
    const int64_t offBits = kFileHeaderSize + kInfoHeaderSize + masksBytes + tableBytes;

    BITMAPFILEHEADER file{};
    file.bfType = kBitmapSignature;
    file.bfSize = static_cast<DWORD>(offBits + imageBytes);
    file.bfOffBits = static_cast<DWORD>(offBits);
    BITMAPINFOHEADER info{};
    info.biSize = kInfoHeaderSize;
    info.biWidth = width_;
    info.biHeight = height_;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bits);
    info.biCompression = withMasks ? BI_BITFIELDS : BI_RGB;
    info.biSizeImage = static_cast<DWORD>(imageBytes);
    // The colour table is written whole, so a wider format that holds a palette writes its colours
    // too.
    info.biClrUsed = static_cast<DWORD>(colorTable_.size());

    stream.WriteBuffer(&file, kFileHeaderSize);
    stream.WriteBuffer(&info, kInfoHeaderSize);
    if (withMasks) stream.WriteBuffer(kMasks565, masksBytes);
    stream.WriteBuffer(colorTable_.data(), tableBytes);
    // The stored rows already lie bottom-up and padded, as the file wants them.
    stream.WriteBuffer(bits_.get(), imageBytes);
}

TPicture::TPicture() = default;

TPicture::~TPicture() = default;

void TPicture::Assign(const TGraphic* source) {
    if (source == nullptr) {
        Adopt(nullptr);
        return;
    }
    // A fresh graphic of the source's own class receives the copy, so the picture never shares the
    // source object.
    std::unique_ptr<TGraphic> copy(source->ClassType().Create());
    copy->Assign(*source);
    Adopt(std::move(copy));
}

TBitmap* TPicture::Bitmap() {
    // Any other graphic, or none, is replaced by an empty bitmap, which fires OnChange.
    if (dynamic_cast<TBitmap*>(graphic_.get()) == nullptr) Adopt(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(graphic_.get());
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }

int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::LoadFromFile(const std::string& fileName) {
    const std::string extension = ExtensionOf(fileName);
    const TGraphicClass* graphicClass = FileFormat(extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    std::unique_ptr<TGraphic> graphic(graphicClass->Create());
    // The graphic is adopted only after it has loaded, so a failed load keeps the current one.
    graphic->LoadFromFile(fileName);
    Adopt(std::move(graphic));
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClass& graphicClass) {
    // Extensions are kept lower-case without a leading dot, so .BMP and bmp name the same entry; a
    // repeated extension overwrites the earlier binding.
    std::string key = LowerCase(extension);
    if (!key.empty() && key[0] == '.') key.erase(0, 1);
    for (TFileFormat& format : FileFormats()) {
        if (format.extension == key) {
            format.description = description;
            format.graphicClass = &graphicClass;
            return;
        }
    }
    FileFormats().push_back({key, description, &graphicClass});
}

void TPicture::UnregisterGraphicClass(const TGraphicClass& graphicClass) {
    std::vector<TFileFormat>& formats = FileFormats();
    // Drops every extension bound to that class.
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](const TFileFormat& format) { return format.graphicClass == &graphicClass; }),
                  formats.end());
}

const TGraphicClass* TPicture::FileFormat(const std::string& extension) {
    std::string key = LowerCase(extension);
    if (!key.empty() && key[0] == '.') key.erase(0, 1);
    for (const TFileFormat& format : FileFormats())
        if (format.extension == key) return format.graphicClass;
    return nullptr;
}

void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    // Each adopted graphic reports its changes as changes of this picture, and adopting itself
    // notifies once, with or without a graphic.
    if (graphic_) graphic_->OnChange = [this](TGraphic&) { NotifyChange(); };
    NotifyChange();
}

void TPicture::NotifyChange() {
    if (OnChange) OnChange(*this);
}
