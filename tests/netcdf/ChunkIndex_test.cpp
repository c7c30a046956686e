// Our reader of HDF5 chunk indexes against HDF5's own answer for every chunk, and hostile indexes
// made by patching the bytes of small files written here.

#include "netcdf/ChunkIndex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hdf5.h>

#include <libdeflate.h>

#include "netcdf/ChunkFilters.h"
#include "netcdf/ChunkPipeline.h"
#include "netcdf/HDF5Storage.h"
#include "probe/NetCDFProbe.h"
#include "system/ReadAt.h"
#include "tests/support/NetCDFFixture.h"
#include "tests/support/TempDir.h"

namespace {

// One record per chunked dataset the visit meets: its path name, what our reader reported, and the
// chunk count HDF5 gives; a dataset whose layout is not chunked gets no record at all.
struct TDatasetCheck {
    std::string name;
    TIndexRead read = TIndexRead::NotHandled;
    uint64_t chunks = 0;  // as HDF5 counts them
};

// Every chunked dataset of the file: our table, and every chunk HDF5 lists by its rank in the index
// (H5Dget_chunk_info), compared field by field.
std::vector<TDatasetCheck> CompareWithLibrary(const std::string& path) {
    // Failures to open are recorded with EXPECT rather than ASSERT, so the caller still gets a
    // vector back; if HDF5 cannot open the file it is empty, which the callers' size and content
    // checks then catch.
    std::vector<TDatasetCheck> checked;
    TReadAtFile bytes;
    EXPECT_TRUE(bytes.Open(path)) << path;
    const TFileBytes source(bytes);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0) << path;
    if (file < 0) return checked;
    // H5Ovisit2 takes a plain function pointer and one void pointer, so everything the callback
    // needs is gathered here; the lambda below captures nothing, which is what lets it convert to
    // that pointer.
    struct TVisit {
        hid_t file;
        const TByteSource* source;
        std::vector<TDatasetCheck>* checked;
    } visit{file, &source, &checked};
    auto each = [](hid_t, const char* name, const H5O_info_t* info, void* data) -> herr_t {
        // Only datasets are examined; returning 0 tells HDF5 to go on to the next object, so
        // groups and named types are simply passed over.
        if (info->type != H5O_TYPE_DATASET) return 0;
        auto& state = *static_cast<TVisit*>(data);
        const hid_t dataset = H5Dopen2(state.file, name, H5P_DEFAULT);
        const hid_t creation = H5Dget_create_plist(dataset);
        // Only a chunked layout has a chunk index; contiguous and compact datasets are closed
        // below without any comparison being made.
        if (H5Pget_layout(creation) == H5D_CHUNKED) {
            SCOPED_TRACE(name);
            TDatasetCheck check;
            check.name = name;
            TChunkTable table;
            const TIndexResult result = ReadChunkTable(*state.source, dataset, table, false);
            check.read = result.read;
            // NotHandled is accepted here, since the newest index types are expected to give it;
            // only an outright refusal of a file HDF5 reads fails the test, and it prints our
            // reader's cause.
            EXPECT_NE(result.read, TIndexRead::Refused) << result.cause;
            const hid_t space = H5Dget_space(dataset);
            hsize_t count = 0;
            EXPECT_GE(H5Dget_num_chunks(dataset, space, &count), 0);
            check.chunks = count;
            // The field-by-field comparison needs a table, so it runs only when our reader says it
            // read the index.
            if (result.read == TIndexRead::Read) {
                const int rank = H5Sget_simple_extent_ndims(space);
                EXPECT_EQ(table.rank, rank);
                hsize_t chunk[H5S_MAX_RANK];
                H5Pget_chunk(creation, rank, chunk);
                for (int d = 0; d < rank; ++d) EXPECT_EQ(table.chunk[static_cast<size_t>(d)], chunk[d]);
                EXPECT_EQ(static_cast<int>(table.filters.size()), H5Pget_nfilters(creation));
                for (size_t f = 0; f < table.filters.size(); ++f) {
                    unsigned flags = 0;
                    size_t values = 0;
                    unsigned configuration = 0;
                    // The filters are compared by position, which checks the order of the pipeline
                    // as well as its members.
                    EXPECT_EQ(table.filters[f].id, H5Pget_filter2(creation, static_cast<unsigned>(f), &flags, &values,
                                                                  nullptr, 0, nullptr, &configuration));
                }
                // Unwritten chunks keep NoChunk in the table, so only entries with an address are
                // counted. With 40 by 40 values in 4 by 4 chunks and only the first 20 rows
                // written, there are 100 places but 5 × 10 = 50 stored, which is what HDF5
                // reports.
                uint64_t stored = 0;
                for (const TChunkPlace& place : table.chunks) stored += place.address != NoChunk;
                EXPECT_EQ(stored, count);
                for (hsize_t index = 0; index < count; ++index) {
                    hsize_t offset[H5S_MAX_RANK] = {};
                    unsigned mask = 0;
                    haddr_t address = 0;
                    hsize_t size = 0;
                    if (H5Dget_chunk_info(dataset, space, index, offset, &mask, &address, &size) < 0) {
                        ADD_FAILURE() << "HDF5 cannot list chunk " << index;
                        break;
                    }
                    uint64_t at = 0;
                    // HDF5 names a chunk by its element offset; dividing by the chunk size gives
                    // the chunk's coordinates, and these are folded row-major by the table's
                    // chunks-across. For example, with 4 chunks across, offset {14, 10} in 7 by 5
                    // chunks is coordinates {2, 2}, giving rank 2 × 4 + 2 = 10.
                    for (int d = 0; d < rank; ++d) at = at * table.across[static_cast<size_t>(d)] + offset[d] / chunk[d];
                    // The rank is checked before it is used as an index, so a table that is too
                    // small is reported instead of being read out of range.
                    if (at >= table.chunks.size()) {
                        ADD_FAILURE() << "chunk " << index << " outside the table";
                        break;
                    }
                    const TChunkPlace& place = table.chunks[at];
                    EXPECT_EQ(place.address, address) << "chunk " << index;
                    EXPECT_EQ(place.size, size) << "chunk " << index;
                    EXPECT_EQ(place.filterMask, mask) << "chunk " << index;
                    // Origin has to map a rank back to the very offset HDF5 listed, in every
                    // dimension.
                    for (int d = 0; d < rank; ++d) EXPECT_EQ(table.Origin(at, d), offset[d]);
                }
            }
            // The dataspace is opened only on the chunked path, so it is closed there; the
            // property list and the dataset are closed for every dataset that is visited.
            H5Sclose(space);
            state.checked->push_back(check);
        }
        H5Pclose(creation);
        H5Dclose(dataset);
        return 0;
    };
    // The basic object info is enough, because the callback looks only at the object's type.
    H5Ovisit2(file, H5_INDEX_NAME, H5_ITER_NATIVE, each, &visit, H5O_INFO_BASIC);
    H5Fclose(file);
    return checked;
}

// How WriteDataset makes its file; the library version bounds decide which superblock, header and
// chunk index formats HDF5 writes.
struct TWritten {
    const char* name;
    std::vector<hsize_t> extent;
    std::vector<hsize_t> chunk;
    std::function<void(hid_t)> filters;  // on the creation property list
    // Half is rounded down, so with 40 rows only the first 20 are written and the chunks below
    // them are never stored.
    bool partial = false;                // only the first half along the first dimension written
    H5F_libver_t oldest = H5F_LIBVER_EARLIEST;
    H5F_libver_t newest = H5F_LIBVER_LATEST;
    bool unlimited = false;
    // What our reader should report for this layout: the newest format's index types are expected
    // as NotHandled.
    TIndexRead expected = TIndexRead::Read;
};

// A dataset "data" of 16-bit values that vary, so that every chunk deflates differently.
void WriteDataset(const std::string& path, const TWritten& how) {
    // With the lower bound left at the earliest version, HDF5 writes the oldest format that can
    // hold the dataset, which gives the B-tree chunk index.
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(access, how.oldest, how.newest);
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    std::vector<hsize_t> maximum = how.extent;
    // An unlimited first dimension changes the index that the newer formats choose; the current
    // extent stays as given.
    if (how.unlimited) maximum[0] = H5S_UNLIMITED;
    const int rank = static_cast<int>(how.extent.size());
    const hid_t space = H5Screate_simple(rank, how.extent.data(), maximum.data());
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(creation, rank, how.chunk.data());
    if (how.filters) how.filters(creation);
    const hid_t dataset = H5Dcreate2(file, "data", H5T_STD_I16LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
    uint64_t count = 1;
    for (hsize_t size : how.extent) count *= size;
    std::vector<int16_t> values(count);
    // Each value is mixed from its position by a multiply and a shift, so neighbouring chunks hold
    // unlike data and compress to different sizes.
    for (uint64_t at = 0; at < count; ++at) values[at] = static_cast<int16_t>((at * 2654435761u) >> 20);
    // For a partial write, a hyperslab picks out the first half of the rows in the file, and a
    // memory space of the same shape takes that many values from the start of the buffer.
    if (how.partial) {
        std::vector<hsize_t> start(how.extent.size(), 0);
        std::vector<hsize_t> size = how.extent;
        size[0] = how.extent[0] / 2;
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start.data(), nullptr, size.data(), nullptr);
        const hid_t memory = H5Screate_simple(rank, size.data(), nullptr);
        EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_SHORT, memory, space, H5P_DEFAULT, values.data()), 0);
        H5Sclose(memory);
    } else {
        EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_SHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    }
    H5Dclose(dataset);
    H5Pclose(creation);
    H5Sclose(space);
    H5Fclose(file);
    H5Pclose(access);
}

TEST(ChunkIndex, EveryChunkAsTheLibraryListsIt_WrittenLayouts) {
    auto deflate = [](hid_t c) { H5Pset_deflate(c, 4); };
    const TWritten layouts[] = {
        {"partial edge chunks, deflate", {23, 17}, {7, 5}, deflate},
        {"one chunk", {4, 6}, {4, 6}, deflate},
        {"no filter", {30, 40}, {8, 8}, nullptr},
        {"shuffle then deflate", {30, 40}, {8, 8}, [](hid_t c) { H5Pset_shuffle(c); H5Pset_deflate(c, 1); }},
        {"shuffle, deflate, then fletcher32", {30, 40}, {8, 8},
         [](hid_t c) { H5Pset_shuffle(c); H5Pset_deflate(c, 1); H5Pset_fletcher32(c); }},
        {"fletcher32, shuffle, then deflate", {30, 40}, {8, 8},
         [](hid_t c) { H5Pset_fletcher32(c); H5Pset_shuffle(c); H5Pset_deflate(c, 1); }},
        {"three dimensions", {5, 9, 11}, {2, 4, 3}, deflate},
        {"10,000 chunks: an index of three levels", {200, 200}, {2, 2}, nullptr},
        {"half the chunks written", {40, 40}, {4, 4}, deflate, true},
        {"the 1.8 format: superblock 2, object header 2 with checksums", {60, 50}, {7, 9}, deflate, false,
         H5F_LIBVER_V18, H5F_LIBVER_V18},
        {"the 1.8 format, an unlimited dimension", {60, 50}, {7, 9}, deflate, false, H5F_LIBVER_V18,
         H5F_LIBVER_V18, true},
        {"the newest format: a fixed array index", {60, 50}, {7, 9}, deflate, false, H5F_LIBVER_LATEST,
         H5F_LIBVER_LATEST, false, TIndexRead::NotHandled},
        {"the newest format: an extensible array index", {60, 50}, {7, 9}, deflate, false, H5F_LIBVER_LATEST,
         H5F_LIBVER_LATEST, true, TIndexRead::NotHandled},
        {"the newest format: a single chunk", {6, 5}, {6, 5}, deflate, false, H5F_LIBVER_LATEST,
         H5F_LIBVER_LATEST, false, TIndexRead::NotHandled},
    };
    // Every layout reuses one path; H5F_ACC_TRUNC replaces the previous file each time round.
    TempDir dir;
    for (const TWritten& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string path = dir.File("layout.h5");
        WriteDataset(path, layout);
        const std::vector<TDatasetCheck> checked = CompareWithLibrary(path);
        // WriteDataset makes exactly one chunked dataset, named "data".
        ASSERT_EQ(checked.size(), 1u);
        EXPECT_EQ(checked[0].read, layout.expected);
        EXPECT_GT(checked[0].chunks, 0u);
    }
}

// Adds the number of .nc files it compares to files; a folder that cannot be opened adds nothing,
// so a missing folder shows up only through the count checked by the caller.
void CompareFolder(const std::string& folder, int& files) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // Names shorter than three characters cannot end in ".nc" and are skipped before the
        // suffix is compared.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".nc") != 0) continue;
        SCOPED_TRACE(name);
        const std::vector<TDatasetCheck> checked = CompareWithLibrary(folder + "/" + name);
        bool radRead = false;
        for (const TDatasetCheck& check : checked)
            if (check.name == "Rad") radRead = check.read == TIndexRead::Read && check.chunks > 0;
        EXPECT_TRUE(radRead) << "Rad's index read by our reader";
        ++files;
    }
    ::closedir(listing);
}

// The project's real files, and where SKYVANE_REAL_FILES names a folder of more, those too.
TEST(ChunkIndex, EveryChunkAsTheLibraryListsIt_RealFiles) {
    int files = 0;
    CompareFolder(SKYVANE_TEST_DATA, files);
    CompareFolder(SKYVANE_SAMPLES, files);
    // Eight files or more are needed across the two folders, so an empty or missing folder fails
    // here.
    EXPECT_GE(files, 8);
    // The variable is optional, but if it names a folder, that folder must add at least one .nc
    // file.
    if (const char* more = std::getenv("SKYVANE_REAL_FILES")) {
        const int before = files;
        CompareFolder(more, files);
        EXPECT_GT(files, before) << "no .nc file in " << more;
    }
}

// The filters undone by our own code give what HDF5 reads, for each order of the filters.
TEST(ChunkIndex, FiltersUndoneAsTheLibraryReads) {
    // The same 30 by 40 dataset is written under each pipeline; nullptr means no filters at all,
    // since WriteDataset calls the setter only when it is set.
    const std::function<void(hid_t)> pipelines[] = {
        [](hid_t c) { H5Pset_deflate(c, 6); },
        [](hid_t c) { H5Pset_shuffle(c); H5Pset_deflate(c, 1); },
        [](hid_t c) { H5Pset_shuffle(c); H5Pset_deflate(c, 1); H5Pset_fletcher32(c); },
        [](hid_t c) { H5Pset_fletcher32(c); H5Pset_shuffle(c); H5Pset_deflate(c, 1); },
        [](hid_t c) { H5Pset_fletcher32(c); },
        nullptr,
    };
    TempDir dir;
    int pipeline = 0;
    for (const auto& filters : pipelines) {
        SCOPED_TRACE("pipeline " + std::to_string(pipeline++));
        const std::string path = dir.File("filters.h5");
        TWritten how{"", {30, 40}, {8, 8}, filters};
        WriteDataset(path, how);
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t dataset = H5Dopen2(file, "data", H5P_DEFAULT);
        std::vector<int16_t> expected(30 * 40);
        ASSERT_GE(H5Dread(dataset, H5T_NATIVE_SHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, expected.data()), 0);
        TReadAtFile bytes;
        ASSERT_TRUE(bytes.Open(path));
        TChunkTable table;
        ASSERT_EQ(ReadChunkTable(TFileBytes(bytes), dataset, table, true).read, TIndexRead::Read);
        H5Dclose(dataset);
        H5Fclose(file);
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        std::vector<unsigned char> chunk;
        std::vector<unsigned char> scratch;
        // Each stored chunk is read raw from the file and its filters are undone by our code; the
        // result is then compared with HDF5's own read of the same region.
        for (uint64_t index = 0; index < table.chunks.size(); ++index) {
            const TChunkPlace& place = table.chunks[index];
            chunk.resize(place.size);
            ASSERT_TRUE(bytes.ReadAt(place.address, chunk.data(), chunk.size()));
            // The undone values are read back from chunk afterwards, so UndoChunkFilters leaves
            // them in chunk itself.
            ASSERT_EQ(UndoChunkFilters(table, place.filterMask, *decompressor, chunk, scratch), TUndone::Whole)
                << "chunk " << index;
            const uint64_t row0 = table.Origin(index, 0);
            const uint64_t column0 = table.Origin(index, 1);
            // A chunk holds 8 by 8 values even at an edge, so the stride within it is always 8,
            // but only positions inside the extent are compared. With 30 rows, the last chunk row
            // starts at row 24 and rows 24 to 29 are checked.
            for (uint64_t row = row0; row < std::min<uint64_t>(row0 + 8, 30); ++row) {
                for (uint64_t column = column0; column < std::min<uint64_t>(column0 + 8, 40); ++column) {
                    int16_t value = 0;
                    // memcpy reads the two bytes without assuming they are aligned for int16_t.
                    std::memcpy(&value, chunk.data() + ((row - row0) * 8 + (column - column0)) * 2, 2);
                    ASSERT_EQ(value, expected[row * 40 + column]) << row << "," << column;
                }
            }
            // A byte changed in the stored chunk is caught by the checksum or by the inflate.
            if (!table.filters.empty() && index == 0) {
                // The chunk is read again because undoing the filters replaced its bytes.
                chunk.resize(place.size);
                ASSERT_TRUE(bytes.ReadAt(place.address, chunk.data(), chunk.size()));
                chunk[chunk.size() / 2] ^= 0x5a;
                const TUndone undone = UndoChunkFilters(table, place.filterMask, *decompressor, chunk, scratch);
                if (table.filters.back().id == H5Z_FILTER_FLETCHER32) EXPECT_EQ(undone, TUndone::Damaged);
            }
        }
        libdeflate_free_decompressor(decompressor);

        // The check made before HDF5 reads a variable takes every order, from our table and, for
        // the newest index types, through HDF5's calls; a chunk changed under a checksum fails it.
        for (const H5F_libver_t format : {H5F_LIBVER_EARLIEST, H5F_LIBVER_LATEST}) {
            // The file is rewritten in both formats, and the check has to call it Sound; damaged
            // is printed only on failure.
            TWritten written{"", {30, 40}, {8, 8}, filters, false, format, H5F_LIBVER_LATEST};
            WriteDataset(path, written);
            uint64_t damaged = 99;
            EXPECT_EQ(static_cast<int>(CheckChunkSizes(path, "data", damaged)), static_cast<int>(TChunkCheck::Sound))
                << "format " << format << ", chunk " << damaged;
        }
    }
}

// The bytes of a file, and where its chunk index nodes lie: "TREE" nodes of type 1.
struct TNodes {
    // The whole file as bytes; leaves holds the offsets of level-0 nodes, and root holds the
    // offset of the last node found above level 0.
    std::string bytes;
    std::vector<size_t> leaves;
    size_t root = 0;
};

// After the four signature bytes come the node type and the level; type 1 marks a node of the
// chunk index, and a level of 0 marks a leaf.
TNodes FindNodes(const std::string& path) {
    TNodes nodes;
    nodes.bytes = ReadFileBytes(path);
    for (size_t at = nodes.bytes.find("TREE"); at != std::string::npos; at = nodes.bytes.find("TREE", at + 1)) {
        if (nodes.bytes[at + 4] != 1) continue;
        if (nodes.bytes[at + 5] == 0) nodes.leaves.push_back(at);
        else nodes.root = at;
    }
    return nodes;
}

// For rank 2: a node's 24-byte header, then keys of 32 bytes (size, mask, three offsets) each
// followed by a child address of 8.
size_t Key(size_t node, size_t index) { return node + 24 + index * 40; }
// The child address sits right after its 32-byte key, which is why each entry is 40 bytes apart.
size_t Child(size_t node, size_t index) { return Key(node, index) + 32; }
// Put64 and Get64 are little-endian, the byte order of these fields in the file.
void Put64(std::string& bytes, size_t at, uint64_t value) {
    for (int byte = 0; byte < 8; ++byte) bytes[at + byte] = static_cast<char>(value >> (8 * byte));
}
uint64_t Get64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (int byte = 0; byte < 8; ++byte) value |= uint64_t{static_cast<unsigned char>(bytes[at + byte])} << (8 * byte);
    return value;
}

TEST(ChunkIndex, HostileIndexesRefusedWithTheirCause) {
    TempDir dir;
    const std::string original = dir.File("original.nc");
    // 100 chunks: two leaves under a root of level 1.
    TWritten how{"", {40, 40}, {4, 4}, nullptr};
    WriteDataset(original, how);
    const TNodes nodes = FindNodes(original);
    // Every patch below relies on this shape: a root over exactly two leaves.
    ASSERT_EQ(nodes.leaves.size(), 2u);
    ASSERT_NE(nodes.root, 0u);
    // Patches aimed at a leaf all go to the first leaf.
    const size_t leaf = nodes.leaves[0];

    struct THostile {
        const char* name;
        std::function<void(std::string&)> patch;
        TIndexFault fault;
    };
    // Each case patches its own copy of the unpatched bytes, so no case sees another case's
    // damage.
    const THostile cases[] = {
        {"the root's second child is the root itself (a cycle)",
         [&](std::string& b) { Put64(b, Child(nodes.root, 1), nodes.root); }, TIndexFault::Cycle},
        {"both the root's children are one node",
         [&](std::string& b) { Put64(b, Child(nodes.root, 1), Get64(b, Child(nodes.root, 0))); }, TIndexFault::Cycle},
        {"a child outside the file", [&](std::string& b) { Put64(b, Child(nodes.root, 1), b.size() + 4096); },
         TIndexFault::Address},
        {"a chunk outside the file", [&](std::string& b) { Put64(b, Child(leaf, 3), b.size() - 10); },
         TIndexFault::Address},
        {"a leaf of the root's level", [&](std::string& b) { b[leaf + 5] = 1; }, TIndexFault::Level},
        {"a node of another type", [&](std::string& b) { b[leaf + 4] = 0; }, TIndexFault::NodeType},
        {"a node without its signature", [&](std::string& b) { b[leaf] = 'F'; }, TIndexFault::Signature},
        {"more entries than a node holds", [&](std::string& b) { b[leaf + 6] = 65; }, TIndexFault::EntryCount},
        {"two keys swapped",
         [&](std::string& b) {
             // Key 1 and key 2 are swapped whole, with their child addresses, so every entry stays
             // valid and only their order breaks.
             const std::string first = b.substr(Key(leaf, 1), 40);
             b.replace(Key(leaf, 1), 40, b.substr(Key(leaf, 2), 40));
             b.replace(Key(leaf, 2), 40, first);
         },
         TIndexFault::KeyOrder},
        {"a chunk twice", [&](std::string& b) { b.replace(Key(leaf, 1) + 8, 24, b.substr(Key(leaf, 0) + 8, 24)); },
         TIndexFault::Duplicate},
        {"a chunk off the grid", [&](std::string& b) { Put64(b, Key(leaf, 1) + 16, Get64(b, Key(leaf, 1) + 16) + 1); },
         TIndexFault::OffGrid},
        {"a chunk outside the extent", [&](std::string& b) { Put64(b, Key(leaf, 1) + 8, 400); },
         TIndexFault::OutsideExtent},
    };
    // Each hostile file goes through both our walk of the index and the probe, and both must name
    // the same fault.
    for (const THostile& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        std::string bytes = nodes.bytes;
        hostile.patch(bytes);
        const std::string path = dir.File("OR_ABI-L1b-RadF-M3C13_hostile.nc");
        WriteFileBytes(path, bytes);
        const TIndexResult walked = WalkChunkIndexes(path);
        EXPECT_EQ(walked.read, TIndexRead::Refused);
        EXPECT_EQ(static_cast<int>(walked.fault), static_cast<int>(hostile.fault)) << walked.cause;
        // rfind with a start position of 0 matches only at the very beginning, so this checks that
        // the cause starts with the prefix.
        EXPECT_EQ(walked.cause.rfind("the chunk index of data is damaged: ", 0), 0u) << walked.cause;
        // The probe refuses it for that cause, before HDF5 reads the index.
        std::string why;
        EXPECT_EQ(static_cast<int>(ProbeNetCDF(path, TProbeLimits(), &why)), static_cast<int>(TProbeResult::Damaged));
        EXPECT_EQ(why, std::string("its chunk index is damaged: ") + IndexFaultText(hostile.fault));
    }
    // The unpatched file is sound, and reads as HDF5 lists it.
    EXPECT_EQ(WalkChunkIndexes(original).read, TIndexRead::NotHandled) << "nothing refused";
    // at(0) throws instead of reading past the end if the visit returned nothing.
    EXPECT_EQ(CompareWithLibrary(original).at(0).read, TIndexRead::Read);
}

// Object headers of the 1.8 format carry checksums: a changed byte is refused.
TEST(ChunkIndex, ObjectHeaderChecksum) {
    TempDir dir;
    const std::string path = dir.File("v18.h5");
    TWritten how{"", {20, 20}, {4, 4}, [](hid_t c) { H5Pset_deflate(c, 1); }, false, H5F_LIBVER_V18, H5F_LIBVER_V18};
    WriteDataset(path, how);
    std::string bytes = ReadFileBytes(path);
    // The dataset's header is the last OHDR that holds a layout message; change a byte of its
    // messages, not of its prefix.
    size_t header = std::string::npos;
    // Each OHDR found replaces the last, so header ends as the last one in the file.
    for (size_t at = bytes.find("OHDR"); at != std::string::npos; at = bytes.find("OHDR", at + 1)) header = at;
    ASSERT_NE(header, std::string::npos);
    TReadAtFile file;
    ASSERT_TRUE(file.Open(path));
    TChunkTable table;
    ASSERT_EQ(ReadChunkIndex(TFileBytes(file), header, table).read, TIndexRead::Read);
    // A single bit is flipped; the comparison that follows needs only the header's checksum to
    // catch it.
    bytes[header + 20] ^= 1;
    // The changed bytes are read from memory, so the file on disk stays as written.
    const TMemoryBytes changed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const TIndexResult result = ReadChunkIndex(changed, header, table);
    EXPECT_EQ(result.read, TIndexRead::Refused);
    EXPECT_EQ(static_cast<int>(result.fault), static_cast<int>(TIndexFault::Checksum)) << result.cause;
}

// A valid file of 27,889 chunks: HDF5's look-up of each chunk from the index's root took longer
// than the probe may; one walk of the index does not.
TEST(ChunkIndex, ProbeTakesAFileOfManyChunks) {
    TempDir dir;
    const std::string path = dir.File("OR_ABI-L1b-RadF-M3C13_many.nc");
    // 1670 rows and columns in 10 by 10 chunks make 167 × 167 = 27,889 chunks.
    fixture::NcFile description = fixture::GoesFile(1670, 1670);
    description.Variable("Rad").chunkSizes = {10, 10};
    description.Write(path);
    std::string why;
    EXPECT_EQ(static_cast<int>(ProbeNetCDF(path, TProbeLimits(), &why)), static_cast<int>(TProbeResult::Opened))
        << why;
    TReadAtFile bytes;
    ASSERT_TRUE(bytes.Open(path));
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dataset = H5Dopen2(file, "Rad", H5P_DEFAULT);
    TChunkTable table;
    ASSERT_EQ(ReadChunkTable(TFileBytes(bytes), dataset, table, true).read, TIndexRead::Read);
    ASSERT_EQ(table.chunks.size(), 27889u);
    // A sample of the chunks as HDF5 finds each by where it lies.
    for (uint64_t index = 0; index < table.chunks.size(); index += 997) {
        const hsize_t origin[2] = {table.Origin(index, 0), table.Origin(index, 1)};
        unsigned mask = 0;
        haddr_t address = 0;
        hsize_t size = 0;
        // The look-up goes by coordinates, so HDF5 finds each chunk on its own, not by the rank
        // our table gives it.
        ASSERT_GE(H5Dget_chunk_info_by_coord(dataset, origin, &mask, &address, &size), 0);
        EXPECT_EQ(table.chunks[index].address, address);
        EXPECT_EQ(table.chunks[index].size, size);
    }
    H5Dclose(dataset);
    H5Fclose(file);
}

}  // namespace
