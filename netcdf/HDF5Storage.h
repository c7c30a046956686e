#pragma once

#include <cstdint>
#include <string>

#include <hdf5.h>

#include "netcdf/ChunkIndex.h"

// What the HDF5 layer of a netCDF-4 file says about where a variable's values lie. A file can ask
// HDF5 to take a dataset's values from another file altogether (external storage, an external
// link, a virtual dataset); such a file could make the programs read any file the user may read
// into a picture, so the image variable is only read when its values lie inside the file itself.

// One HDF5 object id, released by the matching close call.
class Hid {
public:
    Hid() = default;
    ~Hid() {
        if (id_ >= 0) close_(id_);
    }
    Hid(const Hid&) = delete;
    Hid& operator=(const Hid&) = delete;
    void Take(hid_t id, herr_t (*close)(hid_t)) {
        if (id_ >= 0) close_(id_);
        id_ = id;
        close_ = close;
    }
    bool Valid() const { return id_ >= 0; }
    operator hid_t() const { return id_; }

private:
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

// A layout we do not take is not an error worth printing: HDF5's error stack stays quiet meanwhile,
// on the thread that makes this.
class QuietErrors {
public:
    QuietErrors();
    ~QuietErrors();
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    H5E_auto2_t function_ = nullptr;
    void* data_ = nullptr;
};

// Opens the dataset at `name` of the root group only when that name is a link of this file to an
// object of this file (a hard link, or a soft link that resolves inside the file); -1 otherwise.
hid_t OpenDatasetInPlace(hid_t file, const std::string& name);

struct TStorage {
    enum TKind {
        Unknown,       // HDF5 could not tell: the caller goes on as before
        InFile,        // every value lies in the file (or the variable is chunked with all its chunks)
        Outside,       // external storage, an external link or a virtual dataset
        NotAllocated,  // no storage was ever written
        ChunksMissing, // chunked, with some chunks never written
    };
    TKind kind = Unknown;
    uint64_t chunksStored = 0;
    uint64_t chunksExpected = 0;
};

// Calls `each` with the first element of every chunk of a chunked extent, in the order the chunks
// lie (the last dimension fastest). Nothing for an extent of more than 2^24 chunks: no picture has
// as many.
template <class Each>
void EveryChunkOrigin(int rank, const hsize_t* extent, const hsize_t* chunk, Each each) {
    uint64_t total = 1;
    hsize_t across[H5S_MAX_RANK];
    for (int dimension = 0; dimension < rank; ++dimension) {
        if (chunk[dimension] == 0) return;
        across[dimension] = (extent[dimension] + chunk[dimension] - 1) / chunk[dimension];
        if (__builtin_mul_overflow(total, across[dimension], &total) || total > (uint64_t{1} << 24)) return;
    }
    hsize_t origin[H5S_MAX_RANK];
    for (uint64_t index = 0; index < total; ++index) {
        uint64_t rest = index;
        for (int dimension = rank - 1; dimension >= 0; --dimension) {
            origin[dimension] = rest % across[dimension] * chunk[dimension];
            rest /= across[dimension];
        }
        each(static_cast<const hsize_t*>(origin));
    }
}

// Where the values of variable `variable` of the file at `path` lie.
TStorage InspectStorage(const std::string& path, const std::string& variable);

// Whether the HDF5 file at `path` holds an external or user-defined link anywhere among its groups,
// or keeps the values of any of its datasets in other files. The NetCDF library follows every such
// link when it opens a file, and reads any variable through its storage, reading another file than
// the one it was given; false for a file HDF5 cannot open, a classic NetCDF file among them.
// `lookedThrough` tells whether every link and dataset could be looked at: a damaged file may hide
// some of them.
bool LeadsOutside(const std::string& path, bool& lookedThrough);

// The chunk table of an open dataset, read by our own index reader from `file` (the same file),
// found where HDF5 says the dataset's object header lies.
TIndexResult ReadChunkTable(const TByteSource& file, hid_t dataset, TChunkTable& table, bool everyChunk);

// Walks the chunk index of every chunked dataset of the HDF5 file at `path`, as a read would. A
// damaged index can send HDF5 round a cycle until its stack runs out: the probe makes this walk in
// its limited child before any program does anything else with the file. Our own reader walks the
// version-1 B-trees, once each, and refuses a damaged one before HDF5 reads it (the result, with
// the dataset named in its cause); HDF5 walks the other index types, chunk by chunk.
TIndexResult WalkChunkIndexes(const std::string& path);
