// The JPEG library on libjpeg-turbo: checks the record, then encodes the pixel memory in place
// into a temporary file beside the target and renames it over the target once it is complete.

#include "platform/ijl/Compressor.h"
#include "platform/ijl/FileDestination.h"
#include "platform/ijl/IJL.h"
#include "platform/ijl/ParallelHuffman.h"
#include "platform/ijl/ijl_rows.h"
#include "platform/ijl/ijl_testing.h"
#include "platform/replacefile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr uint32_t kReady = 0x494A4C31;  // jprops.state between ijlInit and ijlFree
constexpr uint32_t kMaxDimension = JPEG_MAX_DIMENSION;
constexpr uint32_t kMaxCommentBytes = 65533;  // a marker's length field counts itself

const IJLibVersion kVersion = {1, 51, 1, "Skyvane JPEG library", "1.51.1"};

struct TTestingState {
    bool versionOverridden = false;
    IJLibVersion version = kVersion;
    bool failInit = false;
    IjlGreyPath greyPath = IjlGreyPath::Fastest;
    uint32_t failRow = UINT32_MAX;
    IjlTestingCalls calls;
    IjlTestingWrite lastWrite;
};

TTestingState& Testing() {
    static TTestingState state;
    return state;
}

// How the rows reach libjpeg.
enum class TFeed {
    Direct,         // libjpeg reads the rows of the pixel memory itself
    GreyRaw,        // grey rows as Y with constant chroma, no colour conversion
    GreyRows,       // grey rows widened to YCbCr one at a time
};

// Everything the encoder needs, taken from a record that passed every check.
struct TPlan {
    const uint8_t* bits;
    size_t stride;
    uint32_t width;
    uint32_t height;
    bool bottomUp;
    J_COLOR_SPACE inputSpace;
    int inputComponents;
    J_COLOR_SPACE outputSpace;
    int lumaHorizontal;  // sampling factors of Y; chroma is 1x1
    int lumaVertical;
    int quality;
    const char* comment;
    unsigned commentLength;
    TFeed feed;
    uint32_t failRow;  // see ijlTestingFailEncodingAt
    const IjlRowSource* source;  // null: the rows are in the pixel memory

    // Picture row `row`, 0 at the top; null when the source stops the write.
    const uint8_t* Row(uint32_t row) const {
        if (source != nullptr) return (*source)(row);
        const uint32_t stored = bottomUp ? height - 1 - row : row;
        return bits + static_cast<size_t>(stored) * stride;
    }
};

// The code libjpeg is stopped with when the row source gives no row; compression never raises it
// of its own.
constexpr int kSourceStopped = JERR_INPUT_EMPTY;

IJLERR CheckRecord(const JPEG_CORE_PROPERTIES& p, IJLIOTYPE iotype, const IjlRowSource* source, TPlan& plan) {
    if (p.jprops.state != kReady) return IJL_INVALID_ENCODER;
    if (iotype != IJL_JFILE_WRITEWHOLEIMAGE) return IJL_INVALID_IOTYPE;
    if (p.UseJPEGPROPERTIES != 0) return IJL_UNSUPPORTED_PROPERTIES;
    if ((p.DIBBytes == nullptr && source == nullptr) || p.JPGFile == nullptr || p.JPGFile[0] == '\0')
        return IJL_INVALID_POINTER;

    const int64_t height = p.DIBHeight < 0 ? -static_cast<int64_t>(p.DIBHeight) : p.DIBHeight;
    if (p.DIBWidth == 0 || height == 0 || p.DIBWidth > kMaxDimension || height > kMaxDimension)
        return IJL_BAD_SIZE;
    if (p.JPGWidth != p.DIBWidth || p.JPGHeight != height) return IJL_BAD_SIZE;
    if (p.DIBSubsampling != IJL_NONE) return IJL_BAD_SUBSAMPLING;

    if (p.DIBColor == IJL_G && p.DIBChannels == 1)
        plan.inputSpace = JCS_GRAYSCALE;
    else if (p.DIBColor == IJL_BGR && p.DIBChannels == 3)
        plan.inputSpace = JCS_EXT_BGR;
    else if (p.DIBColor == IJL_RGB && p.DIBChannels == 3)
        plan.inputSpace = JCS_RGB;
    else
        return IJL_BAD_COLOR;
    plan.inputComponents = static_cast<int>(p.DIBChannels);

    if (p.JPGColor == IJL_G && p.JPGChannels == 1)
        plan.outputSpace = JCS_GRAYSCALE;
    else if (p.JPGColor == IJL_YCBCR && p.JPGChannels == 3)
        plan.outputSpace = JCS_YCbCr;
    else
        return IJL_BAD_COLOR;

    plan.lumaHorizontal = plan.lumaVertical = 1;
    if (plan.outputSpace == JCS_YCbCr) {
        switch (p.JPGSubsampling) {
        case IJL_NONE: break;
        case IJL_411: plan.lumaHorizontal = plan.lumaVertical = 2; break;
        case IJL_422: plan.lumaHorizontal = 2; break;
        default: return IJL_BAD_SUBSAMPLING;
        }
    }

    const uint64_t rowBytes = static_cast<uint64_t>(p.DIBWidth) * p.DIBChannels;
    if (p.DIBPadBytes > 3 || (rowBytes + p.DIBPadBytes) % 4 != 0) return IJL_BAD_PAD_BYTES;
    if (p.jquality < 1 || p.jquality > 100) return IJL_BAD_QUALITY;
    if (p.jprops.jpeg_comment_size > kMaxCommentBytes ||
        (p.jprops.jpeg_comment_size > 0 && p.jprops.jpeg_comment == nullptr))
        return IJL_BAD_COMMENT;

    plan.bits = p.DIBBytes;
    plan.stride = static_cast<size_t>(rowBytes + p.DIBPadBytes);
    plan.width = p.DIBWidth;
    plan.height = static_cast<uint32_t>(height);
    plan.bottomUp = p.DIBHeight < 0;
    plan.quality = static_cast<int>(p.jquality);
    plan.comment = p.jprops.jpeg_comment;
    plan.commentLength = p.jprops.jpeg_comment_size;

    plan.failRow = Testing().failRow;
    plan.source = source;
    plan.feed = TFeed::Direct;
    // Grey to YCbCr takes the raw-data road unless a test asks otherwise: it skips the colour
    // conversion and the chroma downsampling, and measured 1.15 to 1.5 times faster.
    if (plan.inputSpace == JCS_GRAYSCALE && plan.outputSpace == JCS_YCbCr)
        plan.feed = Testing().greyPath == IjlGreyPath::RowConversion ? TFeed::GreyRows : TFeed::GreyRaw;
    return IJL_OK;
}

// Working rows for the feeds that need them, made before encoding starts.
struct TRowBuffers {
    std::vector<uint8_t> triplets;  // GreyRows: one row of Y, Cb, Cr
    std::vector<uint8_t> luma;      // GreyRaw: rows widened to whole blocks, when the width is not
    size_t lumaWidth = 0;
    std::vector<uint8_t> chroma;    // GreyRaw: one constant chroma row
};

void PrepareBuffers(const TPlan& plan, TRowBuffers& buffers) {
    if (plan.feed == TFeed::GreyRows) {
        buffers.triplets.resize(static_cast<size_t>(plan.width) * 3);
    } else if (plan.feed == TFeed::GreyRaw) {
        // The widths libjpeg gives each component: whole 8 x 8 blocks of its own samples.
        const size_t blockColumns = (plan.width + DCTSIZE - 1) / DCTSIZE;
        buffers.lumaWidth = blockColumns * DCTSIZE;
        // Rows from a source last only until the next is asked for, so they are copied too.
        if (buffers.lumaWidth != plan.width || plan.source != nullptr)
            buffers.luma.resize(buffers.lumaWidth * plan.lumaVertical * DCTSIZE);
        const size_t chromaColumns =
            (plan.width + plan.lumaHorizontal * DCTSIZE - 1) / (plan.lumaHorizontal * DCTSIZE);
        buffers.chroma.assign(chromaColumns * DCTSIZE, CENTERJSAMPLE);
    }
}

void CheckForcedFailure(jpeg_compress_struct& info, const TPlan& plan) {
    if (info.next_scanline >= plan.failRow) ERREXIT(&info, JERR_FILE_WRITE);
}

const uint8_t* RowOrStop(jpeg_compress_struct& info, const TPlan& plan, uint32_t row) {
    const uint8_t* pixels = plan.Row(row);
    if (pixels == nullptr) ERREXIT(&info, kSourceStopped);
    return pixels;
}

void WriteDirect(jpeg_compress_struct& info, const TPlan& plan) {
    JSAMPROW rows[16];
    // Rows from a source are handed over one at a time, since each lasts only until the next.
    const JDIMENSION batch = plan.source != nullptr ? 1 : 16;
    while (info.next_scanline < info.image_height) {
        CheckForcedFailure(info, plan);
        const JDIMENSION count = std::min<JDIMENSION>(batch, info.image_height - info.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(RowOrStop(info, plan, info.next_scanline + i));
        jpeg_write_scanlines(&info, rows, count);
    }
}

void WriteGreyRows(jpeg_compress_struct& info, const TPlan& plan, TRowBuffers& buffers) {
    JSAMPROW row = buffers.triplets.data();
    while (info.next_scanline < info.image_height) {
        CheckForcedFailure(info, plan);
        const uint8_t* grey = RowOrStop(info, plan, info.next_scanline);
        uint8_t* out = buffers.triplets.data();
        for (uint32_t x = 0; x < plan.width; ++x, out += 3) {
            out[0] = grey[x];
            out[1] = CENTERJSAMPLE;
            out[2] = CENTERJSAMPLE;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
}

// Hands libjpeg one iMCU row at a time: Y straight from the picture rows (widened by repeating
// the last pixel when the width is not whole blocks), Cb and Cr from the constant row. Rows below
// the picture repeat its last row, as libjpeg's own edge expansion does.
void WriteGreyRaw(jpeg_compress_struct& info, const TPlan& plan, TRowBuffers& buffers) {
    const int lumaRows = plan.lumaVertical * DCTSIZE;
    JSAMPROW luma[2 * DCTSIZE];
    JSAMPROW chroma[DCTSIZE];
    for (int i = 0; i < DCTSIZE; ++i) chroma[i] = buffers.chroma.data();
    JSAMPARRAY planes[3] = {luma, chroma, chroma};
    while (info.next_scanline < info.image_height) {
        CheckForcedFailure(info, plan);
        for (int i = 0; i < lumaRows; ++i) {
            const uint32_t row = std::min<uint32_t>(info.next_scanline + i, plan.height - 1);
            const uint8_t* grey = RowOrStop(info, plan, row);
            if (buffers.luma.empty()) {
                luma[i] = const_cast<JSAMPROW>(grey);
            } else {
                uint8_t* widened = buffers.luma.data() + i * buffers.lumaWidth;
                std::memcpy(widened, grey, plan.width);
                std::memset(widened + plan.width, grey[plan.width - 1], buffers.lumaWidth - plan.width);
                luma[i] = widened;
            }
        }
        jpeg_write_raw_data(&info, planes, static_cast<JDIMENSION>(lumaRows));
    }
}

// Runs libjpeg from start to finish. Only trivially destructible objects live here, so the jump
// back from ErrorExit skips nothing that needs cleaning up.
IJLERR Encode(TCompressor& compressor, const TPlan& plan, TFileDestination& file, TParallelHuffman& coding,
              TRowBuffers& buffers) {
    jpeg_compress_struct& info = compressor.info;
    if (setjmp(compressor.errors.jump) != 0) {
        const int code = compressor.errors.base.msg_code;
        if (code == kSourceStopped) return IJL_INVALID_POINTER;
        return code == JERR_FILE_WRITE ? IJL_FILE_ERROR : IJL_ENCODER_ERROR;
    }

    jpeg_create_compress(&info);
    file.Attach(info);

    info.image_width = plan.width;
    info.image_height = plan.height;
    if (plan.feed == TFeed::Direct) {
        info.in_color_space = plan.inputSpace;
        info.input_components = plan.inputComponents;
    } else {
        info.in_color_space = JCS_YCbCr;
        info.input_components = 3;
    }
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, plan.outputSpace);
    if (plan.outputSpace == JCS_YCbCr) {
        info.comp_info[0].h_samp_factor = plan.lumaHorizontal;
        info.comp_info[0].v_samp_factor = plan.lumaVertical;
        for (int i = 1; i < 3; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_set_quality(&info, plan.quality, TRUE);
    info.raw_data_in = plan.feed == TFeed::GreyRaw ? TRUE : FALSE;

    jpeg_start_compress(&info, TRUE);
    if (plan.commentLength > 0)
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(plan.comment), plan.commentLength);
    coding.Attach(info, file);

    switch (plan.feed) {
    case TFeed::Direct: WriteDirect(info, plan); break;
    case TFeed::GreyRows: WriteGreyRows(info, plan, buffers); break;
    case TFeed::GreyRaw: WriteGreyRaw(info, plan, buffers); break;
    }
    jpeg_finish_compress(&info);
    return IJL_OK;
}

IJLERR Write(const JPEG_CORE_PROPERTIES& properties, IJLIOTYPE iotype, const IjlRowSource* source, int& failure) {
    TPlan plan{};
    const IJLERR checked = CheckRecord(properties, iotype, source, plan);
    if (checked != IJL_OK) return checked;

    TRowBuffers buffers;
    PrepareBuffers(plan, buffers);
    const std::string target = properties.JPGFile;
    TReplacementFile output;
    if (!output.Create(target)) return IJL_FILE_ERROR;
    TCompressor compressor;
    TFileDestination destination(output.File());
    IJLERR encoded;
    {
        // Ends its threads before the compressor they code for is destroyed.
        TParallelHuffman coding;
        encoded = Encode(compressor, plan, destination, coding, buffers);
        failure = errno;
    }
    if (encoded != IJL_OK) return encoded;
    errno = 0;
    if (output.Commit(target)) return IJL_OK;
    failure = errno;
    return IJL_FILE_ERROR;
}

// Write, with errno left as the failed step set it, for callers that name the reason: the objects
// cleaned up on the way out may change it.
IJLERR WriteFile(const JPEG_CORE_PROPERTIES& properties, IJLIOTYPE iotype, const IjlRowSource* source) {
    int failure = 0;
    const IJLERR result = Write(properties, iotype, source, failure);
    if (result == IJL_FILE_ERROR && failure != 0) errno = failure;
    return result;
}

void RecordWrite(const JPEG_CORE_PROPERTIES& properties) {
    IjlTestingWrite& last = Testing().lastWrite;
    last.record = properties;
    // Only plain copies: the record is not checked yet, so its comment is not to be read.
    last.commentSet = properties.jprops.jpeg_comment != nullptr;
    last.file = properties.JPGFile != nullptr ? properties.JPGFile : "";
}

}  // namespace

extern "C" {

IJLERR ijlInit(JPEG_CORE_PROPERTIES* jcprops) {
    ++Testing().calls.init;
    if (jcprops == nullptr) return IJL_INVALID_POINTER;
    if (Testing().failInit) return IJL_EXCEPTION_DETECTED;

    JPEG_CORE_PROPERTIES& p = *jcprops;
    p.UseJPEGPROPERTIES = 0;
    p.DIBBytes = nullptr;
    p.DIBWidth = 0;
    p.DIBHeight = 0;
    p.DIBPadBytes = 0;
    p.DIBChannels = 3;
    p.DIBColor = IJL_BGR;
    p.DIBSubsampling = IJL_NONE;
    p.JPGFile = nullptr;
    p.JPGBytes = nullptr;
    p.JPGSizeBytes = 0;
    p.JPGWidth = 0;
    p.JPGHeight = 0;
    p.JPGChannels = 3;
    p.JPGColor = IJL_YCBCR;
    p.JPGSubsampling = IJL_411;
    std::fill(std::begin(p.reserved), std::end(p.reserved), 0u);
    p.jquality = 75;
    p.jprops.jpeg_comment = nullptr;
    p.jprops.jpeg_comment_size = 0;
    p.jprops.state = kReady;
    return IJL_OK;
}

IJLERR ijlFree(JPEG_CORE_PROPERTIES* jcprops) {
    ++Testing().calls.free;
    if (jcprops == nullptr) return IJL_INVALID_POINTER;
    if (jcprops->jprops.state != kReady) return IJL_INVALID_ENCODER;
    jcprops->jprops.state = 0;
    return IJL_OK;
}

IJLERR ijlWrite(JPEG_CORE_PROPERTIES* jcprops, IJLIOTYPE iotype) {
    ++Testing().calls.write;
    if (jcprops == nullptr) return IJL_INVALID_POINTER;
    try {
        RecordWrite(*jcprops);
        return WriteFile(*jcprops, iotype, nullptr);
    } catch (...) {
        // Nothing may leave a C interface; the objects of WriteFile have already cleaned up.
        return IJL_EXCEPTION_DETECTED;
    }
}

const IJLibVersion* ijlGetLibVersion() {
    return Testing().versionOverridden ? &Testing().version : &kVersion;
}

}  // extern "C"

IJLERR ijlWriteRows(JPEG_CORE_PROPERTIES* jcprops, const IjlRowSource& rows) {
    ++Testing().calls.write;
    if (jcprops == nullptr || !rows) return IJL_INVALID_POINTER;
    try {
        RecordWrite(*jcprops);
        return WriteFile(*jcprops, IJL_JFILE_WRITEWHOLEIMAGE, &rows);
    } catch (...) {
        // Nothing may leave a C interface. Sources stop with a null row rather than an exception,
        // which would have to unwind through libjpeg.
        return IJL_EXCEPTION_DETECTED;
    }
}

void ijlTestingReset() { Testing() = TTestingState(); }

void ijlTestingSetVersion(int major, int minor) {
    TTestingState& state = Testing();
    state.versionOverridden = true;
    state.version = kVersion;
    state.version.major = major;
    state.version.minor = minor;
}

void ijlTestingFailInit(bool fail) { Testing().failInit = fail; }

void ijlTestingSetGreyPath(IjlGreyPath path) { Testing().greyPath = path; }

void ijlTestingFailEncodingAt(int row) {
    Testing().failRow = row < 0 ? UINT32_MAX : static_cast<uint32_t>(row);
}

IjlTestingCalls ijlTestingCalls() { return Testing().calls; }

IjlTestingWrite ijlTestingLastWrite() { return Testing().lastWrite; }
