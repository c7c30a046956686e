#include "probe/NetCDFProbe.h"

#include <string>
#include <vector>

#include <netcdf.h>

#include "netcdf/ChunkIndex.h"

#include "system/ChildProcess.h"
#include "system/PinnedFile.h"

static_assert(probe_exit::DamagedIndex + static_cast<int>(TIndexFault::Count) <= probe_exit::DamagedChunk,
              "the probe's statuses overlap");

const char* const StoredOutsideMessage = "the image data is stored outside the file";
const char* const ProbeTimedOutMessage =
    "the NetCDF library ran out of time on this file: it is too slow to open, or damaged";

namespace {

TProbeResult ResultOf(const TChildEnd& end, std::string* whyNotOpened) {
    auto missing = [&](const char* why) {
        if (whyNotOpened != nullptr) *whyNotOpened = why;
        return TProbeResult::Missing;
    };
    switch (end.way) {
    case TChildEnd::TWay::Exited: break;
    case TChildEnd::TWay::Crashed: return TProbeResult::Crashed;
    // Neither is a crash: the file may be sound and merely slow to open. The system ends a child
    // by a signal for its processor time.
    case TChildEnd::TWay::LimitHit:
    case TChildEnd::TWay::TimedOut:
        if (whyNotOpened != nullptr) *whyNotOpened = ProbeTimedOutMessage;
        return TProbeResult::LimitHit;
    case TChildEnd::TWay::NotStarted: return missing("skyvane-probe could not be started");
    // Someone else reaped it: its fate is unknown, so nothing was learnt.
    case TChildEnd::TWay::Lost: return missing("skyvane-probe's outcome was lost");
    }
    const int code = end.code;
    if (code > probe_exit::DamagedIndex && code < probe_exit::DamagedIndex + static_cast<int>(TIndexFault::Count)) {
        if (whyNotOpened != nullptr)
            *whyNotOpened = std::string("its chunk index is damaged: ") +
                            IndexFaultText(static_cast<TIndexFault>(code - probe_exit::DamagedIndex));
        return TProbeResult::Damaged;
    }
    if (code >= probe_exit::NotOpened && code <= probe_exit::NotOpened + probe_exit::LargestStatus) {
        if (whyNotOpened != nullptr)
            *whyNotOpened = code == probe_exit::NotOpened ? "the library refused it"
                                                          : nc_strerror(-(code - probe_exit::NotOpened));
        return TProbeResult::NotOpened;
    }
    if (code >= probe_exit::DamagedChunk && code < probe_exit::DamagedChunk + ChunkCheckedCount) {
        if (whyNotOpened != nullptr)
            *whyNotOpened = std::string("the data of \"") + ChunkCheckedVariables[code - probe_exit::DamagedChunk] +
                            "\" cannot be read: a chunk of it is damaged";
        return TProbeResult::Damaged;
    }
    switch (code) {
    case probe_exit::Opened: return TProbeResult::Opened;
    case probe_exit::Outside:
        if (whyNotOpened != nullptr) *whyNotOpened = StoredOutsideMessage;
        return TProbeResult::Outside;
    case probe_exit::OutOfMemory: return TProbeResult::LimitHit;
    case probe_exit::Usage:
        if (whyNotOpened != nullptr) *whyNotOpened = "skyvane-probe would not run";
        return TProbeResult::Missing;
    default: return TProbeResult::Crashed;
    }
}

}  // namespace

std::string ProbeProgramBeside() { return ProgramBeside("skyvane-probe"); }

TProbeResult ProbeNetCDF(const TPinnedFile& file, const TProbeLimits& limits, std::string* whyNotOpened) {
    const std::string program = limits.program.empty() ? ProbeProgramBeside() : limits.program;
    if (program.empty() || !MayRun(program)) {
        if (whyNotOpened != nullptr)
            *whyNotOpened = "skyvane-probe is missing beside the program, and the file is never opened without it";
        return TProbeResult::Missing;
    }
    const TChildEnd end = RunWithFile(
        program, {std::to_string(limits.memoryBytes), std::to_string(limits.seconds), FileArgument}, file,
        limits.seconds);
    return ResultOf(end, whyNotOpened);
}

TProbeResult ProbeNetCDF(const std::string& path, const TProbeLimits& limits, std::string* whyNotOpened) {
    TPinnedFile file;
    if (file.Open(path) != TPinnedFile::TResult::Opened) {
        if (whyNotOpened != nullptr) *whyNotOpened = "not a regular file that can be read";
        return TProbeResult::NotOpened;
    }
    return ProbeNetCDF(file, limits, whyNotOpened);
}

void PrepareForProbes() { KeepChildrenReapable(); }

bool LibraryMayOpen(TProbeResult result) { return result == TProbeResult::Opened; }

bool LibraryCrashed(TProbeResult result) {
    return result == TProbeResult::Crashed || result == TProbeResult::LimitHit;
}
