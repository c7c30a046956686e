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
#include "platform/errors.h"
#include "platform/rowsplit.h"
#include "road/Conversion.h"

namespace {

// Strips in flight: the one being encoded and those made ahead of it.
constexpr uint64_t kSlots = 3;
// Grey strips beyond this much memory in all (chunks a whole picture tall) go the whole road.
constexpr uint64_t kLargestSlotMemory = uint64_t{256} << 20;

// The k-th of 0 .. count - 1 taken from the middle outwards: middle, one before, one after, ...
uint64_t MiddleOut(uint64_t k, uint64_t count) {
    const uint64_t middle = count / 2;
    return k % 2 == 0 ? middle + k / 2 : middle - (k + 1) / 2;
}

// The brightest counted sample of the whole variable, from every chunk inflated on up to two
// threads. The search ends as soon as BrightestCountableSample turns up, since nothing can beat it.
// The brightest cloud of a full disk lies well inside the Earth far more often than at the limb or
// in space, so the chunks are taken from the middle of the picture outwards, where the search can
// end early. False when a chunk cannot be read.
bool FindBrightest(const TDeflateChunks& chunks, uint16_t& brightest) {
    const uint64_t count = chunks.ChunkRows() * chunks.ChunkColumns();
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<uint16_t> found{0};
    auto work = [&] {
        try {
            TChunkInflater inflater(chunks);
            uint16_t mine = 0;
            for (uint64_t index = next++; index < count && !failed && found < BrightestCountableSample;
                 index = next++) {
                const uint64_t row = MiddleOut(index / chunks.ChunkColumns(), chunks.ChunkRows());
                const uint64_t column = MiddleOut(index % chunks.ChunkColumns(), chunks.ChunkColumns());
                if (!inflater.Inflate(row, column)) {
                    failed = true;
                    break;
                }
                const auto* samples = reinterpret_cast<const uint16_t*>(inflater.Samples());
                if (inflater.Columns() == chunks.ChunkWidth()) {
                    mine = std::max(mine, BrightestCountedSample(samples, inflater.Rows() * inflater.Columns()));
                } else {
                    for (uint64_t line = 0; line < inflater.Rows(); ++line)
                        mine = std::max(mine, BrightestCountedSample(samples + line * chunks.ChunkWidth(),
                                                                     inflater.Columns()));
                }
                uint16_t known = found;
                while (mine > known && !found.compare_exchange_weak(known, mine)) {
                }
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    RunOnTwoThreads(work, count > 1 && chunks.ManyThreadsMayRead());
    brightest = found;
    return !failed;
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
    if (chunks.ChunkHeight() * chunks.Width() > kLargestSlotMemory / kSlots) return false;

    const uint8_t band = netcdf.BandIndex();
    uint16_t brightest = 0;
    if (TakesStretch(band, greyTable) && !FindBrightest(chunks, brightest)) return false;
    TDisplayTable table;
    const TDisplayWay found = BuildDisplayTableForMaximum(band, brightest, greyTable, table);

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
