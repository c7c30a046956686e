#pragma once

// The JPEG library's records, constants and functions. The library is ours (ijl/, on
// libjpeg-turbo); this header is all a caller needs to write a bitmap's pixels to a JPEG file.
//
// The record keeps the field order, widths and offsets of the library's published 32-bit layout
// (20072 bytes, checked below on 32-bit builds). On 64-bit builds the pointers take 8 bytes and
// are aligned to 8, so every field from DIBBytes on lies further along and the record is larger;
// callers reach the fields by name only, never by offset.

#include <cstddef>
#include <cstdint>

extern "C" {

// Status of a library call: IJL_OK, or a negative error code.
enum IJLERR : int {
    IJL_OK = 0,
    IJL_EXCEPTION_DETECTED = -1,      // an unexpected fault inside the library
    IJL_INVALID_ENCODER = -2,         // the record is not initialised (no ijlInit, or after ijlFree)
    IJL_INVALID_POINTER = -3,         // a null record, pixel memory or file name
    IJL_INVALID_IOTYPE = -4,          // an operation this library does not perform
    IJL_BAD_SIZE = -5,                // a width or height of 0, beyond 65500, or DIB and JPEG sizes that differ
    IJL_BAD_COLOR = -6,               // an unsupported colour space, channel count or combination of them
    IJL_BAD_SUBSAMPLING = -7,         // an unknown subsampling, or subsampled pixel memory
    IJL_BAD_PAD_BYTES = -8,           // pad bytes that do not bring each row to a multiple of 4 bytes
    IJL_BAD_QUALITY = -9,             // a quality outside 1..100
    IJL_BAD_COMMENT = -10,            // a comment length without text, or longer than a marker holds
    IJL_UNSUPPORTED_PROPERTIES = -11, // UseJPEGPROPERTIES set: low-level tables are not taken
    IJL_FILE_ERROR = -12,             // the file could not be created, written or put in place
    IJL_ENCODER_ERROR = -13,          // the encoder gave up (out of memory, internal limit)
};

// Colour spaces of the pixel memory and of the JPEG file.
enum IJL_COLOR : int {
    IJL_RGB = 1,    // three bytes per pixel: red, green, blue
    IJL_BGR = 2,    // three bytes per pixel: blue, green, red (a 24-bit DIB)
    IJL_YCBCR = 3,  // the JPEG's usual three-component colour space
    IJL_G = 4,      // one byte per pixel: the grey level
};

// Chroma subsampling of a YCbCr JPEG; the pixel memory itself is always IJL_NONE.
enum IJL_JPGSUBSAMPLING : int {
    IJL_NONE = 0,  // full-resolution chroma (1x1)
    IJL_411 = 1,   // chroma halved in both directions (2x2)
    IJL_422 = 2,   // chroma halved across only (2x1)
};

// What ijlWrite is asked to do. This library writes whole images to files only.
enum IJLIOTYPE : int {
    IJL_JFILE_WRITEWHOLEIMAGE = 8,
};

// The library's own low-level properties. This encoder keeps its tables inside libjpeg, so most
// of the room is unused; it is there to keep the record at its published size and the comment
// fields at their published place.
struct JPEG_PROPERTIES {
    uint32_t state;           // set by ijlInit, cleared by ijlFree
    uint8_t reserved[19972];  // room for the tables of the published layout
    const char* jpeg_comment; // comment text for a COM marker; null for none
    uint16_t jpeg_comment_size;  // its length in bytes, without a terminating zero
    uint16_t reserved_tail[3];
};

struct JPEG_CORE_PROPERTIES {
    uint32_t UseJPEGPROPERTIES;  // 0: everything is taken from the fields below

    // The pixel memory handed over.
    uint8_t* DIBBytes;
    uint32_t DIBWidth;
    int32_t DIBHeight;  // negative: the rows lie bottom-up, the last picture row first
    uint32_t DIBPadBytes;  // bytes behind each row of DIBWidth x DIBChannels bytes
    uint32_t DIBChannels;
    int32_t DIBColor;        // IJL_COLOR
    int32_t DIBSubsampling;  // IJL_NONE: the library reads full-resolution pixels only

    // The JPEG to make.
    const char* JPGFile;  // zero-terminated path of the file to write
    uint8_t* JPGBytes;    // a memory destination; not used by file writes
    uint32_t JPGSizeBytes;
    uint32_t JPGWidth;  // equal to DIBWidth: the library does not scale
    uint32_t JPGHeight; // equal to the magnitude of DIBHeight
    uint32_t JPGChannels;
    int32_t JPGColor;        // IJL_COLOR: IJL_YCBCR or IJL_G
    int32_t JPGSubsampling;  // IJL_JPGSUBSAMPLING, for YCbCr files
    uint32_t reserved[4];
    uint32_t jquality;  // 1..100

    JPEG_PROPERTIES jprops;
};

// The library's version. Only the first two fields are part of the promise to callers.
struct IJLibVersion {
    int32_t major;
    int32_t minor;
    int32_t build;
    const char* Name;
    const char* Version;
};

// Gives the record the library's defaults: 3-channel BGR pixels, a YCbCr JPEG with 2x2 chroma,
// quality 75, no comment. The record should be zero-filled before the call.
IJLERR ijlInit(JPEG_CORE_PROPERTIES* jcprops);
// Ends what ijlInit began; the record must be initialised again before the next write.
IJLERR ijlFree(JPEG_CORE_PROPERTIES* jcprops);
// Encodes the whole picture into the file named by JPGFile. Everything is checked before the
// file is touched; the file appears, or replaces the one there, only once it is complete.
IJLERR ijlWrite(JPEG_CORE_PROPERTIES* jcprops, IJLIOTYPE iotype);
// The library's own record; the caller must not free or change it.
const IJLibVersion* ijlGetLibVersion();

}  // extern "C"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(JPEG_CORE_PROPERTIES, DIBBytes) == 4, "published layout");
static_assert(offsetof(JPEG_CORE_PROPERTIES, DIBSubsampling) == 28, "published layout");
static_assert(offsetof(JPEG_CORE_PROPERTIES, JPGFile) == 32, "published layout");
static_assert(offsetof(JPEG_CORE_PROPERTIES, JPGSubsampling) == 60, "published layout");
static_assert(offsetof(JPEG_CORE_PROPERTIES, jquality) == 80, "published layout");
static_assert(offsetof(JPEG_CORE_PROPERTIES, jprops) == 84, "published layout");
static_assert(offsetof(JPEG_CORE_PROPERTIES, jprops.jpeg_comment) == 20060, "published layout");
static_assert(offsetof(JPEG_CORE_PROPERTIES, jprops.jpeg_comment_size) == 20064, "published layout");
static_assert(sizeof(JPEG_CORE_PROPERTIES) == 20072, "published layout");
#endif
