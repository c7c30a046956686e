#include "system/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

// Small blocks come from the heap, large ones from a mapping of their own: both must arrive
// zeroed, writable to the last byte and be released by their own kind of release.
TEST(AllocateZeroed, SmallAndLargeBlocksArriveZeroedAndWritable) {
    for (std::size_t count : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20,
                              std::size_t{21696} * 1000 + 7}) {
        SCOPED_TRACE(count);
        TZeroedMemory<int16_t> memory = AllocateZeroed<int16_t>(count);
        ASSERT_NE(memory, nullptr);
        for (std::size_t at = 0; at < count; at += 997) EXPECT_EQ(memory.get()[at], 0) << at;
        EXPECT_EQ(memory.get()[count - 1], 0);
        memory.get()[0] = -1;
        memory.get()[count - 1] = -1;
        EXPECT_EQ(memory.get()[count - 1], -1);
    }
}

TEST(AllocateZeroed, ImpossibleSizesGiveNullInsteadOfWrappingRound) {
    EXPECT_EQ(AllocateZeroed<int16_t>(std::numeric_limits<std::size_t>::max() / 2 + 1), nullptr);
    EXPECT_EQ(AllocateZeroed<uint8_t>(std::numeric_limits<std::size_t>::max() - 4096), nullptr);
}

// Only whole pages inside the range are given back: the bytes of a page that lies partly outside
// it, before or after, keep their values, and the block stays usable and releasable.
TEST(ReleaseUnneededPages, KeepsEveryPageThatReachesOutsideTheRange) {
    const std::size_t bytes = std::size_t{16} << 20;
    TZeroedMemory<uint8_t> block = AllocateZeroed<uint8_t>(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block.get(), 0xAB, bytes);
    // From 100 bytes into the first 64 KiB to 50 bytes past 3 MiB and 200 KiB: no page size
    // makes those two ends page boundaries.
    const std::size_t first = (std::size_t{64} << 10) + 100;
    const std::size_t end = (std::size_t{3} << 20) + (std::size_t{200} << 10) + 50;
    ReleaseUnneededPages(block.get() + first, end - first);
    // Pages are whole multiples of 4 KiB: at least the 4 KiB around either end stay.
    const std::size_t smallestPage = std::size_t{4} << 10;
    for (std::size_t at = 0; at < first; ++at) ASSERT_EQ(block.get()[at], 0xAB) << at;
    for (std::size_t at = end; at < bytes; ++at) ASSERT_EQ(block.get()[at], 0xAB) << at;
    for (std::size_t at = first; at < (first + smallestPage - 1) / smallestPage * smallestPage; ++at)
        ASSERT_EQ(block.get()[at], 0xAB) << at;
    for (std::size_t at = end / smallestPage * smallestPage; at < end; ++at) ASSERT_EQ(block.get()[at], 0xAB) << at;
    const std::size_t largestPage = std::size_t{64} << 10;
    block.get()[first + largestPage] = 1;
    EXPECT_EQ(block.get()[first + largestPage], 1);
}
