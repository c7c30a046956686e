// skyvane-probe MEMORY_BYTES SECONDS FILE: refuses FILE when it links to other files or keeps any
// variable's values in one, walks its chunk indexes, else opens it with netCDF-C and looks at what a conversion reads before the image data (the file's dimensions, "Rad" and the projection, with their
// attributes), with MEMORY_BYTES of address space beyond what the program has mapped when it starts
// and SECONDS of CPU time. Its exit status says how that went (probe_exit); a crash inside the
// library shows as death by a signal.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include <netcdf.h>

#include "netcdf/ChunkPipeline.h"
#include "netcdf/HDF5Storage.h"
#include "netcdf/LibraryConfiguration.h"
#include "system/ChildProcess.h"
#include "probe/NetCDFProbe.h"

namespace {

bool ParseCount(const char* text, uint64_t& value) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    value = parsed;
    return true;
}

// Only the library running out of the memory we allowed is worth telling apart.
class TOutcome {
public:
    void Note(int status) {
        if (status == NC_ENOMEM) outOfMemory_ = true;
    }
    bool OutOfMemory() const { return outOfMemory_; }

private:
    bool outOfMemory_ = false;
};

// Reads every attribute of the variable the way the conversion reads its numbers: one value.
void ReadAttributes(int file, int variable, TOutcome& outcome) {
    int count = 0;
    outcome.Note(nc_inq_varnatts(file, variable, &count));
    for (int index = 0; index < count; ++index) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type type = NC_NAT;
        std::size_t length = 0;
        if (nc_inq_attname(file, variable, index, name) != NC_NOERR) continue;
        outcome.Note(nc_inq_att(file, variable, name, &type, &length));
        if (type >= NC_BYTE && type <= NC_UINT64 && type != NC_CHAR && length == 1) {
            double value = 0.0;
            outcome.Note(nc_get_att_double(file, variable, name, &value));
        }
    }
}

void ReadVariable(int file, const char* name, TOutcome& outcome) {
    int variable = 0;
    if (nc_inq_varid(file, name, &variable) != NC_NOERR) return;
    int dimensionCount = 0;
    outcome.Note(nc_inq_varndims(file, variable, &dimensionCount));
    if (dimensionCount > 0 && dimensionCount <= NC_MAX_VAR_DIMS) {
        int dimensions[NC_MAX_VAR_DIMS];
        outcome.Note(nc_inq_vardimid(file, variable, dimensions));
    }
    nc_type type = NC_NAT;
    outcome.Note(nc_inq_vartype(file, variable, &type));
    ReadAttributes(file, variable, outcome);
}

void ReadDimensions(int file, TOutcome& outcome) {
    int count = 0;
    outcome.Note(nc_inq_ndims(file, &count));
    for (const char* name : {"y", "x", "rows", "columns"}) {
        int dimension = 0;
        std::size_t length = 0;
        if (nc_inq_dimid(file, name, &dimension) == NC_NOERR) outcome.Note(nc_inq_dimlen(file, dimension, &length));
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t memory = 0;
    uint64_t seconds = 0;
    if (argc != 4 || !ParseCount(argv[1], memory) || !ParseCount(argv[2], seconds)) return probe_exit::Usage;
    // A crashing library must not leave a core file wherever the program runs.
    if (!LimitThisProcess(memory, seconds)) return probe_exit::Usage;

    // Before the library opens the file and follows its links: none may lead into another file, nor
    // may any variable's values lie in one.
    bool lookedThrough = true;
    if (LeadsOutside(argv[3], lookedThrough)) std::_Exit(probe_exit::Outside);
    // What the programs' own checks ask of the chunks, here first, where a crash costs nothing; a
    // damaged index is refused before HDF5 reads it.
    const TIndexResult index = WalkChunkIndexes(argv[3]);
    if (index.read == TIndexRead::Refused)
        std::_Exit(probe_exit::DamagedIndex + static_cast<int>(index.fault));
    KeepNetCDFFromConfiguration();
    int file = 0;
    const int status = nc_open(argv[3], NC_NOWRITE, &file);
    // Ends at once, without exit handlers: nothing of this process is worth cleaning up, and a
    // leak checker's verdict on the library must not be taken for the probe's.
    if (status == NC_ENOMEM) std::_Exit(probe_exit::OutOfMemory);
    if (status != NC_NOERR)
        std::_Exit(probe_exit::NotOpened + (status < 0 && -status <= probe_exit::LargestStatus ? -status : 0));
    // Links or datasets HDF5 could not look at might lead anywhere: a file the library opens all the
    // same is refused for what HDF5 said of it.
    if (!lookedThrough) std::_Exit(probe_exit::NotOpened - NC_EHDFERR);
    TOutcome outcome;
    ReadDimensions(file, outcome);
    ReadVariable(file, "Rad", outcome);
    ReadVariable(file, "goes_imager_projection", outcome);
    // And once more the way the programs ask, with the library holding the file open as theirs does.
    InspectStorage(argv[3], "Rad");
    try {
        for (int index = 0; index < ChunkCheckedCount; ++index) {
            uint64_t damaged = 0;
            if (CheckChunkSizes(argv[3], ChunkCheckedVariables[index], damaged) == TChunkCheck::Damaged)
                std::_Exit(probe_exit::DamagedChunk + index);
        }
    } catch (const std::bad_alloc&) {
        std::_Exit(probe_exit::OutOfMemory);
    }
    nc_close(file);
    std::_Exit(outcome.OutOfMemory() ? probe_exit::OutOfMemory : probe_exit::Opened);
}
