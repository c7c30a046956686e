#include "platform/ijl/EntropyThread.h"

#include <cstring>
#include <system_error>

#include <jerror.h>
// The coder's entry points, which libjpeg-turbo declares for its own modules.
#include <jpegint.h>

#include "platform/ijl/FileDestination.h"

namespace {

// A batch of 512 MCUs of six blocks is 384 KB: large enough that handing over costs little, small
// enough to be coded while it is still in the caches.
constexpr uint32_t kMcusPerBatch = 512;
constexpr std::size_t kBatches = 4;

}  // namespace

TEntropyThread::~TEntropyThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    if (coder_.joinable()) coder_.join();
}

void TEntropyThread::Attach(jpeg_compress_struct& info, const TFileDestination& destination) {
    if (info.optimize_coding || info.progressive_mode || info.arith_code) return;
    destination_ = &destination;
    blocksPerMcu_ = info.blocks_in_MCU;
    batches_.resize(kBatches);
    for (TBatch& batch : batches_)
        batch.coefficients.resize(static_cast<std::size_t>(kMcusPerBatch) * blocksPerMcu_ * DCTSIZE2);
    encode_ = info.entropy->encode_mcu;
    finish_ = info.entropy->finish_pass;
    info.client_data = this;
    info.entropy->encode_mcu = TakeMcu;
    info.entropy->finish_pass = FinishPass;
    try {
        coder_ = std::thread([this, compressor = &info] { CodeBatches(compressor); });
    } catch (const std::system_error&) {
        // HandOver codes each batch itself.
    }
}

TEntropyThread& TEntropyThread::Of(j_compress_ptr info) { return *static_cast<TEntropyThread*>(info->client_data); }

boolean TEntropyThread::TakeMcu(j_compress_ptr info, JBLOCKROW* blocks) {
    TEntropyThread& self = Of(info);
    TBatch& batch = self.batches_[self.handed_ % kBatches];
    JBLOCK* target = batch.Blocks() + static_cast<std::size_t>(self.filling_) * self.blocksPerMcu_;
    // The coefficient controller gives each block by its own pointer.
    for (int block = 0; block < self.blocksPerMcu_; ++block) std::memcpy(target + block, blocks[block], sizeof(JBLOCK));
    if (++self.filling_ == kMcusPerBatch) self.HandOver(info);
    return TRUE;
}

void TEntropyThread::FinishPass(j_compress_ptr info) {
    TEntropyThread& self = Of(info);
    if (self.filling_ > 0) self.HandOver(info);
    if (self.coder_.joinable()) {
        std::unique_lock<std::mutex> lock(self.mutex_);
        self.changed_.wait(lock, [&] { return self.coded_ == self.handed_; });
    }
    self.CheckOutput(info);
    // The last bits go out here, on this thread, after every MCU before them.
    self.finish_(info);
}

void TEntropyThread::HandOver(j_compress_ptr info) {
    TBatch& batch = batches_[handed_ % kBatches];
    batch.mcus = filling_;
    filling_ = 0;
    if (!coder_.joinable()) {
        Code(info, batch);
        ++handed_;
        ++coded_;
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        ++handed_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return handed_ - coded_ < kBatches; });
    }
    CheckOutput(info);
}

void TEntropyThread::Code(j_compress_ptr info, const TBatch& batch) {
    JBLOCKROW blocks[C_MAX_BLOCKS_IN_MCU];
    const JBLOCK* mcu = batch.Blocks();
    for (uint32_t at = 0; at < batch.mcus; ++at, mcu += blocksPerMcu_) {
        for (int block = 0; block < blocksPerMcu_; ++block) blocks[block] = const_cast<JBLOCKROW>(mcu + block);
        // The destination never suspends, and quantised 8-bit samples are always codable, so the
        // coder neither returns false nor stops libjpeg here.
        encode_(info, blocks);
    }
}

void TEntropyThread::CodeBatches(j_compress_ptr info) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopped_ || coded_ < handed_; });
        if (stopped_) return;
        const TBatch& batch = batches_[coded_ % kBatches];
        lock.unlock();
        Code(info, batch);
        lock.lock();
        ++coded_;
        changed_.notify_all();
    }
}

void TEntropyThread::CheckOutput(j_compress_ptr info) const {
    if (destination_->Failed()) destination_->Stop(info);
}
