/*
 * Reads just enough of an HDF5 file, through a TByteSource, to find where each chunk of one
 * chunked dataset lies. The superblock gives the base address and field widths. The dataset's
 * object header and its continuation blocks give the dataspace, datatype, layout and filter
 * pipeline. The version-1 B-tree of chunks is then walked, and its leaves fill a table indexed by
 * each chunk's row-major position. Every structure is bounds-checked, checksummed where the format
 * carries a checksum, and checked for cycles, key order, duplicates and size limits. Refuse
 * (damage) and Decline (valid but not handled) throw TFailure, which ReadChunkIndex turns into its
 * result along with an emptied table.
 */
#include "netcdf/ChunkIndex.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

// The range is refused without copying when it runs past size_. Offset is tested first so that
// size_ - offset cannot wrap, and offset + length is never formed.
bool TMemoryBytes::ReadAt(uint64_t offset, void* buffer, std::size_t length) const {
    if (offset > size_ || length > size_ - offset) return false;
    if (length > 0) std::memcpy(buffer, bytes_ + offset, length);
    return true;
}

// Returns one fixed sentence per fault; Count and any value outside the enum get the generic text.
const char* IndexFaultText(TIndexFault fault) {
    switch (fault) {
    case TIndexFault::None: return "no fault";
    case TIndexFault::Truncated: return "a structure of the file runs past its end";
    case TIndexFault::Signature: return "a structure has the wrong signature";
    case TIndexFault::Version: return "a structure has a version no writer makes";
    case TIndexFault::Checksum: return "a checksum does not match";
    case TIndexFault::Header: return "a dataset's object header is damaged";
    case TIndexFault::Layout: return "a dataset's layout, shape, type or filters are impossible";
    case TIndexFault::NodeType: return "a chunk index node is not a node of chunks";
    case TIndexFault::Level: return "a chunk index node's level is not one below its parent's";
    case TIndexFault::EntryCount: return "a chunk index node holds more entries than a node may";
    case TIndexFault::Address: return "a chunk or a chunk index node lies outside the file";
    case TIndexFault::Cycle: return "a chunk index node is reached twice (a cycle)";
    case TIndexFault::KeyOrder: return "the chunk index's keys are out of order";
    case TIndexFault::OffGrid: return "a chunk's offset is not on the chunk grid";
    case TIndexFault::OutsideExtent: return "a chunk lies outside the dataset's extent";
    case TIndexFault::Duplicate: return "a chunk is stored twice";
    case TIndexFault::Missing: return "a chunk is missing";
    case TIndexFault::TooLarge: return "a dataset has more chunks or dimensions than any picture";
    case TIndexFault::Count: break;
    }
    return "the chunk index is damaged";
}

// Gives the bytes of one whole chunk: 4-byte values in 100 x 200 chunks give 4 * 100 * 200 =
// 80000.
uint64_t TChunkTable::ChunkBytes() const {
    uint64_t bytes = elementSize;
    for (uint64_t size : chunk) bytes *= size;
    return bytes;
}

// Gives the element offset along `dimension` of the chunk numbered `index` in row-major order.
// Dividing by the chunk counts of later dimensions drops them, and the remainder is the position
// along `dimension`. With across {3, 4} and chunk {10, 20}, index 7 gives 7 / 4 % 3 * 10 = 10 in
// dimension 0 and 7 % 4 * 20 = 60 in dimension 1. Needs rank, across and chunk as ReadTable sets
// them.
uint64_t TChunkTable::Origin(uint64_t index, int dimension) const {
    for (int at = rank - 1; at > dimension; --at) index /= across[static_cast<std::size_t>(at)];
    return index % across[static_cast<std::size_t>(dimension)] * chunk[static_cast<std::size_t>(dimension)];
}

// Bob Jenkins' lookup3 (hashlittle), byte by byte, as HDF5 checksums its newer structures.
uint32_t Lookup3Checksum(const unsigned char* k, std::size_t length, uint32_t initial) {
    auto rot = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    // All three state words start from the same seed, mixed with the length and `initial`.
    uint32_t a = 0xdeadbeefu + static_cast<uint32_t>(length) + initial;
    uint32_t b = a;
    uint32_t c = a;
    auto word = [&](std::size_t at) {
        return uint32_t{k[at]} | uint32_t{k[at + 1]} << 8 | uint32_t{k[at + 2]} << 16 | uint32_t{k[at + 3]} << 24;
    };
    // Whole 12-byte blocks are mixed only while more than 12 bytes remain, so a last full block
    // goes through the final mix. Only a length of 0 skips that mix and returns the seed.
    while (length > 12) {
        a += word(0);
        b += word(4);
        c += word(8);
        a -= c; a ^= rot(c, 4);  c += b;
        b -= a; b ^= rot(a, 6);  a += c;
        c -= b; c ^= rot(b, 8);  b += a;
        a -= c; a ^= rot(c, 16); c += b;
        b -= a; b ^= rot(a, 19); a += c;
        c -= b; c ^= rot(b, 4);  b += a;
        length -= 12;
        k += 12;
    }
    if (length == 0) return c;
    // The 1 to 12 leftover bytes are zero-padded into three little-endian words before the final
    // mix.
    uint32_t tail[12] = {};
    for (std::size_t at = 0; at < length; ++at) tail[at] = k[at];
    a += tail[0] | tail[1] << 8 | tail[2] << 16 | tail[3] << 24;
    b += tail[4] | tail[5] << 8 | tail[6] << 16 | tail[7] << 24;
    c += tail[8] | tail[9] << 8 | tail[10] << 16 | tail[11] << 24;
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
    return c;
}

// Sums big-endian 16-bit words; an odd last byte counts as the high byte of a word whose low byte
// is zero.
uint32_t Fletcher32Checksum(const unsigned char* data, std::size_t length) {
    uint32_t sum1 = 0;
    uint32_t sum2 = 0;
    std::size_t words = length / 2;
    // Folded often enough that neither sum can overflow.
    while (words > 0) {
        // Each run adds at most 360 words before both sums are folded back toward 16 bits.
        std::size_t run = std::min<std::size_t>(words, 360);
        words -= run;
        for (; run > 0; --run, data += 2) {
            sum1 += uint32_t{data[0]} << 8 | data[1];
            sum2 += sum1;
        }
        sum1 = (sum1 & 0xffff) + (sum1 >> 16);
        sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    }
    if (length % 2 != 0) {
        sum1 += uint32_t{data[0]} << 8;
        sum2 += sum1;
        sum1 = (sum1 & 0xffff) + (sum1 >> 16);
        sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    }
    // A second fold carries anything the first left above 16 bits back in, so each half of the
    // result fits in 16 bits.
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    // sum2 goes in the high half and sum1 in the low.
    return sum2 << 16 | sum1;
}

namespace {

// The same all-ones value marks an address the file leaves undefined and a chunk with no stored
// place.
constexpr uint64_t Undefined = NoChunk;
// The most dimensions a dataspace may have; the layout carries one more, for the element.
constexpr int LargestRank = 32;
// Caps the chunk table ReadTable allocates at 2^24 places.
constexpr uint64_t MostChunks = uint64_t{1} << 24;
// More than any real object header holds; a bound on the work a hostile one can ask.
constexpr std::size_t MostHeaderBytes = std::size_t{1} << 24;
// The most continuation blocks followed for one object header.
constexpr int MostHeaderBlocks = 4096;
// The highest level a root may claim. Since each child must be exactly one level lower, the
// recursion is at most this deep plus one.
constexpr int DeepestTree = 64;

// Thrown by Refuse and Decline and caught only in ReadChunkIndex; it carries how the read ended,
// the fault code and the reason text.
struct TFailure {
    TIndexRead read;
    TIndexFault fault;
    std::string cause;
};

// Refuse reports a damaged file with a fault code. Decline reports a well-formed file this reader
// does not handle, with no fault.
[[noreturn]] void Refuse(TIndexFault fault, const std::string& cause) { throw TFailure{TIndexRead::Refused, fault, cause}; }
[[noreturn]] void Decline(const std::string& why) { throw TFailure{TIndexRead::NotHandled, TIndexFault::None, why}; }

std::string At(uint64_t address) { return "at " + std::to_string(address); }

// Little-endian fields of a block of bytes, every read checked against its end.
class TCursor {
public:
    // Positions are relative to `bytes`; `what` names the structure in the Layout fault raised
    // when a field runs past the end.
    TCursor(const unsigned char* bytes, std::size_t size, const char* what) : bytes_(bytes), size_(size), what_(what) {}
    // Reads an unsigned little-endian integer of `width` bytes, at most 8; a width of 0 gives 0
    // and moves nothing.
    uint64_t Number(std::size_t width) {
        Need(width);
        uint64_t value = 0;
        for (std::size_t at = 0; at < width; ++at) value |= uint64_t{bytes_[position_ + at]} << (8 * at);
        position_ += width;
        return value;
    }
    uint8_t Byte() { return static_cast<uint8_t>(Number(1)); }
    void Skip(std::size_t count) {
        Need(count);
        position_ += count;
    }
    const unsigned char* Here() const { return bytes_ + position_; }
    std::size_t Position() const { return position_; }
    std::size_t Left() const { return size_ - position_; }

private:
    // The check cannot wrap, because position_ never exceeds size_.
    void Need(std::size_t count) const {
        if (count > size_ - position_) Refuse(TIndexFault::Layout, std::string(what_) + " is shorter than its fields");
    }
    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
    const char* what_;
};

// Holds the file together with the superblock's base, field widths and chunk-node K.
// ReadSuperblock must run first, since Block, Inside and ObjectHeader all read relative to that
// base.
class TReader {
public:
    explicit TReader(const TByteSource& file) : file_(file) {}

    void ReadSuperblock();
    uint64_t Base() const { return base_; }
    std::size_t OffsetSize() const { return offsetSize_; }
    std::size_t LengthSize() const { return lengthSize_; }
    unsigned NodeK() const { return nodeK_; }

    // `length` bytes at file address `address` (from the base), which must lie inside the file.
    std::vector<unsigned char> Block(uint64_t address, uint64_t length, const char* what) const {
        if (!Inside(address, length))
            Refuse(TIndexFault::Address, std::string(what) + " " + At(address) + " (" + std::to_string(length) +
                                             " bytes) lies outside the file of " + std::to_string(file_.Size()) +
                                             " bytes");
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        if (length > 0 && !file_.ReadAt(base_ + address, bytes.data(), bytes.size()))
            Refuse(TIndexFault::Truncated, std::string(what) + " " + At(address) + " cannot be read");
        return bytes;
    }
    // Each subtraction happens only after what it subtracts is known to be no larger, so no step
    // wraps. With size 1000, base 0 and address 990, a length of 20 fails because 20 > 10.
    bool Inside(uint64_t address, uint64_t length) const {
        const uint64_t size = file_.Size();
        return base_ <= size && address <= size - base_ && length <= size - base_ - address;
    }

    // One object header message: its type, its flag bits and its raw body.
    struct TMessage {
        unsigned type;
        unsigned flags;
        std::vector<unsigned char> data;
    };
    std::vector<TMessage> ObjectHeader(uint64_t address);

private:
    void MessagesV1(const std::vector<unsigned char>& block, std::size_t from, std::size_t to,
                    std::vector<TMessage>& messages, std::vector<std::pair<uint64_t, uint64_t>>& more);
    void MessagesV2(const std::vector<unsigned char>& block, std::size_t from, std::size_t to, bool ordered,
                    std::vector<TMessage>& messages, std::vector<std::pair<uint64_t, uint64_t>>& more);
    // The address and length of the header's next block, queued in `more` for ObjectHeader to
    // follow.
    void Continuation(const TMessage& message, std::vector<std::pair<uint64_t, uint64_t>>& more) {
        TCursor cursor(message.data.data(), message.data.size(), "a continuation message");
        const uint64_t address = cursor.Number(offsetSize_);
        const uint64_t length = cursor.Number(lengthSize_);
        more.emplace_back(address, length);
    }

    // Held by reference, so the source must outlive the reader.
    const TByteSource& file_;
    uint64_t base_ = 0;
    // These defaults stand until ReadSuperblock runs; a version-0 superblock stores no chunk-node
    // K, so 32 remains.
    std::size_t offsetSize_ = 8;
    std::size_t lengthSize_ = 8;
    unsigned nodeK_ = 32;
};

// The eight bytes every HDF5 superblock starts with.
constexpr unsigned char Signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

void TReader::ReadSuperblock() {
    // At 0, or past a user block of 512, 1024, 2048 ... bytes.
    const uint64_t size = file_.Size();
    uint64_t at = 0;
    unsigned char start[8] = {};
    for (;;) {
        // The signature must fit wholly inside the file.
        if (at >= size || size - at < 8) Decline("no HDF5 superblock");
        if (file_.ReadAt(at, start, 8) && std::memcmp(start, Signature, 8) == 0) break;
        // Once `at` is past half the file, the next doubled offset would lie beyond its end, so
        // the search stops.
        if (at > size / 2) Decline("no HDF5 superblock");
        at = at == 0 ? 512 : at * 2;
    }
    unsigned char head[64] = {};
    // Up to 64 bytes are read, fewer in a tiny file; TCursor refuses any field past what was read.
    const std::size_t headSize = static_cast<std::size_t>(std::min<uint64_t>(sizeof head, size - at));
    if (!file_.ReadAt(at, head, headSize)) Refuse(TIndexFault::Truncated, "the superblock cannot be read");
    TCursor cursor(head, headSize, "the superblock");
    cursor.Skip(8);
    const unsigned version = cursor.Byte();
    // Versions 0 and 1 keep other fields before the widths; only version 1 stores the chunk-node
    // K, after the flags, followed by 2 reserved bytes.
    if (version <= 1) {
        cursor.Skip(4);
        offsetSize_ = cursor.Byte();
        lengthSize_ = cursor.Byte();
        cursor.Skip(1);
        cursor.Skip(4);  // the group nodes' K values
        cursor.Skip(4);  // consistency flags
        if (version == 1) {
            nodeK_ = static_cast<unsigned>(cursor.Number(2));
            cursor.Skip(2);
        }
    } else if (version <= 3) {
        offsetSize_ = cursor.Byte();
        lengthSize_ = cursor.Byte();
        cursor.Skip(1);
    } else {
        Refuse(TIndexFault::Version, "superblock version " + std::to_string(version));
    }
    // Any other width is refused here as not handled, not as damage.
    if ((offsetSize_ != 4 && offsetSize_ != 8) || (lengthSize_ != 4 && lengthSize_ != 8))
        Decline("addresses of " + std::to_string(offsetSize_) + " and lengths of " + std::to_string(lengthSize_) +
                " bytes");
    base_ = cursor.Number(offsetSize_);
    // Only a base equal to where the signature was found is accepted, so every address counts from
    // the superblock.
    if (base_ != at) Decline("a base address of " + std::to_string(base_) + " for a superblock " + At(at));
    uint64_t extension = Undefined;
    // After the extension address, two more addresses are skipped. The stored checksum covers
    // every byte read before it.
    if (version >= 2) {
        extension = cursor.Number(offsetSize_);
        cursor.Skip(2 * offsetSize_);
        const std::size_t checked = cursor.Position();
        const uint32_t stored = static_cast<uint32_t>(cursor.Number(4));
        if (Lookup3Checksum(head, checked) != stored) Refuse(TIndexFault::Checksum, "the superblock's checksum");
    }
    // With 4-byte addresses, the undefined value is all ones in 32 bits; widening it lets one test
    // serve both widths.
    if (offsetSize_ == 4 && extension == 0xffffffffu) extension = Undefined;
    if (nodeK_ == 0) Refuse(TIndexFault::Layout, "the superblock gives chunk index nodes no entries");
    if (extension != Undefined) {
        // The extension may give chunk index nodes another size.
        for (const TMessage& message : ObjectHeader(extension)) {
            // Other extension messages are ignored, and a later 0x13 message overrides an earlier
            // one.
            if (message.type != 0x13) continue;
            TCursor values(message.data.data(), message.data.size(), "the B-tree K message");
            if (values.Byte() != 0) Refuse(TIndexFault::Version, "the B-tree K message's version");
            nodeK_ = static_cast<unsigned>(values.Number(2));
            if (nodeK_ == 0) Refuse(TIndexFault::Layout, "the superblock gives chunk index nodes no entries");
        }
    }
}

// Each version-1 message has a 2-byte type, a 2-byte size, a flags byte and 3 reserved bytes
// before its body; fewer than 8 bytes left ends the block.
void TReader::MessagesV1(const std::vector<unsigned char>& block, std::size_t from, std::size_t to,
                         std::vector<TMessage>& messages, std::vector<std::pair<uint64_t, uint64_t>>& more) {
    std::size_t at = from;
    while (to - at >= 8) {
        TCursor cursor(block.data() + at, to - at, "an object header message");
        TMessage message;
        message.type = static_cast<unsigned>(cursor.Number(2));
        const std::size_t size = static_cast<std::size_t>(cursor.Number(2));
        message.flags = cursor.Byte();
        cursor.Skip(3);
        if (size > cursor.Left())
            Refuse(TIndexFault::Header, "an object header message of " + std::to_string(size) +
                                            " bytes runs past its block");
        message.data.assign(cursor.Here(), cursor.Here() + size);
        at += 8 + size;
        // Continuations are both queued and kept in the list; type-0 messages only fill space and
        // are dropped.
        if (message.type == 0x10) Continuation(message, more);
        if (message.type != 0) messages.push_back(std::move(message));
    }
}

void TReader::MessagesV2(const std::vector<unsigned char>& block, std::size_t from, std::size_t to, bool ordered,
                         std::vector<TMessage>& messages, std::vector<std::pair<uint64_t, uint64_t>>& more) {
    // Each version-2 message has a 1-byte type, a 2-byte size and a flags byte, plus 2 more bytes
    // when the header tracks creation order.
    const std::size_t headerSize = ordered ? 6 : 4;
    std::size_t at = from;
    // Fewer bytes than a message's header at the end are a gap.
    while (to - at >= headerSize) {
        TCursor cursor(block.data() + at, to - at, "an object header message");
        TMessage message;
        message.type = cursor.Byte();
        const std::size_t size = static_cast<std::size_t>(cursor.Number(2));
        message.flags = cursor.Byte();
        if (ordered) cursor.Skip(2);
        if (size > cursor.Left())
            Refuse(TIndexFault::Header, "an object header message of " + std::to_string(size) +
                                            " bytes runs past its block");
        message.data.assign(cursor.Here(), cursor.Here() + size);
        at += headerSize + size;
        if (message.type == 0x10) Continuation(message, more);
        if (message.type != 0) messages.push_back(std::move(message));
    }
}

// Collects every message of the object header at `address` in file order: first its own block,
// then each continuation block. `seen` starts with the header's own address, so a continuation
// back to it counts as a cycle. `total` bounds the bytes read across all blocks.
std::vector<TReader::TMessage> TReader::ObjectHeader(uint64_t address) {
    std::vector<TMessage> messages;
    std::vector<std::pair<uint64_t, uint64_t>> more;
    std::unordered_set<uint64_t> seen{address};
    std::size_t total = 0;
    unsigned char first[4] = {};
    // 16 bytes is the smallest header either version has, and the first four bytes tell the
    // versions apart.
    if (!Inside(address, 16)) Refuse(TIndexFault::Address, "an object header " + At(address) + " lies outside the file");
    file_.ReadAt(base_ + address, first, 4);
    bool ordered = false;
    int version = 0;
    if (std::memcmp(first, "OHDR", 4) == 0) {
        version = 2;
        std::vector<unsigned char> prefix = Block(address, 6, "an object header");
        if (prefix[4] != 2) Refuse(TIndexFault::Version, "object header " + At(address) + " version " + std::to_string(prefix[4]));
        const unsigned flags = prefix[5];
        ordered = (flags & 0x04) != 0;
        // Flags 0x20 and 0x10 add 16 and 4 bytes of fixed fields, and flags bits 0-1 give the
        // width of the block size as 1, 2, 4 or 8 bytes.
        const std::size_t fixed = 6 + ((flags & 0x20) != 0 ? 16 : 0) + ((flags & 0x10) != 0 ? 4 : 0);
        const std::size_t sizeWidth = std::size_t{1} << (flags & 3);
        std::vector<unsigned char> head = Block(address, fixed + sizeWidth, "an object header");
        TCursor cursor(head.data() + fixed, sizeWidth, "an object header");
        const uint64_t chunkSize = cursor.Number(sizeWidth);
        if (chunkSize > MostHeaderBytes) Refuse(TIndexFault::Header, "object header " + At(address) + " is too large");
        // The block runs from the signature to a trailing 4-byte checksum. Flags 0x02 with a size
        // of 200 give 6 + 4 + 200 + 4 = 214 bytes.
        const uint64_t length = fixed + sizeWidth + chunkSize + 4;
        std::vector<unsigned char> block = Block(address, length, "an object header");
        const std::size_t end = static_cast<std::size_t>(length - 4);
        if (Lookup3Checksum(block.data(), end) != TCursor(block.data() + end, 4, "a checksum").Number(4))
            Refuse(TIndexFault::Checksum, "object header " + At(address) + ": its checksum");
        total += block.size();
        MessagesV2(block, fixed + sizeWidth, end, ordered, messages, more);
    } else if (first[0] == 1) {
        version = 1;
        std::vector<unsigned char> head = Block(address, 16, "an object header");
        const uint64_t chunkSize = TCursor(head.data() + 8, 4, "an object header").Number(4);
        if (chunkSize > MostHeaderBytes) Refuse(TIndexFault::Header, "object header " + At(address) + " is too large");
        std::vector<unsigned char> block = Block(address + 16, chunkSize, "an object header");
        total += block.size();
        MessagesV1(block, 0, block.size(), messages, more);
    } else {
        Refuse(TIndexFault::Signature, "object header " + At(address) + " has no known signature or version");
    }
    // `more` grows while it is walked, so continuations found inside continuation blocks are
    // followed too, in the order found. The walk is capped at MostHeaderBlocks blocks and
    // MostHeaderBytes bytes.
    for (std::size_t next = 0; next < more.size(); ++next) {
        const uint64_t where = more[next].first;
        const uint64_t length = more[next].second;
        if (!seen.insert(where).second)
            Refuse(TIndexFault::Cycle, "object header " + At(address) + " continues into a block twice");
        if (static_cast<int>(next) >= MostHeaderBlocks || length > MostHeaderBytes || total + length > MostHeaderBytes)
            Refuse(TIndexFault::Header, "object header " + At(address) + " is too large");
        std::vector<unsigned char> block = Block(where, length, "an object header continuation");
        total += block.size();
        if (version == 1) {
            MessagesV1(block, 0, block.size(), messages, more);
        } else {
            // Each version-2 continuation block starts with OCHK and ends with its own checksum;
            // its messages lie between the two.
            if (block.size() < 8 || std::memcmp(block.data(), "OCHK", 4) != 0)
                Refuse(TIndexFault::Signature, "object header continuation " + At(where) + " has no signature");
            const std::size_t end = block.size() - 4;
            if (Lookup3Checksum(block.data(), end) != TCursor(block.data() + end, 4, "a checksum").Number(4))
                Refuse(TIndexFault::Checksum, "object header continuation " + At(where) + ": its checksum");
            MessagesV2(block, 4, end, ordered, messages, more);
        }
    }
    return messages;
}

// The parts of a dataset's object header the index needs.
struct TDataset {
    bool haveSpace = false, haveType = false, haveLayout = false;
    // The root of the chunk B-tree; Undefined leaves every chunk unstored.
    uint64_t indexAddress = Undefined;
    // Chunk sizes from the layout message, the last being the element size in bytes.
    std::vector<uint64_t> layoutDimensions;
};

// Fills rank and extent from the current sizes, each lengthSize bytes; the maximum sizes after
// them are not read.
void ReadDataspace(const std::vector<unsigned char>& data, std::size_t lengthSize, TChunkTable& table) {
    TCursor cursor(data.data(), data.size(), "the dataspace message");
    const unsigned version = cursor.Byte();
    const unsigned rank = cursor.Byte();
    cursor.Byte();  // flags: maximum sizes, which the chunks do not depend on
    // Version 1 has 5 reserved bytes after the flags. Version 2 has a type byte, where only 1, a
    // dataspace with an extent, is taken.
    if (version == 1) {
        cursor.Skip(5);
    } else if (version == 2) {
        const unsigned kind = cursor.Byte();
        if (kind != 1) Decline("a dataspace of no extent");
    } else {
        Refuse(TIndexFault::Version, "dataspace message version " + std::to_string(version));
    }
    if (rank == 0) Decline("a scalar dataspace");
    if (rank > LargestRank) Refuse(TIndexFault::Layout, "a dataspace of " + std::to_string(rank) + " dimensions");
    table.rank = static_cast<int>(rank);
    table.extent.resize(rank);
    for (unsigned dimension = 0; dimension < rank; ++dimension) table.extent[dimension] = cursor.Number(lengthSize);
}

// Takes only the 4-byte element size, which follows the class, version and bit-field bytes.
void ReadDatatype(const std::vector<unsigned char>& data, TChunkTable& table) {
    TCursor cursor(data.data(), data.size(), "the datatype message");
    cursor.Skip(4);
    table.elementSize = cursor.Number(4);
    if (table.elementSize == 0) Refuse(TIndexFault::Layout, "a datatype of no bytes");
}

// Only chunked layouts (class 2) pass. Versions 1 and 2 give the dimension count before the class
// and then 5 reserved bytes. Version 3 gives it after the class. Version 4 is declined even when
// chunked.
void ReadLayout(const std::vector<unsigned char>& data, std::size_t offsetSize, TDataset& dataset) {
    TCursor cursor(data.data(), data.size(), "the layout message");
    const unsigned version = cursor.Byte();
    unsigned dimensions = 0;
    if (version == 1 || version == 2) {
        dimensions = cursor.Byte();
        const unsigned kind = cursor.Byte();
        if (kind != 2) Decline("not a chunked layout");
        cursor.Skip(5);
    } else if (version == 3) {
        const unsigned kind = cursor.Byte();
        if (kind != 2) Decline("not a chunked layout");
        dimensions = cursor.Byte();
    } else if (version == 4) {
        const unsigned kind = cursor.Byte();
        if (kind != 2) Decline("not a chunked layout");
        Decline("a chunk index of a newer type than the version-1 B-tree");
    } else {
        Refuse(TIndexFault::Version, "layout message version " + std::to_string(version));
    }
    // The count includes the element dimension, so a valid layout has 2 to LargestRank + 1
    // dimensions.
    if (dimensions < 2 || dimensions > LargestRank + 1)
        Refuse(TIndexFault::Layout, "a chunked layout of " + std::to_string(dimensions) + " dimensions");
    dataset.indexAddress = cursor.Number(offsetSize);
    if (offsetSize == 4 && dataset.indexAddress == 0xffffffffu) dataset.indexAddress = Undefined;
    dataset.layoutDimensions.resize(dimensions);
    for (unsigned at = 0; at < dimensions; ++at) {
        dataset.layoutDimensions[at] = cursor.Number(4);
        if (dataset.layoutDimensions[at] == 0) Refuse(TIndexFault::Layout, "a chunk dimension of 0");
    }
    dataset.haveLayout = true;
}

// Version 1 filter entries always carry a name length, with the name padded to a multiple of 8,
// and pad an odd number of client values with 4 bytes. Version 2 has a name only for ids of 256
// and above, unpadded.
void ReadFilters(const std::vector<unsigned char>& data, TChunkTable& table) {
    TCursor cursor(data.data(), data.size(), "the filter pipeline message");
    const unsigned version = cursor.Byte();
    const unsigned count = cursor.Byte();
    if (version != 1 && version != 2) Refuse(TIndexFault::Version, "filter pipeline version " + std::to_string(version));
    // The cap of 32 matches the 32 bits of a chunk's filter mask.
    if (count > 32) Refuse(TIndexFault::Layout, std::to_string(count) + " filters");
    if (version == 1) cursor.Skip(6);
    for (unsigned index = 0; index < count; ++index) {
        TChunkFilter filter;
        filter.id = static_cast<uint16_t>(cursor.Number(2));
        std::size_t nameLength = 0;
        if (version == 1 || filter.id >= 256) nameLength = static_cast<std::size_t>(cursor.Number(2));
        filter.flags = static_cast<uint16_t>(cursor.Number(2));
        const std::size_t values = static_cast<std::size_t>(cursor.Number(2));
        if (version == 1) nameLength = (nameLength + 7) / 8 * 8;
        cursor.Skip(nameLength);
        // Client values are capped at 256 per filter.
        if (values > 256) Refuse(TIndexFault::Layout, "a filter with " + std::to_string(values) + " values");
        for (std::size_t value = 0; value < values; ++value)
            filter.values.push_back(static_cast<uint32_t>(cursor.Number(4)));
        if (version == 1 && values % 2 != 0) cursor.Skip(4);
        table.filters.push_back(std::move(filter));
    }
}

// Lexicographic order of two keys' offsets, the first dimension first. The offset within the element
// counts too: a node's last key is its last chunk's offset with that one raised.
int Compare(const uint64_t* left, const uint64_t* right, int rank) {
    for (int dimension = 0; dimension < rank; ++dimension) {
        if (left[dimension] < right[dimension]) return -1;
        if (left[dimension] > right[dimension]) return 1;
    }
    return 0;
}

// Walks the version-1 B-tree of chunks depth first from the root, checking each node against its
// parent's keys. Each leaf entry is written into table_.chunks. `seen_` flags the chunk slots
// filled so far, and `visited_` the node addresses already read.
class TTreeWalk {
public:
    TTreeWalk(const TReader& reader, TChunkTable& table) : reader_(reader), table_(table) {}

    // `seen_` takes the size of the table ReadTable already allocated; the root has no parent
    // level and no bounding keys.
    void Walk(uint64_t root) {
        seen_.assign(table_.chunks.size(), false);
        Node(root, -1, nullptr, nullptr);
    }
    uint64_t Found() const { return found_; }
    const std::vector<bool>& Seen() const { return seen_; }

private:
    void Node(uint64_t address, int parentLevel, const uint64_t* low, const uint64_t* high);

    const TReader& reader_;
    TChunkTable& table_;
    std::unordered_set<uint64_t> visited_;
    std::vector<bool> seen_;
    uint64_t found_ = 0;
};

// A node starts with TREE, a type byte, a level byte, a 2-byte entry count and two sibling
// addresses. Then come entries + 1 keys, with a child address between each pair.
void TTreeWalk::Node(uint64_t address, int parentLevel, const uint64_t* low, const uint64_t* high) {
    const std::string where = "chunk index node " + At(address);
    // A node address reached twice means the tree loops or shares a subtree; either is refused.
    if (!visited_.insert(address).second) Refuse(TIndexFault::Cycle, where + " is reached twice");
    const std::size_t offsetSize = reader_.OffsetSize();
    const std::size_t headerSize = 8 + 2 * offsetSize;
    std::vector<unsigned char> header = reader_.Block(address, headerSize, "chunk index node");
    if (std::memcmp(header.data(), "TREE", 4) != 0) Refuse(TIndexFault::Signature, where + " has no TREE signature");
    if (header[4] != 1) Refuse(TIndexFault::NodeType, where + " is of type " + std::to_string(header[4]) + ", not 1 (chunks)");
    const int level = header[5];
    // The root may claim any level up to DeepestTree, but each child must sit exactly one level
    // below its parent.
    if (parentLevel < 0 ? level > DeepestTree : level != parentLevel - 1)
        Refuse(TIndexFault::Level, where + " has level " + std::to_string(level) +
                                       (parentLevel < 0 ? " (deeper than any index)"
                                                        : " under a node of level " + std::to_string(parentLevel)));
    const uint64_t entries = header[6] | uint64_t{header[7]} << 8;
    // K allows up to 2K entries per node, 64 for the default of 32.
    if (entries > 2 * uint64_t{reader_.NodeK()})
        Refuse(TIndexFault::EntryCount, where + " holds " + std::to_string(entries) + " entries, more than its " +
                                            std::to_string(2 * reader_.NodeK()));
    // Only a root that is itself a leaf may be empty.
    if (entries == 0 && (parentLevel >= 0 || level != 0))
        Refuse(TIndexFault::EntryCount, where + " holds no entries");
    const int rank = table_.rank;
    // Each key holds a 4-byte chunk size, a 4-byte filter mask and rank + 1 eight-byte offsets;
    // rank 2 gives 8 + 24 = 32 bytes.
    const std::size_t keySize = 8 + 8 * static_cast<std::size_t>(rank + 1);
    // Rank 2 with 8-byte addresses and 64 entries gives 64 * (32 + 8) + 32 = 2592 bytes; the entry
    // cap keeps this small.
    const uint64_t bodySize = entries * (keySize + offsetSize) + keySize;
    std::vector<unsigned char> body = reader_.Block(address + headerSize, bodySize, "chunk index node");
    TCursor cursor(body.data(), body.size(), "a chunk index node");

    struct TEntry {
        uint32_t size;
        uint32_t mask;
        uint64_t offset[LargestRank + 1];
        uint64_t child;
    };
    std::vector<TEntry> keys(static_cast<std::size_t>(entries) + 1);
    for (uint64_t at = 0; at <= entries; ++at) {
        TEntry& key = keys[static_cast<std::size_t>(at)];
        key.size = static_cast<uint32_t>(cursor.Number(4));
        key.mask = static_cast<uint32_t>(cursor.Number(4));
        for (int dimension = 0; dimension <= rank; ++dimension) key.offset[dimension] = cursor.Number(8);
        // The closing key has no child after it.
        key.child = at < entries ? cursor.Number(offsetSize) : Undefined;
    }
    const auto keyName = [&](uint64_t at) { return where + " key " + std::to_string(at); };
    for (uint64_t at = 0; at < entries; ++at) {
        const TEntry& key = keys[static_cast<std::size_t>(at)];
        // Inner nodes skip the chunk checks; their keys are still checked for order below.
        if (level > 0) continue;
        // A chunk: on the grid, inside the extent, not seen before, inside the file.
        uint64_t index = 0;
        for (int dimension = 0; dimension < rank; ++dimension) {
            const std::size_t d = static_cast<std::size_t>(dimension);
            if (key.offset[dimension] % table_.chunk[d] != 0)
                Refuse(TIndexFault::OffGrid, keyName(at) + ": offset " + std::to_string(key.offset[dimension]) +
                                                 " in dimension " + std::to_string(dimension) +
                                                 " is not a multiple of the chunk size " + std::to_string(table_.chunk[d]));
            if (key.offset[dimension] >= table_.extent[d])
                Refuse(TIndexFault::OutsideExtent, keyName(at) + ": offset " + std::to_string(key.offset[dimension]) +
                                                       " in dimension " + std::to_string(dimension) +
                                                       " lies outside the extent " + std::to_string(table_.extent[d]));
            // Builds the row-major chunk number. With across {3, 4} and chunk {10, 20}, offsets
            // (10, 60) give 1 * 4 + 3 = 7, the inverse of Origin.
            index = index * table_.across[d] + key.offset[dimension] / table_.chunk[d];
        }
        if (key.offset[rank] != 0)
            Refuse(TIndexFault::OffGrid, keyName(at) + ": an offset of " + std::to_string(key.offset[rank]) +
                                             " within the element");
        // The grid and extent checks above keep the index below the table's size.
        if (seen_[static_cast<std::size_t>(index)])
            Refuse(TIndexFault::Duplicate, keyName(at) + ": chunk " + std::to_string(index) + " is stored twice");
        // A stored size of 0, or a range past the end of the file, is refused.
        if (key.size == 0 || !reader_.Inside(key.child, key.size))
            Refuse(TIndexFault::Address, keyName(at) + ": chunk " + std::to_string(index) + " " + At(key.child) + " (" +
                                             std::to_string(key.size) + " bytes) lies outside the file");
        seen_[static_cast<std::size_t>(index)] = true;
        TChunkPlace& place = table_.chunks[static_cast<std::size_t>(index)];
        place.address = key.child;
        place.size = key.size;
        place.filterMask = key.mask;
        ++found_;
    }
    // Keys rise strictly, and stay within the parent's keys on either side of this node.
    for (uint64_t at = 0; at <= entries; ++at) {
        const uint64_t* offset = keys[static_cast<std::size_t>(at)].offset;
        if (at > 0 && Compare(keys[static_cast<std::size_t>(at - 1)].offset, offset, rank + 1) >= 0)
            Refuse(TIndexFault::KeyOrder, keyName(at) + " is not above the key before it");
        // `low` and `high` are the parent's keys either side of this child; a key equal to either
        // passes.
        if (low != nullptr && Compare(offset, low, rank + 1) < 0)
            Refuse(TIndexFault::KeyOrder, keyName(at) + " lies below its parent's key");
        if (high != nullptr && Compare(offset, high, rank + 1) > 0)
            Refuse(TIndexFault::KeyOrder, keyName(at) + " lies above its parent's next key");
    }
    if (level == 0) return;
    // Children are walked only after their whole parent has been checked, each bounded by the keys
    // on either side of it.
    for (uint64_t at = 0; at < entries; ++at)
        Node(keys[static_cast<std::size_t>(at)].child, level, keys[static_cast<std::size_t>(at)].offset,
             keys[static_cast<std::size_t>(at + 1)].offset);
}

// Reads the superblock, then the dataset's header messages in order. From them it builds the
// extent, chunk shape and chunk count per dimension, allocates one unstored place per chunk, and
// walks the index to fill them.
void ReadTable(const TByteSource& file, uint64_t objectHeader, TChunkTable& table, TIndexResult& result) {
    TReader reader(file);
    reader.ReadSuperblock();
    TDataset dataset;
    for (const TReader::TMessage& message : reader.ObjectHeader(objectHeader)) {
        // A shared message points to data held elsewhere rather than holding it, so it is
        // declined.
        const bool shared = (message.flags & 0x02) != 0;
        switch (message.type) {
        case 0x01:
            if (shared) Decline("a shared dataspace");
            ReadDataspace(message.data, reader.LengthSize(), table);
            dataset.haveSpace = true;
            break;
        case 0x03:
            if (shared) Decline("a shared datatype");
            ReadDatatype(message.data, table);
            dataset.haveType = true;
            break;
        // Decline throws, so this case never falls through.
        case 0x07: Decline("external storage");
        case 0x08: ReadLayout(message.data, reader.OffsetSize(), dataset); break;
        case 0x0B:
            if (shared) Decline("a shared filter pipeline");
            ReadFilters(message.data, table);
            break;
        default: break;
        }
    }
    // A missing layout is declined as not handled, while a missing dataspace or datatype counts as
    // damage.
    if (!dataset.haveLayout) Decline("no layout message");
    if (!dataset.haveSpace || !dataset.haveType)
        Refuse(TIndexFault::Header, "object header " + At(objectHeader) + " has no dataspace or no datatype");
    const int rank = table.rank;
    if (dataset.layoutDimensions.size() != static_cast<std::size_t>(rank) + 1)
        Refuse(TIndexFault::Layout, "chunks of " + std::to_string(dataset.layoutDimensions.size() - 1) +
                                        " dimensions for a dataset of " + std::to_string(rank));
    // The layout's last dimension must equal the datatype's element size.
    if (dataset.layoutDimensions.back() != table.elementSize)
        Refuse(TIndexFault::Layout, "chunks of " + std::to_string(dataset.layoutDimensions.back()) +
                                        "-byte elements for a type of " + std::to_string(table.elementSize));
    table.chunk.assign(dataset.layoutDimensions.begin(), dataset.layoutDimensions.end() - 1);
    table.across.resize(static_cast<std::size_t>(rank));
    uint64_t count = 1;
    for (std::size_t dimension = 0; dimension < static_cast<std::size_t>(rank); ++dimension) {
        // Chunks per dimension, rounded up: an extent of 1000 in chunks of 300 gives 3 + 1 = 4. An
        // extent of 0 gives 0 chunks.
        table.across[dimension] = table.extent[dimension] / table.chunk[dimension] +
                                  (table.extent[dimension] % table.chunk[dimension] != 0 ? 1 : 0);
        // The running product is checked for overflow and capped at MostChunks before anything is
        // allocated.
        if (__builtin_mul_overflow(count, table.across[dimension], &count) || count > MostChunks)
            Decline("more than " + std::to_string(MostChunks) + " chunks");
    }
    table.chunks.assign(static_cast<std::size_t>(count), TChunkPlace{Undefined, 0, 0});
    // With no index or no chunks the read succeeds, with every place unstored; everyChunk in
    // ReadChunkIndex can still refuse it.
    if (dataset.indexAddress == Undefined || count == 0) {
        result.read = TIndexRead::Read;
        return;
    }
    TTreeWalk walk(reader, table);
    walk.Walk(dataset.indexAddress);
    result.read = TIndexRead::Read;
}

}  // namespace

// Returns the first chunk with no address, or the chunk count when all are stored.
uint64_t FirstMissingChunk(const TChunkTable& table) {
    for (std::size_t index = 0; index < table.chunks.size(); ++index)
        if (table.chunks[index].address == NoChunk) return index;
    return table.chunks.size();
}

namespace {

// Throws TFailure, so it must run inside ReadChunkIndex's try.
void RequireEveryChunk(const TChunkTable& table) {
    const uint64_t missing = FirstMissingChunk(table);
    if (missing < table.chunks.size())
        Refuse(TIndexFault::Missing, "chunk " + std::to_string(missing) + " of " + std::to_string(table.chunks.size()) +
                                         " is not stored");
}

}  // namespace

// Starts from an empty table and turns every TFailure or allocation failure into the result. The
// table stays filled only when the result is Read, so a caller never sees part of one.
TIndexResult ReadChunkIndex(const TByteSource& file, uint64_t objectHeader, TChunkTable& table, bool everyChunk) {
    table = TChunkTable();
    TIndexResult result;
    try {
        ReadTable(file, objectHeader, table, result);
        if (everyChunk) RequireEveryChunk(table);
    } catch (const TFailure& failure) {
        result.read = failure.read;
        result.fault = failure.fault;
        result.cause = failure.cause;
    } catch (const std::bad_alloc&) {
        result.read = TIndexRead::NotHandled;
        result.cause = "not enough memory for the chunk table";
    }
    if (result.read != TIndexRead::Read) table = TChunkTable();
    return result;
}
