#pragma once

// libjpeg codes each MCU with Huffman codes straight after its DCT, on the same thread; on a large
// picture at quality 99 the coding is about three quarters of the encoding time. This moves it to
// a thread of its own: the quantised blocks of each MCU are copied into batches, and the second
// thread hands them to libjpeg's own coder in the same order, so the file is byte for byte what
// one thread writes. Where no thread can be started, each batch is coded on the encoding thread.
//
// Only the encoding thread ever stops libjpeg: a write that failed on the coding thread (see
// FileDestination.h) stops it at the next batch it hands over, or at the end.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

class TFileDestination;

class TEntropyThread {
public:
    TEntropyThread() = default;
    // Stops the coding thread, letting what it has not begun go, and waits for it: an encoding
    // stopped part way has nothing left to finish.
    ~TEntropyThread();
    TEntropyThread(const TEntropyThread&) = delete;
    TEntropyThread& operator=(const TEntropyThread&) = delete;

    // Takes over the Huffman coding of `info`, whose bytes go to `destination`. Called after
    // jpeg_start_compress and before the first row; uses `info.client_data`. A compressor with
    // optimised or progressive coding keeps its own.
    void Attach(jpeg_compress_struct& info, const TFileDestination& destination);

private:
    struct TBatch {
        std::vector<JCOEF> coefficients;  // whole blocks, DCTSIZE2 coefficients each
        JBLOCK* Blocks() { return reinterpret_cast<JBLOCK*>(coefficients.data()); }
        const JBLOCK* Blocks() const { return reinterpret_cast<const JBLOCK*>(coefficients.data()); }
        uint32_t mcus = 0;
    };

    static TEntropyThread& Of(j_compress_ptr info);
    static boolean TakeMcu(j_compress_ptr info, JBLOCKROW* blocks);
    static void FinishPass(j_compress_ptr info);

    // Gives the batch being filled to the coding thread and waits for a free one; called on the
    // encoding thread, and stops libjpeg there once the output can no longer be written.
    void HandOver(j_compress_ptr info);
    void Code(j_compress_ptr info, const TBatch& batch);
    void CodeBatches(j_compress_ptr info);
    void CheckOutput(j_compress_ptr info) const;

    boolean (*encode_)(j_compress_ptr, JBLOCKROW*) = nullptr;
    void (*finish_)(j_compress_ptr) = nullptr;
    const TFileDestination* destination_ = nullptr;
    int blocksPerMcu_ = 0;
    std::vector<TBatch> batches_;
    uint32_t filling_ = 0;  // MCUs in the batch being filled

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t handed_ = 0;  // batches handed over; batch k lies in batches_[k % size]
    uint64_t coded_ = 0;   // batches coded
    bool stopped_ = false;
    std::thread coder_;
};
