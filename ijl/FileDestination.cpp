/*
 * Places libjpeg's output in a ring of kBuffers buffers. handed_ counts the buffers the encoder
 * has filled and written_ the buffers that reached the file, both under mutex_. The encoder fills
 * slot handed_ % kBuffers; Full hands it over and waits while kBuffers are still unwritten. The
 * writer thread takes slot written_ % kBuffers, and Finish waits until both counts agree, then
 * flushes. A failed write is recorded in error_ and failed_, and every later write is skipped.
 */
#include "ijl/FileDestination.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <jerror.h>

#include "system/FileSystem.h"

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// After a hand-over at most kBuffers - 1 buffers remain unwritten, so the slot Filling returns is
// never one still being written: with handed_ 5 and written_ 2, slots 2, 3 and 0 wait and slot 1
// is filled.
constexpr std::size_t kBuffers = 4;

}  // namespace

TFileDestination::TFileDestination(std::FILE* file)
    : file_(file), sizes_(kBuffers, 0) {
    for (std::size_t i = 0; i < kBuffers; ++i) buffers_.emplace_back(new JOCTET[kBufferBytes]);
    manager_.base.init_destination = Start;
    manager_.base.empty_output_buffer = Full;
    manager_.base.term_destination = Finish;
    manager_.owner = this;
    try {
        // If the thread cannot start, writer_ stays unjoinable, and HandOver checks for exactly
        // that.
        writer_ = std::thread([this] { WriteBuffers(); });
    } catch (const std::system_error&) {
        // HandOver writes each buffer itself.
    }
}

TFileDestination::~TFileDestination() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopped_ is set under the lock so that the writer's wait sees it; the writer then
        // returns without writing the buffers still pending.
        stopped_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void TFileDestination::Attach(jpeg_compress_struct& info) { info.dest = &manager_.base; }

void TFileDestination::Start(j_compress_ptr info) {
    TFileDestination& self = *reinterpret_cast<TManager*>(info->dest)->owner;
    info->dest->next_output_byte = self.Filling();
    info->dest->free_in_buffer = kBufferBytes;
}

boolean TFileDestination::Full(j_compress_ptr info) {
    TFileDestination& self = *reinterpret_cast<TManager*>(info->dest)->owner;
    self.HandOver(kBufferBytes);
    info->dest->next_output_byte = self.Filling();
    info->dest->free_in_buffer = kBufferBytes;
    return TRUE;
}

void TFileDestination::Finish(j_compress_ptr info) {
    TFileDestination& self = *reinterpret_cast<TManager*>(info->dest)->owner;
    // Only the part used so far: the buffer's size minus what libjpeg left free.
    self.HandOver(kBufferBytes - info->dest->free_in_buffer);
    {
        std::unique_lock<std::mutex> lock(self.mutex_);
        // Without a thread, HandOver increments both counts together, so this returns at once.
        self.changed_.wait(lock, [&] { return self.written_ == self.handed_; });
    }
    if (!self.failed_ && (std::fflush(self.file_) != 0 || std::ferror(self.file_))) {
        self.error_ = errno;
        self.failed_ = true;
    }
    if (self.failed_) self.Stop(info);
}

void TFileDestination::Stop(j_compress_ptr info) const {
    // A short write can leave errno at 0; EIO then gives the error a reason.
    errno = error_ != 0 ? error_ : EIO;
    ERREXIT(info, JERR_FILE_WRITE);
    std::abort();  // ERREXIT does not come back
}

void TFileDestination::HandOver(std::size_t bytes) {
    const std::size_t slot = handed_ % kBuffers;
    sizes_[slot] = bytes;
    if (!writer_.joinable()) {
        Write(buffers_[slot].get(), bytes);
        ++handed_;
        ++written_;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++handed_;
    changed_.notify_all();
    // Notifies the writer first, then blocks only while every buffer is still unwritten.
    changed_.wait(lock, [&] { return handed_ - written_ < kBuffers; });
}

void TFileDestination::WriteBuffers() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopped_ || written_ < handed_; });
        if (stopped_) return;
        const std::size_t slot = written_ % kBuffers;
        // The lock is released during the write so the encoder can keep filling: this slot and its
        // size are not touched again until written_ passes it.
        lock.unlock();
        Write(buffers_[slot].get(), sizes_[slot]);
        lock.lock();
        ++written_;
        changed_.notify_all();
    }
}

void TFileDestination::Write(const JOCTET* bytes, std::size_t count) {
    // An empty buffer, such as Finish's when output ends exactly at a buffer's end, writes
    // nothing.
    if (failed_ || count == 0) return;
    // Cleared so that error_ holds fwrite's own errno, or 0 when it set none.
    errno = 0;
    if (std::fwrite(bytes, 1, count, file_) != count) {
        error_ = errno;
        failed_ = true;
        return;
    }
    // The file is synced to disk once complete; starting the disk writes every 32 MB lets them run
    // during the encoding instead of all at the end. Only a hint: the sync at the end is what counts.
    constexpr uint64_t Stretch = uint64_t{32} << 20;
    bytesWritten_ += count;
    // fflush first, so that stdio's pending bytes are in the file before the write-back of that
    // range starts. After 32 buffers of 1 MB, the first 32 MB are started.
    if (bytesWritten_ - bytesStarted_ >= Stretch && std::fflush(file_) == 0) {
        StartWriteBack(file_, bytesStarted_, bytesWritten_ - bytesStarted_);
        bytesStarted_ = bytesWritten_;
    }
}
