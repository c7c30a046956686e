#include "ijl/ParallelHuffman.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <system_error>

#include <jerror.h>
// The coder's entry points, which libjpeg-turbo declares for its own modules.
#include <jpegint.h>

#include "ijl/Compressor.h"
#include "ijl/FileDestination.h"

namespace {

// A batch of 512 MCUs of six blocks is 384 KB: large enough that handing over and joining cost
// little, small enough to stay in the caches.
constexpr uint32_t kMcusPerBatch = 512;
// Batches in flight from one producer; with stripes, enough for each producer to fill its stripe
// while the one before it in the picture is still being made.
constexpr std::size_t kBatches = 6;
// A picture of fewer MCUs than this (about 2 megapixels) is coded as libjpeg codes it: setting up
// the threads would cost more than they save.
constexpr uint64_t kFewestMcus = 16 * kMcusPerBatch;
// The DC categories that 8-bit samples can give.
constexpr int kLargestDcCategory = 11;

// The number of bits of the magnitude of `value`: its Huffman category.
int CategoryOf(int value) {
    unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    int bits = 0;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// The length and value of each symbol's code in a table, as the format assigns them: codes of one
// length are consecutive, and each length starts at twice the code after the last shorter one.
struct TCodeTable {
    int length[256] = {};
    unsigned code[256] = {};

    bool Build(const JHUFF_TBL* table) {
        if (table == nullptr) return false;
        unsigned next = 0;
        int symbol = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            for (int i = 0; i < table->bits[bits]; ++i, ++next) {
                if (symbol >= 256) return false;
                const int value = table->huffval[symbol++];
                length[value] = bits;
                code[value] = next;
            }
            next <<= 1;
        }
        return true;
    }
};

bool SameTable(const JHUFF_TBL* a, const JHUFF_TBL* b) {
    return a != nullptr && b != nullptr && std::memcmp(a->bits, b->bits, sizeof a->bits) == 0 &&
           std::memcmp(a->huffval, b->huffval, sizeof a->huffval) == 0;
}

}  // namespace

// What the codes of one MCU of plain DC blocks (every AC coefficient 0) take, block by block.
struct TParallelHuffman::TCodes {
    int component[C_MAX_BLOCKS_IN_MCU] = {};  // of each block, counted in the scan
    bool firstOfComponent[C_MAX_BLOCKS_IN_MCU] = {};
    int dcLength[C_MAX_BLOCKS_IN_MCU][kLargestDcCategory + 1] = {};
    int endOfBlockLength[C_MAX_BLOCKS_IN_MCU] = {};

    // The bits of an MCU of plain blocks whose DC values are `dc` after a block of each component
    // with `before`: only the first block of a component can differ from the one before it.
    uint64_t PlainMcuBits(const JCOEF* before, const JCOEF* dc, int blocks) const {
        uint64_t bits = 0;
        for (int block = 0; block < blocks; ++block) {
            const int component = this->component[block];
            const int category = firstOfComponent[block] ? CategoryOf(dc[component] - before[component]) : 0;
            bits += dcLength[block][category] + category + endOfBlockLength[block];
        }
        return bits;
    }
};

struct TParallelHuffman::TBatch {
    // Whole blocks, DCTSIZE2 coefficients each; left uninitialised, as every MCU is copied in.
    std::unique_ptr<JCOEF[]> coefficients;
    uint32_t mcus = 0;
    JCOEF startDc[MAX_COMPS_IN_SCAN] = {};  // each component's DC before the batch
    JCOEF endDc[MAX_COMPS_IN_SCAN] = {};    // and after it
    uint64_t sequence = UINT64_MAX;  // where the batch lies in the picture, counted in batches
    bool handed = false;
    bool coded = false;
    // The batch's codes without the zero bytes after 0xFF: `bitCount` bits from bit `firstBit`.
    std::vector<JOCTET> bits;
    uint64_t firstBit = 0;
    uint64_t bitCount = 0;

    JBLOCK* Blocks() { return reinterpret_cast<JBLOCK*>(coefficients.get()); }
};

// A compressor whose blocks are taken: which stripe it is making, and where in it.
struct TParallelHuffman::TProducer {
    TParallelHuffman* owner = nullptr;
    uint64_t stripe = 0;
    uint64_t mcuInStripe = 0;
    uint64_t batchInStripe = 0;
    TBatch* filling = nullptr;  // null between batches
};

// A second compressor set up like the one being encoded, whose coder codes one batch at a time into
// memory. The zero bytes libjpeg puts after each 0xFF are taken out again as the bytes arrive.
struct TParallelHuffman::TCoder {
    struct TSink {
        jpeg_destination_mgr base;  // first, so that the library's pointer is also this one
        TCoder* owner;
    };

    TCompressor compressor;
    jpeg_compress_struct& info = compressor.info;
    TSink sink{};
    std::vector<JOCTET> buffer = std::vector<JOCTET>(std::size_t{64} << 10);
    std::vector<JOCTET>* target = nullptr;
    bool afterFF = false;

    static void Start(j_compress_ptr info) { reinterpret_cast<TSink*>(info->dest)->owner->Reset(); }
    static boolean Full(j_compress_ptr info) {
        TCoder& self = *reinterpret_cast<TSink*>(info->dest)->owner;
        self.Unstuff(self.buffer.data(), self.buffer.size());
        self.Reset();
        return TRUE;
    }
    static void Term(j_compress_ptr) {}

    void Reset() {
        sink.base.next_output_byte = buffer.data();
        sink.base.free_in_buffer = buffer.size();
    }

    void Unstuff(const JOCTET* bytes, std::size_t count) {
        const JOCTET* at = bytes;
        const JOCTET* end = bytes + count;
        if (afterFF && at < end) {
            afterFF = false;
            if (*at == 0) ++at;
        }
        while (at < end) {
            const auto* mark = static_cast<const JOCTET*>(std::memchr(at, 0xFF, static_cast<std::size_t>(end - at)));
            if (mark == nullptr) {
                target->insert(target->end(), at, end);
                return;
            }
            target->insert(target->end(), at, mark + 1);
            at = mark + 1;
            if (at == end) {
                afterFF = true;
                return;
            }
            if (*at == 0) ++at;
        }
    }

    // Sets the compressor up as `model`, which has started: the same picture size, components,
    // sampling and Huffman tables, so the same MCUs and the same codes. False if it comes out other.
    bool Create(const jpeg_compress_struct& model) {
        if (setjmp(compressor.errors.jump) != 0) return false;
        jpeg_create_compress(&info);
        sink.base.init_destination = Start;
        sink.base.empty_output_buffer = Full;
        sink.base.term_destination = Term;
        sink.owner = this;
        info.dest = &sink.base;
        info.image_width = model.image_width;
        info.image_height = model.image_height;
        info.input_components = model.input_components;
        info.in_color_space = model.in_color_space;
        jpeg_set_defaults(&info);
        jpeg_set_colorspace(&info, model.jpeg_color_space);
        if (info.num_components != model.num_components) return false;
        for (int i = 0; i < info.num_components; ++i) {
            info.comp_info[i].h_samp_factor = model.comp_info[i].h_samp_factor;
            info.comp_info[i].v_samp_factor = model.comp_info[i].v_samp_factor;
            info.comp_info[i].dc_tbl_no = model.comp_info[i].dc_tbl_no;
            info.comp_info[i].ac_tbl_no = model.comp_info[i].ac_tbl_no;
        }
        for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
            if (model.dc_huff_tbl_ptrs[i] != nullptr) {
                if (info.dc_huff_tbl_ptrs[i] == nullptr) info.dc_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&info));
                *info.dc_huff_tbl_ptrs[i] = *model.dc_huff_tbl_ptrs[i];
            }
            if (model.ac_huff_tbl_ptrs[i] != nullptr) {
                if (info.ac_huff_tbl_ptrs[i] == nullptr) info.ac_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&info));
                *info.ac_huff_tbl_ptrs[i] = *model.ac_huff_tbl_ptrs[i];
            }
        }
        info.raw_data_in = TRUE;  // no rows are ever given: nothing to convert or downsample
        jpeg_start_compress(&info, FALSE);
        if (info.blocks_in_MCU != model.blocks_in_MCU || info.comps_in_scan != model.comps_in_scan ||
            info.MCUs_per_row != model.MCUs_per_row || info.MCU_rows_in_scan != model.MCU_rows_in_scan ||
            std::memcmp(info.MCU_membership, model.MCU_membership, sizeof info.MCU_membership) != 0)
            return false;
        for (int i = 0; i < info.comps_in_scan; ++i) {
            const int dc = model.cur_comp_info[i]->dc_tbl_no;
            const int ac = model.cur_comp_info[i]->ac_tbl_no;
            if (info.cur_comp_info[i]->dc_tbl_no != dc || info.cur_comp_info[i]->ac_tbl_no != ac ||
                !SameTable(info.dc_huff_tbl_ptrs[dc], model.dc_huff_tbl_ptrs[dc]) ||
                !SameTable(info.ac_huff_tbl_ptrs[ac], model.ac_huff_tbl_ptrs[ac]))
                return false;
        }
        return true;
    }

    // Codes the batch after an MCU of plain blocks with its starting DC values and before one with
    // its ending DC values; leaves the batch's own bits in it. False if libjpeg stopped or the
    // codes did not come out as they must.
    bool Code(TBatch& batch, const TCodes& codes, int blocksPerMcu) {
        if (setjmp(compressor.errors.jump) != 0) return false;
        batch.bits.clear();
        target = &batch.bits;
        afterFF = false;
        Reset();
        JCOEF plain[C_MAX_BLOCKS_IN_MCU][DCTSIZE2] = {};
        JBLOCKROW blocks[C_MAX_BLOCKS_IN_MCU];
        auto codePlain = [&](const JCOEF* dc) {
            for (int block = 0; block < blocksPerMcu; ++block) {
                plain[block][0] = dc[codes.component[block]];
                blocks[block] = reinterpret_cast<JBLOCKROW>(plain[block]);
            }
            info.entropy->encode_mcu(&info, blocks);
        };

        info.entropy->start_pass(&info, FALSE);
        codePlain(batch.startDc);
        const JBLOCK* mcu = batch.Blocks();
        for (uint32_t at = 0; at < batch.mcus; ++at, mcu += blocksPerMcu) {
            for (int block = 0; block < blocksPerMcu; ++block) blocks[block] = const_cast<JBLOCKROW>(mcu + block);
            info.entropy->encode_mcu(&info, blocks);
        }
        codePlain(batch.endDc);
        info.entropy->finish_pass(&info);
        Unstuff(buffer.data(), buffer.size() - sink.base.free_in_buffer);

        // The last code is an end-of-block code ending in 0; only the padding of ones follows.
        if (batch.bits.empty()) return false;
        const unsigned last = batch.bits.back();
        int ones = 0;
        while (ones < 8 && ((last >> ones) & 1u) != 0) ++ones;
        if (ones == 8) return false;
        const JCOEF zeros[MAX_COMPS_IN_SCAN] = {};
        const uint64_t leading = codes.PlainMcuBits(zeros, batch.startDc, blocksPerMcu);
        const uint64_t trailing = codes.PlainMcuBits(batch.endDc, batch.endDc, blocksPerMcu);
        const uint64_t end = batch.bits.size() * 8 - static_cast<uint64_t>(ones);
        if (end < leading + trailing) return false;
        batch.firstBit = leading;
        batch.bitCount = end - leading - trailing;
        return true;
    }
};

TParallelHuffman::TParallelHuffman() = default;

TParallelHuffman::~TParallelHuffman() {
    Stop();
    for (std::thread& thread : threads_) thread.join();
}

void TParallelHuffman::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool TParallelHuffman::WorthThreads(uint64_t mcus) { return mcus >= kFewestMcus; }

bool TParallelHuffman::Attach(jpeg_compress_struct& info, TFileDestination& destination, int coders, int producers,
                              uint32_t stripeMcuRows) {
    // Once only: after a failed attempt the threads it left wait for nothing.
    if (info_ != nullptr || !batches_.empty() || !threads_.empty()) return false;
    if (info.optimize_coding || info.progressive_mode || info.arith_code || info.restart_interval != 0 ||
        info.restart_in_rows != 0 || info.comps_in_scan > MAX_COMPS_IN_SCAN || info.blocks_in_MCU > C_MAX_BLOCKS_IN_MCU)
        return false;
    if (!WorthThreads(static_cast<uint64_t>(info.MCUs_per_row) * info.MCU_rows_in_scan)) return false;
    if (coders < 1 || producers < 1 || (producers > 1 && stripeMcuRows == 0)) return false;

    auto codes = std::make_unique<TCodes>();
    for (int block = 0; block < info.blocks_in_MCU; ++block) {
        const int component = info.MCU_membership[block];
        codes->component[block] = component;
        codes->firstOfComponent[block] = block == 0 || info.MCU_membership[block - 1] != component;
        TCodeTable dc;
        TCodeTable ac;
        if (!dc.Build(info.dc_huff_tbl_ptrs[info.cur_comp_info[component]->dc_tbl_no]) ||
            !ac.Build(info.ac_huff_tbl_ptrs[info.cur_comp_info[component]->ac_tbl_no]))
            return false;
        for (int category = 0; category <= kLargestDcCategory; ++category) {
            if (dc.length[category] == 0) return false;
            codes->dcLength[block][category] = dc.length[category];
        }
        if (ac.length[0] == 0) return false;
        codes->endOfBlockLength[block] = ac.length[0];
        // The end of a batch's codes is found by the 0 that ends its last end-of-block code.
        if (block == info.blocks_in_MCU - 1 && (ac.code[0] & 1u) != 0) return false;
    }

    mcusPerRow_ = info.MCUs_per_row;
    mcuRows_ = info.MCU_rows_in_scan;
    mcuHeight_ = static_cast<uint64_t>(info.max_v_samp_factor) * DCTSIZE;
    pictureHeight_ = info.image_height;
    producerCount_ = producers;
    mcuRowsPerStripe_ = producers == 1 ? mcuRows_ : std::min<uint64_t>(stripeMcuRows, mcuRows_);
    const uint64_t stripes = (mcuRows_ + mcuRowsPerStripe_ - 1) / mcuRowsPerStripe_;
    batchesPerStripe_ = (mcuRowsPerStripe_ * mcusPerRow_ + kMcusPerBatch - 1) / kMcusPerBatch;
    batchCount_ = (stripes - 1) * batchesPerStripe_ + (StripeMcus(stripes - 1) + kMcusPerBatch - 1) / kMcusPerBatch;

    std::vector<std::unique_ptr<TCoder>> made;
    for (int i = 0; i < coders; ++i) {
        made.push_back(std::make_unique<TCoder>());
        if (!made.back()->Create(info)) return false;
    }
    const std::size_t batches =
        producers == 1 ? kBatches : std::max<std::size_t>(kBatches, (producers + 1) * batchesPerStripe_);
    for (std::size_t i = 0; i < batches; ++i) {
        batches_.push_back(std::make_unique<TBatch>());
        batches_.back()->coefficients.reset(new JCOEF[static_cast<std::size_t>(kMcusPerBatch) * info.blocks_in_MCU * DCTSIZE2]);
    }
    coders_ = std::move(made);
    codes_ = std::move(codes);
    try {
        for (auto& coder : coders_) {
            TCoder* mine = coder.get();
            threads_.emplace_back([this, mine] { Code(*mine); });
        }
    } catch (const std::system_error&) {
        // Without every coder libjpeg keeps its own coding; a coder already started just waits.
        return false;
    }

    info_ = &info;
    destination_ = &destination;
    blocksPerMcu_ = info.blocks_in_MCU;
    finish_ = info.entropy->finish_pass;
    // The one encoded is a producer only when it makes the blocks; else it only ends the pass.
    producers_.push_back(std::make_unique<TProducer>());
    producers_.back()->owner = this;
    info.client_data = producers_.back().get();
    info.entropy->encode_mcu = TakeMcu;
    info.entropy->finish_pass = FinishPass;
    return true;
}

uint64_t TParallelHuffman::StripeMcus(uint64_t stripe) const {
    const uint64_t firstRow = stripe * mcuRowsPerStripe_;
    return std::min(mcuRowsPerStripe_, mcuRows_ - firstRow) * mcusPerRow_;
}

uint32_t TParallelHuffman::ProducerHeight(int first) const {
    uint64_t rows = 0;
    const uint64_t stripeRows = StripeRows();
    for (uint64_t top = first * stripeRows; top < pictureHeight_; top += producerCount_ * stripeRows)
        rows += std::min(stripeRows, pictureHeight_ - top);
    return static_cast<uint32_t>(rows);
}

uint32_t TParallelHuffman::PictureRow(int first, uint32_t row) const {
    const uint64_t stripeRows = StripeRows();
    const uint64_t stripe = row / stripeRows * producerCount_ + first;
    return static_cast<uint32_t>(stripe * stripeRows + row % stripeRows);
}

bool TParallelHuffman::AttachProducer(jpeg_compress_struct& producer, int first) {
    if (info_ == nullptr || first < 0 || first >= producerCount_) return false;
    if (producer.blocks_in_MCU != blocksPerMcu_ || static_cast<uint64_t>(producer.MCUs_per_row) != mcusPerRow_ ||
        producer.image_height != ProducerHeight(first) ||
        std::memcmp(producer.MCU_membership, info_->MCU_membership, sizeof producer.MCU_membership) != 0)
        return false;
    auto made = std::make_unique<TProducer>();
    made->owner = this;
    made->stripe = static_cast<uint64_t>(first);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        producers_.push_back(std::move(made));
        producer.client_data = producers_.back().get();
    }
    producer.entropy->encode_mcu = TakeMcu;
    producer.entropy->finish_pass = FinishProducer;
    return true;
}

void TParallelHuffman::ProducerFailed(int code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failed_) failure_ = code;
        failed_ = true;
    }
    changed_.notify_all();
}

TParallelHuffman::TProducer& TParallelHuffman::Of(j_compress_ptr info) {
    return *static_cast<TProducer*>(info->client_data);
}

boolean TParallelHuffman::TakeMcu(j_compress_ptr info, JBLOCKROW* blocks) {
    TProducer& producer = Of(info);
    TParallelHuffman& self = *producer.owner;
    if (producer.filling == nullptr) self.StartBatch(info, producer);
    TBatch& batch = *producer.filling;
    JBLOCK* target = batch.Blocks() + static_cast<std::size_t>(batch.mcus) * self.blocksPerMcu_;
    // The coefficient controller gives each block by its own pointer.
    for (int block = 0; block < self.blocksPerMcu_; ++block) std::memcpy(target + block, blocks[block], sizeof(JBLOCK));
    ++producer.mcuInStripe;
    if (++batch.mcus == kMcusPerBatch || producer.mcuInStripe == self.StripeMcus(producer.stripe))
        self.HandOver(info, producer);
    return TRUE;
}

void TParallelHuffman::FinishPass(j_compress_ptr info) {
    TParallelHuffman& self = *Of(info).owner;
    {
        std::unique_lock<std::mutex> lock(self.mutex_);
        self.changed_.wait(lock, [&] { return self.joined_ == self.batchCount_ || self.failed_ || self.stopped_; });
    }
    self.Check(info);
    self.PadAndFlush();
    self.Check(info);
    // libjpeg's own coder has coded nothing, so it adds nothing; it only ends its pass.
    self.finish_(info);
}

// A producer's batches are all handed over by its last MCU; what its pass writes goes nowhere.
void TParallelHuffman::FinishProducer(j_compress_ptr info) { Of(info).owner->Check(info); }

void TParallelHuffman::StartBatch(j_compress_ptr info, TProducer& producer) {
    const uint64_t sequence = producer.stripe * batchesPerStripe_ + producer.batchInStripe;
    TBatch& batch = *batches_[sequence % batches_.size()];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The batch's room is free once the batch that had it before is joined.
        changed_.wait(lock, [&] { return sequence < joined_ + batches_.size() || failed_ || stopped_; });
        if (sequence < joined_ + batches_.size()) {
            batch.sequence = sequence;
            batch.handed = false;
        }
    }
    Check(info);
    batch.mcus = 0;
    producer.filling = &batch;
}

void TParallelHuffman::HandOver(j_compress_ptr info, TProducer& producer) {
    TBatch& batch = *producer.filling;
    const JBLOCK* last = batch.Blocks() + static_cast<std::size_t>(batch.mcus - 1) * blocksPerMcu_;
    for (int block = 0; block < blocksPerMcu_; ++block) batch.endDc[codes_->component[block]] = last[block][0];
    producer.filling = nullptr;
    ++producer.batchInStripe;
    if (producer.mcuInStripe == StripeMcus(producer.stripe)) {
        producer.stripe += static_cast<uint64_t>(producerCount_);
        producer.mcuInStripe = 0;
        producer.batchInStripe = 0;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.handed = true;
    }
    changed_.notify_all();
    Check(info);
}

void TParallelHuffman::Check(j_compress_ptr info) {
    bool failed = false;
    bool stopped = false;
    int failure = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed = failed_;
        stopped = stopped_;
        failure = failure_;
    }
    if (destination_->Failed()) destination_->Stop(info);
    if (failed || stopped) {
        info->err->msg_code = failure != 0 ? failure : JERR_CANT_SUSPEND;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
}

void TParallelHuffman::Code(TCoder& coder) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        TBatch* next = nullptr;
        changed_.wait(lock, [&] {
            if (stopped_) return true;
            if (claimed_ == batchCount_) return false;
            TBatch& candidate = *batches_[claimed_ % batches_.size()];
            if (candidate.sequence != claimed_ || !candidate.handed) return false;
            next = &candidate;
            return true;
        });
        if (stopped_) return;
        TBatch& batch = *next;
        // Batches are claimed in the picture's order, so the one before has told its DC values.
        std::copy(std::begin(nextStartDc_), std::end(nextStartDc_), batch.startDc);
        std::copy(std::begin(batch.endDc), std::end(batch.endDc), nextStartDc_);
        ++claimed_;
        lock.unlock();
        bool coded = false;
        try {
            coded = coder.Code(batch, *codes_, blocksPerMcu_);
        } catch (const std::bad_alloc&) {
            // Counted as a failed coder below.
        }
        lock.lock();
        if (!coded) {
            failed_ = true;
            changed_.notify_all();
            return;
        }
        batch.coded = true;
        JoinReady(lock);
    }
}

void TParallelHuffman::JoinReady(std::unique_lock<std::mutex>& lock) {
    if (joining_) return;
    joining_ = true;
    while (joined_ < claimed_ && batches_[joined_ % batches_.size()]->coded && !stopped_) {
        TBatch& batch = *batches_[joined_ % batches_.size()];
        lock.unlock();
        Join(batch);
        lock.lock();
        batch.coded = false;
        ++joined_;
        changed_.notify_all();
    }
    joining_ = false;
}

void TParallelHuffman::Join(const TBatch& batch) {
    const JOCTET* bytes = batch.bits.data();
    uint64_t at = batch.firstBit;
    uint64_t left = batch.bitCount;
    if (at % 8 != 0 && left > 0) {
        const int offset = static_cast<int>(at % 8);
        const int take = static_cast<int>(std::min<uint64_t>(8 - offset, left));
        PutBits((bytes[at / 8] >> (8 - offset - take)) & ((1u << take) - 1), take);
        at += take;
        left -= take;
    }
    // Whole source words: each output word is the bits still pending followed by the top of the
    // next source word, whose low bits wait for the word after.
    const int shift = pendingBits_;
    uint64_t carry = pending_;
    for (; left >= 64; at += 64, left -= 64) {
        const JOCTET* source = bytes + at / 8;
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = (word << 8) | source[i];
        PutWord(shift == 0 ? word : (carry << (64 - shift)) | (word >> shift));
        carry = shift == 0 ? 0 : word & ((uint64_t{1} << shift) - 1);
    }
    pending_ = carry;
    for (; left >= 8; at += 8, left -= 8) PutBits(bytes[at / 8], 8);
    if (left > 0) PutBits(bytes[at / 8] >> (8 - left), static_cast<int>(left));
}

void TParallelHuffman::PutWord(uint64_t word) {
    jpeg_destination_mgr& out = *info_->dest;
    // No byte of the word is 0xFF, so none needs a zero byte after it: all eight at once, leaving
    // the buffer never full, since only Emit hands a full one over.
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0 && out.free_in_buffer > 8) {
        for (int i = 0; i < 8; ++i) out.next_output_byte[i] = static_cast<JOCTET>(word >> (56 - 8 * i));
        out.next_output_byte += 8;
        out.free_in_buffer -= 8;
        return;
    }
    for (int i = 0; i < 8; ++i) Emit(static_cast<JOCTET>(word >> (56 - 8 * i)));
}

void TParallelHuffman::PutBits(uint32_t bits, int count) {
    pending_ = (pending_ << count) | bits;
    pendingBits_ += count;
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        Emit(static_cast<JOCTET>(pending_ >> pendingBits_));
    }
    pending_ &= (uint64_t{1} << pendingBits_) - 1;
}

void TParallelHuffman::Emit(JOCTET byte) {
    jpeg_destination_mgr& out = *info_->dest;
    *out.next_output_byte++ = byte;
    if (--out.free_in_buffer == 0) out.empty_output_buffer(info_);
    if (byte == 0xFF) {
        *out.next_output_byte++ = 0;
        if (--out.free_in_buffer == 0) out.empty_output_buffer(info_);
    }
}

// As libjpeg ends its codes: the last bits filled up to a whole byte with ones.
void TParallelHuffman::PadAndFlush() {
    if (pendingBits_ == 0) return;
    const int fill = 8 - pendingBits_;
    Emit(static_cast<JOCTET>((pending_ << fill) | ((1u << fill) - 1)));
    pending_ = 0;
    pendingBits_ = 0;
}
