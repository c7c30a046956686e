/*
 * Runs a file's conversion, its --value-at reading or its header pixel count in a child process
 * and brings the result back as bytes. TWriter and TReader share one flat layout, with numbers
 * copied raw and texts preceded by a 64-bit length. That layout carries both the request (the
 * input plus the options a child needs) and the outcome. Works names the three jobs a child
 * serves; RunWorkIsolated encodes a request, runs the named job apart and decodes the answer. A
 * timeout, stop signal, crash or garbled answer becomes an outcome through Unanswered. When no
 * child can be started, the job runs in this process on the same request bytes.
 */
#include "convert/IsolatedConversion.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "system/FileSystem.h"
#include "convert/ValueAt.h"
#include "system/Isolation.h"
#include "netcdf/NetCDFclass.h"
#include "system/ChildProcess.h"
#include "system/PinnedFile.h"

namespace {

// The outcome as plain bytes: numbers in this machine's own layout (parent and child are the same
// program) and texts preceded by their length.
class TWriter {
public:
    // Appends the value's bytes as they lie in memory, so T must be trivially copyable. Bools are
    // passed as uint8_t so each takes one byte.
    template <class T>
    void Number(T value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // The length goes first as 8 bytes: "ab" becomes 8 length bytes holding 2, then 'a' and 'b',
    // 10 bytes in all.
    void Text(const std::string& text) {
        Number<uint64_t>(text.size());
        bytes_ += text;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Holds a reference to the bytes, so the string must outlive the reader.
class TReader {
public:
    explicit TReader(const std::string& bytes) : bytes_(bytes) {}
    template <class T>
    bool Number(T& value) {
        // position_ only advances after a passing check, so size minus position never wraps. Too
        // few bytes return false and leave position_ where it was.
        if (bytes_.size() - position_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + position_, sizeof value);
        position_ += sizeof value;
        return true;
    }
    bool Text(std::string& text) {
        uint64_t length = 0;
        // The length is checked against the bytes left before assigning, so a length larger than
        // the rest fails instead of reading past the end.
        if (!Number(length) || bytes_.size() - position_ < length) return false;
        text.assign(bytes_, position_, static_cast<size_t>(length));
        position_ += static_cast<size_t>(length);
        return true;
    }
    // Used to refuse bytes left over after the last field.
    bool AtEnd() const { return position_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t position_ = 0;
};

// Field order and types here are the wire format; Decode must read exactly the same sequence.
// Seconds is the child's own measured time.
std::string Encode(const TConversionOutcome& outcome) {
    TWriter writer;
    writer.Number<uint8_t>(outcome.Converted);
    writer.Text(outcome.Input);
    writer.Text(outcome.Output);
    writer.Number(outcome.Width);
    writer.Number(outcome.Height);
    writer.Number(outcome.BandIndex);
    writer.Number<uint8_t>(outcome.NameGivesBand);
    writer.Number<uint8_t>(outcome.BandFromFile);
    writer.Number<uint8_t>(outcome.Way.Infrared);
    writer.Number(outcome.Way.Gamma);
    writer.Number(outcome.Way.Maximum);
    writer.Number(outcome.Seconds);
    writer.Text(outcome.Error);
    writer.Text(outcome.Note);
    writer.Text(outcome.Values);
    return writer.Bytes();
}

bool Decode(const std::string& bytes, TConversionOutcome& outcome) {
    TReader reader(bytes);
    uint8_t converted = 0, nameGivesBand = 0, bandFromFile = 0, infrared = 0;
    // && stops reading at the first field that does not fit. The flags below are still copied out,
    // so a false return can leave the outcome partly filled.
    const bool complete = reader.Number(converted) && reader.Text(outcome.Input) && reader.Text(outcome.Output) &&
                          reader.Number(outcome.Width) && reader.Number(outcome.Height) &&
                          reader.Number(outcome.BandIndex) && reader.Number(nameGivesBand) &&
                          reader.Number(bandFromFile) && reader.Number(infrared) && reader.Number(outcome.Way.Gamma) &&
                          reader.Number(outcome.Way.Maximum) && reader.Number(outcome.Seconds) &&
                          reader.Text(outcome.Error) && reader.Text(outcome.Note) && reader.Text(outcome.Values) &&
                          reader.AtEnd();
    outcome.Converted = converted != 0;
    outcome.NameGivesBand = nameGivesBand != 0;
    outcome.BandFromFile = bandFromFile != 0;
    outcome.Way.Infrared = infrared != 0;
    return complete;
}

// What a child needs of the converter's options to take one file: the file and how to take it.
std::string EncodeRequest(const std::string& input, const TConvertOptions& options) {
    // Must match DecodeRequest field for field. StretchMaximum goes as int32_t and Format as one
    // byte, so both sides agree on their size. Options not listed here stay at their defaults in
    // the child.
    TWriter writer;
    writer.Text(input);
    writer.Text(options.OutputFolder);
    writer.Number<uint8_t>(options.BandFromFile);
    writer.Number(options.Latitude);
    writer.Number(options.Longitude);
    writer.Number<uint8_t>(static_cast<uint8_t>(options.Format));
    writer.Number<uint8_t>(options.Values);
    writer.Number<int32_t>(options.StretchMaximum);
    writer.Text(options.Map);
    writer.Text(options.MapColour);
    writer.Text(options.MapData);
    return writer.Bytes();
}

bool DecodeRequest(const std::string& bytes, std::string& input, TConvertOptions& options) {
    TReader reader(bytes);
    uint8_t bandFromFile = 0;
    uint8_t format = 0, values = 0;
    int32_t stretchMaximum = 0;
    // A format byte above Png fails the decode rather than making an enum value that is not in the
    // list. Fields are still assigned after a failure; only the return value tells whether the
    // request was whole.
    const bool complete = reader.Text(input) && reader.Text(options.OutputFolder) && reader.Number(bandFromFile) &&
                          reader.Number(options.Latitude) && reader.Number(options.Longitude) &&
                          reader.Number(format) && reader.Number(values) && reader.Number(stretchMaximum) &&
                          reader.Text(options.Map) && reader.Text(options.MapColour) &&
                          reader.Text(options.MapData) && reader.AtEnd() && format <= static_cast<uint8_t>(TOutputFormat::Png);
    options.StretchMaximum = stretchMaximum;
    options.BandFromFile = bandFromFile != 0;
    options.Format = static_cast<TOutputFormat>(format);
    options.Values = values != 0;
    return complete;
}

// The two kinds of work a child does for the converter. A request that does not decode gets no
// answer, which the parent reports as an outcome that never came.
std::string ConvertRequest(const std::string& request) {
    std::string input;
    TConvertOptions options;
    return DecodeRequest(request, input, options) ? Encode(ConvertFile(input, options)) : std::string();
}

std::string ValueAtRequest(const std::string& request) {
    std::string input;
    TConvertOptions options;
    return DecodeRequest(request, input, options) ? Encode(ReadValueAt(input, options)) : std::string();
}

// The pixels of the file's picture, told before anything is reserved for them: the samples' size
// is known from the header. The child is held to little memory and time, as the header is all it
// reads; 0 for a file it cannot tell, which the conversion then names.
constexpr uint64_t PixelsMemory = uint64_t{256} << 20;
// With PixelsMemory at 256 << 20 (268435456 bytes), these are the limits put on the pixel-counting
// child.
constexpr uint64_t PixelsSeconds = 10;

std::string PixelsRequest(const std::string& request) {
    std::string input;
    TConvertOptions options;
    // The limits are set inside the child only. A child that cannot set them gives no answer,
    // which the parent takes as 0 pixels.
    if (!DecodeRequest(request, input, options) || !LimitThisProcess(PixelsMemory, PixelsSeconds)) return {};
    uint64_t pixels = 0;
    TPinnedFile file;
    // The opened file is moved into the netCDF reader, which then reads from that handle.
    if (file.Open(input) == TPinnedFile::TResult::Opened) {
        TNetCDF netcdf;
        if (netcdf.OpenPinned(input, std::move(file)) && netcdf.SelectVariable("Rad") && netcdf.Width() > 0 &&
            netcdf.Height() > 0)
            pixels = static_cast<uint64_t>(netcdf.Width()) * static_cast<uint64_t>(netcdf.Height());
    }
    // A failed probe still answers, with 0 pixels.
    TWriter writer;
    writer.Number(pixels);
    return writer.Bytes();
}

// The functions below index this array: 0 is conversion, 1 is --value-at and 2 is the pixel count,
// so the order must not change.
const TApartWorkName Works[] = {
    {"convert", ConvertRequest}, {"value-at", ValueAtRequest}, {"pixels", PixelsRequest}};

// The outcome the parent gives when the child's did not come back.
TConversionOutcome Unanswered(const std::string& input, const TApartEnd& end, double seconds,
                              std::chrono::steady_clock::time_point start) {
    TConversionOutcome outcome;
    outcome.Input = input;
    // The deadline is cut to whole seconds: 60.5 is reported as "60 s".
    if (end.way == TApartEnd::TWay::TimedOut) {
        outcome.Error = "the conversion took longer than " + std::to_string(static_cast<long>(seconds)) +
                        " s and was stopped";
    } else if (end.way == TApartEnd::TWay::Stopped) {
        // Stopped is set so the batch can end by the signal once it has reported it.
        outcome.Error = "stopped by " + SignalName(StopSignal());
        outcome.Stopped = true;
    } else {
        outcome.Error = end.way == TApartEnd::TWay::Crashed
                            ? "the conversion crashed on this file (" + end.fault + ")"
                            : "the conversion of this file ended without an outcome";
    }
    // Measured from before the child was started, so it includes the time the child took.
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

// Where no child can be made, the work runs here, unprotected, rather than not at all.
TConversionOutcome RunWorkIsolated(const TApartWorkName& work, const std::string& input,
                                   const TConvertOptions& options, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    const std::string request = EncodeRequest(input, options);
    std::string bytes;
    TApartEnd end;
    // RunApartByName returns false when no child could be made. The job then runs here on the same
    // request bytes and goes through the same Decode.
    if (!RunApartByName(work, request, seconds, bytes, end)) {
        TConversionOutcome outcome;
        Decode(work.work(request), outcome);
        return outcome;
    }
    TConversionOutcome outcome;
    // An answer that is present but does not decode counts as unanswered. With way still Answered,
    // Unanswered gives "ended without an outcome".
    if (end.way == TApartEnd::TWay::Answered && Decode(bytes, outcome)) return outcome;
    return Unanswered(input, end, seconds, start);
}

}  // namespace

void ServeIsolatedConversions(int argc, char** argv) {
    // The count comes from the array's size, 3 here.
    ServeApartWork(argc, argv, Works, static_cast<int>(sizeof Works / sizeof Works[0]));
}

// 4 << 20 is 4 MiB, so a 100 MiB file gets 60 + 25 = 85 seconds.
double DeadlineFor(uint64_t bytes) { return 60.0 + static_cast<double>(bytes) / (4 << 20); }

TConversionOutcome ConvertFileIsolated(const std::string& input, const TConvertOptions& options) {
    TFileStatus status;
    // A file whose status cannot be read is given the bare 60 seconds.
    const uint64_t bytes = ReadFileStatus(input, status) ? status.bytes : 0;
    return RunWorkIsolated(Works[0], input, options, DeadlineFor(bytes));
}

uint64_t PicturePixelsIsolated(const std::string& input) {
    std::string bytes;
    TApartEnd end;
    // The parent waits 5 seconds longer than the child's own 10-second limit, 15 in all. No child,
    // or no answer, gives 0.
    if (!RunApartByName(Works[2], EncodeRequest(input, TConvertOptions()), static_cast<double>(PixelsSeconds) + 5,
                        bytes, end) ||
        end.way != TApartEnd::TWay::Answered)
        return 0;
    TReader reader(bytes);
    uint64_t pixels = 0;
    // Any answer that is not exactly one uint64_t is treated as unknown and gives 0.
    return reader.Number(pixels) && reader.AtEnd() ? pixels : 0;
}

TConversionOutcome ReadValueAtIsolated(const std::string& input, const TConvertOptions& options, double seconds) {
    return RunWorkIsolated(Works[1], input, options, seconds);
}

// Where no child can be made, the conversion runs here, unprotected, rather than not at all.
TConversionOutcome RunIsolated(const std::string& input, const std::function<TConversionOutcome()>& conversion,
                               double seconds) {
    const auto start = std::chrono::steady_clock::now();
    std::string bytes;
    TApartEnd end;
    // The child runs `conversion` and sends its encoded outcome back. If no child can be made,
    // `conversion` is simply called here.
    if (!RunApart([&] { return Encode(conversion()); }, seconds, bytes, end)) return conversion();
    TConversionOutcome outcome;
    if (end.way == TApartEnd::TWay::Answered && Decode(bytes, outcome)) return outcome;
    return Unanswered(input, end, seconds, start);
}
