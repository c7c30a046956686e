#include "road/StripConversion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "netcdf/DeflateChunkReader.h"
#include "platform/Errors.h"
#include "road/Conversion.h"
#include "system/ThreadCount.h"

namespace {

// Grey strips beyond this much memory in all (chunks a whole picture tall) go the whole road.
constexpr uint64_t kLargestSlotMemory = uint64_t{256} << 20;

// The stretch needs the brightest counted sample of the whole picture before the first grey level,
// so the samples are decoded into memory first, on the conversion's threads, and each chunk is
// searched while it is still in the caches. False, with nothing written, when a chunk cannot be read
// or the samples cannot be held.
bool ReadWithBrightest(const TDeflateChunks& chunks, TSampleBuffer& samples, uint16_t& brightest) {
    try {
        samples = ReserveSamples(static_cast<int>(chunks.Width()), static_cast<int>(chunks.Height()));
    } catch (const EOutOfMemory&) {
        return false;
    }
    std::atomic<uint16_t> found{0};
    const bool read = ReadDeflateChunks(chunks, samples.get(), [&](const int16_t* chunk, uint64_t rows,
                                                                    uint64_t columns, uint64_t stride) {
        const auto* counts = reinterpret_cast<const uint16_t*>(chunk);
        uint16_t mine = 0;
        if (columns == stride) {
            mine = BrightestCountedSample(counts, static_cast<int64_t>(rows * columns));
        } else {
            for (uint64_t line = 0; line < rows; ++line)
                mine = std::max(mine, BrightestCountedSample(counts + line * stride, static_cast<int64_t>(columns)));
        }
        uint16_t known = found;
        while (mine > known && !found.compare_exchange_weak(known, mine)) {
        }
    });
    brightest = found;
    return read;
}

// The stretch way: the grey rows are made from the samples in memory as the encoder asks for them,
// by every one of its threads.
void SaveStretchedJpeg(const int16_t* samples, int width, int height, const TDisplayTable& table,
                       const std::string& outputName, const std::string& inputName, const TGreyRowPainter& paint) {
    const auto* counts = reinterpret_cast<const uint16_t*>(samples);
    SaveMadeGreyRowsJpeg(width, height,
                         [&](uint32_t row, uint8_t* room) {
                             SamplesToGrey(counts + static_cast<int64_t>(row) * width, width, table, room);
                             if (paint) paint(row, room);
                             return room;
                         },
                         outputName, inputName);
}

// Grey strips, one chunk row tall, made chunk by chunk in order while the encoder's threads ask for
// rows, each row once (the picture's last perhaps again), in any order. Helper threads make chunks
// ahead; a thread that asks for a row of a strip not made yet makes the chunks left in it
// meanwhile, so every thread stays busy. Where the HDF5 library is not thread-safe there are no
// helpers and one chunk is made at a time. Strip k is made in slot k % slots once every row of the strip that
// had the slot before has been handed over; each row is copied into the asker's room, so that a
// strip all of whose rows are handed over is never read again.
class TStripPipeline {
public:
    TStripPipeline(const TDeflateChunks& chunks, const TDisplayTable& table, int threads)
        : chunks_(chunks), table_(table), width_(chunks.Width()), height_(chunks.Height()),
          stripRows_(chunks.ChunkHeight()), columns_(chunks.ChunkColumns()),
          chunkCount_(chunks.ChunkRows() * chunks.ChunkColumns()), manyMayRead_(chunks.ManyThreadsMayRead()),
          slots_(SlotsFor(threads)) {
        for (Slot& slot : slots_) {
            slot.greys.resize(stripRows_ * width_);
            slot.given.resize(stripRows_);
        }
        if (manyMayRead_ && chunkCount_ > 1) {
            const uint64_t helpers = std::min<uint64_t>(static_cast<uint64_t>(threads - 1), chunkCount_ - 1);
            try {
                for (uint64_t helper = 0; helper < helpers; ++helper) makers_.emplace_back([this] { MakeAhead(); });
            } catch (const std::system_error&) {
                // The threads that ask for rows make chunks beside those that started.
            }
        }
    }

    ~TStripPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (std::thread& maker : makers_) maker.join();
    }

    TStripPipeline(const TStripPipeline&) = delete;
    TStripPipeline& operator=(const TStripPipeline&) = delete;

    // The slots for `threads` threads: one strip for each and more in the making.
    static uint64_t SlotsFor(int threads) { return std::max<uint64_t>(3, static_cast<uint64_t>(threads) + 2); }

    // Picture row `row` copied into `room` (a row of the picture's width), or null once a chunk
    // could not be made. Any thread may ask, each with a room of its own.
    const uint8_t* Row(uint32_t row, uint8_t* room) {
        try {
            return CopyRow(row, room);
        } catch (...) {
            // Nothing may unwind into the encoder's threads.
            std::lock_guard<std::mutex> lock(mutex_);
            return Stop();
        }
    }

    bool Failed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    const uint8_t* CopyRow(uint32_t row, uint8_t* room) {
        const uint64_t strip = row / stripRows_;
        const uint64_t line = row - strip * stripRows_;
        std::unique_lock<std::mutex> lock(mutex_);
        Slot& slot = slots_[strip % slots_.size()];
        for (;;) {
            if (failed_ || room == nullptr || row >= height_) return Stop();
            if (slot.strip == strip && slot.made == columns_) break;
            // Its strip was let go and its slot taken by a later one: a row asked for twice.
            if (slot.strip != NoStrip && slot.strip > strip) return Stop();
            uint64_t chunk = 0;
            // A library that is not thread-safe reads one chunk at a time, whichever thread asks.
            if ((manyMayRead_ || making_ == 0) && Claim(strip + 1, chunk)) {
                std::unique_ptr<TChunkInflater> inflater = Borrow();
                const bool made = Make(lock, chunk, *inflater);
                spare_.push_back(std::move(inflater));
                if (!made) return nullptr;
            } else {
                changed_.wait(lock);
            }
        }
        const uint8_t* greys = slot.greys.data() + line * width_;
        if (slot.given[line]) {
            // Handed over before: the strip may be let go, so it is copied while no one can take it.
            std::memcpy(room, greys, width_);
            return room;
        }
        // The strip cannot be let go before this row is handed over.
        lock.unlock();
        std::memcpy(room, greys, width_);
        lock.lock();
        slot.given[line] = 1;
        if (++slot.handed == RowsOf(strip)) {
            slot.free = true;
            changed_.notify_all();
        }
        return room;
    }

    static constexpr uint64_t NoStrip = UINT64_MAX;

    struct Slot {
        std::vector<uint8_t> greys;
        std::vector<uint8_t> given;  // of each row, whether it has been handed over
        uint64_t strip = NoStrip;    // the strip the slot holds or is being made
        uint64_t made = 0;           // how many of its chunks are made
        uint64_t handed = 0;         // how many of its rows have been handed over
        bool free = true;            // every row of the strip it held is handed over
    };

    uint64_t RowsOf(uint64_t strip) const { return std::min(stripRows_, height_ - strip * stripRows_); }

    const uint8_t* Stop() {
        failed_ = true;
        changed_.notify_all();
        return nullptr;
    }

    // The next chunk to make, if it lies in a strip below `limit` whose slot is ready for it; marks
    // the slot for a new strip. Called with the lock held.
    bool Claim(uint64_t limit, uint64_t& chunk) {
        if (next_ >= chunkCount_ || next_ / columns_ >= limit) return false;
        const uint64_t strip = next_ / columns_;
        Slot& slot = slots_[strip % slots_.size()];
        if (next_ % columns_ == 0) {
            if (!slot.free) return false;
            slot.strip = strip;
            slot.made = 0;
            slot.handed = 0;
            slot.free = false;
            std::fill(slot.given.begin(), slot.given.end(), uint8_t{0});
        }
        chunk = next_++;
        return true;
    }

    // Makes a claimed chunk without the lock and counts it made; false when it could not be.
    bool Make(std::unique_lock<std::mutex>& lock, uint64_t chunk, TChunkInflater& inflater) {
        ++making_;
        lock.unlock();
        bool made = false;
        try {
            made = MakeChunk(chunk, inflater);
        } catch (...) {
            lock.lock();
            --making_;
            throw;
        }
        lock.lock();
        --making_;
        if (made)
            ++slots_[chunk / columns_ % slots_.size()].made;
        else
            failed_ = true;
        changed_.notify_all();
        return made;
    }

    // An inflater for an asking thread, from those asking threads have given back. Called with the
    // lock held.
    std::unique_ptr<TChunkInflater> Borrow() {
        if (spare_.empty()) return std::make_unique<TChunkInflater>(chunks_);
        std::unique_ptr<TChunkInflater> inflater = std::move(spare_.back());
        spare_.pop_back();
        return inflater;
    }

    void MakeAhead() {
        try {
            TChunkInflater inflater(chunks_);
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                uint64_t chunk = 0;
                bool claimed = false;
                changed_.wait(lock, [&] {
                    if (stopped_ || failed_ || next_ >= chunkCount_) return true;
                    claimed = Claim(NoStrip, chunk);
                    return claimed;
                });
                if (!claimed || !Make(lock, chunk, inflater)) return;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            changed_.notify_all();
        }
    }

    // Inflates one chunk and writes its grey levels into its strip's slot.
    bool MakeChunk(uint64_t chunk, TChunkInflater& inflater) {
        const uint64_t strip = chunk / columns_;
        const uint64_t column = chunk % columns_;
        if (!inflater.Inflate(strip, column)) return false;
        const auto* samples = reinterpret_cast<const uint16_t*>(inflater.Samples());
        uint8_t* greys = slots_[strip % slots_.size()].greys.data() + column * chunks_.ChunkWidth();
        for (uint64_t line = 0; line < inflater.Rows(); ++line)
            SamplesToGrey(samples + line * chunks_.ChunkWidth(), static_cast<int64_t>(inflater.Columns()), table_,
                          greys + line * width_);
        return true;
    }

    const TDeflateChunks& chunks_;
    const TDisplayTable& table_;
    const uint64_t width_;
    const uint64_t height_;
    const uint64_t stripRows_;
    const uint64_t columns_;
    const uint64_t chunkCount_;
    const bool manyMayRead_;  // the HDF5 library is thread-safe
    std::vector<Slot> slots_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<TChunkInflater>> spare_;
    uint64_t next_ = 0;    // the next chunk to make, counted row by row
    uint64_t making_ = 0;  // chunks being made
    bool stopped_ = false;
    bool failed_ = false;
    std::vector<std::thread> makers_;
};

}  // namespace

bool ConvertInStrips(TNetCDF& netcdf, const uint8_t* greyTable, const std::string& outputName,
                     const std::string& inputName, TDisplayWay& way, const TGreyRowPainter& paint) {
    TDeflateChunks chunks;
    if (!netcdf.OpenDeflateChunks(chunks)) return false;
    if (chunks.Height() != static_cast<uint64_t>(netcdf.Height()) ||
        chunks.Width() != static_cast<uint64_t>(netcdf.Width()))
        return false;

    const uint8_t band = netcdf.BandIndex();
    TDisplayTable table;
    if (TakesStretch(band, greyTable)) {
        TSampleBuffer samples;
        uint16_t brightest = 0;
        if (!ReadWithBrightest(chunks, samples, brightest)) return false;
        const TDisplayWay found = BuildDisplayTableForMaximum(band, brightest, greyTable, table);
        SaveStretchedJpeg(samples.get(), netcdf.Width(), netcdf.Height(), table, outputName, inputName, paint);
        way = found;
        return true;
    }
    const int threads = ThreadCount();
    if (chunks.ChunkHeight() * chunks.Width() > kLargestSlotMemory / TStripPipeline::SlotsFor(threads)) return false;
    const TDisplayWay found = BuildDisplayTableForMaximum(band, 0, greyTable, table);

    std::unique_ptr<TStripPipeline> strips;
    try {
        strips = std::make_unique<TStripPipeline>(chunks, table, threads);
    } catch (const std::bad_alloc&) {
        return false;
    }
    TStripPipeline& pipeline = *strips;
    try {
        SaveMadeGreyRowsJpeg(netcdf.Width(), netcdf.Height(),
                             [&](uint32_t row, uint8_t* room) {
                                 const uint8_t* greys = pipeline.Row(row, room);
                                 if (!paint || greys == nullptr) return greys;
                                 if (greys != room) std::memcpy(room, greys, static_cast<std::size_t>(netcdf.Width()));
                                 paint(row, room);
                                 return static_cast<const uint8_t*>(room);
                             },
                             outputName, inputName);
    } catch (const EWriteError&) {
        if (pipeline.Failed()) return false;
        throw;
    }
    way = found;
    return true;
}
