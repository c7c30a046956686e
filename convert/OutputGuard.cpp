/*
 * Guards against an output that is one of the inputs, and against an animation written over a file
 * that does not look like an MP4.
 */
#include "convert/OutputGuard.h"

#include <cstdio>
#include <cstring>

#include "road/FailureCause.h"
#include "system/FileSystem.h"

std::string InputThatIs(const std::string& output, const std::vector<std::string>& inputs) {
    TFileStatus status;
    // Nothing there yet: no input can be it.
    if (!ReadFileStatus(output, status)) return {};
    // Returns the first input that SameFile matches, so duplicate inputs give the earliest.
    for (const std::string& input : inputs)
        if (SameFile(output, input)) return input;
    return {};
}

namespace {

// An MP4 (an ISO media file) begins with its "ftyp" box.
bool HoldsSomethingElse(const std::string& path) {
    // A missing, non-regular, empty or unopenable path counts as nothing else, so it may be
    // written. A file of fewer than 8 bytes, or without "ftyp" in bytes 4 to 7, counts as
    // something else.
    TFileStatus status;
    if (!ReadFileStatus(path, status) || status.kind != TFileKind::Regular || status.bytes == 0) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char head[8] = {};
    const size_t read = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return read < sizeof head || std::memcmp(head + 4, "ftyp", 4) != 0;
}

}  // namespace

std::string WhyNotAnimationOutput(const TConvertOptions& options) {
    const std::string& output = options.AnimationOutput;
    // The input check comes before the content check, so a path that is both gets the input
    // message.
    if (const std::string input = InputThatIs(output, options.Inputs); !input.empty())
        return "--animate " + output + ": the animation would replace the input " + input;
    if (HoldsSomethingElse(output))
        return "--animate " + output + ": " + output +
               " is not an MP4 animation and is never replaced (the output's name goes after --animate)";
    return {};
}

std::string WhyNotProductOutput(const TBatchOutputs& outputs, const std::string& output,
                                const std::vector<std::string>& inputs) {
    // An input match is reported before asking whether this batch already wrote the file.
    if (const std::string replaced = InputThatIs(output, inputs); !replaced.empty()) return ReplacesInputCause(replaced);
    return outputs.WhyNotOutput(output);
}
