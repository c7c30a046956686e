/*
 * Remembers, by file identity, the input and path of each JPEG the batch converted, so that WhyNot
 * can refuse an input whose output is already one of them.
 */
#include "convert/BatchOutputs.h"

#include "system/FileSystem.h"

namespace {

bool Identify(const std::string& path, std::pair<uint64_t, uint64_t>& identity) {
    TFileStatus status;
    if (!ReadFileStatus(path, status)) return false;
    identity = {status.volume, status.identity};
    return true;
}

}  // namespace

std::string TBatchOutputs::WhyNot(const std::string& input, const TConvertOptions& options) const {
    return WhyNotOutput(OutputNameFor(input, options.OutputFolder, options.Format));
}

std::string TBatchOutputs::WhyNotOutput(const std::string& output) const {
    std::pair<uint64_t, uint64_t> identity;
    // No file at the output yet: nothing this batch wrote can be replaced.
    if (!Identify(output, identity)) return {};
    const auto earlier = written_.find(identity);
    if (earlier == written_.end()) return {};
    std::pair<uint64_t, uint64_t> stillThere;
    // The remembered name no longer shows that identity, so the entry no longer counts.
    if (!Identify(earlier->second.output, stillThere) || stillThere != identity) return {};
    return "its JPEG would replace the one just written from " + earlier->second.input;
}

void TBatchOutputs::Remember(const TConversionOutcome& outcome) {
    std::pair<uint64_t, uint64_t> identity;
    // A failed conversion, or an output that cannot be found, leaves no entry.
    if (outcome.Converted && Identify(outcome.Output, identity)) written_[identity] = {outcome.Input, outcome.Output};
}
