#include "platform/ijl/ParallelHuffman.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <system_error>

#include <jerror.h>
// The coder's entry points, which libjpeg-turbo declares for its own modules.
#include <jpegint.h>

#include "platform/ijl/Compressor.h"
#include "platform/ijl/FileDestination.h"

namespace {

// A batch of 512 MCUs of six blocks is 384 KB: large enough that handing over and joining cost
// little, small enough to stay in the caches.
constexpr uint32_t kMcusPerBatch = 512;
constexpr std::size_t kBatches = 6;
constexpr int kCoders = 2;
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
    bool coded = false;
    // The batch's codes without the zero bytes after 0xFF: `bitCount` bits from bit `firstBit`.
    std::vector<JOCTET> bits;
    uint64_t firstBit = 0;
    uint64_t bitCount = 0;

    JBLOCK* Blocks() { return reinterpret_cast<JBLOCK*>(coefficients.get()); }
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void TParallelHuffman::Attach(jpeg_compress_struct& info, TFileDestination& destination) {
    if (info.optimize_coding || info.progressive_mode || info.arith_code || info.restart_interval != 0 ||
        info.restart_in_rows != 0 || info.comps_in_scan > MAX_COMPS_IN_SCAN || info.blocks_in_MCU > C_MAX_BLOCKS_IN_MCU)
        return;
    if (static_cast<uint64_t>(info.MCUs_per_row) * info.MCU_rows_in_scan < kFewestMcus) return;

    auto codes = std::make_unique<TCodes>();
    for (int block = 0; block < info.blocks_in_MCU; ++block) {
        const int component = info.MCU_membership[block];
        codes->component[block] = component;
        codes->firstOfComponent[block] = block == 0 || info.MCU_membership[block - 1] != component;
        TCodeTable dc;
        TCodeTable ac;
        if (!dc.Build(info.dc_huff_tbl_ptrs[info.cur_comp_info[component]->dc_tbl_no]) ||
            !ac.Build(info.ac_huff_tbl_ptrs[info.cur_comp_info[component]->ac_tbl_no]))
            return;
        for (int category = 0; category <= kLargestDcCategory; ++category) {
            if (dc.length[category] == 0) return;
            codes->dcLength[block][category] = dc.length[category];
        }
        if (ac.length[0] == 0) return;
        codes->endOfBlockLength[block] = ac.length[0];
        // The end of a batch's codes is found by the 0 that ends its last end-of-block code.
        if (block == info.blocks_in_MCU - 1 && (ac.code[0] & 1u) != 0) return;
    }

    std::vector<std::unique_ptr<TCoder>> coders;
    for (int i = 0; i < kCoders; ++i) {
        coders.push_back(std::make_unique<TCoder>());
        if (!coders.back()->Create(info)) return;
    }
    for (std::size_t i = 0; i < kBatches; ++i) {
        batches_.push_back(std::make_unique<TBatch>());
        batches_.back()->coefficients.reset(new JCOEF[static_cast<std::size_t>(kMcusPerBatch) * info.blocks_in_MCU * DCTSIZE2]);
    }
    coders_ = std::move(coders);
    codes_ = std::move(codes);
    try {
        for (auto& coder : coders_) {
            TCoder* mine = coder.get();
            threads_.emplace_back([this, mine] { Code(*mine); });
        }
    } catch (const std::system_error&) {
        // Without both coders libjpeg keeps its own coding; a coder already started just waits.
        return;
    }

    info_ = &info;
    destination_ = &destination;
    blocksPerMcu_ = info.blocks_in_MCU;
    finish_ = info.entropy->finish_pass;
    info.client_data = this;
    info.entropy->encode_mcu = TakeMcu;
    info.entropy->finish_pass = FinishPass;
}

TParallelHuffman& TParallelHuffman::Of(j_compress_ptr info) {
    return *static_cast<TParallelHuffman*>(info->client_data);
}

boolean TParallelHuffman::TakeMcu(j_compress_ptr info, JBLOCKROW* blocks) {
    TParallelHuffman& self = Of(info);
    TBatch& batch = *self.batches_[self.handed_ % kBatches];
    JBLOCK* target = batch.Blocks() + static_cast<std::size_t>(self.filling_) * self.blocksPerMcu_;
    // The coefficient controller gives each block by its own pointer.
    for (int block = 0; block < self.blocksPerMcu_; ++block) std::memcpy(target + block, blocks[block], sizeof(JBLOCK));
    if (++self.filling_ == kMcusPerBatch) self.HandOver(info);
    return TRUE;
}

void TParallelHuffman::FinishPass(j_compress_ptr info) {
    TParallelHuffman& self = Of(info);
    if (self.filling_ > 0) self.HandOver(info);
    {
        std::unique_lock<std::mutex> lock(self.mutex_);
        self.changed_.wait(lock, [&] { return self.joined_ == self.handed_ || self.failed_; });
    }
    self.Check(info);
    self.PadAndFlush();
    self.Check(info);
    // libjpeg's own coder has coded nothing, so it adds nothing; it only ends its pass.
    self.finish_(info);
}

void TParallelHuffman::HandOver(j_compress_ptr info) {
    TBatch& batch = *batches_[handed_ % kBatches];
    batch.mcus = filling_;
    filling_ = 0;
    std::copy(std::begin(lastDc_), std::end(lastDc_), batch.startDc);
    const JBLOCK* last = batch.Blocks() + static_cast<std::size_t>(batch.mcus - 1) * blocksPerMcu_;
    for (int block = 0; block < blocksPerMcu_; ++block) lastDc_[codes_->component[block]] = last[block][0];
    std::copy(std::begin(lastDc_), std::end(lastDc_), batch.endDc);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++handed_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return handed_ - joined_ < kBatches || failed_; });
    }
    Check(info);
}

void TParallelHuffman::Check(j_compress_ptr info) {
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed = failed_;
    }
    if (failed) ERREXIT(info, JERR_CANT_SUSPEND);
    if (destination_->Failed()) destination_->Stop(info);
}

void TParallelHuffman::Code(TCoder& coder) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopped_ || claimed_ < handed_; });
        if (stopped_) return;
        TBatch& batch = *batches_[claimed_++ % kBatches];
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
    while (joined_ < claimed_ && batches_[joined_ % kBatches]->coded && !stopped_) {
        TBatch& batch = *batches_[joined_ % kBatches];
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
