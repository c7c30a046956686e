#include "tests/support/HostileFiles.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <hdf5.h>
#include <hdf5_hl.h>
#include <libdeflate.h>

namespace hostile {

namespace {

constexpr hsize_t Rows = 16;
constexpr hsize_t Columns = 64;

void Check(bool succeeded, const std::string& what) {
    if (!succeeded) throw std::runtime_error("HDF5 could not " + what);
}

hid_t MakeScale(hid_t file, const char* name, hsize_t length) {
    const hid_t space = H5Screate_simple(1, &length, nullptr);
    const hid_t scale = H5Dcreate2(file, name, H5T_NATIVE_FLOAT, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Sclose(space);
    Check(scale >= 0 && H5DSset_scale(scale, name) >= 0, std::string("make the dimension scale ") + name);
    return scale;
}

// The file with its two dimension scales; `makeRad` makes Rad in it, or returns -1 when Rad is not a
// dataset of this file.
template <class MakeRad>
void WriteWithScales(const std::string& path, MakeRad makeRad) {
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    Check(file >= 0, "create " + path);
    const hid_t rows = MakeScale(file, "rows", Rows);
    const hid_t columns = MakeScale(file, "columns", Columns);
    const hid_t rad = makeRad(file);
    if (rad >= 0) {
        Check(H5DSattach_scale(rad, rows, 0) >= 0 && H5DSattach_scale(rad, columns, 1) >= 0, "attach the scales");
        H5Dclose(rad);
    }
    H5Dclose(rows);
    H5Dclose(columns);
    H5Fclose(file);
}

hid_t ImageSpace() {
    const hsize_t extent[2] = {Rows, Columns};
    return H5Screate_simple(2, extent, nullptr);
}

// A plain 8-bit Rad in `file`, every value 0x5A: the data another file points at.
hid_t MakePlainRad(hid_t file, const std::string& where) {
    const hid_t space = ImageSpace();
    const hid_t rad = H5Dcreate2(file, "Rad", H5T_NATIVE_UCHAR, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const std::vector<uint8_t> values(Rows * Columns, 0x5A);
    Check(rad >= 0 && H5Dwrite(rad, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0,
          "write Rad in " + where);
    H5Sclose(space);
    return rad;
}

}  // namespace

void WriteExternallyStoredRad(const std::string& path, const std::string& secret) {
    WriteWithScales(path, [&](hid_t file) {
        const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
        Check(H5Pset_external(creation, secret.c_str(), 0, Rows * Columns) >= 0, "store Rad in " + secret);
        const hid_t space = ImageSpace();
        const hid_t rad = H5Dcreate2(file, "Rad", H5T_NATIVE_UCHAR, space, H5P_DEFAULT, creation, H5P_DEFAULT);
        H5Sclose(space);
        H5Pclose(creation);
        Check(rad >= 0, "make Rad");
        return rad;
    });
}

void WriteVirtualRad(const std::string& path, const std::string& source) {
    // The source: an HDF5 file holding a plain 8-bit Rad of the same size.
    const hid_t file = H5Fcreate(source.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    Check(file >= 0, "create " + source);
    H5Dclose(MakePlainRad(file, source));
    H5Fclose(file);
    WriteWithScales(path, [&](hid_t file) {
        const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
        const hid_t space = ImageSpace();
        Check(H5Pset_virtual(creation, space, source.c_str(), "/Rad", space) >= 0, "map Rad onto " + source);
        const hid_t rad = H5Dcreate2(file, "Rad", H5T_NATIVE_UCHAR, space, H5P_DEFAULT, creation, H5P_DEFAULT);
        H5Sclose(space);
        H5Pclose(creation);
        Check(rad >= 0, "make the virtual Rad");
        return rad;
    });
}

void WriteExternallyLinkedRad(const std::string& path, const std::string& source) {
    // The source holds its own scales and a Rad that uses them, so that the library sees a whole
    // variable through the link.
    WriteWithScales(source, [&](hid_t file) { return MakePlainRad(file, source); });
    WriteWithScales(path, [&](hid_t file) {
        Check(H5Lcreate_external(source.c_str(), "/Rad", file, "Rad", H5P_DEFAULT, H5P_DEFAULT) >= 0,
              "link Rad to " + source);
        return hid_t{-1};
    });
}

void WriteSoftLinkedRad(const std::string& path, const std::string& secret, const std::string& source,
                        const TSoftLinkedRad& how) {
    if (how.virtualDataset) {
        const hid_t file = H5Fcreate(source.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        Check(file >= 0, "create " + source);
        H5Dclose(MakePlainRad(file, source));
        H5Fclose(file);
    }
    const hid_t creation = H5Pcreate(H5P_FILE_CREATE);
    if (how.userBlock) Check(H5Pset_userblock(creation, 512) >= 0, "ask for a user block");
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation, H5P_DEFAULT);
    H5Pclose(creation);
    Check(file >= 0, "create " + path);
    const hid_t rows = MakeScale(file, "rows", Rows);
    const hid_t columns = MakeScale(file, "columns", Columns);
    const std::string target = how.nested ? "/store/inner/values" : "/values";
    if (how.nested) {
        const hid_t links = H5Pcreate(H5P_LINK_CREATE);
        H5Pset_create_intermediate_group(links, 1);
        const hid_t group = H5Gcreate2(file, "/store/inner", links, H5P_DEFAULT, H5P_DEFAULT);
        H5Pclose(links);
        Check(group >= 0, "make the nested group");
        H5Gclose(group);
    }
    const hid_t storage = H5Pcreate(H5P_DATASET_CREATE);
    const hid_t space = ImageSpace();
    if (how.virtualDataset)
        Check(H5Pset_virtual(storage, space, source.c_str(), "/Rad", space) >= 0, "map the values onto " + source);
    else
        Check(H5Pset_external(storage, secret.c_str(), 0, Rows * Columns) >= 0, "store the values in " + secret);
    const hid_t values =
        H5Dcreate2(file, target.c_str(), H5T_NATIVE_UCHAR, space, H5P_DEFAULT, storage, H5P_DEFAULT);
    H5Sclose(space);
    H5Pclose(storage);
    Check(values >= 0, "make " + target);
    Check(H5DSattach_scale(values, rows, 0) >= 0 && H5DSattach_scale(values, columns, 1) >= 0, "attach the scales");
    Check(H5Lcreate_soft(target.c_str(), file, "Rad", H5P_DEFAULT, H5P_DEFAULT) >= 0, "link Rad to " + target);
    H5Dclose(values);
    H5Dclose(rows);
    H5Dclose(columns);
    H5Fclose(file);
}

void AddVariableStoredOutside(const std::string& path, const std::string& name, const std::string& secret,
                              const std::string& source) {
    if (!source.empty()) {
        const hid_t file = H5Fcreate(source.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        Check(file >= 0, "create " + source);
        H5Dclose(MakePlainRad(file, source));
        H5Fclose(file);
    }
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    Check(file >= 0, "open " + path);
    const hid_t links = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(links, 1);
    const hid_t storage = H5Pcreate(H5P_DATASET_CREATE);
    hid_t dataset = -1;
    if (source.empty()) {
        Check(H5Pset_external(storage, secret.c_str(), 0, 4) >= 0, "store " + name + " in " + secret);
        const hid_t space = H5Screate(H5S_SCALAR);
        dataset = H5Dcreate2(file, name.c_str(), H5T_NATIVE_INT32, space, links, storage, H5P_DEFAULT);
        H5Sclose(space);
    } else {
        const hsize_t one = 1;
        const hid_t space = H5Screate_simple(1, &one, nullptr);
        const hid_t mapped = ImageSpace();
        const hsize_t start[2] = {0, 0}, count[2] = {1, 1};
        H5Sselect_hyperslab(mapped, H5S_SELECT_SET, start, nullptr, count, nullptr);
        Check(H5Pset_virtual(storage, space, source.c_str(), "/Rad", mapped) >= 0, "map " + name + " onto " + source);
        dataset = H5Dcreate2(file, name.c_str(), H5T_NATIVE_UCHAR, space, links, storage, H5P_DEFAULT);
        H5Sclose(mapped);
        H5Sclose(space);
    }
    H5Pclose(storage);
    H5Pclose(links);
    Check(dataset >= 0, "make " + name);
    H5Dclose(dataset);
    H5Fclose(file);
}

namespace {

hid_t OpenRad(hid_t file, const std::string& path) {
    const hid_t rad = file >= 0 ? H5Dopen2(file, "Rad", H5P_DEFAULT) : -1;
    Check(rad >= 0, "open Rad of " + path);
    return rad;
}

}  // namespace

unsigned RadFilterIndex(const std::string& path, int filter) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t rad = OpenRad(file, path);
    const hid_t creation = H5Dget_create_plist(rad);
    const int count = H5Pget_nfilters(creation);
    int found = -1;
    for (int index = 0; index < count && found < 0; ++index) {
        unsigned flags = 0, configuration = 0;
        std::size_t values = 0;
        if (H5Pget_filter2(creation, static_cast<unsigned>(index), &flags, &values, nullptr, 0, nullptr,
                           &configuration) == filter)
            found = index;
    }
    H5Pclose(creation);
    H5Dclose(rad);
    H5Fclose(file);
    Check(found >= 0, "find the filter in Rad's pipeline");
    return static_cast<unsigned>(found);
}

std::vector<unsigned char> FirstRadChunk(const std::string& path) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t rad = OpenRad(file, path);
    const hsize_t origin[2] = {0, 0};
    hsize_t size = 0;
    Check(H5Dget_chunk_storage_size(rad, origin, &size) >= 0 && size > 0, "find the first chunk");
    std::vector<unsigned char> bytes(size);
    uint32_t mask = 0;
    Check(H5Dread_chunk(rad, H5P_DEFAULT, origin, &mask, bytes.data()) >= 0, "read the first chunk");
    H5Dclose(rad);
    H5Fclose(file);
    return bytes;
}

void RewriteFirstRadChunk(const std::string& path, uint32_t filterMask, const std::vector<unsigned char>& bytes) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t rad = OpenRad(file, path);
    const hsize_t origin[2] = {0, 0};
    // HDF5 rewrites a chunk of unchanged size in place and keeps its old index entry, filter mask
    // and all: a chunk of another size first makes it write a new entry for the real one.
    const std::vector<unsigned char> other(bytes.size() + 1);
    Check(H5Dwrite_chunk(rad, H5P_DEFAULT, 0, origin, other.size(), other.data()) >= 0 &&
              H5Dwrite_chunk(rad, H5P_DEFAULT, filterMask, origin, bytes.size(), bytes.data()) >= 0,
          "write the first chunk");
    H5Dclose(rad);
    H5Fclose(file);
}

std::vector<unsigned char> Zlib(const std::vector<unsigned char>& values) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    std::vector<unsigned char> bytes(libdeflate_zlib_compress_bound(compressor, values.size()));
    bytes.resize(libdeflate_zlib_compress(compressor, values.data(), values.size(), bytes.data(), bytes.size()));
    libdeflate_free_compressor(compressor);
    Check(!bytes.empty(), "deflate the values");
    return bytes;
}

}  // namespace hostile
