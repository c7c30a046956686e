#pragma once

#include <cstdint>
#include <string>

// The NetCDF libraries can crash, or take gigabytes and minutes, on a damaged file, inside the open
// itself. Before a file is opened in-process, a small program of our own (skyvane-probe, found
// beside the running program) opens it and selects "Rad" in a child process started with
// posix_spawn, under an address-space limit and a time limit; what becomes of that child tells
// whether the file is safe to open here.

enum class TProbeResult {
    Opened,     // the library opened the file (and looked at "Rad" if there is one) and came back
    NotOpened,  // the library refused the file, as it would here
    Crashed,    // the child died by a signal inside the library
    LimitHit,   // the child ran out of its memory or its time
    Missing,    // no probe could be run: the file can only be opened in-process, unprotected
};

struct TProbeLimits {
    uint64_t memoryBytes = uint64_t{1} << 30;  // address space the child may map beyond its start
    int seconds = 5;                           // wall-clock time, and the same in CPU time
    std::string program;                       // empty: skyvane-probe beside the running program
};

// `whyNotOpened`, when given, receives the library's own message for a file it refused (NotOpened).
TProbeResult ProbeNetCDF(const std::string& path, const TProbeLimits& limits = TProbeLimits(),
                         std::string* whyNotOpened = nullptr);

// Whether the file may be opened in-process after the probe said `result`. Only a file the probe
// opened is: one it could not open would fail here too, and may fail differently (a fault that
// crashes or not by the state of the heap).
bool LibraryMayOpen(TProbeResult result);

// A crash or a limit: the library itself could not cope with the file.
bool LibraryCrashed(TProbeResult result);

// skyvane-probe in the folder of the running program.
std::string ProbeProgramBeside();

// How the probe program reports, in its exit status. A refused file gives NotOpened plus the
// library's status negated (1 to LargestStatus), so that the parent can name the reason.
namespace probe_exit {
constexpr int Opened = 0;
constexpr int OutOfMemory = 2;
constexpr int Usage = 64;
constexpr int NotOpened = 100;
constexpr int LargestStatus = 155;
}  // namespace probe_exit
