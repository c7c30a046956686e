#include "jpeg/JPEG_IO.h"

#include <cstring>

#include "ijl/IJL.h"
#include "platform/Errors.h"
#include "platform/Gdi.h"

namespace {

// Ends the library's session on the record exactly once, however the write ends.
class TJpegSession {
public:
    explicit TJpegSession(JPEG_CORE_PROPERTIES& properties) : properties_(properties) {}
    ~TJpegSession() { ijlFree(&properties_); }
    TJpegSession(const TJpegSession&) = delete;
    TJpegSession& operator=(const TJpegSession&) = delete;

private:
    JPEG_CORE_PROPERTIES& properties_;
};

// The library takes zero-terminated 8-bit text in the system's encoding, which our strings
// already are. Text with a zero byte inside cannot be handed over without being cut short.
std::string ToLibraryText(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        throw EInvalidOperation("Text with a zero byte cannot be passed to the JPEG library");
    return text;
}

// The pixels one write takes: their size and channels, and where the rows come from.
struct TPixels {
    LONG width = 0;
    LONG height = 0;
    int channels = 0;
    uint8_t* bits = nullptr;         // bottom-up rows, each padded to 4 bytes
    const IjlRowSource* rows = nullptr;  // or the rows one at a time, top first
    const IjlRowMaker* maker = nullptr;  // or rows made on request
};

// One write through the library; `describe` says what is written and may raise to stop it.
template <typename Describe>
bool WriteJpeg(const std::string& FileName, int Quality, const std::string& Comment, bool Greyscale,
               Describe describe) {
    bool success = false;
    JPEG_CORE_PROPERTIES jcprops;
    std::memset(&jcprops, 0, sizeof jcprops);

    if (ijlInit(&jcprops) == IJL_OK) {
        // The texts the record points at outlive the session.
        std::string commentText;
        std::string fileText;
        TJpegSession session(jcprops);
        try {
            const IJLibVersion* version = ijlGetLibVersion();
            if (version != nullptr && version->major == 1 && version->minor >= 51) {
                commentText = ToLibraryText(Comment);
                if (commentText.size() > 0xFFFF)
                    throw EInvalidOperation("JPEG comment too long");
                jcprops.jprops.jpeg_comment = commentText.c_str();
                jcprops.jprops.jpeg_comment_size = static_cast<uint16_t>(commentText.size());
            }

            const TPixels pixels = describe();
            const LONG width = pixels.width;
            const LONG height = pixels.height;
            const int channels = pixels.channels;

            jcprops.DIBWidth = static_cast<uint32_t>(width);
            jcprops.DIBHeight = -height;
            jcprops.DIBChannels = static_cast<uint32_t>(channels);
            jcprops.DIBColor = channels == 1 ? IJL_G : IJL_BGR;

            const int64_t rowBytes = static_cast<int64_t>(width) * channels;
            jcprops.DIBPadBytes = static_cast<uint32_t>((rowBytes + 3) / 4 * 4 - rowBytes);

            jcprops.DIBBytes = pixels.bits;

            fileText = ToLibraryText(FileName);
            jcprops.JPGFile = fileText.c_str();

            jcprops.JPGWidth = static_cast<uint32_t>(width);
            jcprops.JPGHeight = static_cast<uint32_t>(height);
            jcprops.JPGChannels = 3;
            jcprops.JPGColor = IJL_YCBCR;
            if (Greyscale && jcprops.DIBColor == IJL_G) {
                jcprops.JPGChannels = 1;
                jcprops.JPGColor = IJL_G;
                jcprops.JPGSubsampling = IJL_NONE;
            }

            jcprops.jquality = static_cast<uint32_t>(Quality);
            const IJLERR written = pixels.rows != nullptr    ? ijlWriteRows(&jcprops, *pixels.rows)
                                   : pixels.maker != nullptr ? ijlWriteMadeRows(&jcprops, *pixels.maker)
                                                             : ijlWrite(&jcprops, IJL_JFILE_WRITEWHOLEIMAGE);
            success = written == IJL_OK;
        } catch (...) {
            // Every failure here, whatever raised it, is reported as the one write error below.
        }
    }
    return success;
}

}  // namespace

bool SaveBitmapAsJPEG(TBitmap& Bitmap, const std::string& FileName, int Quality,
                      const std::string& Comment, bool Greyscale) {
    const bool success = WriteJpeg(FileName, Quality, Comment, Greyscale, [&] {
        // The whole DIBSECTION: 104 bytes with 64-bit pointers and handles.
        DIBSECTION section;
        std::memset(&section, 0, sizeof section);
        GetObject(Bitmap.Handle(), sizeof section, &section);
        TPixels pixels;
        pixels.width = section.dsBm.bmWidth;
        pixels.height = section.dsBm.bmHeight;
        switch (Bitmap.PixelFormat()) {
        case pf8bit: pixels.channels = 1; break;
        case pf24bit: pixels.channels = 3; break;
        default: throw EInvalidOperation("Cannot save bitmap as JPEG with specified PixelFormat");
        }
        pixels.bits = static_cast<uint8_t*>(section.dsBm.bmBits);
        return pixels;
    });
    if (!success) throw EWriteError("Error writing JPEG to file");
    return true;
}

namespace {

// One-channel grey rows of `Width` x `Height` from a source or a maker, written as SaveBitmapAsJPEG
// writes an 8-bit bitmap.
bool SaveGreyRows(int Width, int Height, const IjlRowSource* Rows, const IjlRowMaker* Maker,
                  const std::string& FileName, int Quality, const std::string& Comment) {
    const bool success = WriteJpeg(FileName, Quality, Comment, false, [&] {
        TPixels pixels;
        pixels.width = Width;
        pixels.height = Height;
        pixels.channels = 1;
        pixels.rows = Rows;
        pixels.maker = Maker;
        return pixels;
    });
    if (!success) throw EWriteError("Error writing JPEG to file");
    return true;
}

}  // namespace

bool SaveGreyRowsAsJPEG(int Width, int Height, const IjlRowSource& Rows, const std::string& FileName,
                        int Quality, const std::string& Comment) {
    return SaveGreyRows(Width, Height, &Rows, nullptr, FileName, Quality, Comment);
}

bool SaveMadeGreyRowsAsJPEG(int Width, int Height, const IjlRowMaker& Rows, const std::string& FileName,
                            int Quality, const std::string& Comment) {
    return SaveGreyRows(Width, Height, nullptr, &Rows, FileName, Quality, Comment);
}
