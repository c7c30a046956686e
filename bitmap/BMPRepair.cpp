#include "bitmap/BMPRepair.h"

#include <cstdint>

#include "platform/Errors.h"

namespace {

constexpr int64_t fileHeaderSize = 14;
constexpr int64_t infoHeaderSize = 40;
constexpr int64_t headersSize = fileHeaderSize + infoHeaderSize;
constexpr int64_t colourEntrySize = 4;
constexpr int64_t fullTableEntries = 256;
// Where a full colour table that follows the headers ends.
constexpr int64_t fullTableEnd = headersSize + fullTableEntries * colourEntrySize;

// Offsets of the header fields the repairs look at, counted from the start of the file.
constexpr int typeOffset = 0;
constexpr int widthOffset = 18;
constexpr int heightOffset = 22;
constexpr int planesOffset = 26;
constexpr int bitCountOffset = 28;
constexpr int sizeImageOffset = 34;
constexpr int clrUsedOffset = 46;
constexpr int clrImportantOffset = 50;

constexpr uint16_t bmSignature = 0x4D42;  // "BM"
constexpr uint32_t repairedWidth = 2080;

// The two headers as they lie in the file, read as little-endian fields.
struct Headers {
    uint8_t bytes[headersSize];

    uint16_t Word(int offset) const { return uint16_t(bytes[offset] | bytes[offset + 1] << 8); }
    uint32_t DoubleWord(int offset) const {
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
               uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
    }
    void SetDoubleWord(int offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
    }
    // biWidth x biHeight in 32-bit arithmetic: the low 32 bits of the product, whatever the signs.
    uint32_t PixelCount() const { return DoubleWord(widthOffset) * DoubleWord(heightOffset); }
};

// Copies the rest of `source` after `offset`. CopyFrom reads a count of 0 as "the whole source",
// so nothing left means nothing copied. The count is 64-bit, so sources of 2 GiB and more are
// copied whole too.
void CopyRest(TMemoryStream& target, TStream& source, int64_t offset) {
    const int64_t rest = source.Size() - offset;
    if (rest > 0) target.CopyFrom(source, rest);
}

// The file without the colour entries from `declared` up to 256: the plain reader takes the
// pixel rows to follow the declared entries directly.
void LoadWithDeclaredColourTable(TStream& source, uint32_t declared,
                                 const std::function<void(TStream&)>& load) {
    source.SetPosition(0);
    TMemoryStream rebuilt;
    rebuilt.CopyFrom(source, headersSize);
    rebuilt.CopyFrom(source, colourEntrySize * declared);
    // The table the header promises is not all there: nothing to cut the surplus out of.
    if (source.Size() < fullTableEnd) throw EReadError("Stream read error");
    source.Seek(colourEntrySize * (fullTableEntries - declared), TSeekOrigin::soCurrent);
    CopyRest(rebuilt, source, fullTableEnd);
    rebuilt.SetPosition(0);
    load(rebuilt);
}

// The file with biSizeImage set to width x height.
void LoadWithImageSize(TStream& source, Headers headers,
                       const std::function<void(TStream&)>& load) {
    headers.SetDoubleWord(sizeImageOffset, headers.PixelCount());
    TMemoryStream rebuilt;
    rebuilt.WriteBuffer(headers.bytes, headersSize);
    source.SetPosition(headersSize);
    CopyRest(rebuilt, source, headersSize);
    rebuilt.SetPosition(0);
    load(rebuilt);
}

// Some writers leave two stray bytes after the pixel data; when the file does not load as it
// is, it is loaded once more without them. The first error says nothing the second will not.
// A source of fewer than two bytes has no two bytes to drop: the retry fails with a read error
// instead of loading a shortened copy.
void LoadDroppingTrailingBytes(TStream& source, const std::function<void(TStream&)>& load) {
    try {
        load(source);
        return;
    } catch (...) {
    }
    TMemoryStream copy;
    copy.LoadFromStream(source);
    if (copy.Size() < 2) throw EReadError("Stream read error");
    copy.SetSize(copy.Size() - 2);
    copy.SetPosition(0);
    load(copy);
}

}  // namespace

void LoadBmpWithRepairs(TStream& stream, const std::function<void(TStream&)>& load) {
    if (stream.Position() == 0 && stream.Size() > headersSize) {
        Headers headers;
        stream.ReadBuffer(headers.bytes, fileHeaderSize);
        stream.ReadBuffer(headers.bytes + fileHeaderSize, infoHeaderSize);
        if (headers.Word(typeOffset) == bmSignature) {
            const uint32_t used = headers.DoubleWord(clrUsedOffset);
            const uint32_t important = headers.DoubleWord(clrImportantOffset);
            if (used == important && (used == 200 || used == 224)) {
                LoadWithDeclaredColourTable(stream, used, load);
                return;
            }
            if (headers.Word(planesOffset) == 1 && headers.Word(bitCountOffset) == 8 &&
                headers.PixelCount() != headers.DoubleWord(sizeImageOffset) &&
                headers.DoubleWord(widthOffset) == repairedWidth) {
                LoadWithImageSize(stream, headers, load);
                return;
            }
        }
        stream.SetPosition(0);
    }
    LoadDroppingTrailingBytes(stream, load);
}
