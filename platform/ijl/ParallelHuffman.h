#pragma once

// libjpeg codes each MCU with Huffman codes straight after its DCT, on the same thread; on a large
// picture at quality 99 the coding is about three quarters of the encoding time. This takes it over
// and spreads it across two threads of its own, with the file byte for byte what libjpeg writes:
//
// - The quantised blocks of the MCUs are copied into batches as libjpeg's DCT hands them over.
// - Each batch is coded on its own by libjpeg's coder in a second compressor set up like the first.
//   A batch's codes depend on what came before only through the DC value each component last had,
//   which the batch before ends with; the coder is brought to those values by one MCU of plain DC
//   blocks ahead of the batch, and one more behind it marks where the batch's codes end (its last
//   code is an end-of-block code, whose last bit is 0, before the padding of ones).
// - The batches' bits are joined in order, at whatever bit they start, into the file's bytes, with
//   a zero byte after each 0xFF as the format asks.
//
// Compressors whose codes do not allow this (optimised or progressive coding, restart markers,
// tables whose end-of-block code ends in 1) keep libjpeg's own coding, as do pictures too small to
// be worth threads, and any where no thread can be started.
//
// Only the encoding thread ever stops libjpeg: a write that failed (see FileDestination.h) stops it
// at the next batch it hands over, or at the end.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

class TFileDestination;

class TParallelHuffman {
public:
    TParallelHuffman();
    // Stops the coding threads, letting what they have not begun go, and waits for them: an
    // encoding stopped part way has nothing left to finish.
    ~TParallelHuffman();
    TParallelHuffman(const TParallelHuffman&) = delete;
    TParallelHuffman& operator=(const TParallelHuffman&) = delete;

    // Takes over the Huffman coding of `info`, whose bytes go to `destination`. Called after
    // jpeg_start_compress and before the first row; uses `info.client_data`.
    void Attach(jpeg_compress_struct& info, TFileDestination& destination);

private:
    struct TBatch;
    struct TCoder;
    struct TCodes;

    static TParallelHuffman& Of(j_compress_ptr info);
    static boolean TakeMcu(j_compress_ptr info, JBLOCKROW* blocks);
    static void FinishPass(j_compress_ptr info);

    // Gives the batch being filled to the coders and waits for a free one; on the encoding thread,
    // which it stops once the output can no longer be written.
    void HandOver(j_compress_ptr info);
    void Check(j_compress_ptr info);
    void Code(TCoder& coder);
    // Joins the coded batches that are next in order onto the file; called with the lock held.
    void JoinReady(std::unique_lock<std::mutex>& lock);
    void Join(const TBatch& batch);
    // Adds the low `count` bits (at most 8) of `bits` after the pending ones, writing out every
    // byte they complete.
    void PutBits(uint32_t bits, int count);
    // Writes 64 bits that start on a byte boundary of the file.
    void PutWord(uint64_t word);
    void Emit(JOCTET byte);
    void PadAndFlush();

    jpeg_compress_struct* info_ = nullptr;
    TFileDestination* destination_ = nullptr;
    void (*finish_)(j_compress_ptr) = nullptr;
    int blocksPerMcu_ = 0;
    std::unique_ptr<TCodes> codes_;
    std::vector<std::unique_ptr<TBatch>> batches_;
    std::vector<std::unique_ptr<TCoder>> coders_;
    uint32_t filling_ = 0;      // MCUs in the batch being filled
    JCOEF lastDc_[MAX_COMPS_IN_SCAN] = {};  // of each component, after the batches handed over

    // The bits joined so far that do not make a whole byte yet, and how many.
    uint64_t pending_ = 0;
    int pendingBits_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t handed_ = 0;   // batches handed over; batch k lies in batches_[k % size]
    uint64_t claimed_ = 0;  // batches a coder has taken
    uint64_t joined_ = 0;   // batches joined onto the file
    bool joining_ = false;  // a coder is joining batches
    bool failed_ = false;   // a coder's compressor stopped
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};
