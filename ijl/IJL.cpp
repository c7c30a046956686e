// The JPEG library on libjpeg-turbo: checks the record, then encodes the pixel memory in place
// into a temporary file beside the target and renames it over the target once it is complete.

#include "ijl/Compressor.h"
#include "ijl/FileDestination.h"
#include "ijl/IJL.h"
#include "ijl/ParallelHuffman.h"
#include "ijl/IJLRows.h"
#include "ijl/IJLTesting.h"
#include "system/ReplaceFile.h"
#include "system/ThreadCount.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
// The coefficient controller, whose DCT stage the encoded compressor skips when producers make its blocks.
#include <jpegint.h>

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
    const IjlRowSource* source;  // the rows one at a time, in order
    const IjlRowMaker* maker;    // or any row, made on any thread; both null: the pixel memory

    // Picture row `row`, 0 at the top, perhaps made in `room`; null when the source stops the write.
    const uint8_t* Row(uint32_t row, uint8_t* room) const {
        if (source != nullptr) return (*source)(row);
        if (maker != nullptr) return (*maker)(row, room);
        const uint32_t stored = bottomUp ? height - 1 - row : row;
        return bits + static_cast<size_t>(stored) * stride;
    }
    // Rows that may be asked for by several threads, in any order.
    bool AnyOrder() const { return source == nullptr; }
    bool RowsAreMade() const { return source != nullptr || maker != nullptr; }
    uint64_t Mcus() const {
        const uint64_t across = static_cast<uint64_t>(DCTSIZE) * (outputSpace == JCS_YCbCr ? lumaHorizontal : 1);
        const uint64_t down = static_cast<uint64_t>(DCTSIZE) * (outputSpace == JCS_YCbCr ? lumaVertical : 1);
        return (width + across - 1) / across * ((height + down - 1) / down);
    }
};

// The code libjpeg is stopped with when the row source gives no row; compression never raises it
// of its own.
constexpr int kSourceStopped = JERR_INPUT_EMPTY;

// A stripe is a whole number of MCU rows of at least this many MCUs, so that its batches are full.
constexpr uint64_t kStripeMcus = 1024;

IJLERR CheckRecord(const JPEG_CORE_PROPERTIES& p, IJLIOTYPE iotype, const IjlRowSource* source,
                   const IjlRowMaker* maker, TPlan& plan) {
    if (p.jprops.state != kReady) return IJL_INVALID_ENCODER;
    if (iotype != IJL_JFILE_WRITEWHOLEIMAGE) return IJL_INVALID_IOTYPE;
    if (p.UseJPEGPROPERTIES != 0) return IJL_UNSUPPORTED_PROPERTIES;
    if ((p.DIBBytes == nullptr && source == nullptr && maker == nullptr) || p.JPGFile == nullptr || p.JPGFile[0] == '\0')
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
    plan.maker = maker;
    plan.feed = TFeed::Direct;
    // Grey to YCbCr takes the raw-data road unless a test asks otherwise: it skips the colour
    // conversion and the chroma downsampling, and measured 1.15 to 1.5 times faster.
    if (plan.inputSpace == JCS_GRAYSCALE && plan.outputSpace == JCS_YCbCr)
        plan.feed = Testing().greyPath == IjlGreyPath::RowConversion ? TFeed::GreyRows : TFeed::GreyRaw;
    return IJL_OK;
}

// The rows one compressor is given: the whole picture, or a producer's stripes of it.
struct TRows {
    uint32_t height = 0;
    const TParallelHuffman* stripes = nullptr;  // null: the whole picture
    int first = 0;

    uint32_t PictureRow(uint32_t row) const { return stripes == nullptr ? row : stripes->PictureRow(first, row); }
};

// Working rows for the feeds that need them, made before encoding starts.
struct TRowBuffers {
    std::vector<uint8_t> triplets;  // GreyRows: one row of Y, Cb, Cr
    std::vector<uint8_t> luma;      // GreyRaw: rows widened to whole blocks, when the width is not
    size_t lumaWidth = 0;
    std::vector<uint8_t> chroma;    // GreyRaw: one constant chroma row
    std::vector<uint8_t> room;      // a row a maker may make, where the feed does not give one
};

void PrepareBuffers(const TPlan& plan, TRowBuffers& buffers) {
    if (plan.feed == TFeed::GreyRows) {
        buffers.triplets.resize(static_cast<size_t>(plan.width) * 3);
    } else if (plan.feed == TFeed::GreyRaw) {
        // The widths libjpeg gives each component: whole 8 x 8 blocks of its own samples.
        const size_t blockColumns = (plan.width + DCTSIZE - 1) / DCTSIZE;
        buffers.lumaWidth = blockColumns * DCTSIZE;
        // Rows from a source last only until the next is asked for, so they are copied too; a
        // maker makes them in place.
        if (buffers.lumaWidth != plan.width || plan.RowsAreMade())
            buffers.luma.resize(buffers.lumaWidth * plan.lumaVertical * DCTSIZE);
        const size_t chromaColumns =
            (plan.width + plan.lumaHorizontal * DCTSIZE - 1) / (plan.lumaHorizontal * DCTSIZE);
        buffers.chroma.assign(chromaColumns * DCTSIZE, CENTERJSAMPLE);
    }
    if (plan.maker != nullptr && plan.feed != TFeed::GreyRaw)
        buffers.room.resize(static_cast<size_t>(plan.width) * plan.inputComponents);
}

void CheckForcedFailure(jpeg_compress_struct& info, const TPlan& plan, const TRows& rows) {
    if (rows.PictureRow(info.next_scanline) >= plan.failRow) ERREXIT(&info, JERR_FILE_WRITE);
}

const uint8_t* RowOrStop(jpeg_compress_struct& info, const TPlan& plan, const TRows& rows, uint32_t row,
                         uint8_t* room) {
    const uint8_t* pixels = plan.Row(rows.PictureRow(row), room);
    if (pixels == nullptr) ERREXIT(&info, kSourceStopped);
    return pixels;
}

// Each feed hands libjpeg the rows of `rows` up to row `end`.
void WriteDirect(jpeg_compress_struct& info, const TPlan& plan, const TRows& rows, TRowBuffers& buffers,
                 uint32_t end) {
    JSAMPROW given[16];
    // Rows a source or a maker gives are handed over one at a time, since each lasts only until the next.
    const JDIMENSION batch = plan.RowsAreMade() ? 1 : 16;
    while (info.next_scanline < end) {
        CheckForcedFailure(info, plan, rows);
        const JDIMENSION count = std::min<JDIMENSION>(batch, end - info.next_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            given[i] = const_cast<JSAMPROW>(RowOrStop(info, plan, rows, info.next_scanline + i, buffers.room.data()));
        jpeg_write_scanlines(&info, given, count);
    }
}

void WriteGreyRows(jpeg_compress_struct& info, const TPlan& plan, const TRows& rows, TRowBuffers& buffers,
                   uint32_t end) {
    JSAMPROW row = buffers.triplets.data();
    while (info.next_scanline < end) {
        CheckForcedFailure(info, plan, rows);
        const uint8_t* grey = RowOrStop(info, plan, rows, info.next_scanline, buffers.room.data());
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
void WriteGreyRaw(jpeg_compress_struct& info, const TPlan& plan, const TRows& rows, TRowBuffers& buffers,
                  uint32_t end) {
    const int lumaRows = plan.lumaVertical * DCTSIZE;
    JSAMPROW luma[2 * DCTSIZE];
    JSAMPROW chroma[DCTSIZE];
    for (int i = 0; i < DCTSIZE; ++i) chroma[i] = buffers.chroma.data();
    JSAMPARRAY planes[3] = {luma, chroma, chroma};
    while (info.next_scanline < end) {
        CheckForcedFailure(info, plan, rows);
        for (int i = 0; i < lumaRows; ++i) {
            const uint32_t row = std::min<uint32_t>(info.next_scanline + i, rows.height - 1);
            uint8_t* widened = buffers.luma.empty() ? nullptr : buffers.luma.data() + i * buffers.lumaWidth;
            const uint8_t* grey = RowOrStop(info, plan, rows, row, widened);
            if (widened == nullptr) {
                luma[i] = const_cast<JSAMPROW>(grey);
            } else {
                if (grey != widened) std::memcpy(widened, grey, plan.width);
                std::memset(widened + plan.width, widened[plan.width - 1], buffers.lumaWidth - plan.width);
                luma[i] = widened;
            }
        }
        jpeg_write_raw_data(&info, planes, static_cast<JDIMENSION>(lumaRows));
    }
}

void Feed(jpeg_compress_struct& info, const TPlan& plan, const TRows& rows, TRowBuffers& buffers, uint32_t end) {
    switch (plan.feed) {
    case TFeed::Direct: WriteDirect(info, plan, rows, buffers, end); break;
    case TFeed::GreyRows: WriteGreyRows(info, plan, rows, buffers, end); break;
    case TFeed::GreyRaw: WriteGreyRaw(info, plan, rows, buffers, end); break;
    }
}

// Sets a created compressor up for the plan, `height` rows high.
void Configure(jpeg_compress_struct& info, const TPlan& plan, uint32_t height, bool rawInput) {
    info.image_width = plan.width;
    info.image_height = height;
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
    info.raw_data_in = rawInput ? TRUE : FALSE;
}

// Where a producer's own headers and end go: nowhere.
struct TNowhere {
    jpeg_destination_mgr base;  // first, so that the library's pointer is also this one
    JOCTET bytes[4096];

    TNowhere() {
        base.init_destination = Reset;
        base.empty_output_buffer = Full;
        base.term_destination = Reset;
    }
    static void Reset(j_compress_ptr info) {
        auto* self = reinterpret_cast<TNowhere*>(info->dest);
        self->base.next_output_byte = self->bytes;
        self->base.free_in_buffer = sizeof self->bytes;
    }
    static boolean Full(j_compress_ptr info) {
        Reset(info);
        return TRUE;
    }
};

// One producer: a compressor of its own, given its stripes of the picture as its rows. Every
// libjpeg call on it is made here, under its own jump back, so it may run on any thread; each
// step is false once the compressor has stopped, and Failure() tells its message code.
class TProducerRun {
public:
    TProducerRun(const TPlan& plan, TParallelHuffman& coding, int first) : plan_(plan), coding_(coding) {
        rows_.stripes = &coding;
        rows_.first = first;
        rows_.height = coding.ProducerHeight(first);
        PrepareBuffers(plan, buffers_);
    }

    bool Start() {
        jpeg_compress_struct& info = compressor_.info;
        if (setjmp(compressor_.errors.jump) != 0) return Stopped();
        jpeg_create_compress(&info);
        info.dest = &nowhere_.base;
        Configure(info, plan_, rows_.height, plan_.feed == TFeed::GreyRaw);
        jpeg_start_compress(&info, TRUE);
        if (!coding_.AttachProducer(info, rows_.first)) ERREXIT(&info, JERR_CANT_SUSPEND);
        return true;
    }

    // Hands over up to `count` more rows; a whole number of iMCU rows, unless they are the last.
    bool Give(uint32_t count) {
        jpeg_compress_struct& info = compressor_.info;
        if (setjmp(compressor_.errors.jump) != 0) return Stopped();
        Feed(info, plan_, rows_, buffers_, std::min<uint64_t>(rows_.height, uint64_t{info.next_scanline} + count));
        return true;
    }

    bool Finish() {
        if (setjmp(compressor_.errors.jump) != 0) return Stopped();
        jpeg_finish_compress(&compressor_.info);
        return true;
    }

    bool Done() const { return compressor_.info.next_scanline >= rows_.height; }
    int Failure() const { return failure_; }

private:
    bool Stopped() {
        failure_ = compressor_.errors.base.msg_code;
        coding_.ProducerFailed(failure_);
        return false;
    }

    const TPlan& plan_;
    TParallelHuffman& coding_;
    TRows rows_;
    TRowBuffers buffers_;
    TCompressor compressor_;
    TNowhere nowhere_;
    int failure_ = 0;
};

// The blocks of the picture, made by `count` producers: each but the first on a thread of its own,
// and those no thread could be started for on this thread with the first, a stripe of each in turn.
// 0 when all were made, else the message code the first producer that stopped stopped with.
int RunProducers(const TPlan& plan, TParallelHuffman& coding, int count) {
    std::vector<std::unique_ptr<TProducerRun>> runs;
    for (int first = 0; first < count; ++first) runs.push_back(std::make_unique<TProducerRun>(plan, coding, first));
    for (auto& run : runs)
        if (!run->Start()) return run->Failure();

    std::vector<std::thread> helpers;
    int started = 1;
    try {
        for (; started < count; ++started) {
            TProducerRun& run = *runs[static_cast<std::size_t>(started)];
            helpers.emplace_back([&coding, &run] {
                if (!(run.Give(UINT32_MAX) && run.Finish())) coding.Stop();
            });
        }
    } catch (const std::system_error&) {
    }
    // This thread's runs: the first, and every one left without a thread.
    std::vector<TProducerRun*> own{runs[0].get()};
    for (int left = started; left < count; ++left) own.push_back(runs[static_cast<std::size_t>(left)].get());
    bool going = true;
    if (own.size() == 1) {
        going = own[0]->Give(UINT32_MAX);
    } else {
        auto allDone = [&] {
            return std::all_of(own.begin(), own.end(), [](const TProducerRun* run) { return run->Done(); });
        };
        while (going && !allDone())
            for (TProducerRun* run : own) going = going && run->Give(coding.StripeRows());
    }
    for (TProducerRun* run : own) going = going && run->Finish();
    if (!going) coding.Stop();
    for (std::thread& helper : helpers) helper.join();
    for (auto& run : runs)
        if (run->Failure() != 0) return run->Failure();
    return 0;
}

// Starts the compressor that writes the file: its headers and the comment.
void StartFile(jpeg_compress_struct& info, const TPlan& plan, bool rawInput) {
    Configure(info, plan, plan.height, rawInput);
    jpeg_start_compress(&info, TRUE);
    if (plan.commentLength > 0)
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(plan.comment), plan.commentLength);
}

// The compressor encoded while the producers make the blocks: the DCT stage it would run on its
// rows makes nothing.
boolean MakeNoBlocks(j_compress_ptr, JSAMPIMAGE) { return TRUE; }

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
    const TRows whole{plan.height};
    // The DCT is split over a compressor per thread where the rows may be asked for in any order and
    // the Huffman coding is split too; the encoded one then only writes the headers and the end. On
    // one thread libjpeg does everything itself.
    const int threads = ThreadCount();
    const bool split = plan.AnyOrder() && TParallelHuffman::WorthThreads(plan.Mcus()) && threads >= 2;
    StartFile(info, plan, split || plan.feed == TFeed::GreyRaw);
    if (split) {
        const uint64_t stripeMcuRows = std::max<uint64_t>(1, (kStripeMcus + info.MCUs_per_row - 1) / info.MCUs_per_row);
        // Every producer has a stripe at least.
        const uint64_t stripes = (info.MCU_rows_in_scan + stripeMcuRows - 1) / stripeMcuRows;
        const int producers = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(threads), stripes));
        if (producers >= 2 && coding.Attach(info, file, threads, producers, static_cast<uint32_t>(stripeMcuRows))) {
            info.coef->compress_data = MakeNoBlocks;
            // The encoded compressor still counts its rows, and writes the frame headers at the first.
            JSAMPROW none[MAX_SAMP_FACTOR * DCTSIZE] = {};
            JSAMPARRAY planes[MAX_COMPONENTS];
            for (JSAMPARRAY& component : planes) component = none;
            while (info.next_scanline < info.image_height)
                jpeg_write_raw_data(&info, planes, static_cast<JDIMENSION>(info.max_v_samp_factor * DCTSIZE));
            const int stopped = RunProducers(plan, coding, producers);
            if (stopped != 0) {
                if (file.Failed()) file.Stop(&info);
                ERREXIT(&info, stopped);
            }
            jpeg_finish_compress(&info);
            return IJL_OK;
        }
        // The blocks are made here after all: start again, from the file's first byte.
        jpeg_abort_compress(&info);
        StartFile(info, plan, plan.feed == TFeed::GreyRaw);
    }
    if (threads >= 2) coding.Attach(info, file, threads);
    Feed(info, plan, whole, buffers, plan.height);
    jpeg_finish_compress(&info);
    return IJL_OK;
}

IJLERR Write(const JPEG_CORE_PROPERTIES& properties, IJLIOTYPE iotype, const IjlRowSource* source,
             const IjlRowMaker* maker, int& failure) {
    TPlan plan{};
    const IJLERR checked = CheckRecord(properties, iotype, source, maker, plan);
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
IJLERR WriteFile(const JPEG_CORE_PROPERTIES& properties, IJLIOTYPE iotype, const IjlRowSource* source,
                 const IjlRowMaker* maker = nullptr) {
    int failure = 0;
    const IJLERR result = Write(properties, iotype, source, maker, failure);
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

IJLERR ijlWriteMadeRows(JPEG_CORE_PROPERTIES* jcprops, const IjlRowMaker& rows) {
    ++Testing().calls.write;
    if (jcprops == nullptr || !rows) return IJL_INVALID_POINTER;
    try {
        RecordWrite(*jcprops);
        return WriteFile(*jcprops, IJL_JFILE_WRITEWHOLEIMAGE, nullptr, &rows);
    } catch (...) {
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
