/*
 * Encodes a sequence of grey or blue-green-red frames as H.264 in an MP4 through FFmpeg's
 * libraries, writing into a replacement file that takes the target's name only when committed. The
 * constructor opens libx264 and the MP4 muxer, sends the muxer's output through WritePacket and
 * Seek onto the replacement file's stream, and writes the header. Every libav object lives in
 * TState, whose destructor frees whatever was allocated, including when the constructor throws
 * part way. Each Add call converts one frame to yuv420p, stamps it with the next frame index and
 * drains the encoder. Finish flushes the encoder, writes the trailer and commits the file.
 */
#include "formats/AnimationWriter.h"

#include <algorithm>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "system/FileSystem.h"
#include "system/ReplaceFile.h"

namespace {

// Size of the buffer in which the AVIOContext gathers muxer output before it calls WritePacket.
constexpr int IoBufferBytes = 1 << 16;

// Turns a negative libav status into the text that Check appends to its exceptions.
std::string LibraryMessage(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

// Write callback for the custom AVIOContext. A short write becomes a negative AVERROR built from
// errno, or EIO when errno was left at 0, so the failure reaches the muxer as an error status.
int WritePacket(void* opaque, uint8_t* bytes, int size) {
    std::FILE* file = static_cast<std::FILE*>(opaque);
    if (std::fwrite(bytes, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
        return AVERROR(errno != 0 ? errno : EIO);
    return size;
}

// Seek callback. Answering an AVSEEK_SIZE query with -1 tells libavformat that the size is
// unknown. The AVSEEK_FORCE bit is masked off before whence reaches SeekFile, and the new position
// is returned from TellFile.
int64_t Seek(void* opaque, int64_t offset, int whence) {
    std::FILE* file = static_cast<std::FILE*>(opaque);
    if (whence & AVSEEK_SIZE) return -1;
    if (!SeekFile(file, offset, whence & ~AVSEEK_FORCE)) return AVERROR(errno != 0 ? errno : EIO);
    return TellFile(file);
}

}  // namespace

// Maps quality 1..100 linearly onto libx264's 0..51 scale, where higher quality gives a lower
// factor: 100 gives 0, 50 gives 25.5 and 1 gives 50.49.
double ConstantRateFactor(int quality) { return 51.0 * (100 - quality) / 100.0; }

// Owns one writer's libav objects and its replacement file. next is the pts of the next frame in
// encoder time base units, so each frame advances it by one.
struct TAnimationWriter::TState {
    std::string path;
    TReplacementFile file;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t next = 0;
    bool headerWritten = false;

    // With custom I/O the caller owns the AVIOContext and its buffer. The buffer is freed through
    // pb->buffer because libavformat may have replaced the one it was given.
    ~TState() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format != nullptr) {
            if (format->pb != nullptr) {
                av_freep(&format->pb->buffer);
                avio_context_free(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    void Check(int status, const char* what) {
        if (status < 0) throw std::runtime_error(std::string(what) + ": " + LibraryMessage(status));
    }

    // Hands every packet the encoder has ready to the muxer.
    void Drain() {
        for (;;) {
            const int status = avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder needs more input before it yields another packet. EOF means
            // a flush started by Finish is complete. Both end the loop normally.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            Check(status, "the H.264 encoder failed");
            // The muxer may set its own stream time base when the header is written, so timestamps
            // are converted from the encoder's 1/framesPerSecond ticks.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            Check(av_interleaved_write_frame(format, packet), ("cannot write " + path).c_str());
        }
    }
};

TAnimationWriter::TAnimationWriter(const std::string& path, int width, int height, int framesPerSecond,
                                   int quality)
    : state_(std::make_unique<TState>()) {
    TState& s = *state_;
    s.path = path;
    // The encoder's own notes are not the converter's lines; its errors come back as causes.
    av_log_set_level(AV_LOG_ERROR);
    // The encoder is looked up by name, so only libx264 is accepted, not any other H.264 encoder.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) throw std::runtime_error("this build of FFmpeg has no libx264 encoder");
    // errno is cleared so that the message carries the reason Create leaves behind, not a stale
    // one.
    errno = 0;
    if (!s.file.Create(path)) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));

    s.Check(avformat_alloc_output_context2(&s.format, nullptr, "mp4", nullptr), "no MP4 muxer");
    s.encoder = avcodec_alloc_context3(codec);
    if (s.encoder == nullptr) throw std::runtime_error("out of memory");
    s.encoder->width = width;
    s.encoder->height = height;
    s.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame matches the pts taken from next: at 25 frames per second, frame 50 has
    // pts 50, which is two seconds.
    s.encoder->time_base = AVRational{1, framesPerSecond};
    s.encoder->framerate = AVRational{framesPerSecond, 1};
    s.encoder->sample_aspect_ratio = AVRational{1, 1};
    s.encoder->color_range = AVCOL_RANGE_MPEG;
    // 0 lets the encoder choose its own thread count.
    s.encoder->thread_count = 0;
    // Containers that keep codec setup in a global header need this flag, and it must be set
    // before avcodec_open2 for the encoder to honour it.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    char crf[32];
    std::snprintf(crf, sizeof crf, "%.2f", ConstantRateFactor(quality));
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "crf", crf, 0);
    av_dict_set(&settings, "preset", "veryfast", 0);
    const int opened = avcodec_open2(s.encoder, codec, &settings);
    // The dictionary is freed before the status is checked, so a failed open does not leak it
    // through the throw.
    av_dict_free(&settings);
    s.Check(opened, "cannot start the H.264 encoder");

    s.stream = avformat_new_stream(s.format, nullptr);
    if (s.stream == nullptr) throw std::runtime_error("out of memory");
    // The stream parameters are copied only after the encoder is open, so they include the
    // extradata that opening produced.
    s.Check(avcodec_parameters_from_context(s.stream->codecpar, s.encoder), "the H.264 encoder");
    s.stream->time_base = s.encoder->time_base;
    s.stream->avg_frame_rate = s.encoder->framerate;

    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
    if (buffer == nullptr) throw std::runtime_error("out of memory");
    // The context is writable, has no read callback, and its opaque pointer is the replacement
    // file's stream.
    s.format->pb = avio_alloc_context(buffer, IoBufferBytes, 1, s.file.File(), nullptr, WritePacket, Seek);
    if (s.format->pb == nullptr) {
        // When avio_alloc_context fails, nothing owns the buffer yet, so it is freed here before
        // throwing.
        av_free(buffer);
        throw std::runtime_error("out of memory");
    }
    // This marks pb as the caller's, so libavformat does not close it; the TState destructor frees
    // it instead.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.Check(avformat_write_header(s.format, nullptr), ("cannot write " + path).c_str());
    s.headerWritten = true;

    // One frame buffer is allocated here and reused by every Add call.
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.frame == nullptr || s.packet == nullptr) throw std::runtime_error("out of memory");
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = width;
    s.frame->height = height;
    s.frame->color_range = AVCOL_RANGE_MPEG;
    s.Check(av_frame_get_buffer(s.frame, 0), "out of memory");
}

TAnimationWriter::~TAnimationWriter() = default;

void TAnimationWriter::AddFrame(const uint8_t* greys, int64_t stride) {
    TState& s = *state_;
    // The encoder may still reference the previous frame's buffers. av_frame_make_writable gives
    // the frame its own buffers first if so.
    s.Check(av_frame_make_writable(s.frame), "out of memory");
    // Full-range grey onto video-range luma: 0..255 to 16..235, rounded.
    static const auto luma = [] {
        std::array<uint8_t, 256> table{};
        for (int grey = 0; grey < 256; ++grey) table[grey] = static_cast<uint8_t>(16 + (grey * 219 + 127) / 255);
        return table;
    }();
    for (int row = 0; row < s.frame->height; ++row) {
        // Only width bytes of each source row are read, so stride may exceed width.
        const uint8_t* from = greys + row * stride;
        uint8_t* to = s.frame->data[0] + int64_t{row} * s.frame->linesize[0];
        for (int column = 0; column < s.frame->width; ++column) to[column] = luma[from[column]];
    }
    // Both chroma planes are set to neutral 128 at half width and half height, as 4:2:0 lays them
    // out. Even dimensions make the halves cover the planes exactly.
    for (int plane = 1; plane <= 2; ++plane)
        for (int row = 0; row < s.frame->height / 2; ++row)
            std::memset(s.frame->data[plane] + int64_t{row} * s.frame->linesize[plane], 128,
                        static_cast<size_t>(s.frame->width / 2));
    // next is shared with AddBgrFrame, so grey and colour frames can be mixed in one stream.
    s.frame->pts = s.next++;
    s.Check(avcodec_send_frame(s.encoder, s.frame), "the H.264 encoder failed");
    s.Drain();
}

void TAnimationWriter::AddBgrFrame(const uint8_t* pixels, int64_t stride) {
    TState& s = *state_;
    s.Check(av_frame_make_writable(s.frame), "out of memory");
    // ITU-R BT.601 in video range: Y 16..235, Cb and Cr 16..240 about 128.
    auto level = [](double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); };
    for (int row = 0; row < s.frame->height; ++row) {
        const uint8_t* from = pixels + row * stride;
        uint8_t* to = s.frame->data[0] + int64_t{row} * s.frame->linesize[0];
        for (int column = 0; column < s.frame->width; ++column, from += 3)
            to[column] = level(16.0 + (65.481 * from[2] + 128.553 * from[1] + 24.966 * from[0]) / 255.0);
    }
    for (int row = 0; row < s.frame->height / 2; ++row) {
        uint8_t* cb = s.frame->data[1] + int64_t{row} * s.frame->linesize[1];
        uint8_t* cr = s.frame->data[2] + int64_t{row} * s.frame->linesize[2];
        const uint8_t* upper = pixels + 2 * row * stride;
        const uint8_t* lower = upper + stride;
        for (int column = 0; column < s.frame->width / 2; ++column) {
            double b = 0, g = 0, r = 0;
            // Chroma comes from the mean of the 2 x 2 block at rows 2*row and 2*row+1. For any
            // grey block, both sets of coefficients sum to 0, so Cb and Cr come out at 128.
            for (const uint8_t* line : {upper, lower})
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* pixel = line + 3 * (2 * column + dx);
                    b += pixel[0] / 4.0;
                    g += pixel[1] / 4.0;
                    r += pixel[2] / 4.0;
                }
            cb[column] = level(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
            cr[column] = level(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
        }
    }
    s.frame->pts = s.next++;
    s.Check(avcodec_send_frame(s.encoder, s.frame), "the H.264 encoder failed");
    s.Drain();
}

void TAnimationWriter::Finish() {
    TState& s = *state_;
    // A null frame puts the encoder into draining, and Drain then collects the delayed packets
    // until EOF.
    s.Check(avcodec_send_frame(s.encoder, nullptr), "the H.264 encoder failed");
    s.Drain();
    s.Check(av_write_trailer(s.format), ("cannot write " + s.path).c_str());
    // avio_flush returns no status, so a failure of the last buffered writes is read from
    // pb->error afterwards.
    avio_flush(s.format->pb);
    if (s.format->pb->error < 0) s.Check(s.format->pb->error, ("cannot write " + s.path).c_str());
    // errno is cleared so that a failed Commit reports its own reason.
    errno = 0;
    if (!s.file.Commit(s.path)) throw std::runtime_error("cannot write " + s.path + ": " + std::strerror(errno));
}
