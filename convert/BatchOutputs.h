#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "convert/FileConversion.h"

// The JPEGs a batch has written so far. Two inputs of one batch can have one output (a/x.nc and
// b/x.nc under --output-dir, or one file named twice); the second would silently replace the
// first's JPEG, so a batch never writes one output twice.
class TBatchOutputs {
public:
    // Why `input` may not be converted: its JPEG would be one written earlier in the batch; empty
    // when it may.
    std::string WhyNot(const std::string& input, const TConvertOptions& options) const;
    // The same for a writer that names its own output.
    std::string WhyNotOutput(const std::string& output) const;
    void Remember(const TConversionOutcome& outcome);

private:
    // Files are told apart by device and inode, so that two names of one file count as one. An
    // identity counts only while the name this batch wrote still shows it: another program may have
    // replaced that JPEG since, and the system may have given its identity to a file of its own.
    struct TWritten {
        std::string input;
        std::string output;
    };
    std::map<std::pair<uint64_t, uint64_t>, TWritten> written_;
};
