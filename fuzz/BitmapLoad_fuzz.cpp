// TExtBitmap::LoadFromStream on arbitrary bytes: the repairs and the plain BMP reader behind them.
#include <cstddef>
#include <cstdint>

#include "bitmap/BMPExtImage.h"
#include "platform/Errors.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    TExtBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const Exception&) {
        // Refusing a damaged file is the reader's job; only a memory error or a crash is a finding.
    }
    return 0;
}
