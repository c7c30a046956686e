#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "convert/ConvertOptions.h"
#include "convert/FileConversion.h"
#include "system/Isolation.h"

// ConvertFile in a child process of its own, so that nothing one file does (a crash inside a
// library, memory it never gives back, a read that never ends) can end, burden or stop the rest of
// the batch. The child sends its outcome back through a pipe; a child that dies instead, or that
// runs past a deadline set by the file's size, gives an outcome that says so. The child dies with
// the converter.
TConversionOutcome ConvertFileIsolated(const std::string& input, const TConvertOptions& options);

// The pixels of the picture `input` holds, read from its header in a child of its own (which may
// crash, as the probe may); 0 when they cannot be told. For sharing memory among files converted at
// once before any of them reserves it.
uint64_t PicturePixelsIsolated(const std::string& input);

// The same for --value-at's reading of `input`, with its own deadline.
TConversionOutcome ReadValueAtIsolated(const std::string& input, const TConvertOptions& options, double seconds);

// First thing in the converter's main: where the per-file child is the converter started anew
// (Windows), this process may be that child, and then it does its one file's work and ends here.
void ServeIsolatedConversions(int argc, char** argv);

// Runs `conversion` of `input` in a child and returns its outcome as the child made it; a
// child still running after `seconds` is killed.
TConversionOutcome RunIsolated(const std::string& input, const std::function<TConversionOutcome()>& conversion,
                               double seconds);

// How long the conversion of a file of `bytes` may take: a minute, and a second more for every 4 MB.
double DeadlineFor(uint64_t bytes);

// A SIGTERM or SIGINT stops the batch rather than the converter at once: the child converting a
// file is killed with its unfinished JPEG, which never gets a name, and StopSignal() (of the
// platform's isolation) then gives the signal, so that the converter can end by it once it has
// said so.
