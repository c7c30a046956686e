#include "netcdf/ClassicLayout.h"

#include <fstream>
#include <vector>

namespace {

constexpr uint32_t DimensionTag = 0x0A;
constexpr uint32_t VariableTag = 0x0B;
constexpr uint32_t AttributeTag = 0x0C;
// Headers are a few kilobytes; one that claims more is not worth following.
constexpr std::size_t LargestHeader = std::size_t{16} << 20;

// Reads the big-endian fields of a header held in memory; any read past its end fails from then on.
class THeader {
public:
    THeader(std::vector<unsigned char> bytes, int version) : bytes_(std::move(bytes)), version_(version) {}

    bool Good() const { return good_; }
    uint64_t Word(std::size_t size) {
        if (!good_ || bytes_.size() - position_ < size) {
            good_ = false;
            return 0;
        }
        uint64_t value = 0;
        for (std::size_t at = 0; at < size; ++at) value = value << 8 | bytes_[position_ + at];
        position_ += size;
        return value;
    }
    uint32_t Int() { return static_cast<uint32_t>(Word(4)); }
    // Counts, lengths and sizes: 64 bits in CDF-5, 32 in the others.
    uint64_t Count() { return Word(version_ == 5 ? 8 : 4); }
    void Skip(uint64_t size) {
        if (!good_ || bytes_.size() - position_ < size) {
            good_ = false;
            return;
        }
        position_ += static_cast<std::size_t>(size);
    }
    std::string Name() {
        const uint64_t length = Count();
        if (!good_ || bytes_.size() - position_ < length) {
            good_ = false;
            return {};
        }
        std::string name(reinterpret_cast<const char*>(bytes_.data() + position_), static_cast<std::size_t>(length));
        Skip((length + 3) / 4 * 4);
        return name;
    }
    int Version() const { return version_; }

private:
    std::vector<unsigned char> bytes_;
    int version_;
    std::size_t position_ = 4;
    bool good_ = true;
};

uint64_t TypeSize(uint32_t type) {
    switch (type) {
    case 1: case 2: case 7: return 1;   // byte, char, ubyte
    case 3: case 8: return 2;           // short, ushort
    case 4: case 5: case 9: return 4;   // int, float, uint
    case 6: case 10: case 11: return 8; // double, int64, uint64
    default: return 0;
    }
}

// A variable's bytes as netCDF-C lays them out: rounded up to a multiple of 4.
uint64_t Padded(uint64_t bytes) { return bytes > ~uint64_t{0} - 3 ? bytes : (bytes + 3) / 4 * 4; }

void SkipAttributes(THeader& header) {
    const uint32_t tag = header.Int();
    const uint64_t count = header.Count();
    if (tag != AttributeTag && !(tag == 0 && count == 0)) {
        header.Skip(~uint64_t{0});
        return;
    }
    for (uint64_t at = 0; at < count && header.Good(); ++at) {
        header.Name();
        const uint64_t size = TypeSize(header.Int());
        const uint64_t values = header.Count();
        if (size == 0 || values > (~uint64_t{0} - 3) / size) {
            header.Skip(~uint64_t{0});
            return;
        }
        header.Skip((values * size + 3) / 4 * 4);
    }
}

struct TVariable {
    std::string name;
    bool record = false;
    uint64_t bytes = 0;  // of all its values, or of one record's
    uint64_t begin = 0;
};

}  // namespace

bool ClassicDataEnd(const std::string& path, const std::string& variable, uint64_t& end) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes(LargestHeader);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() < 8 || bytes[0] != 'C' || bytes[1] != 'D' || bytes[2] != 'F') return false;
    const int version = bytes[3];
    if (version != 1 && version != 2 && version != 5) return false;
    THeader header(std::move(bytes), version);

    const uint64_t records = version == 5 ? header.Word(8) : header.Int();
    std::vector<uint64_t> lengths;
    const uint32_t dimensionTag = header.Int();
    const uint64_t dimensionCount = header.Count();
    if (dimensionTag != DimensionTag && !(dimensionTag == 0 && dimensionCount == 0)) return false;
    for (uint64_t at = 0; at < dimensionCount && header.Good(); ++at) {
        header.Name();
        lengths.push_back(header.Count());
    }
    SkipAttributes(header);

    const uint32_t variableTag = header.Int();
    const uint64_t variableCount = header.Count();
    if (variableTag != VariableTag && !(variableTag == 0 && variableCount == 0)) return false;
    std::vector<TVariable> variables;
    for (uint64_t at = 0; at < variableCount && header.Good(); ++at) {
        TVariable found;
        found.name = header.Name();
        const uint64_t rank = header.Count();
        uint64_t elements = 1;
        for (uint64_t dimension = 0; dimension < rank && header.Good(); ++dimension) {
            const uint64_t id = header.Count();
            if (id >= lengths.size()) return false;
            // A first dimension of length 0 is the record dimension: the values lie record by record.
            if (dimension == 0 && lengths[id] == 0)
                found.record = true;
            else if (__builtin_mul_overflow(elements, lengths[id], &elements))
                return false;
        }
        SkipAttributes(header);
        const uint64_t size = TypeSize(header.Int());
        header.Count();  // vsize, which netCDF-C does not trust either
        found.begin = header.Word(version == 1 ? 4 : 8);
        if (size == 0 || __builtin_mul_overflow(elements, size, &found.bytes)) return false;
        variables.push_back(found);
    }
    if (!header.Good()) return false;

    // Records hold one record's values of every record variable in turn. netCDF-C reckons their
    // size itself, from the dimensions and types, and never from the header's vsize: each record
    // variable's share padded to 4 bytes, except that a lone one's is packed.
    uint64_t recordSize = 0;
    const TVariable* first = nullptr;
    for (const TVariable& each : variables) {
        if (!each.record) continue;
        if (first == nullptr) first = &each;
        if (__builtin_add_overflow(recordSize, Padded(each.bytes), &recordSize)) return false;
    }
    if (first != nullptr && recordSize == Padded(first->bytes)) recordSize = first->bytes;
    for (const TVariable& each : variables) {
        if (each.name != variable) continue;
        uint64_t last = each.begin;
        if (each.record && records > 0 &&
            (__builtin_mul_overflow(records - 1, recordSize, &last) || __builtin_add_overflow(last, each.begin, &last)))
            return false;
        if (each.record && records == 0) {
            end = each.begin;
            return true;
        }
        return !__builtin_add_overflow(last, each.bytes, &end);
    }
    return false;
}
