#include "netcdf/HDF5Storage.h"

QuietErrors::QuietErrors() {
    H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

QuietErrors::~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, function_, data_); }

namespace {

// Refuses to follow any external link, wherever one is met.
herr_t RefuseExternalLink(const char*, const char*, const char*, const char*, unsigned*, hid_t, void*) { return -1; }

}  // namespace

hid_t OpenDatasetInPlace(hid_t file, const std::string& name) {
    // Only a name of the root group itself: a path could pass through a link of any kind.
    if (name.empty() || name.find('/') != std::string::npos) return -1;
    H5L_info_t link;
    // A soft link names a path of this file; the path may pass through an external link, which the
    // access property below refuses.
    if (H5Lget_info(file, name.c_str(), &link, H5P_DEFAULT) < 0 ||
        (link.type != H5L_TYPE_HARD && link.type != H5L_TYPE_SOFT))
        return -1;
    Hid access;
    access.Take(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
    if (!access.Valid() || H5Pset_elink_cb(access, RefuseExternalLink, nullptr) < 0) return -1;
    return H5Dopen2(file, name.c_str(), access);
}

namespace {

// A virtual dataset maps other files' datasets; external storage names raw files of its own.
bool KeepsValuesElsewhere(hid_t creation) {
    return H5Pget_layout(creation) == H5D_VIRTUAL || H5Pget_external_count(creation) != 0;
}

}  // namespace

TStorage InspectStorage(const std::string& path, const std::string& variable) {
    QuietErrors quiet;
    TStorage storage;
    Hid file;
    file.Take(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Valid()) return storage;
    H5L_info_t link;
    if (H5Lget_info(file, variable.c_str(), &link, H5P_DEFAULT) < 0) return storage;
    if (link.type != H5L_TYPE_HARD && link.type != H5L_TYPE_SOFT) {
        storage.kind = TStorage::Outside;
        return storage;
    }
    Hid dataset;
    dataset.Take(OpenDatasetInPlace(file, variable), H5Dclose);
    if (!dataset.Valid()) return storage;
    Hid creation;
    creation.Take(H5Dget_create_plist(dataset), H5Pclose);
    if (!creation.Valid()) return storage;
    const H5D_layout_t layout = H5Pget_layout(creation);
    if (KeepsValuesElsewhere(creation)) {
        storage.kind = TStorage::Outside;
        return storage;
    }
    H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
    if (H5Dget_space_status(dataset, &status) < 0) return storage;
    if (status == H5D_SPACE_STATUS_NOT_ALLOCATED) {
        storage.kind = TStorage::NotAllocated;
        return storage;
    }
    if (layout != H5D_CHUNKED) {
        storage.kind = layout == H5D_CONTIGUOUS || layout == H5D_COMPACT ? TStorage::InFile : TStorage::Unknown;
        return storage;
    }

    Hid space;
    space.Take(H5Dget_space(dataset), H5Sclose);
    const int rank = space.Valid() ? H5Sget_simple_extent_ndims(space) : -1;
    if (rank <= 0 || rank > H5S_MAX_RANK) return storage;
    hsize_t extent[H5S_MAX_RANK];
    hsize_t chunk[H5S_MAX_RANK];
    if (H5Sget_simple_extent_dims(space, extent, nullptr) != rank || H5Pget_chunk(creation, rank, chunk) != rank)
        return storage;
    uint64_t expected = 1;
    for (int dimension = 0; dimension < rank; ++dimension) {
        if (chunk[dimension] == 0) return storage;
        const uint64_t across = (extent[dimension] + chunk[dimension] - 1) / chunk[dimension];
        if (__builtin_mul_overflow(expected, across, &expected)) return storage;
    }
    hsize_t stored = 0;
    if (H5Dget_num_chunks(dataset, space, &stored) < 0) return storage;
    storage.chunksStored = stored;
    storage.chunksExpected = expected;
    storage.kind = stored >= expected ? TStorage::InFile : TStorage::ChunksMissing;
    return storage;
}

namespace {

// Any link but a hard or a soft one leads out of the file: an external link, or a user-defined kind
// whose target only its own handler knows.
herr_t FindLinkOutside(hid_t, const char*, const H5L_info_t* link, void* found) {
    if (link->type == H5L_TYPE_HARD || link->type == H5L_TYPE_SOFT) return 0;
    *static_cast<bool*>(found) = true;
    return 1;
}

// Calls `each` with every dataset of the file, each object once, reached by hard links alone: a soft
// link can only name an object that hard links reach. A dataset HDF5 cannot open is passed over:
// netCDF-C cannot open it either. Stops at the first call that returns false.
enum class TDatasets { Every, Stopped, Failed };
template <class Each>
TDatasets EveryDataset(hid_t file, Each each) {
    struct TVisit {
        hid_t file;
        Each* each;
        bool stopped;
    } visit{file, &each, false};
    auto visitor = [](hid_t, const char* name, const H5O_info_t* info, void* data) -> herr_t {
        auto& state = *static_cast<TVisit*>(data);
        if (info->type != H5O_TYPE_DATASET) return 0;
        Hid access;
        access.Take(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
        Hid dataset;
        if (access.Valid() && H5Pset_elink_cb(access, RefuseExternalLink, nullptr) >= 0)
            dataset.Take(H5Dopen2(state.file, name, access), H5Dclose);
        if (dataset.Valid() && !(*state.each)(static_cast<hid_t>(dataset))) {
            state.stopped = true;
            return 1;
        }
        return 0;
    };
    const herr_t visited = H5Ovisit2(file, H5_INDEX_NAME, H5_ITER_NATIVE, visitor, &visit, H5O_INFO_BASIC);
    if (visit.stopped) return TDatasets::Stopped;
    return visited < 0 ? TDatasets::Failed : TDatasets::Every;
}

}  // namespace

bool LeadsOutside(const std::string& path, bool& lookedThrough) {
    QuietErrors quiet;
    lookedThrough = true;
    Hid file;
    file.Take(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Valid()) return false;
    // The visit goes down hard links only: it never leaves the file itself.
    bool found = false;
    const herr_t linksVisited = H5Lvisit(file, H5_INDEX_NAME, H5_ITER_NATIVE, FindLinkOutside, &found);
    if (found) return true;
    const TDatasets datasets = EveryDataset(file, [](hid_t dataset) {
        Hid creation;
        creation.Take(H5Dget_create_plist(dataset), H5Pclose);
        return creation.Valid() && !KeepsValuesElsewhere(creation);
    });
    lookedThrough = linksVisited >= 0 && datasets == TDatasets::Every;
    return datasets == TDatasets::Stopped;
}

TIndexResult ReadChunkTable(const TByteSource& file, hid_t dataset, TChunkTable& table, bool everyChunk) {
    H5O_info_t info;
    if (H5Oget_info2(dataset, &info, H5O_INFO_BASIC) < 0 || info.type != H5O_TYPE_DATASET) {
        TIndexResult result;
        result.cause = "HDF5 cannot tell where the dataset lies";
        return result;
    }
    return ReadChunkIndex(file, info.addr, table, everyChunk);
}

namespace {

// HDF5's own walk, one look-up per chunk from the root of the index, for the index types our
// reader leaves to it.
void WalkThroughLibrary(hid_t dataset, hid_t creation) {
    H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
    H5Dget_space_status(dataset, &status);
    Hid space;
    space.Take(H5Dget_space(dataset), H5Sclose);
    hsize_t stored = 0;
    if (space.Valid()) H5Dget_num_chunks(dataset, space, &stored);
    // The readers look each chunk up by where it lies, which goes down the index another way;
    // only where every chunk is stored, as the programs read nothing else.
    const int rank = space.Valid() ? H5Sget_simple_extent_ndims(space) : -1;
    hsize_t extent[H5S_MAX_RANK];
    hsize_t chunk[H5S_MAX_RANK];
    if (rank <= 0 || rank > H5S_MAX_RANK || H5Sget_simple_extent_dims(space, extent, nullptr) != rank ||
        H5Pget_chunk(creation, rank, chunk) != rank)
        return;
    uint64_t expected = 1;
    for (int dimension = 0; dimension < rank; ++dimension)
        if (chunk[dimension] == 0 ||
            __builtin_mul_overflow(expected, (extent[dimension] + chunk[dimension] - 1) / chunk[dimension], &expected))
            return;
    if (stored < expected) return;
    EveryChunkOrigin(rank, extent, chunk, [&](const hsize_t* origin) {
        unsigned mask = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        H5Dget_chunk_info_by_coord(dataset, origin, &mask, &address, &size);
    });
}

}  // namespace

TIndexResult WalkChunkIndexes(const std::string& path) {
    QuietErrors quiet;
    TIndexResult refused;
    Hid file;
    file.Take(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.Valid()) return refused;
    TReadAtFile bytes;
    const bool readable = bytes.Open(path);
    const TFileBytes source(bytes);
    // An index HDF5 refuses fails every read of its dataset later, as it should: only the walk counts.
    EveryDataset(file, [&](hid_t dataset) {
        Hid creation;
        creation.Take(H5Dget_create_plist(dataset), H5Pclose);
        if (!creation.Valid() || H5Pget_layout(creation) != H5D_CHUNKED) return true;
        if (readable) {
            TChunkTable table;
            // Chunks never written are no damage here: a variable may hold only its fill value.
            TIndexResult result = ReadChunkTable(source, dataset, table, false);
            if (result.read == TIndexRead::Refused) {
                char name[256] = {};
                H5Iget_name(dataset, name, sizeof name);
                result.cause = std::string("the chunk index of ") + (name[0] == '/' ? name + 1 : name) +
                               " is damaged: " + result.cause;
                refused = result;
                return false;
            }
            if (result.read == TIndexRead::Read) return true;
        }
        WalkThroughLibrary(dataset, creation);
        return true;
    });
    return refused;
}
