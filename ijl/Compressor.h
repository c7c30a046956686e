#pragma once

// A libjpeg compressor whose fatal errors jump back to the caller's setjmp on `errors.jump` instead
// of ending the process, and whose messages are silent. Zero-filled first, so that destroying it is
// harmless even when creating it failed.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct TErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

struct TCompressor {
    jpeg_compress_struct info{};
    TErrorManager errors{};

    TCompressor() {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = ErrorExit;
        errors.base.output_message = SilentMessage;
    }
    ~TCompressor() { jpeg_destroy_compress(&info); }
    TCompressor(const TCompressor&) = delete;
    TCompressor& operator=(const TCompressor&) = delete;

private:
    // error_exit must not return: it jumps back, and the caller's objects clean up.
    static void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<TErrorManager*>(info->err)->jump, 1); }
    static void SilentMessage(j_common_ptr) {}
};
