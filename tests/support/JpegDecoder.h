#pragma once

// Reads JPEG files back with decoders that have nothing to do with our encoder: libjpeg-turbo's
// djpeg for the pixels and the frame layout, ImageMagick's identify for its quality estimate and
// the comment. Both come with scripts/install-deps.sh. The comment bytes are also read straight
// from the file's markers, to see them exactly.

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace jpegcheck {

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command and returns what it wrote to its standard output; throws when it fails.
inline std::string Run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command);
    return output;
}

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB
    std::vector<uint8_t> pixels;  // rows top first

    int At(int x, int y, int channel = 0) const {
        return pixels[(static_cast<size_t>(y) * width + x) * channels + channel];
    }
};

// A binary PGM (one channel) or PPM (three) of 8-bit samples, as the decoders write them.
inline Picture ParsePnm(const std::string& data) {
    std::istringstream header(data);
    std::string magic;
    int maximum = 0;
    Picture picture;
    header >> magic >> picture.width >> picture.height >> maximum;
    if ((magic != "P5" && magic != "P6") || maximum != 255) throw std::runtime_error("unexpected PNM data");
    picture.channels = magic == "P5" ? 1 : 3;
    const size_t start = static_cast<size_t>(header.tellg()) + 1;
    const size_t size = static_cast<size_t>(picture.width) * picture.height * picture.channels;
    if (data.size() != start + size) throw std::runtime_error("short PNM data");
    picture.pixels.assign(data.begin() + start, data.end());
    return picture;
}

// The picture as djpeg decodes it (PGM for one component, PPM for three).
inline Picture Decode(const std::string& path) { return ParsePnm(Run("djpeg -pnm " + Quote(path))); }

// Any picture ImageMagick reads (a PNG screenshot, say), as 8-bit RGB.
inline Picture DecodeWithImageMagick(const std::string& path) {
    return ParsePnm(Run("convert " + Quote(path) + " -depth 8 ppm:-"));
}

// The frame as djpeg -verbose reports it.
struct Frame {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::string> sampling;  // "2hx2v" per component
};

inline Frame ReadFrame(const std::string& path) {
    const std::string report = Run("djpeg -verbose " + Quote(path) + " 2>&1 >/dev/null");
    Frame frame;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "Start Of Frame %*x: width=%d, height=%d, components=%d",
                        &frame.width, &frame.height, &frame.components) == 3)
            continue;
        char sampling[32];
        int index;
        if (std::sscanf(line.c_str(), " Component %d: %31s", &index, sampling) == 2 &&
            std::string(sampling).find("hx") != std::string::npos &&
            static_cast<int>(frame.sampling.size()) < frame.components)
            frame.sampling.push_back(sampling);
    }
    return frame;
}

// ImageMagick's estimate of the quality the file was written with.
inline int Quality(const std::string& path) {
    return std::stoi(Run("identify -format '%Q' " + Quote(path)));
}

// ImageMagick's view of the file's comment ("" when it has none).
inline std::string IdentifyComment(const std::string& path) {
    return Run("identify -format '%c' " + Quote(path));
}

// The payloads of all COM markers before the scan data, read from the file's bytes.
inline std::vector<std::string> CommentMarkers(const std::string& bytes) {
    std::vector<std::string> comments;
    size_t at = 2;  // after SOI
    while (at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) {
        const uint8_t marker = static_cast<uint8_t>(bytes[at + 1]);
        const size_t length = (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]);
        if (marker == 0xFE) comments.push_back(bytes.substr(at + 4, length - 2));
        if (marker == 0xDA) break;  // start of scan
        at += 2 + length;
    }
    return comments;
}

}  // namespace jpegcheck
