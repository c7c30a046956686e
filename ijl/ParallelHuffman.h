#pragma once

// libjpeg codes each MCU with Huffman codes straight after its DCT, on the same thread; on a large
// picture at quality 99 the coding is about three quarters of the encoding time. This takes it over
// and spreads it across coding threads of its own, with the file byte for byte what libjpeg writes:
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
// The forward DCT, which is then the larger part of the work, can be split too: compressors of their
// own ("producers"), set up like the one encoded, each make the blocks of every n-th stripe of MCU
// rows (n producers), the picture cut into stripes that each is given as a picture of its own. Their batches are
// numbered by where they lie in the picture and coded and joined in that order, so the file is the
// same. The compressor encoded then makes no blocks itself; it writes the headers and the end.
//
// Each compressor is stopped only on its own thread: a write that failed (see FileDestination.h),
// or a producer that stopped, stops the others at the next batch they start or hand over, or at the
// end.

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

    // Whether a picture of `mcus` MCUs is large enough to be worth the threads.
    static bool WorthThreads(uint64_t mcus);

    // Takes over the Huffman coding of `info`, whose bytes go to `destination`, on `coders` threads;
    // true if it did. Called after jpeg_start_compress and before the first row; uses
    // `info.client_data`. With `producers` above 1 the blocks come from that many producers
    // (AttachProducer), in stripes of `stripeMcuRows` MCU rows, and `info` must be given no rows
    // that make blocks.
    bool Attach(jpeg_compress_struct& info, TFileDestination& destination, int coders, int producers = 1,
                uint32_t stripeMcuRows = 0);

    // The picture rows of the stripes producer `first` makes, one after the other: the picture
    // that producer is to be given (0 when it makes none).
    uint32_t ProducerHeight(int first) const;
    // Producer row `row` as a row of the picture.
    uint32_t PictureRow(int first, uint32_t row) const;
    // The picture rows of one stripe (the last may have fewer).
    uint32_t StripeRows() const { return static_cast<uint32_t>(mcuRowsPerStripe_ * mcuHeight_); }

    // Makes `producer`, set up like the compressor encoded but ProducerHeight(first) rows high and
    // started (its own bytes go nowhere that matters), hand its blocks over as producer `first`.
    // False if it does not make the same MCUs.
    bool AttachProducer(jpeg_compress_struct& producer, int first);
    // A producer has stopped with libjpeg message `code`: every compressor stops with it at its next
    // check, the one encoded included.
    void ProducerFailed(int code);

    // Lets every waiting compressor and coder go; each compressor then stops at its next check.
    void Stop();

private:
    struct TBatch;
    struct TCoder;
    struct TCodes;
    struct TProducer;

    static TProducer& Of(j_compress_ptr info);
    static boolean TakeMcu(j_compress_ptr info, JBLOCKROW* blocks);
    static void FinishPass(j_compress_ptr info);
    static void FinishProducer(j_compress_ptr info);

    uint64_t StripeMcus(uint64_t stripe) const;
    // Waits for the room of the producer's next batch; on the producer's thread, which it stops
    // once the output can no longer be written.
    void StartBatch(j_compress_ptr info, TProducer& producer);
    // Gives the producer's batch to the coders.
    void HandOver(j_compress_ptr info, TProducer& producer);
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
    std::vector<std::unique_ptr<TProducer>> producers_;  // the one encoded first, when it makes blocks

    // The stripes: how many MCU rows each, and how many batches each makes.
    uint64_t mcusPerRow_ = 0;
    uint64_t mcuRows_ = 0;
    uint64_t mcuRowsPerStripe_ = 0;
    uint64_t mcuHeight_ = 0;  // picture rows per MCU row
    uint64_t pictureHeight_ = 0;
    int producerCount_ = 1;
    uint64_t batchesPerStripe_ = 0;
    uint64_t batchCount_ = 0;

    // The bits joined so far that do not make a whole byte yet, and how many.
    uint64_t pending_ = 0;
    int pendingBits_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t claimed_ = 0;  // batches a coder has taken, in the picture's order
    uint64_t joined_ = 0;   // batches joined onto the file; batch k lies in batches_[k % size]
    JCOEF nextStartDc_[MAX_COMPS_IN_SCAN] = {};  // each component's DC before the next batch claimed
    bool joining_ = false;  // a coder is joining batches
    bool failed_ = false;   // a coder's compressor or a producer stopped
    int failure_ = 0;       // the message code a producer stopped with
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};
