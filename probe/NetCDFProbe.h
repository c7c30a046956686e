#pragma once

#include <cstdint>
#include <string>

#include "system/PinnedFile.h"

// The NetCDF libraries can crash, or take gigabytes and minutes, on a damaged file, inside the open
// itself, and they follow links into other files. Before a file is opened in-process, a small
// program of our own (skyvane-probe, found beside the running program) looks at it in a child
// process, under an address-space limit and a time limit: it refuses a file that links to other
// files or keeps any variable's values outside itself, walks its chunk indexes, then opens it and
// selects "Rad". What becomes of that child tells whether the file is safe to open here. The child reads the file the caller holds open, so
// it probes the very file the caller will open.

enum class TProbeResult {
    Opened,     // the library opened the file (and looked at "Rad" if there is one) and came back
    NotOpened,  // the library refused the file, as it would here
    Crashed,    // the child died by a signal inside the library
    LimitHit,   // the child ran out of its memory or its time
    Outside,    // the file links to other files, or keeps a variable's values in one: never opened
    Missing,    // no probe could be run, or its fate was lost: the file is not opened either
    Damaged,    // a chunk index is damaged, or a chunk of a variable the programs read would not come out
                // whole: refused before the library read it
};

// The variables the programs read besides the image variable (whose chunks they check themselves),
// in the order the probe numbers them in its exit status. HDF5 copies a chunk that inflates short
// out past its end, so the probe undoes every chunk of each before any program reads one.
inline constexpr const char* ChunkCheckedVariables[] = {"x",          "y",          "band_id",    "kappa0",
                                                        "planck_fk1", "planck_fk2", "planck_bc1", "planck_bc2"};
constexpr int ChunkCheckedCount = static_cast<int>(sizeof ChunkCheckedVariables / sizeof ChunkCheckedVariables[0]);

struct TProbeLimits {
    uint64_t memoryBytes = uint64_t{1} << 30;  // address space the child may map beyond its start
    int seconds = 5;                           // wall-clock time, and the same in CPU time
    std::string program;                       // empty: skyvane-probe beside the running program
};

// Probes the file the caller holds open. `whyNotOpened`, when given, receives the
// library's own message for a file it refused (NotOpened) and the reason for Outside and Missing.
TProbeResult ProbeNetCDF(const TPinnedFile& file, const TProbeLimits& limits = TProbeLimits(),
                         std::string* whyNotOpened = nullptr);
// The same for the regular file at `path`, opened for the probe alone; anything else is NotOpened.
TProbeResult ProbeNetCDF(const std::string& path, const TProbeLimits& limits = TProbeLimits(),
                         std::string* whyNotOpened = nullptr);

// Whether the file may be opened in-process after the probe said `result`. Only a file the probe
// opened is: one it could not open would fail here too, and may fail differently (a fault that
// crashes or not by the state of the heap); without a probe nothing is known of the file.
bool LibraryMayOpen(TProbeResult result);

// A crash or a limit: the library itself could not cope with the file.
bool LibraryCrashed(TProbeResult result);

// skyvane-probe in the folder of the running program.
std::string ProbeProgramBeside();

// What a program that probes does first. A launcher that ignores SIGCHLD hands that on, and the
// system then reaps every child itself, so no probe's fate could be learnt: the signal goes back
// to its default.
void PrepareForProbes();

// The reason given when the image variable or a link of the file leads into another file.
// The reason given for a probe that ran out of its time (wall clock or processor).
extern const char* const ProbeTimedOutMessage;
extern const char* const StoredOutsideMessage;

// How the probe program reports, in its exit status. A refused file gives NotOpened plus the
// library's status negated (1 to LargestStatus), so that the parent can name the reason.
namespace probe_exit {
#ifdef _WIN32
// A Windows program whose stack overflows can end with status 0 (Wine does so), which must not
// read as a file opened: there the probe tells success by a status of its own.
constexpr int Opened = 92;
#else
constexpr int Opened = 0;
#endif
constexpr int OutOfMemory = 2;
constexpr int Outside = 3;
// Plus the index of the variable in ChunkCheckedVariables.
constexpr int DamagedChunk = 40;
constexpr int Usage = 64;
// A damaged chunk index: DamagedIndex plus the kind of fault (TIndexFault).
constexpr int DamagedIndex = 10;
constexpr int NotOpened = 100;
constexpr int LargestStatus = 155;
}  // namespace probe_exit

static_assert(probe_exit::DamagedChunk + ChunkCheckedCount <= probe_exit::Usage, "the probe's statuses overlap");
