#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Reads a whole two-dimensional variable of a netCDF-4 file straight from its HDF5 chunks, inflating
// each chunk with libdeflate instead of going through netCDF-C's and HDF5's own read path, which is
// several times slower on full-disk images. The chunks are inflated on the conversion's threads
// (ThreadCount.h) where the HDF5 library is built thread-safe; every one has ended before the call
// returns.
//
// Only the layout of the GOES radiance products is taken: 16-bit little-endian signed integers, rank 2
// with exactly `height` x `width` elements, chunked, deflate as the one filter, every chunk written,
// the variable a plain name of the file itself. For anything else it gives NotThisLayout and the
// caller reads through netCDF-C. A chunk of that layout that does not inflate to exactly one chunk
// is damaged: the library would read past it, so nothing else may read the variable either; the
// buffer then holds part of the image and `damagedChunk` the index of the chunk (row by row, from
// 0). On Read, `buffer` holds exactly what nc_get_var_short delivers: `height` rows of `width`
// values, row 0 first.
enum class TDirectRead { NotThisLayout, Read, Damaged };
TDirectRead ReadDeflateChunks(const std::string& path, const std::string& variable, int16_t* buffer,
                              uint64_t height, uint64_t width, uint64_t& damagedChunk);

// The same layout opened for reading one chunk at a time, for readers that never hold the whole
// image: the converter inflates a strip of chunks, turns it into grey rows and lets it go.
class TDeflateChunks {
public:
    TDeflateChunks();
    ~TDeflateChunks();
    TDeflateChunks(const TDeflateChunks&) = delete;
    TDeflateChunks& operator=(const TDeflateChunks&) = delete;

    // Takes exactly the layouts ReadDeflateChunks takes; false for anything else.
    bool Open(const std::string& path, const std::string& variable, uint64_t height, uint64_t width);

    uint64_t Height() const;
    uint64_t Width() const;
    // The size of one chunk, and how many chunks lie down and across the image.
    uint64_t ChunkHeight() const;
    uint64_t ChunkWidth() const;
    uint64_t ChunkRows() const;
    uint64_t ChunkColumns() const;
    // Whether several threads may inflate chunks at the same time: the HDF5 library is thread-safe.
    bool ManyThreadsMayRead() const;

    // What an open variable holds (the reader's own).
    struct TOpened;

private:
    friend class TChunkInflater;
    std::unique_ptr<TOpened> opened_;
};

// Sees each chunk as it is decoded, while it is still in the caches: `rows` rows of `columns`
// samples inside the image, `stride` samples apart. Calls come from every decoding thread at once.
using TChunkObserver = std::function<void(const int16_t* samples, uint64_t rows, uint64_t columns, uint64_t stride)>;

// ReadDeflateChunks for a variable opened already, showing every chunk to `observer` as well.
bool ReadDeflateChunks(const TDeflateChunks& chunks, int16_t* buffer, const TChunkObserver& observer);

// Reads and inflates chunks of an open TDeflateChunks; one thread at a time uses each, any thread.
class TChunkInflater {
public:
    explicit TChunkInflater(const TDeflateChunks& chunks);
    ~TChunkInflater();
    TChunkInflater(const TChunkInflater&) = delete;
    TChunkInflater& operator=(const TChunkInflater&) = delete;

    // Inflates the chunk at chunk row `row` and chunk column `column`; false on any failure.
    bool Inflate(uint64_t row, uint64_t column);
    // Inflate in its two halves, for a library that is not thread-safe: Fetch reads the chunk's
    // stored bytes through the library (one thread at a time over all inflaters), Unpack inflates
    // them with no library call (any thread, each inflater on one). Inflate is Fetch, then Unpack.
    bool Fetch(uint64_t row, uint64_t column);
    bool Unpack();
    // The last chunk inflated: rows ChunkWidth() samples apart, of which Rows() x Columns() lie
    // inside the image (edge chunks are stored at full size).
    const int16_t* Samples() const;
    uint64_t Rows() const;
    uint64_t Columns() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};
