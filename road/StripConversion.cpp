#include "road/StripConversion.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

namespace {

// Strips in flight: the one being encoded and those made ahead of it.
constexpr uint64_t kSlots = 3;
// Grey strips beyond this much memory in all (chunks a whole picture tall) go the whole road.
constexpr uint64_t kLargestSlotMemory = uint64_t{256} << 20;

// The stretch needs the brightest counted sample of the whole picture before the first grey level,
// so the samples are decoded into memory first, on two threads, and each chunk is searched while it
// is still in the caches. False, with nothing written, when a chunk cannot be read or the samples
// cannot be held.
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
// by both of its threads.
void SaveStretchedJpeg(const int16_t* samples, int width, int height, const TDisplayTable& table,
                       const std::string& outputName, const std::string& inputName) {
    const auto* counts = reinterpret_cast<const uint16_t*>(samples);
    SaveMadeGreyRowsJpeg(width, height,
                         [&](uint32_t row, uint8_t* room) {
                             SamplesToGrey(counts + static_cast<int64_t>(row) * width, width, table, room);
                             return room;
                         },
                         outputName, inputName);
}

// Grey strips, one chunk row tall, made chunk by chunk in order while the thread that owns the
// pipeline asks for the rows one at a time to encode them. A second thread makes chunks ahead;
// the owner, when it catches up, makes the chunks left in the strip it waits for, so the two stay
// busy on two cores. Strip k is made in slot k % kSlots once strip k - kSlots has been let go.
class TStripPipeline {
public:
    TStripPipeline(const TDeflateChunks& chunks, const TDisplayTable& table)
        : chunks_(chunks), table_(table), width_(chunks.Width()), stripRows_(chunks.ChunkHeight()),
          columns_(chunks.ChunkColumns()), chunkCount_(chunks.ChunkRows() * chunks.ChunkColumns()),
          ownInflater_(chunks) {
        for (Slot& slot : slots_) slot.greys.resize(stripRows_ * width_);
        if (chunks.ManyThreadsMayRead() && chunkCount_ > 1) {
            try {
                maker_ = std::thread([this] { MakeAhead(); });
            } catch (const std::system_error&) {
                // The owner makes every chunk.
            }
        }
    }

    ~TStripPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        if (maker_.joinable()) maker_.join();
    }

    TStripPipeline(const TStripPipeline&) = delete;
    TStripPipeline& operator=(const TStripPipeline&) = delete;

    // Picture row `row`, or null once a chunk could not be made. Rows are asked for in order.
    const uint8_t* Row(uint32_t row) {
        const uint64_t strip = row / stripRows_;
        if (strip != current_ && !Take(strip)) return nullptr;
        return slots_[strip % kSlots].greys.data() + (row - strip * stripRows_) * width_;
    }

    bool Failed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    static constexpr uint64_t NoStrip = UINT64_MAX;

    struct Slot {
        std::vector<uint8_t> greys;
        uint64_t strip = NoStrip;  // the strip the slot holds or is being made
        uint64_t made = 0;         // how many of its chunks are made
    };

    // The next chunk to make, if it lies in a strip below `limit`; marks its slot for a new strip.
    // Called with the lock held.
    bool Claim(uint64_t limit, uint64_t& chunk) {
        if (next_ >= chunkCount_ || next_ / columns_ >= limit) return false;
        chunk = next_++;
        if (chunk % columns_ == 0) {
            Slot& slot = slots_[chunk / columns_ % kSlots];
            slot.strip = chunk / columns_;
            slot.made = 0;
        }
        return true;
    }

    // Makes a claimed chunk without the lock and counts it made; false when it could not be.
    bool Make(std::unique_lock<std::mutex>& lock, uint64_t chunk, TChunkInflater& inflater) {
        lock.unlock();
        const bool made = MakeChunk(chunk, inflater);
        lock.lock();
        if (made)
            ++slots_[chunk / columns_ % kSlots].made;
        else
            failed_ = true;
        changed_.notify_all();
        return made;
    }

    // Lets the strip in hand go and makes or waits for `strip`.
    bool Take(uint64_t strip) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (current_ != NoStrip) released_ = current_ + 1;
        current_ = strip;
        changed_.notify_all();
        const Slot& slot = slots_[strip % kSlots];
        for (;;) {
            if (failed_) return false;
            if (slot.strip == strip && slot.made == columns_) return true;
            uint64_t chunk = 0;
            if (Claim(strip + 1, chunk)) {
                if (!Make(lock, chunk, ownInflater_)) return false;
            } else {
                changed_.wait(lock);
            }
        }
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
                    claimed = Claim(released_ + kSlots, chunk);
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
        uint8_t* greys = slots_[strip % kSlots].greys.data() + column * chunks_.ChunkWidth();
        for (uint64_t line = 0; line < inflater.Rows(); ++line)
            SamplesToGrey(samples + line * chunks_.ChunkWidth(), static_cast<int64_t>(inflater.Columns()), table_,
                          greys + line * width_);
        return true;
    }

    const TDeflateChunks& chunks_;
    const TDisplayTable& table_;
    const uint64_t width_;
    const uint64_t stripRows_;
    const uint64_t columns_;
    const uint64_t chunkCount_;
    TChunkInflater ownInflater_;
    Slot slots_[kSlots];

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t next_ = 0;           // the next chunk to make, counted row by row
    uint64_t released_ = 0;       // strips below this have been encoded
    uint64_t current_ = NoStrip;  // the strip being encoded
    bool stopped_ = false;
    bool failed_ = false;
    std::thread maker_;
};

}  // namespace

bool ConvertInStrips(TNetCDF& netcdf, const uint8_t* greyTable, const std::string& outputName,
                     const std::string& inputName, TDisplayWay& way) {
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
        SaveStretchedJpeg(samples.get(), netcdf.Width(), netcdf.Height(), table, outputName, inputName);
        way = found;
        return true;
    }
    if (chunks.ChunkHeight() * chunks.Width() > kLargestSlotMemory / kSlots) return false;
    const TDisplayWay found = BuildDisplayTableForMaximum(band, 0, greyTable, table);

    std::unique_ptr<TStripPipeline> strips;
    try {
        strips = std::make_unique<TStripPipeline>(chunks, table);
    } catch (const std::bad_alloc&) {
        return false;
    }
    TStripPipeline& pipeline = *strips;
    try {
        SaveGreyRowsJpeg(netcdf.Width(), netcdf.Height(), [&](uint32_t row) { return pipeline.Row(row); },
                         outputName, inputName);
    } catch (const EWriteError&) {
        if (pipeline.Failed()) return false;
        throw;
    }
    way = found;
    return true;
}
